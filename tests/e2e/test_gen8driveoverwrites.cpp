// The Gen8 requests that overwrite a drive whatever it holds, through
// lighttpd on gen8/1 of the shipped topology (its clock held): the NVMe
// reconfiguration of namespace formats and both reprovisions are offered
// and run only on a drive that holds no one else's data, and the host's
// system on a drive the host sees is reformatted or reverted only with the
// confirmation; the erase family starts on no drive a running operation
// writes, as the kit's rule sees it, also where the firmware's own bits
// would let it, nor on one that holds a foreign configuration. Each refusal names the drive and why, the simulator's
// model is unchanged and the trace holds no command that writes.

#include "Accounts.h"
#include "Answers.h"
#include "Gen8DriveSuite.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

const std::string C1 = "/1.0/servers/0/controllers/gen8/1";
// gen8/1's place in the simulator's dump, its NVMe drive of two
// namespaces, the drive its running expansion adds to virtual drive 3, a
// free drive and the drive of the foreign configuration.
const int MODEL = 6;
const int NVME = 6, ADDED_BY_EXPANSION = 16, FREE = 5, FOREIGN = 11;

std::string reconfigureBody(const char* format, bool confirmed)
{
    return std::string(R"({"action": "START", "parameters": {)") + (confirmed ? R"("isDestructive": true, )" : "") +
           R"("reconfigOptions": [{"ns": 1, "configuration": ")" + format + R"("}]}})";
}

// An overwriting request: the operation of a drive and the body a client
// sends it without the confirmation.
struct Overwrite {
    const char* operation;
    std::string body;
};
const std::vector<Overwrite>& reformatsAndReverts()
{
    static const std::vector<Overwrite> all = {
        {"NVME-RECONFIGURE", reconfigureBody("NVME_4K_NO_PI", false)},
        {"REPROVISION", R"({"action": "START"})"},
        {"REPROVISION-BY-PSID", R"({"action": "START", "parameters": {"verification": "PSIDSIMG82NV06"}})"},
    };
    return all;
}

// The confirmed starts of the erase family.
const std::vector<Overwrite>& eraseFamilyStarts()
{
    static const std::vector<Overwrite> all = {
        {"ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})"},
        {"SANITIZE",
         R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "overWriteCount": 3, "invert": true, )"
         R"("isDestructive": true}})"},
        {"CLEAR", R"({"action": "START", "parameters": {"isDestructive": true}})"},
    };
    return all;
}

class Gen8DriveOverwrites : public e2e::Gen8DriveSuite<Gen8DriveOverwrites, MODEL> {
public:
    static constexpr const char* NAME = "gen8overwrites";
    // The shipped topology on a held clock, with a boot label on the NVMe
    // drive's own blocks: it holds the host's system wherever the host
    // sees it on its own.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        json topology = json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        topology["clock"] = "manual";
        for (json& d : topology["controllers"][MODEL]["drives"])
            if (d["deviceId"] == NVME) d["label"] = "mbr-boot";
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static std::string operation(int drive, const char* name)
    {
        return C1 + "/physicalDevices/" + std::to_string(drive) + "/operations/" + name;
    }
    static json descriptor(int drive, const char* name)
    {
        const e2e::Response r = call("GET", operation(drive, name));
        EXPECT_EQ(r.status, 200) << name << " " << r.body;
        const json body = json::parse(r.body, nullptr, false);
        return body.is_object() && body.contains("value") ? body["value"] : json::object();
    }
    static json modelDrive(int id)
    {
        const json controllers = model();
        for (const json& d : controllers[MODEL]["drives"])
            if (d["deviceId"] == id) return d;
        return json();
    }
    static int namespaceFormat(int drive, int ns)
    {
        const json d = modelDrive(drive);
        for (const json& n : d["namespaces"])
            if (n["id"] == ns) return n["format"].get<int>();
        return -1;
    }
    // The trace lines of commands that may write, since the trace was
    // last cleared.
    static std::vector<std::string> writesSent() { return e2e::writesIn(e2e::readFile(*folder + "/trace.txt")); }
    // The POST refused with 400 and the code, its description holding
    // `text`; nothing sent and the model as it was.
    static void expectRefused(const std::string& path, const std::string& body, long long code, const std::string& text)
    {
        const json before = model();
        ASSERT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = call("POST", path, body);
        EXPECT_EQ(r.status, 400) << path << " " << body << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), code) << path << " " << body << " " << r.body;
        EXPECT_NE(e2e::firstDescription(r).find(text), std::string::npos) << path << " " << r.body;
        for (const std::string& line : writesSent()) ADD_FAILURE() << path << " " << body << " sent: " << line;
        ASSERT_EQ(sim("settle"), "ok");
        for (const std::string& at : changedSince(before)) ADD_FAILURE() << path << " " << body << " changed: " << at;
    }
    static std::string cannotTakeData(int drive, const char* why)
    {
        return "Physical drive " + std::to_string(drive) + " cannot take data: " + why;
    }
};

// Drive 6, a member of a new RAID 0 group and then, free again, readied
// for removal: its firmware would reformat and revert it (patched so),
// yet neither is offered nor run.
TEST_F(Gen8DriveOverwrites, NoDriveThatHoldsAnArraysDataOrIsReadiedForRemovalIsReformattedOrReverted)
{
    const struct {
        const char* situation;
        const char* setUp;  // the request that makes it: a path below the controller and its body
        const char* body;
        const char* why;
    } situations[] = {
        {"a member of a RAID 0 group", "/virtualdrives",
         R"({"parameters": [{"driveGroup": {"raidLevel": "0", "physicalDevices": ["DRIVE"], "spanDrives": [1]},)"
         R"( "virtualDrives": [{"name": "scratch", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})",
         "it is neither unconfigured and good nor a drive the host sees on its own: an array's member or a spare "
         "holds data of its array"},
        {"readied for removal", "/physicalDevices/6/operations/REMOVAL", R"({"action": "PREPARE"})",
         "it is readied for removal"},
    };
    for (const auto& s : situations) {
        SCOPED_TRACE(s.situation);
        std::string setUpBody = s.body;
        const std::size_t at = setUpBody.find("DRIVE");
        if (at != std::string::npos)
            setUpBody.replace(at, 5, rig->uriPrefix() + C1 + "/physicalDevices/" + std::to_string(NVME));
        const e2e::Response made = call("POST", C1 + s.setUp, setUpBody);
        ASSERT_LT(made.status, 300) << made.body;
        ASSERT_EQ(sim("settle"), "ok");
        patchAllowed(NVME, "reprovision=1 reprovisionByPsid=1");
        for (const Overwrite& o : reformatsAndReverts()) {
            SCOPED_TRACE(o.operation);
            EXPECT_EQ(descriptor(NVME, o.operation)["properties"]["isAllowed"][0], false);
            expectRefused(operation(NVME, o.operation), o.body, 69633, cannotTakeData(NVME, s.why));
        }
        EXPECT_EQ(namespaceFormat(NVME, 1), 1);
        TearDown();
    }
}

// Both reverts of a member (0), the global spare (4), the drive the running
// expansion adds (16) and a free drive readied for removal (21), as the
// firmware offers them (it lets none of them be reverted): each is refused
// naming the drive and why, nothing sent.
TEST_F(Gen8DriveOverwrites, AReprovisionOfADriveThatHoldsOthersDataNamesTheDriveAndWhy)
{
    const std::string arrays =
        "it is neither unconfigured and good nor a drive the host sees on its own: an array's member or a spare "
        "holds data of its array";
    const struct {
        int drive;
        const char* why;
        bool readied;  // REMOVAL PREPARE first
    } drives[] = {
        {0, arrays.c_str(), false},
        {4, arrays.c_str(), false},
        {ADDED_BY_EXPANSION, "a running operation writes it", false},
        {21, "it is readied for removal", true},
    };
    for (const auto& d : drives) {
        SCOPED_TRACE(d.drive);
        if (d.readied) {
            const e2e::Response readied = call("POST", operation(d.drive, "REMOVAL"), R"({"action": "PREPARE"})");
            ASSERT_EQ(readied.status, 200) << readied.body;
            ASSERT_EQ(sim("settle"), "ok");
        }
        for (const Overwrite& o : reformatsAndReverts()) {
            if (std::string(o.operation) == "NVME-RECONFIGURE") continue;
            SCOPED_TRACE(o.operation);
            expectRefused(operation(d.drive, o.operation), o.body, 69633, cannotTakeData(d.drive, d.why));
        }
    }
}

// Drive 6 made a host drive: the host boots from its blocks. Each
// request is offered as destructive, refused without the confirmation with
// the format unchanged, and the confirmed reconfiguration runs.
TEST_F(Gen8DriveOverwrites, AHostDriveHoldingTheSystemIsReformattedOrRevertedOnlyWithTheConfirmation)
{
    const std::string madeHost = sim("pd " + std::to_string(MODEL) + " " + std::to_string(NVME) + " state=jbod");
    ASSERT_EQ(madeHost.rfind("ok", 0), 0u) << madeHost;
    patchAllowed(NVME, "reprovision=1 reprovisionByPsid=1");
    ASSERT_EQ(modelDrive(NVME)["state"], "jbod");
    for (const Overwrite& o : reformatsAndReverts()) {
        SCOPED_TRACE(o.operation);
        const json offered = descriptor(NVME, o.operation);
        EXPECT_EQ(offered["properties"]["isAllowed"][0], true) << offered.dump();
        EXPECT_EQ(offered["parameters"]["isDestructive"], true) << offered.dump();
        expectRefused(operation(NVME, o.operation), o.body, 5051, "This is an OS Drive.");
    }
    EXPECT_EQ(namespaceFormat(NVME, 1), 1);

    const e2e::Response confirmed =
        call("POST", operation(NVME, "NVME-RECONFIGURE"), reconfigureBody("NVME_4K_NO_PI", true));
    EXPECT_EQ(confirmed.status, 200) << confirmed.body;
    EXPECT_EQ(namespaceFormat(NVME, 1), 4);
}

// Drive 16, which virtual drive 3's running expansion adds (the firmware's
// progress list does not show it), and free drive 5 while a clear runs on
// it: where the firmware's bits would start an erase, a sanitize, a clear
// or a reprovision (patched so), the kit's rule finds the drive busy, and
// none is offered or sent.
TEST_F(Gen8DriveOverwrites, TheEraseFamilyStartsOnNoDriveARunningOperationWrites)
{
    ASSERT_EQ(sim("pd " + std::to_string(MODEL) + " " + std::to_string(FREE) + " start=clear").rfind("ok", 0), 0u);
    std::vector<Overwrite> starts = eraseFamilyStarts();
    starts.push_back({"REPROVISION", R"({"action": "START", "parameters": {"isDestructive": true}})"});
    for (int drive : {ADDED_BY_EXPANSION, FREE}) {
        SCOPED_TRACE(drive);
        patchAllowed(drive, "startSecureErase=1 startClear=1 reprovision=1");
        for (const auto& s : starts) {
            SCOPED_TRACE(s.operation);
            EXPECT_EQ(descriptor(drive, s.operation)["properties"]["isAllowed"][0], false);
            expectRefused(operation(drive, s.operation), s.body, 69633,
                          cannotTakeData(drive, "a running operation writes it"));
        }
    }
}

// Drive 11 holds the foreign configuration: its erase, sanitize and clear
// are refused naming the drive and why, nothing sent.
TEST_F(Gen8DriveOverwrites, TheEraseFamilyOfAForeignDriveNamesTheDriveAndWhy)
{
    for (const auto& s : eraseFamilyStarts()) {
        SCOPED_TRACE(s.operation);
        EXPECT_EQ(descriptor(FOREIGN, s.operation)["properties"]["isAllowed"][0], false);
        expectRefused(operation(FOREIGN, s.operation), s.body, 69637,
                      "Physical drive 11 holds a foreign configuration, which only its import or its clear changes.");
    }
}

// A reconfiguration's start names the member of its body it cannot take:
// one missing, of another type (the descriptor's list of formats copied
// as it stands among them), of a value the drive does not take, or a
// second option, which one start would leave unread. Nothing is sent.
TEST_F(Gen8DriveOverwrites, AReconfigurationNamesTheMemberOfItsBodyItCannotTake)
{
    const auto with = [](const std::string& options) {
        return R"({"action": "START", "parameters": {"reconfigOptions": )" + options + "}}";
    };
    const std::string absent = "The request has no member \"", typed = "\" of the type the route takes.",
                      value = "\" holds a value the route does not take";
    const std::string at = "parameters.reconfigOptions";
    const struct {
        std::string body, named;
    } cases[] = {
        {R"({"action": "START", "parameters": {"ns": 1, "configuration": "NVME_4K_NO_PI"}})", absent + at + "\"."},
        {with(R"({"ns": 1, "configuration": "NVME_4K_NO_PI"})"), absent + at + typed},
        {with("[]"), absent + at + "[0]\"."},
        {with(R"(["NVME_4K_NO_PI"])"), absent + at + "[0]" + typed},
        {with(R"([{"namespace": 1, "configuration": "NVME_4K_NO_PI"}])"), absent + at + "[0].ns\"."},
        {with(R"([{"ns": "1", "configuration": "NVME_4K_NO_PI"}])"), absent + at + "[0].ns" + typed},
        {with(R"([{"ns": 1.5, "configuration": "NVME_4K_NO_PI"}])"), absent + at + "[0].ns" + typed},
        {with(R"([{"ns": 1, "format": "NVME_4K_NO_PI"}])"), absent + at + "[0].configuration\"."},
        {with(R"([{"ns": 1, "configuration": ["NVME_4K_NO_PI"]}])"), absent + at + "[0].configuration" + typed},
        {with(R"([{"ns": 1, "configuration": "NVME_1K"}])"), "\"" + at + "[0].configuration" + value + "."},
        {with(R"([{"ns": 9, "configuration": "NVME_4K_NO_PI"}])"),
         "\"" + at + "[0].ns" + value + ": the drive lists no namespace 9."},
        {with(R"([{"ns": 1, "configuration": "NVME_4K_NO_PI"}, {"ns": 2, "configuration": "NVME_4K_NO_PI"}])"),
         "\"" + at + "[1]" + value + ": a start reformats one namespace."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        expectRefused(operation(NVME, "NVME-RECONFIGURE"), c.body, 69633, c.named);
    }
    EXPECT_EQ(namespaceFormat(NVME, 1), 1);
    EXPECT_EQ(namespaceFormat(NVME, 2), 4);
}

}  // namespace
