#pragma once
// What the enclosure suites of both controller generations share: a
// logged-in suite on a topology of its own, its requests (read as the
// read-only account unless a cookie is given), a wait for a change an event
// brings, and the first status code and the properties of an answer.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"
#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

namespace e2e {

// The server reads the simulated topology from a file in the suite's folder.
inline void useTopology(RigOptions& options, const std::string& folder, const char* topology)
{
    writeFile(folder + "/topology.json", topology);
    options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
}

// A report sent while the home's report folder cannot take a file (a
// plain file stands in its place, which holds even for a privileged test
// user) is the server's failure and offers nothing for download; once the
// folder is back, the same report is written.
inline void expectReportRefusedWhileFolderBlocked(const ServerRig& rig, const std::function<Response()>& send)
{
    const std::string folder = rig.home() + "/report";
    ASSERT_EQ(0, std::rename(folder.c_str(), (folder + ".kept").c_str()));
    writeFile(folder, "not a folder");
    const Response r = send();
    std::remove(folder.c_str());
    ASSERT_EQ(0, std::rename((folder + ".kept").c_str(), folder.c_str()));
    EXPECT_EQ(500, r.status) << r.body;
    EXPECT_NE(0, firstCode(bodyOf(r))) << r.body;
    EXPECT_EQ(r.headers.count("location"), 0u) << r.rawHeaders;
    EXPECT_EQ(200, send().status);
}

// The suite names NAME and prepares its rig as LoggedInTest asks; without a
// prepare of its own it runs on the shipped topology.
template <typename Suite>
class EnclosureTest : public LoggedInTest<Suite> {
public:
    static void prepare(RigOptions&, const std::string&) {}

protected:
    using LoggedInTest<Suite>::rig;
    using LoggedInTest<Suite>::admin;
    using LoggedInTest<Suite>::viewer;

    // A request with a JSON body; a report's POST without one names its
    // action, any other POST or PUT without one sends "{}".
    static Response call(const std::string& method, const std::string& path, const std::string& cookie,
                         const std::string& body = std::string())
    {
        const bool report = path.find("/operations/REPORT") != std::string::npos;
        return rig->request(method, rig->uriPrefix() + path,
                            method == "GET" || !body.empty() ? body
                            : report                         ? REPORT_BODY
                                                             : "{}",
                            {cookie, "Content-Type: application/json"});
    }
    // The body of a read as the full-access account (or the session
    // given), expected with that status.
    static json::Object get(const std::string& path, int expected = 200, const std::string* session = nullptr)
    {
        const Response r = call("GET", path, session != nullptr ? *session : *admin);
        EXPECT_EQ(expected, r.status) << path << "\n" << r.body;
        return bodyOf(r);
    }
    static std::string prefix() { return rig->uriPrefix(); }
    // A member of the answer's properties as compact JSON text.
    static std::string property(const json::Object& body, const std::string& member)
    {
        return jsonpath::compact(jsonpath::at(body, "value.properties." + member));
    }
};

}  // namespace e2e
