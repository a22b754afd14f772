// Flashing a Gen8 controller through lighttpd: the images of the firmware
// folder listed with their components, newest first; a POST that downloads
// the image, activates it as the controller's reply asks and answers the
// outcome, after which the controller shows the image's versions; the
// image removed exactly when the flash was tried; and bad input refused
// without touching another file or another controller.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"
#include "tests/common/FirmwareImages.h"

namespace {

using e2e::firstCode;

using testimages::Gen8Component;
using testimages::Gen8Replies;

const std::string FLASH = "/1.0/servers/0/controllers/gen8/0/operations/fw-flash";
const std::string INFO = "/1.0/servers/0/qx/controllers/gen8/";
const std::string UPLOAD = "/1.0/servers/0/operations/upload-file";
const std::string BOUNDARY = "zaltra-e2e-gen8-flash";

// Reply flags: bit 0 compatible, bits 1 to 3 the activation status, bit 4
// key update pending, bit 5 offline update only.
const std::uint8_t COMPATIBLE = 0x01, KEY_PENDING = 0x10, OFFLINE_ONLY = 0x20;
std::uint8_t activation(std::uint8_t status) { return std::uint8_t(status << 1); }

const json::Array& list(const json::Object& o, const char* name) { return o[name]; }
const json::Object& at(const json::Array& a, std::size_t i) { return a[i]; }
std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
std::vector<std::pair<long long, std::string>> statusOf(const json::Object& answer)
{
    std::vector<std::pair<long long, std::string>> entries;
    for (const json::UnknownElement& e : list(answer, "status")) {
        const json::Object& entry = e;
        entries.emplace_back(static_cast<long long>(static_cast<const json::Number&>(entry["code"]).Value()),
                             text(entry, "description"));
    }
    return entries;
}

const std::string SUCCESS = "success";
const std::string VERSION_MISMATCH =
    "Component Image download complete. Offline activation failed-IOC Status: The IOC has detected an error during "
    "Component Image validation. Download validation - The update is not allowed because of version mismatch. Min "
    "version:";

std::string newApplication(const std::string& build, std::uint8_t download, std::uint8_t afterActivation)
{
    return testimages::gen8Image({{"APP", build, {9, 1, 0, 0, 7, 0}, "2026/11/02", "12:00:00"}},
                                 Gen8Replies{download, afterActivation});
}

// 2000-01-01 00:00 local time, as the server counts image times from it.
std::time_t y2k()
{
    std::tm t = {};
    t.tm_year = 100;
    t.tm_mday = 1;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class Gen8FirmwareFlash : public e2e::LoggedInTest<Gen8FirmwareFlash> {
public:
    static constexpr const char* NAME = "gen8firmwareflash";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // Its failures and patches land on a command layer that has not
        // read the controllers yet: no start-up warm-up.
        options.leaveOut.push_back("libprewarm.so");
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    void TearDown() override
    {
        sim("clear");
        sim("patch 5 ctrl clear");
    }

    static std::string folder() { return rig->home() + "/server/upload_files"; }
    static std::string pathOf(const std::string& id) { return folder() + "/" + id.substr(id.size() - 1) + "/" + id; }
    // Places an image where the upload stores it.
    static void place(const std::string& id, const std::string& bytes, long secondsAfter2000 = 0)
    {
        ::mkdir(folder().c_str(), 0750);
        ::mkdir((folder() + "/" + id.substr(id.size() - 1)).c_str(), 0750);
        e2e::writeFile(pathOf(id), bytes);
        if (secondsAfter2000 != 0) {
            utimbuf times;
            times.actime = times.modtime = y2k() + secondsAfter2000;
            ::utime(pathOf(id).c_str(), &times);
        }
    }
    // Whether the flash's descriptor lists the image among those it may flash.
    static bool listed(const std::string& id)
    {
        const nlohmann::json answer = nlohmann::json::parse(call("GET", FLASH).body, nullptr, false);
        const nlohmann::json files =
            answer.is_discarded() ? nlohmann::json() : answer.value("/value/parameters/availableFiles"_json_pointer, nlohmann::json());
        for (const nlohmann::json& f : files.is_array() ? files : nlohmann::json::array())
            if (f.value("id", std::string()) == id) return true;
        return false;
    }
    // A flash refused before anything is sent: the model as it was, no
    // write in the trace, and the image kept where the upload put it, still
    // listed, for the flash once the controller takes it.
    static void expectRefusedKeepingImage(const std::string& id, const std::string& expected)
    {
        ASSERT_TRUE(listed(id));
        const nlohmann::json before = model();
        ASSERT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = flash("{\"parameters\": {\"id\": \"" + id + "\"}}");
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(statusOf(e2e::bodyOf(r)), (std::vector<std::pair<long long, std::string>>{{1, expected}}));
        ASSERT_EQ(sim("settle"), "ok");
        for (const std::string& at : changedSince(before)) ADD_FAILURE() << "changed: " << at;
        for (const std::string& line : e2e::writesIn(e2e::readFile(*e2e::LoggedInTest<Gen8FirmwareFlash>::folder + "/trace.txt")))
            ADD_FAILURE() << "sent: " << line;
        EXPECT_TRUE(exists(pathOf(id)));
        EXPECT_TRUE(listed(id));
    }
    static bool exists(const std::string& path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string* session = nullptr)
    {
        return rig->request(method, rig->uriPrefix() + path, body, {session != nullptr ? *session : *admin});
    }
    static e2e::Response flash(const std::string& body, const std::string& path = FLASH)
    {
        return call("POST", path, body);
    }
    // The "build" of the controller's application component.
    static std::string applicationBuild(int controller)
    {
        const json::Object answer = e2e::bodyOf(call("GET", INFO + std::to_string(controller)));
        const json::Object& properties = static_cast<const json::Object&>(answer["value"])["properties"];
        for (const json::UnknownElement& e : list(properties, "imageComponents")) {
            const json::Object& c = e;
            if (text(c, "id") == "FW") return text(c, "build");
        }
        return "<none>";
    }
    static bool eventuallyBuild(int controller, const std::string& build)
    {
        return e2e::eventually([&] { return applicationBuild(controller) == build; });
    }
};

TEST_F(Gen8FirmwareFlash, ImagesAreListedWithTheirComponentsNewestFirst)
{
    e2e::Response r = call("GET", FLASH);
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object answer = e2e::bodyOf(r);
    EXPECT_EQ(statusOf(answer), (std::vector<std::pair<long long, std::string>>{{0, SUCCESS}}));
    const json::Object& empty = answer["value"];
    EXPECT_EQ(text(empty["self"], "uri"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0/operations/FW-FLASH");
    EXPECT_EQ(text(empty["upon"], "uri"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0");
    EXPECT_EQ(text(empty["upon"], "type"), "CONTROLLER");
    EXPECT_EQ(text(empty["properties"], "type"), "FW-FLASH");
    EXPECT_TRUE(static_cast<const json::Boolean&>(list(empty["properties"], "isAllowed")[0]).Value());
    EXPECT_EQ(list(empty["parameters"], "availableFiles").Size(), 0u);

    Gen8Component application{"APP", "08.03.01.02", {8, 3, 1, 2, 45, 0}, "Nov 20 2026", "10:20:30", {4, 3, 2, 1}};
    Gen8Component psoc{"PBLP", "PSOC FW:1.2.3_abcDesc", {1, 2, 0, 0, 3, 0}, "2026-11-20", "", {0, 0, 0, 0}};
    Gen8Component bios{"BIOS", "7.20.00.0", {7, 20, 0, 0, 0, 0}, "2026-10-01", "09:00:00", {0, 0, 0, 2}};
    // Modification times 5, 3, 7 and 6 seconds after 2000 in scan order,
    // and one before 2000.
    place("101", testimages::gen8Image({application, psoc, bios}, {}, "PKG 8.3.1", {8, 3, 0, 0, 1, 0}), 5);
    place("102", testimages::gen8Image({application}, {}), 3);
    place("103", "no image of any kind", 7);
    place("104", "", 6);
    place("105", testimages::gen8Image({bios}, {}), -100);

    r = call("GET", FLASH);
    ASSERT_EQ(r.status, 200) << r.body;
    answer = e2e::bodyOf(r);
    const json::Array& files = list(static_cast<const json::Object&>(answer["value"])["parameters"], "availableFiles");
    std::vector<std::string> order;
    for (const json::UnknownElement& f : files) order.push_back(text(f, "id"));
    EXPECT_EQ(order, (std::vector<std::string>{"103", "101", "102", "104", "105"}));

    const json::Object& full = at(files, 1);
    EXPECT_EQ(text(full, "name"), "101");
    const json::Array& components = list(full, "imageComponents");
    ASSERT_EQ(components.Size(), 4u) << r.body;
    const json::Object& package = at(components, 0);
    EXPECT_EQ(text(package, "id"), "PACKAGE");
    EXPECT_EQ(text(package, "build"), "PKG 8.3.1");
    EXPECT_EQ(text(package, "date"), "");
    EXPECT_EQ(text(package, "securityVersion"), "N/A");
    const json::Object& fw = at(components, 1);
    std::vector<std::string> keys;
    for (const json::Object::Member& m : fw) keys.push_back(m.name);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "build", "date", "description", "securityVersion"}));
    EXPECT_EQ(text(fw, "id"), "FW");
    EXPECT_EQ(text(fw, "build"), "08.03.01.02");
    EXPECT_EQ(text(fw, "date"), "Nov 20 2026T10:20:30");
    EXPECT_EQ(text(fw, "description"), "");
    EXPECT_EQ(text(fw, "securityVersion"), "01.02.03.04");
    const json::Object& chip = at(components, 2);
    EXPECT_EQ(text(chip, "id"), "PSOC");
    EXPECT_EQ(text(chip, "build"), "1.2.3");
    EXPECT_EQ(text(chip, "description"), "Desc");
    EXPECT_FALSE(chip.Has("date"));  // a build date without a build time
    EXPECT_EQ(text(at(components, 3), "securityVersion"), "02.00.00.00");

    // An image without a package has no package object.
    const json::Array& plain = list(at(files, 2), "imageComponents");
    ASSERT_EQ(plain.Size(), 1u);
    EXPECT_EQ(text(at(plain, 0), "id"), "FW");
    // Neither a file of no known kind nor an empty one has components, and
    // a listing removes neither.
    EXPECT_FALSE(static_cast<const json::Object&>(at(files, 0)).Has("imageComponents"));
    EXPECT_FALSE(static_cast<const json::Object&>(at(files, 3)).Has("imageComponents"));
    for (const char* id : {"101", "102", "103", "104", "105"}) EXPECT_TRUE(exists(pathOf(id))) << id;
}

TEST_F(Gen8FirmwareFlash, AnUploadedImageIsFlashedAndItsVersionsShow)
{
    const std::string before = applicationBuild(1);
    const std::string image = newApplication("09.01.00.07", COMPATIBLE | activation(1), COMPATIBLE | activation(3));
    const std::string form = "--" + BOUNDARY +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"image.rom\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             image + "\r\n--" + BOUNDARY + "--\r\n";
    const e2e::Response uploaded = rig->request("POST", rig->uriPrefix() + UPLOAD, form,
                                                {*admin, "Content-Type: multipart/form-data; boundary=" + BOUNDARY});
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    const e2e::Response listed = call("GET", FLASH);
    EXPECT_NE(listed.body.find("0000000001"), std::string::npos) << listed.body;

    const e2e::Response r = flash("{\"parameters\": {\"id\": \"0000000001\"}}");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(statusOf(e2e::bodyOf(r)),
              (std::vector<std::pair<long long, std::string>>{
                  {0, SUCCESS},
                  {0,
                   "Component Image download complete. A Complete Reset is required to activate Component Images"}}));
    EXPECT_FALSE(exists(pathOf("0000000001")));
    EXPECT_TRUE(eventuallyBuild(0, "09.01.00.07"));
    // The other Gen8 controller keeps its own.
    EXPECT_EQ(applicationBuild(1), before);
}

TEST_F(Gen8FirmwareFlash, TheReplyFlagsChooseTheActivationAndTheOutcome)
{
    const char* const REBOOT = " System Reboot required.";
    const char* const OR_REBOOT = " (or) System Reboot required.";
    const std::string needsActivation =
        "Component Image download complete. Downloaded Component Images require activation.";
    const std::string keyPending = "Key Update Pending. A Complete reset is required to update the Public Key";
    const struct {
        const char* name;
        std::uint8_t download, afterActivation;
        const char* options;
        long http;
        std::vector<std::pair<long long, std::string>> status;
    } cases[] = {
        // No activation needed: an activation would have answered "not compatible".
        {"no activation", COMPATIBLE, 0, "", 200, {{0, SUCCESS}}},
        {"not compatible",
         0,
         0,
         "",
         200,
         {{0, SUCCESS}, {0, "Component Image download complete. Downloaded images are not compatible."}}},
        {"offline only, online asked",
         std::uint8_t(COMPATIBLE | OFFLINE_ONLY | activation(1)),
         COMPATIBLE,
         "",
         500,
         {{1, "FW needs offline activation only"}}},
        {"offline only, offline asked",
         std::uint8_t(COMPATIBLE | OFFLINE_ONLY | activation(1)),
         std::uint8_t(COMPATIBLE | activation(1)),
         ", \"onlineactivation\": false",
         200,
         {{0, SUCCESS}, {0, needsActivation + REBOOT}}},
        {"online in progress",
         std::uint8_t(COMPATIBLE | activation(1)),
         std::uint8_t(COMPATIBLE | activation(2)),
         ", \"onlineactivation\": true",
         200,
         {{0, SUCCESS}, {0, "Component Image download complete. An Online Activation is in progress."}}},
        {"key update after offline",
         std::uint8_t(COMPATIBLE | activation(1)),
         std::uint8_t(COMPATIBLE | activation(3) | KEY_PENDING),
         ", \"onlineactivation\": false",
         200,
         {{0, SUCCESS}, {0, keyPending + OR_REBOOT}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place("17", newApplication("09.02.00.00", c.download, c.afterActivation));
        const e2e::Response r = flash(std::string("{\"parameters\": {\"id\": \"17\"") + c.options + "}}");
        EXPECT_EQ(r.status, c.http) << r.body;
        EXPECT_EQ(statusOf(e2e::bodyOf(r)), c.status);
        EXPECT_FALSE(exists(pathOf("17")));
    }
}

TEST_F(Gen8FirmwareFlash, AFailedFlashAnswersTheControllersReasonAndRemovesTheImage)
{
    // The controller's versions cannot be read: nothing was tried, the image stays.
    place("27", newApplication("09.03.00.00", COMPATIBLE | activation(1), COMPATIBLE));
    ASSERT_EQ(sim("fail vorlex8 5 1/9 status=0x10000010 count=20"), "ok");
    e2e::Response r = flash("{\"parameters\": {\"id\": \"27\"}}");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0x10000010);
    EXPECT_TRUE(exists(pathOf("27")));
    sim("clear");

    // The download fails validating the image's version.
    ASSERT_EQ(sim("fail vorlex8 5 1/0 status=0x400000B2 kind=7 ioc=0x80B2 loginfo=0x30010492"), "ok");
    r = flash("{\"parameters\": {\"id\": \"27\"}}");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(statusOf(e2e::bodyOf(r)),
              (std::vector<std::pair<long long, std::string>>{{178, VERSION_MISMATCH + " (8.18.0)"}}));
    EXPECT_FALSE(exists(pathOf("27")));
    sim("clear");

    // The download passes and the activation fails validating the version.
    place("67", newApplication("09.03.00.00", COMPATIBLE | activation(1), COMPATIBLE));
    ASSERT_EQ(sim("fail vorlex8 5 1/0 status=0x400000B2 kind=7 ioc=0x80B2 loginfo=0x30010492 after=1 count=1"), "ok");
    r = flash("{\"parameters\": {\"id\": \"67\"}}");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(statusOf(e2e::bodyOf(r)),
              (std::vector<std::pair<long long, std::string>>{{178, VERSION_MISMATCH + " (8.18.0)"}}));
    EXPECT_FALSE(exists(pathOf("67")));
    sim("clear");
    // The library's own version-mismatch code.
    place("77", newApplication("09.03.00.00", COMPATIBLE, COMPATIBLE));
    ASSERT_EQ(sim("fail vorlex8 5 1/0 status=0x10492 count=1"), "ok");
    r = flash("{\"parameters\": {\"id\": \"77\"}}");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(statusOf(e2e::bodyOf(r)),
              (std::vector<std::pair<long long, std::string>>{
                  {0x10492, "Component Image download complete. Offline activation failed-IOC Status: The IOC has "
                            "detected an error during Component Image validation. Download validation - The update "
                            "is not allowed because of version mismatch. Min version:(8.18)"}}));
    EXPECT_FALSE(exists(pathOf("77")));
    sim("clear");

    // Images the controller cannot take: empty, or cut short.
    const std::string whole = newApplication("09.03.00.00", COMPATIBLE, COMPATIBLE);
    const struct {
        const char* name;
        std::string bytes;
        long long code;
    } unusable[] = {{"empty", "", 1}, {"truncated", whole.substr(0, whole.size() - 10), -1}};
    for (const auto& c : unusable) {
        SCOPED_TRACE(c.name);
        place("37", c.bytes);
        r = flash("{\"parameters\": {\"id\": \"37\"}}");
        EXPECT_EQ(r.status, 500) << r.body;
        if (c.code >= 0) {
            EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code);
        }
        EXPECT_FALSE(exists(pathOf("37")));
    }

    // A controller that preserves cache for missing logical drives is not
    // offered the flash, and one without online reset needs a reboot; a
    // flash tried all the same is refused before the image is sent.
    ASSERT_EQ(sim("patch 5 ctrl QX8_CTRL_DYNAMIC_INFO cachePinned=1"), "ok");
    ASSERT_EQ(sim("patch 5 ctrl QX8_CTRL_PROPERTIES disableOnlineResetAll=1"), "ok");
    sim("event 5 14");
    bool offered = true, reboot = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((offered || !reboot) && std::chrono::steady_clock::now() < until) {
        const json::Object answer = e2e::bodyOf(call("GET", FLASH));
        const json::Object& properties = static_cast<const json::Object&>(answer["value"])["properties"];
        offered = static_cast<const json::Boolean&>(list(properties, "isAllowed")[0]).Value();
        reboot = static_cast<const json::Boolean&>(list(properties, "isRebootRequired")[0]).Value();
        if (offered || !reboot) usleep(50 * 1000);
    }
    EXPECT_FALSE(offered);
    EXPECT_TRUE(reboot);
    place("47", whole);
    expectRefusedKeepingImage("47", "controller cache is preserved for missing or offline LDs");
    // So is one whose library would not update the image's components:
    // nothing asks it.
    place("57", whole);
    ASSERT_EQ(sim("fail vorlex8 5 1/0 status=0x10000028"), "ok");
    expectRefusedKeepingImage("57", "controller cache is preserved for missing or offline LDs");
}

TEST_F(Gen8FirmwareFlash, BadInputIsRefusedAndTouchesNoImage)
{
    const std::string before = applicationBuild(0);
    place("57", newApplication("09.05.00.00", COMPATIBLE, COMPATIBLE));
    place("7", "a file beside the images");
    const std::string controllers = "/1.0/servers/0/controllers/gen8/";
    const struct {
        const char* name;
        std::string path;
        std::string body;
        long http;
        long long code;
    } cases[] = {
        {"controller with letters", controllers + "0a/operations/fw-flash", "{\"parameters\": {\"id\": \"57\"}}", 404,
         69633},
        {"controller beyond 32 bits", controllers + "4294967296/operations/fw-flash",
         "{\"parameters\": {\"id\": \"57\"}}", 404, 69633},
        {"controller not there", controllers + "9/operations/fw-flash", "{\"parameters\": {\"id\": \"57\"}}", 404,
         69634},
        {"image id with a sign", FLASH, "{\"parameters\": {\"id\": \"+57\"}}", 404, 69633},
        {"image id with a blank", FLASH, "{\"parameters\": {\"id\": \" 57\"}}", 404, 69633},
        {"image id with a dot", FLASH, "{\"parameters\": {\"id\": \"5.7\"}}", 404, 69633},
        {"image id as a path", FLASH, "{\"parameters\": {\"id\": \"../7/57\"}}", 404, 69633},
        {"image id with a slash", FLASH, "{\"parameters\": {\"id\": \"7/57\"}}", 404, 69633},
        {"image id of great length", FLASH, "{\"parameters\": {\"id\": \"" + std::string(40, '7') + "\"}}", 404, 69633},
        {"image not there", FLASH, "{\"parameters\": {\"id\": \"67\"}}", 404, 69634},
        {"no parameters", FLASH, "{}", 400, 69633},
        {"parameters not an object", FLASH, "{\"parameters\": [\"57\"]}", 400, 69633},
        {"no image id", FLASH, "{\"parameters\": {}}", 400, 69633},
        {"image id a number", FLASH, "{\"parameters\": {\"id\": 57}}", 400, 69633},
        {"activation not a boolean", FLASH, "{\"parameters\": {\"id\": \"57\", \"onlineactivation\": \"no\"}}", 400,
         69633},
        // The session serves this host only.
        {"another server", "/1.0/servers/elsewhere/controllers/gen8/0/operations/fw-flash",
         "{\"parameters\": {\"id\": \"57\"}}", 410, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const e2e::Response r = flash(c.body, c.path);
        EXPECT_EQ(r.status, c.http) << r.body;
        if (c.code >= 0) {
            EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code);
        }
        EXPECT_TRUE(exists(pathOf("57")));
        EXPECT_TRUE(exists(pathOf("7")));
    }
    // A viewer may list the images but not flash them.
    EXPECT_EQ(call("GET", FLASH, "", viewer).status, 200);
    EXPECT_EQ(call("POST", FLASH, "{\"parameters\": {\"id\": \"57\"}}", viewer).status, 403);
    EXPECT_TRUE(exists(pathOf("57")));
    const struct {
        std::string path;
        long http;
    } gets[] = {{controllers + "1x/operations/fw-flash", 404}, {controllers + "9/operations/fw-flash", 404}};
    for (const auto& g : gets) EXPECT_EQ(call("GET", g.path).status, g.http) << g.path;
    EXPECT_EQ(applicationBuild(0), before);
}

}  // namespace
