// Firmware images uploaded through lighttpd: a multipart body lands
// byte-exact as the first image of its subfolder, a broken one leaves the
// image that was there, and the front-end's form is taken only for a file
// inside the firmware folder's layout.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

const std::string UPLOAD = "/1.0/servers/0/operations/upload-file";
const std::string BOUNDARY = "zaltra-e2e-7d9a41";

long long firstCode(const json::Object& o)
{
    auto status = o.Find("status");
    if (status == o.End() || status->element.type() != json::Type::Array) return -1;
    const json::Array& list = status->element;
    if (list.Size() == 0) return -1;
    const json::Object& first = list[0];
    return static_cast<long long>(static_cast<const json::Number&>(first["code"]).Value());
}

std::string text(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string("<none>");
}

std::string multipart(const std::string& data, const std::string& boundary = BOUNDARY)
{
    return "--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"image.rom\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           data + "\r\n--" + boundary + "--\r\n";
}

class FirmwareUpload : public e2e::LoggedInTest<FirmwareUpload> {
public:
    static constexpr const char* NAME = "firmwareupload";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response upload(const std::string& body, const std::string& contentType)
    {
        return rig->request("POST", rig->uriPrefix() + UPLOAD, body, {*admin, "Content-Type: " + contentType});
    }
    static std::string folder() { return rig->home() + "/server/upload_files"; }
    static std::string stored()
    {
        std::ifstream in(folder() + "/1/0000000001", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

TEST_F(FirmwareUpload, AMultipartBodyLandsByteExactAndABrokenOneLeavesTheImage)
{
    std::string image;
    for (int i = 0; i < 70000; ++i) image += static_cast<char>((i * 7919) & 0xFF);
    image += "\r\n--" + BOUNDARY + "x\r\n";  // looks like a delimiter, is not one
    const e2e::Response r = upload(multipart(image), "multipart/form-data; boundary=" + BOUNDARY);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0);
    EXPECT_EQ(stored(), image);

    // A quoted boundary with a parameter after it is the same boundary.
    const e2e::Response quoted =
        upload(multipart("second"), "multipart/form-data; boundary=\"" + BOUNDARY + "\"; charset=binary");
    EXPECT_EQ(quoted.status, 200) << quoted.body;
    EXPECT_EQ(stored(), "second");

    const struct {
        const char* name;
        std::string body;
        std::string contentType;
    } broken[] = {
        {"no closing delimiter", "--" + BOUNDARY + "\r\nX: y\r\n\r\nlost data", "multipart/form-data; boundary=" + BOUNDARY},
        {"another boundary", multipart("lost", "other"), "multipart/form-data; boundary=" + BOUNDARY},
        {"a header name with a digit", "--" + BOUNDARY + "\r\nX1: y\r\n\r\nlost\r\n--" + BOUNDARY + "--",
         "multipart/form-data; boundary=" + BOUNDARY},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        const e2e::Response b = upload(c.body, c.contentType);
        EXPECT_EQ(b.status, 400);
        EXPECT_EQ(firstCode(e2e::bodyOf(b)), 2);
        EXPECT_EQ(stored(), "second");
    }
    const e2e::Response noBoundary = upload(multipart("lost"), "multipart/form-data");
    EXPECT_EQ(noBoundary.status, 500);
    EXPECT_EQ(stored(), "second");
    // No temporary file is left beside the image.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir((folder() + "/1").c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    EXPECT_EQ(names, std::vector<std::string>{"0000000001"});
}

TEST_F(FirmwareUpload, TheDescriptorAndTheFlashThatFlashesNothing)
{
    const json::Object info = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/operations/uploadfile", "", {*admin}));
    EXPECT_EQ(firstCode(info), 0);
    const json::Object& value = info["value"];
    EXPECT_EQ(text(value["properties"], "type"), "UPLOAD-FILE");
    EXPECT_EQ(text(value["self"], "uri"), rig->uriPrefix() + "/1.0/servers/0/operations/UPLOAD-FILE");
    EXPECT_EQ(text(value["upon"], "type"), "system");

    const e2e::Response flash =
        rig->request("PUT", rig->uriPrefix() + "/1.0/controller/gen7/0/firmware/10000000001", "{}", {*admin});
    EXPECT_EQ(flash.status, 501);
    EXPECT_EQ(firstCode(e2e::bodyOf(flash)), 69637);
}

TEST_F(FirmwareUpload, TheFrontEndsFormIsTakenOnlyForAFileInTheFolderLayout)
{
    ASSERT_EQ(::mkdir(folder().c_str(), 0750) == 0 || errno == EEXIST, true);
    ::mkdir((folder() + "/3").c_str(), 0750);
    std::ofstream(folder() + "/3/0000000003") << "image";
    std::ofstream(rig->home() + "/outside.rom") << "image";
    const auto form = [](const std::string& name, const std::string& path) {
        return "------b\r\nContent-Disposition: form-data; name=\"file.name\"\r\n\r\n" + name +
               "\r\n------b\r\nContent-Disposition: form-data; name=\"file.path\"\r\n\r\n" + path + "\r\n------b--\r\n";
    };
    const auto post = [](const std::string& body, const std::string* session) {
        return rig->request("POST", rig->uriPrefix() + "/1.0/controllers/gen7/firmwares", body,
                            {*session, "Content-Type: multipart/form-data; boundary=----b"});
    };
    const e2e::Response taken = post(form("fw.rom", folder() + "/3/0000000003"), admin);
    ASSERT_EQ(taken.status, 200) << taken.body;
    const json::Object answer = e2e::bodyOf(taken);
    EXPECT_EQ(text(answer, "fileID"), "30000000003");
    EXPECT_EQ(text(answer["uri"], "flashTemplate"),
              rig->uriPrefix() + "/1.0/controller/gen7/{ctrl_id}/firmware/{fileId}");

    const struct {
        const char* name;
        std::string body;
    } refused[] = {
        {"upper-case extension", form("fw.ROM", folder() + "/3/0000000003")},
        {"outside the folder", form("fw.rom", rig->home() + "/outside.rom")},
        {"climbing out", form("fw.rom", folder() + "/3/../../outside.rom")},
        {"no path", "------b\r\nContent-Disposition: form-data; name=\"file.name\"\r\n\r\nfw.rom\r\n------b--\r\n"},
        {"no name", "------b\r\nContent-Disposition: form-data; name=\"file.path\"\r\n\r\n/x/1/2\r\n------b--\r\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const e2e::Response r = post(c.body, admin);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 2);
    }
    EXPECT_EQ(post(form("fw.rom", folder() + "/3/0000000003"), viewer).status, 403);
}

}  // namespace
