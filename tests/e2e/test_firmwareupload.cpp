// Firmware images uploaded through lighttpd: a multipart body lands
// byte-exact as the first image of its subfolder, a broken one leaves the
// image that was there, and the front-end's form is taken only for a file
// inside the firmware folder's layout.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <vector>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "tests/common/FirmwareImages.h"

namespace {

using e2e::firstCode;

// The path leaves out the server's prefix; upload() puts rig->uriPrefix() in front of it.
const std::string UPLOAD = "/1.0/servers/0/operations/upload-file";
// Letters, digits and hyphens only, so the same value may stand bare or quoted in a Content-Type
// header; the first test sends it both ways.
const std::string BOUNDARY = "zaltra-e2e-7d9a41";

std::string text(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string("<none>");
}

// The CR LF in front of the closing delimiter belongs to the delimiter, not to the data: an image
// that itself ends in CR LF must keep its own pair. The text after the data is the boundary's
// length plus 8 characters, which the cut in the boundary length test relies on.
std::string multipart(const std::string& data, const std::string& boundary = BOUNDARY)
{
    return "--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"image.rom\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           data + "\r\n--" + boundary + "--\r\n";
}

// The helpers are static and work on the rig and sessions the base class holds. An image stays on
// disk after the request that stored it, so a check can compare against what an earlier upload
// left.
class FirmwareUpload : public e2e::LoggedInTest<FirmwareUpload> {
public:
    static constexpr const char* NAME = "firmwareupload";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    // Body and content type are passed separately so that a test can send a pair that does not
    // match.
    static e2e::Response upload(const std::string& body, const std::string& contentType)
    {
        return rig->request("POST", rig->uriPrefix() + UPLOAD, body, {*admin, "Content-Type: " + contentType});
    }
    static std::string folder() { return rig->home() + "/server/upload_files"; }
    // Reads in binary mode so that no byte is translated. If the image does not exist the result
    // is an empty string, which differs from every image these tests expect.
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
    // 7919 is odd, so any 256 bytes in a row hold each byte value once (0x00, 0xEF, 0xDE and so
    // on). NUL, CR and LF are thus all in the data, and code that treats it as text would change
    // or shorten it.
    for (int i = 0; i < 70000; ++i) image += static_cast<char>((i * 7919) & 0xFF);
    // A parser that compares only the start of the line with the boundary would end the image here
    // and lose the tail.
    image += "\r\n--" + BOUNDARY + "x\r\n";  // looks like a delimiter, is not one
    const e2e::Response r = upload(multipart(image), "multipart/form-data; boundary=" + BOUNDARY);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0);
    EXPECT_EQ(stored(), image);

    // A quoted boundary with a parameter after it is the same boundary.
    const e2e::Response quoted =
        upload(multipart("second"), "multipart/form-data; boundary=\"" + BOUNDARY + "\"; charset=binary");
    EXPECT_EQ(quoted.status, 200) << quoted.body;
    // The short image replaces the long one whole: bytes left over from the first upload would
    // show up after "second".
    EXPECT_EQ(stored(), "second");

    // Each case breaks one thing. The second body is well formed for "other" while the header
    // announces BOUNDARY; the third is properly closed, so only the header name X1 is left to
    // refuse.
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
        // The refused bodies carry "lost", so data written before the error was noticed would be
        // seen here.
        EXPECT_EQ(stored(), "second");
    }
    const e2e::Response noBoundary = upload(multipart("lost"), "multipart/form-data");
    EXPECT_EQ(noBoundary.status, 400);
    EXPECT_EQ(stored(), "second");
    // No temporary file is left beside the image.
    std::vector<std::string> names;
    // If the folder cannot be opened the list stays empty and the comparison below fails. Names
    // that start with a dot are collected too, since an upload in progress has such a name.
    if (DIR* dir = ::opendir((folder() + "/1").c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    EXPECT_EQ(names, std::vector<std::string>{"0000000001"});
}

TEST_F(FirmwareUpload, BoundariesOfEveryAllowedLengthAndFieldsBesideTheFileLeaveTheFileAlone)
{
    std::string image;
    for (int i = 0; i < 40000; ++i) image += static_cast<char>((i * 104729) & 0xFF);
    const auto field = [](const std::string& boundary, const std::string& name) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\nvalue\r\n";
    };
    // 70 is the longest boundary the multipart format allows. Each one is mostly hyphens, as
    // browsers send them: size 40 gives 32 hyphens and 8 characters, so its delimiter line begins
    // with 34 hyphens.
    for (std::size_t size : {40u, 43u, 56u, 70u}) {
        SCOPED_TRACE(size);
        const std::string boundary = std::string(size - 8, '-') + "a1b2c3d4";
        const std::string withField = multipart(image, boundary);
        // The part's data and the CR LF that ends it, then a field after it.
        const std::string body = field(boundary, "before") + withField.substr(0, withField.size() - boundary.size() - 6) +
                                 field(boundary, "after") + "--" + boundary + "--\r\n";
        // The cut above takes off the boundary's length plus 6: for size 40 that is 46 characters,
        // the two hyphens, the boundary, two more hyphens and CR LF. The CR LF before them stays,
        // because the delimiter of the "after" field needs it.
        const e2e::Response r = upload(body, "multipart/form-data; boundary=" + boundary);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(stored(), image);
    }
    // A form that carries no file uploads nothing.
    const e2e::Response fields = upload(field(BOUNDARY, "only") + "--" + BOUNDARY + "--\r\n",
                                        "multipart/form-data; boundary=" + BOUNDARY);
    EXPECT_EQ(fields.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(fields)), 2);
    // The image is still the one from the last round of the loop, so the refused form has not
    // replaced it with an empty file.
    EXPECT_EQ(stored(), image);
}

TEST_F(FirmwareUpload, APreCheckThatCannotWalkTheFolderAnswersAFailure)
{
    // A numbered folder that is a file cannot be listed.
    const std::string two = folder() + "/2";
    // rmdir removes only an empty directory, so a folder that holds images stops the test here. A
    // folder that was never made is fine as well.
    ASSERT_EQ(::rmdir(two.c_str()) == 0 || errno == ENOENT, true);
    std::ofstream(two) << "not a folder";
    const e2e::Response r =
        rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/operations/fw-flash", "", {*admin});
    ::unlink(two.c_str());
    ::mkdir(two.c_str(), 0750);
    // The checks wait until the file has been swapped back for an empty directory, so tests that
    // run later can list the folder again.
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 1) << r.body;
}

TEST_F(FirmwareUpload, TheDescriptorAndTheFlashThatFlashesNothing)
{
    // The descriptor is read as "uploadfile", while the link it gives for itself ends in its type,
    // "UPLOAD-FILE".
    const json::Object info = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/operations/uploadfile", "", {*admin}));
    EXPECT_EQ(firstCode(info), 0);
    const json::Object& value = info["value"];
    EXPECT_EQ(text(value["properties"], "type"), "UPLOAD-FILE");
    EXPECT_EQ(text(value["self"], "uri"), rig->uriPrefix() + "/1.0/servers/0/operations/UPLOAD-FILE");
    EXPECT_EQ(text(value["upon"], "type"), "system");

    // A file id is the subfolder followed by the ten-digit file name: 10000000001 is folder 1,
    // file 0000000001, the image stored() reads.
    const e2e::Response flash =
        rig->request("PUT", rig->uriPrefix() + "/1.0/controller/gen7/0/firmware/10000000001", "{}", {*admin});
    EXPECT_EQ(flash.status, 501);
    EXPECT_EQ(firstCode(e2e::bodyOf(flash)), 69637);
}

TEST_F(FirmwareUpload, TheFrontEndsFormIsTakenOnlyForAFileInTheFolderLayout)
{
    // The folder may be there already from an earlier upload, or not yet when this test runs
    // alone; both are accepted.
    ASSERT_EQ(::mkdir(folder().c_str(), 0750) == 0 || errno == EEXIST, true);
    // The pre-check lists whatever the folder holds; what this test puts
    // there goes when it ends.
    struct RemovedAtEnd {
        // A destructor also runs when a failed ASSERT leaves the test early. Without it the image
        // in folder 3 would become a fourth entry in the listing test, which expects exactly
        // three.
        ~RemovedAtEnd()
        {
            e2e::removeTree(folder() + "/3");
            ::unlink((rig->home() + "/outside.rom").c_str());
        }
    } removedAtEnd;
    ::mkdir((folder() + "/3").c_str(), 0750);
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the request goes out.
    std::ofstream(folder() + "/3/0000000003") << "image";
    std::ofstream(rig->home() + "/outside.rom") << "image";
    // This form carries a name and a path, not the image's bytes. The boundary is "----b", and
    // with the two hyphens of a delimiter each line starts with six.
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
    // Folder "3" and name "0000000003" joined give the id. The template below keeps its
    // placeholders in braces for the client to fill in.
    EXPECT_EQ(text(answer, "fileID"), "30000000003");
    EXPECT_EQ(text(answer["uri"], "flashTemplate"),
              rig->uriPrefix() + "/1.0/controller/gen7/{ctrl_id}/firmware/{fileId}");

    // The first case points at the image that was just accepted, so only the name can be the
    // reason. In the second the file does exist, so its place is what gets it refused.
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
    // The same form was accepted for admin above; only the session differs.
    EXPECT_EQ(post(form("fw.rom", folder() + "/3/0000000003"), viewer).status, 403);
}

// The pre-check lists the images of the firmware folder, the newest
// first when it is newer than every one found before it, with what the
// reader finds in each for the controller's kind.
TEST_F(FirmwareUpload, ThePreCheckListsEachImageWithItsComponentsAndTheirImpact)
{
    using testimages::Component;
    // Two chain entries become three components: APP yields FW and, from its PACKAGE text,
    // PACKAGE; PBLP yields PSOC, whose FW=4660 is 0x1234 in hexadecimal.
    const std::string chain = testimages::componentChain(
        {{"APP", "5.200.02-3618", "2026/11/02", "10:20:30", 0, {"PACKAGE=51.20.0-4002"}},
         {"PBLP", "1", "", "", 0, {"BASE_PART_NUMBER=pn7", "FW=4660"}}});
    const e2e::Response r = upload(multipart(chain), "multipart/form-data; boundary=" + BOUNDARY);
    ASSERT_EQ(r.status, 200) << r.body;
    ::mkdir((folder() + "/4").c_str(), 0750);
    ::mkdir((folder() + "/7").c_str(), 0750);
    std::ofstream(folder() + "/4/0000000004", std::ios::binary) << testimages::signatureImage(17, 0, 2, 9);
    std::ofstream(folder() + "/7/0000000007", std::ios::binary) << "no image at all";
    // An upload being written is no image yet.
    std::ofstream(folder() + "/1/.upload-Ab12Cd", std::ios::binary) << chain;
    // Uploaded first, older than the next: the newer one goes first, the
    // oldest last.
    const std::time_t now = std::time(nullptr);
    const auto age = [](const std::string& path, std::time_t when) {
        struct utimbuf times = {when, when};
        ::utime(path.c_str(), &times);
    };
    // Walked as 1, 4, 7: image 1 starts the list, 4 is newer than all before it and goes to the
    // front, 7 is older than 4 and goes to the end, although it is newer than 1. The result is 4,
    // 1, 7, not a full sort by age.
    age(folder() + "/1/0000000001", now - 300);
    age(folder() + "/4/0000000004", now - 100);
    age(folder() + "/7/0000000007", now - 200);

    // The controller's companion chip runs 0x1233 and the version is valid.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO PSOCPresent=1 PSOCFwVersion=0x1233 supportOnlineReset=1"), "ok");
    const std::string path = "/1.0/servers/0/controllers/gen7/0/operations/fw-flash";
    json::Object answer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The patch reaches the answer only after a while, so the event and the read are repeated
    // until a reboot is no longer required. At the deadline the loop just ends, and the checks
    // below judge the last answer.
    do {
        sim("event 0 37");
        answer = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + path, "", {*admin}));
        const json::Object& value = answer["value"];
        const json::Array& reboot = static_cast<const json::Object&>(value["properties"])["isRebootRequired"];
        if (reboot.Size() == 1 && !static_cast<const json::Boolean&>(reboot[0]).Value()) break;
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < until);
    // The patch is taken back before the checks, because a failed ASSERT returns at once and would
    // leave the controller changed for later tests.
    sim("patch 0 ctrl clear");
    sim("event 0 37");
    ::unlink((folder() + "/1/.upload-Ab12Cd").c_str());

    EXPECT_EQ(firstCode(answer), 0);
    const json::Object& value = answer["value"];
    EXPECT_EQ(text(value["self"], "uri"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/operations/FW-FLASH");
    EXPECT_EQ(text(value["properties"], "type"), "FW-FLASH");
    const json::Array& files = static_cast<const json::Object&>(value["parameters"])["availableFiles"];
    // Exactly three: the unfinished upload in folder 1 is left out, while the text in folder 7 is
    // listed. The ASSERT also guards the indexes used below.
    ASSERT_EQ(files.Size(), 3u);
    const auto id = [&](std::size_t i) { return text(files[i], "id"); };
    EXPECT_EQ(id(0), "0000000004");
    EXPECT_EQ(id(1), "0000000001");
    EXPECT_EQ(id(2), "0000000007");
    // A QX controller reads component chains: the signature image and the
    // text hold none.
    EXPECT_FALSE(static_cast<const json::Object&>(files[0]).Has("imageComponents"));
    EXPECT_FALSE(static_cast<const json::Object&>(files[2]).Has("imageComponents"));
    const json::Array& components = static_cast<const json::Object&>(files[1])["imageComponents"];
    ASSERT_EQ(components.Size(), 3u);
    EXPECT_EQ(text(components[0], "id"), "FW");
    EXPECT_EQ(text(components[0], "build"), "5.200.02-3618");
    EXPECT_EQ(text(components[1], "id"), "PACKAGE");
    EXPECT_EQ(text(components[2], "id"), "PSOC");
    EXPECT_EQ(text(components[2], "build"), "0x1234");
    // The image holds 0x1234 and the controller runs 0x1233, so the flash is an upgrade and needs
    // no force.
    EXPECT_EQ(text(components[2], "versionImpact"), "UPGRADE");
    EXPECT_FALSE(static_cast<const json::Boolean&>(static_cast<const json::Object&>(components[2])["isForceRequired"]).Value());

    // The IT controller reads the adapter kinds: the signature image's firmware.
    const json::Object it = e2e::bodyOf(
        rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/2/operations/fw-flash", "", {*admin}));
    // The list and its order are the same for this controller, so index 0 is again the image in
    // folder 4; only the components read from it differ.
    const json::Array& itFiles =
        static_cast<const json::Object&>(static_cast<const json::Object&>(it["value"])["parameters"])["availableFiles"];
    ASSERT_EQ(itFiles.Size(), 3u);
    const json::Array& fw = static_cast<const json::Object&>(itFiles[0])["imageComponents"];
    ASSERT_EQ(fw.Size(), 1u);
    EXPECT_EQ(text(fw[0], "build"), "17.00.02.09");

    EXPECT_EQ(rig->request("GET", rig->uriPrefix() + path, "", {*viewer}).status, 403);
    // "1a" begins with a valid number but is no controller id, and must not be taken for
    // controller 1.
    EXPECT_EQ(rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/1a/operations/fw-flash", "",
                           {*admin})
                  .status,
              404);
    // Only the images written straight to disk are removed; the uploaded one in folder 1 stays,
    // and so do the directories.
    for (const char* stale : {"/4/0000000004", "/7/0000000007"}) std::remove((folder() + stale).c_str());
}

}  // namespace
