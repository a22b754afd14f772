#pragma once
// Entries of the health answers of older-generation drives, virtual drives
// and drive groups, built from the health-specification file: per error id
// a description with numbered placeholders ({0}, {1} ...), the number of
// parameters and a recommendation.

#include "libsysbase/Json.h"

#include <string>

namespace plugins {

class HealthUtility {
public:
    HealthUtility();
    ~HealthUtility();

    // Reads the health-specification file into spec; the one file serves
    // every locale. Returns 1. A file that cannot be read or is not JSON
    // throws the JSON reader's exception.
    int getHealthSpecbyLocale(std::string locale, json::Object& spec);

    // Fills entry with what spec[errorId] says. params holds the parameter texts in
    // placeholder order; it is grown with empty texts to the health entry's
    // parameter count, and non-text elements become empty texts. An error id
    // or member missing from the health specification throws json::Exception and
    // leaves entry and params as they were.
    void formJsonForErrorInfo(const json::Object& spec, json::Object& entry, std::string errorId, json::Array& params,
                              std::string uri, std::string type, json::Object operation);
};

}  // namespace plugins
