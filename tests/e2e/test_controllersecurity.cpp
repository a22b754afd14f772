// An older RAID controller's drive-security key through lighttpd: a
// controller with a JBOD drive that may be secured and a drive locked by a
// key the controller has yet to authenticate. Keys never reach the
// system log, and only a session with full access sees the key id and the
// key the controller suggests.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace std::chrono_literals;
using namespace jsonpath;

namespace {

using e2e::firstCode;

const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "SEC0", "sasAddress": "0x50000000000f0a00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "drives": [{"deviceId": 8, "port": 0, "state": "jbod", "security": "capable"},
              {"deviceId": 9, "port": 1, "security": "locked", "keyId": "OLD-KEY"}]}
]})";

const std::string SECURITY = "/1.0/servers/0/controllers/gen7/0/operations/SECURITY";

class ControllerSecurity : public e2e::LoggedInTest<ControllerSecurity> {
public:
    static constexpr const char* NAME = "controllersecurity";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    void SetUp() override
    {
        e2e::LoggedInTest<ControllerSecurity>::SetUp();
        if (rig == nullptr) return;
        ASSERT_EQ("ok", sim("patch 0 ctrl _QX_CTRL_INFO supportSecurity=1"));
        ASSERT_EQ(0u, sim("event 0 308").rfind("ok", 0));
        ASSERT_EQ("ok", sim("settle"));
    }
    static e2e::Response call(const std::string& method, const std::string& cookie, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + SECURITY, body, {cookie, "Content-Type: application/json"});
    }
    static json::Object descriptor(const std::string& cookie)
    {
        const e2e::Response r = call("GET", cookie);
        EXPECT_EQ(200, r.status) << r.body;
        return e2e::bodyOf(r);
    }
    static std::string allowed(const json::Object& d) { return compact(at(d, "value.properties.isAllowed")); }
    // The descriptor once the write's answer is in: the next read shows it.
    static void expect(long status, int code, const std::string& body)
    {
        const e2e::Response r = call("POST", *admin, body);
        EXPECT_EQ(status, r.status) << body << " " << r.body;
        EXPECT_EQ(code, firstCode(e2e::bodyOf(r))) << body;
    }
};

TEST_F(ControllerSecurity, EnableUnlockAndDisableFollowTheKeyState)
{
    // No key yet: ENABLE; the locked drive offers UNLOCK. The JBOD drive
    // is listed, to be secured by its own SECURITY: the controller's POST
    // does not take SECURE-JBOD, so its descriptor does not offer it.
    json::Object d = descriptor(*admin);
    EXPECT_EQ("[\"ENABLE\",\"DISABLE\",\"CHANGE\",\"UNLOCK\"]", compact(at(d, "value.properties.action")));
    EXPECT_EQ("[true,false,false,true]", allowed(d));
    EXPECT_EQ("[\"LKM\"]", compact(at(d, "value.parameters.allowedMode")));
    EXPECT_EQ("[\"" + rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/physicalDevices/8\"]",
              compact(at(d, "value.parameters.physicalDevices")));
    const std::string suggested = str(d, "value.parameters.securityKey");
    EXPECT_FALSE(suggested.empty());
    EXPECT_TRUE(static_cast<const json::Object&>(at(d, "value.parameters")).Has("securityKeyId"));
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0", str(d, "value.upon.uri"));

    // A read-only session sees neither the key data nor the drives to
    // secure, and is offered no action: it may run none.
    const json::Object viewed = descriptor(*viewer);
    EXPECT_EQ("[false,false,false,false]", allowed(viewed));
    const json::Object& viewedParameters = at(viewed, "value.parameters");
    EXPECT_FALSE(viewedParameters.Has("securityKeyId"));
    EXPECT_FALSE(viewedParameters.Has("securityKey"));
    EXPECT_FALSE(viewedParameters.Has("physicalDevices"));
    EXPECT_EQ(403, call("POST", *viewer, R"({"action": "DISABLE"})").status);

    const std::string key = "Zq7-Secret-Key-42";
    expect(200, 0,
           R"({"action": "ENABLE", "parameters": {"mode": "LKM", "securityKey": ")" + key +
               R"(", "securityKeyId": "ID-NEW", "passPhrase": "Pass-Phrase-9"}})");
    EXPECT_EQ("[false,true,true,true]", allowed(descriptor(*admin)));
    EXPECT_EQ("ID-NEW", str(descriptor(*admin), "value.parameters.securityKeyId"));

    // Without its key, or with one longer than the controller takes,
    // UNLOCK is refused before the controller; a wrong key fails there;
    // the right one unlocks the drive.
    const e2e::Response keyless = call("POST", *admin, R"({"action": "UNLOCK", "parameters": {}})");
    EXPECT_EQ(400, keyless.status) << keyless.body;
    EXPECT_EQ(e2e::firstDescription(keyless),
              "Schema validation error Additional Info: The request has no member \"parameters.verification\".");
    expect(400, 5002, R"({"action": "UNLOCK", "parameters": {"verification": ")" + std::string(33, 'k') + R"("}})");
    const e2e::Response wrong = call("POST", *admin, R"({"action": "UNLOCK", "parameters": {"verification": "nope"}})");
    EXPECT_EQ(500, wrong.status) << wrong.body;
    expect(200, 0, R"({"action": "UNLOCK", "parameters": {"verification": ")" + key + R"("}})");
    EXPECT_EQ("[false,true,true,false]", allowed(descriptor(*admin)));

    const std::string next = "Zq7-Other-Key-77";
    expect(200, 0,
           R"({"action": "CHANGE", "parameters": {"mode": "LKM", "securityKey": ")" + next + R"(", "verification": ")" +
               key + R"("}})");
    expect(200, 0, R"({"action": "DISABLE"})");
    EXPECT_EQ("[true,false,false,false]", allowed(descriptor(*admin)));

    for (const std::string& secret : {key, next, std::string("Pass-Phrase-9"), suggested})
        EXPECT_FALSE(rig->log().contains(secret)) << "the log holds " << secret;
}

TEST_F(ControllerSecurity, BadKeyRequestsAreRefusedBeforeTheController)
{
    const std::string longKey(33, 'k');
    const std::string longId(256, 'i');
    // A member the action needs is named; an action the descriptor offers
    // false (CHANGE without a key) is refused as not allowed, whatever the
    // body holds.
    const struct {
        std::string body;
        int code;
        std::string named = std::string();
    } cases[] = {
        {R"({})", 69633},
        {R"({"action": "enable"})", 69633},
        {R"({"action": "SECURE-JBOD"})", 69633},
        {R"({"action": 1})", 69633},
        {R"({"action": "ENABLE"})", 69633, "parameters.mode"},
        {R"({"action": "ENABLE", "parameters": "LKM"})", 69633, "parameters.mode"},
        {R"({"action": "ENABLE", "parameters": {}})", 69633, "parameters.mode"},
        {R"({"action": "ENABLE", "parameters": {"mode": "lkm", "securityKey": "abc"}})", 5002},
        {R"({"action": "ENABLE", "parameters": {"mode": "LKM", "securityKey": ")" + longKey + R"("}})", 5002},
        {R"({"action": "ENABLE", "parameters": {"mode": "LKM", "securityKey": "k", "passPhrase": ")" + longKey +
             R"("}})",
         5002},
        {R"({"action": "ENABLE", "parameters": {"mode": "LKM", "securityKey": "k", "securityKeyId": ")" + longId +
             R"("}})",
         5002},
        {R"({"action": "CHANGE", "parameters": {"mode": "LKM", "verification": "k"}})", 69637},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("POST", *admin, c.body);
        EXPECT_EQ(400, r.status) << c.body << " " << r.body;
        EXPECT_EQ(c.code, firstCode(e2e::bodyOf(r))) << c.body;
        if (!c.named.empty()) {
            EXPECT_EQ(e2e::firstDescription(r),
                      "Schema validation error Additional Info: The request has no member \"" + c.named + "\".")
                << c.body;
        }
    }
    // Nothing reached the controller: still no key.
    EXPECT_EQ("true", compact(at(descriptor(*admin), "value.properties.isAllowed.0")));
    // A key of exactly 32 characters and a key id of 255 are taken whole.
    expect(200, 0,
           R"({"action": "ENABLE", "parameters": {"mode": "LKM", "securityKey": ")" + std::string(32, 'k') +
               R"(", "securityKeyId": ")" + std::string(255, 'i') + R"("}})");
    EXPECT_EQ(std::string(255, 'i'), str(descriptor(*admin), "value.parameters.securityKeyId"));
    expect(200, 0, R"({"action": "DISABLE"})");
}

}  // namespace
