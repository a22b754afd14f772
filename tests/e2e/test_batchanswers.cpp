// Batches and schedules on the shipped topology: each sub-request answers
// the status and the body it would answer on its own, the framework's
// refusals included, and a scheduled one that is refused or fails leaves a
// job that reads as the refusal. A schedule runs every request it holds,
// one job each, and runs a repeated request once.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <set>
#include <string>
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
    static void prepare(e2e::RigOptions&, const std::string&) {}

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
        // Refused: the job reads as the refusal, and a refusal with no
        // status of its own (405) as a failure.
        const Json refusal = k.nestedCode != 0          ? answered["body"]
                             : alone.contains("status") ? alone
                                                        : Json{{"status", {{{"code", 1}, {"description", "failure"}}}}};
        EXPECT_EQ(stored, refusal) << job.dump();
        EXPECT_EQ(job["status"], refusal["status"]) << job.dump();
    }
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
}

TEST_F(BatchAnswers, AScheduleRunsEveryRequestItHoldsAndARepeatOnce)
{
    const std::string prefix = rig->uriPrefix() + G7 + "/physicalDevices/";
    const auto mirror = [&](int first, int second, const char* name) {
        return element("POST", G7 + "/virtualdrives",
                       R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [")" + prefix +
                           std::to_string(first) + "\", \"" + prefix + std::to_string(second) +
                           R"("], "spanDrives": [2]}, "virtualDrives": [{"name": ")" + name +
                           R"(", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})");
    };
    const Json before = model()[0];
    // The first request twice: the repeat names the first one's job and is
    // not run again; the request after it is.
    const e2e::Response r =
        call("POST", API + "/schedule",
             Json{{"requests", {mirror(13, 33, "first"), mirror(13, 33, "first"), mirror(18, 19, "second")}}}.dump(),
             *admin);
    ASSERT_EQ(r.status, 201) << r.body;
    const Json scheduled = parsed(r.body);
    ASSERT_EQ(scheduled["responses"].size(), 3u) << r.body;
    EXPECT_EQ(jobOf(scheduled, 1), jobOf(scheduled, 0)) << r.body;
    EXPECT_NE(jobOf(scheduled, 2), jobOf(scheduled, 0)) << r.body;

    for (std::size_t entry : {0u, 2u}) {
        const Json job = completed(jobOf(scheduled, entry), *admin);
        EXPECT_EQ(job["status"][0]["code"], 0) << entry << ": " << job.dump();
        EXPECT_EQ(job["response"]["status"][0]["code"], 0) << entry << ": " << job.dump();
    }

    const Json after = model()[0];
    ASSERT_EQ(after["virtualDrives"].size(), before["virtualDrives"].size() + 2) << after["virtualDrives"].dump();
    std::set<std::set<int>> built;
    for (const Json& array : after["arrays"]) {
        bool old = false;
        for (const Json& was : before["arrays"]) old = old || was == array;
        if (!old) built.insert(array["drives"].get<std::set<int>>());
    }
    EXPECT_EQ(built, (std::set<std::set<int>>{{13, 33}, {18, 19}})) << after["arrays"].dump();
}

}  // namespace
