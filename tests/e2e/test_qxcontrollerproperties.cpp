// A QX controller's settings changed through lighttpd with one PUT: exactly
// the named fields change in the simulated controller's records, both the
// basic and the extended record when both are named, settings the
// controller does not support are skipped, a refused body or a read-only
// user changes nothing, and a controller that takes the change for the next
// reboot says so.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"
#include "libsysbase/System.h"

using namespace jsonpath;

namespace {

const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";

class PropertyUpdate : public e2e::LoggedInTest<PropertyUpdate> {
public:
    static constexpr const char* NAME = "qxproperties";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response put(const std::string& body, const std::string& cookie)
    {
        return rig->request("PUT", rig->uriPrefix() + CONTROLLER, body, {cookie, "Content-Type: application/json"});
    }
    // The simulated controller's stored settings, byte by byte.
    static std::vector<unsigned> stored(const char* record = "properties")
    {
        json::Object dump;
        json::Reader::Read(dump, sim("dump"));
        std::vector<unsigned> bytes;
        for (const json::UnknownElement& b : static_cast<const json::Array&>(at(dump, "controllers.0")[record]))
            bytes.push_back(unsigned(static_cast<const json::Number&>(b).Value()));
        return bytes;
    }
    static unsigned word(const std::vector<unsigned>& bytes, std::size_t at) { return bytes[at] | bytes[at + 1] << 8; }
};

TEST_F(PropertyUpdate, ChangesExactlyTheNamedFieldsOfBothRecords)
{
    const std::vector<unsigned> before = stored();
    const e2e::Response r = put(R"({"operationRate": {"rebuildPercentage": 60, "ccPercentage": 45},
        "enableScsiUnmap": false, "powerSaving": {"enableSpinDownHS": false, "spinDownTimeInMin": 90},
        "NVMeThermalPollIntervalInSec": 30, "pdSpindownAtShutdown": {"enableSpindownSATASSDs": true},
        "unknownSetting": 7})",
                                *admin);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body.find("\"code\" : 0"), r.body.find("\"code\""));
    std::vector<unsigned> expected = before;
    expected[18] = 1;  // the alarm, stored as the controller reports it
    expected[8] = 60;
    expected[11] = 45;
    expected[36] |= 0x20;  // unmap switched off
    expected[33] |= 0x10;  // hot spares kept spinning
    expected[38] = 90;
    expected[39] = 0;
    expected[66] |= 0x04;
    expected[72] = 30;
    expected[73] = 0;
    EXPECT_EQ(stored(), expected);

    // An empty rate object writes the record back unchanged.
    ASSERT_EQ(put(R"({"operationRate": {}})", *admin).status, 200);
    EXPECT_EQ(stored(), expected);

    // The snapshot dumps kept across boots are their own record.
    ASSERT_EQ(put(R"({"snapDump": {"bootPersistence": {"count": 3}}})", *admin).status, 200);
    EXPECT_EQ(stored("snapdumpProperties")[0], 3u);
}

TEST_F(PropertyUpdate, RefusedBodiesUnsupportedSettingsAndReadOnlyUsersChangeNothing)
{
    const std::vector<unsigned> before = stored();
    const struct {
        const char* body;
        int status;
        int code;
    } cases[] = {
        {"{}", 400, 5002},
        {R"({"somethingElse": true})", 400, 5002},
        // Not supported by the simulated controller, or not a type it knows.
        {R"({"SODPLCapture": true})", 400, 5002},
        {R"({"SESAssociationTypeInMultiPathConfig": "port"})", 400, 5002},
        // Values that do not fit their field, or of another type: refused, not cut.
        {R"({"operationRate": {"rebuildPercentage": 300}})", 400, 5002},
        {R"({"operationRate": {"rebuildPercentage": -1}})", 400, 5002},
        {R"({"powerSaving": {"spinDownTimeInMin": 70000}})", 400, 5002},
        {R"({"operationRate": 5})", 400, 5002},
        {R"({"enableScsiUnmap": "yes", "operationRate": {"bgiPercentage": 10}})", 400, 5002},
        {R"({"snapDump": {"bootPersistence": {"count": 256}}})", 400, 5002},
    };
    for (const auto& c : cases) {
        const e2e::Response r = put(c.body, *admin);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(num(e2e::bodyOf(r), "status.0.code"), c.code) << c.body;
    }
    const e2e::Response viewer403 = put(R"({"operationRate": {"bgiPercentage": 10}})", *viewer);
    EXPECT_EQ(viewer403.status, 403) << viewer403.body;
    EXPECT_EQ(stored(), before);

    const e2e::Response badId =
        rig->request("PUT", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/4294967296",
                     R"({"operationRate": {"bgiPercentage": 10}})", {*admin, "Content-Type: application/json"});
    EXPECT_EQ(badId.status, 404) << badId.body;
    EXPECT_EQ(stored(), before);
}

TEST_F(PropertyUpdate, AWriteTheControllerRefusesIsAFailureAndChangesNothing)
{
    const std::vector<unsigned> before = stored();
    ASSERT_EQ(sim("fail * 0 0x01020200 status=0x0C count=1"), "ok");
    const e2e::Response r = put(R"({"operationRate": {"bgiPercentage": 21}})", *admin);
    sim("clear");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(num(e2e::bodyOf(r), "status.0.code"), 12) << r.body;
    EXPECT_FALSE(e2e::bodyOf(r).Has("value"));
    EXPECT_EQ(stored(), before);
}

// A new login is asked for only on a host reached through this one: server
// "0" is this host. A marked id names a host of another domain, which
// this server does not serve.
TEST_F(PropertyUpdate, AChangeForTheNextRebootIsAnsweredWithItsNotes)
{
    ASSERT_EQ(sim("fail * 0 0x01020200 status=116 count=1"), "ok");
    const e2e::Response r = put(R"({"operationRate": {"bgiPercentage": 20}})", *admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    ASSERT_EQ(size(body, "status"), 2u) << r.body;
    EXPECT_EQ(num(body, "status.0.code"), 0);
    EXPECT_EQ(num(body, "status.1.code"), 69642);
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(body, "value.isRebootRequired")).Value());

    if (utils::System::get_instance()->getMACAddress() == "0") return;  // a host without an address answers it
    const e2e::Response marked =
        rig->request("PUT", rig->uriPrefix() + "/1.0/servers/peer.zaltra.invalid/controllers/gen7/0",
                     R"({"operationRate": {"bgiPercentage": 20}})", {*admin, "Content-Type: application/json"});
    EXPECT_EQ(marked.status, 410) << marked.body;
}

}  // namespace
