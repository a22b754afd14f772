// A Gen8 RAID controller's diagnostics dump through lighttpd: the root
// members and the ctrlInfo groups in their order, identity taken from the
// controller's own resource, fields of the simulated records patched and
// read back in the dump, the factory defaults of the properties' default
// and populated copies, the storage summary in the drives' size base, the
// caller's access level, and a failed read.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;
using e2e::memberNames;

const std::string DIAG = "/1.0/servers/0/qx/controllers/gen8/0/diag";
const char* const FIRST = "5";  // model index of Gen8 controller 0

// Splits the path at its last dot: "ctrlInfo.hostInterface.maxLinkSpeed" looks for maxLinkSpeed
// inside ctrlInfo.hostInterface. A missing last member is a plain false, which lets the tests
// check that a member was left out.
bool has(const json::Object& root, const std::string& path)
{
    // The path needs at least one dot. Without one, rfind gives npos, npos + 1 wraps to 0, and
    // both halves become the whole path, so a root member would be sought inside itself.
    const std::size_t dot = path.rfind('.');
    return object(root, path.substr(0, dot)).Has(path.substr(dot + 1));
}
// The cast is unchecked, so the member must be a JSON boolean. Flags in the dump come both as
// booleans and as numbers 0 or 1; the latter are read with num or dotted.
bool truth(const json::Object& root, const std::string& path)
{
    return static_cast<const json::Boolean&>(at(root, path)).Value();
}
// A member whose key holds dots of its own.
double dotted(const json::Object& group, const char* key) { return static_cast<const json::Number&>(group[key]).Value(); }

// Tests change the simulated controller with patch, call refreshed to make the service read the
// records again, and check the dump it returns. The order matters: a patch sent after refreshed is
// not waited for. TearDown takes the changes back, because the simulator outlives each test
// object.
class Gen8Diagnostics : public e2e::LoggedInTest<Gen8Diagnostics> {
public:
    static constexpr const char* NAME = "gen8diagnostics";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
    }

protected:
    void TearDown() override
    {
        // With no rig there is no simulator to send the clean-up commands to.
        if (rig == nullptr) return;
        sim("clear");
        sim(std::string("patch ") + FIRST + " ctrl clear");
        // The patches are gone from the simulator by now, but the service may still hold records
        // read from them. The re-initialisation makes it read again; the predicate accepts
        // whatever dump first answers 200.
        refreshed([](const json::Object&) { return true; });
    }
    // The cookie decides whose access level the dump is made for: the tests pass *admin or
    // *viewer.
    static e2e::Response dump(const std::string& cookie)
    {
        return rig->request("GET", rig->uriPrefix() + DIAG, "", {cookie});
    }
    // The command layer keeps the records it read: the controller's
    // re-initialisation has it read them again. The first dump that holds.
    template <typename Holds>
    static json::Object refreshed(Holds holds)
    {
        // rfind("ok", 0) == 0 is a prefix test: the reply to an event may carry more text after
        // "ok", unlike the reply to a patch, which must be exactly "ok".
        EXPECT_EQ(sim(std::string("event ") + FIRST + " 14").rfind("ok", 0), 0u);
        json::Object body;
        // 300 rounds with a pause of 100 ms give the re-read about 30 seconds, plus the time of
        // the requests.
        for (int i = 0; i < 300; ++i) {
            const e2e::Response r = dump(*admin);
            body = e2e::bodyOf(r);
            // The status is tested first, so the predicate sees only bodies answered with 200 and
            // may reach for members an error answer lacks.
            if (r.status == 200 && holds(body)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Running out of rounds is not reported here: the last body comes back whether it holds or
        // not. Callers therefore check again the value they waited for.
        return body;
    }
    // The fields start with the record's name, then name=value pairs. A failed ASSERT leaves only
    // this function; the calling test goes on.
    static void patch(const std::string& fields)
    {
        ASSERT_EQ(sim(std::string("patch ") + FIRST + " ctrl " + fields), "ok") << fields;
    }
};

TEST_F(Gen8Diagnostics, TheDumpHoldsItsGroupsInOrderWithTheIdentityOfTheControllerResource)
{
    const e2e::Response r = dump(*admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    // The whole list is compared, so an added, missing or moved root member fails the test.
    EXPECT_EQ(memberNames(body),
              (std::vector<std::string>{"ctrlId", "type", "subType", "_generation_", "fwApiCompatibility",
                                        "fwAndEventTimeInGMT", "pdSizeInBase", "hideMemsizeDisplay", "isConfigAllowed",
                                        "energyPackPresent", "storage", "ctrlInfo", "uri", "status"}));
    EXPECT_EQ(firstCode(body), 0);
    EXPECT_EQ(num(body, "ctrlId"), 0);
    // This URI has no "qx" part: the dump's self link names the controller's ordinary resource,
    // not the dump's own address.
    const std::string controller = rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0";
    EXPECT_EQ(str(body, "uri.self"), controller);
    EXPECT_EQ(str(body, "uri.root"), rig->uriPrefix() + "/1.0/");

    const json::Object resource = e2e::bodyOf(rig->request("GET", controller, "", {*admin}));
    // p refers into resource, which must stay alive as long as p is used.
    const json::Object& p = object(resource, "value.properties");
    EXPECT_EQ(str(body, "type"), str(p, "type"));
    EXPECT_EQ(str(body, "ctrlInfo.productName"), str(p, "productName"));
    EXPECT_EQ(str(body, "ctrlInfo.serialNumber"), str(p, "serialNumber"));
    EXPECT_EQ(str(body, "ctrlInfo.pci.vendorId"), str(p, "pci.vendorId"));
    EXPECT_EQ(num(body, "ctrlInfo.pci.busId"), num(p, "pci.bus"));
    EXPECT_EQ(num(body, "ctrlInfo.imageComponentCount"), double(size(p, "imageComponents")));

    const std::vector<std::string> keys = memberNames(object(body, "ctrlInfo"));
    const std::vector<std::string> order = {
        "productName",      "revision",          "mfgDate",          "reworkDate",         "currentFwTime",
        "pSoc",             "personality",       "health",           "pci",                "hostInterface",
        "adapterStatus",    "crtlFuncs",         "deviceInterface",  "sasAddress",         "maxPersistentId",
        "keyIdLength",      "maxLockKeyLength",  "maxSecretKeyLength", "hwPresent",        "supportNonPrintableLKM",
        "maxDataTransferSize", "maxConcurrentCmds", "ddrWidth",      "partitionsInDDF",    "raidLevels",
        "adapterOperations", "ldOperations",     "pdOperations",     "supportedLDPolicy",  "stripeSizeHDD",
        "stripSizeSSD",     "stripSizeNVMe",     "ldUserDataBlockSize", "keyProvider",     "supportedLDCacheBypassIOSize",
        "pdSupport",        "pdsForRaidLevels",  "supportedFWConfig", "OEM",               "subOEMId",
        "unsupportedLdOperations", "bootMode",   "Reconfigure types", "serialNumber",      "factoryDefaults",
        "imageComponentCount", "imageComponents"};
    // Walks the dump's keys once and moves on only when the next expected key turns up, so keys
    // not listed may stand in between. If pSoc, at index 5, were missing or came too early, next
    // would stay at 5 and the message would name pSoc.
    std::size_t next = 0;
    for (const std::string& k : keys)
        if (next < order.size() && k == order[next]) ++next;
    EXPECT_EQ(next, order.size()) << "out of order at " << (next < order.size() ? order[next] : "");
    // Each capability bit once; the bits that share a key with another keep their own.
    EXPECT_EQ(memberNames(object(body, "ctrlInfo.adapterOperations")).size(), 84u);
    EXPECT_TRUE(has(body, "ctrlInfo.adapterOperations.supportFactoryDefaultsSet"));
    EXPECT_TRUE(has(body, "ctrlInfo.adapterOperations.supportSASLinkSpeedMix"));
    EXPECT_TRUE(has(body, "ctrlInfo.pdOperations.supportSpinDownConfigured"));
    // The drives' sizes in binary units, the base the controller names:
    // all of them, the online disks used, the rest usable and free.
    EXPECT_EQ(num(body, "pdSizeInBase"), 2);
    EXPECT_EQ(str(body, "storage.tidewell.unit"), "GiB");
    const json::Object drives =
        e2e::bodyOf(rig->request("GET", controller + "/physicalDevices", "", {*admin}));
    // Both sums count 512-byte blocks. Every listed device adds to the total, but only online
    // devices of type DISK add to the used part.
    double total = 0, used = 0;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(at(drives, "values"))) {
        const json::Object& d = e;
        const double blocks = num(d, "properties.size.coerced.512blocks");
        total += blocks;
        if (str(d, "properties.state") == "ONLINE" && str(d, "properties.type.scsi") == "DISK") used += blocks;
    }
    // With nothing used, the check below would compare zero with a tolerance of zero and prove
    // little.
    ASSERT_GT(used, 0);
    // Turns a summary size back into bytes, multiplying by 1024 for each unit passed: 2 MiB goes
    // 2, 2048, 2097152. A unit outside the list, such as GB, gives -1, which matches no size.
    auto bytes = [&](const std::string& member) {
        static const std::vector<std::string> UNITS = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
        double v = num(body, "storage." + member + ".value");
        for (const std::string& u : UNITS) {
            if (u == str(body, "storage." + member + ".unit")) return v;
            v *= 1024;
        }
        return -1.0;
    };
    // The tolerance is relative, to absorb the rounding of the scaled value: 1e12 bytes may differ
    // by 1000.
    EXPECT_NEAR(bytes("total"), total * 512, total * 512 * 1e-9);
    EXPECT_NEAR(bytes("used"), used * 512, used * 512 * 1e-9);
    // The tolerance comes from the total, as the difference itself may be small or zero.
    EXPECT_NEAR(bytes("usable"), (total - used) * 512, total * 512 * 1e-9);
    EXPECT_EQ(at(body, "storage.free"), at(body, "storage.usable"));

    // The configuration changes are offered to a full-access caller only.
    EXPECT_TRUE(truth(body, "isConfigAllowed.addConfig"));
    const e2e::Response viewed = dump(*viewer);
    ASSERT_EQ(viewed.status, 200) << viewed.body;
    EXPECT_FALSE(truth(e2e::bodyOf(viewed), "isConfigAllowed.addConfig"));
    EXPECT_FALSE(truth(e2e::bodyOf(viewed), "isConfigAllowed.clearConfig"));
}

TEST_F(Gen8Diagnostics, PatchedRecordFieldsReadBackInTheDump)
{
    // Raw field values go in and decoded members are expected below. For instance
    // raidLevels=0x0400 has only bit 10 set, and raidLevel_10 reads 1 while raidLevel_0 reads 0.
    patch("QX8_CTRL_STATIC_INFO supportLKM=3 adapterOperations135=0x5E raidLevels=0x0400 pdsForRaidLevel10a=0x0104 "
          "pdsForRaidLevel10b=0x1F03 pdOperations152=0x20 nvmeReconfigureTypes=5 hostInterface.maxLinkSpeed=3 "
          "hideMemsizeDisplay=1 pdSizeBase10=1 adapterOperations131=0x21");
    patch("QX8_CTRL_DYNAMIC_INFO adapterStatus174=4 hostInterface.negotiatedPortWidth=8 ldDegradedCount=1");
    // pdSizeBase10=1 moves the base from 2 to 10, which makes it a clear sign that the patched
    // static record has been read.
    const json::Object body = refreshed([](const json::Object& b) { return num(b, "pdSizeInBase") == 10; });
    // Stops here if the wait ran out; the checks below would otherwise judge a dump of the old
    // records.
    ASSERT_EQ(num(body, "pdSizeInBase"), 10);
    const std::string ao = "ctrlInfo.adapterOperations.";
    EXPECT_EQ(num(body, ao + "supportLKM"), 3);
    EXPECT_TRUE(truth(body, ao + "supportLockKeyApplyThrottle"));
    EXPECT_FALSE(truth(body, ao + "supportMultiFunctionNSIDMapInfo"));
    const json::Object& ops = object(body, "ctrlInfo.adapterOperations");
    // Three of these keys contain a dot themselves, so they are looked up directly in their group
    // instead of through a path, which would be split there.
    for (const char* k : {"supportPhyStateControl", "adapterOperations.supportLaneStateControl",
                          "adapterOperations.supportSnapDumpExtId", "adapterOperations.supportSIDCredentialMgmt"})
        EXPECT_EQ(dotted(ops, k), 1) << k;
    EXPECT_FALSE(ops.Has("supportSedPdFwDownloadMgmt"));
    EXPECT_EQ(num(body, ao + "supportSASLinkSpeedSet"), 1);
    EXPECT_EQ(num(body, ao + "supportSASLinkSpeedMix"), 1);

    EXPECT_EQ(num(body, "ctrlInfo.raidLevels.raidLevel_10"), 1);
    EXPECT_EQ(num(body, "ctrlInfo.raidLevels.raidLevel_0"), 0);
    EXPECT_EQ(num(body, "ctrlInfo.pdsForRaidLevels.minPdRaidLevel_10"), 3);
    EXPECT_EQ(num(body, "ctrlInfo.pdsForRaidLevels.maxPdRaidLevel_10"), 256);
    EXPECT_EQ(memberNames(object(body, "ctrlInfo.pdsForRaidLevels")),
              (std::vector<std::string>{"minPdRaidLevel_0", "maxPdRaidLevel_0", "minPdRaidLevel_1", "maxPdRaidLevel_1",
                                        "minPdRaidLevel_5", "maxPdRaidLevel_5", "minPdRaidLevel_10",
                                        "maxPdRaidLevel_10", "minPdRaidLevel_50", "maxPdRaidLevel_50"}));
    // The patched byte 0x20 has a single bit set, so of the two spin-down flags only one may read
    // 1.
    EXPECT_EQ(num(body, "ctrlInfo.pdOperations.supportSpinDownHS"), 0);
    EXPECT_EQ(num(body, "ctrlInfo.pdOperations.supportSpinDownConfigured"), 1);
    EXPECT_EQ(str(body, "ctrlInfo.Reconfigure types"),
              "Full list of NVMe configuration, All existing name-spaces will be deleted first., Add to existing NVMe "
              "configuration");
    // The patched link speed of 3 yields no member at all, rather than a raw number.
    EXPECT_FALSE(has(body, "ctrlInfo.hostInterface.maxLinkSpeed"));
    EXPECT_EQ(dotted(object(body, "ctrlInfo.hostInterface"), "hostInterface.currentPortWidth"), 8);
    EXPECT_EQ(dotted(object(body, "ctrlInfo.adapterStatus"), "adapterStatus.SIDCredentialChangePending"), 1);
    EXPECT_EQ(memberNames(object(body, "ctrlInfo.adapterStatus")).size(), 1u);
    EXPECT_EQ(num(body, "ctrlInfo.ldDegradedCount"), 1);
    // Sizes hidden: none of the six; decimal drive sizes: the summary
    // follows, though the factory defaults show stripe sizes in KiB.
    EXPECT_EQ(str(body, "ctrlInfo.factoryDefaults.HDD.stripeSize.current.unit"), "KiB");
    EXPECT_EQ(num(body, "hideMemsizeDisplay"), 1);
    for (const char* k : {"nvramSize", "memorySize", "flashSize", "cacheVaultFlashSize", "ocmMemory", "ddfSize"})
        EXPECT_FALSE(has(body, std::string("ctrlInfo.") + k)) << k;
    EXPECT_EQ(str(body, "storage.tidewell.unit"), "GB");
    // The total may be shown in a larger unit than GB, so only the family is checked: "iB" occurs
    // in KiB, MiB, GiB and TiB but in no decimal unit.
    EXPECT_EQ(str(body, "storage.total.unit").find("iB"), std::string::npos) << str(body, "storage.total.unit");
}

TEST_F(Gen8Diagnostics, FactoryDefaultsComeFromTheDefaultRecordWhereThePopulatedOneMarksThem)
{
    // One field can feed several members: cachePolicy=3 is read back as both writePolicy and
    // readPolicy, and driveErrorHandling=0x26 as three texts under physicalDevice.
    patch("QX8_CTRL_PROPERTIES_DEFAULTS coercionMode=1 diskCachePolicy=1 cachePolicy=3 cacheBypassIOSize=64 "
          "cacheBypassMode=1 driveErrorHandling=0x26 enableAutoRebuild=1");
    // The stripe size is patched in the current properties, not in the defaults; 7 reads back as
    // 64 KiB under stripeSize.current.
    patch("QX8_CTRL_PROPERTIES stripeSize=7");
    // A zero here takes the member out of the dump, as with enableCopyBack and eccBucketSize. The
    // mark 0x37 covers every bit of the default 0x26 (0x26 & 0x37 is 0x26), so all three drive
    // error texts remain.
    patch("QX8_CTRL_PROPERTIES_POPULATED driveErrorHandling=0x37 instance=0x1E enableCopyBack=0 eccBucketSize=0");
    const json::Object body = refreshed([](const json::Object& b) {
        // The type is tested before the text is read, since a dump made before the re-read need
        // not hold a string here.
        return at(b, "ctrlInfo.factoryDefaults.controller.coercionMode").type() == json::Type::String &&
               str(b, "ctrlInfo.factoryDefaults.controller.coercionMode") == "128MiB";
    });
    const std::string c = "ctrlInfo.factoryDefaults.controller.";
    EXPECT_EQ(str(body, c + "coercionMode"), "128MiB");
    EXPECT_TRUE(truth(body, c + "enableAutoRebuild"));
    EXPECT_FALSE(has(body, c + "enableCopyBack"));
    EXPECT_FALSE(has(body, c + "eccBucketSize"));
    EXPECT_EQ(num(body, c + "instanceID"), 15);
    const json::Object& hdd = object(body, "ctrlInfo.factoryDefaults.HDD");
    EXPECT_EQ(memberNames(hdd), (std::vector<std::string>{"stripeSize", "diskCachePolicy", "writePolicy", "readPolicy",
                                                          "cacheBypassIOSize", "cacheBypassMode"}));
    EXPECT_EQ(num(hdd, "stripeSize.current.value"), 64);
    EXPECT_EQ(str(hdd, "stripeSize.current.unit"), "KiB");
    EXPECT_EQ(str(hdd, "diskCachePolicy"), "ENABLED");
    EXPECT_EQ(str(hdd, "writePolicy"), "FORCED-WRITE-BACK");
    EXPECT_EQ(str(hdd, "readPolicy"), "NO-READ-AHEAD");
    EXPECT_EQ(num(hdd, "cacheBypassIOSize"), 64);
    EXPECT_EQ(str(hdd, "cacheBypassMode"), "Cachebypass Based on Cachebypass size");
    const std::string pd = "ctrlInfo.factoryDefaults.physicalDevice.";
    EXPECT_EQ(str(body, pd + "driveDetectionType"), "Enabled, High latency is Not OK");
    EXPECT_EQ(str(body, pd + "driveCorrectiveAction"), "Take Corrective Action");
    EXPECT_EQ(str(body, pd + "driveErrorThreshold"), "Every 15 minutes");

    // A code without a text leaves its member out.
    patch("QX8_CTRL_PROPERTIES_DEFAULTS coercionMode=3");
    // The previous dump showed "128MiB", so the member's absence proves that the new default was
    // read.
    const json::Object after = refreshed([](const json::Object& b) {
        return !object(b, "ctrlInfo.factoryDefaults.controller").Has("coercionMode");
    });
    EXPECT_FALSE(has(after, c + "coercionMode"));
}

TEST_F(Gen8Diagnostics, AFailedReadOrAnUnknownControllerAnswersOnlyItsStatus)
{
    // The properties read fails once the cached copy is dropped.
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + FIRST + " 0x01020100 status=12"), "ok");
    // Sent after the failure is set up, so that the re-read it causes is the one that fails.
    ASSERT_EQ(sim(std::string("event ") + FIRST + " 14").rfind("ok", 0), 0u);
    e2e::Response r = dump(*admin);
    // refreshed cannot serve here, as it waits for a 200. Until the cached copy is dropped the
    // dump may still succeed, hence the polling for 500.
    for (int i = 0; i < 300 && r.status != 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r = dump(*admin);
    }
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(memberNames(e2e::bodyOf(r)), std::vector<std::string>{"status"});
    EXPECT_NE(firstCode(e2e::bodyOf(r)), 0);
    // Removes the failure before the ids are tried, so that their answers depend on the id alone.
    sim("clear");

    // "3a" is no number. 65537 is one, but cut to 16 bits it would become 1. 4294967296 is 2^32
    // and would become 0, the existing controller, if cut to 32 bits; it is answered with the same
    // code as "3a".
    const struct {
        const char* id;
        int code;
    } ids[] = {{"3a", 69633}, {"65537", 69634}, {"4294967296", 69633}};
    for (const auto& c : ids) {
        r = rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/qx/controllers/gen8/" + c.id + "/diag", "",
                         {*admin});
        // The status is 404 in all three cases; only the code in the body tells a malformed id
        // from an unknown controller.
        EXPECT_EQ(r.status, 404) << c.id << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.id;
    }
}

}  // namespace
