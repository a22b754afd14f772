// Gen8 enclosure and energy-pack slots: the energy-pack status, VPD and
// properties, the enclosure list, the power control of the device in an
// enclosure slot (as given, and validated against the enclosure's
// reference), and the pages the enclosure's own SCSI target answers: the
// SES configuration and status pages, standard inquiry data and the unit
// serial number.
//
// The SES configuration page is walked only within the bytes read: a
// descriptor or header that would reach past them ends the walk with what
// has been counted.

#include <cstdlib>
#include <cstring>

#include "libctlstore/gen8/Gen8CommandForms.h"
#include "libctlstore/gen8/Gen8CommandSlots.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"
#include "libsysbase/Logger.h"

using namespace records;
using namespace gen8;
namespace op = opcodes::gen8;

namespace {

constexpr uint32_t FIRST_LIST = 1024;
constexpr uint16_t ALL_ENCLOSURES = 0xFFFF;
constexpr uint32_t RECORD_PAGES = 8192;
constexpr uint32_t STATUS_PAGE = 8192;
constexpr uint32_t INQUIRY = 248;
constexpr uint32_t SERIAL = 64;
constexpr uint8_t SES_SUPPORTED_PAGES = 0, SES_CONFIGURATION = 1, SES_STATUS = 2, SES_ADDITIONAL_STATUS = 0x0A;
namespace form = opcodes::gen8::lib::form;
constexpr uint8_t LAST_COUNTED_TYPE = 25;
constexpr uint32_t COUNT_BASE = 28;
constexpr uint32_t COUNT_BYTES = 5;  // the count of element type t at byte 5 + t

constexpr Field frameWord18 = u16(18, "param.w[1]");
constexpr Field frameByte20 = u8(20, "param.b[4]");
constexpr Field frameWord20 = u16(20, "param.w[2]");
constexpr Field frameByte22 = u8(22, "param.b[6]");

// The six enclosure lists re-read, all at their needs, only when one holds
// more than one element and one outgrew its 1024 bytes.
bool growEnclosureLists(unsigned char* packet, uint32_t replies)
{
    bool several = false, larger = false;
    uint32_t needs[6] = {};
    for (uint32_t i = 0; i < replies && i < 6; ++i) {
        const void* list = descriptorData(packet, i + 2);
        needs[i] = listNeed(list);
        several = several || (list != nullptr && get(list, vx8_array_header::count) > 1);
        larger = larger || needs[i] > FIRST_LIST;
    }
    if (!several || !larger) return false;
    for (uint32_t i = 0; i < replies && i < 6; ++i) setDescriptorLength(packet, i + 2, needs[i]);
    return true;
}

// The pages an enclosure answer reads: the inquiry data and the SES
// supported-pages, configuration, additional-status and status pages. The
// make-up pages change only with the enclosure's or a slot's make-up; the
// status page carries the elements' states and readings, whose changes
// the firmware announces with its enclosure events (an element's fault, a
// sensor past its threshold, a power supply or fan that stops). Every
// event of the controller drops them, so a warm enclosure list sends none.
bool keptPage(const uint8_t* cdb)
{
    if (cdb[0] == form::SCSI_INQUIRY) return true;
    return cdb[0] == form::SCSI_RECEIVE_DIAGNOSTIC && (cdb[2] == SES_SUPPORTED_PAGES || cdb[2] == SES_CONFIGURATION ||
                                            cdb[2] == SES_ADDITIONAL_STATUS || cdb[2] == SES_STATUS);
}

// One SCSI command to the enclosure's target: the request with `cdb`, the
// data buffer of `length` bytes from the device; the route's status. The
// answer of a make-up page is kept until the controller's next event or
// write.
int sendScsi(_COMMAND_HELPER_8_PARAMETERS* params, const uint8_t* cdb, uint32_t length, void* out, const char* name,
             const char* statusLine)
{
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    unsigned char* packet = allocPacket(2);
    unsigned char* data = static_cast<unsigned char*>(std::calloc(1, length ? length : 1));
    unsigned char* request = static_cast<unsigned char*>(std::calloc(1, vx8_scsi_request::SIZE));
    int status = LAYER_NO_MEMORY;
    if (packet != nullptr && data != nullptr && request != nullptr) {
        setRegularHeader(request, vx8_scsi_request::SIZE);
        put(request, vx8_scsi_request::targetId, uint16_t(params->secondId));
        put(request, vx8_scsi_request::kind, vx8_scsi_request::TARGET_DEVICE);
        put(request, vx8_scsi_request::cdbLength, 6);
        std::memcpy(request + vx8_scsi_request::cdb.offset, cdb, 6);
        setHeader(packet, params->controllerId, 2, opcodes::gen8::lib::SCSI, 2);
        setDescriptor(packet, 0, vx8_scsi_request::SIZE, 1, request);
        setDescriptor(packet, 1, length, 2, data);
        const bool kept = keptPage(cdb) && params->bypassCache == 0;
        params->serverId[sizeof params->serverId - 1] = '\0';
        status = kept ? getVX8KeptCmd(packet, getServerId(params->serverId), params->session)
                      : repository->getVX8Cmd(packet, 0, params->session);
        logMsg(DEBUG, statusLine, name, status);
        if (status == 0) std::memcpy(out, data, length);
    }
    std::free(request);
    std::free(data);
    std::free(packet);
    return status;
}

// The SES configuration page in a configuration record, as its walk gives it.
void parseConfigurationPage(unsigned char* record)
{
    const unsigned char* page = record + encl_config::PAGE;
    constexpr uint32_t END = encl_config::PAGE_READ;
    const uint32_t subenclosures = uint32_t(page[1]) + 1;
    uint32_t at = 8, descriptors = 0, headers = 0;
    for (uint32_t d = 0; d < subenclosures; ++d) {
        if (at + 4 > END || at + 4 + page[at + 3] > END) break;
        headers += page[at + 2];
        descriptors += 4u + page[at + 3];
        at += 4u + page[at + 3];
    }
    put(record, encl_config::descriptorsLength, descriptors);
    put(record, encl_config::allHeaders, headers);
    uint16_t stored;
    std::memcpy(&stored, page + 2, sizeof stored);
    put(record, encl_config::pageLength, uint32_t(stored) + 19);
    const uint32_t primary = page[10];
    put(record, encl_config::primaryHeadersBytes, 4 * primary);
    uint32_t texts = 0;
    for (uint32_t i = 0; i < primary; ++i) {
        const uint32_t header = 8 + descriptors + 4 * i;
        if (header + 4 > END) break;
        texts += page[header + 3];
    }
    put(record, encl_config::primaryTextLength, texts);
}

}  // namespace

extern "C" {

int getGen8EnergyPackStatus(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return cachedRead(params, CachedRead("getGen8EnergyPackStatus", op::GET_ENERGY_PACK_STATUS, {32, 40, 40},
                                         {{2, 32}, {3, 40}, {4, 40}}));
}

int getGen8EnergyPackVPDInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    // Word 3 counts the first reply's elements again.
    return cachedRead(params, CachedRead("getGen8EnergyPackVPDInfo", op::GET_ENERGY_PACK_VPD_INFO, {120, 120},
                                         {{2, 120}, {3, 120, 2}}));
}

int getGen8EnergyPackProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    // Words 2 to 4 all count the first reply's elements.
    return cachedRead(params, CachedRead("getGen8EnergyPackProperties", op::GET_ENERGY_PACK_PROPS, {40, 40, 40},
                                         {{2, 40}, {3, 40, 2}, {4, 40, 2}}));
}

int genGen8EnclosureList(_COMMAND_HELPER_8_PARAMETERS* params)
{
    CachedRead read("genGen8EnclosureList", op::GET_ENCL_INFO, std::vector<uint32_t>(6, FIRST_LIST),
                    {{2, 40}, {3, 8}, {4, 8}, {5, 8}, {6, 80}, {7, 8}});
    read.mode = GEN8_MODE_DCMD;
    read.mailboxKey = params != nullptr ? uint16_t(params->secondId) : 0;
    read.grow = growEnclosureLists;
    read.lists = {2, 3, 4, 5, 6, 7};
    return cachedRead(params, read,
                      [](unsigned char* frame) { put(frame, vx8_request_frame::parameterWord, ALL_ENCLOSURES); });
}

int setGen8EnclSlotDfcDevPowerOp(_COMMAND_HELPER_8_PARAMETERS* params, uint16_t enclosureId, uint16_t slotIndex,
                                 uint8_t operation)
{
    logMsg(FUNCTION_ENTRY, " %s EnclId=%d SlotIdx=%d PowerOp=%d \n", "setGen8EnclSlotDfcDevPowerOp", enclosureId,
           slotIndex, operation);
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* frame = requestFrame(op::SET_ENCL_SLOT_POWER);
    put(frame, vx8_request_frame::parameterWord, enclosureId);
    put(frame, frameWord18, slotIndex);
    put(frame, frameByte20, operation);
    const int status = sendGen8Write(params, frame);
    if (status != 0)
        logMsg(ERROR, "  CmdHlpr8:setGen8EnclSlotDfcDevPowerOp:setVX8Cmd:rval=%d CtrlId=%d EnclId=%d SlotIdx=%d \n",
               status, params->controllerId, enclosureId, slotIndex);
    return status;
}

int setGen8EnclSlotDfcDevPowerOpNewAPI(_COMMAND_HELPER_8_PARAMETERS* params, uint16_t enclosureId, uint16_t slotIndex,
                                       uint8_t operation)
{
    const char* name = "setGen8EnclSlotDfcDevPowerOpNewAPI";
    logMsg(FUNCTION_ENTRY, " %s EnclId=%d SlotIdx=%d PowerOp=%d \n", name, enclosureId, slotIndex, operation);
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    if (slotIndex > 255) {
        logMsg(ERROR, " %s Invalid slot index: %d (must be 0-255) \n", name, slotIndex);
        return LAYER_MISSING_ARGUMENT;
    }
    if (operation > 2) {
        logMsg(ERROR, " %s Invalid power operation: %d (valid: 0=ON, 1=OFF, 2=CYCLE) \n", name, operation);
        return LAYER_MISSING_ARGUMENT;
    }
    if (getRepoHandle() == nullptr) return LAYER_NO_REPOSITORY;
    uint32_t reference = 0;
    const int resolved = getGen8EnclosureReference(params->controllerId, enclosureId, &reference, params->serverId,
                                                   params->session, nullptr, nullptr);
    if (resolved != 0 || reference == 0) {
        logMsg(ERROR, " %s Failed to resolve enclosure reference for EnclId=%d (rval=0x%x, ref=0x%x) \n", name,
               enclosureId, resolved, reference);
        return resolved != 0 ? resolved : LAYER_MISSING_ARGUMENT;
    }
    unsigned char* frame = requestFrame(op::SET_ENCL_SLOT_POWER);
    put(frame, vx8_request_frame::parameter32, reference);
    put(frame, frameWord20, slotIndex);
    put(frame, frameByte22, operation);
    logMsg(INFO, " %s NEW API Params: EnclId=%d mbox.w[0]=0x%08x, mbox.s[2]=%d, mbox.b[6]=%d \n", name, enclosureId,
           reference, slotIndex, operation);
    logMsg(DEBUG, " %s Raw mbox[0-7]: %02x %02x %02x %02x %02x %02x %02x %02x \n", name, frame[16], frame[17],
           frame[18], frame[19], frame[20], frame[21], frame[22], frame[23]);
    const int status = sendGen8Write(params, frame);
    if (status == 0)
        logMsg(INFO,
               "  CmdHlpr8:setGen8EnclSlotDfcDevPowerOpNewAPI:SUCCESS CtrlId=%d EnclId=%d EnclRef=0x%x SlotIdx=%d "
               "PowerOp=%d \n",
               params->controllerId, enclosureId, reference, slotIndex, operation);
    else
        logMsg(ERROR,
               "  CmdHlpr8:setGen8EnclSlotDfcDevPowerOpNewAPI:setVX8Cmd:rval=%d CtrlId=%d EnclId=%d EnclRef=0x%x "
               "SlotIdx=%d \n",
               status, params->controllerId, enclosureId, reference, slotIndex);
    return status;
}

int getGen8EnclConfigPages(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t pageCode, uint16_t length, void* out)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8EnclConfigPages");
    if (params == nullptr || out == nullptr) return LAYER_MISSING_ARGUMENT;
    const uint8_t cdb[6] = {form::SCSI_RECEIVE_DIAGNOSTIC, 0x01, pageCode, uint8_t(length >> 8), uint8_t(length), 0};
    return sendScsi(params, cdb, length, out, "getGen8EnclConfigPages", " %s retval=%d\n");
}

int isGen8EnclConfigSupported(_COMMAND_HELPER_8_PARAMETERS* params, struct _ENCL_CONFIG_T* config)
{
    const char* name = "isGen8EnclConfigSupported";
    logMsg(FUNCTION_ENTRY, " %s \n", name);
    if (params == nullptr || config == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* record = reinterpret_cast<unsigned char*>(config);
    const int status =
        getGen8EnclConfigPages(params, SES_CONFIGURATION, encl_config::PAGE_READ, record + encl_config::PAGE);
    logMsg(DEBUG, " %s Getting enclosure page - SES_DPO_CONFIG_DP - nRetVal=%d\n", name, status);
    if (status != 0) {
        logMsg(DEBUG, " %s Exiting retval=%d\n", name, status);
        return status;
    }
    uint16_t stored;
    std::memcpy(&stored, record + encl_config::PAGE + 2, sizeof stored);
    logMsg(DEBUG, " %s Getting enclosure page - pEnclConfig->configPageHdr.pageLen:%d\n", name, stored);
    parseConfigurationPage(record);
    return 0;
}

int getGen8EnclElementStatusInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8EnclElementStatusInfo");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* counts = static_cast<unsigned char*>(std::calloc(1, RECORD_PAGES));
    unsigned char* config = static_cast<unsigned char*>(std::calloc(1, RECORD_PAGES));
    if (counts == nullptr || config == nullptr) {
        std::free(counts);
        std::free(config);
        return LAYER_NO_MEMORY;
    }
    int status = isGen8EnclConfigSupported(params, reinterpret_cast<_ENCL_CONFIG_T*>(config));
    if (status != 0) {
        std::free(counts);
        std::free(config);
        return status;
    }
    const unsigned char* page = config + encl_config::PAGE;
    const uint32_t descriptors = uint32_t(get(config, encl_config::descriptorsLength));
    for (uint32_t i = 0; i < page[10]; ++i) {
        const uint32_t header = 8 + descriptors + 4 * i;
        if (header + 4 > encl_config::PAGE_READ) break;
        const uint8_t type = page[header];
        if (type >= 1 && type <= LAST_COUNTED_TYPE) counts[COUNT_BYTES + type] = page[header + 1];
    }
    uint32_t elements = 0;
    for (uint32_t t = 1; t <= LAST_COUNTED_TYPE; ++t) elements += counts[COUNT_BYTES + t];
    const uint32_t need = COUNT_BASE + 8 * elements;
    put(counts, u32(0, "statusPageLength"), need);
    // A status page that would not fit the record is not read: no results.
    if (need > RECORD_PAGES) {
        std::free(counts);
        std::free(config);
        return LAYER_NO_GROW;
    }
    unsigned char* statusPage = static_cast<unsigned char*>(std::calloc(1, STATUS_PAGE));
    if (statusPage == nullptr) {
        std::free(counts);
        std::free(config);
        return LAYER_NO_MEMORY;
    }
    status = getGen8EnclConfigPages(params, SES_STATUS, uint16_t(STATUS_PAGE), statusPage);
    if (status != 0) {
        std::free(counts);
        std::free(config);
        std::free(statusPage);
        return status;
    }
    params->results[0] = counts;
    params->results[1] = config;
    params->results[2] = statusPage;
    return 0;
}

int getGen8EnclInquiryData(_COMMAND_HELPER_8_PARAMETERS* params, void* out248)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8EnclInquiryData");
    if (params == nullptr || out248 == nullptr) return LAYER_MISSING_ARGUMENT;
    const uint8_t cdb[6] = {form::SCSI_INQUIRY, 0x00, 0x00, 0x00, 0xF8, 0x00};
    return sendScsi(params, cdb, INQUIRY, out248, "getGen8EnclInquiryData", " %s nRetVal:%d\n");
}

int getGen8EnclSerialNumber(_COMMAND_HELPER_8_PARAMETERS* params, void* out64)
{
    const char* name = "getGen8EnclSerialNumber";
    logMsg(FUNCTION_ENTRY, " %s \n", name);
    if (params == nullptr || out64 == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char reply[INQUIRY] = {};
    const uint8_t pages[6] = {form::SCSI_INQUIRY, 0x01, 0x00, 0x00, 0x20, 0x00};
    int status = sendScsi(params, pages, INQUIRY, reply, name, " %s nRetVal:%d\n");
    if (status != 0) return status;
    constexpr uint32_t ASKED = 32;
    bool found = false;
    for (uint32_t i = 4; i < 4u + reply[3] && i < ASKED; ++i) found = found || reply[i] == 0x80;
    if (!found) return 0;
    std::memset(reply, 0, sizeof reply);
    const uint8_t serial[6] = {form::SCSI_INQUIRY, 0x01, 0x80, 0x00, 0xF4, 0x00};
    status = sendScsi(params, serial, INQUIRY, reply, name, " %s nRetVal:%d\n");
    if (status != 0) return status;
    const uint32_t n = reply[3] < SERIAL ? reply[3] : SERIAL;
    std::memcpy(out64, reply + 4, n);
    return 0;
}
}
