// A Gen8 controller's drive security, pinned cache and settings through lighttpd,
// on the default simulated topology (Gen8 controllers 0 and 1 are the
// model's controllers 5 and 6; controller 1 holds a locked drive, 10).
// The simulated controllers take drive security once their information
// is patched to say so.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;
using e2e::flags;
using e2e::names;
using e2e::texts;

// Ends in a slash so that a controller number follows directly. The server's URI prefix is not
// part of it: call() puts that in front, so a URI read from an answer is compared with
// rig->uriPrefix() + P + the rest.
const std::string P = "/1.0/servers/0/controllers/gen8/";
// This and the next two name route controller 0, which is controller 5 in the lines sent to the
// simulator. Tests of controller 1 build their own path.
const std::string SECURITY = P + "0/operations/SECURITY";
const std::string PINNED = P + "0/operations/PINNED-CACHE";
const std::string DEFAULTS = P + "0/operations/FACTORY-DEFAULTS";

// Presence is tested by letting at() throw. Anything thrown counts as absent, so a path that runs
// through a value of the wrong kind gives false too, not an error.
bool has(const json::Object& body, const std::string& path)
{
    try {
        at(body, path);
        return true;
    } catch (...) {
        return false;
    }
}

// The actions of the security descriptor, in its order.
enum { ENABLE, DISABLE, CHANGE, UNLOCK, CLEAR_ESCROW, SID_OWNERSHIP };

// The helpers are static and work on the rig, sessions and folder that the base class shares
// between the tests. A test may therefore patch the model as it likes, as TearDown puts it back,
// but it must not count on what an earlier test left.
class Gen8ControllerSettings : public e2e::LoggedInTest<Gen8ControllerSettings> {
public:
    static constexpr const char* NAME = "gen8controllersettings";
    // The simulator learns its trace file through the environment. The name has to stay the one
    // trace() opens: a file that cannot be opened reads as an empty text, in which no secret would
    // ever be found.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    // GoogleTest runs this after a failed ASSERT as well, so a test that stops halfway still hands
    // on a fresh model.
    void TearDown() override
    {
        // Without a rig there is neither a simulator to reset nor a server to ask.
        if (rig == nullptr) return;
        // The reset has to come before the refresh, or the server would read the old model again
        // and keep it for the next test.
        sim("reset");
        refreshBoth();
    }

    // The cached controller records are read again after the model changed beneath them.
    static void refreshBoth()
    {
        // Both controllers are refreshed whichever one was changed. EXPECT lets the loop go on to
        // the second when the first one fails.
        for (const char* controller : {"0", "1"})
            EXPECT_EQ(call("POST", P + controller + "/operations/refresh").status, 200) << controller;
    }
    // Changes the model and brings the server's records in line, so the next request sees the new
    // state. A test that used sim() alone would have to call refreshBoth() itself.
    static void simChange(const std::string& line)
    {
        // ASSERT leaves this function, not the test that called it: on a line the simulator does
        // not take, the refresh is skipped, the failure is recorded and the test runs on.
        ASSERT_EQ(sim(line), "ok") << line;
        refreshBoth();
    }

    // Sends one request, by default as the administrator. The path comes without the server's
    // prefix, and a session is a whole header line, since it goes into the header list as it
    // stands.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string* session = nullptr)
    {
        // A write without a body is sent as "{}", so the answer is about missing members and not
        // about an empty text. POST with "" and POST with "{}" are thus the same request here.
        const std::string sent = method == "GET" || !body.empty() ? body : "{}";
        return rig->request(method, rig->uriPrefix() + path, sent,
                            {session ? *session : *admin, "Content-Type: application/json"});
    }
    // Reads a document that must answer 200. As it returns a value it cannot use ASSERT: after a
    // failure the body is parsed all the same, and the caller's own lookups are likely to fail
    // next.
    static json::Object descriptor(const std::string& path, const std::string* session = nullptr)
    {
        const e2e::Response r = call("GET", path, "", session);
        EXPECT_EQ(r.status, 200) << r.body;
        return e2e::bodyOf(r);
    }
    // The file is opened and read whole at each call, so the text includes what was written since
    // the last one.
    static std::string trace()
    {
        std::ifstream in(*folder + "/trace.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Model controller 5 or 6 takes drive security: keys, unlocking, escrow keys and SID ownership.
    static void guarded(int model)
    {
        // The number is the model's, 5 or 6, not the 0 or 1 of the route. The change goes through
        // simChange, so the descriptor reflects the support at the next read.
        simChange("patch " + std::to_string(model) +
                  " ctrl QX8_CTRL_STATIC_INFO supportGuardane=1 foreignConfigImport=1 supportEscrowKeyClear=1 "
                  "supportSIDCredentialMgmt=1");
    }
};

// One chain of states, in which each step needs the one before: no key, a key through ENABLE, a
// refused second key, changes there and back, escrow keys cleared, no key again. Moving a step
// changes what the later ones must expect.
TEST_F(Gen8ControllerSettings, TheDescriptorFollowsTheKeyThroughEnableChangeAndDisable)
{
    // Comes before the first read, since the expected flags are those of a controller that
    // supports keys but holds none.
    guarded(5);
    json::Object body = descriptor(SECURITY);
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "parameters", "properties"}));
    EXPECT_EQ(str(body, "value.upon.uri"), rig->uriPrefix() + P + "0");
    EXPECT_EQ(names(body, "value.properties"), (std::vector<std::string>{"type", "subType", "action", "isAllowed",
                                                                          "isProgressAvailable", "state",
                                                                          "isRebootRequired"}));
    EXPECT_EQ(texts(body, "value.properties.action"),
              (std::vector<std::string>{"ENABLE", "DISABLE", "CHANGE", "UNLOCK", "CLEAR-ESCROW", "SIDOwnership"}));
    std::vector<bool> allowed = flags(body, "value.properties.isAllowed");
    // Stops the test on a list of another length, because the enum indexes below are not range
    // checked by the vector.
    ASSERT_EQ(allowed.size(), 6u);
    // Without a key there is nothing to disable, change or clear, and no drive to unlock, so
    // ENABLE and SIDOwnership are the two offered.
    EXPECT_EQ((std::vector<bool>{allowed[ENABLE], allowed[DISABLE], allowed[CHANGE], allowed[UNLOCK],
                                 allowed[CLEAR_ESCROW], allowed[SID_OWNERSHIP]}),
              (std::vector<bool>{true, false, false, false, false, true}));
    EXPECT_EQ(str(body, "value.parameters.securityKeyId"), "SIMKEYID-SIMG80001");
    // rfind with position 0 tests for a prefix: it gives 0 when the text starts so and npos
    // otherwise. What follows the prefix is left open.
    EXPECT_EQ(str(body, "value.parameters.securityKey").rfind("Sim-Suggested#Key", 0), 0u);
    EXPECT_EQ(num(body, "value.parameters.keyIdLength"), 255);
    EXPECT_EQ(num(body, "value.parameters.maxLockKeyLength"), 32);
    EXPECT_EQ(texts(body, "value.parameters.allowedMode"), (std::vector<std::string>{"LKM"}));
    EXPECT_EQ(num(body, "value.parameters.currentOwnership"), 1);
    EXPECT_EQ(num(body, "value.parameters.pendingOwnership"), 0);
    EXPECT_EQ(num(body, "value.parameters.defaultSIDOwnership"), 1);
    EXPECT_EQ(texts(body, "value.parameters.supportedSIDOwnership"), (std::vector<std::string>{"MSID", "FW"}));
    // The self-encrypting drive 5 is under SID control.
    EXPECT_EQ(texts(body, "value.parameters.SIDPhysicalDevices"),
              (std::vector<std::string>{rig->uriPrefix() + P + "0/physicalDevices/5"}));

    // A read-only session sees no key texts and no drives, and is offered
    // nothing: the route takes full access only.
    json::Object viewed = descriptor(SECURITY, viewer);
    EXPECT_EQ(flags(viewed, "value.properties.isAllowed"),
              (std::vector<bool>(6, false)));
    EXPECT_FALSE(has(viewed, "value.parameters.securityKeyId"));
    EXPECT_FALSE(has(viewed, "value.parameters.securityKey"));
    EXPECT_FALSE(has(viewed, "value.parameters.SIDPhysicalDevices"));

    // Three different texts, none contained in another, so that the search at the end can say
    // which of them got out.
    const std::string key = "E2e#Secret-Key1", second = "E2e#Second-Key2", passphrase = "E2e#Pass-Phrase3";
    // The passphrase goes along with the key here, and the next read offers CLEAR-ESCROW. The step
    // that clears the escrow keys builds on this.
    e2e::Response r = call("POST", SECURITY,
                           "{\"action\": \"ENABLE\", \"parameters\": {\"mode\": \"LKM\", \"securityKeyId\": "
                           "\"e2e-key-id\", \"securityKey\": \"" + key + "\", \"passPhrase\": \"" + passphrase + "\"}}");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0);
    body = descriptor(SECURITY);
    allowed = flags(body, "value.properties.isAllowed");
    // The flags have turned round: with a key held, ENABLE is gone, and DISABLE, CHANGE and
    // CLEAR-ESCROW are offered. UNLOCK and SIDOwnership are left out of this comparison.
    EXPECT_EQ((std::vector<bool>{allowed[ENABLE], allowed[DISABLE], allowed[CHANGE], allowed[CLEAR_ESCROW]}),
              (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(str(body, "value.parameters.securityKeyId"), "e2e-key-id");

    // A second key is refused as the descriptor offers no ENABLE; a change
    // must name the current key, and after it only the new one does.
    r = call("POST", SECURITY, "{\"action\": \"ENABLE\", \"parameters\": {\"mode\": \"LKM\", \"securityKey\": \"" +
                                   second + "\"}}");
    // 400 with 69637 is the server's own refusal of an action that is not offered. A refusal by
    // the controller shows as 500, as in the changes below.
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);
    // The new key travels as "securityKey" and the current one as "verification", so the arguments
    // read in the order from, to, while the body names them the other way round.
    const auto change = [&](const std::string& from, const std::string& to) {
        return call("POST", SECURITY,
                    "{\"action\": \"CHANGE\", \"parameters\": {\"mode\": \"LKM\", \"securityKey\": \"" + to +
                        "\", \"verification\": \"" + from + "\"}}");
    };
    // The controller holds key, so naming second as the current one fails. After key to second
    // succeeds, naming key fails in its turn, and second to key puts the first key back. The two
    // 500s show that a failed change leaves the held key as it was.
    EXPECT_EQ(change(second, key).status, 500);
    r = change(key, second);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(change(key, key).status, 500);
    EXPECT_EQ(change(second, key).status, 200);

    // The escrow keys are cleared once; a second clear finds none.
    r = call("POST", SECURITY, "{\"action\": \"CLEAR-ESCROW\"}");
    EXPECT_EQ(r.status, 200) << r.body;
    // The offer goes with the keys, so the repeated request is refused by the server. Its code is
    // 5002, not the 69637 that a second ENABLE gets.
    EXPECT_FALSE(flags(descriptor(SECURITY), "value.properties.isAllowed")[CLEAR_ESCROW]);
    r = call("POST", SECURITY, "{\"action\": \"CLEAR-ESCROW\"}");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 5002);

    r = call("POST", SECURITY, "{\"action\": \"DISABLE\"}");
    EXPECT_EQ(r.status, 200) << r.body;
    // Read anew after DISABLE: the three flags are back where they were before the first key.
    allowed = flags(descriptor(SECURITY), "value.properties.isAllowed");
    EXPECT_EQ((std::vector<bool>{allowed[ENABLE], allowed[DISABLE], allowed[CHANGE]}),
              (std::vector<bool>{true, false, false}));

    // No key text reaches the log or the simulated library's trace.
    for (const std::string& secret : {key, second, passphrase}) {
        // Searched at the end, so that the refused and failed requests are covered along with the
        // successful ones. The log, the trace and the server's output are separate texts, and a
        // key could turn up in one without the others.
        EXPECT_FALSE(rig->log().contains(secret)) << secret;
        EXPECT_EQ(trace().find(secret), std::string::npos) << secret;
        EXPECT_EQ(rig->serverOutput().find(secret), std::string::npos) << secret;
    }
}

// The code tells at which check a request stopped: 69633 for a missing or unknown action or a
// missing mode, 5002 for a value that is not taken, 69637 for an action the controller does not
// offer at present.
TEST_F(Gen8ControllerSettings, WritesAreRefusedWithTheirAnswersBeforeAnyKeyIsSent)
{
    // With drive security supported, ENABLE is offered, so the refusals of ENABLE below come from
    // the request's contents and not from the controller's state.
    guarded(5);
    const struct {
        const char* why;
        std::string body;
        int status, code;
        const char* text;  // the start of the description, where it matters
    } refused[] = {
        {"no action", "{}", 400, 69633, "Schema validation error Additional Info: The request has no member \"action\"."},
        {"an action in the wrong case", "{\"action\": \"enable\"}", 400, 69633, nullptr},
        {"an action only the descriptor lists", "{\"action\": \"SECURE-JBOD\"}", 400, 69633, nullptr},
        {"an action of another type", "{\"action\": 1}", 400, 69633, nullptr},
        {"no mode", "{\"action\": \"ENABLE\", \"parameters\": {\"securityKey\": \"E2e#Secret-Key1\"}}", 400, 69633,
         "Schema validation error Additional Info: The request has no member \"parameters.mode\"."},
        {"no parameters", "{\"action\": \"ENABLE\"}", 400, 69633, nullptr},
        {"a mode in the wrong case", "{\"action\": \"ENABLE\", \"parameters\": {\"mode\": \"lkm\"}}", 400, 5002,
         nullptr},
        {"a key id with a space",
         "{\"action\": \"ENABLE\", \"parameters\": {\"mode\": \"LKM\", \"securityKeyId\": \"my id\"}}", 400, 5002,
         "The security key identifier contains an invalid character."},
        {"a key with a byte outside the printable range",
         "{\"action\": \"ENABLE\", \"parameters\": {\"mode\": \"LKM\", \"securityKey\": \"E2e#Secret\\u007fKey\"}}",
         400, 5002, "The security key entered does not meet the requirements."},
        {"a passphrase with a space",
         "{\"action\": \"ENABLE\", \"parameters\": {\"mode\": \"LKM\", \"securityKey\": \"E2e#Secret-Key1\", "
         "\"passPhrase\": \"two words\"}}",
         400, 5002, "The passphrase entered does not meet the requirements."},
        {"a key longer than the controller takes",
         "{\"action\": \"ENABLE\", \"parameters\": {\"mode\": \"LKM\", \"securityKey\": \"" + std::string(33, 'K') +
             "\"}}",
         400, 5002, "Invalid URI Parameter"},
        // Offered false while the controller holds no key.
        {"a change without a key assigned",
         "{\"action\": \"CHANGE\", \"parameters\": {\"mode\": \"LKM\", \"securityKey\": \"E2e#Secret-Key1\"}}", 400,
         69637, nullptr},
        {"an unlock without a key assigned", "{\"action\": \"UNLOCK\", \"parameters\": {\"verification\": \"x\"}}",
         400, 69637, nullptr},
    };
    // No row may get through: an ENABLE that succeeded would assign a key, and the rows after it
    // would meet a controller in another state.
    for (const auto& c : refused) {
        const e2e::Response r = call("POST", SECURITY, c.body);
        EXPECT_EQ(r.status, c.status) << c.why << ": " << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(firstCode(body), c.code) << c.why;
        // A null text leaves the wording open for that row. Otherwise it is compared as a prefix,
        // so the description may go on after it.
        if (c.text != nullptr) {
            EXPECT_EQ(str(body, "status.0.description").rfind(c.text, 0), 0u) << c.why;
        }
    }
    // A space is a printable character of a key; the controller then
    // decides (it takes keys of 8 to 32 bytes).
    e2e::Response r = call("POST", SECURITY, "{\"action\": \"ENABLE\", \"parameters\": {\"mode\": \"LKM\", "
                                             "\"securityKey\": \"E2e Secret Key\"}}");
    // The key has 14 bytes, spaces included, which lies within 8 to 32. This ENABLE succeeds and
    // assigns a key, so it must stay behind the table above.
    EXPECT_EQ(r.status, 200) << r.body;

    // DISABLE is on offer now that a key is held, so the 403 is due to the read-only session and
    // not to the controller's state.
    r = call("POST", SECURITY, "{\"action\": \"DISABLE\"}", viewer);
    EXPECT_EQ(r.status, 403);
    // The second controller does not take drive security: offered false.
    r = call("POST", P + "1/operations/SECURITY", "{\"action\": \"DISABLE\"}");
    // Only controller 5 of the model was patched. Route controller 1 is model controller 6 and
    // still reports no support.
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);
    // "7a" is not a number and 9 is no controller here. Both count as not found, for reading and
    // for writing, before the action matters.
    for (const std::string& bad : {P + "7a/operations/SECURITY", P + "9/operations/SECURITY"}) {
        EXPECT_EQ(call("GET", bad).status, 404) << bad;
        EXPECT_EQ(call("POST", bad, "{\"action\": \"DISABLE\"}").status, 404) << bad;
    }
}

// Needs three things in place: support for keys, a locked drive the scan can find, and a key held
// by the controller. UNLOCK is offered once all three are there.
TEST_F(Gen8ControllerSettings, UnlockOpensTheLockedDrivesWithTheControllersKeyAndNamesThem)
{
    guarded(6);
    // The scan finds the locked drive once it carries another controller's configuration.
    simChange("pd 6 10 foreign");
    // The SECURITY constant names controller 0, while the locked drive sits on route controller 1,
    // so the path is built here.
    const std::string path = P + "1/operations/SECURITY", key = "E2e#Unlock-Key1";
    // The rest of the test has no meaning without an assigned key, hence ASSERT.
    ASSERT_EQ(call("POST", path, "{\"action\": \"ENABLE\", \"parameters\": {\"mode\": \"LKM\", \"securityKey\": \"" +
                                     key + "\"}}")
                  .status,
              200);
    EXPECT_TRUE(flags(descriptor(path), "value.properties.isAllowed")[UNLOCK]);
    // The same drive is locked for both sessions. The read-only one is not offered the action
    // because of its rights.
    EXPECT_FALSE(flags(descriptor(path, viewer), "value.properties.isAllowed")[UNLOCK]);

    // Offered, it runs with the key it needs, and without one is refused naming it.
    e2e::Response r = call("POST", path, "{\"action\": \"UNLOCK\"}");
    // This is refused for the missing member, with the schema text naming it, and the controller
    // is not asked to unlock with an empty key.
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(str(e2e::bodyOf(r), "status.0.description"),
              "Schema validation error Additional Info: The request has no member \"parameters.verification\".");
    // The wrong key is well formed, so it passes the server's checks and the controller is the one
    // to refuse it, hence 500. The drive stays locked, which the next request relies on.
    r = call("POST", path, "{\"action\": \"UNLOCK\", \"parameters\": {\"verification\": \"Wrong#Key-123\"}}");
    EXPECT_EQ(r.status, 500) << r.body;
    r = call("POST", path, "{\"action\": \"UNLOCK\", \"parameters\": {\"verification\": \"" + key + "\"}}");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(names(body), (std::vector<std::string>{"value", "status"}));
    // The answer names the drives that were opened by their full URIs. Drive 10 is the one locked
    // drive of this controller, so the list has one entry.
    EXPECT_EQ(texts(body, "value.properties.unLockedPhysicalDevices"),
              (std::vector<std::string>{rig->uriPrefix() + P + "1/physicalDevices/10"}));
    EXPECT_EQ(firstCode(body), 0);

    // Nothing is locked any more: UNLOCK is offered false and refused.
    EXPECT_FALSE(flags(descriptor(path), "value.properties.isAllowed")[UNLOCK]);
    // The body is the one that has just succeeded, so the refusal can come only from the changed
    // state of the drives.
    r = call("POST", path, "{\"action\": \"UNLOCK\", \"parameters\": {\"verification\": \"" + key + "\"}}");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);
    EXPECT_FALSE(rig->log().contains(key));
}

// Follows currentOwnership through the writes: FW gives 2, the unknown "fw" is refused and leaves
// 2, and MSID gives 1.
TEST_F(Gen8ControllerSettings, TheSidOwnershipChangeShowsInTheNextRead)
{
    const e2e::Response r = call("POST", SECURITY, "{\"action\": \"SIDOwnership\", \"parameters\": "
                                                   "{\"SIDOWNERSHIP\": \"FW\"}}");
    // Without drive security the controller answers no security operation.
    EXPECT_EQ(r.status, 500);
    // The same request as above is sent again after this patch, so the change from 500 to 200 is
    // due to the support alone.
    guarded(5);
    EXPECT_EQ(call("POST", SECURITY, "{\"action\": \"SIDOwnership\", \"parameters\": {\"SIDOWNERSHIP\": \"FW\"}}").status,
              200);
    EXPECT_EQ(num(descriptor(SECURITY), "value.parameters.currentOwnership"), 2);
    // An ownership the controller does not know is its to refuse.
    EXPECT_EQ(call("POST", SECURITY, "{\"action\": \"SIDOwnership\", \"parameters\": {\"SIDOWNERSHIP\": \"fw\"}}").status,
              500);
    // Read after the failure as well, since a refused write must not have moved the ownership.
    EXPECT_EQ(num(descriptor(SECURITY), "value.parameters.currentOwnership"), 2);
    EXPECT_EQ(call("POST", SECURITY, "{\"action\": \"SIDOwnership\", \"parameters\": {\"SIDOWNERSHIP\": \"MSID\"}}").status,
              200);
    EXPECT_EQ(num(descriptor(SECURITY), "value.parameters.currentOwnership"), 1);
}

// The action is offered exactly as long as a logical drive holds pinned cache. The test goes from
// none to one and back to none and reads the flag at each stage.
TEST_F(Gen8ControllerSettings, DiscardDropsThePinnedCacheOfTheLogicalDrivesHoldingIt)
{
    json::Object body = descriptor(PINNED);
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "properties"}));
    EXPECT_EQ(str(body, "value.properties.type"), "PINNED-CACHE");
    EXPECT_EQ(texts(body, "value.properties.action"), (std::vector<std::string>{"DISCARD"}));
    // The starting model holds no pinned cache, so the action is listed but not allowed.
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{false}));

    simChange("gen8 5 pinned 1");
    EXPECT_EQ(flags(descriptor(PINNED), "value.properties.isAllowed"), (std::vector<bool>{true}));
    EXPECT_EQ(flags(descriptor(PINNED, viewer), "value.properties.isAllowed"), (std::vector<bool>{false}));

    // Pinned cache is there at this point, so these bodies are refused for their action and not
    // for want of something to discard. The expected code is worked out by refusalOf from the
    // body, the action the route knows and the route's own code.
    for (const char* bad : {"{}", "{\"action\": \"discard\"}", "{\"action\": \"CLEAR\"}"}) {
        const e2e::Response r = call("POST", PINNED, bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), e2e::refusalOf(bad, "DISCARD", 69637)) << bad;
    }
    e2e::Response r = call("POST", PINNED, "{\"action\": \"DISCARD\"}", viewer);
    EXPECT_EQ(r.status, 403);
    // The flag is still true, which shows that neither the malformed requests nor the read-only
    // session's attempt dropped the cache.
    EXPECT_EQ(flags(descriptor(PINNED), "value.properties.isAllowed"), (std::vector<bool>{true}));

    r = call("POST", PINNED, "{\"action\": \"DISCARD\"}");
    EXPECT_EQ(r.status, 200) << r.body;
    // The descriptor follows the discard without a refresh by the test.
    EXPECT_EQ(flags(descriptor(PINNED), "value.properties.isAllowed"), (std::vector<bool>{false}));
    // With none left nothing is offered, and the discard is refused before it is sent.
    r = call("POST", PINNED, "{\"action\": \"DISCARD\"}");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);
}

// The entry of one setting in a member of the factory-defaults document.
const json::Object* entryOf(const json::Object& body, const std::string& member, const std::string& name)
{
    // Entries are searched in order and the first with the name wins. The pointer returned leads
    // into body, so it is good only while that document lives and is not assigned anew.
    for (const json::UnknownElement& e : static_cast<const json::Array&>(at(body, "value.parameters." + member))) {
        const json::Object& entry = static_cast<const json::Object&>(e);
        if (str(entry, "name") == name) return &entry;
    }
    // Null means the setting is not listed. The tests assert on it where they look a setting up
    // for the first time.
    return nullptr;
}

// A setting is moved off its default, the restore is refused and then allowed, and the setting
// must come back to the default read earlier. The last part covers restores that end with a
// further status.
TEST_F(Gen8ControllerSettings, FactoryDefaultsPairTheSettingsAndTheRestoreBringsThemBack)
{
    json::Object body = descriptor(DEFAULTS);
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "parameters", "properties"}));
    EXPECT_EQ(names(body, "value.parameters"), (std::vector<std::string>{"controller", "HDD", "SSD", "NVMe",
                                                                          "physicalDevice", "isResetProfileAllowed"}));
    EXPECT_EQ(names(body, "value.properties"), (std::vector<std::string>{"type", "subType", "action",
                                                                          "isProgressAvailable", "isAllowed",
                                                                          "isRebootRequired", "state"}));
    EXPECT_EQ(texts(body, "value.properties.action"), (std::vector<std::string>{"SET", "VIEW"}));
    // The controller does not take a restore until it says so.
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{false, true}));
    // The counts pin the whole list: a setting added to the document or dropped from it has to be
    // reflected here.
    EXPECT_EQ(size(body, "value.parameters.controller"), 56u);
    EXPECT_EQ(size(body, "value.parameters.HDD"), 6u);
    const json::Object* stripe = entryOf(body, "SSD", "stripeSize");
    ASSERT_NE(stripe, nullptr);
    // Under "SSD" the pair sits in an object named after the setting, whereas an entry under
    // "controller" holds "current" and "default" beside its name, as the next lookup shows.
    EXPECT_EQ(names(*stripe), (std::vector<std::string>{"name", "stripeSize"}));
    EXPECT_EQ(names(*stripe, "stripeSize"), (std::vector<std::string>{"current", "default"}));
    const json::Object* order = entryOf(body, "controller", "firstDevicePersistentId");
    ASSERT_NE(order, nullptr);
    // The persistent id is given as text, not as a number, so num() would not fit it.
    EXPECT_EQ(at(*order, "current").type(), json::Type::String);

    // A write through the API needs no refresh by the test: the next read must show 45 by itself.
    ASSERT_EQ(call("PUT", P + "0", "{\"operationRate\": {\"rebuildPercentage\": 45}}").status, 200);
    // Replaces the document that stripe and order point into, so neither may be used from here on.
    body = descriptor(DEFAULTS);
    const json::Object* rebuild = entryOf(body, "controller", "rebuildPercentage");
    ASSERT_NE(rebuild, nullptr);
    EXPECT_EQ(num(*rebuild, "current"), 45);
    // Kept as a number, because rebuild points into body, which is read anew before the restore is
    // checked.
    const double factory = num(*rebuild, "default");
    // If the default were 45 as well, the check after the restore would hold without anything
    // having been restored.
    EXPECT_NE(factory, 45);

    // Refused before the restore is sent.
    e2e::Response r = call("POST", DEFAULTS, "{\"action\": \"SET\"}");
    EXPECT_EQ(r.status, 400);
    // A restore that is not offered answers 5002 on this route, where most of the others use
    // 69637.
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 5002);
    simChange("patch 5 ctrl QX8_CTRL_STATIC_INFO supportFactoryDefaultsSet=1 supportFactoryDefaultsProfileReset=1");
    body = descriptor(DEFAULTS);
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true, true}));
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(body, "value.parameters.isResetProfileAllowed")).Value());
    // The settings are shown to every session; only the restore needs full access.
    EXPECT_EQ(flags(descriptor(DEFAULTS, viewer), "value.properties.isAllowed"), (std::vector<bool>{false, true}));
    // The last body has a proper action but a number where "resetProfile" takes a boolean. It is
    // refused too and does not count as true.
    for (const char* bad : {"{}", "{\"action\": \"set\"}", "{\"action\": 1}",
                            "{\"action\": \"SET\", \"parameters\": {\"resetProfile\": 1}}"}) {
        r = call("POST", DEFAULTS, bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), e2e::refusalOf(bad, "SET", 5002)) << bad;
    }
    EXPECT_EQ(call("POST", DEFAULTS, "{\"action\": \"SET\"}", viewer).status, 403);
    // The document is a temporary that lives until the value has been read out of it, which is why
    // the pointer is used on the spot. The 45 shows that no refused request restored anything.
    EXPECT_EQ(num(*entryOf(descriptor(DEFAULTS), "controller", "rebuildPercentage"), "current"), 45);

    r = call("POST", DEFAULTS, "{\"action\": \"SET\", \"parameters\": {\"resetProfile\": true}}");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(size(e2e::bodyOf(r), "status"), 1u);
    body = descriptor(DEFAULTS);
    // Back from 45 to the default noted before, which is the proof that the restore reached the
    // controller.
    EXPECT_EQ(num(*entryOf(body, "controller", "rebuildPercentage"), "current"), factory);

    // A restore done that still needs a reboot or a reset answers so beside its success.
    const struct {
        const char* failure;
        int http;
        // The code expected in the second status entry, or -1 where the restore fails and there is
        // one entry only.
        int second;
        bool reboot;
    } outcomes[] = {{"status=2 ext=2", 200, 2, true},
                    {"status=2 ext=3", 200, 3, true},
                    {"status=2 ext=34", 200, 34, false},
                    {"status=12", 500, -1, false}};
    for (const auto& o : outcomes) {
        // The failure is set up anew for each row, just before the SET that has to meet it. In the
        // first three rows the number after "ext=" is the one expected back as the second code,
        // for example ext=34 gives 34.
        simChange(std::string("fail vorlex8 * 0x01050000 count=1 ") + o.failure);
        r = call("POST", DEFAULTS, "{\"action\": \"SET\"}");
        EXPECT_EQ(r.status, o.http) << o.failure << " " << r.body;
        const json::Object answer = e2e::bodyOf(r);
        // A real failure has one status with a code other than 0 and no success beside it. The
        // checks that follow are for restores that were done.
        if (o.second < 0) {
            EXPECT_EQ(size(answer, "status"), 1u) << o.failure;
            EXPECT_NE(firstCode(answer), 0) << o.failure;
            continue;
        }
        // Asserted because the entry at index 1 is read next.
        ASSERT_EQ(size(answer, "status"), 2u) << o.failure;
        EXPECT_EQ(firstCode(answer), 0) << o.failure;
        EXPECT_EQ(num(answer, "status.1.code"), o.second) << o.failure;
        // "isRebootRequired" is present in all three successful rows. Codes 2 and 3 set it, while
        // 34 adds a status without asking for a reboot.
        EXPECT_EQ(static_cast<const json::Boolean&>(at(answer, "value.isRebootRequired")).Value(), o.reboot)
            << o.failure;
    }

    // A coercion code without a name shows its number.
    simChange("patch 5 ctrl QX8_CTRL_PROPERTIES coercionMode=7");
    EXPECT_EQ(str(*entryOf(descriptor(DEFAULTS), "controller", "coercionMode"), "current"), "7");
}

// A change is recorded as pending while the current mode stays. The test checks the refusals
// first, then one accepted change, then what is still possible while that one waits.
TEST_F(Gen8ControllerSettings, APersonalityChangeWaitsAndIsNotRequestedTwice)
{
    const std::string path = P + "0/operations/PERSONALITY";
    json::Object body = descriptor(path);
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "properties", "parameters"}));
    EXPECT_EQ(names(body, "value.properties"), (std::vector<std::string>{"type", "subType", "state", "action",
                                                                          "isAllowed", "isProgressAvailable",
                                                                          "isRebootRequired"}));
    EXPECT_EQ(str(body, "value.properties.state"), "NONE");
    EXPECT_EQ(texts(body, "value.parameters.allowedMode"), (std::vector<std::string>{"RAID", "eHBA", "JBOD"}));
    // JBOD is offered with force only: it adds no entry to "isAllowed".
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true, true}));
    // This list has an entry for each of the three modes, while "isAllowed" has two, so the two
    // lists cannot be read side by side by index.
    EXPECT_EQ(flags(body, "value.parameters.isForceRequired"), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(str(body, "value.parameters.mode"), "RAID");
    EXPECT_FALSE(has(body, "value.parameters.pendingRequest"));

    // A wrong or missing action gives 69633, and a mode that is missing, misspelt, of the wrong
    // type or in need of force gives 69637. JBOD is spelt correctly in its row and fails for want
    // of "isForceRequired".
    const struct {
        std::string body;
        int status, code;
    } refused[] = {
        {"{\"action\": \"change\", \"parameters\": {\"mode\": \"eHBA\"}}", 400, 69633},
        {"{\"action\": \"CHANGE\", \"parameters\": {\"mode\": \"ehba\"}}", 400, 69637},
        {"{\"action\": \"CHANGE\", \"parameters\": {\"mode\": \"JBOD\"}}", 400, 69637},
        {"{\"action\": \"CHANGE\", \"parameters\": {\"mode\": 2}}", 400, 69637},
        {"{\"action\": \"CHANGE\"}", 400, 69637},
        {"{}", 400, 69633},
    };
    for (const auto& c : refused) {
        const e2e::Response r = call("POST", path, c.body);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.body;
    }
    EXPECT_EQ(call("POST", path, "{\"action\": \"CHANGE\", \"parameters\": {\"mode\": \"eHBA\"}}", viewer).status,
              403);
    // A malformed controller number answers 400 on this route, where the SECURITY route answers
    // 404.
    EXPECT_EQ(call("GET", P + "x/operations/PERSONALITY").status, 400);

    e2e::Response r = call("POST", path, "{\"action\": \"CHANGE\", \"parameters\": {\"mode\": \"eHBA\"}}");
    ASSERT_EQ(r.status, 200) << r.body;
    body = descriptor(path);
    // The request shows as pending, yet "mode" is still RAID: the personality in force has not
    // changed.
    EXPECT_EQ(str(body, "value.properties.state"), "PENDING");
    EXPECT_EQ(str(body, "value.parameters.pendingRequest"), "eHBA");
    EXPECT_EQ(str(body, "value.parameters.mode"), "RAID");
    // Force does not help against a repeat: the mode that already waits is refused even with
    // "isForceRequired" set.
    r = call("POST", path, "{\"action\": \"CHANGE\", \"parameters\": {\"mode\": \"eHBA\", \"isForceRequired\": true}}");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);

    // Done, with a reboot still needed.
    simChange("fail vorlex8 * 0x010A0200 count=1 status=2 ext=2");
    // Another mode is taken while eHBA waits, and JBOD passes now because force is given.
    r = call("POST", path, "{\"action\": \"CHANGE\", \"parameters\": {\"mode\": \"JBOD\", \"isForceRequired\": true}}");
    ASSERT_EQ(r.status, 200) << r.body;
    // The first entry is for the success and the second for the reboot, the same shape as a
    // restore of the factory defaults.
    EXPECT_EQ(size(e2e::bodyOf(r), "status"), 2u);
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(e2e::bodyOf(r), "value.isRebootRequired")).Value());
}

TEST_F(Gen8ControllerSettings, TheReportingOrderNamesTheOrderAndTheDevicesThatMayComeFirst)
{
    const std::string path = P + "0/operations/REPORTING-ORDER";
    json::Object body = descriptor(path);
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "properties", "parameters"}));
    EXPECT_EQ(names(body, "value.properties"), (std::vector<std::string>{"type", "subType", "action", "isAllowed",
                                                                          "isProgressAvailable", "isRebootRequired"}));
    EXPECT_EQ(texts(body, "value.properties.action"),
              (std::vector<std::string>{"SET-DEVICE-REPORTING-ORDER", "SET-FIRST-DEVICE-REPORTING-ORDER", "CLEAR"}));
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(names(body, "value.parameters"),
              (std::vector<std::string>{"deviceReportingOrder", "deviceReportingOrderDisplay", "firstDevicePersistentId",
                                        "eligibleVDs", "jbods", "ClearFirstDevicePersistentId"}));
    // The starting order is not fixed by the test. It requires that text and number agree: 1 reads
    // LD_THEN_JBOD and another value JBOD_THEN_LD.
    const std::string display = str(body, "value.parameters.deviceReportingOrderDisplay");
    EXPECT_EQ(display, num(body, "value.parameters.deviceReportingOrder") == 1 ? "LD_THEN_JBOD" : "JBOD_THEN_LD");
    EXPECT_EQ(texts(body, "value.parameters.eligibleVDs"),
              (std::vector<std::string>{rig->uriPrefix() + P + "0/virtualDrives/0",
                                        rig->uriPrefix() + P + "0/virtualDrives/1"}));
    EXPECT_EQ(num(body, "value.parameters.ClearFirstDevicePersistentId"), 65535);
    EXPECT_EQ(flags(descriptor(path, viewer), "value.properties.isAllowed"), (std::vector<bool>{false, false, false}));

    // The order shown follows the controller's limits and its record.
    simChange("patch 5 ctrl QX8_CTRL_PROPERTIES deviceReportingOrder=1 firstDevicePersistentId=12");
    // With the order patched to 1 the text is now certain, and the first device's id comes back as
    // the text "12".
    body = descriptor(path);
    EXPECT_EQ(str(body, "value.parameters.deviceReportingOrderDisplay"), "LD_THEN_JBOD");
    EXPECT_EQ(str(body, "value.parameters.firstDevicePersistentId"), "12");
    simChange("patch 5 ctrl QX8_CTRL_STATIC_INFO maxLDs=0");
    // A controller that can have no logical drives shows a third text, which the rule of 1 or not
    // 1 above does not cover.
    EXPECT_EQ(str(descriptor(path), "value.parameters.deviceReportingOrderDisplay"), "JBOD_FIRST");
    simChange("patch 5 ctrl QX8_CTRL_PROPERTIES_MODIFIABLE firstDevicePersistentId=0");
    // The flags stand in the order of the actions: setting the device order stays allowed, while
    // setting the first device and clearing it both go once the first device cannot be modified.
    EXPECT_EQ(flags(descriptor(path), "value.properties.isAllowed"), (std::vector<bool>{true, false, false}));
}

TEST_F(Gen8ControllerSettings, TheActivationStatusDecodesTheControllersReply)
{
    const std::string path = P + "0/operations/ACTIVATION-STATUS";
    // Joins the six members into one text so that a row compares in one go: status, event logs as
    // 1 or 0, dirty percentage, pending count, key update, offline activation as 1 or 0. The
    // numbers are cast to int, as std::to_string of a double would add decimals.
    const auto parameters = [&](const std::string* session) {
        const json::Object body = descriptor(path, session);
        // Refers into body, which ends with the lambda. The text returned is built from copies, so
        // nothing points back into it.
        const json::Object& p = object(body, "value.parameters");
        return str(p, "activationStatus") + "|" + (static_cast<const json::Boolean&>(p["downloadEvtLogs"]).Value() ? "1" : "0") +
               "|" + std::to_string(int(num(p, "cacheDirtyPercentage"))) + "|" + std::to_string(int(num(p, "pendingCount"))) +
               "|" + str(p, "keyUpdatePending") + "|" +
               (static_cast<const json::Boolean&>(p["offlineActivationRequired"]).Value() ? "1" : "0");
    };
    json::Object body = descriptor(path);
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "parameters", "properties"}));
    EXPECT_EQ(names(body, "value.parameters"),
              (std::vector<std::string>{"activationStatus", "downloadEvtLogs", "cacheDirtyPercentage", "pendingCount",
                                        "keyUpdatePending", "offlineActivationRequired"}));
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true}));
    // Before a reply is set the controller reports nothing to activate, the same text the second
    // row below expects.
    EXPECT_EQ(parameters(nullptr), "No Component Images need activation|0|0|0|No|0");
    // The first field of the last row is empty: a reply may leave the status text blank, and the
    // document still answers 200 with its other members.
    const struct {
        const char* reply;
        const char* shown;
    } replies[] = {
        {"96070200", "Complete reset is required to activate Component Images|1|7|2|Yes, A Complete Reset is required "
                     "to update the Public Key|0"},
        {"41000000", "No Component Images need activation|0|0|0|No|0"},
        {"22000100", "Component Images require activation|0|0|1|No|1"},
        {"08000000", "|0|0|0|No|0"},
    };
    for (const auto& c : replies) {
        simChange(std::string("gen8 5 activation ") + c.reply);
        EXPECT_EQ(parameters(nullptr), c.shown) << c.reply;
    }
    // A read-only session sees the same.
    EXPECT_EQ(parameters(viewer), replies[3].shown);
}

// LINK-SPEED can be read and set, LANE-SPEED only read. Both descriptors depend on the
// controller's support bits, which are absent at the start.
TEST_F(Gen8ControllerSettings, LinkAndLaneSpeedsFollowTheControllerAndTheChangeReachesEveryPhy)
{
    const std::string link = P + "0/operations/LINK-SPEED", lane = P + "0/operations/LANE-SPEED";
    json::Object body = descriptor(link);
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "properties", "parameters"}));
    // The subject is typed as a phy although its URI is that of the controller, since the change
    // is asked for once and goes to the phys.
    EXPECT_EQ(str(body, "value.upon.type"), "PHY");
    EXPECT_EQ(str(body, "value.upon.uri"), rig->uriPrefix() + P + "0");
    EXPECT_EQ(names(body, "value.properties"), (std::vector<std::string>{"type", "subType", "action",
                                                                          "isProgressAvailable", "isAllowed",
                                                                          "isRebootRequired", "state"}));
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{false}));
    simChange("patch 5 ctrl QX8_CTRL_STATIC_INFO supportSASConfig=1 supportPCIeLinkSpeedMix=1");
    body = descriptor(link);
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true}));
    // The patch sets support for mixed PCIe speeds, which belongs to the lanes. It shows as true
    // in the LANE-SPEED document below and must not leak into this one.
    EXPECT_FALSE(static_cast<const json::Boolean&>(at(body, "value.parameters.isMixAllowed")).Value());
    EXPECT_EQ(flags(descriptor(link, viewer), "value.properties.isAllowed"), (std::vector<bool>{false}));
    body = descriptor(lane);
    EXPECT_EQ(str(body, "value.properties.type"), "LANE-SPEED");
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{false}));
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(body, "value.parameters.isMixAllowed")).Value());

    // The speeds are taken by exact spelling: "12.0gb" fails for its lower-case g, and the empty
    // text does not stand for a default.
    for (const char* bad : {"{}", "{\"action\": \"set\", \"parameters\": {\"maxLinkSpeed\": \"MAX\"}}",
                            "{\"action\": \"SET\", \"parameters\": {\"maxLinkSpeed\": \"3.0Gb\"}}",
                            "{\"action\": \"SET\", \"parameters\": {\"maxLinkSpeed\": \"12.0gb\"}}",
                            "{\"action\": \"SET\", \"parameters\": {\"maxLinkSpeed\": \"\"}}",
                            "{\"action\": \"SET\"}"}) {
        const e2e::Response r = call("POST", link, bad);
        EXPECT_EQ(r.status, 400) << bad << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), e2e::refusalOf(bad, "SET", 69637)) << bad;
    }
    EXPECT_EQ(call("POST", link, "{\"action\": \"SET\", \"parameters\": {\"maxLinkSpeed\": \"MAX\"}}", viewer).status,
              403);
    // 405 and not 400: the route exists for reading but has no POST, so the body plays no part.
    EXPECT_EQ(call("POST", lane, "{\"action\": \"SET\"}").status, 405);

    const e2e::Response r =
        call("POST", link, "{\"action\": \"SET\", \"parameters\": {\"maxLinkSpeed\": \"22.5Gb\"}}");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(size(e2e::bodyOf(r), "status"), 1u);
    // Each phy got its own change; the last one names the last phy with code 4.
    json::Object dump;
    // The API's answer does not show the speed, so the simulator's own record is read from its
    // dump.
    json::Reader::Read(dump, sim("dump"));
    // The message is cut to 200 characters, because a whole dump would bury the failure.
    EXPECT_EQ(num(dump, "controllers.5.gen8.linkSpeedSet.speed"), 4) << sim("dump").substr(0, 200);
}

// The request names drives by full URI, and each has to be a drive of the controller in the path.
// One drive is moved, and the descriptor's lists tell whether it arrived.
TEST_F(Gen8ControllerSettings, SpinUpMovesTheNamedDrivesAndRefusesDrivesItCannotName)
{
    const std::string path = P + "0/operations/POWER-STATE";
    const std::string drive = rig->uriPrefix() + P + "0/physicalDevices/";
    // Takes drive 4 out of the spun-up list, so that there is something for the spin-up to change.
    simChange("pd 5 4 power=1");
    json::Object body = descriptor(path);
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "parameters", "properties"}));
    EXPECT_EQ(texts(body, "value.properties.action"), (std::vector<std::string>{"SPIN-UP", "SPIN-DOWN"}));
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true, false}));
    EXPECT_EQ(names(body, "value.parameters"), (std::vector<std::string>{"spunUpDrives", "spunDownDrives"}));
    json::Object viewed = descriptor(path, viewer);
    EXPECT_EQ(flags(viewed, "value.properties.isAllowed"), (std::vector<bool>{false, false}));
    // The read-only session gets no drive lists at all: the member is absent, not empty.
    EXPECT_FALSE(has(viewed, "value.parameters"));

    // The rows cover a misspelt action, missing members, one text where an array belongs, a drive
    // of controller 1, the number 1024, trailing characters as in "3x", and a bare number in place
    // of a URI.
    const struct {
        std::string body;
    } refused[] = {
        {"{\"action\": \"spin-up\", \"parameters\": {\"physicalDevices\": [\"" + drive + "3\"]}}"},
        {"{}"},
        {"{\"action\": \"SPIN-UP\"}"},
        {"{\"action\": \"SPIN-UP\", \"parameters\": {\"physicalDevices\": \"" + drive + "3\"}}"},
        {"{\"action\": \"SPIN-UP\", \"parameters\": {\"physicalDevices\": [\"" + rig->uriPrefix() + P +
         "1/physicalDevices/3\"]}}"},
        {"{\"action\": \"SPIN-UP\", \"parameters\": {\"physicalDevices\": [\"" + drive + "1024\"]}}"},
        {"{\"action\": \"SPIN-UP\", \"parameters\": {\"physicalDevices\": [\"" + drive + "3x\"]}}"},
        {"{\"action\": \"SPIN-UP\", \"parameters\": {\"physicalDevices\": [3]}}"},
    };
    for (const auto& c : refused) {
        const e2e::Response r = call("POST", path, c.body);
        EXPECT_EQ(r.status, 400) << c.body << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), e2e::refusalOf(c.body, "SPIN-UP SPIN-DOWN", 5002)) << c.body;
    }
    // Reads the descriptor at each call, so the same question can be put before and after the
    // request.
    const auto spunUp = [&] {
        const json::Object b = descriptor(path);
        for (const json::UnknownElement& e : static_cast<const json::Array&>(at(b, "value.parameters.spunUpDrives")))
            if (static_cast<const json::String&>(e).Value() == drive + "4") return true;
        return false;
    };
    // Without this the final check could hold for a drive that had been spun up from the start.
    EXPECT_FALSE(spunUp());

    const e2e::Response r =
        call("POST", path, "{\"action\": \"SPIN-UP\", \"parameters\": {\"physicalDevices\": [\"" + drive + "4\"]}}");
    ASSERT_EQ(r.status, 200) << r.body;
    // The drive is among the spun-up ones now.
    EXPECT_TRUE(spunUp());
}

// What the descriptor does not allow is refused with its reason, and
// nothing is sent: spinning down always, spinning up on a controller that
// sets no power state by hand.
TEST_F(Gen8ControllerSettings, APowerStateTheDescriptorRefusesIsRefusedAndNothingSent)
{
    const std::string path = P + "0/operations/POWER-STATE";
    // Begins with the quote that closes the action's text, so it fits behind either action name.
    // The raw strings save escaping the quotes.
    const std::string drives = R"(", "parameters": {"physicalDevices": [")" + rig->uriPrefix() + P +
                               R"(0/physicalDevices/4"]}})";
    const std::string up = R"({"action": "SPIN-UP)" + drives, down = R"({"action": "SPIN-DOWN)" + drives;
    simChange("pd 5 4 power=1");
    // The snapshot is taken right before the request, so a change made by the test's own patches
    // does not count as one made by the request.
    const auto refusedUnchanged = [&](const std::string& body) {
        const nlohmann::json before = model();
        const e2e::Response r = call("POST", path, body);
        EXPECT_EQ(r.status, 400) << body << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637) << body << " " << r.body;
        EXPECT_EQ(changedSince(before), std::vector<std::string>()) << body;
    };
    refusedUnchanged(down);
    // With the support taken away SPIN-UP is no longer offered either. The same drive and the same
    // body are used, so the setting is the only reason for the refusal.
    simChange("patch 5 ctrl QX8_CTRL_STATIC_INFO supportManualPDPowerState=0");
    EXPECT_EQ(flags(descriptor(path), "value.properties.isAllowed"), (std::vector<bool>{false, false}));
    refusedUnchanged(up);
    refusedUnchanged(down);
    simChange("patch 5 ctrl clear");
}

TEST_F(Gen8ControllerSettings, TheControllersOperationsListShowsTheSettingsThatAnswer)
{
    // The settings are the list's fourth and fifth groups.
    std::vector<std::string> types;
    for (const char* group : {"4", "5"}) {
        const e2e::Response r = call("GET", P + "0/operations?queryparam=" + group);
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object body = e2e::bodyOf(r);
        for (const json::UnknownElement& e : static_cast<const json::Array&>(at(body, "values"))) {
            const json::Object& entry = static_cast<const json::Object&>(e);
            // Entries without a type are passed over. The has() test comes first because str() on
            // a missing path would throw.
            if (has(entry, "properties.type")) types.push_back(str(entry, "properties.type"));
        }
    }
    // Checks that the names are contained in the list, so their order and further entries are left
    // open.
    for (const char* type : {"PINNED-CACHE", "LINK-SPEED", "LANE-SPEED", "FACTORY-DEFAULTS", "ACTIVATION-STATUS",
                             "POWER-STATE", "REPORTING-ORDER", "PERSONALITY", "BEHAVIOR"})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type << " among " << ::testing::PrintToString(types);
}

TEST_F(Gen8ControllerSettings, TheBehaviourNamesTheModesOfEachSettingAndThoseAppliedOnce)
{
    const std::string path = P + "0/operations/BEHAVIOR";
    json::Object body = descriptor(path);
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "properties", "parameters"}));
    EXPECT_EQ(names(body, "value.properties"), (std::vector<std::string>{"state", "type", "isAllowed",
                                                                          "isProgressAvailable", "action", "subType",
                                                                          "isRebootRequired"}));
    EXPECT_EQ(str(body, "value.properties.state"), "NONE");
    EXPECT_EQ(texts(body, "value.properties.action"),
              (std::vector<std::string>{"CHANGE", "CHANGESECONDARY", "CHANGEIMMEDIATEPRIMARY"}));
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true, true, true}));
    // The parameter named at hides the function of that name, hence the qualified jsonpath::at.
    // Position and member name belong together: 0 with PRIMARY, 1 with SECONDARY, 2 with
    // EXECUTEONCEPRIMARY.
    const auto modes = [&](const json::Object& b, std::size_t at, const char* name) {
        std::vector<std::string> out;
        const json::Object& entry = static_cast<const json::Object&>(
            static_cast<const json::Array&>(jsonpath::at(b, "value.parameters.allowed"))[at]);
        for (const json::UnknownElement& e : static_cast<const json::Array&>(entry[name]))
            out.push_back(str(static_cast<const json::Object&>(e), "mode"));
        return out;
    };
    EXPECT_EQ(modes(body, 0, "PRIMARY"),
              (std::vector<std::string>{"Unconfigured Good", "JBOD", "Single Drive RAID 0", "Secure JBOD"}));
    EXPECT_EQ(modes(body, 1, "SECONDARY"), (std::vector<std::string>{"Unconfigured Good", "JBOD"}));
    EXPECT_EQ(modes(body, 2, "EXECUTEONCEPRIMARY"), (std::vector<std::string>{"JBOD", "Single Drive RAID 0"}));

    // The behaviour is shown to sessions that may change it only.
    EXPECT_EQ(call("GET", path, "", viewer).status, 403);

    // A personality change that waits shows here too.
    ASSERT_EQ(call("POST", P + "0/operations/PERSONALITY", "{\"action\": \"CHANGE\", \"parameters\": {\"mode\": \"eHBA\"}}")
                  .status,
              200);
    EXPECT_EQ(str(descriptor(path), "value.properties.state"), "PENDING");
}

// Checks the stored modes first and then the one-time action, whose effect is read from the
// simulator's dump since it changes drives, arrays and virtual drives.
TEST_F(Gen8ControllerSettings, BehaviourChangesReachTheRecordAndExecuteOnceActsOnTheEligibleDrives)
{
    const std::string path = P + "0/operations/BEHAVIOR";
    // The argument is put in as raw JSON without quotes, so a caller can pass an object or, as one
    // refused row does, a plain text.
    const auto change = [&](const std::string& subType) {
        return call("POST", path, "{\"action\": \"CHANGE\", \"subType\": " + subType + "}");
    };
    const std::string jbod = "{\"PRIMARY\": {\"parameters\": {\"mode\": \"JBOD\"}}}";
    e2e::Response r = change(jbod);
    ASSERT_EQ(r.status, 200) << r.body;
    // The same primary mode again changes nothing and is refused.
    r = change(jbod);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);
    // Primary and secondary together, the primary as it is.
    r = change("{\"PRIMARY\": {\"parameters\": {\"mode\": \"JBOD\"}}, \"SECONDARY\": {\"parameters\": {\"mode\": "
               "\"Unconfigured Good\"}}}");
    // The unchanged primary is no obstacle here, because the request also brings a secondary mode.
    // The refusal above was for a request that changed nothing.
    EXPECT_EQ(r.status, 200) << r.body;

    const char* const refused[] = {
        "{\"SECONDARY\": {\"parameters\": {\"mode\": \"JBOD\"}}}",
        "{\"PRIMARY\": {\"parameters\": {\"mode\": \"Single Drive RAID 0\"}}, \"EXECUTEONCE\": {\"parameters\": "
        "{\"mode\": \"JBOD\"}}}",
        "{\"PRIMARY\": {\"parameters\": {\"mode\": \"jbod\"}}}",
        "{\"PRIMARY\": {\"mode\": \"JBOD\"}}",
        "{\"PRIMARY\": {\"parameters\": {\"mode\": 2}}}",
        "\"PRIMARY\"",
        "{}",
    };
    // The rows are sent after the accepted changes, with the primary mode at JBOD, and are refused
    // whole: a valid PRIMARY does not pass when EXECUTEONCE stands beside it.
    for (const char* subType : refused) {
        r = change(subType);
        EXPECT_EQ(r.status, 400) << subType << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637) << subType;
    }
    EXPECT_EQ(call("POST", path, "{\"action\": \"change\", \"subType\": " + jbod + "}").status, 400);
    EXPECT_EQ(call("POST", path, "{\"action\": \"CHANGE\", \"subType\": " + jbod + "}", viewer).status, 403);

    // Execute once acts on the unconfigured drives (drive 5; drive 4 is a
    // spare): a single-drive RAID 0 is built of it, or it becomes a JBOD
    // drive. One the request bitmap cannot hold is refused before anything
    // is written.
    const auto controller5 = [&] { return nlohmann::json::parse(sim("dump"))["controllers"][5]; };
    const auto stateOf5 = [&] {
        const nlohmann::json c = controller5();
        for (const nlohmann::json& d : c["drives"])
            if (d["deviceId"] == 5) return d["state"].get<std::string>();
        // A drive missing from the dump gives a text that equals no state, so the comparison fails
        // with a readable message.
        return std::string("<none>");
    };
    r = change("{\"EXECUTEONCE\": {\"parameters\": {\"mode\": \"Single Drive RAID 0\"}}}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(stateOf5(), "online");
    const nlohmann::json built = controller5();
    // The new array is the second one. The sizes are asserted because nlohmann's operator[] on a
    // constant array does not check its index.
    ASSERT_EQ(built["arrays"].size(), 2u) << built["arrays"].dump();
    EXPECT_EQ(built["arrays"][1]["drives"], nlohmann::json::array({5}));
    // The controller had virtual drives 0 and 1, so the new one is at index 2.
    ASSERT_EQ(built["virtualDrives"].size(), 3u);
    EXPECT_EQ(built["virtualDrives"][2]["raid"], 0);
    // A virtual drive names its arrays by their "ref", which need not equal the position in the
    // list, so the value is taken from the array itself.
    EXPECT_EQ(built["virtualDrives"][2]["arrays"], nlohmann::json::array({built["arrays"][1]["ref"]}));
    // Drive 5 now belongs to an array. The reset makes it unconfigured again, so that the JBOD
    // case has a drive to act on.
    ASSERT_EQ(sim("reset"), "ok");
    refreshBoth();

    const std::string once = "{\"EXECUTEONCE\": {\"parameters\": {\"mode\": \"JBOD\"}}}";
    r = change(once);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(stateOf5(), "jbod");
    simChange("pd 5 5 state=unconfigured");
    // Makes sure the drive would be eligible, so the refusal that follows can be put down to the
    // limit alone.
    ASSERT_EQ(stateOf5(), "unconfigured");
    simChange("patch 5 ctrl QX8_CTRL_STATIC_INFO maxPersistentId=4");
    // The request that succeeded a moment ago is sent again. With the limit at 4, drive 5 lies
    // beyond what the bitmap can hold, and the server refuses with 400.
    r = change(once);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);
}

}  // namespace
