// A Gen8 RAID controller's whole resource through lighttpd: the sections
// in their order with the simulated controller's values, the short forms
// (header, volatile, feature error, incompatible firmware), a field changed
// in the simulator showing in the next fresh answer, a failed read that
// ends the answer or only one component, and the controller read a full
// answer makes once after each of the controller's events, all of a warm
// answer kept until the next.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;
using e2e::memberNames;

// The Gen8 controllers of the default topology: model indexes 5 and 6,
// Gen8 controllers 0 (with cache memory) and 1 (without).
const char* const FIRST = "5";
const char* const INFO = "/1.0/servers/0/qx/controllers/gen8/0";

std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
bool flag(const json::Object& o, const char* name) { return static_cast<const json::Boolean&>(o[name]).Value(); }
const json::Object& member(const json::Object& o, const char* name) { return o[name]; }
const json::Array& list(const json::Object& o, const char* name) { return o[name]; }
const json::Object& at(const json::Array& a, std::size_t i) { return a[i]; }
const json::Object& propertiesOf(const json::Object& answer) { return member(member(answer, "value"), "properties"); }
// Whether `keys` holds `wanted` in that order (other keys between them).
bool inOrder(const std::vector<std::string>& keys, const std::vector<std::string>& wanted)
{
    std::size_t next = 0;
    for (const std::string& k : keys)
        if (next < wanted.size() && k == wanted[next]) ++next;
    return next == wanted.size();
}

class Gen8Controller : public e2e::LoggedInTest<Gen8Controller> {
public:
    static constexpr const char* NAME = "gen8controller";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static bool compatibilityChanged;
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("clear");
        sim(std::string("patch ") + FIRST + " ctrl clear");
        sim(std::string("patch ") + FIRST + " pd 0 clear");
        if (compatibilityChanged) {
            sim(std::string("gen8 ") + FIRST + " compatibility ok");
            recheckCompatibility();
            awaitCompatibility(INFO, "optimal", 200);
            compatibilityChanged = false;
        }
    }

    static e2e::Response get(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*admin});
    }
    static json::Object getJson(const std::string& path) { return e2e::bodyOf(get(path)); }
    static void patch(const std::string& fields)
    {
        ASSERT_EQ(sim(std::string("patch ") + FIRST + " ctrl " + fields), "ok") << fields;
    }
    // An event of the controller: the command layer reads what it kept of
    // the controller's pages and lists again.
    static void announceChange()
    {
        EXPECT_EQ(sim(std::string("event ") + FIRST + " 14").rfind("ok", 0), 0u);
        sim("settle");
    }
    // The controller starts again: the command layer checks the firmware's
    // compatibility anew.
    static void recheckCompatibility()
    {
        EXPECT_EQ(sim(std::string("event ") + FIRST + " 256").rfind("ok", 0), 0u);
        sim("settle");
    }
    // The first answer whose compatibility status is the one wanted.
    static e2e::Response awaitCompatibility(const std::string& path, const std::string& status, long httpStatus)
    {
        e2e::Response r;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            r = get(path);
            if (r.status == httpStatus) {
                const json::Object body = e2e::bodyOf(r);
                if (httpStatus != 200 ||
                    text(member(propertiesOf(body), "fwApiCompatibility"), "fwApiCompatibilityStatus") == status)
                    return r;
            }
            usleep(50 * 1000);
        } while (std::chrono::steady_clock::now() < until);
        return r;
    }
    // Every command the Gen8 library was sent for the first controller.
    static std::size_t libraryCommands()
    {
        std::ifstream in(*folder + "/trace.txt");
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.rfind("vorlex8 ", 0) == 0 && line.find(" ctrl=0 ") != std::string::npos;
        return n;
    }
    static std::size_t controllerReads()
    {
        std::ifstream in(*folder + "/trace.txt");
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find("ctrl=0 opcode=0x1010000 ") != std::string::npos;
        return n;
    }
};

bool Gen8Controller::compatibilityChanged = false;

TEST_F(Gen8Controller, FullAnswerCarriesEverySectionInOrderWithTheControllersValues)
{
    const e2e::Response r = get(INFO);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object answer = e2e::bodyOf(r);
    EXPECT_EQ(firstCode(answer), 0);
    const json::Object& value = member(answer, "value");
    EXPECT_EQ(text(member(value, "self"), "uri"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0");
    EXPECT_EQ(text(member(value, "self"), "type"), "CONTROLLER");
    const json::Object& p = member(value, "properties");
    EXPECT_TRUE(inOrder(memberNames(p), {"displayId",
                                         "controllerId",
                                         "fwApiCompatibility",
                                         "type",
                                         "subType",
                                         "_generation_",
                                         "sasAddress",
                                         "health",
                                         "productName",
                                         "revision",
                                         "mfgDate",
                                         "reworkDate",
                                         "pSoc",
                                         "support",
                                         "personality",
                                         "autoAssignPolicy",
                                         "pci",
                                         "OEM",
                                         "subOEMId",
                                         "hostInterface",
                                         "deviceInterfaces",
                                         "physicalDevicesCount",
                                         "virtualDrivesCount",
                                         "driveGroupsCount",
                                         "snapDump",
                                         "security",
                                         "serialNumber",
                                         "driverName",
                                         "driverVersion",
                                         "imageComponents",
                                         "maxLimit",
                                         "hwPresent",
                                         "memorySize",
                                         "pdSizeInBase",
                                         "storageSize",
                                         "metaDataSize",
                                         "adapterStatus",
                                         "currentFWDateTime",
                                         "predFailPollInternalIntervalInSec",
                                         "operationRate",
                                         "bios",
                                         "enableJBOD",
                                         "perfTunersMode",
                                         "unmapCapableForSingleDriveR0WithRA",
                                         "schedule"}))
        << json::Writer::ToString(p);
    EXPECT_EQ(text(p, "displayId"), "0");
    EXPECT_EQ(text(member(p, "fwApiCompatibility"), "fwApiCompatibilityStatus"), "optimal");
    EXPECT_EQ(text(p, "type"), "QX");
    EXPECT_EQ(text(p, "subType"), "QX");
    EXPECT_EQ(text(p, "_generation_"), "8");
    EXPECT_EQ(text(p, "sasAddress"), "0x5000000000000e01");
    EXPECT_TRUE(member(p, "health").Has("state")) << json::Writer::ToString(member(p, "health"));
    EXPECT_EQ(text(p, "productName"), "SIM-GEN8 Z801-16i");
    EXPECT_EQ(text(p, "mfgDate"), "2023-02-12T00:00:00Z");
    EXPECT_EQ(text(p, "reworkDate"), "2024-05-01T00:00:00Z");
    EXPECT_EQ(text(member(p, "pSoc"), "fwVersion"), "1.02");
    EXPECT_EQ(text(member(p, "pSoc"), "partNumber"), "SIM-PSOC-0001");
    EXPECT_EQ(text(member(p, "personality"), "mode"), "RAID");
    EXPECT_EQ(text(member(p, "personality"), "pendingRequest"), "NONE");
    EXPECT_EQ(text(member(p, "pci"), "address"), "00:07:00:0");
    EXPECT_EQ(text(member(p, "pci"), "vendorId"), "0x1d5a");
    EXPECT_EQ(text(member(p, "hostInterface"), "maxLinkSpeed"), "16GT/s");
    EXPECT_EQ(text(member(p, "hostInterface"), "negotiatedLinkSpeed"), "8GT/s");
    EXPECT_EQ(list(p, "deviceInterfaces").Size(), 5u);  // 6G SAS and SATA, 12G SAS, 8GT and 16GT PCIe
    EXPECT_EQ(number(member(member(p, "physicalDevicesCount"), "disk"), "total"), 6);
    EXPECT_GT(number(member(member(p, "physicalDevicesCount"), "disk"), "configured"), 0);
    EXPECT_GT(number(member(member(p, "storageSize"), "used"), "value"), 0);
    EXPECT_EQ(number(member(p, "virtualDrivesCount"), "total"), 2);
    EXPECT_EQ(number(member(p, "driveGroupsCount"), "total"), 1);
    EXPECT_EQ(text(p, "serialNumber"), "SIMG80001");
    EXPECT_EQ(text(p, "driverVersion"), "07.710.00.00");
    std::vector<std::string> components;
    for (std::size_t i = 0; i < list(p, "imageComponents").Size(); ++i)
        components.push_back(text(at(list(p, "imageComponents"), i), "id"));
    EXPECT_EQ(components, (std::vector<std::string>{"FW", "BIOS", "PSOC", "PACKAGE", "PSOC", "NVDATA"}));
    EXPECT_EQ(text(at(list(p, "imageComponents"), 0), "date"), "Mar  05 2024T 10:11:12");
    EXPECT_EQ(text(at(list(p, "imageComponents"), 5), "build"), "05.00.00.01");
    EXPECT_EQ(number(member(p, "memorySize"), "value"), 4096);
    EXPECT_FALSE(p.Has("temperature"));  // a request without a query
    EXPECT_TRUE(flag(member(value, "modifiableProperties"), "guardaneOnUnconfiguredPD"));
    // The ten links every controller has, the physical functions of this
    // controller, which has several, and the six of a controller that holds
    // virtual drives: it links its own.
    const json::Object& links = member(value, "uris");
    EXPECT_EQ(memberNames(links).size(), 17u);
    EXPECT_TRUE(links.Has("physicalFunctions"));
    EXPECT_EQ(text(links, "virtualDrives"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0/virtualDrives");
    EXPECT_EQ(text(links, "driveGroups"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0/driveGroups");

    // The front door answers the same resource; the second controller has no cache memory.
    const json::Object frontDoor = getJson("/1.0/servers/0/controllers/gen8/0");
    EXPECT_EQ(text(propertiesOf(frontDoor), "productName"), "SIM-GEN8 Z801-16i");
    const json::Object second = getJson("/1.0/servers/0/controllers/gen8/1");
    EXPECT_EQ(text(propertiesOf(second), "subType"), "iQX");
    EXPECT_FALSE(propertiesOf(second).Has("memorySize") &&
                 number(member(propertiesOf(second), "memorySize"), "value") != 0);
}

TEST_F(Gen8Controller, TheSchedulesShowTheControllersScheduleRecords)
{
    // The first controller's patrol read is scheduled weekly from
    // 2026-01-01 00:00:00 UTC, shown in the host's local time.
    const time_t start = 1767225600;
    struct tm local = {};
    ASSERT_NE(localtime_r(&start, &local), nullptr);
    const std::string startText = std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
                                  std::to_string(local.tm_mday) + "T" + std::to_string(local.tm_hour) + ":" +
                                  std::to_string(local.tm_min) + ":" + std::to_string(local.tm_sec);
    const json::Object answer = getJson(INFO);
    const json::Object& value = member(answer, "value");
    const json::Object& schedules = member(propertiesOf(answer), "schedule");
    const json::Object& changeable = member(member(value, "modifiableProperties"), "schedule");
    for (const json::Object* patrol : {&member(schedules, "patrolRead"), &member(changeable, "patrolRead")}) {
        EXPECT_EQ(text(*patrol, "mode"), "ENABLED") << json::Writer::ToString(*patrol);
        EXPECT_EQ(text(*patrol, "state"), "READY");
        EXPECT_EQ(text(*patrol, "interval"), "WEEKLY");
        EXPECT_EQ(text(*patrol, "startTime"), startText);
        EXPECT_EQ(number(*patrol, "maxConcurrency"), 4);
        EXPECT_TRUE(flag(*patrol, "isIncludeSSD"));
    }
    // A disabled schedule starts at the system time in both copies, and
    // tells nothing of how it would run.
    const json::Object& check = member(schedules, "consistencyCheck");
    EXPECT_EQ(text(check, "mode"), "DISABLED") << json::Writer::ToString(check);
    EXPECT_FALSE(check.Has("interval"));
    EXPECT_EQ(text(member(changeable, "consistencyCheck"), "startTime"), text(check, "startTime"));
    EXPECT_EQ(text(check, "startTime").size(), std::string("2026-01-01T00:00:00").size());

    const json::Object second = getJson("/1.0/servers/0/qx/controllers/gen8/1");
    const json::Object& plain = member(member(propertiesOf(second), "schedule"), "patrolRead");
    EXPECT_EQ(text(plain, "mode"), "DISABLED") << json::Writer::ToString(plain);
    EXPECT_FALSE(plain.Has("maxConcurrency"));
}

TEST_F(Gen8Controller, ShortFormsAnswerOnlyTheirKeys)
{
    const struct {
        const char* query;
        std::vector<std::string> keys;
    } cases[] = {
        {"?header=1",
         {"displayId", "controllerId", "fwApiCompatibility", "type", "subType", "_generation_", "sasAddress", "health",
          "productName"}},
        {"?volatile=1", {"displayId", "controllerId", "fwApiCompatibility", "uri", "temperature", "temperatureROC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const e2e::Response r = get(std::string("/1.0/servers/0/controllers/gen8/0") + c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object answer = e2e::bodyOf(r);
        EXPECT_EQ(firstCode(answer), 0);
        EXPECT_EQ(memberNames(propertiesOf(answer)), c.keys);
    }
    const json::Object temperatures = getJson(std::string(INFO) + "?volatile=1");
    EXPECT_EQ(number(member(propertiesOf(temperatures), "temperature"), "value"), 48);
    EXPECT_EQ(number(member(propertiesOf(temperatures), "temperatureROC"), "value"), 55);
    // A reading of 255 is no reading; a sensor that is not there reads 0.
    patch("QX8_CTRL_DYNAMIC_INFO ctrlTemperature=255");
    patch("QX8_CTRL_STATIC_INFO hwPresent.tempSensorRoc=0");
    const json::Object none = getJson(std::string(INFO) + "?volatile=1");
    EXPECT_EQ(number(member(propertiesOf(none), "temperature"), "value"), 0);
    EXPECT_EQ(number(member(propertiesOf(none), "temperatureROC"), "value"), 0);
    // A query that leaves "volatile" unset (a browser's cache-buster) is
    // the answer without a query; "volatile=0" is the full answer from the
    // cache, with the temperatures.
    const json::Object unset = getJson(std::string(INFO) + "?header=0&_=123");
    EXPECT_FALSE(propertiesOf(unset).Has("temperature"));
    EXPECT_TRUE(member(unset, "value").Has("uris"));
    const json::Object cached = getJson(std::string(INFO) + "?volatile=0");
    EXPECT_TRUE(propertiesOf(cached).Has("temperature"));
    EXPECT_TRUE(member(cached, "value").Has("uris"));
}

TEST_F(Gen8Controller, AStatusHintOtherThanOptimalAnswersWithoutReadingTheController)
{
    sim("trace clear");
    const e2e::Response hinted = get("/1.0/e2e/gen8/0/status/2");
    ASSERT_EQ(hinted.status, 200) << hinted.body;
    const json::Object answer = e2e::bodyOf(hinted);
    EXPECT_EQ(firstCode(answer), 0);
    EXPECT_EQ(memberNames(propertiesOf(answer)), (std::vector<std::string>{"displayId", "controllerId", "productName",
                                                                           "mfgDate", "reworkDate", "health"}));
    EXPECT_EQ(text(propertiesOf(answer), "productName"), "N/A");
    EXPECT_EQ(controllerReads(), 0u);
    // 3 and 255 are the optimal states: the full answer.
    for (const char* hint : {"3", "255"}) {
        const json::Object full = e2e::bodyOf(get(std::string("/1.0/e2e/gen8/0/status/") + hint));
        EXPECT_TRUE(member(full, "value").Has("uris")) << hint;
    }
}

TEST_F(Gen8Controller, FirmwareCompatibilityChoosesTheForm)
{
    compatibilityChanged = true;
    sim(std::string("gen8 ") + FIRST + " compatibility warning");
    recheckCompatibility();
    e2e::Response r = awaitCompatibility(INFO, "warning", 200);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(flag(member(propertiesOf(e2e::bodyOf(r)), "fwApiCompatibility"), "isCompatible"));
    EXPECT_TRUE(member(e2e::bodyOf(r), "value").Has("uris"));

    sim(std::string("gen8 ") + FIRST + " compatibility error");
    recheckCompatibility();
    r = awaitCompatibility(INFO, "critical", 200);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object featureError = e2e::bodyOf(r);
    EXPECT_EQ(memberNames(propertiesOf(featureError)),
              (std::vector<std::string>{"displayId", "controllerId", "fwApiCompatibility", "sasAddress"}));
    EXPECT_EQ(text(propertiesOf(featureError), "sasAddress"), "5000000000000e01");

    sim(std::string("gen8 ") + FIRST + " compatibility incompatible");
    recheckCompatibility();
    r = awaitCompatibility(INFO, "", 426);
    ASSERT_EQ(r.status, 426) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0x12010);
    EXPECT_EQ(memberNames(propertiesOf(e2e::bodyOf(r))), (std::vector<std::string>{"displayId", "controllerId"}));
}

TEST_F(Gen8Controller, FieldsChangedInTheSimulatorShowInTheNextFreshAnswer)
{
    patch("QX8_CTRL_STATIC_INFO maxLDs=64");
    patch("QX8_CTRL_STATIC_INFO supportMultiFunction=1");
    patch("QX8_CTRL_STATIC_INFO hwPresent.memory=0");
    patch("QX8_CTRL_STATIC_INFO serialNumber=AB_C");
    patch("QX8_PSOC_INFO partNumber=PART-7");
    patch("MANUFACTURING_PAGE_0 mfgYear=2020");
    patch("MANUFACTURING_PAGE_0 mfgMonth=11");
    patch("MANUFACTURING_PAGE_0 mfgDay=5");
    announceChange();
    const json::Object answer = getJson(INFO);
    const json::Object& p = propertiesOf(answer);
    EXPECT_EQ(text(p, "subType"), "iQX");
    EXPECT_EQ(text(p, "serialNumber"), "AB C");
    EXPECT_EQ(text(p, "mfgDate"), "2020-11-05T00:00:00Z");
    EXPECT_EQ(text(member(p, "pSoc"), "partNumber"), "PART-7");
    EXPECT_EQ(number(member(p, "maxLimit"), "virtualDrive"), 64);
    EXPECT_TRUE(p.Has("controllerFunction"));
    const json::Object& uris = member(member(answer, "value"), "uris");
    EXPECT_EQ(memberNames(uris).size(), 17u);
    EXPECT_EQ(text(uris, "physicalFunctions"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0/physicalFunctions");
    EXPECT_EQ(text(uris, "configurationService"),
              rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0/configurationService");
    EXPECT_EQ(text(member(p, "reportingOrder"), "deviceReportingOrderDisplay").empty(), false);

    // A drive that becomes unusable counts as such once its record is read again.
    ASSERT_EQ(sim(std::string("patch ") + FIRST + " pd 0 QX8_PD_DYNAMIC_INFO state=6"), "ok");
    EXPECT_EQ(sim(std::string("event ") + FIRST + " 14").rfind("ok", 0), 0u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    double unusable = 0;
    do {
        const json::Object later = getJson(INFO);
        unusable = number(member(member(propertiesOf(later), "physicalDevicesCount"), "disk"), "unUsable");
        if (unusable == 1) break;
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_EQ(unusable, 1);
}

TEST_F(Gen8Controller, AFailedReadEndsTheAnswerOrOnlyItsComponent)
{
    // The PCI information ends the answer with the error handler's report;
    // the sections before it stay.
    announceChange();
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + FIRST + " 1/2 status=0x10000010 count=1"), "ok");
    e2e::Response r = get(INFO);
    EXPECT_EQ(r.status, 500) << r.body;
    json::Object answer = e2e::bodyOf(r);
    EXPECT_GT(firstCode(answer), 0);
    EXPECT_TRUE(propertiesOf(answer).Has("autoAssignPolicy"));
    EXPECT_FALSE(propertiesOf(answer).Has("deviceInterfaces"));
    EXPECT_FALSE(member(answer, "value").Has("uris"));

    // The controller read itself, sent once its event came: only the
    // frame's keys.
    announceChange();
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + FIRST + " 0x01010000 status=12 count=1"), "ok");
    r = get(INFO);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(memberNames(propertiesOf(e2e::bodyOf(r))),
              (std::vector<std::string>{"displayId", "controllerId", "fwApiCompatibility"}));

    // Configuration pages that cannot be read: the board's data and the
    // NVDATA build are "N/A", and the answer goes on.
    announceChange();
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + FIRST + " 2/4 status=0x10000010 count=2"), "ok");
    r = get(INFO);
    ASSERT_EQ(r.status, 200) << r.body;
    answer = e2e::bodyOf(r);
    EXPECT_EQ(text(propertiesOf(answer), "productName"), "N/A");
    EXPECT_EQ(text(propertiesOf(answer), "mfgDate"), "N/A");
    const json::Array& components = list(propertiesOf(answer), "imageComponents");
    EXPECT_EQ(text(at(components, components.Size() - 1), "build"), "N/A");

    // An image date that is no date is shown as the image gave it.
    patch("QX8_COMPONENT_VERSION imageDate=DATE:_2024/13/45");
    EXPECT_EQ(sim(std::string("event ") + FIRST + " 14").rfind("ok", 0), 0u);
    const std::string raw = "DATE: 2024/13/45TTIME: 10:11:12";
    std::string date;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        answer = getJson(INFO);
        date = text(at(list(propertiesOf(answer), "imageComponents"), 0), "date");
        if (date == raw) break;
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_EQ(date, raw);
}

TEST_F(Gen8Controller, AFullAnswerReadsTheControllerOncePerChangeAndTheRestFromTheCache)
{
    announceChange();
    sim("trace clear");
    ASSERT_EQ(get(INFO).status, 200);
    EXPECT_EQ(controllerReads(), 1u) << "the first answer after the controller's event reads it";
    // A refresh the command layer makes on an event of its own would add a
    // read of its own: a fault reads twice every time, so a few tries tell.
    const auto readsOf = [](const std::string& path) {
        std::size_t reads = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            sim("trace clear");
            if (get(path).status != 200) return std::size_t(99);
            reads = controllerReads();
            if (reads <= 1) break;
        }
        return reads;
    };
    // Until its next event every answer takes the controller's record from
    // the cache, whatever its query; only the temperatures alone are read
    // from the controller each time.
    EXPECT_EQ(readsOf(INFO), 0u);
    EXPECT_EQ(readsOf(std::string(INFO) + "?_=123"), 0u);
    EXPECT_EQ(readsOf(std::string(INFO) + "?header=0"), 0u);
    EXPECT_EQ(readsOf(std::string(INFO) + "?volatile=0"), 0u);
    EXPECT_EQ(readsOf(std::string(INFO) + "?volatile=1"), 1u);
}

TEST_F(Gen8Controller, AWarmAnswerSendsNoCommandAndAPageChangeShowsAfterItsEvent)
{
    ASSERT_EQ(get(INFO).status, 200);
    sim("settle");
    std::size_t commands = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        sim("trace clear");
        ASSERT_EQ(get(INFO).status, 200);
        // Its enclosures are counted by their kinds alone, without the SES
        // pages (read live) that each enclosure's own answer brings.
        commands = libraryCommands();
        if (commands == 0) break;
    }
    std::ifstream trace(*folder + "/trace.txt");
    EXPECT_EQ(commands, 0u) << std::string(std::istreambuf_iterator<char>(trace), {});

    const std::string before = text(propertiesOf(getJson(INFO)), "mfgDate");
    patch("MANUFACTURING_PAGE_0 mfgYear=2021");
    EXPECT_EQ(text(propertiesOf(getJson(INFO)), "mfgDate"), before);
    announceChange();
    EXPECT_EQ(text(propertiesOf(getJson(INFO)), "mfgDate").substr(0, 5), "2021-");
}

TEST_F(Gen8Controller, BadIdsAreRefusedWithoutAnotherControllersData)
{
    const struct {
        const char* path;
        long status;
        long long code;
    } cases[] = {
        {"/1.0/servers/0/qx/controllers/gen8/3a", 404, 0x11001},
        {"/1.0/servers/0/qx/controllers/gen8/4294967296", 404, 0x11001},
        {"/1.0/servers/0/qx/controllers/gen8/-1", 404, 0x11001},
        {"/1.0/servers/0/qx/controllers/gen8/4294967297", 404, 0x11001},
        {"/1.0/servers/0/qx/controllers/gen8/9", 404, 69634},
        {"/1.0/servers/0/controllers/gen8/x", 404, 0x11001},
    };
    for (const auto& c : cases) {
        const e2e::Response r = get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path << "\n" << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.path;
    }
    // Junk header and volatile values read as 0: the full answer from the cache.
    const e2e::Response junk = get(std::string(INFO) + "?header=abc&volatile=zz");
    ASSERT_EQ(junk.status, 200);
    EXPECT_TRUE(member(e2e::bodyOf(junk), "value").Has("uris"));
}

}  // namespace
