// A Gen8 controller whose entry in the library's list changes is registered
// for events anew by the refresh that takes the change in, through
// lighttpd: an event raised while its old and its new registration both
// live reaches the event poll, the system log and the mail sink once each;
// so does each event a library's catch-up of a registration hands again.

#include "Accounts.h"
#include "EventClients.h"
#include "MailAlerts.h"
#include "Rig.h"

#include "../common/SmtpSink.h"
#include "libsysbase/Json.h"

#include <algorithm>
#include <map>
#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// gen8/0 at its topology position.
const char* const CHANGED_AT = "5";
const std::string REFRESH = "/1.0/servers/0/gen8/refresh";
// The event's own text, by which its entries are told apart.
const std::string OVERLAP_TEXT = "RenewalOverlap";
const std::string AFTER_TEXT = "RenewalAfter";

class Gen8Renewal : public e2e::LoggedInTest<Gen8Renewal> {
public:
    static constexpr const char* NAME = "gen8renewal";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.config.push_back("max_event_response_time = 2");
    }

protected:
    static std::size_t logLinesWith(const std::string& text)
    {
        const std::vector<std::string> lines = rig->log().lines();
        return std::size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos && l.find("ZALTRA_MONITOR[") != std::string::npos;
        }));
    }
    static std::size_t mailsWith(const testsupport::SmtpSink& sink, const std::string& text)
    {
        std::size_t n = 0;
        for (const auto& session : sink.sessions())
            n += std::any_of(session.begin(), session.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
        return n;
    }
    static int libraryRegistrations()
    {
        json::Object dump;
        json::Reader::Read(dump, sim("dump"));
        return int(static_cast<const json::Number&>(dump["gen8Registrations"]).Value());
    }
};

TEST_F(Gen8Renewal, AnEventRaisedWhileBothRegistrationsLiveIsPolledLoggedAndMailedOnce)
{
    testsupport::SmtpSink sink;
    const std::string body = e2e::mailAlertConfiguration(sink.port(), true);
    const e2e::Response configured = rig->request("PUT", rig->uriPrefix() + "/1.0/servers/0/alertConfiguration", body,
                                                  {*admin, "Content-Type: application/json"});
    ASSERT_EQ(configured.status, 200) << configured.body;
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    ASSERT_EQ(libraryRegistrations(), 2);

    // The controller's entry changes; the library takes its time over each
    // of its calls, so that it keeps the new registration a while before it
    // answers, the old one still in place.
    ASSERT_EQ(sim(std::string("gen8 ") + CHANGED_AT + " state 1"), "ok");
    ASSERT_EQ(sim(std::string("latency 1000000 ") + CHANGED_AT), "ok");
    struct Quick {
        ~Quick() { sim(std::string("latency 0 ") + CHANGED_AT); }
    } quick;
    std::atomic<long> refreshed{0};
    std::thread refresh([&] {
        refreshed = rig->request("GET", rig->uriPrefix() + REFRESH, "", {*admin}, 180000).status;
    });
    bool overlapped = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (!overlapped && refreshed == 0 && std::chrono::steady_clock::now() < until) {
        if (libraryRegistrations() == 3) {
            EXPECT_EQ(sim(std::string("event ") + CHANGED_AT + " 463 text=" + OVERLAP_TEXT).rfind("ok", 0), 0u);
            overlapped = libraryRegistrations() == 3;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    refresh.join();
    sim(std::string("latency 0 ") + CHANGED_AT);
    EXPECT_EQ(refreshed.load(), 200);
    ASSERT_TRUE(overlapped) << "the event was not raised while both registrations lived";
    EXPECT_EQ(libraryRegistrations(), 2);

    // An event raised after the renewal comes after anything of the first.
    ASSERT_EQ(sim(std::string("event ") + CHANGED_AT + " 463 text=" + AFTER_TEXT).rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    std::vector<std::string> polled;
    const auto pollUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::find(polled.begin(), polled.end(), AFTER_TEXT) == polled.end() &&
           std::chrono::steady_clock::now() < pollUntil)
        for (const json::Object& event : e2e::pollEvents(*rig, client, 20000)) {
            std::ostringstream written;
            json::Writer::Write(event, written);
            for (const std::string& text : {OVERLAP_TEXT, AFTER_TEXT})
                if (written.str().find(text) != std::string::npos) polled.push_back(text);
        }
    ASSERT_NE(std::find(polled.begin(), polled.end(), AFTER_TEXT), polled.end()) << "the later event was not polled";
    EXPECT_EQ(std::count(polled.begin(), polled.end(), OVERLAP_TEXT), 1);
    EXPECT_TRUE(rig->log().waitFor(AFTER_TEXT, std::chrono::seconds(20)));
    EXPECT_EQ(logLinesWith(OVERLAP_TEXT), 1u);
    const auto mailUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (mailsWith(sink, AFTER_TEXT) == 0 && std::chrono::steady_clock::now() < mailUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(mailsWith(sink, AFTER_TEXT), 1u);
    EXPECT_EQ(mailsWith(sink, OVERLAP_TEXT), 1u);

    // The controller's entry as it was, taken in, for the tests after.
    EXPECT_EQ(sim(std::string("gen8 ") + CHANGED_AT + " state 0"), "ok");
    EXPECT_EQ(rig->request("GET", rig->uriPrefix() + REFRESH, "", {*admin}, 60000).status, 200);
    rig->request("DELETE", rig->uriPrefix() + "/1.0/servers/0/login", "", {client.cookie});
}

// gen8/1 raises three events, each polled and logged; then the library
// catches its registration up from the second, handing the second and the
// third again in one batch before a fourth. Only the fourth is new: the
// poll gets each of the four once, and each ran its action once.
TEST_F(Gen8Renewal, EventsACatchUpHandsAgainAreNeitherPolledNorActedOnASecondTime)
{
    const char* const at = "6";
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    const std::vector<std::string> texts = {"CatchUpFirst", "CatchUpSecond", "CatchUpThird", "CatchUpFourth"};
    std::vector<int> numbers;
    const auto raise = [&](const std::string& text) {
        const std::string answer = sim(std::string("event ") + at + " 463 text=" + text);
        EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
        numbers.push_back(answer.rfind("ok ", 0) == 0 ? std::stoi(answer.substr(3)) : -1);
    };
    const auto waitForAction = [&](const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (logLinesWith(text) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return logLinesWith(text) != 0;
    };
    for (std::size_t i = 0; i < 3; ++i) raise(texts[i]);
    ASSERT_EQ(sim("settle"), "ok");
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(waitForAction(texts[i])) << texts[i] << " ran no action";
    ASSERT_EQ(sim(std::string("gen8 ") + at + " catchup " + std::to_string(numbers[1]) + "," +
                  std::to_string(numbers[2])),
              "ok");
    raise(texts[3]);
    ASSERT_EQ(sim("settle"), "ok");

    std::map<std::string, int> polled;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (polled[texts[3]] == 0 && std::chrono::steady_clock::now() < until)
        for (const json::Object& event : e2e::pollEvents(*rig, client, 20000)) {
            std::ostringstream written;
            json::Writer::Write(event, written);
            for (const std::string& text : texts)
                if (written.str().find(text) != std::string::npos) ++polled[text];
        }
    ASSERT_GE(polled[texts[3]], 1) << "the fourth event was not polled";
    // Each controller's events run their actions in their order: the
    // fourth's comes after any the batch ran before it.
    ASSERT_TRUE(waitForAction(texts[3])) << "the fourth event ran no action";
    for (const std::string& text : texts) {
        EXPECT_EQ(polled[text], 1) << text;
        EXPECT_EQ(logLinesWith(text), 1u) << text;
    }
    rig->request("DELETE", rig->uriPrefix() + "/1.0/servers/0/login", "", {client.cookie});
}

}  // namespace
