// The older generation's broker: loads the four command libraries, builds
// the controller index table once, and turns controller indexes into the
// libraries' own controller ids when it sends a packet.

#include <dlfcn.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libctlstore/Repository.h"
#include "libctlstore/SoftwareRaidProducts.h"
#include "libsysbase/AnswerInputs.h"
#include "libsysbase/Logger.h"
#include "libsysbase/OutsideWait.h"

namespace {

using namespace records;

// The one signature shared by the entry points looked up in the command libraries: the whole
// request travels in the packet, and the returned word is the status. The dlsym result is cast to
// this type, so a library whose entry differs would be called wrongly without the compiler
// noticing.
typedef uint32_t (*LibraryEntry)(void* packet);

// The numbers of the first four double as indexes into gEntries, whose slots 1 and 3 stay null.
constexpr int LIB_QX = 0;
constexpr int LIB_IR2 = 2;
constexpr int LIB_IR3 = 4;
constexpr int LIB_IT = 5;
// A kind of controller, not a library: it lies past the end of gEntries, so foldedType() must turn
// it into LIB_QX before a packet is sent.
constexpr int LIB_SWR = 16;
constexpr size_t MAX_LIB_PATH = 259;

// A row's type picks its slot in gEntries, while its position in LIBRARIES picks its slot in
// gLibraryHandles. A new row therefore needs room in both arrays.
struct LibraryFile {
    int type;
    const char* file;
    const char* entry;
    const char* loaded;
    const char* failed;
};

// In loading order.
const LibraryFile LIBRARIES[] = {
    {LIB_QX, "libvorlex.so", "ProcessLibCommand", "  VXB:startupVXLib: Library loaded for Parvion SAS Controller. \n",
     "  VXB:startupVXLib: Failed to load library for Parvion SAS Controller. \n"},
    {LIB_IT, "libvorlexit.so", "ProcessLibCommandIT", "  VXB:startupVXLib:Library loaded for Sorvade IT Controller. \n",
     "  VXB:startupVXLib:Failed to load library for Sorvade IT Controller. \n"},
    {LIB_IR3, "libvorlexir-3.so", "ProcessLibCommandIR3", "  VXB:startupVXLib:Library loaded for IR-3 Controller. \n",
     "  VXB:startupVXLib:Failed to load library for IR-3 Controller. \n"},
    {LIB_IR2, "libvorlexir-2.so", "ProcessLibCommandIR2", "  VXB:startupVXLib:Library loaded for IR-2 Controller. \n",
     "  VXB:startupVXLib:Failed to load library for IR-2 Controller. \n"},
};

// Handles are kept and not closed in this broker, so the function pointers in gEntries stay valid
// and a repeated startup does not open a library twice.
void* gLibraryHandles[4];
LibraryEntry gEntries[6];
// Maps the small indexes that callers use to a library kind and that library's own controller id.
// It is rebuilt from nothing by getVXBControllerIndexTable().
VXB_CTRL_INDEX_TABLE gIndexTable;
// Bus in the first word, device and function in the second, at the same place as the controller's
// entry in gIndexTable. Only the IT, IR-3 and IR-2 listings fill it; entries listed by the QX
// library keep the 0xFF pattern.
uint32_t gPciKeys[VXB_MAX_CONTROLLERS][2];
// Fixed records at byte offsets: the QX text at 0, the IR-3 text at 128 and the IT text at 160.
char gStrVxLibVersion[192];
char gStrMacAddr[18];
std::mutex gMacGuard;
// Set at registration while the event thread may already be calling it.
std::atomic<RepositoryEventCallback> gRepositoryCallback{nullptr};

struct VXPacket {
    unsigned char bytes[vx_packet::SIZE];
};

// The packet carries its data address as an integer field, so it has to go back through uintptr_t
// before it can be used as a pointer.
void* packetData(const VXPacket& packet)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(get(packet.bytes, vx_packet::dataPointer)));
}

// Takes the library's own controller id and not a table index, which is why it can be used while
// the index table is still being built. Sending by index goes through sendPacket() instead. The
// packet starts zeroed, so fields not set here reach the library as 0.
uint32_t sendLibraryCommand(opcodes::LibraryCommand command, uint32_t controller, void* data, uint32_t length,
                            int libType, bool initialise = false)
{
    VXPacket packet{};
    put(packet.bytes, vx_packet::type, command.type);
    put(packet.bytes, vx_packet::command, command.command);
    if (initialise) put(packet.bytes, vx_packet::initFlag, 1);
    put(packet.bytes, vx_packet::controllerId, controller);
    put(packet.bytes, vx_packet::dataLength, length);
    put(packet.bytes, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(data));
    return static_cast<uint32_t>(processLibCommandCall(packet.bytes, libType));
}

// Software-RAID controllers are served by the QX library, so 16 becomes 0 and every other type is
// returned unchanged.
int foldedType(int type) { return type == LIB_SWR ? LIB_QX : type; }

// Every entry gets an index of its own, its place when it was listed, and
// keeps it there unless the table is put in another order: the place is
// looked at first, since every command asks for its controller's entry.
const VXB_CTRL_ENTRY* entryOf(uint16_t index)
{
    if (index < gIndexTable.count && index < VXB_MAX_CONTROLLERS && gIndexTable.entries[index].controllerIndex == index)
        return &gIndexTable.entries[index];
    // Reached when the place does not match the index, as after a reordering, or when the index is
    // not listed at all. Both bounds apply, so a count larger than the array cannot lead the scan
    // past its end.
    for (int i = 0; i < gIndexTable.count && i < VXB_MAX_CONTROLLERS; ++i)
        if (gIndexTable.entries[i].controllerIndex == index) return &gIndexTable.entries[i];
    return nullptr;
}

// The reply, which must have room for vx_init_reply::SIZE bytes, is cleared before the call.
// Callers walk it even after a failure, and the zeroed count then gives them no ids unless the
// library wrote some.
int initializeLibrary(unsigned char* reply, int libType)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "initializeLibrary");
    std::memset(reply, 0, vx_init_reply::SIZE);
    return static_cast<int>(sendLibraryCommand(opcodes::lib::INIT, 0, reply, vx_init_reply::SIZE, libType, true));
}

int getCtrlPCIInfo(uint32_t libControllerId, unsigned char* reply, int libType)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getCtrlPCIInfo");
    std::memset(reply, 0, qx_pci_info::SIZE);
    return static_cast<int>(
        sendLibraryCommand(opcodes::lib::CTRL_PCI_INFO, libControllerId, reply, qx_pci_info::SIZE, libType));
}

// Tells a software-RAID controller from an ordinary QX one by its product name. When the
// information cannot be read the controller counts as LIB_QX, so it is still listed.
int getSWRControllerLibType(uint32_t libControllerId, int libType)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getSWRControllerLibType");
    static unsigned char info[qx_ctrl_info::SIZE];
    std::memset(info, 0, sizeof info);
    if (sendLibraryCommand(opcodes::lib::CTRL_INFO, libControllerId, info, sizeof info, libType) != 0) return LIB_QX;
    // One byte longer than the field: a name that fills the whole width still ends in a zero,
    // which the string comparison in isSoftwareRaidProduct() needs.
    char name[qx_ctrl_info::productName.width + 1] = {};
    std::memcpy(name, at(info, qx_ctrl_info::productName.offset), qx_ctrl_info::productName.width);
    return isSoftwareRaidProduct(name) ? LIB_SWR : LIB_QX;
}

// Each library's version text has a record of its own: a copy that ran
// past it would blank the records behind it (the IR-3 text is stored after
// the IT one, which lies behind it).
const size_t VERSION_RECORD_BYTES = 32;

void storeVersion(size_t offset, const char* text)
{
    // With the offsets in use, the last record starts at 160 and 192 - 160 leaves exactly 32
    // bytes, so the second limit matters only for an offset beyond that.
    const size_t room = std::min(VERSION_RECORD_BYTES, sizeof gStrVxLibVersion - offset);
    // Cut at the record's end and padded with zeros, as a bounded copy would.
    const size_t length = strnlen(text, room);
    std::memcpy(gStrVxLibVersion + offset, text, length);
    std::memset(gStrVxLibVersion + offset + length, 0, room - length);
}

// Fetches a library's version and stores it as text in that library's record. It may be called for
// a library that did not load: the missing entry point ends it before anything is sent, and the
// record stays as it was. A failed command also leaves the record alone.
int getPackagedLibVersion(int libType)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getPackagedLibVersion");
    if (gEntries[libType] == nullptr) return LAYER_NO_ENTRY;
    const size_t offset = libType == LIB_QX ? 0 : libType == LIB_IR3 ? 128 : 160;
    if (libType == LIB_QX || libType == LIB_IT) {
        unsigned char reply[vx_version_reply::SIZE_PACKAGED + 1] = {};
        const uint32_t status =
            sendLibraryCommand(opcodes::lib::PACKAGED_VERSION, 0, reply, vx_version_reply::SIZE_PACKAGED, libType);
        if (status == 0) {
            char text[64] = {};
            char parts[7][5] = {};
            // Each text is 4 bytes wide and may fill its field without a terminator, so it is
            // copied into a 5-byte slot whose last byte stays zero. Joined, the seven parts take
            // at most 28 characters, which fits both the local buffer and the 32-byte record with
            // its terminator.
            for (uint32_t i = 0; i < 7; ++i) std::memcpy(parts[i], reply + vx_version_reply::packagedTexts.entry(i), 4);
            std::snprintf(text, sizeof text, "%s%s%s%s%s%s%s", parts[0], parts[1], parts[2], parts[3], parts[4],
                          parts[5], parts[6]);
            storeVersion(offset, text);
        }
        return static_cast<int>(status);
    }
    unsigned char reply[vx_version_reply::SIZE_SHORT + 1] = {};
    const uint32_t status = sendLibraryCommand(opcodes::lib::VERSION, 0, reply, vx_version_reply::SIZE_SHORT, libType);
    if (status == 0 && libType == LIB_IR3) {
        char head[8] = {}, tail[9] = {}, text[24] = {};
        // The first 7 bytes and the 8 after them are stored in swapped order with a dot between: a
        // reply of ABCDEFG12345678 becomes 12345678.ABCDEFG, 16 characters at most.
        std::memcpy(head, reply, 7);
        std::memcpy(tail, reply + 7, 8);
        std::snprintf(text, sizeof text, "%s.%s", tail, head);
        storeVersion(offset, text);
    }
    return static_cast<int>(status);
}

bool samePciKey(const uint32_t a[2], const uint32_t b[2]) { return a[0] == b[0] && a[1] == b[1]; }

// The library to ask is taken from the top byte of the id, so an id of 0x05000001 is put to
// library 5. Function is shifted above device in the second word: device 3, function 1 gives
// 0x0103, and two functions of one device keep different keys.
void pciKeyOf(uint32_t libControllerId, uint32_t key[2])
{
    unsigned char pci[qx_pci_info::SIZE];
    getCtrlPCIInfo(libControllerId, pci, static_cast<int>(libControllerId >> 24));
    key[0] = static_cast<uint32_t>(get(pci, qx_pci_info::bus));
    key[1] = static_cast<uint32_t>(get(pci, qx_pci_info::device)) |
             static_cast<uint32_t>(get(pci, qx_pci_info::function)) << 8;
}

// Adds a controller at the next free place and gives it that place as its index, the match that
// entryOf() tries first. Returns false without changing anything when the table is full, so the
// caller must not write a PCI key for it.
bool appendEntry(uint8_t libType, uint32_t libControllerId)
{
    // A count of 0xFF is what filling the table with 0xFF bytes leaves behind, so it is read as an
    // empty table and not as 255 controllers.
    const int n = gIndexTable.count == 0xFF ? 0 : gIndexTable.count;
    if (n >= VXB_MAX_CONTROLLERS) {
        logMsg(ERROR, "  VXB:getVXBCtrlIdxTab: controller table full, ctrlId=%u not listed \n", libControllerId);
        return false;
    }
    gIndexTable.entries[n].controllerIndex = static_cast<uint16_t>(n);
    gIndexTable.entries[n].libType = libType;
    gIndexTable.entries[n].reserved = 0xFF;
    gIndexTable.entries[n].libControllerId = libControllerId;
    gIndexTable.count = static_cast<uint8_t>(n + 1);
    return true;
}

uint32_t replyId(const unsigned char* reply, uint32_t i)
{
    return static_cast<uint32_t>(get(reply, u32(vx_init_reply::ids.entry(i), "id")));
}

// The count comes from the library, so it is capped at the number of ids the reply has room for.
// Loops that use it with replyId() cannot read past the buffer.
uint32_t replyCount(const unsigned char* reply)
{
    const uint32_t count = static_cast<uint32_t>(get(reply, vx_init_reply::count));
    return count < vx_init_reply::MAX_CONTROLLERS ? count : vx_init_reply::MAX_CONTROLLERS;
}

void initialiseFailed(int status, int libType)
{
    if (libType == LIB_IT)
        logMsg(ERROR, "   VXB:getVXBCtrlIdxTab:initLib:rval=%d Init lib failed for libType=%d\n", status, libType);
    else
        logMsg(ERROR, "  VXB:getVXBCtrlIdxTab:initLib:rval=%d Init lib failed for libType=%d\n", status, libType);
}

// A library that reports the same PCI function as an IT controller listed
// earlier sees a controller already served by the IT library.
void listDuplicateCheckedLibrary(int libType)
{
    logMsg(DEBUG, "  VXB:getVXBCtrlIdxTab: Init lib for libType=%d \n", libType);
    unsigned char reply[vx_init_reply::SIZE];
    const int status = initializeLibrary(reply, libType);
    if (status != 0) initialiseFailed(status, libType);
    // Fixed before the loop, so the search covers only what earlier libraries listed, not the
    // entries this loop adds.
    const int listedBefore = gIndexTable.count == 0xFF ? 0 : gIndexTable.count;
    for (uint32_t i = 0; i < replyCount(reply); ++i) {
        const uint32_t id = replyId(reply, i);
        uint32_t key[2];
        pciKeyOf(id, key);
        bool duplicate = false;
        for (int e = 0; e < listedBefore; ++e)
            if (gIndexTable.entries[e].libType == LIB_IT && samePciKey(gPciKeys[e], key)) duplicate = true;
        if (duplicate) continue;
        // The place the next entry will take, read before appendEntry() raises the count, so that
        // the key lands beside its own entry.
        const int n = gIndexTable.count == 0xFF ? 0 : gIndexTable.count;
        if (appendEntry(static_cast<uint8_t>(id >> 24), id)) {
            gPciKeys[n][0] = key[0];
            gPciKeys[n][1] = key[1];
        }
    }
}

// Initialises each loaded library and lists its controllers. The order matters in two ways: it
// decides the indexes, so two QX controllers and one IT controller get 0, 1 and 2, and IT must
// come before IR-3 and IR-2, whose duplicates are found by comparing with the IT entries already
// listed.
int getVXBControllerIndexTable()
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getVXBControllerIndexTable");
    // Unused entries are left as 0xFF bytes. The count is set back to 0 right after, because
    // entryOf() and the loops over the table trust it.
    std::memset(&gIndexTable, 0xFF, sizeof gIndexTable);
    std::memset(gPciKeys, 0xFF, sizeof gPciKeys);
    gIndexTable.count = 0;
    unsigned char reply[vx_init_reply::SIZE];

    if (gEntries[LIB_QX] != nullptr) {
        logMsg(DEBUG, "  VXB:getVXBCtrlIdxTab:Sleep before Initializing library for libType=0 \n");
        logMsg(PERF, "  VXB:getVXBCtrlIdxTab:Init lib for libType=0 \n");
        const int status = initializeLibrary(reply, LIB_QX);
        if (status != 0) initialiseFailed(status, LIB_QX);
        for (uint32_t i = 0; i < replyCount(reply); ++i) {
            const uint32_t id = replyId(reply, i);
            uint8_t type = static_cast<uint8_t>(id >> 24);
            // A top byte of 0 fits both an ordinary QX controller and a software-RAID one, so the
            // product name has to decide. A non-zero top byte is taken as the type directly.
            if (type == 0) type = static_cast<uint8_t>(getSWRControllerLibType(id, LIB_QX));
            appendEntry(type, id);
        }
    }
    getPackagedLibVersion(LIB_QX);

    if (gEntries[LIB_IT] != nullptr) {
        logMsg(DEBUG, "  VXB:getVXBCtrlIdxTab: Init lib for libType=5 \n");
        const int status = initializeLibrary(reply, LIB_IT);
        if (status != 0) initialiseFailed(status, LIB_IT);
        for (uint32_t i = 0; i < replyCount(reply); ++i) {
            const uint32_t id = replyId(reply, i);
            // The place for the key, taken before the append. When the table is full the append
            // fails and the key is skipped, since n would then lie past the end of gPciKeys.
            const int n = gIndexTable.count;
            if (!appendEntry(LIB_IT, id)) continue;
            pciKeyOf(id, gPciKeys[n]);
        }
    }
    getPackagedLibVersion(LIB_IT);

    if (gEntries[LIB_IR3] != nullptr) listDuplicateCheckedLibrary(LIB_IR3);
    getPackagedLibVersion(LIB_IR3);
    if (gEntries[LIB_IR2] != nullptr) listDuplicateCheckedLibrary(LIB_IR2);

    logMsg(DEBUG, "  VXB:getVXBCtrlIdxTab:#controllers listed in VX Broker is=%d \n", gIndexTable.count);
    for (int i = 0; i < gIndexTable.count; ++i)
        logMsg(DEBUG, "  VXB:getVXBCtrlIdxTab:ctrlId=%d ctrlIndex=%d libType=%d \n",
               gIndexTable.entries[i].libControllerId, gIndexTable.entries[i].controllerIndex,
               gIndexTable.entries[i].libType);
    // An empty table is an error even though libraries were loaded, so startup fails and
    // getVXBrokerHandle() hands out no function.
    return gIndexTable.count == 0 ? LAYER_NO_CONTROLLER : 0;
}

// Clears the reply before looking up the controller, so the caller has zeros to read even when the
// index is unknown.
int getEventSequenceInfo(unsigned char* reply, uint16_t controllerIndex)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getEventSequenceInfo");
    std::memset(reply, 0, qx_evt_seq_info::SIZE);
    const VXB_CTRL_ENTRY* entry = entryOf(controllerIndex);
    if (entry == nullptr) return LAYER_BAD_CONTROLLER;
    return static_cast<int>(sendLibraryCommand(opcodes::lib::EVENT_SEQ_INFO, entry->libControllerId, reply,
                                               qx_evt_seq_info::SIZE, foldedType(entry->libType)));
}

// Differs from sendLibraryCommand() in needing a second pointer: the registration input goes into
// the packet's parameter area, while the ordinary data pointer names the buffer for the answer.
int registerAENCall(unsigned char* input, unsigned char* data, uint16_t controllerIndex)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "registerAENCall");
    const VXB_CTRL_ENTRY* entry = entryOf(controllerIndex);
    if (entry == nullptr) return LAYER_BAD_CONTROLLER;
    VXPacket packet{};
    put(packet.bytes, vx_packet::type, opcodes::lib::EVENT_REGISTER.type);
    put(packet.bytes, vx_packet::command, opcodes::lib::EVENT_REGISTER.command);
    put(packet.bytes, vx_packet::controllerId, entry->libControllerId);
    put(packet.bytes, vx_packet::param16, reinterpret_cast<uintptr_t>(input));
    put(packet.bytes, vx_packet::dataLength, vx_event_registration::DATA_SIZE);
    put(packet.bytes, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(data));
    return processLibCommandCall(packet.bytes, foldedType(entry->libType));
}

// Registers each listed controller in turn. One that fails is logged and noted, and the loop goes
// on, so the result is 0 even when some or all registrations failed.
int registerControllersForEvents(uint32_t serverId)
{
    for (int i = 0; i < gIndexTable.count; ++i) {
        const VXB_CTRL_ENTRY& entry = gIndexTable.entries[i];
        unsigned char sequence[qx_evt_seq_info::SIZE];
        const int seqStatus = getEventSequenceInfo(sequence, entry.controllerIndex);
        if (seqStatus != 0) {
            logMsg(ERROR, "  VXB:getEvtSeqInfo:PLCC:rval=%d Event sequence info failed\n", seqStatus);
            // With a zeroed record the first wanted sequence number below becomes 1, so a
            // controller whose sequence information failed is still registered.
            std::memset(sequence, 0, sizeof sequence);
        }
        unsigned char input[vx_event_registration::SIZE] = {};
        unsigned char data[vx_event_registration::DATA_SIZE] = {};
        put(input, vx_event_registration::count, 1);
        put(input, vx_event_registration::controllerId, entry.libControllerId);
        put(input, vx_event_registration::localeMask, 0xFFFF);
        put(input, vx_event_registration::classMask, 0xFF);
        // Registration starts after the newest event already logged: if the newest is 41, the
        // first one asked for is 42.
        put(input, vx_event_registration::firstSequence,
            static_cast<uint32_t>(get(sequence, qx_evt_seq_info::newest) + 1));
        switch (entry.libType) {
        case LIB_QX:
        case LIB_IR2:
        case LIB_IR3:
        case LIB_IT:
        case LIB_SWR:
            put(input, vx_event_registration::callback, reinterpret_cast<uintptr_t>(&vxbAENCallBack));
            break;
        default:
            break;
        }
        const int status = registerAENCall(input, data, entry.controllerIndex);
        // Passes on the sequence number registration started from, or -1 when it failed. The value
        // is widened to long long first, so no 32-bit sequence number can be mistaken for -1.
        noteOlderEventsRegistered(serverId, entry.controllerIndex,
                                  status == 0 ? static_cast<long long>(get(input, vx_event_registration::firstSequence))
                                              : -1);
        if (status != 0)
            logMsg(ERROR, "  VXB:regForEvtInVXB:fillRegAenInInfo:rval=%d failed for libType=%d\n", status,
                   entry.libType);
        else
            logMsg(DEBUG, "  VXB:regForEvtInVXB:RegAENCall Successful for libType=%d \n", entry.libType);
    }
    return 0;
}

// Sends a caller's packet after exchanging the table index in its controller field for the
// library's own id. The packet is changed in place and keeps that id on return, so sending the
// same packet again needs the index put back first.
int sendPacket(void* data)
{
    VXPacket& packet = *static_cast<VXPacket*>(data);
    const uint16_t index = static_cast<uint16_t>(get(packet.bytes, vx_packet::controllerId));
    const VXB_CTRL_ENTRY* entry = entryOf(index);
    if (entry == nullptr) return LAYER_BAD_CONTROLLER;
    put(packet.bytes, vx_packet::controllerId, entry->libControllerId);
    const int status = processLibCommandCall(packet.bytes, foldedType(entry->libType));
    // The extra work of reading the packet back is done only when debug lines are wanted. The log
    // shows the caller's index, not the library id now in the packet.
    if (getLogLevel() & DEBUG) {
        const uint8_t type = static_cast<uint8_t>(get(packet.bytes, vx_packet::type));
        const uint8_t command = static_cast<uint8_t>(get(packet.bytes, vx_packet::command));
        if (type == 6 && command == 3) {
            unsigned char frame[dcmd_frame::SIZE] = {};
            const uint32_t length = static_cast<uint32_t>(get(packet.bytes, vx_packet::dataLength));
            // Copies no more than the packet's stated length and no more than a frame. A shorter
            // frame leaves zeros behind it, and a null data pointer logs opcode 0.
            if (packetData(packet) != nullptr)
                std::memcpy(frame, packetData(packet), length < dcmd_frame::SIZE ? length : dcmd_frame::SIZE);
            logMsg(DEBUG, "  VXB:getVXBProcessLib:DCMD_FW_call_Info: ctrl=%d DCMD=0x%x  status=0x%x \n", index,
                   static_cast<unsigned>(get(frame, dcmd_frame::opcode)), status);
        } else {
            logMsg(DEBUG,
                   "  VXB:getVXBProcessLib:VX_FW_call_Info: ctrl=%d VX_CMD_TYPE = %d VX_CMD = %d status = 0x%x \n",
                   index, type, command, status);
        }
    }
    return status;
}

}  // namespace

extern "C" {

// On failure *newest is left untouched, so a caller must check the status before using it.
int olderNewestLogged(uint16_t controllerIndex, uint32_t* newest)
{
    if (newest == nullptr) return LAYER_NULL_ARGUMENT;
    unsigned char sequence[qx_evt_seq_info::SIZE];
    const int status = getEventSequenceInfo(sequence, controllerIndex);
    if (status == 0) *newest = static_cast<uint32_t>(get(sequence, qx_evt_seq_info::newest));
    return status;
}

// The single way into the libraries, used by the broker's own commands and by forwarded packets
// alike. It accepts only the four library numbers, which also keeps the index inside gEntries; 16
// is refused here, so callers fold it first. A library that did not load is answered with
// LAYER_NO_ENTRY.
int processLibCommandCall(void* packet, int libType)
{
    if (libType != LIB_QX && libType != LIB_IR2 && libType != LIB_IR3 && libType != LIB_IT) return LAYER_NO_OWN_LIBRARY;
    if (gEntries[libType] == nullptr) return LAYER_NO_ENTRY;
    // Counted on both sides: an answer built while a command was out may
    // hold what the controller said, which no cache change announces.
    utils::AnswerInputs::liveRead();
    int status;
    {
        // The library may take its time: the request it serves holds no
        // answer slot meanwhile.
        const utils::OutsideWait waiting;
        status = static_cast<int>(gEntries[libType](packet));
    }
    utils::AnswerInputs::liveRead();
    return status;
}

}  // extern "C"

namespace {

// Writes the hardware address of the first interface that is not loopback and answers both
// queries; -1 when there is none. The text takes 17 characters and a terminator, so out needs 18
// bytes.
int readHostAddress(char* out)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    char buffer[1024];
    struct ifconf list;
    list.ifc_len = sizeof buffer;
    list.ifc_buf = buffer;
    int result = -1;
    if (ioctl(fd, SIOCGIFCONF, &list) == 0) {
        // The kernel sets ifc_len to the bytes it filled in. With the 40-byte ifreq of 64-bit
        // Linux the buffer holds 25 entries, and interfaces beyond that are not seen.
        const int count = list.ifc_len / static_cast<int>(sizeof(struct ifreq));
        for (int i = 0; i < count && result != 0; ++i) {
            struct ifreq request;
            std::memcpy(&request, buffer + i * sizeof(struct ifreq), sizeof request);
            if (std::strlen(request.ifr_name) >= IFNAMSIZ) continue;
            // Flags and hardware address share one union inside ifreq, so the loopback flag must
            // be tested before the next call overwrites it. The interface name lies outside the
            // union and serves both calls.
            if (ioctl(fd, SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_LOOPBACK)) continue;
            if (ioctl(fd, SIOCGIFHWADDR, &request) != 0) continue;
            const unsigned char* mac = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
            std::snprintf(out, 18, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
            result = 0;
        }
    }
    close(fd);
    return result;
}

}  // namespace

extern "C" {

// The host's address is read from the kernel until found once, then kept:
// it names the local server in every event and server-name look-up, and a
// socket with three ioctls each time cost more than the cached read it went
// with. Written once under the guard, before the flag; read without it after.
int vxbGetMACAddress(char* out)
{
    static std::mutex guard;
    static char kept[18];
    static std::atomic<bool> found{false};
    if (!found.load(std::memory_order_acquire)) {
        char text[18] = {};
        // A failure is not remembered: out stays unchanged and the next call searches again.
        if (readHostAddress(text) != 0) return -1;
        std::lock_guard<std::mutex> lock(guard);
        // Several threads can get this far at once. The second look at the flag lets only the
        // first of them write, so the text never changes under a thread that is already copying it
        // without the lock.
        if (!found.load(std::memory_order_relaxed)) {
            std::memcpy(kept, text, sizeof kept);
            found.store(true, std::memory_order_release);
        }
    }
    std::memcpy(out, kept, sizeof kept);
    return 0;
}

void copyVXBMacAddress(char* out, size_t size)
{
    std::lock_guard<std::mutex> guard(gMacGuard);
    std::snprintf(out, size, "%s", gStrMacAddr);
}

const char* getVXBLibVersionText(void) { return gStrVxLibVersion; }

// Loads what it can and then builds the index table. A missing library is logged and skipped, and
// startup fails only when none loads, none has its entry point or no controller is found. It can
// be called again after a failure, since open handles and a known address are reused.
int startupVXLibrary(void)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "startupVXLibrary");
    {
        std::lock_guard<std::mutex> guard(gMacGuard);
        if (gStrMacAddr[0] == '\0') vxbGetMACAddress(gStrMacAddr);
    }
    int loaded = 0, entries = 0;
    for (size_t i = 0; i < sizeof LIBRARIES / sizeof LIBRARIES[0]; ++i) {
        const LibraryFile& library = LIBRARIES[i];
        if (gLibraryHandles[i] == nullptr && std::strlen(library.file) <= MAX_LIB_PATH)
            gLibraryHandles[i] = dlopen(library.file, RTLD_LAZY);
        if (gLibraryHandles[i] == nullptr) {
            logMsg(ERROR, "%s", library.failed);
            continue;
        }
        logMsg(DEBUG, "%s", library.loaded);
        ++loaded;
        // A library that loaded but lacks the symbol leaves a null entry. It counts as loaded, yet
        // the table build passes it over.
        gEntries[library.type] = reinterpret_cast<LibraryEntry>(dlsym(gLibraryHandles[i], library.entry));
        if (gEntries[library.type] != nullptr) ++entries;
    }
    if (loaded == 0) {
        logMsg(ERROR, "  VXB:startupVXLib: No library could be loaded. \n");
        return LAYER_NO_LIBRARY;
    }
    if (entries == 0) {
        logMsg(ERROR, "  VXB:startupVXLib:Unable to get entry point function address. Exiting..\n");
        return LAYER_NO_ENTRY;
    }
    return getVXBControllerIndexTable();
}

BrokerFunction getVXBrokerHandle(BrokerRecord* record)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getVXBrokerHandle");
    // The libraries and the index table are built once per process.
    static int startup = -1;
    // Only success is remembered: after any other status the next call runs the whole startup
    // again.
    if (startup != 0) startup = startupVXLibrary();
    if (startup != 0) return nullptr;
    if (record != nullptr) record->brokerType = 0;
    return &getVXBrokerProcessLibCommand;
}

// Answers with the library to send to, so a software-RAID controller shows up as 0, just like a QX
// one. BROKER_LIBRARY_KIND is the request that tells the two apart.
int getLibraryType(uint16_t controllerIndex)
{
    const VXB_CTRL_ENTRY* entry = entryOf(controllerIndex);
    return entry ? foldedType(entry->libType) : LAYER_BAD_CONTROLLER;
}

uint32_t getControllerIdFromVXB(uint16_t controllerIndex)
{
    const VXB_CTRL_ENTRY* entry = entryOf(controllerIndex);
    return entry ? entry->libControllerId : static_cast<uint32_t>(LAYER_BAD_CONTROLLER);
}

int vxbAENCallBack(void* event)
{
    // Zeroed first, so that when no address can be found the callback gets an empty string.
    char address[18] = {};
    vxbGetMACAddress(address);
    const RepositoryEventCallback callback = gRepositoryCallback.load();
    if (callback != nullptr) callback(event, address);
    return 0;
}

// One function for all broker requests, where the operation decides what data points to and what
// the result means: a status, a count, a controller index or a yes/no value. An operation not
// listed here returns 0.
int getVXBrokerProcessLibCommand(void* data, uint32_t serverId, const char* session, uint32_t operation)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getVXBrokerProcessLibCommand");
    switch (operation) {
    case BROKER_REGISTER_EVENTS:
        // Stored before the registration, so an event that arrives while controllers are still
        // being registered already finds its receiver. A null pointer is accepted and turns
        // delivery off, as vxbAENCallBack() tests for it.
        gRepositoryCallback = reinterpret_cast<RepositoryEventCallback>(data);
        return registerControllersForEvents(serverId);
    case BROKER_CONTROLLER_LIST:
        if (data == nullptr) return LAYER_NULL_ARGUMENT;
        // Copies the table whole, unused entries included, so data must have room for a full
        // VXB_CTRL_INDEX_TABLE.
        std::memcpy(data, &gIndexTable, sizeof gIndexTable);
        return 0;
    case BROKER_CONTROLLER_COUNT:
        return gIndexTable.count;
    case BROKER_CONTROLLER_INDEX: {
        if (data == nullptr) return LAYER_NULL_ARGUMENT;
        uint32_t id;
        std::memcpy(&id, data, sizeof id);
        for (int i = 0; i < gIndexTable.count; ++i)
            if (gIndexTable.entries[i].libControllerId == id) return gIndexTable.entries[i].controllerIndex;
        return LAYER_BAD_CONTROLLER;
    }
    case BROKER_LIBRARY_KIND: {
        if (data == nullptr) return LAYER_NULL_ARGUMENT;
        VXB_LIBRARY_KIND_REQUEST* request = static_cast<VXB_LIBRARY_KIND_REQUEST*>(data);
        if (request->kind == nullptr) return LAYER_NULL_ARGUMENT;
        const VXB_CTRL_ENTRY* entry = entryOf(request->controllerIndex);
        // An unlisted controller is no error here: the result is 0 and the caller's text stays as
        // it was, so it should be set to something known beforehand. The longest names written
        // need 4 bytes with the terminator.
        if (entry == nullptr) return 0;
        switch (entry->libType) {
        case LIB_QX:
            std::strcpy(request->kind, "QX");
            break;
        // Served by the same library, but its routes are another kind's.
        case LIB_SWR:
            std::strcpy(request->kind, "SWR");
            break;
        case LIB_IR2:
            std::strcpy(request->kind, "IR2");
            break;
        case LIB_IR3:
            std::strcpy(request->kind, "IR3");
            break;
        case LIB_IT:
            std::strcpy(request->kind, "IT");
            break;
        default:
            break;
        }
        return 0;
    }
    case BROKER_DCMD_SUPPORT:
    case BROKER_PD_EVENT_SUPPORT:
    case BROKER_VALID_INDEX: {
        if (data == nullptr) return LAYER_NULL_ARGUMENT;
        uint16_t index;
        std::memcpy(&index, data, sizeof index);
        const VXB_CTRL_ENTRY* entry = entryOf(index);
        // Validity is answered first because it holds for every listed kind, while the two support
        // questions are answered 1 only for controllers of the QX library, software RAID included.
        if (operation == BROKER_VALID_INDEX) return entry != nullptr;
        if (entry == nullptr) return 0;
        const bool qxKind = entry->libType == LIB_QX || entry->libType == LIB_SWR;
        return qxKind ? 1 : 0;
    }
    case BROKER_SEND:
        if (data == nullptr) return LAYER_NULL_ARGUMENT;
        return sendPacket(data);
    default:
        return 0;
    }
}
}
