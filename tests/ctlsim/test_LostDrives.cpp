// A drive that fails or leaves its slot ends what it took part in, as
// firmware does, on both families: a drive whose rebuild runs ends it
// unfinished, its array stays degraded and a waiting spare takes its place;
// a copy from a member stops, its target a free drive again that never
// joins the array, whose row a spare rebuilds instead.

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "SimHarness.h"
#include "libctlstore/Opcodes.h"

namespace simtest {
namespace {

using namespace records;
using Json = nlohmann::json;

using LostDrives = SimTest;

// One controller of each family, alike: drives 10 to 12 form array 0 under
// RAID 5 logical drive 0, drive 13 is a global spare, 14 another where the
// case has one, 15 is free.
const int OLDER = 0, NEWER = 1;
const int FAMILIES[] = {OLDER, NEWER};

std::string topology(bool secondSpare)
{
    std::string text = R"({"clock": "manual", "progressPerTick": 16384, "controllers": [)";
    for (const char* kind : {"QX", "GEN8"}) {
        text += std::string(kind == std::string("QX") ? "" : ",") + R"({"kind": ")" + kind + R"(", "drives": [)";
        for (int id = 10; id <= 15; ++id)
            text += std::string(id == 10 ? "" : ", ") + R"({"deviceId": )" + std::to_string(id) + R"(, "slot": )" +
                    std::to_string(id - 10) + (id <= 12 ? R"(, "state": "online"})" : "}");
        text += R"(], "arrays": [{"ref": 0, "drives": [10, 11, 12]}],
                   "virtualDrives": [{"targetId": 0, "raid": 5, "arrays": [0]}], "spares": [{"deviceId": 13})" +
                std::string(secondSpare ? R"(, {"deviceId": 14})" : "") + "]}";
    }
    return text + "]}";
}

void load(Harness& h, bool secondSpare)
{
    const std::string path = h.dir + "/lostdrives.json";
    std::ofstream(path) << topology(secondSpare);
    ASSERT_EQ(h.sim().reload(path), "");
    ::unlink(path.c_str());
}

Json controllerAt(int place) { return Json::parse(controlLine("dump"))["controllers"][place]; }

Json driveOf(const Json& controller, int id)
{
    for (const Json& d : controller["drives"])
        if (d["deviceId"] == id) return d;
    return Json();
}

std::string control(int place, int drive, const std::string& action)
{
    return controlLine("pd " + std::to_string(place) + " " + std::to_string(drive) + " " + action);
}

// A copyback of member `source` onto `target`, sent as each family's
// command layer sends it; the firmware's status.
std::uint32_t startCopy(Harness& h, int place, int source, int target)
{
    const Json c = controllerAt(place);
    if (place == OLDER) {
        Dcmd d(QX_ID, opcodes::START_COPYBACK, nullptr, 0, 0);
        d.mailboxWord(0, std::uint16_t(target)).mailboxWord(1, driveOf(c, target)["sequence"].get<std::uint16_t>());
        d.mailboxWord(2, std::uint16_t(source)).mailboxWord(3, driveOf(c, source)["sequence"].get<std::uint16_t>());
        return d.send(h.qx);
    }
    unsigned char frame[vx8_request_frame::SIZE] = {};
    put(frame, vx8_request_frame::opcode, opcodes::gen8::START_PD_COPYBACK);
    put(frame, vx8_request_frame::parameter32, driveOf(c, source)["reference"].get<std::uint32_t>());
    put(frame, vx8_request_frame::parameter20, driveOf(c, target)["reference"].get<std::uint32_t>());
    using namespace vx8_packet;
    std::vector<unsigned char> packet(HEADER_SIZE + descriptors.stride, 0);
    put(packet.data(), descriptorCount, 1);
    put(packet.data(), command, opcodes::gen8::lib::DCMD);
    put(packet.data(), descriptors.at(0, descriptor::pointer), reinterpret_cast<std::uintptr_t>(frame));
    put(packet.data(), descriptors.at(0, descriptor::length), sizeof frame);
    put(packet.data(), descriptors.at(0, descriptor::direction), 1);
    const std::uint32_t status = h.gen8(packet.data(), 0);
    return status != 0 ? status : std::uint32_t(get(packet.data(), vx8_status::dcmdFirmwareStatus));
}

TEST_F(LostDrives, ADriveThatFailsWhileItIsRebuiltEndsItsRebuildUnfinished)
{
    for (const bool secondSpare : {false, true})
        for (const int place : FAMILIES) {
            SCOPED_TRACE(std::string(place == OLDER ? "older" : "Gen8") + (secondSpare ? ", a spare waits" : ""));
            ASSERT_NO_FATAL_FAILURE(load(h, secondSpare));
            // Spare 13 takes failed member 11's row and is a quarter rebuilt
            // when it fails too.
            ASSERT_EQ(control(place, 11, "fail"), "ok");
            ASSERT_EQ(controlLine("tick"), "ok");
            ASSERT_EQ(driveOf(controllerAt(place), 13)["state"], "rebuild");
            ASSERT_EQ(control(place, 13, "fail"), "ok");
            ASSERT_EQ(controlLine("tick 8"), "ok");

            const Json c = controllerAt(place);
            const Json failed = driveOf(c, 13);
            EXPECT_EQ(failed["operations"], Json::object());
            if (!secondSpare) {
                // Its rebuild did not finish: it stays a failed member that
                // holds part of the array's data, and the array degraded.
                EXPECT_EQ(failed["state"], "failed");
                EXPECT_EQ(failed["rebuildUnfinished"], true);
                EXPECT_EQ(c["arrays"][0]["drives"], Json::array({10, 13, 12}));
                EXPECT_EQ(c["virtualDrives"][0]["state"], ctlsim::ld_state::DEGRADED);
            } else {
                // Spare 14 takes its row and rebuilds it to the end.
                EXPECT_EQ(failed["state"], "unconfiguredBad");
                EXPECT_EQ(failed["rebuildUnfinished"], false);
                EXPECT_EQ(c["arrays"][0]["drives"], Json::array({10, 14, 12}));
                EXPECT_EQ(driveOf(c, 14)["state"], "online");
                EXPECT_EQ(driveOf(c, 14)["rebuildUnfinished"], false);
                EXPECT_EQ(c["virtualDrives"][0]["state"], ctlsim::ld_state::OPTIMAL);
            }
        }
}

TEST_F(LostDrives, ACopyWhoseSourceFailsOrIsPulledStopsAndItsTargetIsFreeAgain)
{
    for (const char* loss : {"fail", "remove"})
        for (const int place : FAMILIES) {
            SCOPED_TRACE(std::string(place == OLDER ? "older" : "Gen8") + ", the source's " + loss);
            ASSERT_NO_FATAL_FAILURE(load(h, false));
            ASSERT_EQ(startCopy(h, place, 11, 15), 0u);
            ASSERT_EQ(controlLine("tick"), "ok");
            ASSERT_EQ(driveOf(controllerAt(place), 15)["state"], "copyback");
            ASSERT_EQ(control(place, 11, loss), "ok");

            const Json stopped = controllerAt(place);
            EXPECT_EQ(driveOf(stopped, 15)["state"], "unconfigured");
            EXPECT_EQ(driveOf(stopped, 15)["operations"], Json::object());
            // Spare 13 takes the source's row; the target stays free to the
            // spare's end, and the array holds each of its drives once.
            EXPECT_EQ(stopped["arrays"][0]["drives"], Json::array({10, 13, 12}));
            ASSERT_EQ(controlLine("tick 8"), "ok");
            const Json after = controllerAt(place);
            EXPECT_EQ(driveOf(after, 15)["state"], "unconfigured");
            EXPECT_EQ(after["arrays"][0]["drives"], Json::array({10, 13, 12}));
            EXPECT_EQ(driveOf(after, 13)["state"], "online");
            EXPECT_EQ(after["virtualDrives"][0]["state"], ctlsim::ld_state::OPTIMAL);
        }
}

}  // namespace
}  // namespace simtest
