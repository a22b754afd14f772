#pragma once
// An event client of the end-to-end tests: a login that asks for events,
// and long polls that follow each answer's address; events raised in the
// simulator, and the polls that wait until they have come.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "../common/SimControl.h"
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

// The controller an event names, as "gen7/0".
inline std::string controllerOf(const json::Object& event)
{
    const std::string uri = jsonpath::str(event, "uris.controller");
    const std::size_t at = uri.find("/controllers/");
    return at == std::string::npos ? uri : uri.substr(at + std::string("/controllers/").size());
}

// An event the simulator raised: the controller as events name it, and its
// sequence number (-1 when the simulator refused it).
struct RaisedEvent {
    std::string controller;
    int sequence;
    bool operator<(const RaisedEvent& o) const
    {
        return std::tie(controller, sequence) < std::tie(o.controller, o.sequence);
    }
};

// Raises `code` (with any words after it) on the simulator's controller at
// `at`, through the control socket `control`; `named` is that controller
// as events name it.
inline RaisedEvent raiseEvent(const std::string& control, const std::string& at, const std::string& named,
                              const std::string& code)
{
    const std::string answer = testsupport::simControl(control, "event " + at + " " + code);
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return RaisedEvent{named, answer.rfind("ok ", 0) == 0 ? std::stoi(answer.substr(3)) : -1};
}

// Raises the events of the lines ("event <controller> <code> ...") from
// `senders` threads at once, each a millisecond after its last; each
// event's sequence number (-1 where the simulator refused it), in the
// lines' order.
inline std::vector<int> raiseFromSenders(const std::string& control, const std::vector<std::string>& lines, int senders)
{
    std::vector<int> sequences(lines.size(), -1);
    std::vector<std::thread> threads;
    for (int k = 0; k < senders; ++k)
        threads.emplace_back([k, senders, &lines, &sequences, &control] {
            for (std::size_t i = std::size_t(k); i < lines.size(); i += std::size_t(senders)) {
                const std::string answer = testsupport::simControl(control, lines[i]);
                if (answer.rfind("ok ", 0) == 0) sequences[i] = std::stoi(answer.substr(3));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    for (std::thread& thread : threads) thread.join();
    return sequences;
}

// When each event came to a client.
using EventArrivals = std::map<RaisedEvent, std::chrono::steady_clock::time_point>;

// Polls until each of `wanted` has come, or for at most `limit`; notes in
// `came` when each event the polls bring came, and hands it to `seen`
// first, where one is given.
inline void pollUntilCame(const ServerRig& rig, EventClient& client, const std::vector<RaisedEvent>& wanted,
                          EventArrivals& came, std::chrono::seconds limit,
                          const std::function<void(const json::Object&)>& seen = nullptr)
{
    const auto all = [&] {
        for (const RaisedEvent& w : wanted)
            if (!came.count(w)) return false;
        return true;
    };
    for (const auto until = std::chrono::steady_clock::now() + limit;
         !all() && std::chrono::steady_clock::now() < until;) {
        const std::vector<json::Object> events = pollEvents(rig, client, 30000);
        const auto now = std::chrono::steady_clock::now();
        for (const json::Object& e : events) {
            if (seen) seen(e);
            came.emplace(RaisedEvent{controllerOf(e), eventNumber(e, "sequenceNumber")}, now);
        }
    }
}

// Whether the event history of the controller ("gen7/2") answers with
// the event, newest first as it answers.
inline bool historyAnswersWith(const ServerRig& rig, const std::string& cookie, const std::string& controller,
                               int sequence)
{
    const Response r =
        rig.request("GET", rig.uriPrefix() + "/1.0/servers/0/controllers/" + controller + "/eventhistory", "", {cookie},
                    10000);
    if (r.status != 200) return false;
    const json::Object body = bodyOf(r);
    if (!body.Has("values")) return false;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(body["values"]))
        if (eventNumber(static_cast<const json::Object&>(e), "sequenceNumber") == sequence) return true;
    return false;
}

// Asks until it does, for at most `limit`; whether it did.
inline bool waitForHistory(const ServerRig& rig, const std::string& cookie, const std::string& controller, int sequence,
                           std::chrono::seconds limit)
{
    bool answered = historyAnswersWith(rig, cookie, controller, sequence);
    for (const auto until = std::chrono::steady_clock::now() + limit;
         !answered && std::chrono::steady_clock::now() < until;
         answered = historyAnswersWith(rig, cookie, controller, sequence))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return answered;
}

// The sequence numbers the history file of the older controller of that
// SAS address holds, oldest first.
inline std::vector<int> historyFileNumbers(const ServerRig& rig, const std::string& sas)
{
    std::ifstream in(rig.home() + "/data/conf/monitor/logs/" + sas + "_log.json");
    std::vector<int> got;
    if (!in.is_open()) return got;
    json::Object content;
    json::Reader::Read(content, in);
    const json::Array& events =
        static_cast<const json::Array&>(static_cast<const json::Object&>(content["eventhistory"])["events"]);
    for (const json::UnknownElement& e : events)
        got.push_back(eventNumber(static_cast<const json::Object&>(e), "sequenceNumber"));
    return got;
}

// How many times the temperature event (155) of each drive of the older
// controller of that SAS address ran its system-log action, by the drive
// id the event named ("… Drive <id> temperature …").
inline std::map<int, int> temperatureActions(const ServerRig& rig, const std::string& sas)
{
    const std::string prefix = "SAS_ADDR: " + sas + " ";
    const std::string drive = "Drive ";
    std::map<int, int> ran;
    for (const std::string& line : rig.log().lines()) {
        const std::size_t at = line.find(prefix);
        if (line.find("ZALTRA_MONITOR[") == std::string::npos || at == std::string::npos ||
            line.find(" temperature ", at) == std::string::npos)
            continue;
        const std::size_t named = line.find(drive, at);
        if (named != std::string::npos) ++ran[std::atoi(line.c_str() + named + drive.size())];
    }
    return ran;
}

// The pieces of work of a lane ("7/0/2": the controller's event lane and
// the monitor's of that controller) that were dropped past a lane's cap, as
// the lanes' log lines count them; with `lanes`, only those of that set
// ("Lanes": the command layer's event lanes, whose drops no session gets).
inline long droppedPastTheCap(const ServerRig& rig, const std::string& lane, const std::string& lanes = "")
{
    const std::string dropped = " pieces of work of " + lane + " were dropped past its cap";
    const std::string set = "| Warning: " + lanes + ": ";
    long total = 0;
    for (const std::string& line : rig.log().lines()) {
        const std::size_t at = line.find(dropped);
        if (at == std::string::npos || at == 0) continue;
        const std::size_t space = line.rfind(' ', at - 1);
        const std::size_t number = space == std::string::npos ? 0 : space + 1;
        if (!lanes.empty() && (number < set.size() || line.compare(number - set.size(), set.size(), set) != 0)) continue;
        total += std::atol(line.c_str() + number);
    }
    return total;
}

// Expects each of `wanted` to have come within `within` of `from`.
inline void expectCameWithin(const EventArrivals& came, const std::vector<RaisedEvent>& wanted,
                             std::chrono::steady_clock::time_point from, std::chrono::milliseconds within)
{
    for (const RaisedEvent& w : wanted) {
        const auto at = came.find(w);
        if (at == came.end()) {
            ADD_FAILURE() << w.controller << "'s event " << w.sequence << " did not come";
            continue;
        }
        EXPECT_LT(at->second - from, within)
            << w.controller << "'s event " << w.sequence << " came "
            << std::chrono::duration_cast<std::chrono::milliseconds>(at->second - from).count()
            << " ms after it was raised";
    }
}

}  // namespace e2e
