// Controller events as a long-polling client receives them: the simulated
// controllers raise them, the monitor's event producer builds their
// properties with the event library and publishes them, and the hub hands
// them out through lighttpd.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "../common/SimControl.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::names;

// Raises events through the simulator's control file and checks the properties that a client gets
// by polling. One server rig and its folder are built for the suite and shared by its tests, while
// each test logs in for a session of its own. A test logs in first, then raises the event with
// sim, and waitFor polls from location to location until the expected type id turns up. An empty
// object from waitFor means that the event did not come, so the tests check for that before they
// read members.
class EventDescription : public ::testing::Test {
protected:
    // Without the wrapper library both pointers stay null and SetUp skips each test. The folder
    // comes first, because the accounts and the control file are placed in it before the server
    // starts.
    static void SetUpTestSuite()
    {
        if (e2e::nssWrapperLibrary().empty()) return;
        folder = new std::string(e2e::uniqueTempDir("zaltra-e2e-events"));
        e2e::RigOptions options;
        e2e::useFixtureAccounts(options, *folder);
        options.env["ZALTRA_SIM_CONTROL"] = *folder + "/control";
        // Fixes the server's time zone, so that event times do not depend on the host's setting.
        options.env["TZ"] = "UTC0";
        options.config = {"event_grouping_time_gap = 0", "max_event_response_time = 2"};
        rig = new e2e::ServerRig(options);
    }
    // The rig goes before the folder, as the server works with files in it. Deleting null is
    // harmless, but the folder's name may be read just when there is one, which is not the case
    // after a skipped setup.
    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
        if (folder != nullptr) e2e::removeTree(*folder);
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        // A skip in SetUp keeps googletest from running the test body, which would use the null
        // rig.
        if (rig == nullptr) GTEST_SKIP() << "libnss_wrapper.so (package libnss-wrapper) is not installed";
    }

    // The state of one polling session: the cookie sent with each poll, and the address for the
    // next one, which waitFor moves on.
    struct Client {
        std::string cookie;
        std::string next;
    };
    // The login asks for event monitoring, and its answer names the address of the first poll
    // under uris.eventMonitoring.
    static Client login()
    {
        const e2e::Response r =
            rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login",
                         e2e::loginBody("opsadmin", "Adm1n-pass", ", \"isEventMonitoringEnabled\": true"));
        EXPECT_EQ(200, r.status) << r.body;
        Client c;
        c.cookie = e2e::cookieHeader(r);
        // Copied, since bodyOf returns a temporary that is gone after this statement.
        const json::Object value = static_cast<const json::Object&>(e2e::bodyOf(r)["value"]);
        c.next = static_cast<const json::String&>(static_cast<const json::Object&>(value["uris"])["eventMonitoring"])
                     .Value();
        return c;
    }
    // Polls for up to ten seconds until an event of the type id comes.
    static json::Object waitFor(Client& c, double typeId)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const e2e::Response r = rig->request("GET", c.next, "", {c.cookie});
            // Any other status ends the wait early, and the caller sees the same empty object as
            // after a timeout.
            if (r.status != 200) break;
            auto at = r.headers.find("location");
            // Taken over before the values are looked at, because an answer without events can
            // also move the address on.
            if (at != r.headers.end()) c.next = at->second;
            const json::Object body = e2e::bodyOf(r);
            if (!body.Has("values")) continue;
            for (const auto& v : static_cast<const json::Array&>(body["values"])) {
                const json::Object& p =
                    static_cast<const json::Object&>(static_cast<const json::Object&>(v)["properties"]);
                // Returns the first match. Further events in the same answer are not kept, so a
                // later waitFor does not look at them again.
                if (p.Has("typeId") && static_cast<const json::Number&>(p["typeId"]).Value() == typeId) return p;
            }
        }
        return json::Object();
    }
    static std::string sim(const std::string& line) { return testsupport::simControl(*folder + "/control", line); }
    static std::string text(const json::Object& o, const char* name)
    {
        return static_cast<const json::String&>(o[name]).Value();
    }

    static e2e::ServerRig* rig;
    static std::string* folder;
};
e2e::ServerRig* EventDescription::rig = nullptr;
std::string* EventDescription::folder = nullptr;

TEST_F(EventDescription, AFailedDriveReachesTheClientAsOneCompleteEvent)
{
    // The session has to exist before the drive fails, so that the event is raised while this
    // client is being served.
    Client c = login();
    ASSERT_EQ(sim("pd 0 9 fail"), "ok");
    const json::Object p = waitFor(c, 114);
    ASSERT_FALSE(p.Empty()) << "no drive state event came";

    // The hub drops the members only its rebuilding reads and puts the
    // rebuilt "message" and "parameters" last.
    // The producer names the generation first and the server and the
    // controller's SAS address after the description's members.
    const std::vector<std::string> order = {
        "_generation_", "displayId",    "isUseForUpdate", "controllerId", "sequenceNumber",
        "typeId",       "type",         "dateTime",       "messageFormat", "isPersistent",
        "isDuringBoot", "originator",   "locale",         "severity",     "actions",
        "affectedElements", "systemId", "sasAddress",     "message",      "parameters"};
    // Compares the whole list, so a missing, added or moved member fails the test.
    EXPECT_EQ(names(p), order);
    EXPECT_EQ(text(p, "type"), "PD_STATE_CHANGE");
    EXPECT_EQ(text(p, "messageFormat"), "Controller {0}: State change on PD {1} from {2} to {3}");
    const std::string message = text(p, "message");
    // Slot 1 of the first enclosure; its connector and position come once the
    // drive route answers (until then "-" and 0).
    EXPECT_NE(message.find(":1 (EnclosureId: 0; DeviceId: 9) "), std::string::npos) << message;
    // The event must name both states, the one before the failure and the one after it.
    EXPECT_NE(message.find(" from Online to Failed"), std::string::npos) << message;
    EXPECT_EQ(text(p, "dateTime").find("20"), 0u) << text(p, "dateTime");
    // The local server's events carry the host's MAC address text.
    const std::string server = text(p, "systemId");
    EXPECT_FALSE(server.empty());
    EXPECT_EQ(text(p, "sasAddress").rfind("0x", 0), 0u) << text(p, "sasAddress");
    const json::Array& locale = p["locale"];
    ASSERT_EQ(locale.Size(), 1u);
    EXPECT_EQ(static_cast<const json::String&>(locale[0]).Value(), "PHYSICALDEVICE");
    const json::Array& elements = p["affectedElements"];
    ASSERT_EQ(elements.Size(), 1u);
    const json::Object& element = elements[0];
    EXPECT_EQ(text(element, "type"), "PHYSICAL-DEVICE");
    const std::string uri = text(element, "uri");
    // The expected address is put together from the event's own systemId and controllerId. The
    // number is cast to int first, since std::to_string of a double would write 0 as "0.000000".
    EXPECT_EQ(uri, rig->uriPrefix() + "/1.0/servers/" + server + "/controllers/gen7/" +
                       std::to_string(static_cast<int>(static_cast<const json::Number&>(p["controllerId"]).Value())) +
                       "/physicalDevices/9");
}

TEST_F(EventDescription, AGen8LogicalDriveCreatedCarriesItsGenerationsMembers)
{
    Client c = login();
    // The underscores of the text arrive as blanks in the message: Created_VD_00 is read back as
    // "Created VD 00".
    const std::string raised = sim("event 5 138 id=0 locale=1 text=Created_VD_00");
    ASSERT_EQ(raised.rfind("ok", 0), 0u) << raised;
    // The awaited id is 348 + 0x2000 = 348 + 8192 = 8540 and is not derived from the raised code
    // 138. The drive's event below is awaited as 638 + 8192 = 8830.
    const json::Object p = waitFor(c, 348 + 0x2000);
    ASSERT_FALSE(p.Empty()) << "no Gen8 logical-drive event came";
    EXPECT_FALSE(p.Has("EPD"));
    EXPECT_EQ(text(p, "type"), "LD_CREATED");
    // The message is the controller's own text, behind the controller's label.
    EXPECT_EQ(text(p, "message"), "Controller ID: 0 Created VD 00");
    EXPECT_EQ(text(p, "originator"), "FW");
    const json::Array& elements = p["affectedElements"];
    ASSERT_EQ(elements.Size(), 1u);
    const std::string uri = text(static_cast<const json::Object&>(elements[0]), "uri");
    EXPECT_NE(uri.find("/controllers/gen8/"), std::string::npos) << uri;
    EXPECT_NE(uri.find("/virtualDrives/"), std::string::npos) << uri;

    // A drive's state change names the drive and its place.
    ASSERT_EQ(sim("pd 5 1 fail"), "ok");
    // Uses the same client, so polling continues after the logical drive's event without a new
    // login.
    const json::Object drive = waitFor(c, 638 + 0x2000);
    ASSERT_FALSE(drive.Empty()) << "no Gen8 drive event came";
    const json::Array& driveElements = drive["affectedElements"];
    ASSERT_EQ(driveElements.Size(), 1u);
    const json::Object& element = driveElements[0];
    EXPECT_EQ(text(element, "type"), "PHYSICAL-DEVICE");
    EXPECT_NE(text(element, "uri").find("/controllers/gen8/"), std::string::npos);
    EXPECT_NE(text(element, "uri").find("/physicalDevices/"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(EventDescription, InjectedEventsCarryTheirFlagsTimesAndArgumentBytes)
{
    Client c = login();
    // An older-generation text argument, not persistent, five seconds after boot.
    ASSERT_EQ(sim("event 0 2 argtype=18 locale=32 flags=1 boot=5 arg=0:48656c6c6f").rfind("ok", 0), 0u);
    json::Object p = waitFor(c, 2);
    ASSERT_FALSE(p.Empty());
    EXPECT_EQ(text(p, "dateTime"), "05 seconds from Reboot");
    EXPECT_FALSE(static_cast<const json::Boolean&>(p["isPersistent"]).Value());
    // The five argument bytes written in hexadecimal on the control line come out as the text
    // "Hello" at the end of the message.
    EXPECT_EQ(text(p, "message"), "Controller 0: Firmware version Hello");
    EXPECT_EQ(static_cast<const json::String&>(static_cast<const json::Array&>(p["locale"])[0]).Value(),
              "CONTROLLER");

    // Gen8: a hexadecimal value, made by the library, 31 seconds after boot.
    ASSERT_EQ(sim("event 5 463 argtype=1 flags=2 boot=31 arg=0:401f").rfind("ok", 0), 0u);
    p = waitFor(c, 463 + 0x2000);
    ASSERT_FALSE(p.Empty());
    // The time since boot is written in hexadecimal for this generation: 31 x 1000 = 31000, which
    // is 0x7918. The older generation's event above shows its 5 as the decimal "05".
    EXPECT_EQ(text(p, "dateTime"), "0x7918 seconds from Reboot");
    EXPECT_EQ(text(p, "originator"), "VX");
    EXPECT_TRUE(static_cast<const json::Boolean&>(p["isPersistent"]).Value());

    // Malformed lines are answered with an error: two bytes from offset 95 run beyond that offset,
    // 16777216 is 2 to the power of 24 and so one more than 24 bits hold, and "4x" is not a pair
    // of hexadecimal digits.
    EXPECT_EQ(sim("event 0 2 arg=95:0102").rfind("error", 0), 0u);
    EXPECT_EQ(sim("event 0 2 boot=16777216").rfind("error", 0), 0u);
    EXPECT_EQ(sim("event 0 2 arg=0:4x").rfind("error", 0), 0u);
}

}  // namespace
