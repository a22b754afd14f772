#pragma once
// What a test of a download sees of the server's report folder: the files
// in it, and one fetch of an announced file, which the next fetch no longer
// finds.

#include <dirent.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Rig.h"

namespace e2e {

inline std::vector<std::string> reportFiles(const ServerRig& rig)
{
    std::vector<std::string> names;
    DIR* folder = opendir((rig.home() + "/report").c_str());
    if (folder == nullptr) return names;
    while (dirent* e = readdir(folder))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(folder);
    return names;
}

// A report's download address without the token of its run ("?run="
// and sixteen hexadecimal digits), to compare with the file's own
// address; an address without such a token comes back marked, so that it
// compares with none.
inline std::string withoutRun(const std::string& location)
{
    const std::size_t query = location.rfind("?run=");
    const std::string run = query == std::string::npos ? std::string() : location.substr(query + 5);
    if (run.size() != 16 || run.find_first_not_of("0123456789abcdef") != std::string::npos)
        return location + " (no run token)";
    return location.substr(0, query);
}

// A request of a report route (path after the URI prefix), with time for
// the routes that walk the whole default topology, as the corpora do.
// The body of a report's request: its one action.
constexpr const char* REPORT_BODY = R"({"action": "DOWNLOAD"})";

inline Response reportCall(const ServerRig& rig, const std::string& method, const std::string& path,
                           const std::string& cookie)
{
    return rig.request(method, rig.uriPrefix() + path, method == "GET" ? "" : REPORT_BODY,
                       {cookie, "Content-Type: application/json"}, 120000);
}

// The body of one download of path (after the URI prefix); a second
// download of it is refused.
inline std::string fetchOnce(const ServerRig& rig, const std::string& path, const std::string& cookie)
{
    const Response served = rig.request("GET", rig.uriPrefix() + path, "", {cookie});
    EXPECT_EQ(200, served.status) << path;
    EXPECT_EQ(400, rig.request("GET", rig.uriPrefix() + path, "", {cookie}).status) << path;
    return served.body;
}

// The same for the file an answer's "Location" header names.
inline std::string fetchLocationOnce(const ServerRig& rig, const Response& answer, const std::string& cookie)
{
    return fetchOnce(rig, answer.headers.at("location").substr(rig.uriPrefix().size()), cookie);
}

}  // namespace e2e
