// The flash of an uploaded firmware image into the simulated QX controller
// through lighttpd: a full-access user's flash goes through and the
// controller then runs the new firmware; each result the controller may
// give is answered as it should be; the image is removed after every
// attempt and kept where it should be; bad ids, bodies and images are
// refused without a flash, and a read-only user changes nothing.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "UploadedImages.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../common/FirmwareImages.h"
#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

const std::string FLASH = "/1.0/servers/0/qx/controllers/gen7/0/operations/fw-flash";
const std::string BOUNDARY = "zaltra-e2e-qxflash";

std::string imageWithApplication(const std::string& version)
{
    testimages::Component app;
    app.name = "APP";
    app.version = version;
    testimages::Component package;
    package.name = "PACKAGE";
    package.version = "51.30.0-0001";
    return testimages::componentChain({app, package});
}

class QxFlash : public e2e::LoggedInTest<QxFlash> {
public:
    static constexpr const char* NAME = "qxflash";
    // No start-up warm-up: its reads would run beside the flashes whose
    // controller answers a test injects.
    static void prepare(e2e::RigOptions& options, const std::string&) { options.leaveOut.push_back("libprewarm.so"); }

protected:
    static std::string folder() { return e2e::uploadFolder(rig->home()); }
    static std::string pathOf(const std::string& id) { return e2e::uploadPath(rig->home(), id); }
    static void place(const std::string& id, const std::string& bytes) { e2e::placeUpload(rig->home(), id, bytes); }
    static bool present(const std::string& id) { return e2e::uploadPresent(rig->home(), id); }
    static e2e::Response flash(const std::string& body, const std::string& cookie)
    {
        return rig->request("POST", rig->uriPrefix() + FLASH, body, {cookie, "Content-Type: application/json"});
    }
    static std::string idBody(const std::string& id) { return R"({"parameters": {"id": ")" + id + R"("}})"; }
    static std::string controllerInfo()
    {
        return rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0", "", {*admin}).body;
    }
    // The build of the firmware the controller runs, as its information lists it.
    static std::string runningFirmware()
    {
        const json::Object info = e2e::bodyOf(
            rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0", "", {*admin}));
        const json::Array& active = at(info, "value.properties.imageComponents");
        for (std::size_t i = 0; i < active.Size(); ++i)
            if (str(static_cast<const json::Object&>(active[i]), "id") == "FW")
                return str(static_cast<const json::Object&>(active[i]), "build");
        return std::string();
    }
};

TEST_F(QxFlash, AnUploadedImageIsFlashedAndTheControllerThenRunsIt)
{
    // Uploaded as a browser's form sends it: a 56-character boundary, a
    // field before the file and one after it; the upload stores the file
    // alone as image 1.
    const std::string image = imageWithApplication("52.10.0-0010");
    const std::string boundary = std::string(27, '-') + "98765432109876543210987654321";
    ASSERT_EQ(boundary.size(), 56u);
    const std::string multipart =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nbefore\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.rom\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        image + "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"after\"\r\n\r\nx\r\n--" + boundary +
        "--\r\n";
    const e2e::Response up = rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/operations/upload-file",
                                          multipart, {*admin, "Content-Type: multipart/form-data; boundary=" + boundary});
    ASSERT_EQ(up.status, 200) << up.body;
    ASSERT_TRUE(present("0000000001"));
    {
        std::ifstream in(pathOf("0000000001"), std::ios::binary);
        std::ostringstream stored;
        stored << in.rdbuf();
        ASSERT_EQ(stored.str(), image);
    }
    ASSERT_NE(controllerInfo().find("51.20.0-4001"), std::string::npos);

    // A read-only user flashes nothing and the image stays.
    EXPECT_EQ(flash(idBody("0000000001"), *viewer).status, 403);
    EXPECT_TRUE(present("0000000001"));

    const e2e::Response r = flash(idBody("0000000001"), *admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(size(body, "status"), 1u) << r.body;
    EXPECT_EQ(num(body, "status.0.code"), 0);
    EXPECT_FALSE(present("0000000001"));
    // The controller was reset after the flash and runs the new image.
    std::string info = controllerInfo();
    for (int i = 0; i < 300 && info.find("51.20.0-4001") != std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        info = controllerInfo();
    }
    EXPECT_EQ(info.find("51.20.0-4001"), std::string::npos);
    EXPECT_NE(info.find("sim-" + std::to_string(image.size()) + "-"), std::string::npos);
}

TEST_F(QxFlash, EachControllerResultIsAnsweredAndTheImageRemoved)
{
    // The controller's minimum download version 5140 reads 7.14; the image's
    // 52.10.0-0010 reads 54.1.
    const std::string downgrade =
        "ERROR: Download validation - The update is not allowed because of version mismatch Try version: 54.1 Min "
        "version: 7.14.";
    const struct {
        const char* result;  // the injected flash status, or empty for none
        int http;
        std::vector<int> codes;
        const char* lastText;
    } cases[] = {
        {"153", 200, {0, 153}, "Please shutdown the system for the changes to take effect"},
        {"105", 200, {0, 105}, nullptr},
        {"179", 500, {179}, nullptr},
        {"0x0C", 500, {}, nullptr},
    };
    // Each answer is the flash's own: the failure names the older library's
    // flash command of this controller, no event has anything read beside
    // it, and the flash is what took it.
    ASSERT_EQ(sim("events hold"), "ok");
    for (const auto& c : cases) {
        place("0000000002", imageWithApplication("52.10.0-0010"));
        ASSERT_EQ(sim(std::string("fail vorlex 0 1/3 status=") + c.result + " count=1"), "ok");
        const e2e::Response r = flash(idBody("0000000002"), *admin);
        EXPECT_NE(sim("state").find("\"failures\":0"), std::string::npos) << c.result;
        EXPECT_EQ(r.status, c.http) << c.result << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        for (std::size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(num(body, "status." + std::to_string(i) + ".code"), c.codes[i]) << c.result;
        if (c.lastText != nullptr) {
            EXPECT_EQ(str(body, "status." + std::to_string(c.codes.size() - 1) + ".description"), c.lastText);
        }
        if (std::string(c.result) == "179") {
            EXPECT_EQ(str(body, "status.0.description"), downgrade);
        }
        EXPECT_FALSE(present("0000000002")) << c.result;
        sim("clear");
    }
    ASSERT_EQ(sim("events release"), "ok");

    // An image of the version the controller runs is flashed and answered
    // as the same version: first one the simulated controller then runs
    // under a name of its own.
    const std::string first = imageWithApplication("52.11.00-0011");
    place("0000000003", first);
    ASSERT_EQ(flash(idBody("0000000003"), *admin).status, 200);
    // The new image is listed as waiting for the reset before it is listed
    // as running, and only the running one makes the next flash the same.
    const std::string name = "sim-" + std::to_string(first.size()) + "-";
    std::string running = runningFirmware();
    for (int i = 0; i < 300 && running.rfind(name, 0) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        running = runningFirmware();
    }
    ASSERT_EQ(running.rfind(name, 0), 0u) << running;
    place("0000000003", imageWithApplication(running));
    const e2e::Response same = flash(idBody("0000000003"), *admin);
    ASSERT_EQ(same.status, 200) << same.body;
    EXPECT_EQ(num(e2e::bodyOf(same), "status.0.code"), 33044);
    EXPECT_FALSE(present("0000000003"));
}

TEST_F(QxFlash, AControllerWithACompanionChipFlashesOnlyTheChipsPartOfTheImage)
{
    // The controller updates its companion chip; its part number text is
    // empty, base part 0.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportPSOCUpdate=1"), "ok");
    ASSERT_EQ(sim("event 0 37").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const auto imageFor = [](const std::string& part) {
        testimages::Component app;
        app.name = "APP";
        app.version = "52.10.0-0010";
        testimages::Component chip;
        chip.name = "PBLP";
        chip.version = "1";
        chip.entries = {"BASE_PART_NUMBER=" + part, "FW=4660"};
        return testimages::componentChain({app, chip});
    };
    // An image for another part is refused and kept for another controller.
    place("0000000005", imageFor("7"));
    const e2e::Response other = flash(idBody("0000000005"), *admin);
    EXPECT_EQ(other.status, 400) << other.body;
    EXPECT_EQ(num(e2e::bodyOf(other), "status.0.code"), 69643);
    EXPECT_TRUE(present("0000000005"));

    // The names the simulated controller gives the images it was flashed.
    const auto flashedNames = [](const std::string& info) {
        std::set<std::string> names;
        for (std::size_t at = info.find("sim-"); at != std::string::npos; at = info.find("sim-", at + 1))
            names.insert(info.substr(at, info.find('"', at) - at));
        return names;
    };
    const std::set<std::string> before = flashedNames(controllerInfo());
    const std::string image = imageFor("0");
    place("0000000005", image);
    const e2e::Response taken = flash(idBody("0000000005"), *admin);
    ASSERT_EQ(taken.status, 200) << taken.body;
    EXPECT_EQ(num(e2e::bodyOf(taken), "status.0.code"), 0);
    EXPECT_FALSE(present("0000000005"));
    // What was flashed is the chip's component, not the whole image.
    std::string fresh;
    for (int i = 0; i < 300 && fresh.empty(); ++i) {
        for (const std::string& name : flashedNames(controllerInfo()))
            if (before.count(name) == 0) fresh = name;
        if (fresh.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(fresh.empty());
    const std::size_t size = std::stoul(fresh.substr(4));
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, image.size()) << fresh;
    sim("patch 0 ctrl clear");
    sim("event 0 37");
}

TEST_F(QxFlash, BadIdsBodiesAndImagesAreRefusedWithoutAFlash)
{
    place("0000000004", imageWithApplication("52.10.0-0010"));
    const struct {
        const char* body;
        int http;
        int code;
    } refused[] = {
        {R"({"parameters": {"id": "4a"}})", 404, 69633},
        {R"({"parameters": {"id": "../4/0000000004"}})", 404, 69633},
        {R"({"parameters": {"id": "0000000004.rom"}})", 404, 69633},
        {R"({"parameters": {"id": ""}})", 404, 69633},
        {R"({"parameters": {"id": 4}})", 404, 69633},
        {R"({"parameters": "0000000004"})", 404, 69633},
        {R"({"id": "0000000004"})", 404, 69633},
        // No such image.
        {R"({"parameters": {"id": "0000000009"}})", 500, 1},
    };
    for (const auto& c : refused) {
        const e2e::Response r = flash(c.body, *admin);
        EXPECT_EQ(r.status, c.http) << c.body << " " << r.body;
        EXPECT_EQ(num(e2e::bodyOf(r), "status.0.code"), c.code) << c.body;
    }
    EXPECT_TRUE(present("0000000004"));
    const e2e::Response badController =
        rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/qx/controllers/gen7/4294967296/operations/fw-flash",
                     idBody("0000000004"), {*admin, "Content-Type: application/json"});
    EXPECT_EQ(badController.status, 404) << badController.body;
    EXPECT_TRUE(present("0000000004"));

    // Images that are none, or whose headers overrun the file: refused and
    // removed. One too large for the controller: refused and kept.
    std::string unsigned_ = imageWithApplication("52.10.0-0010");
    testimages::put32(unsigned_, 0, 0x12345678);
    std::string sizeZero = imageWithApplication("52.10.0-0010");
    testimages::put32(sizeZero, 24, 0);
    std::string overrun = imageWithApplication("52.10.0-0010");
    testimages::put32(overrun, 28, 0x7FFFFFF0);
    const std::string truncated = imageWithApplication("52.10.0-0010").substr(0, 60);
    for (const std::string* bad : std::vector<const std::string*>{&unsigned_, &sizeZero, &overrun, &truncated}) {
        place("0000000005", *bad);
        const e2e::Response r = flash(idBody("0000000005"), *admin);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(num(e2e::bodyOf(r), "status.0.code"), 5002);
        EXPECT_FALSE(present("0000000005"));
    }
    place("0000000006", imageWithApplication("52.10.0-0010") + std::string(18874368, '\0'));
    const e2e::Response large = flash(idBody("0000000006"), *admin);
    EXPECT_EQ(large.status, 400) << large.body;
    EXPECT_EQ(num(e2e::bodyOf(large), "status.0.code"), 73740);
    EXPECT_TRUE(present("0000000006"));
}

}  // namespace
