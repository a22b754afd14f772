// The lists' side workers: a list's requests run on several threads and
// come back in the order of their paths, whatever failed, threw, or found
// every side worker busy.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeCommand.h"
#include "libsysbase/ThreadPool.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/ReadsInFlight.h"

using namespace std::chrono_literals;

namespace {

// Requests held here until the test lets them go: they keep threads busy.
class Gate {
public:
    static Gate& instance()
    {
        static Gate gate;
        return gate;
    }
    // An opening lets go every request waiting then, and it counts as
    // waiting no more, even if the gate has closed again before its thread
    // ran: a busy machine may run it only then.
    void pass()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_open) return;
        ++m_waiting;
        m_changed.notify_all();
        const unsigned arrived = m_openings;
        m_changed.wait(guard, [&] { return m_openings != arrived; });
    }
    // Bounded so that a fault shows as a failure, not as a hang.
    bool waitForHeld(unsigned count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::minutes(2), [&] { return m_waiting >= count; });
    }
    unsigned waiting()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_waiting;
    }
    void open(bool opened)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = opened;
        if (opened) {
            ++m_openings;
            m_waiting = 0;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    unsigned m_waiting = 0;
    unsigned m_openings = 0;
    bool m_open = false;
};

// Which threads served the plain values, and how many were served.
class Servers {
public:
    static void note()
    {
        std::lock_guard<std::mutex> guard(lock());
        threads().insert(std::this_thread::get_id());
        ++served();
    }
    static unsigned count()
    {
        std::lock_guard<std::mutex> guard(lock());
        const unsigned seen = served();
        served() = 0;
        return seen;
    }
    static std::set<std::thread::id> taken()
    {
        std::lock_guard<std::mutex> guard(lock());
        std::set<std::thread::id> seen;
        seen.swap(threads());
        return seen;
    }

private:
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::set<std::thread::id>& threads()
    {
        static std::set<std::thread::id> t;
        return t;
    }
    static unsigned& served()
    {
        static unsigned n = 0;
        return n;
    }
};

}  // namespace

namespace plugins {

class SideValuePlugin : public BasePlugin {
public:
    using BasePlugin::BasePlugin;

    http::HTTPCommand::HTTPStatus_ value(const RestParams& params, const json::Object&, json::Object& response)
    {
        Servers::note();
        response["value"] = params.at("{n}");
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    http::HTTPCommand::HTTPStatus_ missing(const RestParams&, const json::Object&, json::Object& response)
    {
        response["value"] = "never read";
        return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
    }
    http::HTTPCommand::HTTPStatus_ held(const RestParams& params, const json::Object&, json::Object& response)
    {
        Gate::instance().pass();
        response["value"] = params.at("{n}");
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

class SideValuePluginProxy : public PluginProxy<SideValuePlugin> {
public:
    explicit SideValuePluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, ROWS) {}

private:
    static constexpr Route<SideValuePlugin> ROWS[] = {
        {routes::GET, "/1.0/servers/{server_id}/sidevalues/{n}", routes::SESSION, &SideValuePlugin::value,
         "getSideValue"},
        {routes::GET, "/1.0/servers/{server_id}/sidemissing/{n}", routes::SESSION, &SideValuePlugin::missing,
         "getSideMissing"},
        {routes::GET, "/1.0/servers/{server_id}/sideheld/{n}", routes::SESSION, &SideValuePlugin::held,
         "getSideHeld"},
    };
};

}  // namespace plugins

namespace {

using plugins::inprocess::getValuesSideBySide;
using plugins::inprocess::Taken;

// What a request may throw that is not a std::exception, so that no layer
// on its way turns it into a status.
struct Refused {
    std::string path;
};

// A request being served whose clones for a "/siderefused/" path throw, as
// a request that cannot be made at all.
class RefusingCommand : public FakeCommand {
public:
    using FakeCommand::FakeCommand;
    http::HTTPCommand* clone(const http::RestApi* route) const override
    {
        if (route->get_uri().find("/siderefused/") != std::string::npos) throw Refused{route->get_uri()};
        return FakeCommand::clone(route);
    }
};

struct Caller : plugins::BasePlugin {
    using plugins::BasePlugin::BasePlugin;
};

class SideBySide : public ::testing::Test {
protected:
    void SetUp() override { static plugins::PluginRegistration<plugins::SideValuePluginProxy> values; }

    // More held requests than side workers and the list's thread together,
    // until the gate opens: every side worker there is ends up waiting at
    // it. The held paths' answers come in `answers`.
    std::thread holdEverySideWorker(std::vector<Taken>& answers)
    {
        Gate::instance().open(false);
        return std::thread([this, &answers] {
            std::vector<std::string> held;
            for (int i = 0; i < 40; ++i) held.push_back("/1.0/servers/0/sideheld/" + std::to_string(i));
            answers = plugins::inprocess::getValuesSideBySide(m_caller, held, 40);
        });
    }

    RefusingCommand m_served{http::RestApi::GET, "/1.0/servers/0/sidevalues/list"};
    Caller m_caller{&m_served, nullptr};
};

std::string valueText(const Taken& taken)
{
    if (!taken.value.is<json::String>()) return "<not a text>";
    return static_cast<std::string>(static_cast<const json::String&>(taken.value));
}

TEST_F(SideBySide, AnswersKeepTheOrderOfThePathsAndFailuresKeepTheirStatus)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i)
        paths.push_back("/1.0/servers/0/" + std::string(i % 7 == 3 ? "sidemissing/" : "sidevalues/") +
                        std::to_string(i));
    for (unsigned tasks : {0u, 1u, 8u, 100u}) {
        SCOPED_TRACE(tasks);
        const std::vector<Taken> answers = getValuesSideBySide(m_caller, paths, tasks);
        ASSERT_EQ(paths.size(), answers.size());
        for (std::size_t i = 0; i < answers.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            if (i % 7 == 3) {
                EXPECT_EQ(404, answers[i].status);
                EXPECT_TRUE(answers[i].value.is<json::Null>());
            } else {
                EXPECT_EQ(200, answers[i].status);
                EXPECT_EQ(std::to_string(i), valueText(answers[i]));
            }
        }
    }
    EXPECT_TRUE(getValuesSideBySide(m_caller, {}, 8).empty());
}

TEST_F(SideBySide, TheFirstRefusedPathIsRaisedOnceEveryRequestHasEnded)
{
    const std::vector<std::string> paths = {
        "/1.0/servers/0/sidevalues/0",   "/1.0/servers/0/siderefused/1", "/1.0/servers/0/sidevalues/2",
        "/1.0/servers/0/siderefused/3",  "/1.0/servers/0/sidevalues/4",  "/1.0/servers/0/sidevalues/5",
    };
    for (unsigned tasks : {1u, 6u}) {
        SCOPED_TRACE(tasks);
        Servers::count();
        try {
            getValuesSideBySide(m_caller, paths, tasks);
            FAIL() << "nothing raised";
        } catch (const Refused& refused) {
            EXPECT_EQ("/1.0/servers/0/siderefused/1", refused.path);
        }
        // The raise waited for every request, the ones after it included.
        EXPECT_EQ(4u, Servers::count());
        EXPECT_EQ(200, getValuesSideBySide(m_caller, {"/1.0/servers/0/sidevalues/9"}, 1).at(0).status);
    }
}

TEST_F(SideBySide, WithEverySideWorkerBusyTheListsOwnThreadServesItAll)
{
    std::vector<Taken> heldAnswers;
    std::thread holder = holdEverySideWorker(heldAnswers);
    const bool allBusy = Gate::instance().waitForHeld(17);
    EXPECT_TRUE(allBusy) << "fewer requests than side workers reached the gate";

    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) paths.push_back("/1.0/servers/0/sidevalues/" + std::to_string(i));
    Servers::taken();
    const std::vector<Taken> answers = getValuesSideBySide(m_caller, paths, 12);
    const std::set<std::thread::id> servedBy = Servers::taken();

    Gate::instance().open(true);
    holder.join();

    ASSERT_EQ(paths.size(), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(std::to_string(i), valueText(answers[i]));
    if (allBusy) {
        EXPECT_EQ(std::set<std::thread::id>{std::this_thread::get_id()}, servedBy);
    }
    ASSERT_EQ(40u, heldAnswers.size());
    for (std::size_t i = 0; i < heldAnswers.size(); ++i) {
        EXPECT_EQ(200, heldAnswers[i].status);
        EXPECT_EQ(std::to_string(i), valueText(heldAnswers[i]));
    }
}

// A bounded list when every side worker is busy: its reads run on threads
// of their own, and it answers at its deadline while one of them still
// waits, never reading on its own thread.
TEST_F(SideBySide, WithEverySideWorkerBusyABoundedListAnswersBeforeItsSlowReadEnds)
{
    std::vector<Taken> heldAnswers;
    std::thread holder = holdEverySideWorker(heldAnswers);
    ASSERT_TRUE(Gate::instance().waitForHeld(17)) << "fewer requests than side workers reached the gate";

    const std::vector<std::string> paths = {"/1.0/servers/0/sidevalues/0", "/1.0/servers/0/sideheld/1",
                                            "/1.0/servers/0/sidevalues/2"};
    // The bound leaves the other two reads, on threads started for them,
    // time to end on a machine busy with other work.
    auto bounded = std::async(std::launch::async, [&] {
        return plugins::inprocess::getValuesWithin(m_caller, paths, 3, std::chrono::steady_clock::now() + 3s,
                                                   "SideBySide");
    });
    // Bounded so that a list that reads on its own thread shows as a
    // failure, not as a hang.
    const bool answered = bounded.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the list waited for its held read";
    EXPECT_TRUE(Gate::instance().waitForHeld(18)) << "the held read of the list did not run";
    Gate::instance().open(true);
    const std::vector<Taken> answers = bounded.get();
    holder.join();

    ASSERT_EQ(paths.size(), answers.size());
    EXPECT_EQ("0", valueText(answers[0]));
    EXPECT_FALSE(answers[0].late);
    EXPECT_TRUE(answers[1].late);
    EXPECT_EQ("2", valueText(answers[2]));
    EXPECT_FALSE(answers[2].late);
}

}  // namespace

namespace {

// Bounded gatherings that find a path's read still running wait for that
// read instead of starting another, and take its answer when it ends; once
// it has outlived the bound of the gathering that started it, they give the
// path as late at once. A held path so keeps one thread however many
// gatherings ask for it, while the other paths are read afresh each time.
TEST_F(SideBySide, BoundedGatheringsOfAHeldPathShareItsOneReadAndReadTheOthersFresh)
{
    Gate::instance().open(false);
    Servers::count();
    const auto gather = [&](const std::string& held, std::chrono::milliseconds bound) {
        return plugins::inprocess::getValuesWithin(m_caller, {held, "/1.0/servers/0/sidevalues/1"}, 2,
                                                   std::chrono::steady_clock::now() + bound, "SideBySide");
    };
    // Two that wait long enough both take the one read's answer.
    auto first = std::async(std::launch::async, [&] { return gather("/1.0/servers/0/sideheld/7", 1min); });
    ASSERT_TRUE(Gate::instance().waitForHeld(1));
    auto second = std::async(std::launch::async, [&] { return gather("/1.0/servers/0/sideheld/7", 1min); });
    EXPECT_EQ(std::future_status::timeout, second.wait_for(200ms));
    EXPECT_EQ(1u, Gate::instance().waiting()) << "the second gathering started a read of its own";
    Gate::instance().open(true);
    for (auto* answered : {&first, &second}) {
        const std::vector<Taken> answers = answered->get();
        ASSERT_EQ(2u, answers.size());
        EXPECT_EQ("7", valueText(answers[0]));
        EXPECT_FALSE(answers[0].late);
    }

    // A read that outlives its gathering's bound is read once, whoever asks,
    // and the gatherings after that one give it as late without waiting out
    // their own bounds. The first bound leaves the fresh path time to be
    // read on a busy machine; the later ones are far longer than any wait
    // for it, so that one that waited for the held read shows.
    Gate::instance().open(false);
    Servers::count();
    for (int i = 0; i < 5; ++i) {
        const auto bound = i == 0 ? std::chrono::milliseconds(3s) : std::chrono::milliseconds(20s);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        const std::vector<Taken> answers = gather("/1.0/servers/0/sideheld/8", bound);
        if (i > 0) {
            EXPECT_LT(std::chrono::steady_clock::now(), deadline) << "gathering " << i << " waited its bound";
        }
        ASSERT_EQ(2u, answers.size());
        EXPECT_TRUE(answers[0].late);
        EXPECT_EQ("1", valueText(answers[1]));
        EXPECT_FALSE(answers[1].late);
    }
    EXPECT_EQ(5u, Servers::count());
    ASSERT_TRUE(Gate::instance().waitForHeld(1));
    EXPECT_EQ(1u, Gate::instance().waiting()) << "each gathering started a read of the held path";
    Gate::instance().open(true);
}

}  // namespace

namespace {

// A key is read again once its read has ended: the gathering that started
// the old read, stopping its wait late, marks that read alone, never the
// one that began under the same key since.
TEST(ReadsInFlight, AGatheringsTimerMarksOnlyTheReadItStarted)
{
    using plugins::inprocess::ReadsInFlight;
    ReadsInFlight reads;
    const std::string key = "read /1.0/servers/0/controllers/gen7/2";
    std::uint64_t old = 0, fresh = 0, joined = 0;
    ASSERT_EQ(ReadsInFlight::START, reads.startOrJoin(key, {}, old));
    EXPECT_TRUE(reads.finish(key).empty());
    ASSERT_EQ(ReadsInFlight::START, reads.startOrJoin(key, {}, fresh));
    EXPECT_NE(old, fresh);
    reads.outlived(key, old);
    EXPECT_EQ(ReadsInFlight::JOINED, reads.startOrJoin(key, {}, joined)) << "the new read was marked late";
    reads.outlived(key, fresh);
    EXPECT_EQ(ReadsInFlight::LATE, reads.startOrJoin(key, {}, joined));
    reads.finish(key);
    EXPECT_EQ(ReadsInFlight::START, reads.startOrJoin(key, {}, joined));
}

}  // namespace

namespace {

// A list's shared answer: the requests on its thread of exactly its path
// take it, others run their route, and nothing outlives the list.
TEST_F(SideBySide, ASharedAnswerServesItsOwnPathOnItsOwnThreadUntilItEnds)
{
    using plugins::inprocess::Reading;
    using plugins::inprocess::SharedAnswer;
    const std::string path = "/1.0/servers/0/sidevalues/7";
    Servers::count();
    {
        const SharedAnswer shared(m_caller, path);
        EXPECT_EQ(200, shared.status());
        EXPECT_EQ(1u, Servers::count());
        for (int i = 0; i < 3; ++i) {
            json::Object copy;
            EXPECT_EQ(200, plugins::inprocess::get(m_caller, path, copy));
            EXPECT_EQ(copy, shared.answer());
            const Reading read(m_caller, path);
            EXPECT_EQ(&read.answer(), &shared.answer());
        }
        EXPECT_EQ(0u, Servers::count());
        // Another path, the same one with a query, or another thread: the
        // route runs.
        json::Object other;
        plugins::inprocess::get(m_caller, "/1.0/servers/0/sidevalues/8", other);
        plugins::inprocess::get(m_caller, path + "?foreign=1", other);
        std::thread([&] { plugins::inprocess::get(m_caller, path, other); }).join();
        EXPECT_EQ(3u, Servers::count());
        {
            // A failure is shared as it was answered.
            const SharedAnswer missing(m_caller, "/1.0/servers/0/sidemissing/1");
            const Reading again(m_caller, "/1.0/servers/0/sidemissing/1");
            EXPECT_EQ(404, again.status());
            EXPECT_EQ(&again.answer(), &missing.answer());
            EXPECT_EQ(&Reading(m_caller, path).answer(), &shared.answer());
        }
    }
    const Reading after(m_caller, path);
    EXPECT_EQ(200, after.status());
    EXPECT_EQ(1u, Servers::count());
}

// Workers left without work end; the next list makes them again (and
// joins those that ended) and is answered as before.
TEST_F(SideBySide, IdleWorkersEndAndTheNextListMakesThemAgain)
{
    using plugins::inprocess::setSideWorkerLinger;
    using plugins::inprocess::sideWorkers;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) paths.push_back("/1.0/servers/0/sidevalues/" + std::to_string(i));
    const auto answeredInOrder = [&](const std::vector<Taken>& answers) {
        if (answers.size() != paths.size()) return false;
        for (std::size_t i = 0; i < answers.size(); ++i)
            if (answers[i].status != 200 || valueText(answers[i]) != std::to_string(i)) return false;
        return true;
    };
    const auto noneLeft = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sideWorkers() != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return sideWorkers() == 0;
    };
    // A new linger reaches the workers already waiting.
    setSideWorkerLinger(std::chrono::milliseconds(50));
    ASSERT_TRUE(noneLeft());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        setSideWorkerLinger(utils::ThreadPool::IDLE_LINGER);
        EXPECT_TRUE(answeredInOrder(getValuesSideBySide(m_caller, paths, 6)));
        EXPECT_GE(sideWorkers(), 1u);
        setSideWorkerLinger(std::chrono::milliseconds(50));
        ASSERT_TRUE(noneLeft());
    }
    setSideWorkerLinger(utils::ThreadPool::IDLE_LINGER);
}

}  // namespace
