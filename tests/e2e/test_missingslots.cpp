// Slots the server does not have, through lighttpd on the default
// topology: a slot past the last one of a listed enclosure, and any slot of
// an enclosure the controller does not list, are not found on every slot
// route of both generations, while the last slot of an enclosure answers.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;

class MissingSlots : public e2e::LoggedInTest<MissingSlots> {
public:
    static constexpr const char* NAME = "missingslots";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + "/1.0/servers/0/controllers/" + path, body,
                            {*admin, "Content-Type: application/json"});
    }
};

TEST_F(MissingSlots, ASlotTheServerDoesNotHaveIsNotFoundOnEverySlotRoute)
{
    // gen7/0: enclosure 253 has 12 slots; gen8/0: enclosure 0 has 8.
    const std::vector<std::string> missing = {
        "gen7/0/enclosures/253/slots/99", "gen7/0/enclosures/253/slots/12", "gen7/0/enclosures/999/slots/0",
        "gen7/0/enclosures/0/slots/0",    "gen8/0/enclosures/0/slots/99",   "gen8/0/enclosures/0/slots/8",
        "gen8/0/enclosures/999/slots/0",  "gen8/0/enclosures/7/slots/3",
    };
    for (const std::string& slot : missing) {
        const std::string recover = slot + "/operations/RECOVER";
        for (const auto& request : {std::make_pair("GET", slot), std::make_pair("GET", recover),
                                    std::make_pair("POST", recover)}) {
            const bool post = std::string(request.first) == "POST";
            const e2e::Response r = call(request.first, request.second, post ? R"({"action": "START"})" : "");
            EXPECT_EQ(404, r.status) << request.first << " " << request.second << "\n" << r.body;
            EXPECT_EQ(69634, firstCode(e2e::bodyOf(r))) << request.first << " " << request.second;
        }
    }
    for (const char* list : {"gen7/0/enclosures/999/slots", "gen8/0/enclosures/999/slots"}) {
        const e2e::Response r = call("GET", list);
        EXPECT_EQ(404, r.status) << list << "\n" << r.body;
        EXPECT_EQ(69634, firstCode(e2e::bodyOf(r))) << list;
    }
    // The last slot of each enclosure is one it has.
    for (const char* last : {"gen7/0/enclosures/253/slots/11", "gen8/0/enclosures/0/slots/7"}) {
        for (const std::string& path : {std::string(last), std::string(last) + "/operations/RECOVER"}) {
            const e2e::Response r = call("GET", path);
            EXPECT_EQ(200, r.status) << path << "\n" << r.body;
            EXPECT_EQ(0, firstCode(e2e::bodyOf(r))) << path;
        }
    }
}

}  // namespace
