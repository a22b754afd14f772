// The enclosure routes of an older-generation controller. An enclosure is
// named by its device id; ids in the path are read strictly, so a text
// that is not a number in range is refused instead of naming enclosure
// or slot 0. The report is offered through the download route under a
// name the server makes from the controller's SAS address and the
// enclosure's number.

#include "libwebplugins/storage/EnclosurePlugin.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/storage/EnclosureRecords.h"
#include "libwebplugins/storage/FailedNvmeList.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
typedef EnclosurePlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
// EnclosureAccess::failed() also takes this value as its default, where it means that the status
// returned by commandFailed() stands.
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;

// A macro and not a string constant, because the rows below join it with their endings by literal
// concatenation at compile time; it is undefined again right after the table.
#define ENCLOSURE_PATH "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/enclosures/{enclosure_id}"
// The words at the end of the RECOVER row are the two actions that postRepairNvmeDevice compares
// the request against, so a new action has to be added in both places. That row carries no
// ANY_LEVEL, and its handler tests for full access itself.
const Route<EnclosurePlugin> ENCLOSURE_ROUTES[] = {
    {GET, ENCLOSURE_PATH, SESSION, PLUGIN_HANDLER(EnclosurePlugin, getEnclosureInfo)},
    {GET, ENCLOSURE_PATH "/operations/REPORT", SESSION, PLUGIN_HANDLER(EnclosurePlugin, getEnclosureReport)},
    // A report only writes a file of the server: every access level may.
    {POST, ENCLOSURE_PATH "/operations/REPORT", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(EnclosurePlugin, downloadEnclosureReport), "DOWNLOAD"},
    {GET, ENCLOSURE_PATH "/slots", SESSION, PLUGIN_HANDLER(EnclosurePlugin, getSlotsList)},
    {GET, ENCLOSURE_PATH "/slots/{slot_id}", SESSION, PLUGIN_HANDLER(EnclosurePlugin, getSlotInfo)},
    {GET, ENCLOSURE_PATH "/slots/{slot_id}/operations/RECOVER", SESSION,
     PLUGIN_HANDLER(EnclosurePlugin, getSlotOpRecover)},
    {POST, ENCLOSURE_PATH "/slots/{slot_id}/operations/RECOVER", SESSION,
     PLUGIN_HANDLER(EnclosurePlugin, postRepairNvmeDevice), "START STOP"},
};
#undef ENCLOSURE_PATH

// The list route has a plugin of its own, whose handler fetches the elements of its answer through
// the single-enclosure route of the table above.
const Route<EnclosuresPlugin> ENCLOSURES_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/enclosures", SESSION | KEPT,
     PLUGIN_HANDLER(EnclosuresPlugin, getEnclosuresList)},
};

// These three are compared with an entry's type, while PCIE_SWITCH below is compared with the
// sub-type. The two number ranges are separate, so a sub-type 3 or 4 has nothing to do with SGPIO
// or SMART_CARRIER.
const unsigned SGPIO = 3, SES = 2, SMART_CARRIER = 4;
const unsigned PCIE_SWITCH = 7;
// Stands for "no device" in the id fields of a device record. getEnclosuresList also writes it
// over the id of an entry it drops, so that later loops pass that entry by.
const std::uint16_t NONE_ID = 0xFFFF;
const std::size_t SERIAL_BUFFER = 256;
// Longest serial number shown for an enclosure of the basic list form; the extended form may use
// the whole buffer but its final NUL.
const std::size_t BASIC_SERIAL_LIMIT = 63;

// A flag field counts as set for any non-zero value, not just for 1.
bool bit(const void* record, const Field& field) { return get(record, field) != 0; }
// True when the preference is 0. The single GET, the report and the list must all use this same
// test together with the type and drive count, or the list would show an enclosure that its own
// route refuses.
bool hidesEmptyBackplanes() { return launcher::Preferences::get_instance()->getVirtualSGPIODisplayValue() == 0; }

// A box enclosure carries its own display number; on the basic list, where
// the sub-type is unknown, only a smart carrier is one.
bool isBox(unsigned type, unsigned subType, bool extended)
{
    // The mask has bits 1, 4 and 8 to 14 set, and these are the SES sub-types that count as boxes.
    // For sub-type 4, 0x7F12 >> 4 is 0x7F1, whose lowest bit is 1, so it is a box; for sub-type 7
    // the shift gives 0xFE, so it is not.
    if (type == SMART_CARRIER) return true;
    return extended && type == SES && ((0x7F12u >> subType) & 1) != 0 && subType <= 14;
}

// The text of a record field up to its first NUL with every white-space
// character removed, as the inquiry texts are shown.
std::string packed(const void* record, const Field& field)
{
    std::string text = recordjson::rawText(record, field);
    std::string out;
    // The cast matters: isspace is undefined for a negative value other than EOF, which a byte
    // above 0x7F becomes where char is signed. White space inside the text goes too, so "AB  12 "
    // becomes "AB12".
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}
// Swaps each unprintable byte for a blank, so the length stays the same. Applied after packed(),
// the blanks it puts in remain: a text "A", 0x01, "B" is shown as "A B".
std::string printable(std::string text)
{
    for (char& c : text)
        if (!std::isprint(static_cast<unsigned char>(c))) c = ' ';
    return text;
}

// No leading zeros are written, so 0x5 gives "0x5", unlike logicalId(), which pads to 16 digits.
// The longest result is 2 + 16 characters and a NUL, 19 bytes, which fits the buffer.
std::string hexAddress(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The enclosure's logical id: its bytes in record order on a RAID
// controller, a little-endian number on the others.
std::string logicalId(const _QX_PD_INFO& device, bool raidController)
{
    // The device record is read here through the enclosure layout qx_encl_device, whose offsets
    // count from the start of the same bytes.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&device) + qx_encl_device::logicalId.offset;
    char text[24];
    // For the bytes 50 01 02 03 04 05 06 07 this branch gives "0x5001020304050607", and the number
    // below gives "0x0706050403020150".
    if (raidController) {
        std::string out = "0x";
        for (int i = 0; i < 8; ++i) {
            std::snprintf(text, sizeof text, "%02X", bytes[i]);
            out += text;
        }
        return out;
    }
    unsigned long long value = 0;
    // Runs from the last byte to the first, so that byte 0 ends up lowest whatever the byte order
    // of the host.
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    std::snprintf(text, sizeof text, "0x%016llX", value);
    return text;
}

// A converter for the member tables below, with the same signature as recordjson::number: it shows
// the type code as its text where the other rows show a number.
json::UnknownElement enclosureType(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    return json::String(enclosureTypeText(unsigned(get(record, row.field))));
}

// An enclosure's details, from the entry of either list form.
const recordjson::Member BASIC_DETAILS[] = {
    {"deviceId", qx_encl_list::entry::deviceId, recordjson::number},
    {"connectorIndex", qx_encl_list::entry::connectorIndex, recordjson::number},
    {"enclPosition", qx_encl_list::entry::position, recordjson::number},
    {"enclosureIsfaulty", qx_encl_list::entry::isFaulty, recordjson::number},
    {"physicalDiskCount", qx_encl_list::entry::physicalDiskCount, recordjson::number},
    {"alarmCount", qx_encl_list::entry::alarmCount, recordjson::number},
    {"powerSupplyCount", qx_encl_list::entry::powerSupplyCount, recordjson::number},
    {"SIMCount", qx_encl_list::entry::simCount, recordjson::number},
    {"fanCount", qx_encl_list::entry::fanCount, recordjson::number},
    {"enclosureType", qx_encl_list::entry::type, enclosureType},
    {"slotCount", qx_encl_list::entry::slotCount, recordjson::number},
    {"tempSensorCount", qx_encl_list::entry::tempSensorCount, recordjson::number},
    {"slotOffset", qx_encl_list::entry::slotOffset, recordjson::number},
    {"maxPhysicalDeviceCountSpinup60", qx_encl_list::entry::pdCountSpinup60, recordjson::number},
};
// The names must stay the same as in BASIC_DETAILS, as enclosureInfo reads them without asking
// which form they came from. The fields behind them may differ: physicalDiskCount comes from
// driveCount here. A renamed or added member therefore has to change in both tables and in its
// readers.
const recordjson::Member EXTENDED_DETAILS[] = {
    {"deviceId", qx_encl_info_ext::deviceId, recordjson::number},
    {"connectorIndex", qx_encl_info_ext::connectorIndex, recordjson::number},
    {"enclPosition", qx_encl_info_ext::position, recordjson::number},
    {"enclosureIsfaulty", qx_encl_info_ext::isFaulty, recordjson::number},
    {"physicalDiskCount", qx_encl_info_ext::driveCount, recordjson::number},
    {"alarmCount", qx_encl_info_ext::alarmCount, recordjson::number},
    {"powerSupplyCount", qx_encl_info_ext::powerSupplyCount, recordjson::number},
    {"SIMCount", qx_encl_info_ext::simCount, recordjson::number},
    {"fanCount", qx_encl_info_ext::fanCount, recordjson::number},
    {"enclosureType", qx_encl_info_ext::type, enclosureType},
    {"slotCount", qx_encl_info_ext::slotCount, recordjson::number},
    {"tempSensorCount", qx_encl_info_ext::tempSensorCount, recordjson::number},
    {"slotOffset", qx_encl_info_ext::slotOffset, recordjson::number},
    {"maxPhysicalDeviceCountSpinup60", qx_encl_info_ext::pdCountSpinup60, recordjson::number},
};

// The entry's own flag picks the table, since the two record layouts have different offsets;
// reading a record with the other table would yield unrelated bytes under the right names.
json::Object details(const EnclosureEntry& e)
{
    json::Object d;
    if (e.extended)
        recordjson::writeMembers(d, e.record.data(), e.record.size(), EXTENDED_DETAILS);
    else
        recordjson::writeMembers(d, e.record.data(), e.record.size(), BASIC_DETAILS);
    return d;
}

// The preamble of the enclosure routes: server id, the ids of the path
// read strictly (69633, 404), the command table, and the controller's
// information and kind. stop() is the status once a step answers false.
class EnclosureAccess : public ControllerAccess {
public:
    using ControllerAccess::ControllerAccess;

    // Reads the ids first and the controller's information afterwards, so a refused id costs no
    // controller command. After false the caller returns stop(); after true, info is filled, and
    // so is kind unless withKind is false.
    bool openEnclosure(bool withKind = true)
    {
        OpenSteps steps;
        steps.listed = false;
        if (!open("{enclosure_id}", idwidth::ENCLOSURE, m_enclosure, steps)) return false;
        return readController(withKind);
    }
    // A slot the enclosure does not have, or any slot of an enclosure the
    // controller does not list, is not found.
    bool openSlot(bool withKind = true)
    {
        // The slot is looked up last, since it needs the enclosure id that openEnclosure() has
        // stored. A refusal of the slot does not pass through failed(), and stop() then falls back
        // to refusal().
        return openEnclosure(withKind) && openEnclosureSlot(enclosureId(), "{slot_id}", m_slot);
    }
    // Fills info and, on request, kind. extended() depends on it: before this call info is zeroed
    // and extended() answers false. The report download leaves out the kind, as it needs nothing
    // but the list form.
    bool readController(bool withKind)
    {
        int status = table().getControllerInfo(controllerId(), &info, server(), session());
        if (status != 0) return failed(status, "EnclPl:getEnclInfo:getCtrlInfo:nRetValue:%1% ");
        if (!withKind) return true;
        status = table().getControllerGenName(std::uint16_t(controllerId()), kind, server(), session());
        if (status != 0) return failed(status, "EnclPl:getEnclInfo:getCtrlGenName nRetValue:  %1% ");
        // The name comes back in a fixed buffer of 5 bytes, so the last one is forced to NUL
        // before kindText() makes a string of it; at most 4 characters count.
        kind[sizeof kind - 1] = '\0';
        return true;
    }
    // Records why the preamble or a later step stopped. It returns false so that the steps above
    // can return it directly, while handlers write "failed(...), stop()" and get the status from
    // the second half.
    bool failed(int status, const char* logText, Status http = SERVER_ERROR)
    {
        // commandFailed() is called in either case; a caller that names another status, such as
        // BAD_REQUEST, replaces just the HTTP status that stop() hands out.
        m_stop = commandFailed(status, logText);
        if (http != SERVER_ERROR) m_stop = http;
        m_stopped = true;
        return false;
    }
    // Two sources of refusal meet here: a step that went through failed() left its status in
    // m_stop, and the checks of the base class keep theirs behind refusal(). It has a meaning only
    // after a step has answered false.
    Status stop() const { return m_stopped ? m_stop : refusal(); }
    // A failed read of the enclosure's own device record: for an enclosure
    // the controller does not list, the answer of the enclosure's GET
    // (400); otherwise the controller's failure (500 with its status), also
    // where its list cannot be read to tell.
    bool deviceRecordFailed(std::uint16_t enclosure, int status, const char* logText)
    {
        // The arguments are evaluated before failed() runs, so the list is read again before the
        // failure is reported. This costs extra controller commands, but on the failure path
        // alone.
        return failed(status, logText, mayListEnclosure(enclosure) ? SERVER_ERROR : BAD_REQUEST);
    }

    std::uint16_t enclosureId() const { return std::uint16_t(m_enclosure); }
    std::uint16_t slotId() const { return std::uint16_t(m_slot); }
    // Tells which list form readEnclosureList is asked for, and with it which record layout the
    // entries have.
    bool extended() const { return bit(&info, qx_ctrl_info::supportExtEnclDrvCount); }
    std::string kindText() const { return kind; }

    // Zeroed until readController() succeeds.
    _QX_CTRL_INFO info = {};
    // Four characters and a NUL; compared as text with "QX" and "IT" in enclosureInfo.
    char kind[5] = {};

private:
    bool mayListEnclosure(std::uint16_t enclosure)
    {
        // Reads into a record of its own instead of using info, because getEnclosureReport gets
        // here without having called readController(). If this read fails, the basic list form is
        // tried.
        _QX_CTRL_INFO controller = {};
        const bool extended = table().getControllerInfo(controllerId(), &controller, server(), session()) == 0 &&
                              bit(&controller, qx_ctrl_info::supportExtEnclDrvCount);
        const EnclosureListRead list = readEnclosureList(table(), controllerId(), extended, server(), session());
        // "May" is meant literally: an unreadable list counts as listing the enclosure, so the
        // answer stays the controller's failure and does not blame the request.
        if (list.status != 0) return true;
        for (const EnclosureEntry& e : list.entries)
            if (e.deviceId == enclosure) return true;
        return false;
    }

    // Both ids are kept in the 32-bit form that the path readers fill; enclosureId() and slotId()
    // narrow them to the 16 bits the records use.
    std::uint32_t m_enclosure = 0;
    std::uint32_t m_slot = 0;
    Status m_stop = OK;
    // Set by failed() and not cleared again, so one EnclosureAccess serves one request.
    bool m_stopped = false;
};

// The failed device held in the request's slot, if the list holds one;
// the record lives as long as the list.
const unsigned char* slotRecord(const FailedNvmeList& list, const EnclosureAccess& access)
{
    return failedNvmeRecord(list, access.enclosureId(), access.slotId());
}

// Describes a slot by the failed device in it. The record must not be null; callers either walk
// the list or test slotRecord() first.
json::Object slotElement(const std::string& uri, const unsigned char* record)
{
    namespace failed = qx_failed_nvme_list;
    // Only the low byte of the slot number is shown: 0x0105 would read "5".
    const std::string id = std::to_string(get(record, failed::device::slotNumber) & 0xFF);
    json::Object element;
    element["self"] = elementLink(uri, "SLOT");
    json::Object& properties = element["properties"];
    properties["displayId"] = id;
    properties["slotID"] = id;
    properties["state"] = json::Null();
    properties["isConnected"] = true;
    element["uri"]["operations"] = uri + "/operation";
    return element;
}

// The request URI up to the first occurrence of the operation's path.
std::string uponUri(const std::string& uri, const char* operationPath)
{
    // Cuts off the query along with the operation:
    // ".../enclosures/12/operations/REPORT?format=txt" gives ".../enclosures/12". When the path
    // does not occur, find returns npos and the whole URI comes back.
    return uri.substr(0, uri.find(operationPath));
}

// "value" of one enclosure; false, with the not-found answer written,
// when the controller does not show it.
Status enclosureInfo(EnclosurePlugin& plugin, EnclosureAccess& access, const RestParams& params)
{
    json::Object& response = access.response();
    _COMMAND_HELPER_INFO& table = access.table();
    const char* server = access.server();
    const char* session = access.session();
    const std::uint32_t controller = access.controllerId();
    const std::uint16_t id = access.enclosureId();
    const bool extended = access.extended();
    const bool hideEmpty = hidesEmptyBackplanes();

    const EnclosureListRead list = readEnclosureList(table, controller, extended, server, session);
    // failed() returns false, which the comma operator discards; the value returned is that of
    // stop(). The same form is used for the other controller failures in this function.
    if (list.status != 0)
        return access.failed(list.status, extended ? "EnclPl:getEnclInfo:getEnclListEXT:nRetValue:%1% "
                                                   : "EnclPl:getEnclInfo:getEnclList:nRetValue:  %1% "),
               access.stop();
    // Points into list.entries, so the list has to stay alive and unchanged until the end of the
    // function.
    const EnclosureEntry* found = nullptr;
    for (const EnclosureEntry& e : list.entries) {
        // With the basic form the loop runs on, and the last visible entry of the id wins. With
        // the extended form it ends at the first match even if that one is hidden, and found then
        // stays null.
        if (e.deviceId != id) continue;
        std::uint32_t drives = 0;
        countDrivesInEnclosure(table, controller, id, server, session, drives);
        // An example: an SGPIO entry with 0 drives is hidden when the preference is 0, but shown
        // as soon as one drive is counted. Entries of other types are shown even when empty.
        const bool hidden = e.type == SGPIO && drives == 0 && hideEmpty;
        if (!hidden) found = &e;
        if (extended) break;  // the first entry of the id decides
    }
    _QX_PD_INFO device = {};
    // Read before found is tested, so an id whose device record cannot be read is answered with
    // BAD_REQUEST, whether or not the list shows it. The not-found answer is left for an id with a
    // readable record but no visible entry.
    const int deviceStatus = table.getPhysicalDeviceInfo(controller, id, &device, server, session);
    if (deviceStatus != 0)
        return access.failed(deviceStatus, "EnclPl:getEnclInfo:getPDInfo:nRetValue:%1% ", BAD_REQUEST),
               access.stop();
    if (found == nullptr) return answers::notFound(response, access.requestUri(), OK);

    const EnclosureEntry& entry = *found;
    const unsigned type = entry.type;
    // The basic entries give no sub-type; 0 keeps the sub-type tests below from matching.
    const unsigned subType = extended ? entry.subType : 0;
    const std::string kind = access.kindText();
    const bool raidController = kind == "QX";
    json::Object value;
    value["self"]["uri"] = access.requestUri();
    json::Object properties;
    // On a "QX" controller the id is displayed just as the path gave it. On the others the
    // record's enclDeviceId is used, or enclIndex where that is 0xFFFF: an id of 0xFFFF with index
    // 2 is displayed as "2".
    const auto enclDeviceId = std::uint16_t(get(&device, qx_pd_info::enclDeviceId));
    properties["displayId"] = raidController ? pathParameter(params, "{enclosure_id}")
                                             : std::to_string(enclDeviceId != NONE_ID
                                                                  ? unsigned(enclDeviceId)
                                                                  : unsigned(get(&device, qx_pd_info::enclIndex)));
    properties["deviceId"] = double(id);
    const json::Object detail = details(entry);
    value["self"]["type"] = "ENCLOSURE";
    // For the basic form this is a first value: the cabling branch below replaces it with the
    // position from the device record, so it lasts only for an SGPIO enclosure.
    if (!extended) properties["position"] = detail["enclPosition"];

    // Cabling: where the controller connector lies and what the enclosure
    // hangs on.
    _QX_SAS_CONNECTORS connectors = {};
    // Controllers of another kind skip the command and keep the zeroed connectors, which the
    // cabling step still receives when the list form is basic.
    if (kind == "QX" || kind == "IT") {
        const int status = table.getSASConnectors(controller, &connectors, server, session);
        if (status != 0) {
            // The extended form gives up here, while the basic form logs the failure and goes on.
            // The structure is cleared again for that case, as the failed call may have filled
            // part of it.
            if (extended)
                return access.failed(status, "EnclPl:getEnclInfo:getSASConnectors:nRetVal:  %1% "), access.stop();
            utils::formatted_log_t(ERROR, "EnclPl:getEnclInfo:getSASConnectors:nRetVal:  %1% ") % status;
            connectors = _QX_SAS_CONNECTORS{};
        }
    }
    // Three outcomes: SGPIO is internal by definition of its type and needs no cabling; the basic
    // form, "QX" and "IT" get connectors, status, position and location; an extended enclosure on
    // another kind of controller gets none of these members.
    if (type == SGPIO) {
        properties["location"] = "INTERNAL";
    } else if (!extended || kind == "QX" || kind == "IT") {
        json::Object cabling = enclosureCabling(table, controller, device, connectors, access.info, type, subType,
                                                server, session);
        properties["connectors"] = cabling["connectors"];
        properties["connectionStatus"] = cabling["connectionStatus"];
        properties["position"] = double(get(&device, qx_pd_info::enclPosition));
        // Asked for first because the cabling step may leave the location out; the member is then
        // written as null, so readers find it in either case.
        if (cabling.Has("enclosureLocation"))
            properties["location"] = cabling["enclosureLocation"];
        else
            properties["location"] = json::Null();
    }

    // Identity.
    const bool box = isBox(type, subType, extended);
    // A box keeps its vendor in the enclosure layout of the record, other enclosures in the common
    // inquiry field.
    properties["vendor"] = box ? packed(&device, qx_encl_device::boxVendor) : packed(&device, qx_pd_info::vendorId);
    properties["product"] = type == SGPIO ? std::string("Backplane") : packed(&device, qx_pd_info::productId);
    // packed() has to run first. The other way round, the blanks that replace unprintable bytes
    // would be removed as white space and the text would close up.
    properties["revision"] = printable(packed(&device, qx_pd_info::productRevLevel));
    // Stays "N/A" when the command fails or returns an empty text; neither stops the request.
    std::string serial = "N/A";
    char buffer[SERIAL_BUFFER] = {};
    if (table.getPhysicalDeviceSerialNumber(controller, id, std::uint16_t(get(&device, qx_pd_info::ddfInterface)),
                                            buffer, SERIAL_BUFFER, server, session) == 0 &&
        buffer[0] != '\0') {
        // Ends the text inside the buffer even if the command filled all 256 bytes, before it is
        // read as a string.
        buffer[SERIAL_BUFFER - 1] = '\0';
        std::string text(buffer);
        // A serial number of 80 characters is cut to 63 in the basic form and left whole in the
        // extended one.
        if (!extended && text.size() > BASIC_SERIAL_LIMIT) text.resize(BASIC_SERIAL_LIMIT);
        serial = printable(text);
    }
    properties["serialNumber"] = serial;
    properties["type"] = detail["enclosureType"];
    // Sub-type 0 is left out and not shown as a text.
    if (extended && subType != 0) properties["subType"] = enclosureSubTypeText(subType);
    properties["slotCount"] = detail["slotCount"];
    properties["slotOffset"] = detail["slotOffset"];

    // Elements.
    json::Object status = enclosureElementStatus(table, controller, id, server, session);
    // The const view lets the lookups below read the status without being able to add members to
    // it. The arrays tempSensor and fan are fetched without a Has() test, so
    // enclosureElementStatus has to supply them, even if empty; voltageSensors and powerSupply are
    // asked for first.
    const json::Object& elements = status;
    properties["tempSensorCount"] = detail["tempSensorCount"];
    const json::Array& temperatures = elements["tempSensor"];
    if (temperatures.Size() != 0) properties["temperatureSensors"] = temperatures;
    // This count is taken from the sensors found, unlike the temperature, fan and power supply
    // counts, which come from the list entry and may differ from the number of elements shown.
    properties["voltageSensorCount"] =
        elements.Has("voltageSensors") ? double(static_cast<const json::Array&>(elements["voltageSensors"]).Size()) : 0.0;
    if (elements.Has("voltageSensors")) properties["voltageSensors"] = elements["voltageSensors"];
    properties["powerSupplyCount"] = detail["powerSupplyCount"];
    // When no power supply is reported, the basic form carries the member as null and the extended
    // form leaves it out.
    if (elements.Has("powerSupply"))
        properties["powerSupplys"] = elements["powerSupply"];
    else if (!extended)
        properties["powerSupplys"] = json::Null();
    properties["fanCount"] = detail["fanCount"];
    const json::Array& fans = elements["fan"];
    if (fans.Size() != 0) properties["fans"] = fans;
    properties["alarmCount"] = detail["alarmCount"];
    properties["SIMCount"] = detail["SIMCount"];
    std::uint32_t drives = 0;
    // A failed count shows as 0 drives and does not stop the answer; the value is reset because
    // the call may have changed it.
    if (countDrivesInEnclosure(table, controller, id, server, session, drives) != 0) drives = 0;
    properties["physicalDeviceCount"] = double(drives);
    if (box) {
        json::Object boxInfo;
        boxInfo["displayId"] = std::to_string(get(&device, qx_pd_info::displayId));
        // The box of an extended SES enclosure with sub-type 4 is shown without a slot count; its
        // display number is still given.
        if (!(extended && type == SES && subType == 4))
            boxInfo["slotCount"] = double(get(&device, qx_pd_info::slotNumber));
        properties["box"] = boxInfo;
    }
    // Must come after the type and sub-type texts set above, as it replaces both of them for this
    // sub-type.
    if (extended && subType == PCIE_SWITCH) {
        properties["type"] = "PCI-SWITCH";
        properties["subType"] = "UNKNOWN";
    }
    properties["maxPhysicalDeviceCountSpinup60"] = detail["maxPhysicalDeviceCountSpinup60"];
    json::Object more;
    more["deviceId"] = double(id);
    properties["health"] =
        inprocess::controllerHealth(plugin, access.serverId(), access.controllerText(), access.requestUri(),
                                    "ENCLOSURE", more);
    json::Object exposure;
    exposure["isExposed"] = false;
    // Both forms get the same hostExposure value; the basic form adds it here and the extended one
    // further down, after the logical id.
    if (!extended) properties["hostExposure"] = exposure;
    properties["sasAddress1"] = hexAddress(get(&device, qx_pd_info::sasAddress0));
    // The second address is shown for a path count of exactly 2.
    if (get(&device, qx_pd_info::pathCount) == 2)
        properties["sasAddress2"] = hexAddress(get(&device, qx_pd_info::sasAddress1));
    properties["enclLogicalID"] = logicalId(device, raidController);
    if (extended) properties["hostExposure"] = exposure;
    properties["enclIndex"] = double(get(&device, qx_pd_info::enclIndex));

    answers::success(response);
    json::Object links;
    // The links are built from the URI without its query, because a path is appended to them;
    // "self" above keeps the URI as it was requested.
    links["controllers"] = uris::controllers(access.serverId());
    links["physicalDevices"] = uris::drivesBelow(uris::withoutQuery(access.requestUri()));
    links["operations"] = uris::withoutQuery(access.requestUri()) + "/operations";
    value["properties"] = properties;
    value["uris"] = links;
    response["value"] = value;
    return OK;
}

}  // namespace

EnclosurePlugin::EnclosurePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
}

EnclosurePluginProxy::EnclosurePluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, ENCLOSURE_ROUTES)
{
}

EnclosuresPlugin::EnclosuresPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
}

EnclosuresPluginProxy::EnclosuresPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, ENCLOSURES_ROUTES)
{
}

// GET .../enclosures/{enclosure_id}
Status EnclosurePlugin::getEnclosureInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        EnclosureAccess access(*this, params, response);
        // The default argument also reads the controller's kind, which enclosureInfo needs for the
        // display id, the cabling and the logical id.
        if (!access.openEnclosure()) return access.stop();
        return enclosureInfo(*this, access, params);
    });
}

// GET .../slots
Status EnclosurePlugin::getSlotsList(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        EnclosureAccess access(*this, params, response);
        // If the second test refuses, nothing has gone through failed(), and stop() passes on the
        // base class's refusal.
        if (!access.openEnclosure() || !access.listsEnclosure(access.enclosureId())) return access.stop();
        FailedNvmeList list;
        const int status = list.read(access.table(), access.controllerId(), access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "EnclPl:getSlotsList:getFailedNVMeDetails nRetValue:  %1% ");
        json::Array values;
        // Without its query, so that the slot number can be appended: from ".../slots?a=1" the
        // element of slot 3 gets ".../slots/3".
        const std::string slots = uris::withoutQuery(access.requestUri());
        list.forEach([&](const unsigned char* record) {
            namespace failed = qx_failed_nvme_list;
            // The failed devices are read for the whole controller, so those of other enclosures
            // are passed over here. An enclosure without a failed device gives an empty array and
            // still a success.
            if (get(record, failed::device::enclDeviceId) == access.enclosureId())
                values.Insert(
                    slotElement(slots + "/" + std::to_string(get(record, failed::device::slotNumber)), record));
            return true;
        });
        answers::success(response);
        response["values"] = values;
        return OK;
    });
}

// GET .../slots/{slot_id}
Status EnclosurePlugin::getSlotInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        EnclosureAccess access(*this, params, response);
        if (!access.openSlot()) return access.stop();
        FailedNvmeList list;
        const int status = list.read(access.table(), access.controllerId(), access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "EnclPl:getSlotsList:getFailedNVMeDetails nRetValue:  %1% ");
        json::Object value;
        // A slot that exists but holds no failed device is answered with success and an empty
        // object as "value"; a slot that does not exist was already refused by openSlot().
        if (const unsigned char* record = slotRecord(list, access)) value = slotElement(access.requestUri(), record);
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

// GET .../slots/{slot_id}/operations/RECOVER
Status EnclosurePlugin::getSlotOpRecover(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        EnclosureAccess access(*this, params, response);
        if (!access.openSlot()) return access.stop();
        FailedNvmeList list;
        const int status = list.read(access.table(), access.controllerId(), access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "EnclPl:getSlotsList:getFailedNVMeDetails nRetValue:  %1% ");
        // The descriptor is built for an empty slot as well, in which case slotRecord() hands it a
        // null record. The list must outlive this call, since the record points into it.
        const json::Object value = nvmeRecoverDescriptor(access.requestUri(), slotRecord(list, access));
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

// POST .../slots/{slot_id}/operations/RECOVER
Status EnclosurePlugin::postRepairNvmeDevice(const RestParams& params, const json::Object& request,
                                             json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // Tested before the path is opened, so a user without full access learns nothing about
        // which enclosures or slots exist.
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        EnclosureAccess access(*this, params, response);
        OpenSteps steps;
        steps.listed = false;
        std::uint32_t enclosure = 0, slot = 0;
        // Uses the base class's steps and not openSlot(), as the controller's information and kind
        // play no part in a recovery. The enclosure is read first because the slot is checked
        // against it.
        if (!access.open("{enclosure_id}", idwidth::ENCLOSURE, enclosure, steps) ||
            !access.openEnclosureSlot(std::uint16_t(enclosure), "{slot_id}", slot))
            return access.refusal();
        // Compared exactly and with regard to case: "start" is as invalid as any other word and
        // ends in the exception below, before a command is sent.
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        std::uint8_t code = 0;
        if (action == "START")
            code = qx_failed_nvme_list::START_RECOVERY;
        else if (action == "STOP")
            code = qx_failed_nvme_list::STOP_RECOVERY;
        else
            throw utils::InputException(ZSRC, __LINE__, "invalid Action provided by user");
        // The recovery command takes a device entry of the failed list; the enclosure and slot are
        // the two fields filled in, and the remaining bytes stay zero.
        unsigned char device[16] = {};
        put(device, qx_failed_nvme_list::device::enclDeviceId, enclosure);
        put(device, qx_failed_nvme_list::device::slotNumber, slot);
        const int status =
            access.table().recoverFailedNVMeDrive(access.controllerId(), device, code, access.server(), access.session());
        if (status != 0) throw utils::PluginException(ZSRC, __LINE__, "Action failed ", unsigned(status));
        return answers::success(response);
    });
}

// GET .../operations/REPORT
Status EnclosurePlugin::getEnclosureReport(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        EnclosureAccess access(*this, params, response);
        OpenSteps steps;
        steps.listed = false;
        std::uint32_t enclosure = 0;
        if (!access.open("{enclosure_id}", idwidth::ENCLOSURE, enclosure, steps)) return access.refusal();
        // The contents of this record are not used: the read shows that the enclosure can be
        // reached before a download is offered for it.
        _QX_PD_INFO device = {};
        const int status = access.table().getPhysicalDeviceInfo(access.controllerId(), std::uint16_t(enclosure),
                                                                &device, access.server(), access.session());
        if (status != 0)
            return access.deviceRecordFailed(std::uint16_t(enclosure), status,
                                             "EnclPl:getEnclReport:getPDInfo:nRetValue:%1% "),
                   access.stop();
        OperationDescriptor report(access.requestUri(), uponUri(access.requestUri(), "/operations/REPORT"),
                                   "ENCLOSURE", "REPORT");
        // One action, which matches the "DOWNLOAD" of the POST row in the route table.
        report.actions = {{"DOWNLOAD", true}};
        answers::success(response);
        response["value"] = report.value();
        return OK;
    });
}

// POST .../operations/REPORT
Status EnclosurePlugin::downloadEnclosureReport(const RestParams& params, const json::Object&,
                                                json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        EnclosureAccess access(*this, params, response);
        OpenSteps steps;
        steps.listed = false;
        steps.tableBeforeId = true;
        std::uint32_t enclosure = 0;
        if (!access.open("{enclosure_id}", idwidth::ENCLOSURE, enclosure, steps)) return access.refusal();
        // Needed for access.extended() below, which picks the form of the list; the kind is left
        // out as the report does not use it.
        if (!access.readController(false)) return access.stop();
        _COMMAND_HELPER_INFO& table = access.table();
        const char* server = access.server();
        const char* session = access.session();
        const std::uint32_t controller = access.controllerId();
        const auto id = std::uint16_t(enclosure);
        _QX_PD_INFO device = {};
        int status = table.getPhysicalDeviceInfo(controller, id, &device, server, session);
        if (status != 0)
            return access.deviceRecordFailed(id, status, "EnclPl:downloadEnclReport:getPDInfo:nRetValue:%1% "),
                   access.stop();
        // The query chooses between two fixed endings: "txt" gives ".txt", while anything else, a
        // missing format included, gives ".log". The text of the query itself does not reach the
        // file name.
        const std::string extension = queryText(getHTTPCommand(), "format") == "txt" ? ".txt" : ".log";
        const std::string sasAddress = inprocess::sasAddressOf(*this, access.serverId(), controller);
        // The address is part of the file name, so without it no report is made.
        if (sasAddress.empty()) return answers::failure(response);

        json::Object report;
        // The body of the report is the answer of the enclosure's own GET route, asked for inside
        // the process; a member added to enclosureInfo therefore appears in the report too.
        const Status read = inprocess::get(
            *this, utils::Conversion::trimPrefixURI(uponUri(access.requestUri(), "/operations/REPORT")), report, true);
        utils::formatted_log_t(DEBUG, "Test physicaldisk report httpStatus:%1%") % read;
        if (read != OK) return answers::failure(response);

        const bool hideEmpty = hidesEmptyBackplanes();
        const EnclosureListRead list = readEnclosureList(table, controller, access.extended(), server, session);
        if (list.status != 0)
            return access.commandFailed(list.status, list.extended
                                                         ? "EnclPl:downloadEnclReport:getEnclListEXT:nRetValue:%1% "
                                                         : "EnclPl:downloadEnclReport:getEnclList:nRetValue:  %1% ");
        // A reference into the report, so the members written below are added to the properties
        // that the GET answered. They come from the list entry under names of their own, such as
        // isFault and pdCount.
        json::Object& properties = report["value"]["properties"];
        for (const EnclosureEntry& e : list.entries) {
            if (e.deviceId != id) continue;
            std::uint32_t drives = 0;
            countDrivesInEnclosure(table, controller, id, server, session, drives);
            if (e.type == SGPIO && drives == 0 && hideEmpty) continue;
            // The extended form reports the drives just counted, the basic form the number its
            // list entry carries.
            properties["pdCount"] = double(list.extended ? drives : e.diskCount);
            properties["isFault"] = double(e.faulty);
            properties["pdCountSpinup60"] = double(e.pdCountSpinup60);
            properties["connectorIndex"] = double(e.connectorIndex);
            // As in enclosureInfo, several basic entries of one id overwrite each other and the
            // last one stands; the extended form ends with the first visible entry.
            if (list.extended) break;
        }
        properties["enclIndex"] = double(get(&device, qx_pd_info::enclIndex));

        // The name comes from the controller's address and the enclosure's
        // number, never from the path's text.
        std::string name = "json_" + sasAddress + "_enclosure_" + std::to_string(id) + extension;
        // Lowers the address as well as the fixed parts: address 5000AB, enclosure 12 and
        // format=txt give "json_5000ab_enclosure_12.txt".
        utils::StringHelper::to_lower(name);
        std::ostringstream text;
        json::Writer::Write(report, text);
        const std::string content = text.str();
        const downloads::ReportAnswer offered(access.serverId(), name, access.requestUri(),
                                              uris::controller(access.serverId(), access.controllerText()));
        if (!downloads::offerReport(*getHTTPCommand(), offered, content, response)) return answers::failure(response);
        return OK;
    });
}

// GET .../enclosures
Status EnclosuresPlugin::getEnclosuresList(const RestParams& params, const json::Object&, json::Object& response)
{
    ControllerAccess access(*this, params, response);
    OpenSteps steps;
    steps.listed = false;
    // These two callbacks replace the answers for a refused server id and a refused controller id
    // on this route; the second one gives NOT_FOUND.
    steps.serverRefusal = [](json::Object& r) { return answers::invalidUriParameter(r); };
    steps.controllerRefusal = [](json::Object& r) { return answers::failure(r, NOT_FOUND); };
    if (!access.open(steps)) return access.refusal();
    const std::uint32_t controller = access.controllerId();
    _COMMAND_HELPER_INFO& table = access.table();
    const char* server = access.server();
    const char* session = access.session();
    _QX_CTRL_INFO info = {};
    int status = table.getControllerInfo(controller, &info, server, session);
    if (status != 0) return access.commandFailed(status, "EnclsPl:getEnclList:getCtrlInfo:nRetValue:%1% ");
    // Set before the list is read, so the response already has an empty array when one of the
    // later reads fails.
    response["values"] = json::Array();
    const bool hideEmpty = hidesEmptyBackplanes();
    EnclosureListRead list =
        readEnclosureList(table, controller, bit(&info, qx_ctrl_info::supportExtEnclDrvCount), server, session);
    if (list.status != 0) return access.commandFailed(list.status, "EnclsPl:getEnclList:nRetValue:%1% ");

    // One of two multipath partners is listed: the one on the lower
    // connector, or of the lower id.
    const bool multipath = bit(&info, qx_ctrl_info::supportMultipath);
    std::vector<EnclosureEntry>& entries = list.entries;
    // A first pass marks entries as dropped, and a second one builds the answer. Erasing them here
    // instead would shift the indexes i and j.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].deviceId == NONE_ID) continue;
        _QX_PD_INFO device = {};
        status = table.getPhysicalDeviceInfo(controller, entries[i].deviceId, &device, server, session);
        // One unreadable device record fails the whole list. The record is read even without
        // multipath, so this holds for those controllers too.
        if (status != 0) return access.commandFailed(status, "EnclsPl:getEnclList:getPDInfo:nRetValue:%1% ");
        const auto partner = std::uint16_t(get(&device, qx_pd_info::enclPartnerDeviceId));
        if (partner == NONE_ID || !multipath) continue;
        // Looks only at later entries, which is enough when partners name each other: the pair is
        // settled when its first member is reached.
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            if (entries[j].deviceId != partner) continue;
            EnclosureEntry& a = entries[i];
            EnclosureEntry& b = entries[j];
            // Ids 20 and 21 on connectors 1 and 0 keep 21, the one on the lower connector; if both
            // are on connector 0, 20 is kept. The loser's id becomes NONE_ID, so neither this pass
            // nor the next handles it again.
            const bool keepFirst = a.connectorIndex != b.connectorIndex ? a.connectorIndex < b.connectorIndex
                                                                        : a.deviceId < b.deviceId;
            (keepFirst ? b : a).deviceId = NONE_ID;
            break;
        }
    }
    json::Array values;
    double count = 0;
    for (const EnclosureEntry& e : entries) {
        if (e.deviceId == NONE_ID) continue;
        std::uint32_t drives = 0;
        // An SGPIO entry whose drives cannot be counted is treated as empty, and is left out if
        // empty backplanes are hidden.
        if (countDrivesInEnclosure(table, controller, e.deviceId, server, session, drives) != 0) drives = 0;
        if (e.type == SGPIO && drives == 0 && hideEmpty) continue;
        json::Object answer;
        // Each remaining enclosure is fetched through its own GET route, so an element here has
        // the same content as the single answer. That route reads the enclosure list again, so the
        // number of controller commands grows with the number of enclosures.
        inprocess::get(*this,
                       uris::enclosureBelow(uris::controllerPath(access.serverId(), access.controllerText()),
                                            std::uint32_t(e.deviceId)),
                       answer);
        if (answer.Has("value")) values.Insert(answer["value"]);
        ++count;
    }
    answers::success(response);
    response["values"] = values;
    response["count"] = count;
    return OK;
}

}  // namespace plugins
