// The lists a client asks for again, through lighttpd over the default
// topology: answered again byte for byte without a library command, and
// after a write, a drive's state changed through the simulator, an event,
// and a refreshed controller list, the next list shows the change. Two
// sessions of different access each get their own answer.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"
#include "tests/common/SimControl.h"

using namespace jsonpath;

namespace {

const std::string CONTROLLERS = "/1.0/servers/0/controllers";
const std::string OLDER = CONTROLLERS + "/gen7/0";
const std::string GEN8 = CONTROLLERS + "/gen8/0";

class KeptLists : public e2e::LoggedInTest<KeptLists> {
public:
    static constexpr const char* NAME = "keptlists";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static e2e::Response get(const std::string& path, const std::string& session)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {session});
    }
    static std::string list(const std::string& path)
    {
        const e2e::Response r = get(path, *admin);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return r.body;
    }
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body)
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin});
    }

    // The library commands sent since the trace was cleared.
    static std::vector<std::string> sent()
    {
        std::ifstream in(*folder + "/trace.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The list read until `shows` holds for its answer (what an event
    // changes reaches the cache on the library's thread); false when it
    // did not within 10 s.
    static bool listShows(const std::string& path, const std::function<bool(const json::Object&)>& shows)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const e2e::Response r = get(path, *admin);
            if (r.status == 200 && shows(e2e::bodyOf(r))) return true;
            usleep(50 * 1000);
        }
        return false;
    }

    // The names of a virtual-drive list's members.
    static std::vector<std::string> names(const std::string& path)
    {
        const json::Object answer = e2e::bodyOf(get(path, *admin));
        std::vector<std::string> found;
        for (std::size_t i = 0; i < size(answer, "values"); ++i)
            found.push_back(str(answer, "values." + std::to_string(i) + ".properties.name"));
        return found;
    }
    static bool named(const std::string& path, const std::string& name)
    {
        for (const std::string& n : names(path))
            if (n == name) return true;
        return false;
    }

    // Reads a list twice, so that what follows finds it kept.
    static void keep(const std::string& path)
    {
        list(path);
        list(path);
    }
};

TEST_F(KeptLists, AListAskedForAgainIsTheSameBytesWithoutALibraryCommand)
{
    // The Gen8 enclosure list still reads each enclosure from the library
    // and is not kept; the controller list has a suite of its own.
    std::vector<std::string> paths;
    for (const char* kind : {"/physicalDevices", "/virtualDrives", "/driveGroups", "/enclosures"})
        paths.push_back(OLDER + kind);
    for (const char* kind : {"/physicalDevices", "/virtualDrives", "/driveGroups"}) paths.push_back(GEN8 + kind);
    // The shipped controllers' running operations report on their own, and
    // an event has the lists after it built and records read again: the
    // events wait while the lists are read, so that nothing but the lists
    // themselves may send.
    const HeldEvents events;
    ASSERT_TRUE(events.held);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        keep(path);
        const std::string warm = list(path);
        sim("trace clear");
        EXPECT_EQ(list(path), warm);
        EXPECT_EQ(list(path), warm);
        EXPECT_EQ(sent(), std::vector<std::string>{});
    }
}

TEST_F(KeptLists, WritesShowInTheNextList)
{
    for (const std::string& controller : {OLDER, GEN8}) {
        SCOPED_TRACE(controller);
        const std::string drives = controller + "/virtualDrives";
        const auto policy = [&] {
            const json::Object answer = e2e::bodyOf(get(drives, *admin));
            for (std::size_t i = 0; i < size(answer, "values"); ++i) {
                const std::string at = "values." + std::to_string(i) + ".";
                if (str(answer, at + "self.uri").find("/virtualDrives/1") != std::string::npos)
                    return str(answer, at + "properties.setting.readPolicy");
            }
            return std::string();
        };
        keep(drives);
        const std::string name = "kept-" + controller.substr(controller.size() - 6, 4);
        ASSERT_FALSE(named(drives, name));
        const std::string before = policy();
        ASSERT_FALSE(before.empty());
        const std::string after = before == "READ-AHEAD" ? "NO-READ-AHEAD" : "READ-AHEAD";
        const e2e::Response r = call("PUT", controller + "/virtualdrives/1",
                                     R"({"name": ")" + name + R"(", "setting": {"readPolicy": ")" + after + "\"}}");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_TRUE(named(drives, name));
        EXPECT_EQ(policy(), after);
    }
}

TEST_F(KeptLists, ADrivesChangeShowsInTheNextListOnceItsEventCame)
{
    const std::string drives = OLDER + "/physicalDevices";
    const auto stateOf = [](unsigned id) {
        return [id](const json::Object& answer) {
            for (std::size_t i = 0; i < size(answer, "values"); ++i) {
                const std::string at = "values." + std::to_string(i) + ".";
                if (num(answer, at + "properties.deviceId") == id) return str(answer, at + "properties.state");
            }
            return std::string();
        };
    };
    keep(drives);
    const std::string before = stateOf(13)(e2e::bodyOf(get(drives, *admin)));
    ASSERT_FALSE(before.empty());

    // Changed without an event, the drive is what the cache holds; its
    // event has the list read it again.
    ASSERT_EQ(sim("pd 0 13 fail silent"), "ok");
    EXPECT_EQ(stateOf(13)(e2e::bodyOf(get(drives, *admin))), before);
    ASSERT_EQ(sim("event 0 114 id=13").rfind("ok", 0), 0u);
    EXPECT_TRUE(listShows(drives, [&](const json::Object& a) { return stateOf(13)(a) != before; }));

    // A change the simulator announces itself.
    keep(drives);
    const std::string failed = stateOf(14)(e2e::bodyOf(get(drives, *admin)));
    ASSERT_EQ(sim("pd 0 14 fail"), "ok");
    EXPECT_TRUE(listShows(drives, [&](const json::Object& a) { return stateOf(14)(a) != failed; }));
}

TEST_F(KeptLists, ARefreshedControllerListShowsInTheNextList)
{
    const auto count = [](const json::Object& answer) { return num(answer, "count"); };
    const auto required = [] {
        const json::Object answer = e2e::bodyOf(get("/1.0/servers/0/gen8/refresh", *admin));
        return static_cast<const json::Boolean&>(at(answer, "value.properties.isRefreshRequired")).Value();
    };
    // The second Gen8 controller's drive list, kept, goes with it.
    const std::string drives = CONTROLLERS + "/gen8/1/physicalDevices";
    const auto answered = [&](int status) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (get(drives, *admin).status == status) return true;
            usleep(50 * 1000);
        }
        return false;
    };
    required();
    keep(CONTROLLERS);
    keep(drives);
    const double listed = count(e2e::bodyOf(get(CONTROLLERS, *admin)));
    ASSERT_EQ(sim("gen8 6 remove"), "ok");
    EXPECT_TRUE(required());
    EXPECT_TRUE(listShows(CONTROLLERS, [&](const json::Object& a) { return count(a) == listed - 1; }));
    const e2e::Response gone = get(drives, *admin);
    EXPECT_NE(gone.status, 200) << gone.body;
    ASSERT_EQ(sim("gen8 6 insert"), "ok");
    EXPECT_TRUE(required());
    EXPECT_TRUE(listShows(CONTROLLERS, [&](const json::Object& a) { return count(a) == listed; }));
    EXPECT_TRUE(answered(200));
}

TEST_F(KeptLists, EachSessionHasItsOwnAnswerAndNoneOnceLoggedOut)
{
    const std::string drives = OLDER + "/physicalDevices";
    keep(drives);
    const std::string full = list(drives);
    const e2e::Response viewed = get(drives, *viewer);
    ASSERT_EQ(viewed.status, 200);
    EXPECT_EQ(get(drives, *viewer).body, viewed.body);

    // A session's kept answer goes with it.
    const std::string other = login("opsadmin", "Adm1n-pass");
    ASSERT_EQ(get(drives, other).body, full);
    ASSERT_EQ(get(drives, other).body, full);
    ASSERT_EQ(rig->request("DELETE", rig->uriPrefix() + "/1.0/servers/0/login", "", {other}).status, 200);
    EXPECT_EQ(get(drives, other).status, 410);
    EXPECT_EQ(list(drives), full);
}

}  // namespace
