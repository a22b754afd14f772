// The update of a virtual drive on a controller that lists no
// configuration service (gen7/1, a software RAID; gen7/4, an IR2
// controller, given a mirror here), through lighttpd: the drive takes what
// it lets change, and a setting sent back as its GET reads it is taken
// whatever the controller or its service would let change, on gen7/0 too.
// Each answers 200 and is read back.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

typedef nlohmann::json Json;

const std::string S = "/1.0/servers/0/controllers/";

class UpdateWithoutService : public e2e::LoggedInTest<UpdateWithoutService> {
public:
    static constexpr const char* NAME = "updatewithoutservice";
    // The shipped topology with a mirror of two drives on the IR2
    // controller.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        Json topology = Json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        Json& ir2 = topology["controllers"][4];
        ir2["drives"] = Json::parse(R"([{"deviceId": 5, "slot": 0, "state": "online"},
                                        {"deviceId": 6, "slot": 1, "state": "online"}])");
        ir2["arrays"] = Json::parse(R"([{"ref": 0, "drives": [5, 6]}])");
        ir2["virtualDrives"] = Json::parse(R"([{"targetId": 0, "raid": 1, "arrays": [0], "name": "mirror"}])");
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body = "")
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
    static Json properties(const std::string& drive)
    {
        const e2e::Response r = call("GET", drive);
        EXPECT_EQ(r.status, 200) << drive << " " << r.body;
        return Json::parse(r.body, nullptr, false)["value"]["properties"];
    }
};

TEST_F(UpdateWithoutService, ADriveTakesWhatItLetsChangeAndItsOwnSettingBack)
{
    for (const char* controller : {"gen7/1", "gen7/4", "gen7/0"}) {
        const std::string drive = S + controller + "/virtualdrives/" + (controller == std::string("gen7/0") ? "3" : "0");
        const Json before = properties(drive);
        ASSERT_EQ(before["setting"]["readPolicy"], "NO-READ-AHEAD") << controller;

        // The GET's own setting, whole, and its read policy alone.
        for (const Json& body : {Json{{"setting", before["setting"]}},
                                 Json{{"setting", {{"readPolicy", before["setting"]["readPolicy"]}}}}}) {
            const e2e::Response r = call("PUT", drive, body.dump());
            EXPECT_EQ(r.status, 200) << controller << " " << body.dump() << ": " << r.body;
            EXPECT_EQ(properties(drive)["setting"], before["setting"]) << controller << " " << body.dump();
        }

        // A change the drive lets make, beside what it restates.
        Json setting = before["setting"];
        setting["readPolicy"] = "READ-AHEAD";
        const e2e::Response changed = call("PUT", drive, Json{{"setting", setting}, {"name", "renamed"}}.dump());
        EXPECT_EQ(changed.status, 200) << controller << ": " << changed.body;
        const Json after = properties(drive);
        EXPECT_EQ(after["setting"], setting) << controller;
        EXPECT_EQ(after["name"], "renamed") << controller;
    }
}

}  // namespace
