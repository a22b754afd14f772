// The operations of an older controller's certificate slots through
// lighttpd on the default simulated topology (controller 0: eight groups of
// four slots): MANAGE offers what the slot's state allows, the exports hold
// the controller's bytes, and a certificate uploaded by a session is what
// that session's IMPORT-CERT fills the slot with.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;

// Slot 2 of group 1 on controller 0, well inside the eight groups of four. The tests share this
// one slot, so a test that fills it ends with INVALIDATE; a certificate left behind would change
// the flags the next test expects.
const std::string SLOT = "/1.0/servers/0/controllers/gen7/0/slotgroups/1/slots/2";

class CertificateSlotOperations : public e2e::LoggedInTest<CertificateSlotOperations> {
public:
    static constexpr const char* NAME = "certificateslots";
    // Leaves the rig's options as they are: the default topology already has the empty slots these
    // tests need.
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    // Paths are given without the rig's prefix, which is put in front here. The type is a
    // parameter because an upload goes out as a multipart form while the other calls send JSON.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie,
                              const std::string& body = "", const char* type = "application/json")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {cookie, std::string("Content-Type: ") + type});
    }
    // Gives the flags as compact JSON text, "[true,false,false]" for an empty slot's MANAGE, so
    // one comparison covers their number, order and values. They stand in the order of the
    // descriptor's action list.
    static std::string allowed(const std::string& operation)
    {
        const e2e::Response r = call("GET", SLOT + "/operations/" + operation, *admin);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(200, r.status) << r.body;
        return compact(at(e2e::bodyOf(r), "value.properties.isAllowed"));
    }
    // Names the files in the server's upload folder. A folder that does not exist gives an empty
    // list, just as an empty folder does, so a test may ask before the first upload.
    static std::vector<std::string> uploads()
    {
        std::vector<std::string> names;
        DIR* folder = opendir((rig->home() + "/server/upload_certs").c_str());
        if (folder == nullptr) return names;
        while (dirent* e = readdir(folder))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(folder);
        return names;
    }
    static std::string fetchOnce(const std::string& location)
    {
        // The location a client is given carries the rig's prefix, and the call below wants a path
        // without it. A location shorter than the prefix would make substr throw.
        return e2e::fetchOnce(*rig, location.substr(rig->uriPrefix().size()), *admin);
    }
    // The certificate as a browser's form sends it.
    static e2e::Response upload(const std::string& cookie, const std::string& certificate)
    {
        // The boundary here must match the one in the content type. The blank line ends the part's
        // headers, and the line break before the closing boundary belongs to the boundary, not to
        // the file, so the server should see exactly the bytes of the certificate passed in, down
        // to none for an empty string.
        const std::string body =
            "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"slot.pem\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" +
            certificate + "\r\n--XyZ--\r\n";
        return call("POST", SLOT + "/operations/IMPORT", cookie, body, "multipart/form-data; boundary=XyZ");
    }
    static e2e::Response manage(const std::string& body)
    {
        return call("POST", SLOT + "/operations/MANAGE", *admin, body);
    }
};

TEST_F(CertificateSlotOperations, ASlotIsRequestedFilledExportedAndInvalidated)
{
    // Marks where the log stands before the descriptors are read, so that the error check further
    // down looks at the lines of these reads and not at those of the rig's start or an earlier
    // test.
    const std::size_t logged = rig->log().lines().size();
    const e2e::Response d = call("GET", SLOT + "/operations/MANAGE", *admin);
    ASSERT_EQ(200, d.status) << d.body;
    const json::Object descriptor = e2e::bodyOf(d);
    EXPECT_EQ(rig->uriPrefix() + SLOT, str(descriptor, "value.upon.uri"));
    EXPECT_EQ("CERT-SLOT", str(descriptor, "value.upon.type"));
    EXPECT_EQ("[\"EXPORT-CSR\",\"EXPORT-CERT\",\"INVALIDATE\"]", compact(at(descriptor, "value.properties.action")));
    // Read beside the action list above: an empty slot offers the signing request, and has no
    // certificate to export or invalidate.
    EXPECT_EQ("[true,false,false]", compact(at(descriptor, "value.properties.isAllowed")));
    EXPECT_FALSE(str(descriptor, "value.parameters.subject").empty());
    const json::Object import = e2e::bodyOf(call("GET", SLOT + "/operations/IMPORT-CERT", *admin));
    EXPECT_EQ("[true]", compact(at(import, "value.properties.isAllowed")));
    // A read-only session may run neither.
    for (const char* operation : {"MANAGE", "IMPORT-CERT"}) {
        // The viewer still gets a descriptor; what differs is that none of its flags is true.
        // Searching the text covers the three flags of MANAGE and the single one of IMPORT-CERT
        // alike.
        const json::Object seen = e2e::bodyOf(call("GET", SLOT + "/operations/" + operation, *viewer));
        EXPECT_EQ(std::string::npos, compact(at(seen, "value.properties.isAllowed")).find("true")) << operation;
    }
    // The descriptor of IMPORT-CERT sends the client to the IMPORT route, which is where upload()
    // posts. The two operations are separate steps: IMPORT stores a file on the server,
    // IMPORT-CERT puts it in the slot.
    EXPECT_EQ(rig->uriPrefix() + SLOT + "/operations/IMPORT", str(import, "value.parameters.uploadEndPoint"));
    // The slot's page was never written: its reads failed at nothing.
    const std::vector<std::string> lines = rig->log().lines();
    for (std::size_t i = logged; i < lines.size(); ++i)
        EXPECT_EQ(std::string::npos, lines[i].find(" | Error: ")) << lines[i];

    // The signing request is the controller's, for the subject asked.
    const e2e::Response csr = manage(R"({"action": "EXPORT-CSR", "parameters": {"subject": "C=US,CN=slot-two"}})");
    ASSERT_EQ(200, csr.status) << csr.body;
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/Cert_.der",
              e2e::withoutRun(str(e2e::bodyOf(csr), "value.properties.location")));
    // The location is taken from the response header here, while the check above reads it from the
    // body. The fetched file is searched for the subject as plain text.
    EXPECT_NE(std::string::npos, fetchOnce(csr.headers.at("location")).find("C=US,CN=slot-two"));

    // Upload, then import: the slot holds the uploaded bytes.
    const std::string certificate = "-----BEGIN CERTIFICATE-----\nU2ltdWxhdGVk\n-----END CERTIFICATE-----\n";
    // The refused upload goes first, so the count of one file after the admin's upload also shows
    // that the viewer's left nothing behind.
    EXPECT_EQ(403, upload(*viewer, certificate).status);
    const e2e::Response up = upload(*admin, certificate);
    ASSERT_EQ(200, up.status) << up.body;
    // Must stop the test on failure, because the next lines take the first name of the list.
    ASSERT_EQ(1u, uploads().size());
    struct stat status;
    ASSERT_EQ(0, stat((rig->home() + "/server/upload_certs/" + uploads()[0]).c_str(), &status));
    // Masked to the permission bits, since st_mode also holds the file type. The upload may be
    // read and written by its owner and by nobody else.
    EXPECT_EQ(0600u, status.st_mode & 0777);
    // The request carries no certificate and no file name: the server finds the upload by the
    // session that sends it.
    const e2e::Response imported = call("POST", SLOT + "/operations/IMPORT-CERT", *admin,
                                        R"({"action": "IMPORT", "parameters": {"Issealed": false}})");
    ASSERT_EQ(200, imported.status) << imported.body;
    // A successful import uses the upload up, so the same file cannot fill a second slot.
    EXPECT_TRUE(uploads().empty());
    // The flags have turned round: a filled slot exports or invalidates its certificate, but makes
    // no signing request and takes no import until it is emptied.
    EXPECT_EQ("[false,true,true]", allowed("MANAGE"));
    EXPECT_EQ("[false]", allowed("IMPORT-CERT"));

    const e2e::Response exported = manage(R"({"action": "EXPORT-CERT"})");
    ASSERT_EQ(200, exported.status) << exported.body;
    // Compared byte for byte, the final newline included, so a line break of the form slipping
    // into the stored file would show here.
    EXPECT_EQ(certificate, fetchOnce(exported.headers.at("location")));

    // Listing the operations is open to a read-only session. The positions matter: MANAGE comes
    // first and IMPORT-CERT second.
    const json::Object list = e2e::bodyOf(call("GET", SLOT + "/operations", *viewer));
    EXPECT_EQ(2, num(list, "count"));
    EXPECT_EQ("MANAGE", str(list, "values.0.properties.type"));
    EXPECT_EQ("IMPORT-CERT", str(list, "values.1.properties.type"));

    // Brings the slot back to the state the test began with, which the flags on the next line
    // confirm.
    ASSERT_EQ(200, manage(R"({"action": "INVALIDATE"})").status);
    EXPECT_EQ("[true,false,false]", allowed("MANAGE"));
}

TEST_F(CertificateSlotOperations, AnImportTakesOnlyItsOwnSessionsUploadAndRemovesIt)
{
    const std::string path = SLOT + "/operations/IMPORT-CERT";
    const std::string body = R"({"action": "IMPORT", "parameters": {"Issealed": false}})";
    // Four letters are enough: the upload route does not ask for a PEM certificate.
    ASSERT_EQ(200, upload(*admin, "CERT").status);
    // A second session beside the admin's, allowed to import but with no upload of its own. It
    // gets the same 500 and code 1 as an import when nothing was uploaded at all.
    const std::string other = login("opsadmin", "Adm1n-pass");
    const e2e::Response stranger = call("POST", path, other, body);
    EXPECT_EQ(500, stranger.status) << stranger.body;
    EXPECT_EQ(1, firstCode(e2e::bodyOf(stranger)));
    EXPECT_EQ(1u, uploads().size()) << "another session's upload stays";

    // A body naming no action the route takes is refused before anything
    // is read; a refused import removes the upload it would have taken all
    // the same.
    const e2e::Response unknown = call("POST", path, *admin, R"({"action": "import"})");
    EXPECT_EQ(400, unknown.status);
    EXPECT_EQ(e2e::valueNotTaken("action"), e2e::firstDescription(unknown));
    // The action is right this time and the parameter is not: Issealed must be a boolean, and 1 is
    // not taken for true. This refusal comes late enough to cost the session its upload.
    const e2e::Response wrong = call("POST", path, *admin, R"({"action": "IMPORT", "parameters": {"Issealed": 1}})");
    EXPECT_EQ(400, wrong.status);
    EXPECT_EQ(5002, firstCode(e2e::bodyOf(wrong)));
    EXPECT_TRUE(uploads().empty());
    // The slot itself was not touched by the three failed imports and can still be filled.
    EXPECT_EQ("[true]", allowed("IMPORT-CERT"));
}

TEST_F(CertificateSlotOperations, BadIdsActionsAndBodiesAreRefused)
{
    const std::string base = "/1.0/servers/0/controllers/gen7/0/slotgroups/";
    // Code 69633 goes with an id that is not a plain number from 0 to 255, and with an action that
    // is missing or unknown. Code 5002 goes with a parameter or form that is missing, of the wrong
    // type or too long, such as a subject of 256 characters. Code 1 is the import that finds no
    // upload.
    const struct {
        const char* method;
        std::string path;
        std::string body;
        long status;
        int code;
    } cases[] = {
        {"GET", base + "256/slots/2/operations/MANAGE", "", 404, 69633},
        {"GET", base + "1/slots/2x/operations/IMPORT-CERT", "", 404, 69633},
        {"GET", base + "1/slots/-1/operations", "", 404, 69633},
        {"POST", base + "1/slots/256/operations/MANAGE", R"({"action": "INVALIDATE"})", 404, 69633},
        {"POST", base + "1a/slots/2/operations/IMPORT-CERT", R"({"action": "IMPORT"})", 404, 69633},
        {"POST", SLOT + "/operations/MANAGE", "{}", 400, 69633},
        {"POST", SLOT + "/operations/MANAGE", R"({"action": "export-csr"})", 400, 69633},
        {"POST", SLOT + "/operations/MANAGE", R"({"action": "EXPORT-CSR"})", 400, 5002},
        {"POST", SLOT + "/operations/MANAGE",
         R"({"action": "EXPORT-CSR", "parameters": {"subject": ")" + std::string(256, 's') + R"("}})", 400, 5002},
        {"POST", SLOT + "/operations/IMPORT-CERT", "{}", 400, 69633},
        {"POST", SLOT + "/operations/IMPORT-CERT", R"({"action": "IMPORT", "parameters": {"Issealed": "no"}})", 400,
         5002},
        // Nothing uploaded: nothing to import.
        {"POST", SLOT + "/operations/IMPORT-CERT", R"({"action": "IMPORT", "parameters": {"Issealed": true}})", 500, 1},
        {"POST", SLOT + "/operations/IMPORT", "", 400, 5002},
    };
    for (const auto& c : cases) {
        // Names the failing row in gtest's output. The body is cut at 80 characters so the long
        // subject does not fill it.
        SCOPED_TRACE(c.path + " " + c.body.substr(0, 80));
        const e2e::Response r = call(c.method, c.path, *admin, c.body);
        EXPECT_EQ(c.status, r.status) << r.body;
        EXPECT_EQ(c.code, firstCode(e2e::bodyOf(r)));
    }
    // An empty file, one longer than a slot takes, or a broken form is
    // not kept.
    for (const std::string& bad : {std::string(), std::string(4097, 'c')}) {
        const e2e::Response r = upload(*admin, bad);
        EXPECT_EQ(400, r.status) << bad.size();
        EXPECT_EQ(5002, firstCode(e2e::bodyOf(r)));
    }
    // This form opens a part but has no blank line and no closing boundary, so there is no file to
    // take out of it.
    EXPECT_EQ(400,
              call("POST", SLOT + "/operations/IMPORT", *admin, "--XyZ\r\nbroken", "multipart/form-data; boundary=XyZ")
                  .status);
    // Checked after the refused uploads together: one file kept by any of them would fail here,
    // and would also upset the count in a later test.
    EXPECT_TRUE(uploads().empty());
    // A certificate of exactly 4096 bytes is taken.
    EXPECT_EQ(200, upload(*admin, std::string(4096, 'c')).status);
    // The largest certificate goes through the import too, so the limit of 4096 bytes holds for
    // the slot as well as for the upload.
    EXPECT_EQ(200, call("POST", SLOT + "/operations/IMPORT-CERT", *admin,
                        R"({"action": "IMPORT", "parameters": {"Issealed": false}})")
                       .status);
    EXPECT_TRUE(uploads().empty());
    ASSERT_EQ(200, manage(R"({"action": "INVALIDATE"})").status);
}

// An upload no import could ever take is not kept: for a controller that is
// not there, or a slot or group the controller does not have.
TEST_F(CertificateSlotOperations, UploadsForAControllerOrSlotThatIsNotThereAreNotKept)
{
    // Written out here because upload() posts to the one fixed slot, while this test needs other
    // paths.
    const std::string form =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"slot.pem\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nCERT\r\n--XyZ--\r\n";
    for (const char* path : {"/1.0/servers/0/controllers/gen7/4000/slotgroups/1/slots/2/operations/IMPORT",
                             "/1.0/servers/0/controllers/gen7/0/slotgroups/7/slots/200/operations/IMPORT",
                             "/1.0/servers/0/controllers/gen7/0/slotgroups/1/slots/4/operations/IMPORT",
                             "/1.0/servers/0/controllers/gen7/0/slotgroups/8/slots/0/operations/IMPORT"}) {
        const e2e::Response r = call("POST", path, *admin, form, "multipart/form-data; boundary=XyZ");
        EXPECT_EQ(404, r.status) << path << " " << r.body;
        // These ids are well formed, so the code is 69634, for something that is not there, and
        // not the 69633 of an unreadable id. Slot 4 and group 8 are each one past the last, as
        // counting starts at 0; slot 200 fits in a byte but not in the group.
        EXPECT_EQ(69634, firstCode(e2e::bodyOf(r))) << path;
        EXPECT_TRUE(uploads().empty()) << path;
    }
    // The last slot of the last group takes one.
    const e2e::Response last = call("POST", "/1.0/servers/0/controllers/gen7/0/slotgroups/7/slots/3/operations/IMPORT",
                                    *admin, form, "multipart/form-data; boundary=XyZ");
    EXPECT_EQ(200, last.status) << last.body;
    EXPECT_EQ(1u, uploads().size());
    // Imports the file just uploaded, which shows that the last slot really works and clears the
    // folder. The INVALIDATE below then empties the slot again.
    const e2e::Response taken = call("POST", "/1.0/servers/0/controllers/gen7/0/slotgroups/7/slots/3/operations/IMPORT-CERT",
                                     *admin, R"({"action": "IMPORT", "parameters": {"Issealed": false}})");
    EXPECT_EQ(200, taken.status) << taken.body;
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(200, call("POST", "/1.0/servers/0/controllers/gen7/0/slotgroups/7/slots/3/operations/MANAGE", *admin,
                        R"({"action": "INVALIDATE"})")
                       .status);
}

}  // namespace
