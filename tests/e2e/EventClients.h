#pragma once
// An event client of the end-to-end tests: a login that asks for events,
// and long polls that follow each answer's address.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "libsysbase/Json.h"

namespace e2e {

struct EventClient {
    std::string cookie;  // the session's cookie header
    std::string next;    // the next poll's path, prefix included
};

inline EventClient eventLogin(const ServerRig& rig, const std::string& user, const std::string& password)
{
    const Response r = rig.request("POST", rig.uriPrefix() + "/1.0/servers/0/login",
                                   loginBody(user, password, ", \"isEventMonitoringEnabled\": true"));
    EXPECT_EQ(200, r.status) << r.body;
    EventClient c;
    c.cookie = cookieHeader(r);
    const json::Object value = static_cast<const json::Object&>(bodyOf(r)["value"]);
    const json::Object uris = static_cast<const json::Object&>(value["uris"]);
    c.next = static_cast<const json::String&>(uris["eventMonitoring"]).Value();
    return c;
}

// One long poll's events; the client follows the answer's address.
inline std::vector<json::Object> pollEvents(const ServerRig& rig, EventClient& c, long timeoutMs = 70000)
{
    const Response r = rig.request("GET", c.next, "", {c.cookie}, timeoutMs);
    EXPECT_EQ(200, r.status) << r.body;
    auto location = r.headers.find("location");
    if (location != r.headers.end()) c.next = location->second;
    std::vector<json::Object> events;
    const json::Object body = bodyOf(r);
    if (!body.Has("values")) return events;
    for (const auto& v : static_cast<const json::Array&>(body["values"]))
        events.push_back(static_cast<const json::Object&>(v));
    return events;
}

inline int eventNumber(const json::Object& event, const char* name)
{
    const json::Object& p = static_cast<const json::Object&>(event["properties"]);
    return p.Has(name) ? static_cast<int>(static_cast<const json::Number&>(p[name])) : -1;
}

}  // namespace e2e
