// Batch requests and scheduled jobs, sent as a client sends them. Each
// group runs in a child process with the widget plugin and the stand-in of
// the event routes, so that the published events can be read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildExpect.h"
#include "ChildProcess.h"
#include "ClientCommand.h"
#include "LoginPlugins.h"
#include "libsysbase/StopBound.h"
#include "libwebplugins/core/BatchPlugin.h"
#include "libwebplugins/core/EventQ.h"
#include "libwebplugins/framework/BackgroundJobs.h"
#include "libwebplugins/framework/RestApiStatistics.h"
#include "libwebplugins/core/TovrinEvent.h"
#include "libwebplugins/framework/SessionManager.h"

namespace {

using http::RestApi;
using launcher::SessionManager;

// Leads each full address: the uri of a batch or schedule element and the addresses expected in
// answers and events. Paths given to send() go without it, and a batch element that lacks it is
// refused, as one of the unreadable batches below checks.
const std::string kPrefix = "/orvane/storage/qx/api";

// Parses the JSON and writes it again, so that an expectation can be typed compactly and still be
// compared character by character with an answer in the writer's layout. Checks that search an
// answer with find() skip this step and must spell that layout out, such as "code" : 73733 with a
// space on both sides of the colon.
std::string text(const std::string& json) { return json::Writer::ToString(jsonObject(json)); }

// Gives a bare member without braces, to be wrapped or joined with commas by the caller. The
// description goes in as it is, so one that contains double quotes has to pass through escaped()
// first or text() would parse broken JSON.
std::string statusText(int code, const std::string& description)
{
    return "\"status\": [{\"code\": " + std::to_string(code) + ", \"description\": \"" + description + "\"}]";
}

// A text as it stands inside a JSON string.
std::string escaped(const std::string& text)
{
    // Double quotes are the one character treated here; a backslash or a line break passes
    // unchanged. The member "requests[1].verb" in an error text thus gets a backslash before each
    // of its two quotes.
    std::string out;
    for (const char c : text) out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out;
}

// What a request came to, at two levels: dispatched is what running the command returned, status
// is the result a client would see. A request stopped before its handler has the same code in
// both, while one refused by its handler has 200 in dispatched and, say, 400 in status.
struct Answer {
    int dispatched;
    int status;
    std::string body;
    json::Object object;
    std::string location;
    bool hasLocation;
};

Answer send(RestApi::RestVerb_ verb, const std::string& path, const std::string& session,
            const std::string& body = "{}")
{
    ClientCommand command(verb, path, session, jsonObject(body));
    Answer answer;
    answer.dispatched = command.run();
    // The response status counts once the dispatch has returned 200; otherwise the dispatch code
    // stands in for it. The empty server id below gives 410 this way, without the handler having
    // set a status.
    answer.status = answer.dispatched == 200 ? static_cast<int>(command.getResponseStatus()) : answer.dispatched;
    answer.body = command.answerText();
    answer.object = command.getResponseBody();
    answer.location = command.getResponseHeader("Location");
    // Presence is kept apart from the value because the schedule test expects a Location header
    // that is there and empty.
    answer.hasLocation = command.hasHeader("Location");
    return answer;
}

// Builds one sub-request. An empty content type leaves out the whole header member and an empty
// body leaves out the body member, which is how the tests form requests with missing parts. The
// body is inserted as raw JSON, so "[1]" gives an array where the route takes an object.
std::string element(const std::string& verb, const std::string& path, const std::string& body = "",
                    const std::string& contentType = "application/json")
{
    std::string text = "{\"uri\": \"" + kPrefix + path + "\", \"verb\": \"" + verb + "\"";
    if (!contentType.empty()) text += ", \"header\": {\"contentType\": \"" + contentType + "\"}";
    if (!body.empty()) text += ", \"body\": " + body;
    return text + "}";
}

std::string requests(const std::vector<std::string>& elements)
{
    // The elements are joined without a check, so a test can pass "7" to put something that is no
    // object among valid requests.
    std::string text = "{\"requests\": [";
    for (std::size_t i = 0; i < elements.size(); ++i) text += (i ? ", " : "") + elements[i];
    return text + "]}";
}

// The answer expected of a widget read. The seen member shows the body that reached the widget's
// handler, so a body that was held back shows as {} here even while the echo in entry() still
// holds it.
std::string widgetAnswer(const std::string& id, const std::string& seen = "{}")
{
    return "{" + statusText(0, "success") + ", \"widget\": \"" + id + "\", \"seen\": " + seen + "}";
}

// One batch answer entry: the sub-request's body and status, and the echo.
std::string entry(const std::string& body, int status, int id, const std::string& verb, const std::string& path,
                  const std::string& echoBody = "{}", const std::string& contentType = "application/json")
{
    // The id is the position of the sub-request in its batch, counted from 0. A sub-request sent
    // without a body is echoed with an empty object, hence the default of echoBody.
    return "{\"response\": {\"body\": " + body + ", \"status\": " + std::to_string(status) +
           "}, \"request\": {\"header\": {\"contentType\": \"" + contentType + "\"}, \"id\": " + std::to_string(id) +
           ", \"verb\": \"" + verb + "\", \"uri\": \"" + kPrefix + path + "\", \"body\": " + echoBody + "}}";
}

struct Sessions {
    std::string full;
    std::string readOnly;
    std::string elsewhere;  // full access, logged in to server 7 only
};

// Creates the sessions directly in the session manager, without a login request. The last argument
// is the server a session belongs to: "0" for the two that send the requests of these tests, "7"
// for the third.
Sessions makeSessions()
{
    std::string type = "HOST";
    SessionManager* sessions = SessionManager::get_instance();
    Sessions made;
    made.full = sessions->createExternalSession("", "admin", utils::System::FULL_ACCESS, type, "0");
    made.readOnly = sessions->createExternalSession("", "reader", utils::System::READ_ONLY, type, "0");
    made.elsewhere = sessions->createExternalSession("", "other", utils::System::FULL_ACCESS, type, "7");
    return made;
}

// Googletest leaves out tests whose names begin with DISABLED_ in a normal run, so the real checks
// run when the child is started for them by name. A process of its own matters because job ids,
// call counters, the event queue and the client map are shared by the whole process, and the child
// tests expect them fresh: each expects its first job to be number 1.
TEST(BatchRequests, RunInOrderWithTheirOwnChecks)
{
    const childtest::Result child = childtest::runChild("BatchChild.DISABLED_Batch", {});
    EXPECT_CHILD_PASSED(child);
}

TEST(InProcessRoutes, RefuseEveryClientRequestAlsoInsideABatchOrASchedule)
{
    const childtest::Result child = childtest::runChild("BatchChild.DISABLED_InProcessRoutes", {});
    EXPECT_CHILD_PASSED(child);
}

TEST(ScheduledJobs, RunInTheBackgroundAndPublishTheirEvents)
{
    const childtest::Result child = childtest::runChild("BatchChild.DISABLED_Schedule", {});
    EXPECT_CHILD_PASSED(child);
}

TEST(ScheduledJobs, AfterARepeatRunOnceItHasCompletedWhateverItsEventAndTheStopEndsTheirWait)
{
    const childtest::Result child = childtest::runChild("BatchChild.DISABLED_AfterARepeat", {}, {}, 90);
    EXPECT_CHILD_PASSED(child);
    // Job 4 is the one that still waits for job 3 when the child begins the stop. Its line must be
    // in the child's log exactly once: none would mean that the cut went unreported.
    EXPECT_EQ(1u, childtest::count(child.log, "scheduled job 4 did not run: the stop's bound passed")) << child.log;
}

// ------------------------------------------------------------- child tests

TEST(BatchChild, DISABLED_Batch)
{
    CHILD_SKIP_IN_PARENT();
    plugins::registerWidgets();
    const Sessions s = makeSessions();
    const std::string batch = "/1.0/servers/0/batch";

    // Nothing to run.
    for (const char* body : {"{}", "{\"requests\": []}"}) {
        // An empty object and an empty list are both valid requests with nothing to do: they
        // answer 200 and an empty object, without a responses member. An object that has other
        // members but no requests is refused, as the table of unreadable batches shows.
        const Answer a = send(RestApi::POST, batch, s.full, body);
        EXPECT_EQ(200, a.status) << body;
        EXPECT_EQ("{}", a.body) << body;
    }
    {
        // The request check refuses an empty server id before the handler,
        // which refuses it on its own too.
        EXPECT_EQ(410, send(RestApi::POST, "/1.0/servers//batch", s.full,
                            requests({element("GET", "/1.0/servers/0/widgets/1")}))
                           .status);
        // Calls the handler directly with an empty path value, going round the dispatch that
        // answered 410 just before. Its own refusal differs: 400 with the schema validation error.
        ClientCommand command(RestApi::POST, "/1.0/servers//batch", s.full);
        plugins::BatchPluginProxy proxy(launcher::PluginManager::get_instance());
        plugins::BatchPlugin plugin(&command, &proxy);
        json::Object answer;
        EXPECT_EQ(400,
                  plugin.batchEndPoint({{"{server_id}", ""}},
                                       jsonObject(requests({element("GET", "/1.0/servers/0/widgets/1")})), answer));
        EXPECT_EQ(text("{" + statusText(69633, "Schema validation error") + "}"), json::Writer::ToString(answer));
    }
    // Two of the requests so far carried a valid widget read; neither may have reached the widget.
    EXPECT_EQ(0, testplugins::Calls::of("getWidget"));

    // A read-only session's batch: reads run, the write is refused on its
    // own as on its own request, a body that is not JSON is not sent
    // although the echo shows it.
    const Answer mixed = send(RestApi::POST, batch, s.readOnly,
                              requests({element("GET", "/1.0/servers/0/widgets/1"),
                                        element("POST", "/1.0/servers/0/widgets/2", "{\"size\": 5}"),
                                        element("GET", "/1.0/servers/0/widgets/3", "{\"a\": 1}", "text/plain")}));
    // The batch as a whole answers 200 even though its second entry is refused; the 403 stands in
    // that entry alone.
    EXPECT_EQ(200, mixed.status);
    const std::string forbidden =
        "{" + statusText(5059, "User does not posses sufficient permission to perform this Operation.") + "}";
    EXPECT_EQ(text("{\"responses\": [" + entry(widgetAnswer("1"), 200, 0, "GET", "/1.0/servers/0/widgets/1") + ", " +
                   entry(forbidden, 403, 1, "POST", "/1.0/servers/0/widgets/2", "{\"size\": 5}") + ", " +
                   entry(widgetAnswer("3"), 200, 2, "GET", "/1.0/servers/0/widgets/3", "{\"a\": 1}", "text/plain") +
                   "]}"),
              mixed.body);
    // Shows that the 403 came from the access check and not from the widget's handler, which would
    // have counted the call.
    EXPECT_EQ(0, testplugins::Calls::of("postWidget"));

    // Full access writes; sub-requests see the effects of earlier ones (in
    // order, one after another).
    const Answer write = send(RestApi::POST, batch, s.full,
                              requests({element("POST", "/1.0/servers/0/widgets/2", "{\"size\": 5}"),
                                        element("GET", "/1.0/servers/0/widgets/4")}));
    // Entry 0 returns the body that was written, which shows that the sub-request's body reached
    // the handler for a JSON content type.
    EXPECT_EQ(text("{\"responses\": [" +
                   entry("{" + statusText(0, "success") + ", \"written\": {\"size\": 5}}", 200, 0, "POST",
                         "/1.0/servers/0/widgets/2", "{\"size\": 5}") +
                   ", " + entry(widgetAnswer("4"), 200, 1, "GET", "/1.0/servers/0/widgets/4") + "]}"),
              write.body);
    EXPECT_EQ(1, testplugins::Calls::of("postWidget"));

    // Sub-requests that must not run: another server than the session's,
    // the in-process routes, a nested batch or schedule. Each answers its
    // refusal and the batch goes on.
    testplugins::Calls::clear();
    // An event client of the read-only session, so that a smuggled event
    // would stay in the queue.
    plugins::EventHandlerPlugin::addUserToClientMap(http::SessionID(s.readOnly));
    const std::size_t eventsBefore = plugins::queuedEvents().size();
    // A batch that would be valid if sent by itself, so its refusal below can come from the
    // nesting alone. Widget 9 is read nowhere else in this test, and the call count at the end
    // shows that it was not read here either.
    const std::string nested = requests({element("GET", "/1.0/servers/0/widgets/9")});
    const Answer refused = send(RestApi::POST, batch, s.full,
                                requests({element("GET", "/1.0/servers/7/widgets/1"),
                                          element("PUT", "/1.0/event_", "{\"event\": {\"marker\": \"smuggled\"}}"),
                                          element("POST", "/1.0/user_", "{\"sessionid\": \"" + s.full + "\"}"),
                                          element("POST", "/1.0/servers/0/batch", nested),
                                          element("POST", "/1.0/servers/0/schedule", nested),
                                          element("GET", "/1.0/servers/0/widgets/5")}));
    EXPECT_EQ(200, refused.status);
    // Refused sub-requests keep their place in the answer, so six requests give six entries and
    // the index of an entry is the index of its request.
    const json::Array& entries = static_cast<const json::Array&>(refused.object["responses"]);
    ASSERT_EQ(6u, entries.Size()) << refused.body;
    const std::string inProcess =
        "{" +
        statusText(5002, "Invalid URI Parameter Additional Info: The route serves the server's own requests only.") +
        "}";
    const std::string nestedRefusal =
        "{" +
        statusText(5002,
                   "Invalid URI Parameter Additional Info: A batch or a schedule is not taken as a "
                   "sub-request.") +
        "}";
    // In the order of the first five sub-requests. The read on server 7 answers 410 with an empty
    // body; the other four answer 400 with a status that names the reason. The sixth, an allowed
    // read, is covered by the call count after the loop.
    const struct {
        int status;
        std::string body;
    } refusals[] = {{410, "{}"}, {400, inProcess}, {400, inProcess}, {400, nestedRefusal}, {400, nestedRefusal}};
    for (std::size_t i = 0; i < 5; ++i) {
        const json::Object& response = static_cast<const json::Object&>(entries[i])["response"];
        EXPECT_EQ(text(refusals[i].body), json::Writer::ToString(response["body"])) << i;
        EXPECT_EQ(refusals[i].status, static_cast<const json::Number&>(response["status"]).Value()) << i;
    }
    EXPECT_EQ(1, testplugins::Calls::of("getWidget"));  // only widget 5
    EXPECT_EQ(eventsBefore, plugins::queuedEvents().size());
    // The read-only session registered above is still the one event client. Had the sub-request to
    // the user route run, the full session, whose id it carried, would have been added.
    EXPECT_EQ(1u, plugins::EventHandlerPlugin::m_ClientProcessedEvents().size());
    EXPECT_EQ(0u, plugins::EventHandlerPlugin::m_ClientProcessedEvents().count(http::SessionID(s.full)));
    // The nested schedule was refused before it could make a job.
    EXPECT_TRUE(plugins::BatchPlugin::m_jobsTable().empty());

    // A batch is read whole before any of it runs: an element without a
    // header, with a verb no route takes, of a path not below the server's
    // prefix or of no object refuses the batch, naming it, and nothing runs.
    testplugins::Calls::clear();
    // In most of these the element at index 0 is a valid read and the fault sits at index 1. That
    // makes the named index meaningful, and it lets the call count after the loop show that the
    // valid element did not run ahead of the refusal.
    const struct {
        std::string body;
        std::string named;
    } unreadable[] = {
        {requests({element("GET", "/1.0/servers/0/widgets/1"), element("get", "/1.0/servers/0/widgets/2"),
                   element("GET", "/1.0/servers/0/widgets/3")}),
         "The member \"requests[1].verb\" holds a value the route does not take."},
        {requests({element("GET", "/1.0/servers/0/widgets/1"), element("GET", "/1.0/servers/0/widgets/3", "", "")}),
         "The request has no member \"requests[1].header\"."},
        {requests({element("GET", "/1.0/servers/0/widgets/1"), "7"}),
         "The request has no member \"requests[1]\" of the type the route takes."},
        {requests({element("GET", "/1.0/servers/0/widgets/1"),
                   "{\"uri\": \"/1.0/servers/0/widgets/1\", \"verb\": \"GET\", \"header\": "
                   "{\"contentType\": \"application/json\"}}"}),
         "The member \"requests[1].uri\" holds a value the route does not take: it does not begin with the server's "
         "prefix " +
             kPrefix + "."},
        {requests({element("GET", "/1.0/servers/0/widgets/1", "[1]")}),
         "The request has no member \"requests[0].body\" of the type the route takes."},
        {"{\"requests\": 5}", "The request has no member \"requests\" of the type the route takes."},
        {"{\"other\": []}", "The request has no member \"requests\"."},
    };
    for (const auto& k : unreadable) {
        const Answer refused = send(RestApi::POST, batch, s.full, k.body);
        // The dispatch accepts these requests and the batch handler refuses them, hence 200 here
        // and 400 in the status. Both are checked so that a refusal at the earlier level would not
        // pass for this one.
        EXPECT_EQ(200, refused.dispatched) << k.body;
        EXPECT_EQ(400, refused.status) << k.body;
        EXPECT_EQ(text("{" + statusText(69633, escaped("Schema validation error Additional Info: " + k.named)) + "}"),
                  refused.body)
            << k.body;
    }
    EXPECT_EQ(0, testplugins::Calls::of("getWidget"));

    // The number of sub-requests is bounded.
    testplugins::Calls::clear();
    // One more than the limit. The batch is refused as a whole instead of being cut to the allowed
    // number, so no widget is read.
    std::vector<std::string> many(plugins::BatchPlugin::MAX_SUB_REQUESTS + 1,
                                  element("GET", "/1.0/servers/0/widgets/1"));
    const Answer tooMany = send(RestApi::POST, batch, s.full, requests(many));
    EXPECT_EQ(400, tooMany.status);
    EXPECT_EQ(text("{" + statusText(69633, "Schema validation error") + "}"), tooMany.body);
    EXPECT_EQ(0, testplugins::Calls::of("getWidget"));
    // Now exactly the limit, which is still accepted.
    many.pop_back();
    EXPECT_EQ(200, send(RestApi::POST, batch, s.full, requests(many)).status);
    // The sub-requests are identical and yet each one runs: a batch does not fold repeats together
    // as a schedule does.
    EXPECT_EQ(static_cast<int>(many.size()), testplugins::Calls::of("getWidget"));

    SessionManager::get_instance()->shutdown();
}

// Declared ahead because completed() polls it, while its definition needs the event helpers
// further down.
std::string completionOf(unsigned long long id);

// A child ends only once its jobs' threads have: the process's end takes
// down the plugin framework they run on.
void endWithTheJobs()
{
    // The wait is bounded, so a job that never ends fails the test with the number of threads left
    // instead of hanging the child. A test that holds widget writes has to release them before it
    // calls this.
    EXPECT_TRUE(launcher::BackgroundJobs::get_instance().waitForAll(std::chrono::seconds(30)))
        << launcher::BackgroundJobs::get_instance().running() << " job threads still run";
}

// Waits until the job is completed for its session and its completion
// event is published; its item answer.
Answer completed(unsigned long long id, const std::string& session)
{
    const std::string path = "/1.0/servers/0/jobs/" + std::to_string(id);
    // One deadline covers both waits below. When it passes, the last answer is returned without a
    // failure of its own, and the caller's expectations have to notice it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Answer answer = send(RestApi::GET, path, session);
    // Asks as the given session, which must be the one that scheduled the job. Any other session
    // gets the "not present" answer, which does not contain this text and so ends the loop at
    // once.
    while (answer.body.find("Scheduled Job is in progress") != std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = send(RestApi::GET, path, session);
    }
    // A job's record is completed before its event is published, so the item can already read as
    // done while the queue lacks the event. Without this second wait, checks on completionOf() or
    // on the number of events would depend on timing.
    while (completionOf(id).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return answer;
}

// The full address as answers and events write it. To request the job through send(), the path has
// to be built without the prefix, as completed() does.
std::string jobAddress(unsigned long long id) { return kPrefix + "/1.0/servers/0/jobs/" + std::to_string(id); }

// Builds the expected answer of a schedule from pairs of a "METHOD path" string and a job id. A
// repeated request appears with the id of the job it repeats, so the ids need not be distinct or
// ascending.
std::string scheduled(const std::vector<std::pair<std::string, unsigned long long>>& jobs)
{
    std::string text = "{\"responses\": [";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // The first space separates the two parts: in "GET /1.0/servers/0/widgets/1" it is at
        // index 3, so the method is the first three characters and the path starts at index 4. The
        // answer calls this member method, although a request has to call it verb.
        const std::string method = jobs[i].first.substr(0, jobs[i].first.find(' '));
        const std::string path = jobs[i].first.substr(jobs[i].first.find(' ') + 1);
        text += std::string(i ? ", " : "") + "{\"request\": {\"uri\": \"" + kPrefix + path + "\", \"method\": \"" +
                method + "\"}, \"jobs\": {\"uri\": \"" + jobAddress(jobs[i].second) + "\"}}";
    }
    // The local string named text hides the function of that name, so the call has to be
    // qualified.
    return ::text(text + "], " + statusText(0, "success") + "}");
}

// The whole expected event, creation or completion. The two differ in their ids, 10016 and 20011
// against 10015 and 20010, and in the message. The affected argument is a complete JSON array. The
// extra argument is appended right after it and so has to begin with a comma; completions use it
// for their status and parameters.
std::string eventText(bool created, const std::string& affected, const std::string& extra = "")
{
    const std::string base = kPrefix + "/1.0/servers/0";
    return text("{\"self\": {\"uri\": \"" + base + "/events/" + (created ? "10016" : "10015") +
                "\", \"type\": \"EVENT\"}, \"properties\": {\"displayId\": \"" + (created ? "20011" : "20010") +
                "\", \"isUseForUpdate\": true, \"controllerId\": 0, \"sequenceNumber\": 255, "
                "\"typeId\": " +
                (created ? "20011" : "20010") +
                ", \"type\": \"SCHEDULE\", \"systemId\": \"0\", \"message\": \"scheduled job is " +
                (created ? "created" : "completed") +
                "\", \"isDuringBoot\": false, \"originator\": \"APP\", \"affectedElements\": " + affected + extra +
                "}, \"uris\": {\"controller\": \"" + base + "/\"}}");
}

// The completion event of the job, or "" when none was published.
std::string completionOf(unsigned long long id)
{
    for (const json::Object& event : plugins::queuedEvents()) {
        const std::string written = json::Writer::ToString(event);
        // The closing quote is part of the search, so the address of job 1 does not match that of
        // job 10. Creation events list the addresses of the scheduled requests and not those of
        // the new jobs, so a widget request's creation event is not taken for a completion.
        if (written.find("\"" + jobAddress(id) + "\"") != std::string::npos) return written;
    }
    return std::string();
}

std::vector<std::string> creationEvents()
{
    std::vector<std::string> texts;
    for (const json::Object& event : plugins::queuedEvents()) {
        const std::string written = json::Writer::ToString(event);
        // Told apart by the message text, since creation and completion events are both of the
        // type SCHEDULE. The texts come back in queue order.
        if (written.find("scheduled job is created") != std::string::npos) texts.push_back(written);
    }
    return texts;
}

// The job ids run on through the whole test: 1 to 3 belong to the full session, 4 and 5 to the
// read-only one, 6 to 10 to the full one again. A request that is added, removed or moved shifts
// each later id, and the expected answers and events with it.
TEST(BatchChild, DISABLED_Schedule)
{
    CHILD_SKIP_IN_PARENT();
    plugins::registerWidgets();
    const Sessions s = makeSessions();
    const std::string schedule = "/1.0/servers/0/schedule";
    // A registered event client, so that the queue keeps what is published.
    plugins::EventHandlerPlugin::addUserToClientMap(http::SessionID(s.full));
    // Reads the queue anew on each call, so events()[0] and events().size() show the state at that
    // moment. A count that is to be compared later has to be stored first, as before is further
    // down.
    const auto events = [] { return plugins::queuedEvents(); };

    // Nothing to schedule: an empty body publishes nothing, an empty list
    // a creation event without elements.
    const Answer empty = send(RestApi::POST, schedule, s.full, "{}");
    EXPECT_EQ(201, empty.status);
    EXPECT_EQ("{}", empty.body);
    EXPECT_TRUE(events().empty());
    const Answer none = send(RestApi::POST, schedule, s.full, "{\"requests\": []}");
    EXPECT_EQ(201, none.status);
    // An empty list answers with the status alone, without the responses member that scheduled()
    // would expect.
    EXPECT_EQ(text("{" + statusText(0, "success") + "}"), none.body);
    ASSERT_EQ(1u, events().size());
    EXPECT_EQ(eventText(true, "[]"), json::Writer::ToString(events()[0]));

    // A job: the addresses at once, the answer once it has run.
    const Answer first = send(RestApi::POST, schedule, s.full, requests({element("GET", "/1.0/servers/0/widgets/1")}));
    EXPECT_EQ(201, first.status);
    // The repeat window, the foreign read and the invalid id "1abc" below all build on this job
    // having id 1.
    EXPECT_EQ(scheduled({{"GET /1.0/servers/0/widgets/1", 1}}), first.body);
    const Answer done = completed(1, s.full);
    EXPECT_EQ(200, done.status);
    // The job's item wraps the request's own answer in response, adds a value with the location
    // inside it, and repeats that value and the status at the top level. The location is empty
    // here, in the body as in the header.
    EXPECT_EQ(text("{\"response\": {" + statusText(0, "success") +
                   ", \"widget\": \"1\", \"seen\": {}, \"value\": {\"properties\": "
                   "{\"location\": \"\"}}}, \"value\": {\"properties\": {\"location\": \"\"}}, " +
                   statusText(0, "success") + "}"),
              done.body);
    EXPECT_TRUE(done.hasLocation);
    EXPECT_EQ("", done.location);
    const std::vector<std::string> creations = creationEvents();
    // The first creation event is that of the empty list above, so this schedule's is at index 1.
    ASSERT_EQ(2u, creations.size());
    EXPECT_EQ(eventText(true, "[{\"uri\": \"" + kPrefix +
                                  "/1.0/servers/0/widgets/1\", "
                                  "\"type\": \"OPERATION\"}]"),
              creations[1]);
    // A completion event names the job instead of the request. Its parameter is "0" after a
    // success and "1" after a failure, as the later jobs show.
    EXPECT_EQ(eventText(false, "[{\"uri\": \"" + jobAddress(1) + "\", \"type\": \"JOB\"}]",
                        ", " + statusText(0, "success") + ", \"parameters\": [\"0\"]"),
              completionOf(1));

    {
        plugins::EventQ* queue = plugins::EventQ::get_instance();
        // The queue is read directly here, so its mutex has to be held. The enclosing block
        // matters: jobs cannot publish their events while another thread holds this lock, and the
        // requests that follow wait for such events.
        utils::Lock lock(&queue->m_Mutex, false);
        std::vector<std::string> queued;
        for (plugins::TovrinEvent* event : queue->m_Events)
            queued.push_back(json::Writer::ToString(event->getJsonEvent()));
        // Two creations and one completion. The check of index 1 accepts either kind, because the
        // job runs in the background and the order of the last two is left open; the count that
        // follows makes sure that exactly one is a completion.
        ASSERT_EQ(3u, queued.size());
        EXPECT_NE(std::string::npos, queued[1].find("scheduled job is"));
        EXPECT_EQ(1, std::count_if(queued.begin(), queued.end(), [](const std::string& t) {
                      return t.find("scheduled job is completed") != std::string::npos;
                  }));
    }

    // The same read within its window names the job it repeats, which
    // does not run again; the request after it in the same schedule runs,
    // and a body of its own makes another request.
    testplugins::Calls::clear();
    const Answer repeat =
        send(RestApi::POST, schedule, s.full,
             requests({element("GET", "/1.0/servers/0/widgets/1"), element("GET", "/1.0/servers/0/widgets/bad")}));
    EXPECT_EQ(201, repeat.status);
    // The repeat is answered with id 1 and uses up no number, so the new request gets 2.
    EXPECT_EQ(scheduled({{"GET /1.0/servers/0/widgets/1", 1}, {"GET /1.0/servers/0/widgets/bad", 2}}), repeat.body);
    completed(2, s.full);
    // The counter was cleared before this schedule, so the one call is that of the failing widget.
    // The repeated read would have made it two.
    EXPECT_EQ(1, testplugins::Calls::of("getWidget"));
    // A job whose request fails reports the failure in its event, and
    // reads as it.
    EXPECT_EQ(eventText(false, "[{\"uri\": \"" + jobAddress(2) + "\", \"type\": \"JOB\"}]",
                        ", " + statusText(69633, "Schema validation error") + ", \"parameters\": [\"1\"]"),
              completionOf(2));
    const Answer failedJob = send(RestApi::GET, "/1.0/servers/0/jobs/2", s.full);
    // Reading a failed job still uses the normal shape of a job item: the failure's status stands
    // both in the response and at the top level, beside the empty location.
    EXPECT_EQ(text("{\"response\": {" + statusText(69633, "Schema validation error") +
                   ", \"value\": {\"properties\": {\"location\": \"\"}}}, \"value\": {\"properties\": "
                   "{\"location\": \"\"}}, " +
                   statusText(69633, "Schema validation error") + "}"),
              failedJob.body);
    const Answer otherBody =
        send(RestApi::POST, schedule, s.full, requests({element("GET", "/1.0/servers/0/widgets/1", "{\"a\": 1}")}));
    // Same verb and address as job 1, but the body differs, so the request is no repeat and gets a
    // job of its own.
    EXPECT_EQ(scheduled({{"GET /1.0/servers/0/widgets/1", 3}}), otherBody.body);
    completed(3, s.full);

    // Jobs are the scheduling session's: others neither see nor repeat them.
    const Answer foreign = send(RestApi::GET, "/1.0/servers/0/jobs/1", s.readOnly);
    // The same code as for an id that does not exist, checked further down: a session cannot tell
    // another session's job from a missing one.
    EXPECT_NE(std::string::npos, foreign.body.find("\"code\" : 73733")) << foreign.body;
    EXPECT_EQ("{}", send(RestApi::GET, "/1.0/servers/0/jobs", s.readOnly).body);
    const Answer othersRepeat =
        send(RestApi::POST, schedule, s.readOnly, requests({element("GET", "/1.0/servers/0/widgets/1")}));
    EXPECT_EQ(201, othersRepeat.status);
    // Repeats are looked for within the session. The full session's job 1 has the same request,
    // yet the read-only session gets the new job 4.
    EXPECT_EQ(scheduled({{"GET /1.0/servers/0/widgets/1", 4}}), othersRepeat.body);
    completed(4, s.readOnly);

    // A write refused by the access check fails its job with the refusal.
    const Answer refusedWrite =
        send(RestApi::POST, schedule, s.readOnly, requests({element("POST", "/1.0/servers/0/widgets/5", "{}")}));
    // The access check applies when the job runs and not when it is scheduled, so the schedule
    // answers with a job address as usual and the refusal shows up in the job.
    EXPECT_EQ(scheduled({{"POST /1.0/servers/0/widgets/5", 5}}), refusedWrite.body);
    completed(5, s.readOnly);
    const std::string forbidden =
        statusText(5059, "User does not posses sufficient permission to perform this Operation.");
    EXPECT_EQ(eventText(false, "[{\"uri\": \"" + jobAddress(5) + "\", \"type\": \"JOB\"}]",
                        ", " + forbidden + ", \"parameters\": [\"1\"]"),
              completionOf(5));
    EXPECT_NE(std::string::npos, send(RestApi::GET, "/1.0/servers/0/jobs/5", s.readOnly).body.find("\"code\" : 5059"));
    EXPECT_EQ(0, testplugins::Calls::of("postWidget"));

    // In progress, and a write repeated while it runs answers the running
    // job's (empty) answer and runs once; the request after the repeat runs
    // once that job has completed, so its read of the job finds it done.
    const Answer held =
        send(RestApi::POST, schedule, s.full, requests({element("POST", "/1.0/servers/0/widgets/held", "{}")}));
    EXPECT_EQ(scheduled({{"POST /1.0/servers/0/widgets/held", 6}}), held.body);
    const Answer running = send(RestApi::GET, "/1.0/servers/0/jobs/6", s.full);
    EXPECT_EQ(200, running.status);
    EXPECT_NE(std::string::npos, running.body.find("\"code\" : 73732")) << running.body;
    // Searches for the exact layout of the writer, line break and tab included, and expects it at
    // position 0: while the job runs, the response is the first member and empty.
    EXPECT_EQ(0u, running.body.find("{\n\t\"response\" : {},")) << running.body;
    const Answer whileRunning =
        send(RestApi::POST, schedule, s.full,
             requests({element("POST", "/1.0/servers/0/widgets/held", "{}"), element("GET", "/1.0/servers/0/jobs/6")}));
    EXPECT_EQ(201, whileRunning.status);
    // The repeat of a running job points to job 6 as well. The read after it becomes job 7, which
    // has to wait for job 6 before it asks for that job's item.
    EXPECT_EQ(scheduled({{"POST /1.0/servers/0/widgets/held", 6}, {"GET /1.0/servers/0/jobs/6", 7}}),
              whileRunning.body);
    // Has to come after the second schedule. Released earlier, job 6 could be done by then and the
    // request would no longer be a repeat of a running job.
    plugins::HeldWidgets::release();
    const Answer after = completed(7, s.full);
    EXPECT_EQ(200, after.status);
    // The answer of job 7 contains the item of job 6, with the result of its write. Had job 7 run
    // too early, it would hold the in-progress code 73732 instead, which the next check rules out.
    EXPECT_NE(std::string::npos, after.body.find("\"written\" : {}")) << after.body;
    EXPECT_EQ(std::string::npos, after.body.find("73732")) << after.body;
    // The counter was last cleared before the first repeat. Since then the read-only session's
    // write was refused before the handler, and the held write ran once for its two requests.
    EXPECT_EQ(1, testplugins::Calls::of("postWidget"));

    // Requests that a client may not make fail as jobs too: in-process
    // routes, nested batches and schedules.
    testplugins::Calls::clear();
    // Taken after job 7 has published its completion, as the base for the count after the three
    // refused requests.
    const std::size_t before = events().size();
    const Answer smuggled =
        send(RestApi::POST, schedule, s.full,
             requests(
                 {element("PUT", "/1.0/event_", "{\"event\": {\"marker\": \"smuggled\"}}"),
                  element("POST", "/1.0/servers/0/batch", requests({element("GET", "/1.0/servers/0/widgets/9")})),
                  element("POST", "/1.0/servers/0/schedule", requests({element("GET", "/1.0/servers/0/widgets/9")}))}));
    // All three are accepted as jobs and refused when they run, unlike in a batch, where the
    // refusal is in the answer itself.
    EXPECT_EQ(201, smuggled.status);
    for (unsigned long long id = 8; id <= 10; ++id) {
        completed(id, s.full);
        // The parameter "1" marks a failed job. The string repeats the writer's indentation at
        // this depth, three tabs before the value and two before the bracket.
        EXPECT_NE(std::string::npos, completionOf(id).find("\"parameters\" : [\n\t\t\t\"1\"\n\t\t]"))
            << id << completionOf(id);
    }
    for (const json::Object& event : events())
        EXPECT_EQ(std::string::npos, json::Writer::ToString(event).find("smuggled"));
    EXPECT_EQ(0, testplugins::Calls::of("getWidget"));
    // completed() has waited for each of the three completion events, so the count is settled
    // here.
    EXPECT_EQ(before + 4, events().size());  // one creation, three completions

    // The list: every job of the session in id order.
    const Answer list = send(RestApi::GET, "/1.0/servers/0/jobs", s.readOnly);
    const json::Array& values = static_cast<const json::Array&>(list.object["values"]);
    // Jobs 4 and 5; the many jobs of the full session must not be in this list.
    ASSERT_EQ(2u, values.Size()) << list.body;
    std::vector<std::string> members;
    for (const auto& member : static_cast<const json::Object&>(values[0])) members.push_back(member.name);
    EXPECT_EQ((std::vector<std::string>{"response", "status", "completionTime", "request", "uri", "method", "id"}),
              members);
    // JSON numbers are compared as floating point values, hence 4.0. The two checks together show
    // both the right jobs and their order.
    EXPECT_EQ(4.0, static_cast<const json::Number&>(static_cast<const json::Object&>(values[0])["id"]).Value());
    EXPECT_EQ(5.0, static_cast<const json::Number&>(static_cast<const json::Object&>(values[1])["id"]).Value());

    // Ids that are not numbers of a job.
    for (const char* id : {"abc", "0", "-1", "1abc", "99999999999999999999999", "1000"}) {
        const Answer unknown = send(RestApi::GET, std::string("/1.0/servers/0/jobs/") + id, s.full);
        EXPECT_EQ(200, unknown.status) << id;
        EXPECT_NE(std::string::npos, unknown.body.find("\"code\" : 73733")) << id << unknown.body;
        EXPECT_NE(std::string::npos, unknown.body.find("Invalid job ID or Job not present")) << id;
    }

    // The number of requests is bounded.
    std::vector<std::string> many(plugins::BatchPlugin::MAX_SUB_REQUESTS + 1,
                                  element("GET", "/1.0/servers/0/widgets/x"));
    const Answer tooMany = send(RestApi::POST, schedule, s.full, requests(many));
    EXPECT_EQ(400, tooMany.status);
    EXPECT_EQ(text("{" + statusText(69633, "Schema validation error") + "}"), tooMany.body);

    // A schedule with a request that cannot be run schedules none of them,
    // and names it; it needs no header.
    testplugins::Calls::clear();
    // The comparison after the loop is with this number and not with zero, since the jobs that
    // have completed stay in the table.
    const std::size_t jobsBefore = plugins::BatchPlugin::m_jobsTable().size();
    const std::string write = element("POST", "/1.0/servers/0/widgets/7", "{}");
    // Each list begins with a valid write. If requests were scheduled while the list is still
    // being read, that write would add a job and a call before the fault is found. The "method"
    // case shows that the name used in answers is not taken in a request, and "get" that verbs are
    // matched by case.
    const struct {
        std::string body;
        std::string named;
    } unreadable[] = {
        {"{\"requests\": [" + write + ", 7]}", "The request has no member \"requests[1]\" of the type the route takes."},
        {requests({write, "{\"verb\": \"GET\"}"}), "The request has no member \"requests[1].uri\"."},
        {requests({write, "{\"uri\": \"" + kPrefix + "/1.0/servers/0/widgets/1\", \"method\": \"GET\"}"}),
         "The request has no member \"requests[1].verb\"."},
        {requests({write, element("get", "/1.0/servers/0/widgets/9")}),
         "The member \"requests[1].verb\" holds a value the route does not take."},
        {requests({write, element("PATCH", "/1.0/servers/0/widgets/9")}),
         "The member \"requests[1].verb\" holds a value the route does not take."},
    };
    for (const auto& k : unreadable) {
        const Answer refused = send(RestApi::POST, schedule, s.full, k.body);
        EXPECT_EQ(400, refused.status) << k.body;
        EXPECT_EQ(text("{" + statusText(69633, escaped("Schema validation error Additional Info: " + k.named)) + "}"),
                  refused.body)
            << k.body;
    }
    EXPECT_EQ(jobsBefore, plugins::BatchPlugin::m_jobsTable().size());
    EXPECT_EQ(0, testplugins::Calls::of("postWidget"));
    // The batch test sends an element of the same form, without a header, and gets a refusal that
    // names the header; a schedule takes it and makes a job.
    const Answer headless = send(RestApi::POST, schedule, s.full,
                                 requests({element("GET", "/1.0/servers/0/widgets/h", "", "")}));
    EXPECT_EQ(201, headless.status) << headless.body;
    EXPECT_EQ(jobsBefore + 1, plugins::BatchPlugin::m_jobsTable().size());

    // The last job may still be running here, as nothing has waited for it. The job threads have
    // to end before the session manager is shut down.
    endWithTheJobs();
    SessionManager::get_instance()->shutdown();
}

// The job's record has completed within the time.
bool completesWithin(unsigned long long id, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            // Locked for the lookup alone. The block ends before the sleep, so that the job
            // threads can take the mutex and record their completion in between.
            utils::Lock lock(&plugins::BatchPlugin::m_jobsMutex(), false);
            const auto& table = plugins::BatchPlugin::m_jobsTable();
            const auto found = table.find(id);
            // A status of 0 means that the job has not completed. An id that is not in the table
            // counts as not completed, too.
            if (found != table.end() && found->second->status != 0) return true;
        }
        // Tested after the lookup, so a limit of 0 seconds still looks once. The tests use that to
        // ask for the state at this moment.
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A job after a repeat waits only while the repeated job runs: not for its
// completion event, which a held event hub keeps from being published, and
// not past the stop's deadline, whatever the repeated job still does.
TEST(BatchChild, DISABLED_AfterARepeat)
{
    CHILD_SKIP_IN_PARENT();
    plugins::registerWidgets();
    const Sessions s = makeSessions();
    const std::string schedule = "/1.0/servers/0/schedule";
    plugins::EventHandlerPlugin::addUserToClientMap(http::SessionID(s.full));
    const std::string heldWrite = element("POST", "/1.0/servers/0/widgets/held", "{}");

    // Has to precede the schedule: job 1 must block in its handler, or the second schedule would
    // not find it running.
    plugins::HeldWidgets::hold();
    EXPECT_EQ(scheduled({{"POST /1.0/servers/0/widgets/held", 1}}),
              send(RestApi::POST, schedule, s.full, requests({heldWrite})).body);
    // Comes back at once although job 1 is blocked: the wait takes place in the background, in job
    // 2, and not in the request that scheduled it.
    EXPECT_EQ(scheduled({{"POST /1.0/servers/0/widgets/held", 1}, {"GET /1.0/servers/0/widgets/after", 2}}),
              send(RestApi::POST, schedule, s.full,
                   requests({heldWrite, element("GET", "/1.0/servers/0/widgets/after")}))
                  .body);
    {
        // The hub's queue held by this thread: no event is published.
        utils::Lock hub(&plugins::EventQ::get_instance()->m_Mutex, false);
        EXPECT_EQ(0, testplugins::Calls::of("getWidget"));
        plugins::HeldWidgets::release();
        // completed() would not do here: it also waits for the completion event, which cannot come
        // while this thread holds the queue, and would use up its full 30 seconds.
        ASSERT_TRUE(completesWithin(2, std::chrono::seconds(20))) << "the job after the repeat did not run";
        // A single look without waiting: job 2 has run, so job 1 must already be done.
        EXPECT_TRUE(completesWithin(1, std::chrono::seconds(0)));
        EXPECT_EQ(1, testplugins::Calls::of("getWidget"));
        EXPECT_TRUE(completionOf(1).empty());
    }
    // Once the hub takes them, the completions come in their order.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The event of job 2 is expected last, so once it is there that of job 1 should be, too.
    while (completionOf(2).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::size_t> completions;
    const std::vector<json::Object> queued = plugins::queuedEvents();
    for (std::size_t i = 0; i < queued.size(); ++i)
        for (unsigned long long id : {1ull, 2ull})
            if (json::Writer::ToString(queued[i]).find("\"" + jobAddress(id) + "\"") != std::string::npos)
                completions.push_back(id);
    // Also fails when a completion is missing or was published twice, as each matching event adds
    // its job's id to the list.
    EXPECT_EQ((std::vector<std::size_t>{1, 2}), completions);

    // The stop begins while a job waits for a repeated one that still
    // runs: at its deadline the waiting job fails without running, naming
    // the stop, and its thread ends, while the repeated job goes on.
    plugins::HeldWidgets::hold();
    // The different body makes this a new request, which becomes job 3 instead of pointing back to
    // job 1.
    const std::string again = element("POST", "/1.0/servers/0/widgets/held", "{\"again\": true}");
    EXPECT_EQ(scheduled({{"POST /1.0/servers/0/widgets/held", 3}}),
              send(RestApi::POST, schedule, s.full, requests({again})).body);
    EXPECT_EQ(scheduled({{"POST /1.0/servers/0/widgets/held", 3}, {"GET /1.0/servers/0/widgets/late", 4}}),
              send(RestApi::POST, schedule, s.full, requests({again, element("GET", "/1.0/servers/0/widgets/late")}))
                  .body);
    // Sets the deadline one second ahead. Job 4 waits for the blocked job 3 and must give up then;
    // the 20 seconds of the next check are slack for a slow machine.
    utils::stopbound::begin(std::chrono::seconds(1));
    ASSERT_TRUE(completesWithin(4, std::chrono::seconds(20))) << "the stop did not end the wait";
    EXPECT_FALSE(completesWithin(3, std::chrono::seconds(0)));
    // Still the one call made by job 2: job 4 was completed as failed without its request being
    // run.
    EXPECT_EQ(1, testplugins::Calls::of("getWidget"));
    const Answer cut = send(RestApi::GET, "/1.0/servers/0/jobs/4", s.full);
    EXPECT_NE(std::string::npos, cut.body.find("The server stopped before the job ran, while it waited for job 3."))
        << cut.body;
    const auto threadEnds = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A job's record is completed before its thread has ended, so the number of threads has to be
    // polled. One thread may remain, that of job 3, which is still blocked.
    while (launcher::BackgroundJobs::get_instance().running() > 1 && std::chrono::steady_clock::now() < threadEnds)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1u, launcher::BackgroundJobs::get_instance().running());
    EXPECT_FALSE(completesWithin(3, std::chrono::seconds(0)));

    // Without the release, job 3 would stay in its handler and the wait for all jobs would run
    // into its limit.
    plugins::HeldWidgets::release();
    endWithTheJobs();
    for (const std::string& id : {s.full, s.readOnly, s.elsewhere})
        SessionManager::get_instance()->deleteSession(http::SessionID(id));
}

// Every route whose row says in-process only, as the registry holds it.
TEST(BatchChild, DISABLED_InProcessRoutes)
{
    CHILD_SKIP_IN_PARENT();
    plugins::registerWidgets();
    const Sessions s = makeSessions();
    plugins::EventHandlerPlugin::addUserToClientMap(http::SessionID(s.full));

    struct Route {
        std::string verb;
        std::string path;
    };
    std::vector<Route> routes;
    // The routes come from the registry, so the checks below apply to whatever is marked
    // in-process only, without a list to maintain here. A newly marked route does change the
    // number asserted after the loop.
    for (const auto& entry : launcher::PluginManager::get_instance()->getApiList()) {
        if (!entry.second->isInProcessOnly()) continue;
        // Braced segments get a value, as a client would write one.
        std::string path;
        std::istringstream segments(entry.first.get_uri());
        // The path begins with a slash, which yields an empty first segment that is skipped. From
        // "/1.0/servers/{server_id}/batch" the loop would build "/1.0/servers/0/batch".
        for (std::string segment; std::getline(segments, segment, '/');)
            if (!segment.empty()) path += "/" + (RestApi::isVariableSegment(segment) ? std::string("0") : segment);
        routes.push_back({entry.first.get_verb_str(), path});
    }
    // Stops the test if the registry yields a different number; with an empty list the loop below
    // would check nothing and still pass.
    ASSERT_EQ(6u, routes.size()) << "the event handler's and the controller clock's in-process rows";

    // One body for all the routes, with an event, a session id and a system id, so that a route
    // that did run would have something to act on and leave a trace.
    const std::string body =
        "{\"event\": {\"marker\": \"smuggled\"}, \"sessionid\": \"" + s.full + "\", \"systemId\": \"0\"}";
    unsigned long long job = 1;
    for (const Route& route : routes) {
        SCOPED_TRACE(route.verb + " " + route.path);
        // The registry gives the verb as text while send() takes the code, so the code is looked
        // up by name. UNKNOWN remains if no name matches.
        RestApi::RestVerb_ verb = RestApi::UNKNOWN;
        for (const auto& known : RestApi::RestVerbStrings)
            if (route.verb == known.name) verb = known.code;

        // Sent directly, the request is already refused by the dispatch. Inside a batch the same
        // refusal becomes the status of the entry, and the batch itself answers 200.
        EXPECT_EQ(400, send(verb, route.path, s.full, body).dispatched);

        const Answer batch =
            send(RestApi::POST, "/1.0/servers/0/batch", s.full, requests({element(route.verb, route.path, body)}));
        EXPECT_EQ(200, batch.status);
        const std::string refusal =
            statusText(5002, "Invalid URI Parameter Additional Info: The route serves the server's own requests only.");
        EXPECT_EQ(text("{\"responses\": [" + entry("{" + refusal + "}", 400, 0, route.verb, route.path, body) + "]}"),
                  batch.body);

        const Answer scheduled =
            send(RestApi::POST, "/1.0/servers/0/schedule", s.full, requests({element(route.verb, route.path, body)}));
        EXPECT_EQ(201, scheduled.status) << scheduled.body;
        // Each pass schedules one request, so the counter matches as long as no two routes share
        // both verb and path; such a pair would count as a repeat and get the earlier id.
        completed(job, s.full);
        EXPECT_EQ(eventText(false, "[{\"uri\": \"" + jobAddress(job) + "\", \"type\": \"JOB\"}]",
                            ", " + refusal + ", \"parameters\": [\"1\"]"),
                  completionOf(job));
        ++job;

        // Neither registered nor unregistered, nothing smuggled queued.
        EXPECT_EQ(1u, plugins::EventHandlerPlugin::m_ClientProcessedEvents().count(http::SessionID(s.full)));
        EXPECT_EQ(1u, plugins::EventHandlerPlugin::m_ClientProcessedEvents().size());
        for (const json::Object& event : plugins::queuedEvents())
            EXPECT_EQ(std::string::npos, json::Writer::ToString(event).find("smuggled"));
    }

    // The jobs run under these sessions, so their threads have to be finished before the sessions
    // are deleted.
    endWithTheJobs();
    // Ended here, while the event registry still exists: the session
    // manager would otherwise tell the stand-in at process exit.
    for (const std::string& id : {s.full, s.readOnly, s.elsewhere})
        SessionManager::get_instance()->deleteSession(http::SessionID(id));
}

}  // namespace
