// A host at full size, as ctlsim/full_size_topology.py writes it: 64
// controllers of every kind with 1,000 drives, every one of them listed.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

// Has a script write the topology into the rig's folder and points the simulator at it through the
// environment, then walks the answers over HTTP as the admin. The controller list supplies each
// controller's self link, each link leads to that controller's drive list, and the counts reported
// there are summed.
class FullSizeHost : public e2e::LoggedInTest<FullSizeHost> {
public:
    static constexpr const char* NAME = "fullsizehost";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        const std::string topology = folder + "/topology.json";
        const std::string command =
            std::string("python3 ") + ZALTRA_SOURCE_DIR + "/ctlsim/full_size_topology.py " + topology + " >/dev/null";
        // A failed script is recorded without stopping the set-up, so the variable below is set
        // even then.
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "the topology was not written: " << command;
        options.env["ZALTRA_SIM_TOPOLOGY"] = topology;
    }

protected:
    static json::Object getJson(const std::string& path)
    {
        const e2e::Response r = rig->request("GET", rig->uriPrefix() + path, "", {*admin}, 60000);
        EXPECT_EQ(r.status, 200) << path << ": " << r.body.substr(0, 400);
        return e2e::bodyOf(r);
    }
    static double count(const json::Object& answer)
    {
        // Minus one stands for an answer without a count, so it fails both the check for 64 and
        // the check for more than 0.
        return answer.Has("count") ? static_cast<const json::Number&>(answer["count"]).Value() : -1;
    }
};

TEST_F(FullSizeHost, EveryControllerAndEveryDriveIsListed)
{
    const json::Object controllers = getJson("/1.0/servers/0/controllers");
    ASSERT_EQ(count(controllers), 64);
    double drives = 0;
    int gen8 = 0;
    for (const json::UnknownElement& c : static_cast<const json::Array&>(controllers["values"])) {
        const std::string uri =
            static_cast<const json::String&>(
                static_cast<const json::Object&>(static_cast<const json::Object&>(c)["self"])["uri"])
                .Value();
        // Links carry the API prefix, which getJson adds again, so the path is cut to start at
        // "/1.0/".
        const std::string path = uri.substr(uri.find("/1.0/"));
        gen8 += path.find("/gen8/") != std::string::npos;
        const double listed = count(getJson(path + "/physicalDevices"));
        // A failure here does not end the loop, so the remaining controllers are still asked.
        EXPECT_GT(listed, 0) << path;
        drives += listed;
    }
    EXPECT_EQ(gen8, 23);
    EXPECT_EQ(drives, 1000);
}

}  // namespace
