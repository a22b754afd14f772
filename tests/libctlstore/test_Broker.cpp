// The older broker over the simulated libraries: which controllers are
// indexed with which library type, and how packets and questions reach the
// library that serves a controller.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SimRig.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;

// The table is rebuilt before each test, and a null table ends the test before its body runs. The
// broker handle is looked up at every use, so it belongs to the current build.
class Broker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(freshTable(), nullptr); }
    BrokerFunction broker() { return getBrokerHandleFromList(0); }
};

// Takes each controller from index to library id and back again: index 2 lists 0x05000000, and
// asking for 0x05000000 must answer 2.
TEST_F(Broker, IndexesEveryOlderControllerOnceWithItsLibraryType)
{
    VXB_CTRL_INDEX_TABLE table;
    ASSERT_EQ(broker()(&table, 0, "", BROKER_CONTROLLER_LIST), 0);
    struct Expected {
        uint32_t libId;
        uint8_t libType;
        const char* kind;
        int dcmd;
        int pdEvents;
    };
    // The IT controller that the IR-3 library also reports (same PCI
    // function) is listed once, through the IT library. The software-RAID
    // controller shares the QX library but is named a kind of its own.
    const Expected expected[] = {{0x00000000, 0, "QX", 1, 1},
                                 {0x00000001, 16, "SWR", 1, 1},
                                 {0x05000000, 5, "IT", 0, 0},
                                 {0x04000001, 4, "IR3", 0, 0},
                                 {0x02000000, 2, "IR2", 0, 0}};
    // A wrong count stops the test here, before the loop relies on five entries.
    ASSERT_EQ(table.count, 5);
    EXPECT_EQ(broker()(nullptr, 0, "", BROKER_CONTROLLER_COUNT), 5);
    for (uint16_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.entries[i].controllerIndex, i);
        EXPECT_EQ(table.entries[i].libControllerId, expected[i].libId);
        EXPECT_EQ(table.entries[i].libType, expected[i].libType);
        char kind[8] = {};
        // The request carries the index in and the address of the buffer for the name; the answer
        // itself is only a status.
        VXB_LIBRARY_KIND_REQUEST request{i, kind};
        EXPECT_EQ(broker()(&request, 0, "", BROKER_LIBRARY_KIND), 0);
        EXPECT_STREQ(kind, expected[i].kind);
        uint16_t index = i;
        EXPECT_EQ(broker()(&index, 0, "", BROKER_DCMD_SUPPORT), expected[i].dcmd);
        EXPECT_EQ(broker()(&index, 0, "", BROKER_PD_EVENT_SUPPORT), expected[i].pdEvents);
        EXPECT_EQ(broker()(&index, 0, "", BROKER_VALID_INDEX), 1);
        uint32_t libId = expected[i].libId;
        EXPECT_EQ(broker()(&libId, 0, "", BROKER_CONTROLLER_INDEX), i);
    }
    // Differs from the IR-3 controller's 0x04000001 in the last bit alone, so a match on the high
    // byte would not be enough to pass.
    uint32_t unknown = 0x04000000;
    EXPECT_EQ(broker()(&unknown, 0, "", BROKER_CONTROLLER_INDEX), LAYER_BAD_CONTROLLER);
    // The first index past 0 to 4. The validity question answers it with a plain 0, not with an
    // error code.
    uint16_t outside = 5;
    EXPECT_EQ(broker()(&outside, 0, "", BROKER_VALID_INDEX), 0);
    // The list needs a table to fill, whereas the count above is asked with null and still
    // answers.
    EXPECT_EQ(broker()(nullptr, 0, "", BROKER_CONTROLLER_LIST), LAYER_NULL_ARGUMENT);
}

// The packet names the controller by its index, 3, and the call overwrites that field with the
// library's own id, 0x04000001. The trace is cleared just before, so the single line found must
// belong to this send.
TEST_F(Broker, SendsAPacketToTheServingLibraryUnderItsOwnControllerId)
{
    using namespace records;
    unsigned char pci[qx_pci_info::SIZE] = {};
    unsigned char packet[vx_packet::SIZE] = {};
    put(packet, vx_packet::type, 1);
    put(packet, vx_packet::command, 11);
    put(packet, vx_packet::controllerId, IR3);
    put(packet, vx_packet::dataLength, sizeof pci);
    put(packet, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(pci));
    clearTrace();
    EXPECT_EQ(getCOMProcessLibCommand(packet, 0, SESSION), 0);
    EXPECT_EQ(get(packet, vx_packet::controllerId), 0x04000001u);
    ASSERT_EQ(traced(), 1);
    EXPECT_NE(traceLines()[0].find("ctrl=0x04000001"), std::string::npos) << traceLines()[0];

    // The index has to be written again because the first call left the library id in the packet;
    // 7 lies beyond the five indexed controllers.
    put(packet, vx_packet::controllerId, 7);
    EXPECT_EQ(getCOMProcessLibCommand(packet, 0, SESSION), LAYER_BAD_CONTROLLER);
    EXPECT_EQ(getCOMProcessLibCommand(packet, 9, SESSION), 1) << "a server without a broker";
}

// Type 16 is the one listed for the software-RAID controller, which is served through the QX
// library; 1 and 3 belong to none of the five controllers. The packet can stay zeroed, since
// refusal depends on the type.
TEST_F(Broker, ProcessCallRefusesLibraryTypesWithoutALibrary)
{
    unsigned char packet[40] = {};
    EXPECT_EQ(processLibCommandCall(packet, 16), LAYER_NO_OWN_LIBRARY);
    EXPECT_EQ(processLibCommandCall(packet, 1), LAYER_NO_OWN_LIBRARY);
    EXPECT_EQ(processLibCommandCall(packet, 3), LAYER_NO_OWN_LIBRARY);
}

}  // namespace
