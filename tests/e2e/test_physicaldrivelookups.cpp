// Every verb of a physical drive finds the device as its GET does, on both
// generations: the enclosure's SES device 12 of gen8/1, the expander 252
// and the SGPIO device 250 that gen7/0 lists beside its drives, gen7/2's
// expander 30 and ids no controller holds answer each descriptor, POST
// and PUT as their GET answers them, and the simulator's model is left as
// it was.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using e2e::firstCode;
using nlohmann::json;

const std::string CONTROLLERS = "/1.0/servers/0/controllers/";

struct Verb {
    const char* method;
    const char* tail;  // below the device's address
    const char* body;
};

// The operations both generations serve, each asked as its descriptor and
// with an action of its POST that would change the device.
const Verb BOTH[] = {
    {"GET", "/operations", ""},
    {"GET", "/operations/REBUILD", ""},
    {"POST", "/operations/REBUILD", R"({"action": "START"})"},
    {"GET", "/operations/COPYBACK", ""},
    {"POST", "/operations/COPYBACK", R"({"action": "START"})"},
    {"GET", "/operations/STATE-CHANGE", ""},
    {"POST", "/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "JBOD"}})"},
    {"GET", "/operations/CLEAR", ""},
    {"POST", "/operations/CLEAR", R"({"action": "START"})"},
    {"GET", "/operations/LOCATE", ""},
    {"POST", "/operations/LOCATE", R"({"action": "START"})"},
    {"GET", "/operations/REMOVAL", ""},
    {"POST", "/operations/REMOVAL", R"({"action": "PREPARE"})"},
    {"GET", "/operations/SPARE", ""},
    {"POST", "/operations/SPARE", R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})"},
    {"GET", "/operations/ERASE", ""},
    {"POST", "/operations/ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"},
    {"GET", "/operations/SECURITY", ""},
    {"POST", "/operations/SECURITY", R"({"action": "ENABLE"})"},
    {"GET", "/operations/INITIALIZATION", ""},
    {"POST", "/operations/INITIALIZATION", R"({"action": "START"})"},
    {"GET", "/operations/MARK-MISSING", ""},
    {"POST", "/operations/MARK-MISSING", R"({"action": "SET"})"},
    {"GET", "/operations/REPLACE-MISSING", ""},
    {"POST", "/operations/REPLACE-MISSING", R"({"action": "SET"})"},
    {"GET", "/operations/REPORT", ""},
    {"POST", "/operations/REPORT", R"({"action": "DOWNLOAD"})"},
    {"GET", "/operations/PATROL-READ", ""},
    {"GET", "/operations/SANITIZE", ""},
    {"POST", "/operations/SANITIZE", R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE"}})"},
};
const Verb GEN8_ONLY[] = {
    {"GET", "/luns", ""},
    {"GET", "/luns/0", ""},
    {"GET", "/operations/SPARE-PROTECTED", ""},
    {"GET", "/operations/REPROVISION", ""},
    {"POST", "/operations/REPROVISION", R"({"action": "START"})"},
    {"GET", "/operations/REPROVISION-BY-PSID", ""},
    {"POST", "/operations/REPROVISION-BY-PSID", R"({"action": "START", "parameters": {"verification": "x"}})"},
    {"GET", "/operations/NVME-RECONFIGURE", ""},
    {"POST", "/operations/NVME-RECONFIGURE", R"({"action": "START"})"},
};

class PhysicalDriveLookups : public e2e::LoggedInTest<PhysicalDriveLookups> {
public:
    static constexpr const char* NAME = "physicaldrivelookups";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"});
    }

    // Every verb of the device answers the status and code of its GET.
    static void expectAnsweredAsItsGet(const std::string& controller, int device)
    {
        const bool gen8 = controller.rfind("gen8", 0) == 0;
        const std::string drive = CONTROLLERS + controller + "/physicalDevices/" + std::to_string(device);
        SCOPED_TRACE(drive);
        const e2e::Response got = call("GET", drive);
        ASSERT_GE(got.status, 400) << got.body;
        ASSERT_EQ(firstCode(got), 69634) << got.body;
        std::vector<Verb> verbs(std::begin(BOTH), std::end(BOTH));
        if (gen8) verbs.insert(verbs.end(), std::begin(GEN8_ONLY), std::end(GEN8_ONLY));
        for (const Verb& v : verbs) {
            const e2e::Response r = call(v.method, drive + v.tail, v.body);
            EXPECT_EQ(r.status, got.status) << v.method << " " << v.tail << " " << r.body;
            EXPECT_EQ(firstCode(r), 69634) << v.method << " " << v.tail << " " << r.body;
        }
        if (!gen8) {
            // The older legacy addresses of the drive.
            const std::string legacy = "/1.0/controller/" + controller + "/physicaldevice/" + std::to_string(device);
            for (const Verb& v : {Verb{"PUT", "", R"({"globalSpare": true})"}, Verb{"GET", "/support_", ""}}) {
                const e2e::Response r = call(v.method, legacy + v.tail, v.body);
                EXPECT_EQ(r.status, got.status) << v.method << " " << legacy << v.tail << " " << r.body;
                EXPECT_EQ(firstCode(r), 69634) << v.method << " " << legacy << v.tail << " " << r.body;
            }
        }
    }
};

// The devices a controller lists beside its drives, and ids it does not
// hold at all: nothing starts on any of them.
TEST_F(PhysicalDriveLookups, ADeviceItsGetDoesNotAnswerIsReachedByNoVerb)
{
    const json before = model();
    const struct {
        const char* controller;
        int device;
    } devices[] = {
        {"gen8/1", 12}, {"gen7/0", 252}, {"gen7/0", 250}, {"gen7/2", 30}, {"gen8/1", 200}, {"gen7/0", 200},
    };
    for (const auto& d : devices) expectAnsweredAsItsGet(d.controller, d.device);
    for (const std::string& changed : changedSince(before)) ADD_FAILURE() << "changed " << changed;
}

}  // namespace
