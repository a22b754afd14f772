// A missing member's row filled through lighttpd on the default topology,
// with its row written as the descriptor lists it (a list of one) or as
// the number alone, on both generations; a row of any other form is
// refused naming "physicalDevicePositions", nothing sent and the model
// unchanged.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Drives the REPLACE-MISSING route end to end: each test uses simulator commands and REST calls to
// get a member marked missing, waits until a spare drive's descriptor offers the action, then
// posts a row for it. The fixture's static helpers share one rig, an admin session and a trace
// file in the rig's folder. A form is judged by the answer, by the writes in the trace and by the
// model before and after. Accepting a row fills it, so the refused forms have to come first, and
// TearDown resets the simulator for the next test.
const std::string S = "/1.0/servers/0/controllers/";

class ReplaceMissingForms : public e2e::LoggedInTest<ReplaceMissingForms> {
public:
    static constexpr const char* NAME = "replacemissingforms";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // Has to be the same path writesSent() reads; otherwise the check that nothing was sent
        // would look at the wrong file.
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    // Settling comes before the refreshes, so that each controller is read again only once the
    // reset and the events have run their course.
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("reset");
        for (const char* event : {"event 0 308", "event 6 14"}) sim(event);
        sim("settle");
        for (const char* c : {"gen7/0", "gen8/1"}) call("POST", S + c + "/operations/refresh", "{}");
    }

    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"});
    }
    // Posts a step that must succeed, then settles so that the next step starts from its finished
    // result. As with any gtest ASSERT, a failure returns from this helper only, not from the
    // calling test.
    static void sent(const std::string& method, const std::string& path, const std::string& body)
    {
        const e2e::Response r = call(method, path, body);
        ASSERT_EQ(r.status, 200) << path << " " << body << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
    }
    // Waits until the descriptor at path offers its first action.
    static void awaitOffered(const std::string& path)
    {
        std::string last;
        const bool offered = e2e::eventually([&] {
            last = call("GET", path).body;
            // Parsing without exceptions turns an unreadable answer into a discarded value, which
            // counts as "not offered yet" and is polled again; a missing isAllowed defaults to
            // false in the same way.
            const json answer = json::parse(last, nullptr, false);
            return !answer.is_discarded() && answer.value("/value/properties/isAllowed/0"_json_pointer, false);
        });
        ASSERT_TRUE(offered) << path << " never offered its action: " << last.substr(0, 400);
    }
    // Pastes position in as raw JSON, so a caller can send any form: "1" gives a bare number,
    // "[1]" a list. The prefix is added here, so group must come without it.
    static std::string body(const std::string& group, const std::string& position)
    {
        return R"({"action": "SET", "parameters": {"element": {"uri": ")" + rig->uriPrefix() + group +
               R"("}, "physicalDevicePositions": )" + position + "}}";
    }
    static std::vector<std::string> writesSent() { return e2e::writesIn(e2e::readFile(*folder + "/trace.txt")); }

    // Each form refused naming the member, nothing sent and the model as
    // it was; then the row as a list of one taken.
    static void judge(const std::string& path, const std::string& group, const std::string& row)
    {
        // For row 1 these are [1, 1], [], ["1"], "1", {"row": 1}, [[1]] and true. The bare number
        // is left out because it is a form that is taken.
        const std::string forms[] = {"[" + row + ", " + row + "]", "[]", "[\"" + row + "\"]", "\"" + row + "\"",
                                     "{\"row\": " + row + "}", "[[" + row + "]]", "true"};
        for (const std::string& form : forms) {
            SCOPED_TRACE(form);
            const json before = model();
            // Clearing the trace for each form keeps the setup's own writes, and those of earlier
            // forms, from being counted against this one.
            ASSERT_EQ(sim("trace clear"), "ok");
            const e2e::Response r = call("POST", path, body(group, form));
            EXPECT_EQ(r.status, 400) << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << r.body;
            // The backslashes are part of the text searched for: the name must stand quoted inside
            // a JSON string, as in a message, so a plain key of that name would not match.
            EXPECT_NE(r.body.find("\\\"physicalDevicePositions\\\""), std::string::npos) << r.body;
            // Settling first lets any delayed effect of a refused request show up in the model and
            // the trace before they are checked.
            ASSERT_EQ(sim("settle"), "ok");
            for (const std::string& at : changedSince(before)) ADD_FAILURE() << "changed: " << at;
            for (const std::string& line : writesSent()) ADD_FAILURE() << "sent: " << line;
        }
        // Goes last because it uses up the missing row; it also shows that the refusals left the
        // row open to be filled.
        const e2e::Response taken = call("POST", path, body(group, "[" + row + "]"));
        EXPECT_EQ(taken.status, 200) << taken.body;
        ASSERT_EQ(sim("settle"), "ok");
    }
};

TEST_F(ReplaceMissingForms, AnOlderRowIsTakenAsAListOfOneOrAloneAndAnyOtherFormIsRefusedByName)
{
    const std::string G7 = S + "gen7/0", PD = G7 + "/physicalDevices/";
    sent("POST", PD + "9/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})");
    awaitOffered(PD + "9/operations/MARK-MISSING");
    sent("POST", PD + "9/operations/MARK-MISSING", R"({"action": "SET"})");
    awaitOffered(PD + "23/operations/REPLACE-MISSING");
    // The descriptor lists the row as the list it is taken as.
    const json offered = json::parse(call("GET", PD + "23/operations/REPLACE-MISSING").body, nullptr, false);
    // The null default makes an absent member fail this comparison, with the descriptor printed.
    EXPECT_EQ(offered.value("/value/parameters/allowedElement/0/physicalDevicePositions"_json_pointer, json()),
              json::parse("[1]"))
        << offered.dump().substr(0, 600);
    judge(PD + "23/operations/REPLACE-MISSING", G7 + "/drivegroups/0", "1");
    // Rows count from zero: row 1 is the second place, where drive 23 now stands.
    EXPECT_EQ(model()[0]["arrays"][0]["drives"], json::parse("[8, 23, 10, 11]"));
}

TEST_F(ReplaceMissingForms, AnOlderRowIsStillTakenAsTheNumberAlone)
{
    const std::string G7 = S + "gen7/0", PD = G7 + "/physicalDevices/";
    sent("POST", PD + "9/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})");
    awaitOffered(PD + "9/operations/MARK-MISSING");
    sent("POST", PD + "9/operations/MARK-MISSING", R"({"action": "SET"})");
    awaitOffered(PD + "23/operations/REPLACE-MISSING");
    // Needs a test of its own, since judge() fills the row with the list form and leaves none for
    // the bare number.
    const e2e::Response taken = call("POST", PD + "23/operations/REPLACE-MISSING", body(G7 + "/drivegroups/0", "1"));
    EXPECT_EQ(taken.status, 200) << taken.body;
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(model()[0]["arrays"][0]["drives"], json::parse("[8, 23, 10, 11]"));
}

TEST_F(ReplaceMissingForms, AGen8RowIsTakenAsAListOfOneAndAnyOtherFormIsRefusedByName)
{
    const std::string G81 = S + "gen8/1", PD = G81 + "/physicalDevices/";
    // Mirror 2's drives are freed, and member 17 fails and is marked missing.
    sent("POST", G81 + "/virtualdrives/2/operations/DELETE",
         R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})");
    // The simulator and model() know gen8/1 as index 6, while the routes use the generation and
    // number.
    ASSERT_EQ(sim("pd 6 17 fail"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    awaitOffered(PD + "17/operations/MARK-MISSING");
    sent("POST", PD + "17/operations/MARK-MISSING", R"({"action": "SET"})");
    awaitOffered(PD + "13/operations/REPLACE-MISSING");
    const json offered = json::parse(call("GET", PD + "13/operations/REPLACE-MISSING").body, nullptr, false);
    const json element = offered.value("/value/parameters/allowedElement/0"_json_pointer, json::object());
    ASSERT_TRUE(element.contains("physicalDevicePositions")) << offered.dump().substr(0, 600);
    ASSERT_EQ(element["physicalDevicePositions"].size(), 1u) << element;
    // Row and group are taken from the descriptor instead of being fixed here; dump() turns the
    // number back into the JSON text judge() builds its forms from.
    const std::string row = element["physicalDevicePositions"][0].dump();
    // The descriptor's uri carries the prefix that body() adds again, so it is cut off here.
    const std::string group = element.value("/element/uri"_json_pointer, std::string()).substr(rig->uriPrefix().size());
    const json before = model()[6];
    judge(PD + "13/operations/REPLACE-MISSING", group, row);
    const json after = model()[6];
    for (const json& d : after["drives"])
        if (d["deviceId"] == 13) EXPECT_NE(d["state"], "unconfigured") << "drive 13 took no row: " << d;
    // With the row known only at run time, the test checks that the arrays changed rather than
    // comparing them with a fixed list.
    EXPECT_NE(after["arrays"], before["arrays"]);
}

}  // namespace
