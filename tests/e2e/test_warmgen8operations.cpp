// The operation lists of the first Gen8 controller once warm, counted in
// the simulator's trace: the controller's list sends only the two key
// suggestions its security descriptor asks for afresh each time, the lists
// of its drives, logical drives and drive groups send nothing, each answers
// as it did cold, and a write or an event of the controller (a running
// operation's progress among them) shows in the next list.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"
#include "tests/common/SimControl.h"

using namespace jsonpath;
using e2e::flags;

namespace {

const std::string GEN8 = "/1.0/servers/0/controllers/gen8/0";
const char* const GEN8_AT = "5";
// The key id and the key the controller suggests.
const std::string SUGGESTIONS[] = {"opcode=0x1090302", "opcode=0x1090200"};

class WarmGen8Operations : public e2e::LoggedInTest<WarmGen8Operations> {
public:
    static constexpr const char* NAME = "warmgen8operations";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, method == "GET" ? body : body.empty() ? "{}" : body,
                            {*admin, "Content-Type: application/json"});
    }
    static std::string list(const std::string& path)
    {
        const e2e::Response r = call("GET", path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return r.body;
    }

    // The library commands sent to the first Gen8 controller since the
    // trace was cleared, by their opcode (the library command where it has none).
    static std::vector<std::string> sent()
    {
        std::ifstream in(*folder + "/trace.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("vorlex8 ", 0) != 0 || line.find(" ctrl=0 ") == std::string::npos) continue;
            const std::size_t at = line.find("opcode=");
            lines.push_back(at == std::string::npos ? line.substr(8, line.find(' ', 8) - 8)
                                                    : line.substr(at, line.find(' ', at) - at));
        }
        return lines;
    }

    // The list read with the trace cleared before: what it sent is `lines`.
    static std::string warmList(const std::string& path, std::vector<std::string>& lines)
    {
        sim("trace clear");
        const std::string body = list(path);
        lines = sent();
        return body;
    }

    // The descriptor of a list whose URI ends in `tail`; empty when none does.
    static json::Object descriptor(const std::string& body, const std::string& tail)
    {
        e2e::Response read;
        read.status = 200;
        read.body = body;
        const json::Object answer = e2e::bodyOf(read);
        for (std::size_t i = 0; i < size(answer, "values"); ++i) {
            const std::string at = "values." + std::to_string(i);
            const std::string uri = str(answer, at + ".self.uri");
            if (uri.size() >= tail.size() && uri.compare(uri.size() - tail.size(), tail.size(), tail) == 0)
                return static_cast<const json::Object&>(jsonpath::at(answer, at));
        }
        return json::Object();
    }
};

TEST_F(WarmGen8Operations, AWarmListSendsOnlyTheKeySuggestionsAndAnswersAsTheColdOne)
{
    const struct {
        std::string path;
        std::vector<std::string> live;
    } cases[] = {
        // The security descriptor asks the controller for a key id and a
        // key whatever it then shows; the controller makes them anew each time.
        {GEN8 + "/operations", {SUGGESTIONS[0], SUGGESTIONS[1]}},
        {GEN8 + "/operations?queryparam=2", {}},
        {GEN8 + "/virtualdrives/0/operations", {}},
        {GEN8 + "/virtualdrives/1/operations", {}},
        {GEN8 + "/physicalDevices/5/operations", {}},
        {GEN8 + "/drivegroups/0/operations", {}},
    };
    // The controllers' running operations report on their own, and an
    // event has some reads sent again: the events wait while the lists are
    // read, so that nothing but the lists themselves may send.
    const HeldEvents events;
    ASSERT_TRUE(events.held);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // After the refresh the list is read from the controller.
        ASSERT_EQ(call("POST", GEN8 + "/operations/refresh").status, 200);
        sim("trace clear");
        const std::string cold = list(c.path);
        EXPECT_GT(sent().size(), c.live.size());
        list(c.path);
        std::vector<std::string> lines;
        const std::string warm = warmList(c.path, lines);
        EXPECT_EQ(lines, c.live);
        EXPECT_EQ(warm, cold);
    }
}

TEST_F(WarmGen8Operations, AWriteAndAnEventOfTheControllerShowInTheNextList)
{
    const std::string ops = GEN8 + "/operations";
    const std::string spare = "physicalDevices/5/operations/SPARE", clear = "physicalDevices/5/operations/CLEAR";
    const std::string before = list(ops);
    list(ops);
    ASSERT_EQ(flags(descriptor(before, spare), "properties.isAllowed"), (std::vector<bool>{true, false}));

    // The server's own write: the next list offers the spare's removal.
    e2e::Response r = call("POST", GEN8 + "/" + spare,
                           R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(flags(descriptor(list(ops), spare), "properties.isAllowed"), (std::vector<bool>{false, true}));
    r = call("POST", GEN8 + "/" + spare, R"({"action": "REMOVE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string removed = list(ops);
    EXPECT_EQ(flags(descriptor(removed, spare), "properties.isAllowed"), (std::vector<bool>{true, false}));
    ASSERT_EQ(str(descriptor(removed, clear), "properties.state"), "NOT-RUNNING");

    // A clear the controller starts on its own reaches the list through
    // its event, with its progress.
    ASSERT_EQ(sim(std::string("pd ") + GEN8_AT + " 5 start=clear"), "ok");
    json::Object shown;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        shown = descriptor(list(ops), clear);
        if (str(shown, "properties.state") == "ONGOING" && shown.Has("properties") &&
            object(shown, "properties").Has("progress"))
            break;
        usleep(50 * 1000);
    }
    EXPECT_EQ(str(shown, "properties.state"), "ONGOING") << compact(shown);
    EXPECT_TRUE(object(shown, "properties").Has("progress")) << compact(shown);
    EXPECT_EQ(flags(shown, "properties.isAllowed"), (std::vector<bool>{false, true}));
    // Its progress events move the percentage the next lists show.
    const double first = num(shown, "properties.progress.percentage.value");
    double later = first;
    const auto moved = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (later == first && std::chrono::steady_clock::now() < moved) {
        usleep(200 * 1000);
        const json::Object again = descriptor(list(ops), clear);
        if (object(again, "properties").Has("progress")) later = num(again, "properties.progress.percentage.value");
    }
    EXPECT_GT(later, first);
    r = call("POST", GEN8 + "/" + clear, R"({"action": "STOP"})");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(str(descriptor(list(ops), clear), "properties.state"), "NOT-RUNNING");
}

TEST_F(WarmGen8Operations, ARunningClearsProgressKeepsTheKeptAnswersAndAnotherEventDropsThem)
{
    const std::string ops = GEN8 + "/operations", clear = "physicalDevices/5/operations/CLEAR",
                      spare = "physicalDevices/5/operations/SPARE";
    ASSERT_EQ(sim(std::string("pd ") + GEN8_AT + " 5 start=clear"), "ok");
    const auto percentage = [&](const std::string& body) {
        const json::Object shown = descriptor(body, clear);
        return shown.Has("properties") && object(shown, "properties").Has("progress")
                   ? num(shown, "properties.progress.percentage.value")
                   : -1.0;
    };
    double first = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (first < 0 && std::chrono::steady_clock::now() < until) {
        first = percentage(list(ops));
        if (first < 0) usleep(50 * 1000);
    }
    ASSERT_GE(first, 0);

    // The list after the clear's next progress events: the drive progress
    // array is read again for them, every other answer is kept. The list is
    // read warm first with the events held, so that it sends only the key
    // suggestions: a read that an event overtook keeps nothing, and the
    // list after it reads it again, whatever that event was. The events
    // then land, the monitor's work for them included (settle monitor), and
    // are held again, so that the list judged reads after those events and
    // no other.
    std::vector<std::string> lines;
    {
        ASSERT_EQ(sim("settle monitor"), "ok");
        const HeldEvents events;
        ASSERT_TRUE(events.held);
        const std::vector<std::string> suggestionsOnly = {SUGGESTIONS[0], SUGGESTIONS[1]};
        const auto warm = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        first = percentage(warmList(ops, lines));
        while (lines != suggestionsOnly && std::chrono::steady_clock::now() < warm)
            first = percentage(warmList(ops, lines));
        ASSERT_EQ(lines, suggestionsOnly);
    }
    const std::vector<std::string> allowed = {SUGGESTIONS[0], SUGGESTIONS[1], "opcode=0x2060200"};
    double later = first;
    const auto moved = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (later == first && std::chrono::steady_clock::now() < moved) {
        usleep(200 * 1000);
        ASSERT_EQ(sim("settle monitor"), "ok");
        const HeldEvents events;
        ASSERT_TRUE(events.held);
        later = percentage(warmList(ops, lines));
    }
    EXPECT_GT(later, first);
    for (const std::string& line : lines)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), line), allowed.end()) << line;
    EXPECT_LE(lines.size(), allowed.size());

    // A drive state change is news of another kind: the next list shows it.
    e2e::Response r = call("POST", GEN8 + "/" + clear, R"({"action": "STOP"})");
    ASSERT_EQ(r.status, 200) << r.body;
    list(ops);
    EXPECT_EQ(flags(descriptor(list(ops), spare), "properties.isAllowed"), (std::vector<bool>{true, false}));
    // The drive made a spare by the firmware: the next lists no longer
    // offer to make it one.
    ASSERT_EQ(sim(std::string("pd ") + GEN8_AT + " 5 state=hotspare"), "ok");
    std::vector<bool> offered{true};
    const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!offered.empty() && offered[0] && std::chrono::steady_clock::now() < shown) {
        offered = flags(descriptor(list(ops), spare), "properties.isAllowed");
        if (!offered.empty() && offered[0]) usleep(50 * 1000);
    }
    ASSERT_FALSE(offered.empty());
    EXPECT_FALSE(offered[0]);
    EXPECT_EQ(sim(std::string("pd ") + GEN8_AT + " 5 state=unconfigured"), "ok");
}

}  // namespace
