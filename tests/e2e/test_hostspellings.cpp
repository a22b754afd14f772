// The host asked for by each of its names while a controller whose cache
// is cold is held, through lighttpd: the health of the host in every
// spelling of its hardware address keeps one read of the held controller,
// and a drive that fails on another controller shows in the next list and
// health; the server reports and the summary asked through the hardware
// address leave the held controller as it was last read, within the
// gatherings' wait. Each case of the health path keeps one read as well.

#include "Accounts.h"
#include "Answers.h"
#include "Enclosures.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"
#include "libsysbase/System.h"

using namespace std::chrono_literals;

namespace {

// A software-RAID mirror, gen7/0, and an IT controller, gen7/1: both
// optimal, so that the host is.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "SWR", "libId": "0x00000001", "product": "Vorlex HostMirror 5", "serial": "HN0",
   "pci": {"bus": 0, "device": 23, "function": 0},
   "drives": [{"deviceId": 0, "slot": 0, "interface": "SATA", "state": "online"},
              {"deviceId": 1, "slot": 1, "interface": "SATA", "state": "online"}],
   "arrays": [{"ref": 0, "drives": [0, 1]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0], "name": "boot"}]},
  {"kind": "IT", "libId": "0x05000000", "product": "SIM-IT Z200-8i", "serial": "HN1",
   "sasAddress": "0x50000000000e0d01", "pci": {"bus": 4, "device": 0, "function": 0},
   "drives": [{"deviceId": 5, "slot": 0}, {"deviceId": 6, "slot": 1}]}
]})";
const char* const HELD_AT = "1";
constexpr auto ANSWER_WAIT = 2s;

// Every controller read goes to its library, so that the held
// controller's cache is cold; the gatherings wait 2 s for a controller.
class HostSpellings : public e2e::LoggedInTest<HostSpellings> {
public:
    static constexpr const char* NAME = "hostspellings";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::useTopology(options, folder, TOPOLOGY);
        options.env["ZALTRA_CACHE_BYPASS"] = "1";
        options.config.push_back("controller_answer_wait = 2");
    }

protected:
    static e2e::Response call(const std::string& method, const std::string& server, const std::string& route)
    {
        return rig->request(method, rig->uriPrefix() + "/1.0/servers/" + server + route,
                            method == "POST" ? e2e::REPORT_BODY : "", {*admin, "Content-Type: application/json"},
                            90000);
    }
    // Lets the controller go whatever the test's end.
    struct Release {
        ~Release() { sim(std::string("release ") + HELD_AT); }
    };
};

// The host's hardware address, "0" where it has none.
std::string hardwareAddress() { return utils::System::get_instance()->getMACAddress(); }

// "0" and the hardware address in each mix of upper and lower case, at
// most `most` names: the names of the host its controllers answer by.
std::vector<std::string> hostNames(std::size_t most)
{
    std::vector<std::string> names = {"0"};
    const std::string address = hardwareAddress();
    if (address == "0" || address.empty()) return names;
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < address.size(); ++i)
        if (std::isalpha(static_cast<unsigned char>(address[i]))) letters.push_back(i);
    const std::size_t mixes = std::size_t(1) << std::min<std::size_t>(letters.size(), 16);
    for (std::size_t mix = 0; mix < mixes && names.size() < most; ++mix) {
        std::string name = address;
        for (std::size_t b = 0; b < letters.size() && b < 16; ++b) {
            const unsigned char c = static_cast<unsigned char>(name[letters[b]]);
            name[letters[b]] = static_cast<char>((mix >> b) & 1 ? std::toupper(c) : std::tolower(c));
        }
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// The health state the controller list gives gen7/0.
std::string listedMirrorState(const e2e::Response& list)
{
    const json::Object body = e2e::bodyOf(list);
    if (!body.Has("values")) return "";
    for (const json::UnknownElement& v : static_cast<const json::Array&>(body["values"])) {
        const json::Object& element = v;
        const std::string uri = jsonpath::str(element, "self.uri");
        const std::string self = "/gen7/0";
        if (uri.size() >= self.size() && uri.compare(uri.size() - self.size(), self.size(), self) == 0)
            return jsonpath::str(element, "properties.health.state");
    }
    return "";
}

TEST_F(HostSpellings, EveryNameOfTheHostKeepsOneHealthReadOfAHeldControllerAndTheOthersAreReadFresh)
{
    const std::vector<std::string> names = hostNames(33);
    if (names.size() < 2) GTEST_SKIP() << "this host has no hardware address";
    const e2e::Response listBefore = call("GET", "0", "/controllers");
    ASSERT_EQ(listBefore.status, 200) << listBefore.body;
    ASSERT_EQ(listedMirrorState(listBefore), "OPTIMAL") << listBefore.body;
    const e2e::Response healthBefore = call("GET", "0", "/health");
    ASSERT_EQ(healthBefore.status, 200) << healthBefore.body;
    ASSERT_EQ(jsonpath::str(e2e::bodyOf(healthBefore), "state"), "OPTIMAL") << healthBefore.body;

    // Let go before the answers still asked for are waited for.
    std::vector<std::future<e2e::Response>> asked;
    ASSERT_EQ(sim(std::string("hold ") + HELD_AT), "ok");
    const Release release;
    for (const std::string& name : names)
        asked.push_back(std::async(std::launch::async, [name] { return call("GET", name, "/health"); }));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        ASSERT_EQ(asked[i].wait_for(60s), std::future_status::ready) << names[i] << " waited for the held controller";
        EXPECT_EQ(asked[i].get().status, 200) << names[i];
    }
    EXPECT_EQ(sim(std::string("held ") + HELD_AT), "1")
        << "the " << names.size() << " names of the host read the held controller more than once at a time";

    // A drive of the other controller fails: the next list and the host's
    // health read it afresh.
    ASSERT_EQ(sim("patch 0 pd 0 _QX_PD_INFO fwState=17"), "ok");
    struct Mend {
        ~Mend() { sim("patch 0 pd 0 clear"); }
    } mend;
    const e2e::Response list = call("GET", "0", "/controllers");
    EXPECT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(listedMirrorState(list), "CRITICAL") << list.body;
    const e2e::Response health = call("GET", names.back(), "/health");
    EXPECT_EQ(health.status, 200) << health.body;
    EXPECT_EQ(jsonpath::str(e2e::bodyOf(health), "state"), "CRITICAL") << health.body;
}

// Routes are matched on the lowercased path: the host's health asked in
// any case of its path keeps one read of the held controller too.
TEST_F(HostSpellings, EveryCaseOfTheHealthPathKeepsOneReadOfAHeldController)
{
    const e2e::Response before = call("GET", "0", "/health");
    ASSERT_EQ(before.status, 200) << before.body;
    const std::vector<std::string> paths = {"/1.0/servers/0/health", "/1.0/servers/0/HEALTH",
                                            "/1.0/SERVERS/0/health", "/1.0/Servers/0/Health"};
    std::vector<std::future<e2e::Response>> asked;
    ASSERT_EQ(sim(std::string("hold ") + HELD_AT), "ok");
    const Release release;
    for (const std::string& path : paths)
        asked.push_back(std::async(std::launch::async, [path] {
            return rig->request("GET", rig->uriPrefix() + path, "", {*admin}, 90000);
        }));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        ASSERT_EQ(asked[i].wait_for(60s), std::future_status::ready) << paths[i] << " waited for the held controller";
        const e2e::Response r = asked[i].get();
        EXPECT_EQ(r.status, 200) << paths[i] << ": " << r.body;
    }
    EXPECT_EQ(sim(std::string("held ") + HELD_AT), "1") << "a spelling of the path started a read of its own";
}

// Asked through the hardware address, the answers that build on the
// controller list leave out the reads of a controller the list found
// late, whichever name of the host its kept answer carries: each answers
// within the list's wait and a margin.
TEST_F(HostSpellings, TheReportsAndTheSummaryThroughTheHardwareAddressWaitOnlyTheListsBoundForAHeldController)
{
    const std::string address = hardwareAddress();
    if (address == "0" || address.empty()) GTEST_SKIP() << "this host has no hardware address";
    // What is kept of the held controller names the host "0".
    const e2e::Response before = call("GET", "0", "/controllers");
    ASSERT_EQ(before.status, 200) << before.body;

    const Release release;
    const struct {
        const char* method;
        const char* route;
    } answers[] = {{"POST", "/operations/REPORT"}, {"POST", "/server/operations/REPORT"}, {"GET", "/summary"}};
    for (const auto& answer : answers) {
        ASSERT_EQ(sim(std::string("hold ") + HELD_AT), "ok");
        auto answered = std::async(std::launch::async, [&] { return call(answer.method, address, answer.route); });
        const bool inTime = answered.wait_for(ANSWER_WAIT + 10s) == std::future_status::ready;
        EXPECT_EQ(sim(std::string("release ") + HELD_AT), "ok");
        EXPECT_TRUE(inTime) << answer.route << " read the held controller past the list's wait";
        const e2e::Response r = answered.get();
        EXPECT_EQ(r.status, 200) << answer.route << ": " << r.body;
    }
}

}  // namespace
