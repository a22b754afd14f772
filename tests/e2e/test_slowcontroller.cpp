// A controller whose library calls are held, through lighttpd: while three
// times as many of its uncached reads as the server builds answers at once
// wait for it, logins of both accounts, the session, a waiting event poll
// and cached reads of other controllers are answered as if it were not
// there; the held reads answer once it does. The controller list answers
// once its bound has passed, with the held controller as it last was.
// Batches that gather a slow controller keep no session read waiting; a
// held controller with a cold cache keeps one read of it however many
// lists ask, while the others are read fresh; and the stop ends within its
// bound, quietly, whatever a held controller does.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "ReportFolder.h"
#include "Rig.h"
#include "Stopping.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr int SLOTS = 4;
// The QX controller at its topology position, and another controller's
// cached reads.
const char* const HELD_AT = "0";
const std::string HELD_READ = "/1.0/servers/0/controllers/gen7/0?volatile=1";
const std::vector<std::string> OTHERS_CACHED = {"/1.0/servers/0/controllers/gen7/2/physicalDevices",
                                                "/1.0/servers/0/controllers/gen8/0/physicalDevices"};

class SlowController : public e2e::LoggedInTest<SlowController> {
public:
    static constexpr const char* NAME = "slowcontroller";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.config.push_back("max_answers_built_at_once = " + std::to_string(SLOTS));
        options.config.push_back("event_grouping_time_gap = 0");
        options.config.push_back("max_event_response_time = 30");
    }

protected:
    static e2e::Response get(const std::string& path, const std::string& cookie, long timeoutMs = 20000)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {cookie}, timeoutMs);
    }
    static unsigned held() { return heldCalls(HELD_AT); }

    // Lets the controller go whatever the test's end, so that the suite's
    // server is not left with calls that never return.
    struct Release {
        ~Release() { sim(std::string("release ") + HELD_AT); }
    };
};

TEST_F(SlowController, WhileOneControllersCallsAreHeldEveryOtherRequestIsAnswered)
{
    std::vector<e2e::Response> before;
    for (const std::string& path : OTHERS_CACHED) before.push_back(get(path, *viewer));
    for (const e2e::Response& r : before) ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(get(HELD_READ, *viewer).status, 200);

    // An event client whose poll waits from before the hold.
    const e2e::Response eventLogin =
        rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login",
                     e2e::loginBody("viewer", "V1ew-pass", ", \"isEventMonitoringEnabled\": true"));
    ASSERT_EQ(eventLogin.status, 200) << eventLogin.body;
    const std::string eventCookie = e2e::cookieHeader(eventLogin);
    const std::string pollUri = jsonpath::str(e2e::bodyOf(eventLogin), "value.uris.eventMonitoring");
    auto poll = std::async(std::launch::async, [&] { return rig->request("GET", pollUri, "", {eventCookie}, 90000); });
    ASSERT_TRUE(rig->log().waitFor("start of event-subscription wait", 20s));

    const Release release;
    ASSERT_EQ(sim(std::string("hold ") + HELD_AT), "ok");
    std::vector<std::future<e2e::Response>> heldReads;
    for (int i = 0; i < 3 * SLOTS; ++i)
        heldReads.push_back(std::async(std::launch::async, [] { return get(HELD_READ, *admin, 90000); }));
    // Every one of them reaches the library: none keeps a slot while it
    // waits there.
    waitForHeldCalls(HELD_AT, unsigned(3 * SLOTS));
    ASSERT_EQ(held(), unsigned(3 * SLOTS)) << "reads that wait for their controller keep their slots";

    for (const auto& [user, password] :
         std::vector<std::pair<std::string, std::string>>{{"opsadmin", "Adm1n-pass"}, {"viewer", "V1ew-pass"}}) {
        const e2e::Response in =
            rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login", e2e::loginBody(user, password), {}, 30000);
        EXPECT_EQ(in.status, 200) << user << ": " << in.body;
        const std::string cookie = e2e::cookieHeader(in);
        EXPECT_EQ(get("/1.0/servers/0/session", cookie, 30000).status, 200) << user;
        EXPECT_EQ(rig->request("DELETE", rig->uriPrefix() + "/1.0/servers/0/login", "", {cookie}, 30000).status, 200)
            << user;
    }
    // An event of another controller reaches the waiting poll.
    ASSERT_EQ(sim("event 2 114 id=2").rfind("ok", 0), 0u);
    ASSERT_EQ(poll.wait_for(30s), std::future_status::ready) << "the poll did not answer its event";
    const e2e::Response polled = poll.get();
    EXPECT_EQ(polled.status, 200) << polled.body;
    EXPECT_NE(polled.body.find("\"typeId\" : 114"), std::string::npos) << polled.body;
    for (std::size_t i = 0; i < OTHERS_CACHED.size(); ++i) {
        const e2e::Response r = get(OTHERS_CACHED[i], *viewer, 30000);
        EXPECT_EQ(r.status, 200) << OTHERS_CACHED[i];
        EXPECT_EQ(r.body, before[i].body) << OTHERS_CACHED[i];
    }

    // All that was answered while the held reads still waited.
    EXPECT_EQ(held(), unsigned(3 * SLOTS));
    for (auto& r : heldReads) EXPECT_EQ(r.wait_for(0s), std::future_status::timeout);
    ASSERT_EQ(sim(std::string("release ") + HELD_AT), "ok");
    for (auto& r : heldReads) EXPECT_EQ(r.get().status, 200);
    rig->request("DELETE", rig->uriPrefix() + "/1.0/servers/0/login", "", {eventCookie});
}

// Events of the held controller among the others, its own the newest: the
// poll that carries them answers while it is held, and refreshes nothing
// of it before it does.
TEST_F(SlowController, APollCarryingTheHeldControllersEventAnswersWhileItIsHeld)
{
    const e2e::Response eventLogin =
        rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login",
                     e2e::loginBody("viewer", "V1ew-pass", ", \"isEventMonitoringEnabled\": true"));
    ASSERT_EQ(eventLogin.status, 200) << eventLogin.body;
    const std::string eventCookie = e2e::cookieHeader(eventLogin);
    std::string pollUri = jsonpath::str(e2e::bodyOf(eventLogin), "value.uris.eventMonitoring");

    const Release release;
    ASSERT_EQ(sim(std::string("hold ") + HELD_AT), "ok");
    for (const char* raised : {"event 0 114 id=2", "event 2 114 id=2"})
        ASSERT_EQ(sim(raised).rfind("ok", 0), 0u) << raised;
    // Each controller's events land on a lane of their own, so the other
    // controller's event may land after the held one's: the held
    // controller's last event is raised once the others have landed.
    ASSERT_EQ(sim("settle"), "ok");
    // The answer that carries it has the server read the controller of its
    // newest event, on a thread of its own: the poll is asked for once that
    // read waits in the library. A Gen8 controller's progress event landing
    // in between is newer, so the event is raised again until it is read.
    for (int attempt = 0; attempt < 3 && held() < 1; ++attempt) {
        ASSERT_EQ(sim("event 0 114 id=2").rfind("ok", 0), 0u);
        waitForHeldCalls(HELD_AT, 1);
    }
    ASSERT_GE(held(), 1u) << "the held controller's event had it read";
    bool other = false;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!other && std::chrono::steady_clock::now() < until) {
        const e2e::Response polled = rig->request("GET", pollUri, "", {eventCookie}, 60000);
        ASSERT_EQ(polled.status, 200) << "the poll waited for the held controller " << polled.body;
        if (polled.headers.count("location")) pollUri = polled.headers.at("location");
        const json::Object body = e2e::bodyOf(polled);
        if (!body.Has("values")) continue;
        for (const json::UnknownElement& v : static_cast<const json::Array&>(body["values"])) {
            const json::Object& e = v;
            other = other || (e2e::eventNumber(e, "typeId") == 114 && e2e::eventNumber(e, "controllerId") == 2);
        }
    }
    EXPECT_TRUE(other) << "the other controller's event waited for the held one";
    // Answered before the release: the held controller still waits.
    EXPECT_GE(held(), 1u);
    ASSERT_EQ(sim(std::string("release ") + HELD_AT), "ok");
    rig->request("DELETE", rig->uriPrefix() + "/1.0/servers/0/login", "", {eventCookie});
}

}  // namespace

namespace {

// Every controller read goes to its library, so that the controller list
// reads each controller on each request; the list waits 2 s for one.
class SlowControllerList : public e2e::LoggedInTest<SlowControllerList> {
public:
    static constexpr const char* NAME = "slowcontrollerlist";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.env["ZALTRA_CACHE_BYPASS"] = "1";
        options.config.push_back("controller_answer_wait = 2");
        options.config.push_back("max_answers_built_at_once = 4");
    }

protected:
    static e2e::Response list(const std::string& query = "")
    {
        return rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers" + query, "", {*viewer}, 90000);
    }
    // The controllers a list names, in its order.
    static std::vector<std::string> listed(const e2e::Response& r)
    {
        std::vector<std::string> ids;
        const json::Object body = e2e::bodyOf(r);
        if (!body.Has("values")) return ids;
        for (const json::UnknownElement& v : static_cast<const json::Array&>(body["values"]))
            ids.push_back(jsonpath::str(static_cast<const json::Object&>(v), "self.uri"));
        return ids;
    }
};

const char* const HUNG_AT = "2";
const std::string HUNG_SELF = "/controllers/gen7/2";

TEST_F(SlowControllerList, AHungControllerIsListedAsItLastWasOnceTheBoundHasPassed)
{
    const e2e::Response before = list();
    ASSERT_EQ(before.status, 200) << before.body;
    const std::vector<std::string> all = listed(before);
    const auto hung = std::find_if(all.begin(), all.end(), [](const std::string& self) {
        return self.size() >= HUNG_SELF.size() &&
               self.compare(self.size() - HUNG_SELF.size(), HUNG_SELF.size(), HUNG_SELF) == 0;
    });
    ASSERT_NE(hung, all.end()) << before.body;
    std::vector<std::string> others = all;
    others.erase(others.begin() + (hung - all.begin()));

    ASSERT_EQ(sim(std::string("hold ") + HUNG_AT), "ok");
    struct Release {
        ~Release() { sim(std::string("release ") + HUNG_AT); }
    } release;
    // The list answers while the controller's read is still held: the
    // controller as the list last showed it, the others as they are.
    auto late = std::async(std::launch::async, [] { return list(); });
    ASSERT_EQ(late.wait_for(60s), std::future_status::ready) << "the list waited for the held controller";
    const e2e::Response r = late.get();
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(listed(r), all);
    EXPECT_GE(heldCalls(HUNG_AT), 1u) << "the held controller was not read";
    EXPECT_TRUE(
        rig->log().waitFor("CtrlsPl:getControllerList: /1.0/servers/0/controllers/gen7/2 has not answered yet", 5s));
    // The host's health, the server summary and both server reports
    // gather the controllers as well, and answer as the list does.
    const std::vector<std::pair<std::string, std::string>> gathering = {
        {"GET", "/1.0/servers/0/health"},
        {"GET", "/1.0/servers/0/summary"},
        {"POST", "/1.0/servers/0/server/operations/REPORT"},
        {"POST", "/1.0/servers/0/operations/REPORT"}};
    for (const auto& [method, route] : gathering) {
        auto gathered = std::async(std::launch::async, [method = method, route = route] {
            return rig->request(method, rig->uriPrefix() + route, method == "POST" ? e2e::REPORT_BODY : "", {*admin},
                                90000);
        });
        ASSERT_EQ(gathered.wait_for(60s), std::future_status::ready) << route << " waited for the held controller";
        const e2e::Response answered = gathered.get();
        EXPECT_EQ(answered.status, 200) << route << ": " << answered.body;
    }
    // A form of the list it never answered lists it as a failed read: left
    // out.
    const e2e::Response header = list("?header=1");
    EXPECT_EQ(header.status, 200) << header.body;
    EXPECT_EQ(listed(header), others);

    ASSERT_EQ(sim(std::string("release ") + HUNG_AT), "ok");
    std::vector<std::string> seen;
    for (int i = 0; i < 200 && seen != all; ++i) {
        if (i != 0) usleep(50 * 1000);
        seen = listed(list("?header=1"));
    }
    EXPECT_EQ(seen, all);
}

// Lists and health reads that gather the hung controller, as many as the
// answers built at once, lend their slots while they wait for it: a login,
// a session read and another controller's read pass them.
TEST_F(SlowControllerList, GatheringsThatWaitForAHungControllerHoldNoSlot)
{
    const std::string api = rig->uriPrefix() + "/1.0/servers/0";
    ASSERT_EQ(sim(std::string("hold ") + HUNG_AT), "ok");
    struct Release {
        ~Release() { sim(std::string("release ") + HUNG_AT); }
    } release;
    std::vector<std::future<e2e::Response>> gatherings;
    for (int i = 0; i < 4; ++i)
        gatherings.push_back(std::async(std::launch::async, [&api, i] {
            return rig->request("GET", api + (i % 2 == 0 ? "/controllers" : "/health"), "", {*viewer}, 90000);
        }));
    waitForHeldCalls(HUNG_AT, 1);
    const auto asked = std::chrono::steady_clock::now();
    const e2e::Response in = rig->request("POST", api + "/login", e2e::loginBody("viewer", "V1ew-pass"), {}, 30000);
    EXPECT_EQ(in.status, 200) << in.body;
    const std::string cookie = e2e::cookieHeader(in);
    EXPECT_EQ(rig->request("GET", api + "/session", "", {cookie}, 30000).status, 200);
    EXPECT_EQ(rig->request("GET", api + "/controllers/gen7/1", "", {cookie}, 30000).status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "the gatherings kept their slots while they waited";
    rig->request("DELETE", api + "/login", "", {cookie});
    for (auto& g : gatherings) EXPECT_EQ(g.get().status, 200);
}

}  // namespace

namespace {

// A controller that answers slowly, through batches that gather it: the
// default topology with gen7/0 at 1 ms a command, and twenty clients that
// post batches of the controller list, gen7/0's uncached read and its
// operation list. Only warnings and failures are logged: the rig's one
// reader of every line would otherwise be what the requests wait for.
class SlowControllerBatches : public e2e::LoggedInTest<SlowControllerBatches> {
public:
    static constexpr const char* NAME = "slowcontrollerbatches";
    static void prepare(e2e::RigOptions& options, const std::string&) { options.logLevel = 8; }
};

TEST_F(SlowControllerBatches, ASessionReadNeverWaitsWhileBatchesGatherASlowController)
{
    const std::string api = rig->uriPrefix() + "/1.0/servers/0";
    std::string batch = "{\"requests\": [";
    for (const std::string& path :
         {api + "/controllers", api + "/controllers/gen7/0?volatile=1", api + "/controllers/gen7/0/operations"})
        batch += std::string(batch.back() == '[' ? "" : ", ") + "{\"uri\": \"" + path +
                 "\", \"verb\": \"GET\", \"header\": {\"contentType\": \"application/json\"}}";
    batch += "]}";
    ASSERT_EQ(rig->request("POST", api + "/batch", batch, {*viewer}).status, 200);

    ASSERT_EQ(sim("latency 1000 0"), "ok");
    struct Restore {
        ~Restore() { sim("latency 0 0"); }
    } restore;
    // Each client notes how long its batches took. A session read that
    // waited behind the batches for a slot would wait for several of them
    // (twenty clients queue for fewer slots), so no read may take as long as
    // a typical batch of the same run: a machine busy enough to slow the
    // reads slows the batches alike.
    std::atomic<bool> stop{false};
    std::mutex tookLock;
    std::vector<std::chrono::steady_clock::duration> took;
    std::vector<std::thread> clients;
    for (int i = 0; i < 20; ++i)
        clients.emplace_back([&] {
            while (!stop) {
                const auto asked = std::chrono::steady_clock::now();
                rig->request("POST", api + "/batch", batch, {*viewer}, 60000);
                const auto batchTook = std::chrono::steady_clock::now() - asked;
                std::lock_guard<std::mutex> guard(tookLock);
                took.push_back(batchTook);
            }
        });
    std::vector<std::chrono::steady_clock::duration> waits;
    for (const auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        const auto asked = std::chrono::steady_clock::now();
        const e2e::Response session = rig->request("GET", api + "/session", "", {*viewer}, 30000);
        waits.push_back(std::chrono::steady_clock::now() - asked);
        EXPECT_EQ(session.status, 200) << session.body;
        std::this_thread::sleep_for(100ms);
    }
    stop = true;
    for (std::thread& client : clients) client.join();
    ASSERT_FALSE(took.empty());
    std::sort(took.begin(), took.end());
    const auto typical = took[took.size() / 2];
    const auto worst = *std::max_element(waits.begin(), waits.end());
    const auto ms = [](std::chrono::steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    EXPECT_LT(worst, typical) << "a session read waited " << ms(worst) << " ms, a typical batch took " << ms(typical)
                              << " ms (" << took.size() << " batches, " << waits.size() << " session reads)";
}

// Every controller read goes to its library, so that a held controller's
// cache is cold; the gatherings wait 2 s for one.
class HeldColdController : public e2e::LoggedInTest<HeldColdController> {
public:
    static constexpr const char* NAME = "heldcoldcontroller";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.env["ZALTRA_CACHE_BYPASS"] = "1";
        options.config.push_back("controller_answer_wait = 2");
    }

protected:
    // The answer of the first of the requests asked in which the gathering
    // found the controller's read of `path` in time. On a machine busy
    // enough that the read outlasts the gathering's wait, the answer gives
    // the controller as it last answered (or leaves it out) and names it
    // late; what the read answers is a later answer's.
    static e2e::Response answeredInTime(const std::function<e2e::Response()>& ask, const std::string& path)
    {
        const std::vector<std::string> late = {path + " has not answered yet"};
        e2e::Response answered;
        EXPECT_TRUE(e2e::eventually([&] {
            const std::size_t before = rig->log().count(late);
            answered = ask();
            return rig->log().count(late) == before;
        })) << path << " was late in every answer";
        return answered;
    }
};

// What the controller list gives of the software-RAID controller gen7/1,
// as text; empty when it lists it not.
std::string listedGen7One(const e2e::Response& list)
{
    const std::string self = "/controllers/gen7/1";
    const json::Object body = e2e::bodyOf(list);
    if (!body.Has("values")) return "";
    for (const json::UnknownElement& v : static_cast<const json::Array&>(body["values"])) {
        const std::string uri = jsonpath::str(static_cast<const json::Object&>(v), "self.uri");
        if (uri.size() >= self.size() && uri.compare(uri.size() - self.size(), self.size(), self) == 0)
            return jsonpath::compact(v);
    }
    return "";
}

TEST_F(HeldColdController, ManyListsKeepOneReadOfItAndTheOthersAreReadFresh)
{
    const std::string api = rig->uriPrefix() + "/1.0/servers/0";
    const auto list = [&] { return rig->request("GET", api + "/controllers", "", {*viewer}, 90000); };
    const e2e::Response first = answeredInTime(list, "/controllers/gen7/1");
    const std::string before = listedGen7One(first);
    ASSERT_FALSE(before.empty()) << first.body;
    ASSERT_EQ(before.find("CRITICAL"), std::string::npos) << before;

    ASSERT_EQ(sim("hold 2"), "ok");
    struct Release {
        ~Release() { sim("release 2"); }
    } release;
    // Forty lists, eight at a time: each finds the held controller's read
    // of the lists before it still running.
    for (int wave = 0; wave < 5; ++wave) {
        std::vector<std::future<e2e::Response>> lists;
        for (int i = 0; i < 8; ++i) lists.push_back(std::async(std::launch::async, list));
        for (auto& answered : lists) {
            ASSERT_EQ(answered.wait_for(60s), std::future_status::ready) << "a list waited for the held controller";
            EXPECT_EQ(answered.get().status, 200);
        }
    }
    EXPECT_EQ(sim("held 2"), "1") << "the lists read the held controller more than once at a time";

    // A drive of another controller fails: the next list shows it at once,
    // and the host's health reads every controller but the held one.
    ASSERT_EQ(sim("patch 1 pd 0 _QX_PD_INFO fwState=17"), "ok");
    struct Mend {
        ~Mend() { sim("patch 1 pd 0 clear"); }
    } mend;
    const e2e::Response after = answeredInTime(list, "/controllers/gen7/1");
    EXPECT_EQ(after.status, 200) << after.body;
    EXPECT_NE(listedGen7One(after).find("CRITICAL"), std::string::npos) << after.body;
    const e2e::Response health = answeredInTime(
        [&] { return rig->request("GET", api + "/health", "", {*viewer}, 90000); }, "/controllers/gen7/0/health");
    EXPECT_EQ(health.status, 200) << health.body;
    // The shipped gen7/0 is critical: asked for the first time, the host's
    // health reads it afresh.
    EXPECT_EQ(jsonpath::str(e2e::bodyOf(health), "state"), "CRITICAL") << health.body;
}

using e2e::expectABoundedQuietStop;
using e2e::stopAndWatch;
using e2e::stopWithinBound;

class StopWithALateRead : public e2e::LoggedInTest<StopWithALateRead> {
public:
    static constexpr const char* NAME = "stopwithalateread";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.env["ZALTRA_CACHE_BYPASS"] = "1";
        stopWithinBound(options);
    }
};

TEST_F(StopWithALateRead, TheStopEndsWithinItsBoundWhileAHeldControllersReadRunsOn)
{
    ASSERT_EQ(sim("hold 2"), "ok");
    const e2e::Response list =
        rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers", "", {*viewer}, 30000);
    ASSERT_EQ(list.status, 200) << list.body;
    ASSERT_TRUE(rig->log().waitFor("/controllers/gen7/2 has not answered yet", 5s));
    ASSERT_EQ(sim("held 2"), "1");
    // The controller stays held: the read is still in its library when the
    // process ends.
    expectABoundedQuietStop(stopAndWatch(*rig));
    EXPECT_TRUE(rig->log().contains("still waiting for a controller at shutdown"));
    EXPECT_FALSE(rig->log().contains("Repo mem cleanUp done"));
}

class StopWithAHeldController : public e2e::LoggedInTest<StopWithAHeldController> {
public:
    static constexpr const char* NAME = "stopwithaheldcontroller";
    static void prepare(e2e::RigOptions& options, const std::string&) { stopWithinBound(options); }
};

TEST_F(StopWithAHeldController, TheStopEndsWithinItsBoundWithAnOlderControllerHeldAndNoRequest)
{
    ASSERT_EQ(sim("hold 0"), "ok");
    expectABoundedQuietStop(stopAndWatch(*rig));
}

}  // namespace
