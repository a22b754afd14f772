// The configuration slots of the older table against the simulated
// controllers: what each sends, its injected failure coming back as its
// status, the two-step configuration reads and their cache entries, the
// extended-layout flag, and the cache agreeing with the model after a run
// of configuration, spare, foreign-configuration and background changes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SimRig.h"
#include "libctlstore/LayerStatus.h"
#include "libctlstore/Records.h"
#include "libsysbase/WithheldWrites.h"

namespace {

using namespace simrig;
using namespace records;

// A configuration of one new array on `deviceId` holding one RAID 0
// logical drive whose target id the controller chooses.
std::vector<unsigned char> oneDriveConfiguration(uint16_t deviceId, uint16_t arrayRef)
{
    namespace config = qx_config_data;
    // The buffer holds the header, one array and one logical drive in that order. It starts as
    // zeros, so whatever is not set below is sent as 0.
    std::vector<unsigned char> record(config::HEADER_SIZE + qx_array::SIZE + qx_ld_config::SIZE, 0);
    unsigned char* r = record.data();
    // The record describes its own layout: total size, then the number and size of the arrays and
    // of the logical drives. A reader steps through it by these values, so they must match what is
    // really laid out.
    put(r, config::totalSize, record.size());
    put(r, config::arrayCount, 1);
    put(r, config::arraySize, qx_array::SIZE);
    put(r, config::ldCount, 1);
    put(r, config::ldSize, qx_ld_config::SIZE);
    unsigned char* array = r + config::ARRAYS_OFFSET;
    put(array, qx_array::driveCount, 1);
    // The same reference goes into the logical drive's span below. It is what ties the drive to
    // this array, so the two must stay equal.
    put(array, qx_array::arrayRef, arrayRef);
    put(array, qx_array::drives.at(0, qx_array::drive::deviceId), deviceId);
    unsigned char* ld = array + qx_array::SIZE;
    put(ld, qx_ld_config::targetId, 0xFF);
    put(ld, qx_ld_config::stripeSize, 7);
    put(ld, qx_ld_config::numDrives, 1);
    put(ld, qx_ld_config::spanDepth, 1);
    // The span is 1048576 blocks long.
    put(ld, qx_ld_config::spans.at(0, qx_ld_config::span::numBlocks), 1u << 20);
    put(ld, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef), arrayRef);
    return record;
}

class ConfigurationCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = freshTable();
        ASSERT_NE(table, nullptr);
    }

    // Starting a check, an initialisation or a reconstruction takes the drive's current sequence
    // number, so callers fetch it right before the command. The check inside is non-fatal because
    // a fatal one cannot be used in a function that returns a value.
    uint16_t ldSequence(uint8_t targetId)
    {
        _QX_LD_INFO info{};
        EXPECT_EQ(table->getLogicalDriveInfo(QX, targetId, &info, LOCAL, SESSION), 0);
        return uint16_t(get(info.bytes, qx_ld_info::sequenceNumber));
    }

    // The configuration record as the slot returns it (released here).
    struct Configuration {
        // The status starts as a failure, and `bytes` stays empty unless the read succeeds, so a
        // failed read cannot pass for a configuration.
        int status = -1;
        std::vector<unsigned char> bytes;
    };
    // A negative index selects the current configuration, and 0 to 255 the view after an import.
    // The sentinel has to be negative because the index is sent as a byte and 0xFF is itself in
    // use.
    Configuration configuration(uint32_t controller = QX, int foreignIndex = -1)
    {
        _QX_CONFIG_DATA* record = nullptr;
        Configuration c;
        c.status = foreignIndex < 0
                       ? table->getConfigurationData(controller, &record, LOCAL, SESSION)
                       : table->readConfigAfterImport(controller, uint8_t(foreignIndex), &record, LOCAL, SESSION);
        EXPECT_NE(record, nullptr) << "the record is the caller's whatever the status";
        // The record's own totalSize says how much to copy, and it is trusted just when the status
        // is 0. On failure the record is still released below, but its contents are not read.
        if (record != nullptr && c.status == 0) {
            const unsigned char* b = reinterpret_cast<const unsigned char*>(record);
            c.bytes.assign(b, b + get(b, qx_config_data::totalSize));
        }
        // Releasing is checked on each path: 0 for a real record, LAYER_NULL_FREE when there was
        // none.
        EXPECT_EQ(table->freeConfigurationDataMem(record), record ? 0 : LAYER_NULL_FREE);
        return c;
    }

    _COMMAND_HELPER_INFO* table = nullptr;
};

struct Case {
    const char* slot;
    std::string command;  // an opcode, or a library command "T/C"
    // Runs before the failure is injected and the trace cleared, so the commands it sends neither
    // use up the failure nor count.
    std::function<void()> prepare;
    // Called twice with the same arguments, first to meet the injected failure and then to
    // succeed.
    std::function<int(_COMMAND_HELPER_INFO*)> call;
};

std::string needle(const std::string& command)
{
    // Blanks around a library command keep "4/6" from matching inside "14/6" or "4/60". An opcode
    // such as 0x04060100 is looked for as "opcode=0x04060100".
    return command.find('/') != std::string::npos ? " " + command + " " : "opcode=" + command;
}

TEST_F(ConfigurationCommands, EveryChangeSendsItsCommandAndReturnsItsInjectedFailure)
{
    // These buffers are static so that the lambdas below, which capture nothing, can name them.
    static unsigned char scan[qx_foreign_scan::SIZE];
    static std::vector<unsigned char> added = oneDriveConfiguration(19, 9);
    // Filled just before its case runs: the upper 16 bits of the reference take logical drive 0's
    // sequence number as it stands by then, and the lower 16 bits its target id, 0.
    static unsigned char recon[qx_reconstruction::SIZE];
    // The cases share one controller and run in this order. The reconstruction needs logical drive
    // 0, so clearing the configuration has to come last.
    const Case cases[] = {
        {"scanForeignConfig", "0x04060100", [] {},
         [](auto* t) { return t->scanForeignConfig(QX, scan, LOCAL, SESSION); }},
        {"scanForeignConfig without a buffer", "0x04060100", [] {},
         [](auto* t) { return t->scanForeignConfig(QX, nullptr, LOCAL, SESSION); }},
        {"importForeignConfiguration", "0x04060400", [] { ASSERT_EQ(control("pd 0 13 foreign"), "ok"); },
         [](auto* t) { return t->importForeignConfiguration(QX, 0, LOCAL, SESSION); }},
        {"clearForeignConfiguration", "0x04060500", [] { ASSERT_EQ(control("pd 0 18 foreign"), "ok"); },
         [](auto* t) { return t->clearForeignConfiguration(QX, 0, LOCAL, SESSION); }},
        {"addConfigurationData", "0x04020000", [] {},
         [](auto* t) {
             return t->addConfigurationData(QX, reinterpret_cast<const _QX_CONFIG_DATA*>(added.data()), LOCAL, SESSION);
         }},
        {"performReconstruction", "0x03070100",
         [this] { put(recon, qx_reconstruction::ldReference, uint32_t(ldSequence(0)) << 16); },
         [](auto* t) { return t->performReconstruction(QX, recon, 0, LOCAL, SESSION); }},
        {"clearConfiguration", "0x04030000", [] {},
         [](auto* t) { return t->clearConfiguration(QX, 1, LOCAL, SESSION); }},
    };
    for (const Case& c : cases) {
        c.prepare();
        // The failure is injected after the preparation, which may itself send commands, and is
        // spent on the next command that matches.
        failNext(c.command, 0x0C);
        clearTrace();
        EXPECT_EQ(c.call(table), 0x0C) << c.slot;
        // A count of one also shows that a failed command is not sent again behind the caller's
        // back.
        EXPECT_EQ(traced(needle(c.command)), 1) << c.slot;
        clearTrace();
        // The same call now goes through, so the failed attempt left nothing behind that would
        // block it.
        EXPECT_EQ(c.call(table), 0) << c.slot;
        EXPECT_EQ(traced(needle(c.command)), 1) << c.slot;
    }
    // The model is the simulated controller's own state, so this check does not pass through the
    // library's cache.
    const nlohmann::json model = modelController(0);
    EXPECT_TRUE(model["virtualDrives"].empty()) << "the configuration was cleared last";
    // The import took the shipped foreign configuration (index 0), the
    // clearing drive 13's that came next; drive 18's is left.
    EXPECT_EQ(model["foreignConfigurations"], 1);
}

TEST_F(ConfigurationCommands, MailboxesCarryForceIndexAndReconstructionRequest)
{
    // The controller comes with one foreign configuration at index 0; this adds a second so that
    // index 1 exists.
    ASSERT_EQ(control("pd 0 13 foreign"), "ok");
    unsigned char recon[qx_reconstruction::SIZE] = {};
    // Sequence number 2 in the upper half and target id 5 in the lower. Little-endian, that makes
    // the first four mailbox bytes 05 00 02 00, and the argument 1 of the call follows as the
    // fifth.
    put(recon, qx_reconstruction::ldReference, 0x00020005);
    struct Mailbox {
        const char* slot;
        std::function<int()> call;
        // The expected text spells out all twelve mailbox bytes, so a stray value in an unused
        // byte fails the case as well.
        std::string expected;
    } const cases[] = {
        {"clearConfiguration force", [&] { return table->clearConfiguration(QX, 1, LOCAL, SESSION); },
         "opcode=0x04030000 len=0 mbox=010000000000000000000000"},
        {"readConfigAfterImport index", [&] { return configuration(QX, 1).status; },
         "opcode=0x04060300 len=4 mbox=010000000000000000000000"},
        {"importForeignConfiguration index 3", [&] { return table->importForeignConfiguration(QX, 3, LOCAL, SESSION); },
         "opcode=0x04060400 len=0 mbox=030000000000000000000000"},
        {"performReconstruction", [&] { return table->performReconstruction(QX, recon, 1, LOCAL, SESSION); },
         "opcode=0x03070100 len=136 mbox=050002000100000000000000"},
    };
    for (const Mailbox& m : cases) {
        clearTrace();
        // The status does not matter here. Even a request the controller refuses shows in the
        // trace with its mailbox.
        m.call();
        EXPECT_EQ(traced(m.expected), 1) << m.slot;
    }
}

TEST_F(ConfigurationCommands, ConfigurationIsReadBySizeFirstThenWholeAndThenFromTheCache)
{
    clearTrace();
    // Index 0xFF asks for the view with all foreign configurations taken in, as the count of 12 at
    // the end of this test shows.
    const Configuration imported = configuration(QX, 0xFF);
    ASSERT_EQ(imported.status, 0);
    // The first read fetches four bytes to learn the size, and the second asks for exactly that
    // many. The blank after the 4 keeps a length such as 48 from matching.
    EXPECT_EQ(traced("opcode=0x04060300 len=4 "), 1);
    EXPECT_EQ(traced("opcode=0x04060300 len=" + std::to_string(imported.bytes.size()) + " "), 1);

    clearTrace();
    const Configuration current = configuration(QX);
    EXPECT_EQ(configuration(QX, 0xFF).bytes, imported.bytes);
    // The shortened opcode covers the 0x0406 group. Reading the current configuration uses
    // 0x04010000 and may still go to the controller without upsetting this count.
    EXPECT_EQ(traced("opcode=0x0406"), 0) << "both steps answered from the cache";
    // The shipped foreign configuration adds its one array and drive.
    EXPECT_EQ(get(current.bytes.data(), qx_config_data::arrayCount), 8u);
    EXPECT_EQ(get(current.bytes.data(), qx_config_data::ldCount), 9u);
    EXPECT_EQ(get(imported.bytes.data(), qx_config_data::arrayCount), 9u);
    EXPECT_EQ(get(imported.bytes.data(), qx_config_data::ldCount), 10u);

    // Two more foreign configurations of one logical drive each: every
    // index has an entry of its own, made stale by the drives' arrival,
    // then cached.
    ASSERT_EQ(control("pd 0 13 foreign"), "ok");
    ASSERT_EQ(control("pd 0 18 foreign"), "ok");
    // A failed read counts as 0 drives, which matches none of the expected numbers, so the loop
    // below tries again.
    auto lds = [&](int index) {
        const Configuration c = configuration(QX, index);
        return c.status == 0 ? get(c.bytes.data(), qx_config_data::ldCount) : 0;
    };
    // The events that make the entries stale arrive in their own time, hence the repeated tries.
    // The trace is cleared on each one, and a try passes when the counts are right and no read was
    // sent, which means that they came from the cache.
    EXPECT_TRUE(eventually([&] {
        clearTrace();
        // Each index adds its one logical drive to the nine present, giving 10, while 0xFF adds
        // all three and gives 12.
        const bool counts = lds(0) == 10 && lds(1) == 10 && lds(2) == 10 && lds(0xFF) == 12;
        return counts && traced("opcode=0x04060300") == 0;
    }));
}

TEST_F(ConfigurationCommands, LibraryFormAsksForAFullRecordFirstAndTheFailureLeavesItWithTheCaller)
{
    clearTrace();
    const Configuration it = configuration(IT);
    EXPECT_EQ(it.status, 1) << "the IT controller has no RAID configuration";
    // Unlike the opcode form, which first reads four bytes, the library form asks for 872 bytes
    // straight away.
    EXPECT_EQ(traced(" 4/0 ctrl=0x05000000 len=872 "), 1);

    // The failure hits the four-byte size read, before there is a size to read by. The helper
    // still checks that a record was handed out, and releases it.
    failNext("0x04060300", 0x32);
    EXPECT_EQ(configuration(QX, 0xFF).status, 0x32) << "a failed first read returns its status";
}

// The library form of the foreign import goes by the read path: while
// writes are held back it is held as every write is, and never reaches
// the library.
TEST_F(ConfigurationCommands, TheLibraryFormOfTheImportIsHeldBackAsAWrite)
{
    clearTrace();
    {
        // Writes are held back for as long as this object lives, so the braces around it set how
        // long the hold lasts.
        const utils::WithheldWrites held;
        EXPECT_EQ(table->importForeignConfiguration(IT, 0, LOCAL, SESSION), LAYER_WRITE_WITHHELD);
        // The object counts what it held back, so the import was recognised as a write and did not
        // fail for another reason.
        EXPECT_EQ(held.held(), 1u);
    }
    EXPECT_EQ(traced(" 4/6 "), 0);
    // The status is not checked, since the point is that the command now reaches the library.
    table->importForeignConfiguration(IT, 0, LOCAL, SESSION);
    EXPECT_EQ(traced(" 4/6 "), 1) << "sent once nothing holds it";
}

TEST_F(ConfigurationCommands, ExtendedLayoutIsAskedForOnlyWhenBothFlagsAreSet)
{
    struct Flags {
        int ctrlInfoExt, configExt2;
        // Expected start of the mailbox when adding a configuration: byte 0 is 02 when both flags
        // are set and 00 otherwise.
        const char* addMailbox;
        // Here byte 0 is taken by the index, so the flag moves to byte 1: 0102 with both flags
        // set, 0100 without.
        const char* afterImportMailbox;  // index 1 stays in byte 0
    } const cases[] = {
        {1, 1, "mbox=02", "mbox=0102"},
        {1, 0, "mbox=00", "mbox=0100"},
        {0, 1, "mbox=00", "mbox=0100"},
    };
    const std::vector<unsigned char> added = oneDriveConfiguration(19, 9);
    for (const Flags& f : cases) {
        ASSERT_EQ(control("patch 0 ctrl _QX_CTRL_INFO ctrlInfoExtSupported=" + std::to_string(f.ctrlInfoExt) +
                          " qxConfigExt2Supported=" + std::to_string(f.configExt2)),
                  "ok");
        // The table is taken anew after the patch, so the calls run on one that was set up with
        // the changed flags already in place.
        table = freshTable();
        // Failing the command keeps the configuration from being added, so each round can send the
        // same record to an unchanged controller.
        failNext("0x04020000", 0x0C);
        clearTrace();
        EXPECT_EQ(table->addConfigurationData(QX, reinterpret_cast<const _QX_CONFIG_DATA*>(added.data()), LOCAL,
                                              SESSION),
                  0x0C);
        EXPECT_EQ(traced(std::string("opcode=0x04020000 len=") + std::to_string(added.size()) + " " + f.addMailbox), 1)
            << f.ctrlInfoExt << f.configExt2;
        clearTrace();
        // Index 1 is not there, as just the supplied foreign configuration exists. The result is
        // ignored because the four-byte first read already carries the mailbox under test.
        configuration(QX, 1);
        EXPECT_EQ(traced(std::string("opcode=0x04060300 len=4 ") + f.afterImportMailbox), 1)
            << f.ctrlInfoExt << f.configExt2;
    }
    // The patch belongs to the simulated controller and not to the table, so it has to be taken
    // back for the tests that follow.
    control("patch 0 ctrl clear");
}

TEST_F(ConfigurationCommands, BadInputGetsItsCodeOrTheFirmwaresAnswer)
{
    unsigned char out[16] = {};
    _QX_CONFIG_DATA* record = nullptr;
    unsigned char recon[qx_reconstruction::SIZE] = {};
    put(recon, qx_reconstruction::ldReference, 77);  // a target id the controller lacks
    // The calls run while this array is being filled, in the order written, and the loop
    // afterwards merely compares. The LAYER_ codes are the library's own answers, while 3 is the
    // status the firmware gives for a target or an index it does not have.
    const struct {
        const char* what;
        int status, expected;
    } cases[] = {
        {"unknown controller", table->getConfigurationData(9, &record, LOCAL, SESSION), LAYER_NOT_IN_LIST},
        {"unknown controller, scan", table->scanForeignConfig(9, out, LOCAL, SESSION), LAYER_NOT_IN_LIST},
        {"no out pointer", table->readConfigAfterImport(QX, 0, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT},
        {"no configuration", table->addConfigurationData(QX, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT},
        {"no request", table->performReconstruction(QX, nullptr, 0, LOCAL, SESSION), LAYER_NULL_ARGUMENT},
        {"no allowed-options buffer", table->getConfigurationAllowedOptions(QX, nullptr, LOCAL, SESSION),
         LAYER_NULL_ARGUMENT},
        {"unknown logical drive", table->performReconstruction(QX, recon, 0, LOCAL, SESSION), 3},
        {"no foreign configuration at the index", table->importForeignConfiguration(QX, 1, LOCAL, SESSION), 3},
        {"foreign index out of range", table->clearForeignConfiguration(QX, 200, LOCAL, SESSION), 3},
        {"after-import of an index not there", configuration(QX, 4).status, 3},
        {"freeing nothing", table->freeReadConfigAfterImportMem(nullptr), LAYER_NULL_FREE},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    // The read from the unknown controller was given this pointer and must not have set it, so
    // there is nothing to release.
    EXPECT_EQ(record, nullptr);
}

TEST_F(ConfigurationCommands, CachedReadsGoStaleWithTheConfigurationAndTheirFailuresShow)
{
    unsigned char options[qx_config_allowed_ops::SIZE];
    // A failed read counts as 0, which can equal neither the 9 expected before the change nor the
    // 10 after it.
    auto ldCount = [&] {
        _QX_LD_LIST list{};
        return table->getLogicalDriveList(QX, &list, LOCAL, SESSION) == 0 ? get(list.bytes, qx_ld_list::count) : 0;
    };
    // The first round may fill the cache. The trace is cleared at the start of each round, so the
    // check after the loop sees the commands of the second round alone.
    for (int i = 0; i < 2; ++i) {
        clearTrace();
        ASSERT_EQ(table->getConfigurationAllowedOptions(QX, options, LOCAL, SESSION), 0);
        ASSERT_EQ(configuration(QX).status, 0);
        ASSERT_EQ(ldCount(), 9u);
    }
    EXPECT_EQ(traced(), 0) << "the second time all answered from the cache";

    const std::vector<unsigned char> added = oneDriveConfiguration(19, 9);
    ASSERT_EQ(table->addConfigurationData(QX, reinterpret_cast<const _QX_CONFIG_DATA*>(added.data()), LOCAL, SESSION),
              0);
    // The creation event marks the list, the record and the options stale together.
    ASSERT_TRUE(eventually([&] { return ldCount() == 10; }));
    // An injected failure is met only by a read that really goes to the controller, so getting
    // 0x32 back proves that the cached copies were no longer used.
    failNext("0x04070000", 0x32);
    failNext("0x04010000", 0x32);
    EXPECT_EQ(table->getConfigurationAllowedOptions(QX, options, LOCAL, SESSION), 0x32);
    EXPECT_EQ(configuration(QX).status, 0x32);
    clearTrace();
    // A failed read must not leave an entry behind: the next one asks the controller again, and
    // the trace counts below confirm it.
    EXPECT_EQ(table->getConfigurationAllowedOptions(QX, options, LOCAL, SESSION), 0);
    const Configuration fresh = configuration(QX);
    ASSERT_EQ(fresh.status, 0);
    EXPECT_EQ(get(fresh.bytes.data(), qx_config_data::ldCount), 10u);
    EXPECT_EQ(traced("opcode=0x04070000"), 1);
    EXPECT_EQ(traced("opcode=0x04010000"), 2) << "size, then the whole record";
}

uint16_t stateCode(const std::string& name)
{
    // Maps the model's state names to the codes in the drive record.
    static const std::map<std::string, uint16_t> codes = {{"unconfigured", 0x00}, {"unconfiguredBad", 0x01},
                                                          {"hotspare", 0x02},     {"offline", 0x10},
                                                          {"failed", 0x11},       {"rebuild", 0x14},
                                                          {"online", 0x18},       {"copyback", 0x20},
                                                          {"jbod", 0x40}};
    // A name missing from the map throws, so a new state in the model shows up as a failure and is
    // not compared as code 0.
    return codes.at(name);
}

// After each change and its events, every cached read below agrees with the
// model: the configuration record's counts, the logical-drive list, each
// drive's state and sequence number, the schedule status, and the
// after-import view.
TEST_F(ConfigurationCommands, CacheAgreesWithTheModelAfterARunOfChanges)
{
    const std::vector<unsigned char> added = oneDriveConfiguration(19, 9);
    // The number comes from the model and not from a cached drive record, so a stale cache cannot
    // make a command fail for the wrong reason. An unknown drive gives 0.
    auto driveSequence = [](uint16_t deviceId) {
        const nlohmann::json model = modelController(0);
        for (const auto& d : model["drives"])
            if (d["deviceId"] == deviceId) return d["sequence"].get<uint16_t>();
        return uint16_t(0);
    };
    // The first cached read that disagrees with the model; empty when all agree.
    auto disagreement = [&]() -> std::string {
        // The model is read once per call, and all cached reads below are held against that one
        // snapshot.
        const nlohmann::json model = modelController(0);
        const Configuration current = configuration(QX);
        if (current.status != 0) return "configuration read failed";
        const unsigned char* c = current.bytes.data();
        if (get(c, qx_config_data::arrayCount) != model["arrays"].size()) return "array count";
        if (get(c, qx_config_data::ldCount) != model["virtualDrives"].size()) return "logical-drive count";
        if (get(c, qx_config_data::spareCount) != model["spares"].size()) return "spare count";
        _QX_LD_LIST list{};
        if (table->getLogicalDriveList(QX, &list, LOCAL, SESSION) != 0 ||
            get(list.bytes, qx_ld_list::count) != model["virtualDrives"].size())
            return "logical-drive list";
        // The entries are compared by position, so the list must also keep the model's order.
        for (size_t i = 0; i < model["virtualDrives"].size(); ++i)
            if (get(list.bytes, qx_ld_list::entries.at(uint32_t(i), qx_ld_list::entry::targetId)) !=
                model["virtualDrives"][i]["targetId"].get<unsigned>())
                return "logical-drive list entry " + std::to_string(i);
        // Each drive the model knows is looked up, not just the changed one, because a step can
        // touch others: when a member fails, for instance, a spare takes its place.
        for (const auto& d : model["drives"]) {
            _QX_PD_INFO info{};
            if (table->getPhysicalDeviceInfo(QX, d["deviceId"].get<uint16_t>(), &info, LOCAL, SESSION) != 0 ||
                get(info.bytes, qx_pd_info::fwState) != stateCode(d["state"]) ||
                get(info.bytes, qx_pd_info::sequenceNumber) != d["sequence"].get<unsigned>())
                return "state of drive " + d["deviceId"].dump();
        }
        // State 0 is expected after each step, so a check that was started must also be seen as
        // finished.
        unsigned char ccStatus[qx_cc_status::SIZE];
        if (table->getCCScheduleStatus(QX, ccStatus, LOCAL, SESSION) != 0 || get(ccStatus, qx_cc_status::state) != 0)
            return "consistency-check status";
        // With no foreign configuration left, an import would add nothing, so both views must be
        // equal byte for byte. While one remains they differ, and the comparison is skipped.
        if (model["foreignConfigurations"] == 0 && configuration(QX, 0xFF).bytes != current.bytes)
            return "after-import view";
        return "";
    };
    // The steps run in order on one controller, each on the result of those before it. Sequence
    // numbers are fetched inside the lambdas, when a step runs, because earlier steps can have
    // changed them.
    const struct {
        const char* what;
        std::function<int()> change;
    } steps[] = {
        {"configuration added",
         [&] {
             return table->addConfigurationData(QX, reinterpret_cast<const _QX_CONFIG_DATA*>(added.data()), LOCAL,
                                                SESSION);
         }},
        {"hot spare made", [&] { return table->makeGlobalHotSpare(QX, 13, driveSequence(13), LOCAL, SESSION); }},
        {"foreign configuration cleared",
         [&] {
             control("pd 0 18 foreign");
             return table->clearForeignConfiguration(QX, 0, LOCAL, SESSION);
         }},
        {"foreign configuration imported",
         [&] {
             control("pd 0 18 foreign");
             return table->importForeignConfiguration(QX, 0xFF, LOCAL, SESSION);
         }},
        {"consistency check run to its end",
         [&] {
             _QX_LD_INFO info{};
             table->getLogicalDriveInfo(QX, 0, &info, LOCAL, SESSION);
             // The status is kept while the check is driven to its end, so that a failed start is
             // still reported.
             const int status =
                 table->startLogicalDriveConsistencyCheck(QX, 0, uint16_t(get(info.bytes, qx_ld_info::sequenceNumber)),
                                                          LOCAL, SESSION);
             const unsigned perTick = modelState()["progressPerTick"].get<unsigned>();
             // Progress runs to 65535 and the division rounds up. At 1000 per tick, for example,
             // 65 ticks would stop at 65000, and (65535 + 999) / 1000 gives the 66 that are
             // needed.
             control("tick " + std::to_string((65535 + perTick - 1) / perTick));
             return status;
         }},
        {"logical drive deleted", [&] { return table->deleteLogicalDrive(QX, 2, 0, LOCAL, SESSION); }},
        {"spare removed", [&] { return table->removeHotSpare(QX, 13, driveSequence(13), LOCAL, SESSION); }},
        // Global spare 12 takes the failed member's place and rebuilds it.
        {"drive failed", [&] { return control("pd 0 11 fail") == "ok" ? 0 : -1; }},
        {"drive marked missing",
         [&] {
             if (control("pd 0 10 state=offline") != "ok") return -1;
             // The reference is a device id followed by its sequence number. It is built after the
             // drive went offline, so that it holds the number valid after that change.
             const uint16_t ref[2] = {10, driveSequence(10)};
             return table->markPhysicalDeviceMissing(QX, reinterpret_cast<const _QX_PD_REF*>(ref), 10, ref[1], LOCAL,
                                                     SESSION);
         }},
        {"configuration cleared", [&] { return table->clearConfiguration(QX, 0, LOCAL, SESSION); }},
    };
    // Agreement before the first step rules out an existing difference and fills the cache, so
    // later entries can actually become stale.
    ASSERT_EQ(disagreement(), "");
    for (const auto& step : steps) {
        // Stopping here is deliberate: later steps build on this one, and their failures would say
        // nothing new.
        ASSERT_EQ(step.change(), 0) << step.what;
        // Keeps the reason from the latest try, so a timeout reports which read still disagreed.
        std::string last;
        EXPECT_TRUE(eventually([&] { return (last = disagreement()).empty(); })) << step.what << ": " << last;
    }
}

// A check or an initialisation that runs to its end changes logical drive
// 0's entry in the configuration record: its events drop the cached record
// of either view, which then shows the drive as the model holds it.
TEST_F(ConfigurationCommands, AFinishedCheckOrInitialisationShowsInBothCachedViewsOfTheConfiguration)
{
    namespace config = qx_config_data;
    // Logical drive 0's consistency and last initialisation in a view.
    const auto driveZero = [&](int view) -> std::pair<int, int> {
        const Configuration c = configuration(QX, view);
        if (c.status != 0) return {-1, -1};
        const unsigned char* r = c.bytes.data();
        // The logical drives follow the arrays, so their start depends on how many arrays this
        // record holds. The two views differ in that, and a fixed offset would not serve both.
        const std::size_t first = config::ARRAYS_OFFSET + get(r, config::arrayCount) * get(r, config::arraySize);
        for (std::size_t i = 0; i < get(r, config::ldCount); ++i) {
            const std::size_t at = first + i * get(r, config::ldSize);
            // Stops before an entry that would reach past the bytes copied from the record.
            if (at + qx_ld_config::SIZE > c.bytes.size()) break;
            if (get(r + at, qx_ld_config::targetId) == 0)
                return {int(get(r + at, qx_ld_config::consistent)), int(get(r + at, qx_ld_config::lastInitialization))};
        }
        return {-1, -1};
    };
    const unsigned perTick = modelState()["progressPerTick"].get<unsigned>();
    // Rounded up, so that the last tick reaches 65535 even when the step does not divide it
    // evenly.
    const unsigned ticks = (65535 + perTick - 1) / perTick;
    // The results expected are {1, 0}, {0, 1} and {1, 2}. Neighbouring cases differ, so a record
    // left over from the case before cannot satisfy the next one.
    const struct {
        const char* what;
        // The sequence number is read inside the lambda, at the moment of starting, because the
        // preceding case may have changed it.
        std::function<int()> start;
        std::pair<int, int> after;  // consistent, last initialisation (0 none, 1 fast, 2 full)
    } cases[] = {
        {"a consistency check",
         [&] { return table->startLogicalDriveConsistencyCheck(QX, 0, ldSequence(0), LOCAL, SESSION); },
         {1, 0}},
        {"a fast initialisation",
         [&] { return table->startLogicalDriveInitialization(QX, 0, ldSequence(0), 0, LOCAL, SESSION); },
         {0, 1}},
        {"a full initialisation",
         [&] { return table->startLogicalDriveInitialization(QX, 0, ldSequence(0), 1, LOCAL, SESSION); },
         {1, 2}},
    };
    for (const auto& c : cases) {
        // Both views are cached before the change.
        ASSERT_NE(driveZero(-1).first, -1) << c.what;
        // The after-import view is read beforehand as well. If it were not cached yet, the later
        // read would fetch fresh data and prove nothing about dropping the old entry.
        ASSERT_NE(driveZero(0xFF).first, -1) << c.what;
        ASSERT_EQ(c.start(), 0) << c.what;
        // Enough ticks are given at once to finish the operation; the events that follow are what
        // drop the cached records.
        ASSERT_EQ(control("tick " + std::to_string(ticks)), "ok") << c.what;
        EXPECT_TRUE(eventually([&] { return driveZero(-1) == c.after; })) << c.what << ": the configuration";
        // The two views are cached separately, so each is polled by itself: one being refreshed
        // does not show that the other was.
        EXPECT_TRUE(eventually([&] { return driveZero(0xFF) == c.after; })) << c.what << ": the after-import view";
    }
}

}  // namespace
