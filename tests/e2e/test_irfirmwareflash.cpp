// The flash of an uploaded firmware image into the simulated IR3
// controller through lighttpd: the image is flashed, the controller reset
// and the image removed; each failure the controller gives has its text
// and keeps the image; bad ids, bodies and images are refused without a
// flash.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "UploadedImages.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

const std::string FLASH = "/1.0/servers/0/ir3/controllers/gen7/3/operations/fw-flash";
const std::string BOUNDARY = "zaltra-e2e-irflash";

// An image with the adapters' header mark, "CBB " at 16 and the version
// 1.2.3.4 at 84.
std::string headedImage(std::size_t size = 128)
{
    std::string image(size, '\0');
    image[0] = 0x42;
    image[3] = char(0xEB);
    image.replace(16, 4, "CBB ");
    image[84] = 4;
    image[85] = 3;
    image[86] = 2;
    image[87] = 1;
    return image;
}

class IrFlash : public e2e::LoggedInTest<IrFlash> {
public:
    static constexpr const char* NAME = "irflash";
    static void prepare(e2e::RigOptions& options, const std::string&) { options.leaveOut.push_back("libprewarm.so"); }

protected:
    static std::string folder() { return e2e::uploadFolder(rig->home()); }
    static std::string pathOf(const std::string& id) { return e2e::uploadPath(rig->home(), id); }
    static void place(const std::string& id, const std::string& bytes) { e2e::placeUpload(rig->home(), id, bytes); }
    static bool present(const std::string& id) { return e2e::uploadPresent(rig->home(), id); }
    static e2e::Response flash(const std::string& body, const std::string& cookie, const std::string& path = FLASH)
    {
        return rig->request("POST", rig->uriPrefix() + path, body, {cookie, "Content-Type: application/json"});
    }
    static std::string idBody(const std::string& id, const std::string& type = "0")
    {
        return R"({"parameters": {"id": ")" + id + R"(", "imageType": )" + type + "}}";
    }
    static std::string runningFirmware()
    {
        const json::Object info = e2e::bodyOf(
            rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/ir3/controllers/gen7/3", "", {*admin}));
        const json::Array& images = at(info, "value.properties.imageComponents");
        for (std::size_t i = 0; i < images.Size(); ++i)
            if (str(static_cast<const json::Object&>(images[i]), "id") == "FW")
                return str(static_cast<const json::Object&>(images[i]), "build");
        return std::string();
    }
};

TEST_F(IrFlash, AnUploadedImageIsFlashedTheControllerResetAndTheImageRemoved)
{
    const std::string image = headedImage();
    const std::string multipart = "--" + BOUNDARY +
                                  "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"ir.bin\"\r\n"
                                  "Content-Type: application/octet-stream\r\n\r\n" +
                                  image + "\r\n--" + BOUNDARY + "--\r\n";
    const e2e::Response up = rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/operations/upload-file",
                                          multipart, {*admin, "Content-Type: multipart/form-data; boundary=" + BOUNDARY});
    ASSERT_EQ(up.status, 200) << up.body;
    ASSERT_TRUE(present("0000000001"));
    const std::string before = runningFirmware();

    // A read-only user flashes nothing and the image stays.
    EXPECT_EQ(flash(idBody("0000000001"), *viewer).status, 403);
    EXPECT_TRUE(present("0000000001"));

    // Through the front door, which sends the IR3 controller's flash here.
    const e2e::Response r = flash(idBody("0000000001"), *admin, "/1.0/servers/0/controllers/gen7/3/operations/fw-flash");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(size(body, "status"), 1u) << r.body;
    EXPECT_EQ(num(body, "status.0.code"), 0);
    EXPECT_FALSE(present("0000000001"));
    // The reset made the flashed image the running one.
    std::string now = runningFirmware();
    for (int i = 0; i < 300 && now == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        now = runningFirmware();
    }
    EXPECT_NE(now, before);
    EXPECT_NE(now.find("sim-" + std::to_string(image.size()) + "-"), std::string::npos) << now;
}

TEST_F(IrFlash, EachFlashFailureHasItsTextAndKeepsTheImage)
{
    ASSERT_EQ(sim("patch 3 ctrl _QX_CTRL_INFO minDownloadVersion=0x05000000"), "ok");
    ASSERT_EQ(sim("event 3 37").rfind("ok", 0), 0u);
    const struct {
        const char* status;
        long code;
        const char* text;  // nullptr: not compared
        std::string image;
    } cases[] = {
        {"3", 3, "The requested command has invalid arguments.", headedImage()},
        {"17", 17, "The requested command cannot be completed as the image is corrupted.", headedImage()},
        {"104", 104, "Flash image is not supported ", headedImage()},
        {"0x8049", 32841, "Flash image contains invalid PNP id and is not matching with the controller", headedImage()},
        {"0x8050", 32848, "Flash image contains invalid secure hash key.", headedImage()},
        {"0x8054", 33139,
         "ERROR: Download validation - The update is not allowed because of version mismatch. Try version: 1.2.3.4 "
         "Min version: 5.0.0.0.",
         headedImage()},
        // Without the header mark there is no try version.
        {"0x8054", 33139,
         "ERROR: Download validation - The update is not allowed because of version mismatch. Min version: 5.0.0.0.",
         std::string(100, 'x')},
        {"0x8160", 33120,
         "Please perform Power On Reset before performing any other Operation(s). If ignored the behavior can be "
         "un-predictable and un-defined",
         headedImage()},
        {"0x8154", 33108, nullptr, headedImage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        place("0000000002", c.image);
        ASSERT_EQ(sim(std::string("fail vorlexir-3 3 1/3 status=") + c.status + " count=1"), "ok");
        const e2e::Response r = flash(idBody("0000000002"), *admin);
        EXPECT_NE(sim("state").find("\"failures\":0"), std::string::npos) << "the flash took the failure";
        EXPECT_EQ(r.status, 500) << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(num(body, "status.0.code"), c.code) << r.body;
        if (c.text != nullptr) {
            EXPECT_EQ(str(body, "status.0.description"), c.text);
        }
        EXPECT_TRUE(present("0000000002"));
        sim("clear");
    }
    ASSERT_EQ(sim("patch 3 ctrl clear"), "ok");
    ASSERT_EQ(sim("event 3 37").rfind("ok", 0), 0u);
}

TEST_F(IrFlash, BadIdsBodiesAndImagesAreRefusedWithoutAFlash)
{
    place("0000000004", headedImage());
    const struct {
        std::string body;
        long http;
        long code;
    } refused[] = {
        {R"({"parameters": {"id": "00000000a4", "imageType": 0}})", 404, 1},
        {R"({"parameters": {"id": "-0000000004", "imageType": 0}})", 404, 1},
        {R"({"parameters": {"id": "../0000000004", "imageType": 0}})", 404, 1},
        {R"({"parameters": {"id": ")" + std::string(64, '4') + R"(", "imageType": 0}})", 404, 1},
        {R"({"parameters": {"imageType": 0}})", 400, 69633},
        {R"({"parameters": {"id": "0000000004"}})", 400, 69633},
        {R"({"parameters": {"id": 4, "imageType": 0}})", 400, 69633},
        {R"({"parameters": {"id": "0000000004", "imageType": "3"}})", 400, 69633},
        {R"({"id": "0000000004", "imageType": 0})", 400, 69633},
        {R"({"parameters": [1]})", 400, 69633},
        // No such upload.
        {idBody("0000000009"), 500, 73738},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        const e2e::Response r = flash(c.body, *admin);
        EXPECT_EQ(r.status, c.http) << r.body;
        EXPECT_EQ(num(e2e::bodyOf(r), "status.0.code"), c.code) << r.body;
    }
    EXPECT_TRUE(present("0000000004"));
    for (const char* path : {"/1.0/servers/0/ir3/controllers/gen7/3a/operations/fw-flash",
                             "/1.0/servers/0/ir3/controllers/gen7/4294967296/operations/fw-flash"}) {
        const e2e::Response r = flash(idBody("0000000004"), *admin, path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(num(e2e::bodyOf(r), "status.0.code"), 1) << path;
    }

    // Images empty, of 3 bytes or past 50 MiB are not read.
    const struct {
        std::size_t size;
        long http;
    } sizes[] = {{0, 500}, {3, 500}, {52428801, 500}, {4, 200}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.size);
        place("0000000005", std::string(s.size, 'z'));
        const e2e::Response r = flash(idBody("0000000005", "259"), *admin);
        EXPECT_EQ(r.status, s.http) << r.body;
        if (s.http == 500) {
            EXPECT_EQ(num(e2e::bodyOf(r), "status.0.code"), 73738) << r.body;
            EXPECT_TRUE(present("0000000005"));
        } else {
            EXPECT_FALSE(present("0000000005"));
        }
    }
    EXPECT_TRUE(present("0000000004"));
}

// The route flashes the adapters only: a RAID controller named through it
// gets no image at all, not one without its own route's checks.
TEST_F(IrFlash, AControllerOfAnotherKindIsRefusedAndKeepsTheImage)
{
    place("0000000007", headedImage(188));
    for (const char* controller : {"0", "1"}) {
        SCOPED_TRACE(controller);
        const e2e::Response r = flash(idBody("0000000007"), *admin,
                                      std::string("/1.0/servers/0/ir3/controllers/gen7/") + controller +
                                          "/operations/fw-flash");
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(num(e2e::bodyOf(r), "status.0.code"), 5002) << r.body;
        EXPECT_TRUE(present("0000000007"));
    }
    // The RAID controller's own route refuses the image by its checks.
    const e2e::Response own = flash(idBody("0000000007"), *admin, "/1.0/servers/0/qx/controllers/gen7/0/operations/fw-flash");
    EXPECT_EQ(own.status, 400) << own.body;
}

}  // namespace
