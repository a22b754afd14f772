// Batches and schedules on the shipped topology: each sub-request answers
// the status and the body it would answer on its own, the framework's
// refusals included, and a scheduled one that is refused or fails leaves a
// job that reads as the refusal. A batch or a schedule with an entry it
// cannot read is refused whole before anything runs. A schedule runs every
// request it holds, one job each; a request the client sends again while
// its job runs names that job, and the entries after it run once that job
// has completed.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <chrono>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

const std::string API = "/1.0/servers/0";
const std::string G7 = API + "/controllers/gen7/0";
const long JOB_IN_PROGRESS = 73732;

class BatchAnswers : public e2e::LoggedInTest<BatchAnswers> {
public:
    static constexpr const char* NAME = "batchanswers";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body,
                              const std::string& cookie)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {cookie});
    }
    static Json parsed(const std::string& text) { return text.empty() ? Json::object() : Json::parse(text); }
    static Json element(const std::string& verb, const std::string& path, const std::string& body)
    {
        return {{"uri", rig->uriPrefix() + path},
                {"verb", verb},
                {"header", {{"contentType", "application/json"}}},
                {"body", parsed(body)}};
    }
    // The entry with its uri under a prefix of the server's length but
    // other letters ("/zrvane/…" for "/orvane/…").
    static Json underAnotherPrefix(Json entry)
    {
        std::string uri = entry["uri"];
        uri[1] = uri[1] == 'z' ? 'y' : 'z';
        entry["uri"] = uri;
        return entry;
    }
    // The session's GET as an entry without one member, or with "method"
    // in place of its "verb".
    static Json sessionWithout(const char* member)
    {
        Json entry = element("GET", API + "/session", "");
        entry.erase(member);
        if (std::string(member) == "verb") entry["method"] = "GET";
        return entry;
    }
    // The path of the job the schedule answer's entry names.
    static std::string jobOf(const Json& scheduled, std::size_t entry)
    {
        return scheduled["responses"][entry]["jobs"]["uri"].get<std::string>().substr(rig->uriPrefix().size());
    }
    // The job's item answer once it has completed.
    static Json completed(const std::string& job, const std::string& cookie)
    {
        Json item;
        e2e::eventually([&] {
            item = parsed(call("GET", job, "", cookie).body);
            return item["status"][0]["code"] != JOB_IN_PROGRESS;
        });
        return item;
    }
    // The lines of the trace that sent something that may write.
    static std::vector<std::string> writesSent() { return e2e::writesIn(e2e::readFile(*folder + "/trace.txt")); }
    // The session's jobs as its job list holds them.
    static Json jobsOf(const std::string& cookie)
    {
        const Json jobs = parsed(call("GET", API + "/jobs", "", cookie).body);
        return jobs.contains("values") ? jobs["values"] : Json::array();
    }
    static Json mirror(int first, int second, const char* name)
    {
        const std::string prefix = rig->uriPrefix() + G7 + "/physicalDevices/";
        return element("POST", G7 + "/virtualdrives",
                       R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [")" + prefix +
                           std::to_string(first) + "\", \"" + prefix + std::to_string(second) +
                           R"("], "spanDrives": [2]}, "virtualDrives": [{"name": ")" + name +
                           R"(", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})");
    }
    // The first status entry's description of an answer.
    static std::string description(const e2e::Response& r)
    {
        const Json body = parsed(r.body);
        return body.contains("status") ? body["status"][0].value("description", "") : "";
    }
    // The job's response as the session's job list holds it (the item
    // answer adds the location to it).
    static Json storedResponse(const std::string& job, const std::string& cookie)
    {
        const unsigned long id = std::stoul(job.substr(job.rfind('/') + 1));
        const e2e::Response list = call("GET", API + "/jobs", "", cookie);
        const Json jobs = parsed(list.body);
        for (const Json& listed : jobs["values"])
            if (listed["id"] == id) return listed["response"];
        ADD_FAILURE() << "job " << id << " is not listed: " << list.body;
        return nullptr;
    }
};

TEST_F(BatchAnswers, EachSubRequestAnswersAsItsRouteAndARefusedJobReadsAsItsRefusal)
{
    const std::string deletion = G7 + "/virtualdrives/3/operations/DELETE";
    const std::string confirmed = R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})";
    const struct {
        const char* name;
        bool viewer;
        const char* verb;
        std::string path, body;
        long status;
        // The batch's own refusal, where the route alone serves the request.
        long nestedCode;
    } cases[] = {
        {"a viewer's write", true, "POST", deletion, confirmed, 403, 0},
        {"an unknown route", false, "GET", G7 + "/nosuchlist", "", 405, 0},
        {"an in-process route", false, "PUT", "/1.0/event_",
         R"({"event": {"properties": {"typeId": 20014, "systemId": "0"}}})", 400, 0},
        // Virtual drive 0 holds the host's system: kept unless confirmed.
        {"a handler's refusal", false, "POST", G7 + "/virtualdrives/0/operations/DELETE",
         R"({"action": "START", "parameters": {"purgeCache": false}})", 400, 0},
        {"a success", false, "GET", API + "/session", "", 200, 0},
        {"a batch inside a batch", false, "POST", API + "/batch", R"({"requests": []})", 400, 5002},
        {"a schedule inside a batch", false, "POST", API + "/schedule", R"({"requests": []})", 400, 5002},
    };
    const Json before = model();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string& cookie = k.viewer ? *viewer : *admin;
        Json alone = Json::object();
        if (k.nestedCode == 0) {
            const e2e::Response r = call(k.verb, k.path, k.body, cookie);
            ASSERT_EQ(r.status, k.status) << r.body;
            alone = parsed(r.body);
        }

        const e2e::Response batch =
            call("POST", API + "/batch", Json{{"requests", {element(k.verb, k.path, k.body)}}}.dump(), cookie);
        ASSERT_EQ(batch.status, 200) << batch.body;
        const Json answered = parsed(batch.body)["responses"][0]["response"];
        EXPECT_EQ(answered["status"], k.status) << batch.body;
        if (k.nestedCode == 0)
            EXPECT_EQ(answered["body"], alone) << batch.body;
        else
            EXPECT_EQ(answered["body"]["status"][0]["code"], k.nestedCode) << batch.body;

        const e2e::Response scheduled =
            call("POST", API + "/schedule", Json{{"requests", {element(k.verb, k.path, k.body)}}}.dump(), cookie);
        ASSERT_EQ(scheduled.status, 201) << scheduled.body;
        const std::string path = jobOf(parsed(scheduled.body), 0);
        const Json job = completed(path, cookie);
        const Json stored = storedResponse(path, cookie);
        if (k.status == 200) {
            EXPECT_EQ(job["status"][0]["code"], 0) << job.dump();
            EXPECT_EQ(stored, alone) << job.dump();
            continue;
        }
        // Refused: the job reads as the refusal, and a path no route
        // serves, which the route look-up answers with its 405 alone, as
        // that 405 by name.
        const Json noRoute = {
            {"status",
             {{{"code", 5002},
               {"description", "Invalid URI Parameter Additional Info: No route serves the request's verb and path "
                               "(405)."}}}}};
        const Json refusal = k.nestedCode != 0          ? answered["body"]
                             : alone.contains("status") ? alone
                                                        : noRoute;
        EXPECT_EQ(stored, refusal) << job.dump();
        EXPECT_EQ(job["status"], refusal["status"]) << job.dump();
    }
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
}

// A batch reads every entry before it runs any: one it cannot read refuses
// the whole batch, naming the entry and its member, and nothing ran.
TEST_F(BatchAnswers, ABatchWithAnEntryItCannotReadRunsNone)
{
    const std::string locate = G7 + "/physicalDevices/13/operations/LOCATE";
    const Json noHeader = sessionWithout("header");
    const Json methodForVerb = sessionWithout("verb");
    const struct {
        const char* name;
        Json first, second;
        std::string member;
    } cases[] = {
        {"a creation, then an entry without a header", mirror(18, 19, "whole"), noHeader, "requests[1].header"},
        {"a locate, then an entry without a header",
         element("POST", locate, R"({"action": "START", "parameters": {"locateTimeInSec": 60}})"), noHeader,
         "requests[1].header"},
        {"a creation, then \"method\" in place of \"verb\"", mirror(18, 19, "whole"), methodForVerb,
         "requests[1].verb"},
        {"a creation, then a verb no route takes", mirror(18, 19, "whole"), element("FETCH", API + "/session", ""),
         "requests[1].verb"},
        {"a creation under another prefix, then a read", underAnotherPrefix(mirror(18, 19, "whole")),
         element("GET", API + "/session", ""), "requests[0].uri"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Json before = model();
        ASSERT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = call("POST", API + "/batch", Json{{"requests", {k.first, k.second}}}.dump(), *admin);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(parsed(r.body)["status"][0]["code"], 69633) << r.body;
        EXPECT_NE(description(r).find("\"" + k.member + "\""), std::string::npos) << r.body;
        EXPECT_FALSE(parsed(r.body).contains("responses")) << r.body;
        EXPECT_EQ(changedSince(before), std::vector<std::string>{});
        EXPECT_EQ(writesSent(), std::vector<std::string>{});
    }
}

// A schedule runs every request it holds, each as a job of its own: an
// entry the same as an earlier one of its schedule is the client's own
// request too, never folded into it.
TEST_F(BatchAnswers, AScheduleRunsEveryEntryItHoldsAsAJobOfItsOwn)
{
    const Json before = model()[0];
    // The new mirror is virtual drive 9, after the shipped ones.
    const Json deletion = element("POST", G7 + "/virtualdrives/9/operations/DELETE",
                                  R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})");
    const e2e::Response r =
        call("POST", API + "/schedule",
             Json{{"requests", {mirror(13, 23, "first"), deletion, mirror(13, 23, "second"), deletion}}}.dump(),
             *admin);
    ASSERT_EQ(r.status, 201) << r.body;
    const Json scheduled = parsed(r.body);
    ASSERT_EQ(scheduled["responses"].size(), 4u) << r.body;
    std::set<std::string> jobs;
    for (std::size_t entry = 0; entry < 4; ++entry) jobs.insert(jobOf(scheduled, entry));
    EXPECT_EQ(jobs.size(), 4u) << r.body;
    for (std::size_t entry = 0; entry < 4; ++entry) {
        const Json job = completed(jobOf(scheduled, entry), *admin);
        EXPECT_EQ(job["status"][0]["code"], 0) << entry << ": " << job.dump();
    }
    // Built and deleted twice: nothing is left of either (a drive's
    // sequence number counts its changes).
    const auto unsequenced = [](Json controller) {
        for (Json& drive : controller["drives"]) drive.erase("sequence");
        return controller;
    };
    EXPECT_EQ(e2e::differences(unsequenced(before), unsequenced(model()[0])), std::vector<std::string>{});
}

// A schedule with an entry it cannot run is refused whole: no job is made,
// nothing is sent.
TEST_F(BatchAnswers, AScheduleWithAnEntryItCannotReadMakesNoJob)
{
    const Json locate = element("POST", G7 + "/physicalDevices/13/operations/LOCATE",
                                R"({"action": "START", "parameters": {"locateTimeInSec": 60}})");
    const Json noUri = sessionWithout("uri");
    const Json methodForVerb = sessionWithout("verb");
    const struct {
        const char* name;
        Json requests;
        std::string member;
    } cases[] = {
        {"an entry without a uri", {locate, noUri}, "requests[1].uri"},
        {"an entry of a verb alone", {Json{{"verb", "POST"}}}, "requests[0].uri"},
        {"\"method\" in place of \"verb\"", {locate, methodForVerb}, "requests[1].verb"},
        {"a verb no route takes", {locate, element("FETCH", API + "/session", "")}, "requests[1].verb"},
        {"an entry that is no object", {locate, 7}, "requests[1]"},
        {"an entry under another prefix", {locate, underAnotherPrefix(locate)}, "requests[1].uri"},
        {"an entry of a path without the prefix",
         {Json{{"uri", G7 + "/physicalDevices/13/operations/LOCATE"}, {"verb", "POST"}, {"body", locate["body"]}}},
         "requests[0].uri"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Json before = model();
        const Json jobsBefore = jobsOf(*admin);
        ASSERT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = call("POST", API + "/schedule", Json{{"requests", k.requests}}.dump(), *admin);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(parsed(r.body)["status"][0]["code"], 69633) << r.body;
        EXPECT_NE(description(r).find("\"" + k.member + "\""), std::string::npos) << r.body;
        EXPECT_FALSE(parsed(r.body).contains("responses")) << r.body;
        EXPECT_EQ(jobsOf(*admin), jobsBefore);
        EXPECT_EQ(changedSince(before), std::vector<std::string>{});
        EXPECT_EQ(writesSent(), std::vector<std::string>{});
    }
}

// A repeat is the client's request sent again while its job runs (or
// within the second it completed): it names that job, which runs once. A
// later one runs again, and the record of the job before stays.
TEST_F(BatchAnswers, ARepeatNamesTheJobItRepeatsAndALaterRequestDeletesNoRecord)
{
    const std::string locate = G7 + "/physicalDevices/13/operations/LOCATE";
    const std::string schedule =
        Json{{"requests", {element("POST", locate, R"({"action": "START", "parameters": {"locateTimeInSec": 60}})")}}}
            .dump();
    const auto jobsOfLocate = [&] {
        std::size_t n = 0;
        for (const Json& job : jobsOf(*admin)) n += job["uri"] == locate;
        return n;
    };
    const std::size_t jobsBefore = jobsOfLocate();
    std::string first;
    {
        // The job waits in the held controller's library while the client
        // sends its request again.
        ASSERT_EQ(sim("hold 0"), "ok");
        struct Release {
            ~Release() { sim("release 0"); }
        } release;
        const e2e::Response once = call("POST", API + "/schedule", schedule, *admin);
        ASSERT_EQ(once.status, 201) << once.body;
        first = jobOf(parsed(once.body), 0);
        ASSERT_GE(waitForHeldCalls("0", 1), 1u);
        const e2e::Response again = call("POST", API + "/schedule", schedule, *admin);
        ASSERT_EQ(again.status, 201) << again.body;
        EXPECT_EQ(jobOf(parsed(again.body), 0), first) << again.body;
    }
    const Json done = completed(first, *admin);
    EXPECT_EQ(done["status"][0]["code"], 0) << done.dump();
    EXPECT_EQ(jobsOfLocate(), jobsBefore + 1);

    // Past the second it completed in, the same request is a new one.
    const long long id = std::stoll(first.substr(first.rfind('/') + 1));
    long long completion = 0;
    for (const Json& job : jobsOf(*admin))
        if (job["id"] == id) completion = job["completionTime"].get<long long>();
    ASSERT_NE(completion, 0);
    e2e::eventually([&] { return static_cast<long long>(std::time(nullptr)) > completion; });
    const e2e::Response later = call("POST", API + "/schedule", schedule, *admin);
    ASSERT_EQ(later.status, 201) << later.body;
    const std::string second = jobOf(parsed(later.body), 0);
    EXPECT_NE(second, first) << later.body;
    EXPECT_EQ(completed(second, *admin)["status"][0]["code"], 0);
    // The first job's record is still there to read.
    const Json kept = completed(first, *admin);
    EXPECT_EQ(kept["status"][0]["code"], 0) << kept.dump();
    EXPECT_EQ(call("POST", locate, R"({"action": "STOP"})", *admin).status, 200);
}

// A repeat stands for its request where the schedule holds it: the
// entries after it run once the job it names has completed, as they would
// have after the request itself. The entry after the repeat reads that
// job, so its answer shows which ran first.
TEST_F(BatchAnswers, TheEntriesAfterARepeatRunOnceItsJobHasCompleted)
{
    const std::string locate = G7 + "/physicalDevices/13/operations/LOCATE";
    const Json start = element("POST", locate, R"({"action": "START", "parameters": {"locateTimeInSec": 60}})");
    // The job as the session's job list holds it.
    const auto listed = [](const std::string& job) {
        const unsigned long id = std::stoul(job.substr(job.rfind('/') + 1));
        for (const Json& kept : jobsOf(*admin))
            if (kept["id"] == id) return kept;
        return Json::object();
    };
    std::string repeated, after;
    {
        ASSERT_EQ(sim("hold 0"), "ok");
        struct Release {
            ~Release() { sim("release 0"); }
        } release;
        const e2e::Response once = call("POST", API + "/schedule", Json{{"requests", {start}}}.dump(), *admin);
        ASSERT_EQ(once.status, 201) << once.body;
        repeated = jobOf(parsed(once.body), 0);
        ASSERT_GE(waitForHeldCalls("0", 1), 1u);

        const e2e::Response again =
            call("POST", API + "/schedule", Json{{"requests", {start, element("GET", repeated, "")}}}.dump(), *admin);
        ASSERT_EQ(again.status, 201) << again.body;
        const Json scheduled = parsed(again.body);
        EXPECT_EQ(jobOf(scheduled, 0), repeated) << again.body;
        after = jobOf(scheduled, 1);
        EXPECT_NE(after, repeated);
        // The job it repeats waits in the held library, and so does the
        // entry after the repeat (the list's status 0: in progress).
        EXPECT_EQ(listed(after)["status"], 0) << listed(after).dump();
    }
    EXPECT_EQ(completed(repeated, *admin)["status"][0]["code"], 0);
    Json read;
    e2e::eventually([&] {
        read = listed(after);
        return read["status"] == 1;
    });
    EXPECT_EQ(read["response"]["status"][0]["code"], 0)
        << "the repeated job had completed when the entry after it ran: " << read.dump();
    EXPECT_EQ(call("POST", locate, R"({"action": "STOP"})", *admin).status, 200);
}

}  // namespace
