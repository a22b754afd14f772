// The physical-drive slots of the older table against the simulated
// controllers: what each sends and its injected failure, cached reads and
// their library form, the pass-through reads, the operating-system probes
// on disks with and without a label, and the cache agreeing with the model
// after a rebuild.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SimRig.h"
#include "libctlstore/DriveAccess.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;

// Exercises the physical-drive slots through this pointer, which SetUp renews for each test so
// that helper functions and probes without captures can reach the table. Commands that change a
// drive mostly carry its sequence number, which seq takes from the cache once it matches the
// model. One test runs a long list of cases that hand the drives on from state to state; others
// count traced commands to tell cached answers from sent ones. The last tests follow the cached
// drive list through events, a silent removal and failed reads.
_COMMAND_HELPER_INFO* gTable = nullptr;

// The drive's sequence number as the cache holds it, once the events of
// earlier changes have brought the cache level with the model.
uint16_t seq(uint16_t deviceId)
{
    // Stays 0 if the model does not list the drive. The model is read once, before the polling, so
    // the number waited for does not move.
    unsigned expected = 0;
    const nlohmann::json controller = modelController(0);
    for (const nlohmann::json& d : controller["drives"])
        if (d["deviceId"] == deviceId) expected = d["sequence"].get<unsigned>();
    uint16_t cached = 0;
    EXPECT_TRUE(simrig::eventually([&] {
        _QX_PD_INFO info{};
        // A failed read only means another try; it does not fail the test by itself.
        if (gTable->getPhysicalDeviceInfo(QX, deviceId, &info, LOCAL, SESSION) != 0) return false;
        cached = uint16_t(get(info.bytes, qx_pd_info::sequenceNumber));
        return cached == expected;
    })) << "drive "
        << deviceId << " model " << expected << " cache " << cached;
    // Returned even if the wait ran out: the caller goes on with the last number seen, beside the
    // failure already recorded.
    return cached;
}

// A drive reference as the firmware holds it: device id, sequence number.
struct Ref {
    // Two 16-bit numbers in this order, handed to the slots as they lie in memory; adding or
    // swapping a member would change what the slots read.
    uint16_t deviceId, sequenceNumber;
};
// Takes a named Ref and not a temporary, because the pointer returned is good only as long as the
// object behind it.
const _QX_PD_REF* refOf(Ref& ref) { return reinterpret_cast<const _QX_PD_REF*>(&ref); }

// Holds no table of its own: it renews the pointer shared by the file, so whatever copies that
// pointer must do so after SetUp has run.
class PhysicalDriveCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        gTable = freshTable();
        ASSERT_NE(gTable, nullptr);
    }
    // Goes through the cache, so after a change it answers the old state until the drive's event
    // has landed. A zeroed record keeps a failed read from returning leftover bytes.
    uint16_t pdState(uint16_t deviceId)
    {
        _QX_PD_INFO info{};
        EXPECT_EQ(gTable->getPhysicalDeviceInfo(QX, deviceId, &info, LOCAL, SESSION), 0);
        return uint16_t(get(info.bytes, qx_pd_info::fwState));
    }
};

struct Case {
    const char* slot;
    std::string command;  // an opcode, or a library command "T/C"
    // Called twice by the test, so whatever changes between the calls, above all the sequence
    // number, must be fetched inside it.
    std::function<int()> call;
};

// Gives the text to look for in the trace: "0x02060000" becomes "opcode=0x02060000", and "3/11"
// becomes " 3/11 " with spaces, so that it is not found inside a longer number such as "13/11".
std::string needle(const std::string& command)
{
    return command.find('/') != std::string::npos ? " " + command + " " : "opcode=" + command;
}

// Target of reads whose content these cases do not check, shared by records of many sizes.
unsigned char gOut[16384];
Ref gRef{};

// In order: each case leaves the drives as the next one needs them.
std::vector<Case> commandCases()
{
    // The lambdas copy this pointer, so the list has to be built after SetUp and used within the
    // same test.
    auto* t = gTable;
    // Every sequence number is asked for inside its lambda. One taken while the list is built
    // would be stale by the time its case runs, since the cases before it change the same drives.
    // Drive 19 goes to JBOD and back; drive 13 serves as spare, is cleared, erased and formatted,
    // and then receives the copyback.
    return {
        {"getVPDData", "0x010e0384", [t] { return t->getVPDData(QX, gOut, 0x83, LOCAL, SESSION); }},
        {"getPhysicalDeviceProgress", "0x02060000",
         [t] {
             return t->getPhysicalDeviceProgress(QX, 17, reinterpret_cast<_QX_PD_PROGRESS*>(gOut), LOCAL, SESSION);
         }},
        {"getPdSMARTInfo", "0x02020100", [t] { return t->getPdSMARTInfo(QX, 9, gOut, LOCAL, SESSION); }},
        {"getPDInfoForVolatileData", "0x02020000",
         [t] { return t->getPDInfoForVolatileData(QX, 9, reinterpret_cast<_QX_PD_INFO*>(gOut), LOCAL, SESSION); }},
        {"getPDsInLD", "3/11", [t] { return t->getPDsInLD(QX, 0, gOut, LOCAL, SESSION); }},
        {"getPDDistributionForPD", "1/21", [t] { return t->getPDDistributionForPD(QX, 8, gOut, LOCAL, SESSION); }},
        {"setPDState JBOD", "0x02030100", [t] { return t->setPDState(QX, 19, seq(19), 0x40, LOCAL, SESSION); }},
        {"secureJBOD", "0x020c0500", [t] { return t->secureJBOD(QX, 19, seq(19), LOCAL, SESSION); }},
        {"setPDState unconfigured", "0x02030100", [t] { return t->setPDState(QX, 19, seq(19), 0x00, LOCAL, SESSION); }},
        {"makeGlobalHotSpare", "0x04040000", [t] { return t->makeGlobalHotSpare(QX, 13, seq(13), LOCAL, SESSION); }},
        {"removeHotSpare", "0x04050000", [t] { return t->removeHotSpare(QX, 13, seq(13), LOCAL, SESSION); }},
        {"makeDedicatedHotSpare", "0x04040000",
         [t] {
             const uint16_t arrays[] = {0};
             return t->makeDedicatedHotSpare(QX, 13, seq(13), 1, arrays, LOCAL, SESSION);
         }},
        {"removeHotSpare dedicated", "0x04050000", [t] { return t->removeHotSpare(QX, 13, seq(13), LOCAL, SESSION); }},
        {"startPhysicalDeviceLocate", "0x02070100",
         [t] { return t->startPhysicalDeviceLocate(QX, 8, 10, LOCAL, SESSION); }},
        {"stopPhysicalDeviceLocate", "0x02070200", [t] { return t->stopPhysicalDeviceLocate(QX, 8, LOCAL, SESSION); }},
        {"preparePhysicalDeviceRemoval", "0x02090100",
         [t] { return t->preparePhysicalDeviceRemoval(QX, 13, seq(13), LOCAL, SESSION); }},
        {"undoPhysicalDeviceRemoval", "0x02090200",
         [t] { return t->undoPhysicalDeviceRemoval(QX, 13, seq(13), LOCAL, SESSION); }},
        {"startPDClear", "0x02050100", [t] { return t->startPDClear(QX, 13, seq(13), LOCAL, SESSION); }},
        {"stopPDClear", "0x02050200", [t] { return t->stopPDClear(QX, 13, seq(13), LOCAL, SESSION); }},
        {"startPhysicalDeviceErase", "0x020f0100",
         [t] { return t->startPhysicalDeviceErase(QX, 13, 1, LOCAL, SESSION); }},
        {"stopPhysicalDeviceErase", "0x020f0200",
         [t] { return t->stopPhysicalDeviceErase(QX, 13, seq(13), LOCAL, SESSION); }},
        {"startPhysicalDeviceSanitize", "0x020f0100",
         [t] { return t->startPhysicalDeviceSanitize(QX, 13, 1, 0, LOCAL, SESSION); }},
        {"stopPhysicalDeviceErase sanitize", "0x020f0200",
         [t] { return t->stopPhysicalDeviceErase(QX, 13, seq(13), LOCAL, SESSION); }},
        {"startPhysicalDeviceSanitizeExt", "0x020f0300",
         [t] { return t->startPhysicalDeviceSanitizeExt(QX, 13, 1, 3, 1, 1, LOCAL, SESSION); }},
        {"stopPhysicalDeviceErase sanitize ext", "0x020f0200",
         [t] { return t->stopPhysicalDeviceErase(QX, 13, seq(13), LOCAL, SESSION); }},
        {"startPhysicalDeviceEraseReprovision", "0x020c0300",
         [t] { return t->startPhysicalDeviceEraseReprovision(QX, 13, seq(13), LOCAL, SESSION); }},
        {"startPhysicalDeviceEraseRecovery", "0x020c0100",
         [t] { return t->startPhysicalDeviceEraseRecovery(QX, 13, seq(13), LOCAL, SESSION); }},
        {"formatPD", "10/0", [t] { return t->formatPD(QX, 13, LOCAL, SESSION); }},
        {"startCopyback", "0x020b0100",
         [t] {
             // Both references are fetched anew for each call; as locals they last until the slot
             // returns.
             Ref source{8, seq(8)}, destination{13, seq(13)};
             return t->startCopyback(QX, 8, refOf(source), 13, refOf(destination), LOCAL, SESSION);
         }},
        {"pauseCopyback", "0x020e0200", [t] { return t->pauseCopyback(QX, 13, seq(13), LOCAL, SESSION); }},
        {"resumeCopyback", "0x020e0200", [t] { return t->resumeCopyback(QX, 13, seq(13), LOCAL, SESSION); }},
        {"stopCopyback", "0x020b0200", [t] { return t->stopCopyback(QX, 13, seq(13), LOCAL, SESSION); }},
        // A free drive of its own (not 31, whose foreign configuration only
        // its import or clear changes): the conversion puts it in a logical
        // drive.
        {"convertPDToEPD", "0x04070200",
         [t] {
             gRef = {33, seq(33)};
             return t->convertPDToEPD(QX, refOf(gRef), LOCAL, SESSION);
         }},
        {"setPDState offline", "0x02030100", [t] { return t->setPDState(QX, 11, seq(11), 0x10, LOCAL, SESSION); }},
        {"startRebuild", "0x02040100", [t] { return t->startRebuild(QX, 11, seq(11), LOCAL, SESSION); }},
        {"pauseRebuild", "0x020e0100", [t] { return t->pauseRebuild(QX, 11, seq(11), LOCAL, SESSION); }},
        {"resumeRebuild", "0x020e0100", [t] { return t->resumeRebuild(QX, 11, seq(11), LOCAL, SESSION); }},
        {"stopRebuild", "0x02040200", [t] { return t->stopRebuild(QX, 11, seq(11), LOCAL, SESSION); }},
        {"markPhysicalDeviceMissing", "0x02080100",
         [t] {
             // Filled before the call so that the reference and the separate sequence argument
             // carry the same number.
             gRef = {11, seq(11)};
             return t->markPhysicalDeviceMissing(QX, refOf(gRef), 11, gRef.sequenceNumber, LOCAL, SESSION);
         }},
        {"replaceMissingPhysicalDevice", "0x02080200",
         [t] {
             // Follows the case that marked drive 11 missing; drive 13, last used as the
             // destination of the stopped copyback, is offered in its place.
             gRef = {13, seq(13)};
             return t->replaceMissingPhysicalDevice(QX, refOf(gRef), 13, 0, 3, LOCAL, SESSION);
         }},
        {"getSupportedVPDPageList", "6/0", [t] { return t->getSupportedVPDPageList(QX, 8, gOut, LOCAL, SESSION, 0); }},
        {"getSataProductId", "6/0", [t] { return t->getSataProductId(QX, 18, LOCAL, SESSION, gOut); }},
        {"getPDLBAData", "6/0", [t] { return t->getPDLBAData(QX, 18, gOut, 0, 1, 512, LOCAL, SESSION); }},
        {"getPDLUNInfo", "6/0", [t] { return t->getPDLUNInfo(QX, 8, 5, 0, LOCAL, SESSION); }},
        {"getNVMeIdentityDetails", "6/4", [t] { return t->getNVMeIdentityDetails(QX, 9, gOut, LOCAL, SESSION); }},
        {"getFailedNVMeDetails", "0x0c050000",
         [t] {
             // Starts as null so that the free below does nothing when a failing call leaves it
             // untouched. On success the list belongs to the caller, and the status is saved
             // before the list is released.
             void* list = nullptr;
             const int status = t->getFailedNVMeDetails(QX, &list, LOCAL, SESSION);
             std::free(list);
             return status;
         }},
        {"recoverFailedNVMeDrive", "0x0c060000",
         [t] {
             // The failed NVMe device of the shipped controller: slot 10 of enclosure 253.
             unsigned char device[16] = {};
             put(device, qx_failed_nvme_list::device::enclDeviceId, 253);
             put(device, qx_failed_nvme_list::device::slotNumber, 10);
             return t->recoverFailedNVMeDrive(QX, device, 1, LOCAL, SESSION);
         }},
        {"getDDInfo", "10/2", [t] { return t->getDDInfo(IT, gOut, LOCAL, SESSION); }},
        {"getSSDInfo", "10/3", [t] { return t->getSSDInfo(IT, 2, gOut, LOCAL, SESSION); }},
    };
}

TEST_F(PhysicalDriveCommands, EverySlotSendsItsCommandAndReturnsItsInjectedFailure)
{
    // The list is a temporary that lives until the loop ends, so the references into it stay
    // valid.
    for (const Case& c : commandCases()) {
        // Armed for the case's own command only. The information reads that seq makes inside the
        // call have opcode 0x02020000, so they neither use up the failure nor enter the count; the
        // one case with that opcode does not call seq.
        failNext(c.command, 0x0C);
        clearTrace();
        // The failed call must leave the drive as it was, because the same operation is then
        // expected to succeed.
        EXPECT_EQ(c.call(), 0x0C) << c.slot;
        EXPECT_EQ(traced(needle(c.command)), 1) << c.slot;
        clearTrace();
        EXPECT_EQ(c.call(), 0) << c.slot;
        // At least one, where the failed call allows exactly one: a slot may send its command
        // several times to complete, while a failure at the first ends it.
        EXPECT_GE(traced(needle(c.command)), 1) << c.slot;
    }
}

TEST_F(PhysicalDriveCommands, InformationIsCachedAndSharedByBothForms)
{
    _QX_PD_INFO info{};
    clearTrace();
    ASSERT_EQ(gTable->getPhysicalDeviceInfo(QX, 10, &info, LOCAL, SESSION), 0);
    // Answered from the cache, so the pair adds one command to the trace.
    ASSERT_EQ(gTable->getPhysicalDeviceInfo(QX, 10, &info, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x02020000"), 1);

    clearTrace();
    ASSERT_EQ(gTable->getPhysicalDeviceInfo(IT, 2, &info, LOCAL, SESSION), 0);
    EXPECT_EQ(traced(" 2/0 "), 1) << "the library form on a controller without DCMD frames";
    // Device id 2 in the first byte and zeros in the other eleven. The lookup needs the same
    // twelve bytes the slot stored the record under.
    const uint8_t key[12] = {2};
    // Asks the cache for the stored size directly: getting the full record size back shows that
    // the library answer was stored, and under which opcode and key.
    EXPECT_EQ(getTovrinRepoInfo()->getDataSizeFromCache(IT, 0x02020000, key, getServerId(LOCAL), SESSION),
              int(qx_pd_info::SIZE))
        << "kept under the DCMD opcode and the device id, as the DCMD form keeps it";

    void* list = nullptr;
    ASSERT_EQ(gTable->getPhysicalDevicesList(IT, &list, LOCAL, SESSION), 0);
    // Five drives and the own devices of the enclosure and the backplane.
    EXPECT_EQ(get(list, qx_pd_list::count), 7u);
    // The slot allocated the list, so it goes back through the table's own release call and not
    // through free.
    EXPECT_EQ(gTable->freePhysicalDevicesListMem(list), 0);
    unsigned char out[32];
    EXPECT_EQ(gTable->getDDInfo(QX, out, LOCAL, SESSION), LAYER_NOT_AVAILABLE) << "DCMD controllers do not answer it";
}

TEST_F(PhysicalDriveCommands, BusyInformationIsAskedAgainAsOftenAsTheRetryCountAllows)
{
    _QX_PD_INFO info{};
    // Two retries after the first try. The injected status 50 comes back twice, so the third
    // command gets the answer: three in the trace.
    gTable->setRepositoryRetryCounter(2);
    failNext("0x02020000", 50, -1, 2);
    clearTrace();
    EXPECT_EQ(gTable->getPhysicalDeviceInfo(QX, 14, &info, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x02020000"), 3);
    gTable->setRepositoryRetryCounter(0);
    failNext("0x02020000", 50, -1, 1);
    // Drive 15, because drive 14 is cached by now and would answer 0 without sending anything.
    // With no retries left the single failure reaches the caller.
    EXPECT_EQ(gTable->getPhysicalDeviceInfo(QX, 15, &info, LOCAL, SESSION), 50);
}

TEST_F(PhysicalDriveCommands, OperatingSystemProbesReadTheDiskLabels)
{
    struct Probe {
        const char* disk;
        std::function<int(bool*)> probe;
        int status;
        // Judged apart from the status: reserved GPT entries alone give status 0 with false, while
        // a disk without a label gives false with a status of its own.
        bool found;
    };
    const Probe probes[] = {
        {"logical drive with a boot record",
         [](bool* f) { return gTable->isOSDrive(QX, 0, nullptr, f, LOCAL, SESSION); }, 0, true},
        {"logical drive with only reserved GPT entries",
         [](bool* f) { return gTable->isOSDrive(QX, 1, nullptr, f, LOCAL, SESSION); }, 0, false},
        {"logical drive without a label", [](bool* f) { return gTable->isOSDrive(QX, 2, nullptr, f, LOCAL, SESSION); },
         LAYER_NO_DISK_LABEL, false},
        {"drive with a GPT data partition", [](bool* f) { return gTable->isPDHasOS(QX, 13, f, LOCAL, SESSION); }, 0,
         true},
        {"drive with an MBR partition", [](bool* f) { return gTable->isPDHasOS(QX, 18, f, LOCAL, SESSION); }, 0, true},
        {"drive without a label", [](bool* f) { return gTable->isPDHasOS(QX, 19, f, LOCAL, SESSION); },
         LAYER_NO_DISK_LABEL, false},
    };
    for (const Probe& p : probes) {
        // Starts as the opposite of the expected answer, so a probe that never sets the flag
        // fails, also on the disks without a label.
        bool found = !p.found;
        EXPECT_EQ(p.probe(&found), p.status) << p.disk;
        EXPECT_EQ(found, p.found) << p.disk;
    }
}

TEST_F(PhysicalDriveCommands, PassThroughReadsParseTheDrivesAnswers)
{
    char serial[256] = {};
    ASSERT_EQ(gTable->getPhysicalDeviceSerialNumber(QX, 8, 5, serial, sizeof serial, LOCAL, SESSION), 0);
    EXPECT_STREQ(serial, "SIMQXPD08");
    // Not 0, so that the 0 expected below must have been written by the slot.
    uint8_t lun = 0xEE;
    ASSERT_EQ(gTable->getPDLUNReport(QX, 8, 2, nullptr, LOCAL, SESSION, &lun), 0);
    EXPECT_EQ(lun, 0);
    unsigned char record[32] = {};
    ASSERT_EQ(gTable->getPhysicalDeviceTemperature(QX, 18, record, LOCAL, SESSION), 0);
    EXPECT_EQ(record[9], 32) << "an ATA drive's temperature";
    unsigned char identity[nvme_identity::SIZE];
    // Filled with a non-zero byte so that the two zeros checked at the end, the last byte of the
    // serial number and the terminator, must come from the slot.
    std::memset(identity, 0xEE, sizeof identity);
    ASSERT_EQ(gTable->getNVMeIdentityDetails(QX, 9, identity, LOCAL, SESSION), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(identity + nvme_identity::serialNumber.offset), 9), "SIMQXPD09");
    EXPECT_EQ(identity[nvme_identity::serialNumber.end() - 1], 0);
    EXPECT_EQ(identity[nvme_identity::terminator.offset], 0);
}

TEST_F(PhysicalDriveCommands, UnknownDrivesAndBadArgumentsGetTheirCodesAndSendNothing)
{
    _QX_PD_INFO info{};
    unsigned char out[64];
    // All 17 entries exist, so the refusal below rests on the count alone.
    const uint16_t arrays[17] = {};
    clearTrace();
    EXPECT_EQ(gTable->getPhysicalDeviceInfo(QX, 0x77, &info, LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(gTable->startRebuild(QX, 0x77, 1, LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(gTable->startPhysicalDeviceErase(QX, 0x77, 1, LOCAL, SESSION), LAYER_NOT_IN_LIST);
    Ref source{8, 1}, missing{0x77, 1};
    EXPECT_EQ(gTable->startCopyback(QX, 8, refOf(source), 0x77, refOf(missing), LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(gTable->convertPDToEPD(QX, refOf(missing), LOCAL, SESSION), LAYER_NOT_IN_LIST);
    // Counted here and not at the end, because seq below may send 0x02020000 itself. Only the
    // refused commands' own opcodes are counted, which leaves the layer free to read the drive
    // list for its check.
    EXPECT_EQ(traced("opcode=0x02020000") + traced("opcode=0x02040100") + traced("opcode=0x020b0100"), 0);
    EXPECT_EQ(gTable->makeDedicatedHotSpare(QX, 13, seq(13), 17, arrays, LOCAL, SESSION), LAYER_MISSING_ARGUMENT)
        << "more arrays than the record holds are refused, not cut";
    // The count is acceptable here, so the missing array list is what gets refused.
    EXPECT_EQ(gTable->makeDedicatedHotSpare(QX, 13, seq(13), 2, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(traced("opcode=0x04040000"), 0);
    // One past the present number: the drive exists, so the layer lets the command through and the
    // status is the controller's.
    EXPECT_EQ(gTable->startRebuild(QX, 8, uint16_t(seq(8) + 1), LOCAL, SESSION), 0x0C) << "a stale reference";
    EXPECT_EQ(gTable->getPhysicalDeviceInfo(9, 8, &info, LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(gTable->getVPDData(QX, nullptr, 0, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    // Starts true so that the refusal must clear it as well as return its code.
    bool flag = true;
    EXPECT_EQ(gTable->isPDHasOS(QX, 0x77, &flag, LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_FALSE(flag);
    // This slot sends the command for an unlisted drive too, so the status is 3 and not the
    // layer's own code.
    EXPECT_EQ(gTable->getSupportedVPDPageList(QX, 0x77, out, LOCAL, SESSION, 0), 3) << "the firmware's answer";
}

TEST_F(PhysicalDriveCommands, CachedInformationAgreesWithTheModelAfterARebuild)
{
    ASSERT_EQ(gTable->setPDState(QX, 10, seq(10), 0x10, LOCAL, SESSION), 0);
    // The rebuild needs the drive offline and its new sequence number, so the state has to arrive
    // in the cache before the next command.
    ASSERT_TRUE(eventually([&] { return pdState(10) == 0x10; })) << "the state event marks the information stale";
    ASSERT_EQ(gTable->startRebuild(QX, 10, seq(10), LOCAL, SESSION), 0);
    // Ticks the rebuild forward; the polling below then waits for the drive to come online and for
    // the events to reach the cache.
    control("tick 200");
    auto agrees = [&] {
        // Read anew at every try, since both the model and the cache may still be moving; they
        // have to agree within one try.
        const nlohmann::json drives = modelController(0)["drives"];
        for (const nlohmann::json& d : drives) {
            if (d["deviceId"] != 10) continue;
            _QX_PD_INFO info{};
            if (gTable->getPhysicalDeviceInfo(QX, 10, &info, LOCAL, SESSION) != 0) return false;
            // Three conditions together: the model says online, the cached state is 0x18 and the
            // sequence numbers match. An old record still showing the drive offline or rebuilding
            // does not pass.
            return d["state"] == "online" && get(info.bytes, qx_pd_info::fwState) == 0x18 &&
                   get(info.bytes, qx_pd_info::sequenceNumber) == d["sequence"].get<unsigned>();
        }
        // Reached only if the model no longer lists drive 10, which counts as not agreeing.
        return false;
    };
    EXPECT_TRUE(eventually(agrees));
}

// The device ids a controller's drive list names, read whole.
std::vector<uint16_t> listedIds(uint32_t controller)
{
    std::vector<uint16_t> ids;
    void* list = nullptr;
    EXPECT_EQ(gTable->getPhysicalDevicesList(controller, &list, LOCAL, SESSION), 0);
    // An empty result makes the callers stop at their own check that the list is not empty.
    if (list == nullptr) return ids;
    // Entries are found by computed offset and copied out before the list is released.
    for (uint32_t i = 0; i < get(list, qx_pd_list::count); ++i)
        ids.push_back(uint16_t(get(at(list, qx_pd_list::entryOffset(i)), qx_pd_list::entry::deviceId)));
    gTable->freePhysicalDevicesListMem(list);
    return ids;
}

// The drive check of a warm list answers what the list itself says, on
// both forms, for every id from 0 past the last one listed, and sends nothing.
TEST_F(PhysicalDriveCommands, TheDriveCheckOfAWarmListAnswersWhatTheListNames)
{
    for (uint32_t controller : {QX, IT}) {
        // This read also puts the list into the cache, which is what makes it warm for the checks
        // that follow.
        const std::vector<uint16_t> ids = listedIds(controller);
        ASSERT_FALSE(ids.empty()) << controller;
        const uint16_t last = *std::max_element(ids.begin(), ids.end());
        clearTrace();
        // Runs two ids past the last one listed: with 33 as the last, 0 to 35. The counter is
        // wider than an id so that it cannot wrap around at 65535 and loop for ever.
        for (uint32_t id = 0; id <= last + 2u; ++id) {
            const bool listed = std::find(ids.begin(), ids.end(), id) != ids.end();
            EXPECT_EQ(validatePDId(controller, uint16_t(id), LOCAL, SESSION), listed ? 0 : LAYER_NOT_IN_LIST)
                << "controller " << controller << " drive " << id;
        }
        EXPECT_EQ(validatePDId(controller, 0xFFFF, LOCAL, SESSION), LAYER_NOT_IN_LIST);
        EXPECT_EQ(traced(), 0) << "a warm list is looked at in the cache, controller " << controller;
    }
    EXPECT_EQ(validatePDId(9, 8, LOCAL, SESSION), LAYER_NOT_IN_LIST) << "no such controller";
}

// The check follows the cached list: a drive that arrives or leaves with
// its event is found or refused once the event is in; one that leaves
// without a word is still listed until the list is read again.
TEST_F(PhysicalDriveCommands, TheDriveCheckFollowsTheCachedListAcrossEvents)
{
    constexpr uint16_t ARRIVING = 19;
    // Takes the drive out first, so that its arrival is a real change, and waits until the check
    // refuses it.
    control("pd 0 19 remove");
    ASSERT_TRUE(eventually([] { return validatePDId(QX, ARRIVING, LOCAL, SESSION) == LAYER_NOT_IN_LIST; }));
    ASSERT_EQ(control("pd 0 19 insert"), "ok");
    EXPECT_TRUE(eventually([] { return validatePDId(QX, ARRIVING, LOCAL, SESSION) == 0; })) << "the grown list";
    // Any event landing after the silent removal (the arrival's later
    // ones, or those of operations the arrival started) would have the
    // list read again, so they wait until the stale list has been looked at.
    ASSERT_EQ(control("settle"), "ok");
    ASSERT_EQ(control("events hold"), "ok");
    // The grown list was seen as soon as the first of those events had
    // landed; the later ones may have marked it again since. It is read
    // once more, so that the cache holds it as it is now.
    ASSERT_EQ(validatePDId(QX, ARRIVING, LOCAL, SESSION), 0) << "the list after every arrival event";
    ASSERT_EQ(control("pd 0 19 remove silent"), "ok");
    EXPECT_EQ(validatePDId(QX, ARRIVING, LOCAL, SESSION), 0) << "the cache has not heard of it";
    // Does by hand what the missing event would have done, so that the next check has to read the
    // list again.
    markCachedOpcodeStale(QX, opcodes::GET_PD_LIST, getServerId(LOCAL), SESSION);
    EXPECT_EQ(validatePDId(QX, ARRIVING, LOCAL, SESSION), LAYER_NOT_IN_LIST) << "the shrunk list, read again";
    // Must come before the last insertion: with events still held, the cache would not hear of the
    // arrival and the wait below would run out.
    ASSERT_EQ(control("events release"), "ok");
    control("pd 0 19 insert");
    EXPECT_TRUE(eventually([] { return validatePDId(QX, ARRIVING, LOCAL, SESSION) == 0; }));
}

// A stale list is read again in its two steps, and a failed read answers
// its own status; the list kept by the next good read is then looked at.
TEST_F(PhysicalDriveCommands, TheDriveCheckOfAStaleListReadsItAgainAndAnswersItsFailure)
{
    const std::vector<uint16_t> ids = listedIds(QX);
    ASSERT_FALSE(ids.empty());
    const uint32_t server = getServerId(LOCAL);
    markCachedOpcodeStale(QX, opcodes::GET_PD_LIST, server, SESSION);
    failNext("0x02010000", 0x0C);
    clearTrace();
    // The controller's status comes through as it is: a failed read is not reported as a drive
    // that is not in the list.
    EXPECT_EQ(validatePDId(QX, ids[0], LOCAL, SESSION), 0x0C);
    EXPECT_EQ(traced("opcode=0x02010000"), 1) << "the first step failed";
    clearTrace();
    // The failed read must not have left the list marked as good, so this call reads it again from
    // the first step.
    EXPECT_EQ(validatePDId(QX, ids[0], LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x02010000"), 2) << "header, then the whole list";
    clearTrace();
    EXPECT_EQ(validatePDId(QX, ids[0], LOCAL, SESSION), 0);
    // The refusal too is answered from the cached list, so neither this check nor the one before
    // it sends anything.
    EXPECT_EQ(validatePDId(QX, 0x77, LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(traced(), 0);

    markCachedOpcodeStale(IT, opcodes::GET_PD_LIST, server, SESSION);
    failNext("1/4", 0x0C);
    EXPECT_EQ(validatePDId(IT, 2, LOCAL, SESSION), 0x0C) << "the library form's failure";
    // The failure was armed for one command, so this read succeeds and finds the drive.
    EXPECT_EQ(validatePDId(IT, 2, LOCAL, SESSION), 0);
}

}  // namespace
