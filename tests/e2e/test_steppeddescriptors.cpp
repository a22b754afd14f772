// Every operation descriptor a POST is judged by lists "isAllowed", a flag
// for each action it lists (or, where it lists the states a drive may
// take, for each state), through lighttpd on the shipped topology: a
// descriptor without its flags would leave the step that judges the POST
// nothing to refuse by, and offer every action unseen. Each operation row of the kit's table
// of write routes is read on the elements of the topology its path names.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libwebplugins/kit/WriteRoutes.h"

namespace {

using nlohmann::json;

class SteppedDescriptors : public e2e::LoggedInTest<SteppedDescriptors> {
public:
    static constexpr const char* NAME = "steppeddescriptors";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = e2e::shippedTopologyOnAManualClock(folder);
    }
};

// The paths of a pattern on the elements the shipped topology holds: each
// braced segment by the ids of its generation's elements of that kind.
std::vector<std::string> pathsOf(const std::string& pattern)
{
    const bool gen8 = pattern.find("/gen8/") != std::string::npos;
    const std::map<std::string, std::vector<std::string>> IDS = {
        {"{server_id}", {"0"}},
        {"{controller_id}", gen8 ? std::vector<std::string>{"0", "1"} : std::vector<std::string>{"0"}},
        {"{physical_device_id}", {gen8 ? "5" : "13"}},
        {"{drivegroup_id}", {"0"}},
        {"{virtualdrive_id}", {"1"}},
        {"{enclosure_id}", gen8 ? std::vector<std::string>{"0"} : std::vector<std::string>{"252", "253"}},
        // A certificate slot of slot group 1, and the enclosure slot whose
        // NVMe device failed.
        {"{group_id}", {"1"}},
        {"{slot_id}", {"2", "10"}},
        {"{phy_id}", {"0"}},
        {"{lane_id}", {"0"}},
        {"{physicalfunctions_id}", {"1"}},
    };
    std::vector<std::string> paths = {""};
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern[at] != '{') {
            for (std::string& p : paths) p += pattern[at];
            ++at;
            continue;
        }
        const std::size_t end = pattern.find('}', at);
        const auto ids = IDS.find(pattern.substr(at, end + 1 - at));
        if (ids == IDS.end()) return {};
        std::vector<std::string> more;
        for (const std::string& p : paths)
            for (const std::string& id : ids->second) more.push_back(p + id);
        paths = more;
        at = end + 1;
    }
    return paths;
}

TEST_F(SteppedDescriptors, EveryOperationDescriptorListsWhetherEachOfItsActionsIsAllowed)
{
    std::size_t read = 0;
    std::vector<std::string> unread;
    for (const plugins::writeroutes::WriteRoute& row : plugins::writeroutes::WRITE_ROUTES) {
        const std::string pattern = row.path;
        if (row.verb != http::RestApi::POST || pattern.find("perations/") == std::string::npos) continue;
        bool any = false;
        for (const std::string& path : pathsOf(pattern)) {
            const e2e::Response r = rig->request("GET", rig->uriPrefix() + path, "", {*admin});
            const json answer = json::parse(r.body, nullptr, false);
            if (r.status != 200 || !answer.is_object()) continue;
            // An older lane's speed is answered as a list of its one descriptor.
            const json value =
                answer.contains("value") ? answer["value"] : answer.value("/values/0"_json_pointer, json());
            const json::json_pointer actionsAt("/properties/action");
            if (!value.is_object() || !value.contains(actionsAt)) continue;
            any = true;
            SCOPED_TRACE(path);
            const json& actions = value[actionsAt];
            const json allowed = value.value("/properties/isAllowed"_json_pointer, json());
            const json states = value.value("/parameters/allowedState"_json_pointer, json());
            ASSERT_TRUE(allowed.is_array()) << "no isAllowed: " << value.dump().substr(0, 400);
            // A flag for each action or state; a descriptor of the modes its
            // action may choose lists one a mode (the Gen8 personality's).
            const std::size_t flags = states.is_array() ? states.size() : actions.size();
            EXPECT_GE(allowed.size(), flags) << value.dump().substr(0, 400);
            if (states.is_array()) EXPECT_EQ(allowed.size(), flags) << value.dump().substr(0, 400);
            for (const json& flag : allowed) EXPECT_TRUE(flag.is_boolean()) << allowed.dump();
        }
        if (any)
            ++read;
        else
            unread.push_back(pattern);
    }
    // The topology reaches most rows; those it does not are named here.
    EXPECT_GT(read, 100u);
    for (const std::string& pattern : unread) std::cout << "no descriptor read at " << pattern << "\n";
}

}  // namespace
