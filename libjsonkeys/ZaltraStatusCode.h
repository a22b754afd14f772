#ifndef LIBJSONKEYS_ZALTRASTATUSCODE_H
#define LIBJSONKEYS_ZALTRASTATUSCODE_H

// The "status" array of a failed request. A plugin whose controller command
// failed holds the command's own result (a firmware or command-library
// code, the lower code) and the product code the command layer mapped it
// to; both end up in the array, the lower one first. A plugin with only a
// product code passes a lower code outside both lower ranges (0x11000).

#include <string>

#include "libsysbase/Json.h"

#pragma GCC visibility push(default)

namespace plugins {

class ZaltraStatusCode {
public:
    ZaltraStatusCode() = delete;

    // The product table's text, followed by the operation details (the path)
    // and the element details (the path cut before its first "/operations").
    static std::string getZaltraStatusDesc(unsigned int code, std::string path);

    // The firmware table's text alone; the path has no effect.
    static std::string getFWStatusDesc(unsigned int code, std::string path);

    // The command-library table's text alone; the path has no effect.
    static std::string getVXStatusDesc(unsigned int code, std::string path);

    // Writes the lower code's entry (when it is a firmware or command-library
    // code) at status[0] and the product code's entry after it. Entries are
    // overwritten in place, never appended.
    static void getCollectiveStatusDesc(unsigned int productCode, unsigned int lowerCode, json::Object& response,
                                        std::string path);
};

// Decimal text of the value.
std::string IntToString(unsigned int value);

}  // namespace plugins

#pragma GCC visibility pop

#endif  // LIBJSONKEYS_ZALTRASTATUSCODE_H
