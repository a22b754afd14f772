// One event reads the same wherever it is read, through lighttpd: an
// older controller's event raised while the server runs reads as it was
// polled also in the controller's event history, which the controller's
// own log answers.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Rig.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

class EventReadings : public e2e::LoggedInTest<EventReadings> {
public:
    static constexpr const char* NAME = "eventreadings";
    static void prepare(e2e::RigOptions& options, const std::string&) { options.logLevel = 16; }
};

// "isDuringBoot" of the entry; false when it has none.
bool duringBoot(const json::Object& event)
{
    const json::Object& properties = static_cast<const json::Object&>(event["properties"]);
    if (!properties.Has("isDuringBoot")) return false;
    EXPECT_TRUE(properties["isDuringBoot"].is<json::Boolean>()) << jsonpath::compact(properties);
    return properties["isDuringBoot"].is<json::Boolean>() &&
           static_cast<const json::Boolean&>(properties["isDuringBoot"]).Value();
}

// gen7/0 keeps its history in its own log: its event of a drive raised
// now is no boot event on the poll, in the history's list and read alone.
TEST_F(EventReadings, AnOlderEventRaisedWhileTheServerRunsIsNoBootEventInTheHistory)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    const e2e::RaisedEvent raised =
        e2e::raiseEvent(*folder + "/control", "0", "gen7/0", "155 argtype=3 id=8 word=1");
    ASSERT_GE(raised.sequence, 0);
    e2e::EventArrivals came;
    std::vector<json::Object> polled;
    e2e::pollUntilCame(*rig, client, {raised}, came, 60s, [&](const json::Object& e) {
        if (e2e::controllerOf(e) == "gen7/0" && e2e::eventNumber(e, "sequenceNumber") == raised.sequence)
            polled.push_back(e);
    });
    ASSERT_EQ(polled.size(), 1u);
    EXPECT_FALSE(duringBoot(polled[0]));

    const std::string history = rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/eventhistory";
    const e2e::Response list = rig->request("GET", history, "", {*viewer});
    ASSERT_EQ(200, list.status) << list.body;
    int found = 0;
    const json::Object listed = e2e::bodyOf(list);
    for (const json::UnknownElement& e : static_cast<const json::Array&>(listed["values"])) {
        const json::Object& entry = static_cast<const json::Object&>(e);
        if (e2e::eventNumber(entry, "sequenceNumber") != raised.sequence) continue;
        ++found;
        EXPECT_EQ(duringBoot(entry), duringBoot(polled[0])) << "in the history's list";
    }
    EXPECT_EQ(found, 1);

    const e2e::Response one = rig->request(
        "GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/events/" + std::to_string(raised.sequence), "",
        {*viewer});
    ASSERT_EQ(200, one.status) << one.body;
    const json::Object alone = e2e::bodyOf(one);
    EXPECT_EQ(duringBoot(static_cast<const json::Object&>(alone["value"])), duringBoot(polled[0])) << "read alone";
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An older controller's reading of a million or more, and one just below:
// the history's message and parameters, and the system-log action line,
// write it in all its digits.
TEST_F(EventReadings, AnOlderEventsWholeNumbersAreWrittenInAllTheirDigits)
{
    const std::string history = rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/2/eventhistory";
    for (const std::string word : {"999999", "1000000", "1234567", "4294967295"}) {
        SCOPED_TRACE(word);
        const e2e::RaisedEvent raised =
            e2e::raiseEvent(*folder + "/control", "2", "gen7/2", "155 argtype=3 id=7 word=" + word);
        ASSERT_GE(raised.sequence, 0);
        const std::string message = "Controller 2: Drive 7 temperature is " + word + " C";

        json::Object entry;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (entry.Empty() && std::chrono::steady_clock::now() < until) {
            const e2e::Response list = rig->request("GET", history, "", {*viewer});
            ASSERT_EQ(200, list.status) << list.body;
            const json::Object listed = e2e::bodyOf(list);
            if (listed.Has("values"))
                for (const json::UnknownElement& e : static_cast<const json::Array&>(listed["values"])) {
                    const json::Object& event = static_cast<const json::Object&>(e);
                    if (e2e::eventNumber(event, "sequenceNumber") == raised.sequence) entry = event;
                }
            if (entry.Empty()) std::this_thread::sleep_for(50ms);
        }
        ASSERT_FALSE(entry.Empty()) << "the event did not reach the history";
        const json::Object& properties = entry["properties"];
        // The file-kept history's message names the controller's address first.
        const std::string kept = static_cast<const json::String&>(properties["message"]).Value();
        EXPECT_TRUE(endsWith(kept, " " + message)) << kept;
        EXPECT_EQ("[\n\t\"2\",\n\t\"7\",\n\t\"" + word + "\"\n]", json::Writer::ToString(properties["parameters"]));

        // The action's line: its tag, the controller's address, the message.
        bool logged = false;
        const auto lineUntil = std::chrono::steady_clock::now() + 60s;
        while (!logged && std::chrono::steady_clock::now() < lineUntil) {
            for (const std::string& line : rig->log().lines())
                logged = logged ||
                         (line.find("<DEDUREVEZ155> SAS_ADDR: ") != std::string::npos && endsWith(line, " " + message));
            if (!logged) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(logged) << "no system-log line ends with " << message;
    }
}

}  // namespace
