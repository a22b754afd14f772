// A virtual drive carved from a group's free space on a controller that
// lists no configuration service (gen7/1, a software RAID; gen7/4, an IR2
// controller, given a mirror here), through lighttpd, by the creation
// route and the legacy one (the software RAID's): a policy the controller lets a drive have is
// built and read back; one it does not (a write or I/O policy it lets no
// drive choose, a stripe outside its own, an emulation no record holds) is
// refused naming the member, and nothing is built.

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

struct Controller {
    const char* path;
    unsigned place;  // in the topology
};
const Controller SOFTWARE_RAID = {"gen7/1", 1};
const Controller IR2 = {"gen7/4", 4};

class CreationWithoutService : public e2e::LoggedInTest<CreationWithoutService> {
public:
    static constexpr const char* NAME = "creationwithoutservice";
    // The shipped topology, the software RAID's mirror holding 100 GB of
    // its drives, and a mirror of as much on the IR2 controller: each group
    // has a free space.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        Json topology = Json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        topology["controllers"][SOFTWARE_RAID.place]["virtualDrives"][0]["blocksPerDrive"] = 209715200;
        Json& ir2 = topology["controllers"][IR2.place];
        ir2["drives"] = Json::parse(R"([{"deviceId": 5, "slot": 0, "state": "online"},
                                        {"deviceId": 6, "slot": 1, "state": "online"}])");
        ir2["arrays"] = Json::parse(R"([{"ref": 0, "drives": [5, 6]}])");
        ir2["virtualDrives"] = Json::parse(
            R"([{"targetId": 0, "raid": 1, "arrays": [0], "name": "mirror", "blocksPerDrive": 209715200}])");
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // The model as the topology has it, and the command layer told so.
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("reset");
        for (const Controller& c : {SOFTWARE_RAID, IR2}) sim("event " + std::to_string(c.place) + " 320");
        sim("settle");
    }
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body = "")
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
    static std::string freeSpace(const Controller& c)
    {
        const Json spaces = Json::parse(call("GET", S + c.path + "/drivegroups/0/freespaces").body, nullptr, false);
        return spaces.value("values", Json::array()).empty() ? std::string()
                                                             : spaces["values"][0]["self"]["uri"].get<std::string>();
    }
    // One virtual drive of 10 GB carved from the free space, by the
    // creation route or by the legacy one.
    static e2e::Response create(const Controller& c, bool legacy, const std::string& name, const std::string& extra)
    {
        const std::string drives =
            R"([{"name": ")" + name + R"(", "size": {"storage": {"value": 10, "unit": "GB"}})" + extra + "}]";
        if (legacy)
            return call("POST", std::string("/1.0/controller/") + c.path + "/virtualdrives",
                        R"({"parameters": [{"freeSpace": ")" + freeSpace(c) + R"(", "virtualDrives": )" + drives +
                            "}]}");
        return call("POST", S + c.path + "/virtualdrives",
                    R"({"parameters": [{"uponFreeSpace": ")" + freeSpace(c) + R"(", "virtualDrives": )" + drives +
                        "}]}");
    }
    // The properties of the controller's virtual drive of that name, as
    // its list reads them; null where it lists none.
    static Json listed(const Controller& c, const std::string& name)
    {
        const Json list = Json::parse(call("GET", S + c.path + "/virtualdrives").body, nullptr, false);
        for (const Json& v : list.value("values", Json::array()))
            if (v["properties"].value("name", "") == name) return v["properties"];
        return Json();
    }
};

TEST_F(CreationWithoutService, APolicyTheControllerLetsADriveHaveIsBuiltAndReadBack)
{
    const struct {
        Controller c;
        bool legacy;
        const char* name;
        long status;
    } cases[] = {
        {SOFTWARE_RAID, false, "ahead", 201},
        {SOFTWARE_RAID, true, "legacy-ahead", 200},
        {IR2, false, "ahead", 201},
    };
    for (const auto& k : cases) {
        ASSERT_FALSE(freeSpace(k.c).empty()) << k.c.path;
        const e2e::Response r =
            create(k.c, k.legacy, k.name, R"(, "setting": {"readPolicy": "READ-AHEAD", "accessPolicy": "READ-ONLY"})");
        ASSERT_EQ(r.status, k.status) << k.c.path << " " << k.name << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        const Json built = listed(k.c, k.name);
        ASSERT_TRUE(built.is_object()) << k.c.path << " " << k.name;
        EXPECT_EQ(built["setting"]["readPolicy"], "READ-AHEAD") << k.c.path << " " << k.name;
        EXPECT_EQ(built["setting"]["accessPolicy"], "READ-ONLY") << k.c.path << " " << k.name;
    }
    // The software RAID's own stripe, asked for, is built.
    const e2e::Response striped =
        create(SOFTWARE_RAID, false, "striped", R"(, "stripeSize": {"value": 64, "unit": "KB"})");
    ASSERT_EQ(striped.status, 201) << striped.body;
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(listed(SOFTWARE_RAID, "striped")["stripeSize"], (Json{{"value", 64}, {"unit", "KB"}}));
}

TEST_F(CreationWithoutService, APolicyTheControllerDoesNotTakeIsRefusedNamingIt)
{
    const struct {
        const char* extra;
        const char* member;
        bool legacy;  // the legacy route judges it too
    } refused[] = {
        {R"(, "setting": {"writePolicy": "WRITE-BACK"})", "virtualDrives[0].setting.writePolicy", true},
        {R"(, "setting": {"ioCachePolicy": "CACHED-IO"})", "virtualDrives[0].setting.ioCachePolicy", true},
        {R"(, "setting": {"readPolicy": "READ-AHEAD", "writePolicy": "WRITE-THRU"})",
         "virtualDrives[0].setting.writePolicy", true},
        {R"(, "stripeSize": {"value": 256, "unit": "KB"})", "virtualDrives[0].stripeSize", false},
        {R"(, "setting": {"emulation": "FORCED-4K"})", "virtualDrives[0].setting.emulation", false},
    };
    for (const Controller& c : {SOFTWARE_RAID, IR2}) {
        const Json before = model()[c.place];
        for (const auto& k : refused)
            for (bool legacy : {false, true}) {
                // The IR2 controller's group has room for no second drive
                // by the legacy route's count.
                if (legacy && (!k.legacy || c.place == IR2.place)) continue;
                const e2e::Response r = create(c, legacy, "refused", k.extra);
                EXPECT_EQ(r.status, 400) << c.path << (legacy ? " legacy" : "") << k.extra << ": " << r.body;
                EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken(k.member))
                    << c.path << (legacy ? " legacy" : "") << k.extra;
            }
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(changedIn(c.place, before), std::vector<std::string>()) << c.path;
    }
}

}  // namespace
