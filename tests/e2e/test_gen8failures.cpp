// A Gen8 command failed in the simulated library, in each command family,
// reaches the client through lighttpd with the code and the text of the
// failure report; requests failing differently at the same time each get
// their own. The commands are sent by a route of the test plugin through
// the Gen8 controller preamble, as every Gen8 handler sends them.

#include "Answers.h"
#include "Rig.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "libsysbase/KeyValueParser.h"
#include "tests/common/SimControl.h"

namespace {

class Gen8Failures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new std::string(e2e::uniqueTempDir("zaltra-e2e-gen8failures"));
        e2e::RigOptions options;
        options.extraPlugins.push_back(ZALTRA_E2E_PLUGIN);
        options.env["ZALTRA_SIM_CONTROL"] = *folder + "/control";
        options.config.push_back("controller_discover_interval = 0");
        // Its failures and patches land on a command layer that has not
        // read the controllers yet: no start-up warm-up.
        options.leaveOut.push_back("libprewarm.so");
        rig = new e2e::ServerRig(options);
        session = new std::string(e2e::cookieHeader(
            rig->request("POST", rig->uriPrefix() + "/1.0/e2e/session", "{\"accessLevel\": 2}")));
        texts = new utils::KeyValueParser(
            ZALTRA_SOURCE_DIR "/resources/home/data/conf/languages/en-US/qx_errors_spec.ini", "=");
    }
    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
        delete session;
        delete texts;
        e2e::removeTree(*folder);
        delete folder;
    }
    void TearDown() override
    {
        sim("clear");
        sim("latency 0");
    }

    static std::string sim(const std::string& line) { return testsupport::simControl(*folder + "/control", line); }
    static e2e::Response send(const std::string& family, int controller = 0)
    {
        return rig->request("GET",
                            rig->uriPrefix() + "/1.0/e2e/servers/0/gen8/" + std::to_string(controller) + "/" + family,
                            "", {*session});
    }
    // The shipped text of a key, its first placeholder filled.
    static std::string text(const char* key, const std::string& argument = std::string())
    {
        std::string t = texts->get_resource_key_value(key);
        const std::size_t at = t.find("{0}");
        if (at != std::string::npos) t.replace(at, 3, argument);
        return t;
    }

    static e2e::ServerRig* rig;
    static std::string* folder;
    static std::string* session;
    static utils::KeyValueParser* texts;
};
e2e::ServerRig* Gen8Failures::rig = nullptr;
std::string* Gen8Failures::folder = nullptr;
std::string* Gen8Failures::session = nullptr;
utils::KeyValueParser* Gen8Failures::texts = nullptr;

struct Status {
    long long code = -1;
    std::string description;
};

Status statusOf(const e2e::Response& r)
{
    const json::Object body = e2e::bodyOf(r);
    Status s;
    if (!body.Has("status")) return s;
    const json::Array& list = body["status"];
    if (list.Size() != 1) return s;
    const json::Object& entry = list[0];
    s.code = static_cast<long long>(static_cast<const json::Number&>(entry["code"]).Value());
    s.description = static_cast<const json::String&>(entry["description"]).Value();
    return s;
}

TEST_F(Gen8Failures, EachFamilysFailureReachesTheClientInPlainWords)
{
    struct Case {
        const char* family;
        std::string failure;  // for the first Gen8 controller, at topology position 5
        long long code;
        std::string description;
    };
    const std::string info = " Additional Info: ";
    const std::vector<Case> cases = {
        {"controller", "0x01010000 status=7 detail=0b00", 7, text("QX8_DCMD_STAT_INVALID_ID", "11")},
        // The request frame the command layer kept names the drive state the firmware refused.
        {"drivestate", "0x02030100 status=10 param=4/2/8", 10, "Invalid parameter: PD state online"},
        {"virtualdrives", "2/2 status=0x1041 errno=16", 16, "Device or resource busy"},
        {"enclosures", "0x05010000 status=3 kind=4 scsi=2/0 sense=70000500000000000000000024", 2,
         text("MPI3_SCSI_STATUS_CHECK_CONDITION") + info + "(SenseFormat:112; SenseKey:5; ASC:36; ASCQ:0)"},
        {"configuration", "0x04010000 status=13 detail=1a00000000000700", 26,
         text("QX8_DCMD_STAT_EXT_OPERATION_IN_PROGRESS") + info +
             text("OPERATION_TYPE", text("QX8_OPERATION_LD_CC"))},
        {"energypack", "0x07010000 status=0x22 kind=1 ioc=0x8022 loginfo=0x30010403", 0x22,
         text("MPI3_IOCSTATUS_CONFIG_INVALID_PAGE") + " " +
             text("IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_MIN_CHIP_REV")},
        {"patrolread", "0x01040100 status=200", 200, "Failed with dcmd status: 200"},
        {"versions", "1/9 status=0x10000010", 0x10000010, text("VX8_ERR_UNKNOWN_MPI_REPLY_TYPE")},
        // A failure the report finds no code for keeps the command's status.
        {"controller", "0x01010000 status=5 kind=5", 5, "failure"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sim("fail vorlex8 5 " + c.failure), "ok") << c.family;
        const e2e::Response r = send(c.family);
        EXPECT_EQ(500, r.status) << c.family << " " << r.body;
        const Status s = statusOf(r);
        EXPECT_EQ(c.code, s.code) << c.family << " " << r.body;
        EXPECT_EQ(c.description, s.description) << c.family;
        sim("clear");
    }
    // Without a failure the same commands succeed.
    EXPECT_EQ(200, send("controller").status);
    EXPECT_EQ(200, send("energypack").status);
}

TEST_F(Gen8Failures, RequestsFailingAtOnceEachGetTheirOwnText)
{
    // The library calls take their turns under the command layer's lock;
    // each takes long enough that every request reports its failure while
    // another one's command is under way.
    ASSERT_EQ(sim("latency 50000"), "ok");
    ASSERT_EQ(sim("fail vorlex8 5 0x01010000 status=7 detail=0b00"), "ok");
    ASSERT_EQ(sim("fail vorlex8 6 0x01010000 status=8 detail=1600"), "ok");
    for (int round = 0; round < 3; ++round) {
        std::vector<e2e::Response> answers(4);
        std::vector<std::thread> clients;
        for (int i = 0; i < 4; ++i)
            clients.emplace_back([&answers, i] { answers[i] = send("controller", i % 2); });
        for (std::thread& t : clients) t.join();
        for (int i = 0; i < 4; ++i) {
            const Status s = statusOf(answers[i]);
            if (i % 2 == 0) {
                EXPECT_EQ(7, s.code) << answers[i].body;
                EXPECT_EQ(text("QX8_DCMD_STAT_INVALID_ID", "11"), s.description);
            } else {
                EXPECT_EQ(8, s.code) << answers[i].body;
                EXPECT_EQ(text("QX8_DCMD_STAT_DEVICE_NOT_FOUND", "22"), s.description);
            }
        }
    }
}

}  // namespace
