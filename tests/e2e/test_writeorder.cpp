// Writes that take a drive or add to a controller's configuration, sent at
// once, through lighttpd: on one controller they are judged and sent one
// after the other, so that the second judges what the first made and is
// refused by name, with nothing of it sent, where the firmware alone would
// otherwise refuse it. Reads of that controller and writes of another are
// answered while a write holds the controller's turn.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Json = nlohmann::json;

const std::string S = "/1.0/servers/0/controllers/";
const std::size_t OLDER = 0, GEN8 = e2e::FIRST_GEN8_PLACE;
const char* const GEN8_AT = "5";
// The server's line for a write that waits for its controller's turn.
const char* const WAITS = "waits for its turn";
// A request the order keeps waiting may wait for those ahead of it, each at
// 100 ms a library command.
const long LONG_MS = 120000;

class WriteOrder : public e2e::LoggedInTest<WriteOrder> {
public:
    static constexpr const char* NAME = "writeorder";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body,
                              const std::string& cookie = *admin)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {cookie}, LONG_MS);
    }
    static void startOver()
    {
        ASSERT_EQ(sim("latency 0 0"), "ok");
        ASSERT_EQ(sim("reset"), "ok");
        ASSERT_EQ(sim("settle"), "ok");
        for (const char* c : {"gen7/0", "gen8/0", "gen8/1"})
            ASSERT_EQ(call("POST", S + c + "/operations/refresh", "{}").status, 200) << c;
    }
    static std::vector<std::string> writes() { return e2e::writesIn(e2e::readFile(*folder + "/trace.txt")); }
    static std::string uri(const std::string& controller, const std::string& tail)
    {
        return rig->uriPrefix() + S + controller + tail;
    }
    static std::string sized(const std::string& name, unsigned value, const char* unit)
    {
        return R"({"name": ")" + name + R"(", "size": {"storage": {"value": )" + std::to_string(value) +
               R"(, "unit": ")" + unit + R"("}}})";
    }
    // gen7/0, shipped with nine virtual drives, filled to 15 of its 16 in
    // group 3's free space; the free space left there.
    static std::string fillTo15()
    {
        const auto space = [] {
            const Json spaces = Json::parse(call("GET", S + "gen7/0/drivegroups/3/freespaces", "").body)["values"];
            return spaces.empty() ? std::string() : spaces[0]["self"]["uri"].get<std::string>();
        };
        std::string list;
        for (unsigned i = 0; i < 6; ++i) list += (i ? ", " : "") + sized("fill" + std::to_string(i), 10, "MB");
        const e2e::Response filled = call(
            "POST", S + "gen7/0/virtualdrives",
            R"({"parameters": [{"uponFreeSpace": ")" + space() + R"(", "virtualDrives": [)" + list + "]}]}");
        EXPECT_EQ(filled.status, 201) << filled.body;
        EXPECT_EQ(sim("settle"), "ok");
        EXPECT_EQ(model()[OLDER]["virtualDrives"].size(), 15u);
        return space();
    }
    static std::string inSpace(const std::string& space, unsigned i)
    {
        return R"({"parameters": [{"uponFreeSpace": ")" + space + R"(", "virtualDrives": [)" +
               sized("atonce" + std::to_string(i), 1, "GB") + "]}]}";
    }
    // A new RAID 0 of gen8/0's free drive 5, and a global spare of it.
    static std::string raid0Of5()
    {
        return R"({"parameters": [{"driveGroup": {"raidLevel": "0", "physicalDevices": [")" +
               uri("gen8/0", "/physicalDevices/5") + R"("], "spanDrives": [1]}, "virtualDrives": [)" +
               sized("of5", 10, "GiB") + "]}]}";
    }
    static constexpr const char* SPARE_BODY = R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})";
    static const std::string& spareOf5()
    {
        static const std::string path = S + "gen8/0/physicalDevices/5/operations/SPARE";
        return path;
    }
    struct Release {
        ~Release() { sim(std::string("release ") + GEN8_AT); }
    };
};

TEST_F(WriteOrder, FourCreationsAtOnceAtOneBelowTheLimitMakeOneAndRefuseThreeNamingTheLimit)
{
    // What one creation alone sends, as the first of the four will.
    startOver();
    const std::string space = fillTo15();
    ASSERT_FALSE(space.empty());
    ASSERT_EQ(sim("trace clear"), "ok");
    ASSERT_EQ(call("POST", S + "gen7/0/virtualdrives", inSpace(space, 9)).status, 201);
    ASSERT_EQ(sim("settle"), "ok");
    const std::size_t alone = writes().size();
    ASSERT_GT(alone, 0u);

    startOver();
    ASSERT_EQ(fillTo15(), space);
    std::vector<std::string> sessions;
    for (int i = 0; i < 4; ++i) sessions.push_back(login("opsadmin", "Adm1n-pass"));
    ASSERT_EQ(sim("latency 100000 0"), "ok");
    ASSERT_EQ(sim("trace clear"), "ok");
    std::vector<std::future<e2e::Response>> sent;
    for (int i = 0; i < 4; ++i)
        sent.push_back(std::async(std::launch::async, [&, i] {
            return call("POST", S + "gen7/0/virtualdrives", inSpace(space, unsigned(i)), sessions[std::size_t(i)]);
        }));
    std::vector<e2e::Response> answers;
    for (auto& f : sent) answers.push_back(f.get());
    ASSERT_EQ(sim("latency 0 0"), "ok");
    ASSERT_EQ(sim("settle"), "ok");

    int made = 0;
    for (const e2e::Response& r : answers) {
        if (r.status == 201) {
            ++made;
            continue;
        }
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(e2e::firstDescription(r),
                  "Schema validation error Additional Info: The request would pass the controller's limit "
                  "\"maxLimit.virtualDrive\": the controller holds 16 virtual drives of 16 and the request adds 1.")
            << r.body;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(model()[OLDER]["virtualDrives"].size(), 16u);
    // The three refused sent nothing: the trace holds one creation's writes.
    EXPECT_EQ(writes().size(), alone);
}

// A spare of gen8/0's free drive 5 holds the controller's turn, waiting in
// its held library; a new array of the same drive waits for the turn. A
// read of gen8/0 and a write of gen8/1 are answered meanwhile; once the
// controller answers, the creation is judged against the new spare and
// refused by the drive rule, nothing of it sent.
TEST_F(WriteOrder, ACreationOfTheDriveASpareTakesWaitsForItAndIsRefusedByNameWhileOthersAreServed)
{
    // What the spare alone sends.
    startOver();
    ASSERT_EQ(sim("trace clear"), "ok");
    const e2e::Response first = call("POST", spareOf5(), SPARE_BODY);
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_EQ(sim("settle"), "ok");
    const std::size_t alone = writes().size();
    ASSERT_GT(alone, 0u);

    startOver();
    const std::string second = login("opsadmin", "Adm1n-pass");
    const std::string list = S + "gen8/0/physicalDevices";
    ASSERT_EQ(call("GET", list, "").status, 200);
    const Json before = model();
    ASSERT_EQ(sim("trace clear"), "ok");
    const std::size_t waitsBefore = rig->log().count({WAITS});

    const Release release;
    ASSERT_EQ(sim(std::string("hold ") + GEN8_AT), "ok");
    auto spare = std::async(std::launch::async, [&] { return call("POST", spareOf5(), SPARE_BODY); });
    ASSERT_GE(waitForHeldCalls(GEN8_AT, 1), 1u) << "the spare did not reach the controller";
    auto creation =
        std::async(std::launch::async, [&] { return call("POST", S + "gen8/0/virtualdrives", raid0Of5(), second); });
    ASSERT_TRUE(rig->log().waitForCount(WAITS, waitsBefore + 1, 30s)) << "the creation did not wait for its turn";

    // The turn is held: a read of the same controller and a write of
    // another are answered, and neither write of gen8/0 is.
    const e2e::Response read = call("GET", list, "");
    EXPECT_EQ(read.status, 200) << read.body;
    const e2e::Response elsewhere = call("POST", S + "gen8/1/physicalDevices/0/operations/SPARE", SPARE_BODY);
    EXPECT_EQ(elsewhere.status, 400) << elsewhere.body;
    EXPECT_EQ(spare.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(creation.wait_for(0s), std::future_status::timeout);

    ASSERT_EQ(sim(std::string("release ") + GEN8_AT), "ok");
    const e2e::Response made = spare.get();
    const e2e::Response refused = creation.get();
    EXPECT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(e2e::firstDescription(refused).find("Schema validation error Additional Info: Physical drive 5 cannot "
                                                  "take data: "),
              0u)
        << refused.body;
    ASSERT_EQ(sim("settle"), "ok");
    const Json after = model();
    EXPECT_EQ(after[GEN8]["arrays"], before[GEN8]["arrays"]);
    EXPECT_EQ(after[GEN8]["spares"].size(), before[GEN8]["spares"].size() + 1);
    EXPECT_EQ(writes().size(), alone);
}

}  // namespace
