// Gen8 controller commands: the firmware/application compatibility check,
// controller information, phys and lanes, properties, suspend and resume,
// factory defaults and repurpose, personality, the component images
// (download, activation status, versions, image details), PCI information,
// the controller functions of multi-function controllers, host
// information, MPI IOC facts and SID ownership.
//
// The activation-status copy slot 131 hands out is allocated for the
// caller, like every other buffer a command hands out, so the free slots
// release it. A compatibility check runs once per controller at a time:
// a second caller waits for the first one's answer.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libctlstore/ControllerGate.h"
#include "libctlstore/gen8/Gen8CommandForms.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"
#include "libsysbase/Logger.h"

using namespace gen8;
using ctlstore::ControllerGate;
namespace op = opcodes::gen8;
namespace lib = opcodes::gen8::lib;

namespace {

constexpr std::uint32_t LIBRARY_REQUEST = 16;
constexpr std::uint32_t ACTIVATION_BYTES = 8;
constexpr std::uint32_t ACTIVATION_AT = vx8_packet::STATUS_BLOCK + 24;
constexpr std::uint32_t COMPAT_BITMAP = 64;
constexpr std::uint32_t COMPAT_BITMAP_BYTES = 60;  // behind the count
constexpr std::uint32_t COMPONENTS_FIRST = 1024;
constexpr std::uint32_t COMPONENT_LIST_LEAST = 396;
constexpr std::uint32_t COMPONENT_COUNT_AT = 142;
constexpr std::uint32_t COMPONENT_HEAD = 148;
constexpr std::uint32_t COMPONENT_SIZE = 248;
constexpr std::uint32_t IMAGE_LIST_FIRST = 256;
constexpr std::uint32_t IMAGE_SIZE = 256;
constexpr std::uint32_t PROPERTIES = 152;
constexpr std::uint32_t FUNCTION_PROPERTY = 56;

// The compatibility memo is checked and filled under the repository lock,
// the lock under which the controller's events clear it.
struct RepositoryLockHeld {
    const bool held = acquireRepoLock() == 0;
    RepositoryLockHeld() = default;
    RepositoryLockHeld(const RepositoryLockHeld&) = delete;
    RepositoryLockHeld& operator=(const RepositoryLockHeld&) = delete;
    ~RepositoryLockHeld()
    {
        if (held) releaseRepoLockQuiet();
    }
};

std::uint16_t componentCount(const void* list)
{
    std::uint16_t count;
    std::memcpy(&count, static_cast<const unsigned char*>(list) + COMPONENT_COUNT_AT, sizeof count);
    return count;
}

// A set bit among the bitmap's words in use, bits 0 and 1 of the first
// byte left out when `skipLowBits`.
bool anyBitSet(const unsigned char* bitmap, bool skipLowBits)
{
    std::uint16_t count;
    std::memcpy(&count, bitmap, sizeof count);
    std::uint32_t bytes = 4 * qx8_bitmap::words(count);
    if (bytes > COMPAT_BITMAP_BYTES) bytes = COMPAT_BITMAP_BYTES;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        const std::uint8_t byte = bitmap[qx8_bitmap::WORDS + i];
        if ((i == 0 && skipLowBits ? byte & ~0x03u : byte) != 0) return true;
    }
    return false;
}

// One query-list command of the compatibility check into `reply`.
bool compatibilityQuery(_COMMAND_HELPER_8_PARAMETERS* params, std::uint8_t kind, unsigned char* reply,
                        std::uint32_t length, int& setUp)
{
    Command command(params, CMD_DCMD, 3, op::GET_QUERY_LIST);
    if ((setUp = command.ready()) != 0) return false;
    putByte(command.frame(), 16, kind);
    command.set(2, length, 2, reply);
    command.send(Route::Read);
    return command.answered();
}

// Sends a controller operation with the controller reference.
int controllerOperation(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, std::uint32_t opcode,
                        const FrameFill& fill, bool writeRecord = true)
{
    return sendDcmd(params, name, opcode, Route::Write, true, {}, {}, fill, writeRecord);
}

// Reads into buffers allocated here; a list that outgrows its buffer is
// read again into new buffers of exactly the needed lengths.
int allocatedRead(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, std::uint32_t opcode, std::uint32_t buffers,
                  std::uint32_t first, bool regrow, bool skipEmpty, const FrameFill& fill, Route route = Route::Read)
{
    logMsg(FUNCTION_ENTRY, " %s \n", name);
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    for (void*& result : params->results) result = nullptr;
    Command command(params, CMD_DCMD, buffers + 2, opcode);
    if (command.ready() != 0) return command.ready();
    if (fill) fill(command.frame());
    void* data[2] = {};
    auto release = [&]() {
        for (std::uint32_t i = 0; i < buffers; ++i) std::free(data[i]), data[i] = nullptr;
    };
    auto allocate = [&](const std::uint32_t* lengths) {
        for (std::uint32_t i = 0; i < buffers; ++i) {
            if ((data[i] = std::calloc(1, lengths[i])) == nullptr) return false;
            command.set(i + 2, lengths[i], 2, data[i]);
        }
        return true;
    };
    const std::uint32_t firstLengths[2] = {first, first};
    if (!allocate(firstLengths)) {
        release();
        return LAYER_NO_MEMORY;
    }
    command.send(route);
    if (command.answered() && regrow) {
        std::uint32_t needs[2] = {};
        bool grow = false, empty = true;
        for (std::uint32_t i = 0; i < buffers; ++i) {
            needs[i] = listNeed(data[i]) & 0xFFFF;
            empty = empty && listCount(data[i]) == 0;
            grow = grow || needs[i] > first;
        }
        if (grow && !(skipEmpty && empty)) {
            for (std::uint32_t i = 0; i < buffers; ++i) needs[i] = needs[i] > first ? needs[i] : first;
            release();
            if (!allocate(needs)) {
                release();
                return LAYER_NO_MEMORY;
            }
            command.send(route);
        }
    }
    const int status = command.status();
    if (status == 0) {
        for (std::uint32_t i = 0; i < buffers; ++i) params->results[i] = data[i];
    } else {
        RecordWords words;
        for (std::uint8_t i = 0; i < buffers; ++i) words.push_back({std::uint8_t(i + 2), 0});
        command.record(words);
        release();
    }
    return status;
}

const char* const FUNCTION_READ_SUCCESS[] = {
    "QX8_DCMD_CTRL_FUNC_PROPERTIES_GET sucsses",
    "QX8_DCMD_CTRL_FUNC_PD_AU_MAP_GET sucsses",
    "QX8_DCMD_CTRL_FUNC_LD_MAP_GET sucsses",
    "QX8_DCMD_CTRL_FUNC_PROFILE_GET sucsses",
};

// A controller-function map sent to the controller: its header made an
// array of `elementSize` (0: its own), `length` bytes.
int setFunctionMap(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, std::uint32_t opcode, bool sendEmpty,
                   std::uint32_t elementSize, std::uint16_t recordPer)
{
    logMsg(FUNCTION_ENTRY, " %s \n", name);
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* map = static_cast<unsigned char*>(params->results[0]);
    const std::uint32_t input0 = inputLong(params, 0);
    const std::uint8_t input2 = inputByte(params, 4);
    Command command(params, CMD_DCMD, 3, opcode);
    if (command.ready() != 0) return command.ready();
    putLong(command.frame(), 16, input0);
    putByte(command.frame(), 20, input2);
    std::uint32_t length;
    if (elementSize == 0) {
        const std::uint16_t count = listCount(map);
        updateAPIHeaders(map, vx8_array_header::ARRAY, std::uint16_t(get(map, vx8_array_header::elementSize)));
        length = vx8_array_header::SIZE + 16u * count;
        if (count != 0 || sendEmpty) command.set(2, length, 1, map);
    } else {
        length = vx8_array_header::SIZE + elementSize * std::uint32_t(get(map, vx8_array_header::countCopy));
        command.set(2, length, 1, map);
        updateAPIHeaders(map, vx8_array_header::ARRAY, std::uint16_t(elementSize));
    }
    command.send(Route::Write);
    const int status = command.status();
    if (status != 0) command.record(command.length(2) != 0 ? RecordWords{{2, recordPer}} : RecordWords{});
    return status;
}

}  // namespace

extern "C" {

int isFwCompatibleWithApps(uint32_t controllerId, uint8_t* queryListCompatible, uint8_t* featureError,
                           uint8_t* featureWarning, const char*, const char* session)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "isFwCompatibleWithApps");
    if (controllerId >= 64) return LAYER_BAD_CONTROLLER;
    uint8_t* const checked = gRepoGen8FwCompList;
    uint8_t* const queryList = gRepoGen8FwCompList + 64;
    uint8_t* const error = gRepoGen8FwCompList + 128;
    uint8_t* const warning = gRepoGen8FwCompList + 192;
    // The memo's three answers of one controller.
    struct Answers {
        std::uint8_t queryList, error, warning;
    };
    const auto answer = [&](const Answers& found) {
        logMsg(DEBUG,
               "CtrlId=%d gQueryListComptability=%d gFeatureCompatibilityError=%d gFeatureCompatibilityWarning=%d\n",
               controllerId, found.queryList, found.error, found.warning);
        if (queryListCompatible != nullptr) *queryListCompatible = found.queryList;
        if (featureError != nullptr) *featureError = found.error;
        if (featureWarning != nullptr) *featureWarning = found.warning;
    };
    const auto held = [&] { return Answers{queryList[controllerId], error[controllerId], warning[controllerId]}; };
    // A memo already filled is only read, beside other readers.
    if (acquireRepoReadLock() != 0) return LAYER_LOCK;
    bool known = checked[controllerId] != 0;
    if (known) answer(held());
    releaseRepoReadLock();
    if (known) return 0;
    // The check has its controller to itself, so that a second caller waits
    // for the first one's answer, and its queries go to the library with
    // the lock let go, so that nothing else waits for them. The memo is
    // filled with the lock held alone, unless an event of the controller
    // cleared it since the check began: then its answers are this caller's.
    ControllerGate gate;
    if (ControllerGate::mayTake()) gate.take(ctlstore::Generation::Gen8, 0, controllerId, ControllerGate::Alone);
    if (acquireRepoReadLock() != 0) return LAYER_LOCK;
    known = checked[controllerId] != 0;
    Answers found = held();
    const std::uint64_t marks = gen8EntryMarks(controllerId);
    releaseRepoReadLock();
    if (known) {
        answer(found);
        return 0;
    }
    const auto keep = [&] {
        const RepositoryLockHeld locked;
        if (!locked.held || gen8EntryMarks(controllerId) != marks) return;
        checked[controllerId] = 1;
        queryList[controllerId] = found.queryList;
        error[controllerId] = found.error;
        warning[controllerId] = found.warning;
    };
    if (getRepoHandle() == nullptr) {
        keep();
        return LAYER_NO_REPOSITORY;
    }
    _COMMAND_HELPER_8_PARAMETERS own{};
    own.controllerId = controllerId;
    std::snprintf(own.session, sizeof own.session, "%s", session ? session : "");
    unsigned char reply[COMPAT_BITMAP] = {};
    int setUp = 0;
    // Each failed query leaves the answers after it as they are.
    const auto failed = [&](const char* line, int level) {
        keep();
        if (setUp != 0) return setUp;
        logMsg(level, line);
        return 0;
    };
    if (!compatibilityQuery(&own, 0, reply, 8, setUp)) {
        if (setUp == 0) found = Answers{0, 0, 0};
        return failed(" FW compatiblity failed \n", ERROR);
    }
    found.queryList = 1;
    logMsg(DEBUG, "ctrlId=%d gQueryListComptability=%d \n", controllerId, 1);
    std::memset(reply, 0, sizeof reply);
    if (!compatibilityQuery(&own, 1, reply, COMPAT_BITMAP, setUp)) {
        if (setUp == 0) found.error = found.warning = 0;
        return failed(" FW Compatiblity Error Failed\n", ERROR);
    }
    found.error = anyBitSet(reply, false);
    logMsg(DEBUG, "ctrlId=%d gFeatureCompatibilityError=%d \n", controllerId, found.error);
    std::memset(reply, 0, sizeof reply);
    if (!compatibilityQuery(&own, 2, reply, COMPAT_BITMAP, setUp)) {
        if (setUp == 0) found.warning = 0;
        return failed(" FW Compatiblity Warning failed\n", DEBUG);
    }
    found.warning = anyBitSet(reply, true);
    logMsg(DEBUG, "ctrlId=%d  gFeatureCompatibilityWarning=%d\n", controllerId, found.warning);
    keep();
    answer(found);
    return 0;
}

int getGen8ControllerInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8ControllerInfo", op::GET_CTRL_INFO, {336, 216, 256, 48, 336, 216, 56, 56}, {}};
        r.record = {{2, 0}, {3, 0}, {4, 24}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}};
        r.route = Route::CachedRefresh;
        r.regrow = {{4}};
        r.needIn16Bits = true;
        return r;
    }();
    return cachedRead(params, read);
}

int getGen8PhyInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8PhyInfo", op::GET_PHY_INFO, {2048}, {}};
        r.regrow = {{2}};
        return r;
    }();
    return cachedRead(params, read);
}

int getGen8LanesInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8LanesInfo", op::GET_LANES_INFO, {2048}, {}};
        r.mode = GEN8_MODE_DCMD;
        r.regrow = {{2}};
        return r;
    }();
    return cachedRead(params, read);
}

int setGen8ControllerProp(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8ControllerProp");
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, CMD_DCMD, 3, op::SET_CTRL_PROPS);
    if (command.ready() != 0) return command.ready();
    const int found = command.putControllerReference();
    if (found != 0) return found;
    unsigned char* properties = static_cast<unsigned char*>(params->results[0]);
    std::memcpy(properties + 8, command.frame() + 16, 4);
    updateAPIHeaders(properties, vx8_array_header::REGULAR, PROPERTIES);
    command.set(2, PROPERTIES, 1, properties);
    command.send(Route::Write);
    const int status = command.status();
    if (status != 0) command.record({{2, 152}});
    return status;
}

int suspendGen8ControllerOperations(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t operation)
{
    return controllerOperation(params, nullptr, op::SUSPEND_CTRL_OPS,
                               [operation](unsigned char* frame) { putByte(frame, 20, operation); });
}

int resumeGen8ControllerOperations(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t operation)
{
    return controllerOperation(params, "resumeGen8ControllerOperations", op::RESUME_CTRL_OPS,
                               [operation](unsigned char* frame) { putByte(frame, 20, operation); });
}

int getGen8ControllerLockKeyId(_COMMAND_HELPER_8_PARAMETERS*)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ControllerLockKeyId");
    return 0;
}

int setGen8FactoryDefaults(_COMMAND_HELPER_8_PARAMETERS* params)
{
    const std::uint8_t input = params ? inputByte(params, 4) : 0;
    return controllerOperation(
        params, "setGen8FactoryDefaults", op::SET_FACTORY_DEFAULTS,
        [input](unsigned char* frame) { putByte(frame, 20, input); }, false);
}

int getGen8ControllerPersonalityInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8ControllerPersonalityInfo", op::GET_CTRL_PERSONALITY_INFO, {128}, {{2, 48}}};
        r.mode = GEN8_MODE_DCMD;
        r.regrow = {{2}};
        return r;
    }();
    return cachedRead(params, read);
}

int setGen8ControllerPersonalityInfo(_COMMAND_HELPER_8_PARAMETERS* params, uint16_t personality, uint8_t option)
{
    return controllerOperation(params, "setGen8ControllerPersonalityInfo", op::SET_CTRL_PERSONALITY_INFO,
                               [personality, option](unsigned char* frame) {
                                   putWord(frame, 20, personality);
                                   putByte(frame, 22, option);
                               });
}

int downloadGen8ComponentImages(_COMMAND_HELPER_8_PARAMETERS* params, const void* image, uint32_t length,
                                uint8_t activationType, uint8_t mode)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "downloadGen8ComponentImages");
    // An activation of what was downloaded sends no image; a download
    // needs one.
    const bool imageless = image == nullptr && length == 0 && activationType != lib::form::DOWNLOAD;
    if (params == nullptr || (image == nullptr && !imageless)) return LAYER_MISSING_ARGUMENT;
    Command command(params, lib::IMAGE_DOWNLOAD, imageless ? 1 : 2);
    if (command.ready() != 0) return command.ready();
    unsigned char request[LIBRARY_REQUEST] = {};
    setRegularHeader(request, LIBRARY_REQUEST);
    request[8] = std::uint8_t((request[8] & ~0x03u) | (mode & 0x03u));
    request[9] = activationType;
    command.set(0, LIBRARY_REQUEST, 1, request);
    if (!imageless) command.set(1, length, 1, image);
    // The whole library status: its callers tell the library's own codes
    // (components it does not update) from the controller's.
    const int status = command.send(Route::Read);
    logMsg(DEBUG, "getVX8Cmd:downloadGen8ComponentImages: =%d\n", status);
    if (status == 0) {
        std::memcpy(&params->results[0], command.packet() + ACTIVATION_AT, ACTIVATION_BYTES);
    } else {
        command.record({{0, 0}}, false);
        std::memcpy(params->statusCopy, command.packet() + vx8_packet::STATUS_BLOCK, vx8_packet::STATUS_BLOCK_SIZE);
    }
    return status;
}

int getGen8ControllerActivationStatus(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ControllerActivationStatus");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, lib::IMAGE_DOWNLOAD, 1);
    if (command.ready() != 0) return command.ready();
    unsigned char request[LIBRARY_REQUEST] = {};
    setRegularHeader(request, LIBRARY_REQUEST);
    request[9] = 4;
    command.set(0, LIBRARY_REQUEST, 1, request);
    const int status = command.send(Route::Read);
    logMsg(DEBUG, "getVX8Cmd:getGen8ControllerActivationStatus: =%d\n", status);
    if (status == 0) {
        void* copy = std::malloc(ACTIVATION_BYTES);
        if (copy == nullptr) return LAYER_NO_MEMORY;
        std::memcpy(copy, command.packet() + ACTIVATION_AT, ACTIVATION_BYTES);
        params->results[0] = copy;
    } else {
        command.record({{0, 0}}, false);
        std::memcpy(params->statusCopy, command.packet() + vx8_packet::STATUS_BLOCK, vx8_packet::STATUS_BLOCK_SIZE);
    }
    return status;
}

int getGen8ComponentVersionInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ComponentVersionInfo");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    for (void*& result : params->results) result = nullptr;
    Command command(params, lib::COMPONENT_VERSIONS, 3);
    if (command.ready() != 0) return command.ready();
    command.set(0, COMPONENTS_FIRST, 2, nullptr);
    command.set(1, 72, 2, nullptr);
    command.set(2, 20, 2, nullptr);
    const GEN8_REPO_INFO* repository = getRepoHandle();
    params->serverId[sizeof params->serverId - 1] = '\0';
    const std::uint32_t server = getServerId(params->serverId);
    const std::uint8_t mailbox[32] = {};
    const int sent = repository->getVX8NonDcmdPassthruCmd(command.packet(), op::CACHE_KEY_COMPONENT_VERSIONS, mailbox,
                                                          0, GEN8_MODE_INTERNAL, server, params->session);
    int resent = sent;
    if (sent == 0 && command.data(0) != nullptr) {
        const std::uint16_t count = componentCount(command.data(0));
        const std::uint32_t need = COMPONENT_HEAD + COMPONENT_SIZE * count;
        // Against the buffer the answer came in: a warm read from the cache
        // already has the whole list, and asking the cache to grow it again
        // would fail.
        if (count > 1 && need > command.length(0)) {
            command.setLength(0, need);
            resent = repository->getVX8NonDcmdPassthruCmd(command.packet(), op::CACHE_KEY_COMPONENT_VERSIONS, mailbox,
                                                          1, GEN8_MODE_INTERNAL, server, params->session);
        }
    }
    int status = command.status();
    if (status == 0 && resent != 0) status = resent;
    if (status == 0)
        for (std::uint32_t i = 0; i < 3; ++i) params->results[i] = command.data(i);
    else if (!command.refused())
        command.record({{0, 0}, {1, 0}, {2, 0}}, false);
    return status;
}

int getGen8ImageComponentDetails(_COMMAND_HELPER_8_PARAMETERS* params, const void* image, uint32_t length)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ImageComponentDetails");
    if (params == nullptr || image == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, lib::IMAGE_DETAILS, 3);
    if (command.ready() != 0) return command.ready();
    void* images = std::calloc(1, IMAGE_LIST_FIRST);
    void* components = std::calloc(1, COMPONENT_LIST_LEAST);
    auto release = [&]() {
        std::free(images);
        std::free(components);
    };
    if (images == nullptr || components == nullptr) {
        release();
        return LAYER_NO_MEMORY;
    }
    command.set(0, length, 1, image);
    command.set(1, IMAGE_LIST_FIRST, 2, images);
    command.set(2, COMPONENT_LIST_LEAST, 2, components);
    int status = command.send(Route::Read) & 0xFFFF;
    if (status == 0) {
        const std::uint16_t imageCount = listCount(images);
        const std::uint16_t count = componentCount(components);
        release();
        images = components = nullptr;
        if (imageCount == 0 && count == 0) return 0;
        const std::uint32_t imageBytes = vx8_array_header::SIZE + IMAGE_SIZE * imageCount;
        const std::uint32_t componentBytes =
            count == 0 ? COMPONENT_LIST_LEAST : COMPONENT_HEAD + COMPONENT_SIZE * count;
        images = std::calloc(1, imageBytes);
        components = std::calloc(1, componentBytes);
        if (images == nullptr || components == nullptr) {
            release();
            return LAYER_NO_MEMORY;
        }
        command.set(1, imageBytes, 2, images);
        command.set(2, componentBytes, 2, components);
        status = command.send(Route::Read) & 0xFFFF;
        if (status == 0) {
            params->results[0] = images;
            params->results[1] = components;
            return 0;
        }
    }
    command.record({{0, 0}, {1, 0}}, false);
    release();
    return status;
}

int getPCIInformation(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getPCIInformation");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, lib::PCI_INFO, 1);
    if (command.ready() != 0) return command.ready();
    void* info = std::calloc(1, vx8_pci_info::SIZE);
    if (info == nullptr) return LAYER_NO_MEMORY;
    command.set(0, vx8_pci_info::SIZE, 2, info);
    const int status = command.send(Route::Kept) & 0xFFFF;
    logMsg(DEBUG, "getVX8Cmd:getPCIInformation: =%d\n", status);
    if (status == 0)
        params->results[0] = info;
    else
        std::free(info);
    return status;
}

int getGen8ControllerFunctionsInfoAll(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return allocatedRead(params, "getGen8ControllerFunctionsInfoAll", op::GET_CTRL_FUNCTIONS_INFO_ALL, 2, 1024, true,
                         false, {}, Route::Kept);
}

int getGen8ControllerFunctionsInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    const std::uint16_t input = params ? inputWord(params, 0) : 0;
    return allocatedRead(params, "getGen8ControllerFunctionsInfo", op::GET_CTRL_FUNCTIONS_INFO, 2, 96, false, false,
                         [input](unsigned char* frame) { putWord(frame, 16, input); });
}

int getGen8ControllerFunctionProperty(_COMMAND_HELPER_8_PARAMETERS* params)
{
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    CachedRead read{"getGen8ControllerFunctionProperty",
                    op::GET_CTRL_FUNCTION_PROPS,
                    {FUNCTION_PROPERTY, FUNCTION_PROPERTY, FUNCTION_PROPERTY},
                    recordRange(2, 4, 56)};
    read.route = Route::CachedRefresh;
    read.mailboxKey = inputByte(params, 0);
    const std::uint8_t input = inputByte(params, 0);
    const int status = cachedRead(params, read, [input](unsigned char* frame) { putWord(frame, 16, input); });
    if (status == 0) logMsg(DEBUG, " %s \n", FUNCTION_READ_SUCCESS[0]);
    return status;
}

int setGen8ControllerFunctionProperty(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8ControllerFunctionProperty");
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    const std::uint32_t input = inputLong(params, 0);
    return sendDcmd(params, nullptr, op::SET_CTRL_FUNCTION_PROPS, Route::Write, false,
                    {{FUNCTION_PROPERTY, 1, params->results[0]}}, {{2, 56}},
                    [input](unsigned char* frame) { putLong(frame, 16, input); });
}

int getGen8ControllerFunctionPdAUMap(_COMMAND_HELPER_8_PARAMETERS* params)
{
    const std::uint16_t input = params ? inputWord(params, 0) : 0;
    const int status = allocatedRead(
        params, "getGen8ControllerFunctionPdAUMap", op::GET_CTRL_FUNCTION_PD_AU_MAP, 2, 512, true, true,
        [input](unsigned char* frame) { putWord(frame, 16, input); }, Route::Kept);
    if (status == 0) logMsg(DEBUG, " %s \n", FUNCTION_READ_SUCCESS[1]);
    return status;
}

int setGen8ControllerFunctionPdAUMap(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return setFunctionMap(params, "setGen8ControllerFunctionPdAUMap", op::SET_CTRL_FUNCTION_PD_AU_MAP, false, 0, 16);
}

int getGen8ControllerFunctionLdMap(_COMMAND_HELPER_8_PARAMETERS* params)
{
    const std::uint16_t input = params ? inputWord(params, 0) : 0;
    const int status = allocatedRead(
        params, "getGen8ControllerFunctionLdMap", op::GET_CTRL_FUNCTION_LD_MAP, 2, 512, true, true,
        [input](unsigned char* frame) { putWord(frame, 16, input); }, Route::Kept);
    if (status == 0) logMsg(DEBUG, " %s \n", FUNCTION_READ_SUCCESS[2]);
    return status;
}

int setGen8ControllerFunctionLdMap(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return setFunctionMap(params, "setGen8ControllerFunctionLdMap", op::SET_CTRL_FUNCTION_LD_MAP, true, 4, 12);
}

int getGen8ControllerFunctionProfile(_COMMAND_HELPER_8_PARAMETERS* params)
{
    const int status = allocatedRead(params, "getGen8ControllerFunctionProfile", op::GET_CTRL_FUNCTION_PROFILE, 1, 512,
                                     true, true, {}, Route::Kept);
    if (status == 0) logMsg(DEBUG, " %s \n", FUNCTION_READ_SUCCESS[3]);
    return status;
}

int setGen8ControllerFunctionProfile(_COMMAND_HELPER_8_PARAMETERS* params)
{
    const std::uint32_t input0 = params ? inputLong(params, 0) : 0;
    const std::uint16_t input2 = params ? inputWord(params, 4) : 0;
    return sendDcmd(params, "setGen8ControllerFunctionProfile", op::SET_CTRL_FUNCTION_PROFILE, Route::Write, false, {},
                    {}, [input0, input2](unsigned char* frame) {
                        putLong(frame, 16, input0);
                        putWord(frame, 20, input2);
                    });
}

int getGen8HostInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read{"getGen8HostInfo", op::GET_HOST_INFO, {56, 12}, {{2, 0}, {3, 0}}};
    return cachedRead(params, read);
}

int getMpiIocFactsData(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getMpiIocFactsData");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* request = static_cast<unsigned char*>(std::calloc(1, 32));
    if (request == nullptr) return LAYER_NO_MEMORY;
    void* reply = std::calloc(1, 16);
    if (reply == nullptr) {
        std::free(request);
        return LAYER_NO_MEMORY;
    }
    unsigned char* facts = static_cast<unsigned char*>(std::calloc(1, 112));
    if (facts == nullptr) {
        std::free(request);
        std::free(reply);
        return LAYER_NO_MEMORY;
    }
    request[3] = 1;
    logMsg(FUNCTION_ENTRY, "__FUNCTION__ ctrlid=%d \n", params->controllerId);
    issueMPIMessagePassthru(params, request, reply, 1, 2, facts, 112);
    std::uint32_t word;
    std::memcpy(&word, facts + 32, sizeof word);
    // The passthrough pointed the results at buffers released here.
    if (params->results[0] == reply) params->results[0] = nullptr;
    if (params->results[1] == facts) params->results[1] = nullptr;
    std::free(request);
    std::free(reply);
    std::free(facts);
    return int(word & 2);
}

int getCtrlSIDOwnershipInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getCtrlSIDOwnershipInfo",
                     op::GET_CTRL_SID_OWNERSHIP_INFO,
                     {16, 16, 128, 128},
                     recordRange(2, 5, 0)};
        r.regrow = {{4, Need::Sized}, {5, Need::Sized}};
        r.regrowAll = true;
        return r;
    }();
    return cachedRead(params, read);
}

int setCtrlSIDOwnership(_COMMAND_HELPER_8_PARAMETERS* params)
{
    const std::uint8_t input = params ? inputByte(params, 0) : 0;
    return controllerOperation(params, "setCtrlSIDOwnership", op::SET_CTRL_SID_OWNERSHIP,
                               [input](unsigned char* frame) { putByte(frame, 20, input); });
}

int setGen8ControllerFactoryRepurpose(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return controllerOperation(params, "setGen8ControllerFactoryRepurpose", op::SET_CTRL_FACTORY_REPURPOSE, {}, false);
}
}
