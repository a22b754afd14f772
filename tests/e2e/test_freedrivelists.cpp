// Every list and count of an older controller's free drives comes from the
// rule for drives that take data, through lighttpd on the default
// topology: on gen7/3 (an IR controller whose free drives are 4 and 9 to
// 12) a drive readied for removal leaves its configuration service, its
// controller's "configurable" count and, once no drive may take data, the
// offer of its CONFIGURATION descriptor to add to the configuration.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

typedef nlohmann::json Json;

const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/3";

class FreeDriveLists : public e2e::LoggedInTest<FreeDriveLists> {
public:
    static constexpr const char* NAME = "freedrivelists";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static Json get(const std::string& path)
    {
        const e2e::Response r = rig->request("GET", rig->uriPrefix() + path, "", {*admin});
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return Json::parse(r.body, nullptr, false);
    }
    // The drives the configuration service's drive classes hold, and the
    // count it gives of configurable drives.
    static std::vector<int> serviceDrives(int& configurable)
    {
        const Json service = get(CONTROLLER + "/configurationService")["value"]["properties"];
        configurable = service["configurable"]["physicalDevices"].get<int>();
        std::vector<int> ids;
        for (const Json& group : service["diskGroups"])
            for (const Json& d : group.value("physicalDevices", Json::array()))
                ids.push_back(d["properties"]["deviceId"].get<int>());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }
    static int controllerCount()
    {
        return get(CONTROLLER)["value"]["properties"]["physicalDevicesCount"]["disk"]["configurable"].get<int>();
    }
    // Whether the CONFIGURATION descriptor offers elements to add to.
    static bool offersAdd()
    {
        return get(CONTROLLER + "/operations/CONFIGURATION")["value"].contains("parameters");
    }
    // Drives readied for removal, as the controller reports them once its
    // drive records are read again.
    static void ready(const std::vector<int>& drives)
    {
        for (int id : drives)
            ASSERT_EQ(sim("patch 3 pd " + std::to_string(id) + " _QX_PD_INFO disabledForRemoval=1"), "ok") << id;
        ASSERT_EQ(sim("event 3 308").rfind("ok", 0), 0u);
        ASSERT_EQ(sim("settle"), "ok");
    }
};

TEST_F(FreeDriveLists, ADriveReadiedForRemovalIsNoFreeDriveAndNoneLeftOffersNothingToAdd)
{
    int configurable = 0;
    ASSERT_EQ(serviceDrives(configurable), (std::vector<int>{4, 9, 10, 11, 12}));
    ASSERT_EQ(configurable, 5);
    ASSERT_EQ(controllerCount(), 5);
    ASSERT_TRUE(offersAdd());

    ready({9});
    EXPECT_EQ(serviceDrives(configurable), (std::vector<int>{4, 10, 11, 12}));
    EXPECT_EQ(configurable, 4);
    EXPECT_EQ(controllerCount(), 4);
    EXPECT_TRUE(offersAdd());

    ready({4, 10, 11, 12});
    EXPECT_EQ(serviceDrives(configurable), std::vector<int>());
    EXPECT_EQ(configurable, 0);
    EXPECT_EQ(controllerCount(), 0);
    EXPECT_FALSE(offersAdd());
}

}  // namespace
