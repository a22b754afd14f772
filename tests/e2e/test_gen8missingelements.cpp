// A Gen8 element that the controller does not have, asked for by an id of
// the right form: each element route answers that the element is not
// found, as the older generation's routes do, never a server failure.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <string>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;

// The first Gen8 controller of the default topology: drives 0 to 5 in one
// enclosure, one drive group of drives 0 to 3 with logical drives 0 and 1.
const std::string C = "/1.0/servers/0/controllers/gen8/0";

class Gen8MissingElements : public e2e::LoggedInTest<Gen8MissingElements> {
public:
    static constexpr const char* NAME = "gen8missingelements";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response get(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*admin});
    }
};

TEST_F(Gen8MissingElements, AnIdThatNamesNoElementIsNotFound)
{
    // Each route's own not-found answer; the drive's is that of a drive the
    // controller does not list. A missing drive asked for again, in each
    // form, is still missing: the command layer keeps what it read.
    const struct {
        std::string path;
        int status;
        long long code;
    } cases[] = {
        {C + "/physicalDevices/99", 400, 69634},
        {C + "/physicalDevices/99?volatile=1", 400, 69634},
        {C + "/physicalDevices/99?enclid=2", 400, 69634},
        {C + "/physicalDevices/99", 400, 69634},
        {C + "/physicalDevices/99?volatile=1", 400, 69634},
        {C + "/physicalDevices/98?volatile=1", 400, 69634},
        {C + "/drivegroups/99", 400, 5060},
        {C + "/virtualdrives/99", 200, 69634},
        {C + "/enclosures/99", 400, 5002},
        {C + "/phys/99", 400, 69634},
        {C + "/connectors/99", 400, 69634},
        {C + "/lanes/99", 400, 69634},
    };
    for (const auto& c : cases) {
        const e2e::Response r = get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.path << " " << r.body;
    }
    // The drives that are there answer in every form.
    for (const char* form : {"", "?volatile=1", "?volatile=0"}) {
        const e2e::Response r = get(C + "/physicalDevices/0" + form);
        EXPECT_EQ(r.status, 200) << form << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0) << form;
    }
}

}  // namespace
