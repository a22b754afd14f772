// The energy-pack slots of the older table against the simulated
// controllers: the command each sends in its DCMD and its library form
// with its injected failure, what each pack type answers, the two-step
// mode list, and the cache giving fresh reads after the learn cycle and
// the schedule write.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SimRig.h"
#include "libctlstore/LayerStatus.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;

// Two tests below replace this table halfway through, after changing the pack. Code that reads the
// pointer when it is called follows the change, while lambdas from commandCases() keep the table
// they were built with.
_COMMAND_HELPER_INFO* gTable = nullptr;
unsigned char gOut[256];

class EnergyPackCommands : public ::testing::Test {
protected:
    // Pack 0 belongs to the controller used as QX and pack 2 to the one used as IT. The subtype is
    // set for the QX battery alone.
    void SetUp() override
    {
        gTable = freshTable();
        ASSERT_NE(gTable, nullptr);
        // A battery on the QX controller and one on the IT controller, which
        // takes no DCMD frames: both have every record.
        ASSERT_EQ(control("pack 0 type=5 subtype=1"), "ok");
        ASSERT_EQ(control("pack 2 type=5"), "ok");
    }
    // The packs live in the simulator and not in the table, so a fresh table would not undo these
    // changes. TearDown also runs after a fatal assertion, so a failed test does not pass its pack
    // on to the next.
    void TearDown() override
    {
        control("pack 0 type=6");
        control("pack 2 absent");
    }

    // Uses EXPECT because ASSERT cannot stand in a function that returns a value. The record
    // starts zeroed, so a failed read yields zeros and not leftovers.
    _QX_BBU_STATUS status(uint32_t controller = QX)
    {
        _QX_BBU_STATUS s{};
        EXPECT_EQ(gTable->getBBUStatus(controller, &s, LOCAL, SESSION), 0);
        return s;
    }
    // Returns the whole record by value, so that a test can change a copy, write it back and
    // compare all its bytes.
    std::vector<unsigned char> properties()
    {
        std::vector<unsigned char> p(qx_bbu_properties::SIZE);
        EXPECT_EQ(gTable->getBBUProperties(QX, p.data(), LOCAL, SESSION), 0);
        return p;
    }
};

struct Case {
    const char* slot;
    const char* opcode;
    const char* library;  // the library form, or null: the DCMD serves every controller
    std::function<int(uint32_t)> call;
};

// Releases the list on failure too, since a failed first read leaves it with the caller. If the
// list is null, freeBBUModes merely returns a code, which is ignored here.
int modes(uint32_t controller)
{
    _QX_BBU_MODE_LIST* list = nullptr;
    const int status = gTable->getBBUModes(controller, &list, LOCAL, SESSION);
    gTable->freeBBUModes(list);
    return status;
}

// In order: the learn cycle must be over (ticks) before the pack may sleep.
std::vector<Case> commandCases()
{
    auto* t = gTable;
    return {
        {"getBBUStatus", "0x05010000", " 5/0 ",
         [t](uint32_t c) { return t->getBBUStatus(c, reinterpret_cast<_QX_BBU_STATUS*>(gOut), LOCAL, SESSION); }},
        {"getBBUCapacity", "0x05020000", " 5/1 ",
         [t](uint32_t c) {
             return t->getBBUCapacity(c, reinterpret_cast<_QX_BBU_CAPACITY_INFO*>(gOut), LOCAL, SESSION);
         }},
        {"getBBUDesignInfo", "0x05030000", " 5/2 ",
         [t](uint32_t c) {
             return t->getBBUDesignInfo(c, reinterpret_cast<_QX_BBU_DESIGN_INFO*>(gOut), LOCAL, SESSION);
         }},
        {"getBBUProperties", "0x05050100", " 5/4 ",
         [t](uint32_t c) { return t->getBBUProperties(c, gOut, LOCAL, SESSION); }},
        {"setBBUProperties", "0x05050200", " 5/5 ",
         [t](uint32_t c) {
             // The learn mode is set because the controller checks it: 1 and 2 are accepted in
             // these tests, and 3 is refused.
             unsigned char props[qx_bbu_properties::SIZE] = {};
             put(props, qx_bbu_properties::learnMode, 2);
             return t->setBBUProperties(c, props, LOCAL, SESSION);
         }},
        {"getBBUModes", "0x05070100", nullptr, modes},
        {"getBBUVpdInfo", "0x05070200", nullptr,
         [t](uint32_t c) { return t->getBBUVpdInfo(c, gOut, 0, 0, LOCAL, SESSION); }},
        {"getBBUTtyState", "0x010a0100", nullptr,
         [t](uint32_t c) { return t->getBBUTtyState(c, gOut, LOCAL, SESSION); }},
        {"startBBULearn", "0x05040000", " 5/5 ", [t](uint32_t c) { return t->startBBULearn(c, LOCAL, SESSION); }},
        {"setBBUSleep", "0x05060100", " 5/6 ",
         [t](uint32_t c) {
             // The startBBULearn row just before leaves a learn cycle running, and sleep is
             // refused with 0x75 during one. Three ticks finish a cycle in the learn test, so five
             // are enough.
             control("tick 5");
             return t->setBBUSleep(c, LOCAL, SESSION);
         }},
    };
}

TEST_F(EnergyPackCommands, EverySlotSendsItsCommandInBothFormsAndReturnsItsInjectedFailure)
{
    struct Form {
        uint32_t controller;
        bool library;
    };
    // The first pass runs every row as a DCMD on QX. The second runs the rows that have a library
    // form on IT.
    for (const Form form : {Form{QX, false}, Form{IT, true}}) {
        for (const Case& c : commandCases()) {
            if (form.library && c.library == nullptr) continue;  // DCMD frames only: the QX controller
            const bool library = form.library && c.library != nullptr;
            // The failure is armed by the bare command and the trace is searched with the spaces
            // around it, so substr(1, 3) turns " 5/0 " into "5/0".
            const std::string what = library ? std::string(c.library).substr(1, 3) : c.opcode;
            const std::string needle = library ? std::string(c.library) : std::string("opcode=") + c.opcode;
            const std::string label = std::string(c.slot) + (library ? " library form" : " DCMD");
            // The failure is armed just before the call that uses it up. In the library form
            // setBBUProperties and startBBULearn share 5/5, so one left over would hit the wrong
            // row.
            failNext(what, 0x0C, int(form.controller));
            clearTrace();
            EXPECT_EQ(c.call(form.controller), 0x0C) << label;
            EXPECT_EQ(traced(needle), 1) << label;
            clearTrace();
            EXPECT_EQ(c.call(form.controller), 0) << label;
            // A successful mode list sends its opcode twice, so the count is a lower bound.
            EXPECT_GE(traced(needle), 1) << label;
        }
    }
}

TEST_F(EnergyPackCommands, ReadsAreCachedUnderTheDcmdOpcodeInBothForms)
{
    // The size is the number of bytes the cache should report for the record, whichever form
    // fetched it.
    struct Read {
        const char* slot;
        uint32_t opcode;
        int size;
        std::function<int(uint32_t)> call;
    };
    const Read reads[] = {
        {"getBBUStatus", 0x05010000, 64,
         [](uint32_t c) { return gTable->getBBUStatus(c, reinterpret_cast<_QX_BBU_STATUS*>(gOut), LOCAL, SESSION); }},
        {"getBBUCapacity", 0x05020000, 48,
         [](uint32_t c) {
             return gTable->getBBUCapacity(c, reinterpret_cast<_QX_BBU_CAPACITY_INFO*>(gOut), LOCAL, SESSION);
         }},
        {"getBBUDesignInfo", 0x05030000, 64,
         [](uint32_t c) {
             return gTable->getBBUDesignInfo(c, reinterpret_cast<_QX_BBU_DESIGN_INFO*>(gOut), LOCAL, SESSION);
         }},
        {"getBBUProperties", 0x05050100, 32,
         [](uint32_t c) { return gTable->getBBUProperties(c, gOut, LOCAL, SESSION); }},
    };
    // These four records take no selector, so they are looked up with an all-zero key.
    const uint8_t zeroKey[12] = {};
    for (const uint32_t controller : {QX, IT})
        for (const Read& r : reads) {
            // The first read makes sure the entry is filled. The trace is cleared after it, so the
            // second read alone has to be silent.
            ASSERT_EQ(r.call(controller), 0) << r.slot;
            clearTrace();
            ASSERT_EQ(r.call(controller), 0) << r.slot;
            EXPECT_EQ(traced(), 0) << r.slot << " on controller " << controller << " comes from the cache";
            EXPECT_EQ(getTovrinRepoInfo()->getDataSizeFromCache(controller, r.opcode, zeroKey, getServerId(LOCAL),
                                                                SESSION),
                      r.size)
                << r.slot << " is kept under its DCMD opcode";
        }

    // One entry per pair of VPD selectors.
    ASSERT_EQ(control("pack 0 type=6"), "ok");
    unsigned char page1[64] = {}, page2[64] = {};
    // The pack was changed to type 6 first, as pages 1 and 2 are read from it here.
    ASSERT_EQ(gTable->getBBUVpdInfo(QX, page1, 1, 0, LOCAL, SESSION), 0);
    ASSERT_EQ(gTable->getBBUVpdInfo(QX, page2, 2, 0, LOCAL, SESSION), 0);
    // If the selectors were not part of the key, the second read would return page 1 again and the
    // serial numbers would be equal.
    EXPECT_NE(get(page1, qx_bbu_vpd::serialNumber), get(page2, qx_bbu_vpd::serialNumber));
    clearTrace();
    ASSERT_EQ(gTable->getBBUVpdInfo(QX, page1, 1, 0, LOCAL, SESSION), 0);
    // Page 1 is still cached after page 2 was read, so the two entries do not displace each other.
    EXPECT_EQ(traced(), 0);
}

TEST_F(EnergyPackCommands, EachPackTypeAnswersTheRecordsItHas)
{
    // The three middle numbers are the statuses expected from the reads, not values in the
    // records.
    struct Pack {
        const char* control;
        uint8_t type;
        int capacity, design, properties;  // statuses of those reads
        uint32_t modeCount;
        uint8_t vpdPage;  // a page the pack has
    };
    // Type 7 has no pack behind it: its status read still succeeds and flags the pack as missing,
    // while the other records fail with 0x0C. Its page 0xFF marks that there is no page to try.
    const Pack packs[] = {
        {"pack 0 type=6", 6, 0x0C, 0, 0, 0, 1},
        {"pack 0 type=5 subtype=1", 5, 0, 0, 0, 2, 0},
        {"pack 0 type=7", 7, 0x0C, 0x0C, 0x0C, 0, 0xFF},
    };
    for (const Pack& p : packs) {
        ASSERT_EQ(control(p.control), "ok");
        // A new table is taken after each change of pack, so that the checks do not meet records
        // cached for the previous one.
        gTable = freshTable();
        const _QX_BBU_STATUS s = status();
        EXPECT_EQ(get(s.bytes, qx_bbu_status::packType), p.type) << p.control;
        EXPECT_EQ(get(s.bytes, qx_bbu_status::packMissing), p.type == 7 ? 1u : 0u) << p.control;
        if (p.type == 6) {
            // The energy is split into two parts, high times 256 plus low: 280 is 1 * 256 + 24.
            EXPECT_EQ(get(s.bytes, qx_bbu_status::supercap::packEnergyHigh) * 256 +
                          get(s.bytes, qx_bbu_status::supercap::packEnergyLow),
                      280u);
            EXPECT_EQ(get(s.bytes, qx_bbu_status::supercap::capacitance), 95u);
        }
        if (p.type == 5) {
            EXPECT_EQ(get(s.bytes, qx_bbu_status::subType), 1u);
        }

        _QX_BBU_CAPACITY_INFO capacity{};
        EXPECT_EQ(gTable->getBBUCapacity(QX, &capacity, LOCAL, SESSION), p.capacity) << p.control;
        // The fields are decoded just when the read should succeed, since a refused read leaves
        // nothing to compare.
        if (p.capacity == 0) {
            EXPECT_EQ(get(capacity.bytes, qx_bbu_capacity::fullChargeCapacity), 1200u);
        }
        _QX_BBU_DESIGN_INFO design{};
        EXPECT_EQ(gTable->getBBUDesignInfo(QX, &design, LOCAL, SESSION), p.design) << p.control;
        if (p.design == 0) {
            EXPECT_EQ(get(design.bytes, qx_bbu_design::transparentLearn), p.type == 6 ? 1u : 0u) << p.control;
        }
        EXPECT_EQ(gTable->getBBUProperties(QX, gOut, LOCAL, SESSION), p.properties) << p.control;

        _QX_BBU_MODE_LIST* list = nullptr;
        clearTrace();
        ASSERT_EQ(gTable->getBBUModes(QX, &list, LOCAL, SESSION), 0) << p.control;
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(get(list, qx_bbu_mode_list::count), p.modeCount) << p.control;
        if (p.modeCount == 0) {
            // With no modes the first 4 bytes are already the whole list, so a second read would
            // bring nothing more.
            EXPECT_EQ(traced("opcode=0x05070100"), 1) << "no mode: the 4-byte list after one read";
        } else {
            EXPECT_EQ(traced("opcode=0x05070100 len=20"), 1) << "two modes: 2 x 8 + 4 bytes the second time";
            const unsigned char* second =
                reinterpret_cast<const unsigned char*>(list) + qx_bbu_mode_list::entryOffset(1);
            EXPECT_EQ(get(second, qx_bbu_mode_list::entry::id), 2u);
            EXPECT_EQ(get(second, qx_bbu_mode_list::entry::flags), 1u);
        }
        EXPECT_EQ(gTable->freeBBUModes(list), 0);

        if (p.vpdPage != 0xFF) {
            unsigned char page[64] = {};
            EXPECT_EQ(gTable->getBBUVpdInfo(QX, page, p.vpdPage, 0, LOCAL, SESSION), 0) << p.control;
            // Page 7 does not exist on either pack tested here, so the refusal must come from the
            // selector and not from a missing pack.
            EXPECT_EQ(gTable->getBBUVpdInfo(QX, page, 7, 0, LOCAL, SESSION), 0x03) << p.control << " unknown page";
        }
    }
}

TEST_F(EnergyPackCommands, LearnCycleAndScheduleWriteShowInTheNextReads)
{
    // This read also puts the idle status in the cache. The wait below can then succeed just when
    // the learn event has made that entry stale.
    ASSERT_EQ(get(status().bytes, qx_bbu_status::learnActive), 0u);
    std::vector<unsigned char> before = properties();
    EXPECT_EQ(get(before.data(), qx_bbu_properties::nextLearnTime), 0u);

    ASSERT_EQ(gTable->startBBULearn(QX, LOCAL, SESSION), 0);
    EXPECT_TRUE(eventually([&] { return get(status().bytes, qx_bbu_status::learnActive) == 1; }))
        << "the learn-start event marks the cached status stale";
    EXPECT_EQ(gTable->startBBULearn(QX, LOCAL, SESSION), 0x75) << "one learn cycle at a time";
    EXPECT_EQ(gTable->setBBUSleep(QX, LOCAL, SESSION), 0x75) << "no sleep while learning";
    control("tick 3");
    // Status and properties are separate cache entries that may go stale at different moments, so
    // the wait asks for both changes together.
    EXPECT_TRUE(eventually([&] {
        return get(status().bytes, qx_bbu_status::learnActive) == 0 &&
               get(properties().data(), qx_bbu_properties::nextLearnTime) != 0;
    })) << "the completed cycle schedules the next one";

    // Starts from the record as it now stands, so the scheduled learn time and the other fields go
    // back unchanged.
    std::vector<unsigned char> schedule = properties();
    // Seven days in seconds: 7 * 24 * 3600 = 604800.
    put(schedule.data(), qx_bbu_properties::learnPeriod, 7 * 24 * 3600);
    put(schedule.data(), qx_bbu_properties::learnDelay, 5);
    put(schedule.data(), qx_bbu_properties::learnMode, 1);
    schedule[20] = 0xA5;  // bytes the controller keeps as they are
    ASSERT_EQ(gTable->setBBUProperties(QX, schedule.data(), LOCAL, SESSION), 0);
    // The vectors are compared whole, so this also proves that byte 20 came back as 0xA5 and that
    // no untouched field moved.
    EXPECT_TRUE(eventually([&] { return properties() == schedule; }))
        << "the properties event marks the cached schedule stale";
    put(schedule.data(), qx_bbu_properties::learnMode, 3);
    EXPECT_EQ(gTable->setBBUProperties(QX, schedule.data(), LOCAL, SESSION), 0x03) << "no such learn mode";

    // Accepted here because the learn cycle has ended; the same call was refused with 0x75 while
    // it ran.
    ASSERT_EQ(gTable->setBBUSleep(QX, LOCAL, SESSION), 0);
    // No record read above shows sleep, so the test looks into the simulator's own model of the
    // controller.
    EXPECT_TRUE(modelController(0)["energyPackState"]["sleeping"].get<bool>());
    EXPECT_EQ(gTable->startBBULearn(QX, LOCAL, SESSION), 0x32) << "a sleeping pack does not learn";
}

TEST_F(EnergyPackCommands, UnknownControllersNullBuffersAndMissingPacksGetTheirCodes)
{
    const std::vector<Case> cases = commandCases();
    clearTrace();
    // Every row has to answer with the layer's own code, including those that have no library
    // form.
    for (const Case& c : cases) EXPECT_EQ(c.call(9), LAYER_NOT_IN_LIST) << c.slot;
    EXPECT_EQ(traced("opcode=0x05") + traced(" 5/"), 0) << "nothing is sent for an unknown controller";

    EXPECT_EQ(gTable->getBBUStatus(QX, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(gTable->setBBUProperties(QX, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(gTable->getBBUVpdInfo(QX, nullptr, 0, 0, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(gTable->getBBUModes(QX, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(gTable->freeBBUModes(nullptr), LAYER_NULL_FREE);

    // A failed first read of the modes leaves the list with the caller.
    _QX_BBU_MODE_LIST* list = nullptr;
    // The table is new and the modes have not been read through it, so this read goes to the
    // controller and meets the failure.
    failNext("0x05070100", 0x0C, QX);
    EXPECT_EQ(gTable->getBBUModes(QX, &list, LOCAL, SESSION), 0x0C);
    EXPECT_NE(list, nullptr);
    // Releasing the list here succeeds with 0, which shows that it is a real allocation even
    // though the read failed.
    EXPECT_EQ(gTable->freeBBUModes(list), 0);

    ASSERT_EQ(control("pack 0 absent"), "ok");
    gTable = freshTable();
    // An absent pack differs from type 7: here the status read itself fails with 0x0C, whereas
    // type 7 answers it and sets the missing flag.
    EXPECT_EQ(gTable->getBBUStatus(QX, reinterpret_cast<_QX_BBU_STATUS*>(gOut), LOCAL, SESSION), 0x0C);
    EXPECT_EQ(gTable->startBBULearn(QX, LOCAL, SESSION), 0x0C);
}

}  // namespace
