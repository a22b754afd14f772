// An older RAID controller's caches as controller operations through
// lighttpd: which virtual drives its SSD cache serves (default simulated
// topology: drives 0 to 5 and 8 may be cached, 5 is, 6 is the cache and 7
// an enhanced drive), and the discarding of pinned cache (a controller of
// its own that holds some).

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;

// Reads operation descriptors of gen7/0, posts actions to them as the admin and as the read-only
// viewer, and checks what became of the controller. The SSD cache tests compare the service's
// answers with the simulator's own dump, so a wrong answer cannot vouch for itself. The pinned
// cache test runs on its own topology and follows the state through the descriptor's isAllowed.
// Both suites address the same controller path, and their steps build on the state the earlier
// ones left.
const std::string C0 = "/1.0/servers/0/controllers/gen7/0";

// Adds the URI prefix itself, so `path` comes without it, while the URIs put into bodies by vd()
// carry it. The caller picks the cookie, which lets one request be tried as either user.
e2e::Response call(const e2e::ServerRig& rig, const std::string& method, const std::string& path,
                   const std::string& cookie, const std::string& body = "")
{
    return rig.request(method, rig.uriPrefix() + path, body, {cookie, "Content-Type: application/json"});
}

class SsdCacheOperation : public e2e::LoggedInTest<SsdCacheOperation> {
public:
    static constexpr const char* NAME = "ssdcacheoperation";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    // Takes the flags from the simulator, not from the service under test. The numbers come in the
    // dump's order, which the comparisons rely on.
    static std::vector<int> cached()
    {
        json::Object dump;
        json::Reader::Read(dump, sim("dump"));
        std::vector<int> ids;
        for (const json::UnknownElement& v : static_cast<const json::Array&>(at(dump, "controllers.0.virtualDrives")))
            if (static_cast<const json::Boolean&>(static_cast<const json::Object&>(v)["ssdCached"]).Value())
                ids.push_back(int(num(v, "targetId")));
        return ids;
    }
    // The segment's spelling matters, as answers are compared as text: the descriptor writes
    // assigned drives with "virtualDrives" and candidates with "virtualdrives".
    static std::string vd(int target, const char* segment = "virtualDrives")
    {
        return rig->uriPrefix() + C0 + "/" + segment + "/" + std::to_string(target);
    }
    // EXPECT and not ASSERT, since gtest's ASSERT macros need a function that returns void; the
    // body is parsed even after a wrong status.
    static json::Object descriptor()
    {
        const e2e::Response r = call(*rig, "GET", C0 + "/operations/TIDEWELL", *admin);
        EXPECT_EQ(200, r.status) << r.body;
        return e2e::bodyOf(r);
    }
    // Writes JSON without spaces, so the result serves both as request text and as the expected
    // output of compact(). The length is 1 only while the bracket stands alone, so "a" and "b"
    // give ["a","b"], and no URIs give [].
    static std::string list(const std::vector<std::string>& uris)
    {
        std::string out = "[";
        for (const std::string& u : uris) out += (out.size() > 1 ? ",\"" : "\"") + u + "\"";
        return out + "]";
    }
};

TEST_F(SsdCacheOperation, AssignReplacesTheListTheDescriptorShows)
{
    json::Object d = descriptor();
    EXPECT_EQ("TIDEWELL", str(d, "value.properties.type"));
    EXPECT_EQ("[true]", compact(at(d, "value.properties.isAllowed")));
    EXPECT_EQ(list({vd(5)}), compact(at(d, "value.parameters.virtualDrives")));
    EXPECT_EQ(64, num(d, "value.parameters.maxLimit"));
    std::vector<std::string> candidates;
    // Drive 5 is absent because it is already assigned.
    for (int t : {0, 1, 2, 3, 4, 8}) candidates.push_back(vd(t, "virtualdrives"));
    EXPECT_EQ(list(candidates), compact(at(d, "value.parameters.candidateVirtualDrives")));

    // The candidates' own URIs are taken, in any letter case of the segment.
    const std::string assign =
        R"({"action": "ASSIGN", "virtualDrives": )" + list({vd(0, "virtualdrives"), vd(3)}) + "}";
    // The body is the one the admin sends next, so only the session can account for the 403.
    EXPECT_EQ(403, call(*rig, "POST", C0 + "/operations/TIDEWELL", *viewer, assign).status);
    const e2e::Response r = call(*rig, "POST", C0 + "/operations/TIDEWELL", *admin, assign);
    ASSERT_EQ(200, r.status) << r.body;
    EXPECT_EQ(0, firstCode(e2e::bodyOf(r)));
    // Drive 5 is gone although no request named it: ASSIGN sets the whole list and does not add to
    // it.
    EXPECT_EQ((std::vector<int>{0, 3}), cached());
    d = descriptor();
    EXPECT_EQ(list({vd(0), vd(3)}), compact(at(d, "value.parameters.virtualDrives")));
    // Searched in the candidates' spelling; with the other one the search would find nothing even
    // if drive 3 were still listed.
    EXPECT_EQ(std::string::npos,
              compact(at(d, "value.parameters.candidateVirtualDrives")).find(vd(3, "virtualdrives")));

    // An empty list is a valid request that uncaches every drive, unlike a missing list, which is
    // refused.
    ASSERT_EQ(
        200,
        call(*rig, "POST", C0 + "/operations/TIDEWELL", *admin, R"({"action": "ASSIGN", "virtualDrives": []})").status);
    EXPECT_EQ((std::vector<int>{}), cached());
    // Puts back the assignment the test began with, which is also what the next test expects to
    // find.
    ASSERT_EQ(200, call(*rig, "POST", C0 + "/operations/TIDEWELL", *admin,
                        R"({"action": "ASSIGN", "virtualDrives": )" + list({vd(5)}) + "}")
                       .status);
    EXPECT_EQ((std::vector<int>{5}), cached());

    // An IT controller has no SSD cache to assign.
    const e2e::Response it = call(*rig, "GET", "/1.0/servers/0/controllers/gen7/2/operations/TIDEWELL", *admin);
    EXPECT_EQ("[false]", compact(at(e2e::bodyOf(it), "value.properties.isAllowed")));
    EXPECT_FALSE(static_cast<const json::Object&>(at(e2e::bodyOf(it), "value")).Has("parameters"));
}

TEST_F(SsdCacheOperation, EntriesThatAreNotThisControllersVirtualDrivesSendNothing)
{
    // Both URIs end in a number that is a cacheable drive of gen7/0, so a service that looked at
    // the last segment alone would accept them.
    const std::string other = rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/2/virtualDrives/0";
    const std::string drive = rig->uriPrefix() + C0 + "/physicalDevices/8";
    // The first two rows fail on the action, which must be in capitals, and give 69633; the others
    // have a good action and a bad list, and give 69639. The last row's URI ends in "0x", which a
    // number parser that stops at the first non-digit would read as drive 0.
    const struct {
        std::string body;
        long status;
        int code;
    } cases[] = {
        {R"({"action": "assign", "virtualDrives": []})", 400, 69633},
        {R"({"virtualDrives": []})", 400, 69633},
        {R"({"action": "ASSIGN"})", 400, 69639},
        {R"({"action": "ASSIGN", "virtualDrives": "0"})", 400, 69639},
        {R"({"action": "ASSIGN", "virtualDrives": [0]})", 400, 69639},
        {R"({"action": "ASSIGN", "virtualDrives": )" + list({other}) + "}", 400, 69639},
        {R"({"action": "ASSIGN", "virtualDrives": )" + list({drive}) + "}", 400, 69639},
        // 300 would have been drive 44 once cut to 8 bits.
        {R"({"action": "ASSIGN", "virtualDrives": )" + list({vd(300)}) + "}", 400, 69639},
        {R"({"action": "ASSIGN", "virtualDrives": )" + list({vd(0) + "x"}) + "}", 400, 69639},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call(*rig, "POST", C0 + "/operations/TIDEWELL", *admin, c.body);
        EXPECT_EQ(c.status, r.status) << c.body << " " << r.body;
        EXPECT_EQ(c.code, firstCode(e2e::bodyOf(r))) << c.body;
    }
    // One check after the loop is enough: no row names drive 5, so had one replaced the list, no
    // later row could have restored it.
    EXPECT_EQ((std::vector<int>{5}), cached());
    // The body is valid, so the path alone is refused. Read only up to its first non-digit, "0a"
    // would be controller 0.
    const e2e::Response bad = call(*rig, "POST", "/1.0/servers/0/controllers/gen7/0a/operations/TIDEWELL", *admin,
                                   R"({"action": "ASSIGN", "virtualDrives": []})");
    EXPECT_EQ(404, bad.status);
    EXPECT_EQ(69633, firstCode(e2e::bodyOf(bad)));
}

const char* const PINNED_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "PIN0", "sasAddress": "0x50000000000f0b00",
   "pci": {"bus": 3, "device": 0, "function": 0}, "pinnedCache": true}
]})";

class PinnedCache : public e2e::LoggedInTest<PinnedCache> {
public:
    static constexpr const char* NAME = "pinnedcache";
    // Hands the topology over through the environment of this suite's rig, so the other suite
    // keeps the default one. Its single controller is reached as gen7/0, which is why C0 fits here
    // too.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", PINNED_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }
};

// The pinned cache can be discarded only once, so all refusals and the viewer's checks come before
// the DISCARD that succeeds.
TEST_F(PinnedCache, DiscardIsOfferedWhileCacheIsPinnedAndDiscardsIt)
{
    const std::string path = C0 + "/operations/PINNED-CACHE";
    const json::Object d = e2e::bodyOf(call(*rig, "GET", path, *admin));
    EXPECT_EQ("PINNED-CACHE", str(d, "value.properties.type"));
    EXPECT_EQ("[\"DISCARD\"]", compact(at(d, "value.properties.action")));
    EXPECT_EQ("[true]", compact(at(d, "value.properties.isAllowed")));
    EXPECT_EQ(rig->uriPrefix() + C0, str(d, "value.upon.uri"));

    const struct {
        std::string body;
        long status;
        int code;
    } refused[] = {
        {"{}", 400, 69633},
        {R"({"action": "discard"})", 400, 69633},
        {R"({"action": 1})", 400, 69633},
    };
    for (const auto& c : refused) {
        const e2e::Response r = call(*rig, "POST", path, *admin, c.body);
        EXPECT_EQ(c.status, r.status) << c.body << " " << r.body;
        EXPECT_EQ(c.code, firstCode(e2e::bodyOf(r))) << c.body;
    }
    EXPECT_EQ(403, call(*rig, "POST", path, *viewer, R"({"action": "DISCARD"})").status);
    // What the read-only session may not run is not offered to it.
    EXPECT_EQ("[false]", compact(at(e2e::bodyOf(call(*rig, "GET", path, *viewer)), "value.properties.isAllowed")));
    // Shows that the viewer's "[false]" came from the session and not from the controller's state,
    // and that none of the refused requests discarded the cache.
    EXPECT_EQ("[true]", compact(at(e2e::bodyOf(call(*rig, "GET", path, *admin)), "value.properties.isAllowed")));

    const e2e::Response discarded = call(*rig, "POST", path, *admin, R"({"action": "DISCARD"})");
    ASSERT_EQ(200, discarded.status) << discarded.body;
    EXPECT_EQ(0, firstCode(e2e::bodyOf(discarded)));
    EXPECT_EQ("[false]", compact(at(e2e::bodyOf(call(*rig, "GET", path, *admin)), "value.properties.isAllowed")));
    // Nothing is left to discard: refused as the descriptor says, before
    // anything is sent.
    const e2e::Response again = call(*rig, "POST", path, *admin, R"({"action": "DISCARD"})");
    // The same body succeeded a moment ago, so the code differs from the 69633 of a malformed
    // request: 69637 here answers an operation that is not allowed now.
    EXPECT_EQ(400, again.status) << again.body;
    EXPECT_EQ(69637, firstCode(e2e::bodyOf(again)));
}

}  // namespace
