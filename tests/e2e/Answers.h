#pragma once
// Reading the server's answers in end-to-end tests.

#include <string>

#include "Rig.h"
#include "libsysbase/Json.h"

namespace e2e {

// The answer's JSON object; what could not be read stays out.
inline json::Object bodyOf(const Response& r)
{
    json::Object o;
    try {
        json::Reader::Read(o, r.body);
    } catch (const json::Exception&) {
    }
    return o;
}

// A request header that sends back the session cookie the answer set.
inline std::string cookieHeader(const Response& r)
{
    for (const auto& c : r.setCookies)
        if (c.rfind("SESSIONID=", 0) == 0) return "Cookie: " + c.substr(0, c.find(';'));
    return "Cookie: none";
}

}  // namespace e2e
