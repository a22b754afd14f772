// An older drive group under reconstruction is not readied for transport,
// through lighttpd on a copy of the default topology whose clock moves
// only when told: gen7/0's drive group 2 is the mirror of drives 20 and
// 21 (virtual drive 3), and free drive 23 may join it. While its migration
// restripes the arrays, the added drive among them, TRANSPORT-READY SET is
// offered false and refused naming the group, with nothing sent; once the
// migration has ended it is offered again.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

typedef nlohmann::json Json;

const std::string OLDER = "/1.0/servers/0/controllers/gen7/0";
const std::size_t OLDER_PLACE = 0;
// The older commands that ready a logical drive for transport and take it back.
const char* const TRANSPORT_OPCODES[] = {"opcode=0x03040070 ", "opcode=0x03040080 "};

class TransportReconstruction : public e2e::OlderDriveOperationTest<TransportReconstruction> {
public:
    static constexpr const char* NAME = "transportreconstruction";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        Json topology = Json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        topology["clock"] = "manual";
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static Json read(const std::string& path)
    {
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        const Json answer = Json::parse(r.body, nullptr, false);
        return answer.is_object() ? answer["value"] : Json();
    }
    static std::string drive(int id) { return rig->uriPrefix() + DRIVES + std::to_string(id); }
    // The lines of the trace that sent an older command that writes,
    // whichever way its data goes, or readies or clears a transport.
    static std::vector<std::string> writesSent()
    {
        std::vector<std::string> writes;
        std::istringstream trace(e2e::readFile(*folder + "/trace.txt"));
        for (std::string line; std::getline(trace, line);) {
            bool write = line.find(" write") != std::string::npos;
            for (const char* opcode : TRANSPORT_OPCODES) write = write || line.find(opcode) != std::string::npos;
            if (write) writes.push_back(line);
        }
        return writes;
    }
    static Json virtualDrive(int target)
    {
        const Json now = model();
        for (const Json& v : now[OLDER_PLACE]["virtualDrives"])
            if (v["targetId"] == target) return v;
        return Json();
    }
};

TEST_F(TransportReconstruction, AGroupWhoseMigrationRunsIsNotReadiedForTransport)
{
    const std::string transport = OLDER + "/drivegroups/2/operations/TRANSPORT-READY";
    const std::string set = R"({"action": "SET", "parameters": {"dedicatedHotSpareTransportMode": "NONE"}})";
    ASSERT_EQ(read(transport)["properties"]["isAllowed"], Json::array({true, false}));

    const std::string grow = R"({"action": "START", "parameters": {"raidLevel": "5", "physicalDevices": [")" +
                             drive(20) + R"(", ")" + drive(21) + R"(", ")" + drive(23) + R"("]}})";
    const e2e::Response started = post(OLDER + "/drivegroups/2/operations/MIGRATION", grow);
    ASSERT_EQ(started.status, 200) << started.body;
    ASSERT_TRUE(virtualDrive(3)["operations"].contains("recon")) << virtualDrive(3).dump();

    EXPECT_EQ(read(transport)["properties"]["isAllowed"], Json::array({false, false}));
    const Json before = model();
    ASSERT_EQ(sim("trace clear"), "ok");
    const e2e::Response refused = post(transport, set);
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(e2e::firstCode(refused), 69637) << refused.body;
    EXPECT_EQ(e2e::firstDescription(refused),
              "Operation is either not allowed or not supported Additional Info: Drive group 2 is under "
              "reconstruction.");
    EXPECT_EQ(writesSent(), std::vector<std::string>{});
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
    EXPECT_EQ(virtualDrive(3)["transportReady"], false);

    // The migration ends: the group, a RAID 5 now, is offered it again.
    ASSERT_EQ(sim("tick 500"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_TRUE(e2e::eventually([&] { return virtualDrive(3)["operations"].empty(); }));
    EXPECT_EQ(virtualDrive(3)["raid"], 5);
    Json offered;
    EXPECT_TRUE(e2e::eventually([&] {
        offered = read(transport)["properties"]["isAllowed"];
        return offered == Json::array({true, false});
    })) << offered.dump();
}

}  // namespace
