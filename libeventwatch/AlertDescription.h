#pragma once
// The message of one older-generation event: its raw parameters turned
// into texts by the rule of its argument type, and the template of its
// event code filled with them. The rules are the hub's own (one
// implementation, libwebplugins/core/AlertLocalization), run here with the
// event builders' options on the shared text tables of
// AlertSpecification, which this object holds while it builds.

#include <string>

#include "libeventwatch/AlertSpecification.h"
#include "libsysbase/Json.h"

namespace plugins {

class AlertDescription {
public:
    AlertDescription();
    virtual ~AlertDescription();

    // The message; the parameter texts are appended to `texts`. The empty
    // text when the parameters do not fit their argument type's rule.
    std::string createGenericAlertString(unsigned int templateNumber, unsigned int eventCode, unsigned char argType,
                                         json::Array& rawParameters, json::Array& texts);

    AlertDescription(const AlertDescription&) = delete;
    AlertDescription& operator=(const AlertDescription&) = delete;

private:
    TextTable m_paramTable;
    TextTable m_specTable;
};

}  // namespace plugins
