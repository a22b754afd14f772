// A client's mistake is answered as the client's, over the default
// simulated topology: an id of the path that is no number in range is not
// found on every route that names an element (its operation descriptors
// and the older routes included), never a failure of the server, and a
// refused body or query names what was wrong with it.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;
using e2e::firstDescription;

class ClientMistakes : public e2e::LoggedInTest<ClientMistakes> {
public:
    static constexpr const char* NAME = "clientmistakes";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response send(const std::string& verb, const std::string& path, const std::string& body = "")
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
};

const std::string S = "/1.0/servers/0/controllers/";

TEST_F(ClientMistakes, AnIdThatIsNoNumberInRangeIsNotFoundOnEveryRouteThatNamesTheElement)
{
    const std::vector<std::string> ids = {"-1", "1e3", "0x10", "100000000000000000000", "..%2F",
                                          std::string(300, 'a')};
    // "@" stands for the id.
    const struct {
        const char* verb;
        std::string path;
    } routes[] = {
        {"GET", S + "gen7/0/physicalDevices/@"},
        {"GET", S + "gen7/0/physicalDevices/@/operations/MARK-MISSING"},
        {"GET", S + "gen7/0/physicalDevices/@/operations/REPLACE-MISSING"},
        {"GET", S + "gen7/0/physicalDevices/@/operations/INITIALIZATION"},
        {"GET", S + "gen7/0/physicalDevices/@/operations/SANITIZE"},
        {"POST", S + "gen7/0/physicalDevices/@/operations/INITIALIZATION"},
        {"POST", S + "gen7/0/physicalDevices/@/operations/SANITIZE"},
        {"GET", S + "gen8/1/physicalDevices/@"},
        {"GET", S + "gen8/1/physicalDevices/@/operations/MARK-MISSING"},
        {"GET", S + "gen8/1/physicalDevices/@/operations/REPLACE-MISSING"},
        {"GET", S + "gen8/0/physicalDevices/@/operations/MARK-MISSING"},
        {"GET", "/1.0/controller/gen7/0/logicaldrive/@"},
        {"DELETE", "/1.0/controller/gen7/0/logicaldrive/@"},
    };
    for (const auto& route : routes)
        for (const std::string& id : ids) {
            std::string path = route.path;
            path.replace(path.find('@'), 1, id);
            const e2e::Response r = send(route.verb, path, route.verb == std::string("GET") ? "" : R"({"action": "START"})");
            const std::string shown = std::string(route.verb) + " " + route.path + " with " + id.substr(0, 12);
            EXPECT_EQ(r.status, 404) << shown << ": " << r.body;
            EXPECT_EQ(firstCode(r), 69633) << shown << ": " << r.body;
        }
}

TEST_F(ClientMistakes, AVirtualDriveTheControllerDoesNotListIsNotFoundOnTheOlderRoutes)
{
    // gen7/0 lists target 5 and no target 200; gen7/1 lists none.
    ASSERT_EQ(send("GET", "/1.0/controller/gen7/0/logicaldrive/5").status, 200);
    for (const char* verb : {"GET", "POST", "DELETE"})
        for (const char* path : {"/1.0/controller/gen7/0/logicaldrive/200", "/1.0/controller/gen7/1/logicaldrive/1"}) {
            const e2e::Response r = send(verb, path, std::string(verb) == "GET" ? "" : R"({"name": "x", "writePolicy": "1"})");
            EXPECT_EQ(r.status, 404) << verb << " " << path << ": " << r.body;
            EXPECT_EQ(firstCode(r), 69634) << verb << " " << path << ": " << r.body;
        }
}

}  // namespace
