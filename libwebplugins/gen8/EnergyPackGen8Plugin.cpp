// The energy pack of a Gen8 controller. The information route reads the
// controller's static information (is a pack fitted and supported), the
// pack's status with a battery's readings and their filled-in marks, its
// vital product data in the layout of its kind and, for a battery, its
// learn settings; the pack's health comes from the Gen8 health route in
// process. The report writes that answer to a file of the report folder
// and offers it for download.
//
// The learn delay is a number of hours, as the older generation's pack
// reads it; read as seconds it would always show 0 hours.

#include "libwebplugins/gen8/EnergyPackGen8Plugin.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

namespace gen8 {

namespace {

using namespace records;
namespace st = qx8_energy_pack_status;
namespace ds = qx8_energy_pack_detailed_status;
namespace pp = qx8_energy_pack_props;
namespace sc = qx8_supercap_vpd;
namespace bv = qx8_battery_vpd;
namespace si = qx8_ctrl_static_info;

typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
// A pack temperature or voltage equal to this value is left out of the answer. 255 is the same
// number as a signed or an unsigned 16-bit value, so one constant serves both comparisons.
const std::uint16_t NOT_REPORTED = 255;

// The text of a field up to its first zero byte, blanks removed.
std::string cleaned(const unsigned char* record, const Field& field)
{
    // The cast only satisfies the parameter type of U8ArrayToString; callers hand in const record
    // bytes.
    return utils::Conversion::U8ArrayToString(const_cast<unsigned char*>(record + field.offset), int(field.width));
}

// The text of a field up to its first zero byte, as it stands.
std::string plain(const unsigned char* record, const Field& field)
{
    // strnlen stops at the field's width, so a text that fills its field without a zero byte does
    // not run into the next field.
    const char* text = reinterpret_cast<const char*>(record + field.offset);
    return std::string(text, strnlen(text, field.width));
}

// Looks at the whole width, while plain() stops at the first zero byte. A field that starts with
// zero but holds data later therefore counts as filled and is reported with an empty text.
bool allZero(const unsigned char* record, const Field& field)
{
    for (std::uint32_t i = 0; i < field.width; ++i)
        if (record[field.offset + i] != 0) return false;
    return true;
}

// The shape shared by the readings that carry a unit: 1200 with "mV" becomes {"value": 1200,
// "unit": "mV"}. The value is passed on unscaled, so the unit must be the one the record uses.
json::Object measured(double value, const char* unit)
{
    json::Object o;
    o["value"] = json::Number(value);
    o["unit"] = unit;
    return o;
}

// "0x" and the two bytes of a version field as characters; "0x0" when
// both are zero.
std::string versionText(const unsigned char* record, const Field& field)
{
    // Bytes are appended as characters, not converted to hex digits: the characters '4' and '1'
    // give "0x41".
    const unsigned char* v = record + field.offset;
    if (v[0] == 0 && v[1] == 0) return "0x0";
    return std::string("0x") + char(v[0]) + char(v[1]);
}

// The "detail" booleans of the status bits, by bit.
struct DetailBit {
    unsigned bit;
    const char* member;
};
// The member names are part of the answer clients read. A further status bit needs only a new row
// here, unless its meaning is inverted like the one below.
const DetailBit DETAIL_BITS[] = {
    {1, "packMissing"},           {2, "isVoltageLow"},
    {3, "isTemperatureHigh"},     {4, "isChargeActive"},
    {5, "isDischargeActive"},     {6, "isLearnCycleRequested"},
    {7, "isLearnCycleActive"},    {8, "isLearnCycleFailed"},
    {9, "isLearnCycleTimeout"},   {10, "isI2cErrorsDetected"},
    {11, "isReplacePackRecommended"}, {12, "isRemainingCapacityLow"},
    {13, "isPeriodicLearnRequired"},  {14, "isLearnTransparent"},
    {15, "isSpaceFull"},          {16, "isPredictiveFailure"},
    {17, "isMicrocodeUpdateReqd"}, {18, "batteryCableFault"},
};
// The one bit reported the other way round: when it is clear, isLearnTransparent is true.
const unsigned LEARN_TRANSPARENT_BIT = 14;

// Writes a member for each row of the table, true or false, so clients find them all. A status of
// 0x12 has bits 1 and 4 set: packMissing and isChargeActive are true, and isLearnTransparent is
// true as well because bit 14 is clear.
json::Object getEnergyPackCommonDetails(const unsigned char* status)
{
    const std::uint32_t bits = std::uint32_t(get(status, st::fwStatus));
    json::Object detail;
    for (const DetailBit& d : DETAIL_BITS) {
        // The shift binds tighter than the mask, so this moves the wanted bit to position 0 and
        // then isolates it.
        const bool set = (bits >> d.bit & 1) != 0;
        detail[d.member] = d.bit == LEARN_TRANSPARENT_BIT ? !set : set;
    }
    return detail;
}

// A battery's readings, each only when its mark is set.
void getEnergyPackStatus(const unsigned char* values, const unsigned char* marks, json::Object& status)
{
    // Without both buffers no reading can be told from an unfilled one, so the status object stays
    // as it was.
    if (values == nullptr || marks == nullptr) return;
    // The marks buffer has the same layout as the readings, so one field descriptor finds both a
    // value and its mark.
    const auto marked = [&](const Field& f) { return get(marks, f) != 0; };
    // Current is signed: raw 0xFF38 must become -200 mA, not 65336, hence the narrowing to 16 bits
    // before the conversion to double.
    if (marked(ds::current)) status["current"] = measured(double(std::int16_t(get(values, ds::current))), "mA");
    if (marked(ds::gasGauge))
        status["gasGuageStatus"] = utils::Conversion::U16ToHexString(std::uint16_t(get(values, ds::gasGauge)));
    if (marked(ds::charger)) {
        static const char* const CHARGER[] = {"OFF", "COMPLETE", "Charging"};
        // The code is an index into CHARGER, so it is checked against the array's three entries
        // first; a higher code leaves the member out.
        const std::uint64_t charger = get(values, ds::charger);
        if (charger < 3) status["chargerStatus"] = CHARGER[charger];
    }
    if (marked(ds::fullChargeCapacity))
        status["fullChargeCapacity"] = measured(double(get(values, ds::fullChargeCapacity)), "mAh");
    if (marked(ds::relativeCharge))
        status["relativeStateOfCharge"] = measured(double(get(values, ds::relativeCharge)), "%");
    if (marked(ds::remainingCapacity))
        status["remainingCapacity"] = measured(double(get(values, ds::remainingCapacity)), "mAh");
}

// Returns an empty object when a buffer is missing or no setting applies; the caller then leaves
// learnInfo out of the answer altogether.
json::Object learnInfo(const unsigned char* values, const unsigned char* applies)
{
    json::Object learn;
    if (values == nullptr || applies == nullptr) return learn;
    if (get(applies, pp::autoLearnMode) != 0) {
        static const char* const MODES[] = {"AUTO", "DISABLED", "warning"};
        const std::uint64_t mode = get(values, pp::autoLearnMode);
        if (mode < 3) learn["mode"] = MODES[mode];
    }
    // Unlike the mode and the delay, the interval has its mark in a field of its own, not in the
    // field that holds the value.
    if (get(applies, pp::intervalApplies) != 0) {
        // The interval is in seconds and is split no further than hours; year, month and day stay
        // 0. For example, 90061 gives hour 25, minute 1, second 1.
        const unsigned v = unsigned(get(values, pp::learnInterval));
        json::Object interval;
        interval["year"] = json::Number(0);
        interval["month"] = json::Number(0);
        interval["day"] = json::Number(0);
        interval["hour"] = json::Number(v / 3600);
        interval["minute"] = json::Number(v % 3600 / 60);
        interval["second"] = json::Number(v % 60);
        learn["interval"] = interval;
    }
    if (get(applies, pp::learnDelay) != 0) learn["delayInHours"] = json::Number(double(get(values, pp::learnDelay)));
    return learn;
}

// Turns the URI of a report operation into that of the energy pack it belongs to:
// ".../energypack/operations/REPORT" becomes ".../energypack". A URI without that part comes back
// unchanged.
std::string beforeReportOperation(const std::string& uri)
{
    const std::size_t at = uri.find("/operations/REPORT");
    return at == std::string::npos ? uri : uri.substr(0, at);
}

}  // namespace

// Serves two records: the pack status gives the type in the properties, the vital product data
// gives the type in the vpd entry. Codes from 3 up read "UNKNOWN".
std::string getGen8EnergyPackType(std::uint8_t code)
{
    static const char* const TYPES[] = {"NoPack", "Supercapacitor", "Battery"};
    return code < 3 ? TYPES[code] : "UNKNOWN";
}

// The order of the names must agree with the numbers tested in getGen8EnergyPackInfo, where 1, 2
// and 4 are supercapacitors and 3 is the battery.
std::string getGen8EnergyPackSubType(std::uint8_t code)
{
    static const char* const SUB_TYPES[] = {"NoPack", "SUPERCAP-MODULE-1", "SUPERCAP-MODULE-2", "BATTERY-MODULE-3",
                                            "SUPERCAP-MODULE-4"};
    return code < 5 ? SUB_TYPES[code] : "UNKNOWN";
}

// Unpacks the day, month and year bits of a 16-bit date and appends the caller's ending to
// midnight of that day.
std::string energyPackDate(std::uint16_t field, const char* end)
{
    const unsigned day = unsigned(get(&field, qx8_pack_date::day));
    const unsigned month = unsigned(get(&field, qx8_pack_date::month));
    const unsigned code = unsigned(get(&field, qx8_pack_date::year));
    // Two-digit years turn at 80: code 85 gives 1985 and code 14 gives 2014. Codes of 100 and more
    // are no two-digit year and give year 0.
    const unsigned year = code >= 100 ? 0 : code >= 80 ? 1900 + code : 2000 + code;
    return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + "T00:00:00" + end;
}

// Reads one supercapacitor record into two places: the design object, and one entry appended to
// the vpd array. v must not be null and must cover the supercapacitor layout; the caller skips
// this call when it has no data.
void getGen8EnergyPackSuperCapDesignInfo(const unsigned char* v, json::Object& design, json::Array& entries)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8EnergyPackSuperCapDesignInfo");
    // The serial is stored high byte first, so it is put together by hand: bytes 0x01 0x02 give
    // 258, printed as "00258". The largest value, 65535, has five digits and fits the buffer with
    // its terminator.
    const unsigned serialNumber = unsigned(v[sc::serial.offset]) << 8 | v[sc::serial.offset + 1];
    char serial[8];
    std::snprintf(serial, sizeof serial, "%05u", serialNumber);
    const std::string date = energyPackDate(std::uint16_t(get(v, sc::date)), "Z");
    design["vendor"] = cleaned(v, sc::vendor);
    design["deviceName"] = cleaned(v, sc::deviceName);
    // Zero means there is no serial; the member is then absent here and in the entry below,
    // instead of showing "00000".
    if (serialNumber != 0) design["serial"] = std::string(serial);
    design["moduleVersion"] = cleaned(v, sc::moduleVersion);
    design["chemistry"] = cleaned(v, sc::chemistry);
    // A constant of the answer, independent of the learn-transparent bit in the pack status.
    json::Object mode;
    mode["isAutoLearnTransparent"] = true;
    design["mode"] = mode;
    design["capacity"] = measured(double(get(v, sc::capacity)), "mF");
    design["voltage"] = measured(double(get(v, sc::voltage)), "mV");
    design["mfgDate"] = date;

    json::Object entry;
    if (serialNumber != 0) entry["serial"] = std::string(serial);
    entry["deviceName"] = cleaned(v, sc::deviceName);
    entry["moduleVersion"] = cleaned(v, sc::moduleVersion);
    entry["type"] = getGen8EnergyPackType(std::uint8_t(get(v, sc::type)));
    entry["pcbVersion"] = versionText(v, sc::pcbVersion);
    entry["pcbAssm"] = cleaned(v, sc::pcbAssembly);
    entry["packVersion"] = versionText(v, sc::packVersion);
    entry["packAssm"] = cleaned(v, sc::packAssembly);
    entry["mfgDate"] = date;
    // plain() keeps the vendor's blanks, which cleaned() would remove.
    if (!allZero(v, sc::vendorInfo)) entry["vendorInfo"] = plain(v, sc::vendorInfo);
    entries.Insert(entry);
}

// The battery counterpart of the supercapacitor reader, with the same two outputs but its own
// layout: offsets from the two descriptor namespaces must not be mixed.
void getGen8EnergyPackOEMDesignInfo(const unsigned char* v, json::Object& design, json::Array& entries)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8EnergyPackOEMDesignInfo");
    const unsigned char* s = v + bv::serial.offset;
    char serial[8];
    // A battery's serial is shown as hex in stored byte order: bytes 0x0a 0x1f give "0x0a1f".
    // Those six characters and the terminator fit the eight bytes.
    std::snprintf(serial, sizeof serial, "0x%02x%02x", s[0], s[1]);
    const bool hasSerial = s[0] != 0 || s[1] != 0;
    const std::string date = energyPackDate(std::uint16_t(get(v, bv::date)), "");
    design["vendor"] = cleaned(v, bv::vendor);
    design["deviceName"] = plain(v, bv::deviceName);
    if (hasSerial) design["serial"] = std::string(serial);
    design["moduleVersion"] = cleaned(v, bv::moduleVersion);
    design["chemistry"] = cleaned(v, bv::chemistry);
    json::Object mode;
    mode["isAutoLearnTransparent"] = true;
    design["mode"] = mode;
    design["capacity"] = measured(double(get(v, bv::capacity)), "mF");
    design["voltage"] = measured(double(get(v, bv::voltage)), "mV");
    design["mfgDate"] = date;

    json::Object entry;
    if (hasSerial) entry["serial"] = std::string(serial);
    entry["type"] = getGen8EnergyPackType(std::uint8_t(get(v, bv::type)));
    // These members are not read from the battery record; they are kept so that an entry has the
    // same member names for both kinds of pack.
    for (const char* empty : {"pcbVersion", "pcbAssm", "packVersion", "packAssm"}) entry[empty] = "";
    entry["mfgDate"] = date;
    entry["deviceName"] = plain(v, bv::deviceName);
    entry["moduleVersion"] = cleaned(v, bv::moduleVersion);
    if (!allZero(v, bv::vendorInfo)) entry["vendorInfo"] = plain(v, bv::vendorInfo);
    entries.Insert(entry);
}

}  // namespace gen8

namespace {

using namespace routes;
using namespace gen8;

#define EP8(member) PLUGIN_HANDLER(EnergyPackGen8Plugin, member)
// A string literal, so that the operation routes can append their suffix by literal concatenation.
#define EP8_PATH "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/energypack"

// Binds method and path to a handler. The POST row names the "DOWNLOAD" action, which must stay
// the same as the one offered by getGen8EnergyPackReport.
const Route<EnergyPackGen8Plugin> ENERGY_PACK_GEN8_ROUTES[] = {
    {GET, EP8_PATH, SESSION, EP8(getGen8EnergyPackInfo)},
    {GET, EP8_PATH "/operations/REPORT", SESSION, EP8(getGen8EnergyPackReport)},
    // Writing a report changes nothing on the controller.
    {POST, EP8_PATH "/operations/REPORT", SESSION | ANY_LEVEL, EP8(downloadGen8EnergyPackReport), "DOWNLOAD"},
};

#undef EP8
#undef EP8_PATH

}  // namespace

EnergyPackGen8Plugin::EnergyPackGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "EnergyPackGen8Plugin");
}

EnergyPackGen8Plugin::~EnergyPackGen8Plugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~EnergyPackGen8Plugin"); }

EnergyPackGen8PluginProxy::EnergyPackGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, ENERGY_PACK_GEN8_ROUTES)
{
}

EnergyPackGen8Plugin::Status EnergyPackGen8Plugin::getGen8EnergyPackInfo(const RestParams& params,
                                                                        const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        // The command table and the parameter block are used only after a successful open;
        // otherwise the refusal is the answer.
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        // One block serves all the reads below, and the meaning of its results changes with each:
        // the static info in 0; then pack status, readings and marks in 0, 1 and 2; then the vital
        // product data in 0; then learn values and their marks in 0 and 1.
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8ControllerInfo(&block);
        if (status != 0) return access.commandFailed(status, "EPGen8Pl::getGen8EPInfo:getGen8Ctrlinfo:failed:nRetValue:%1%");
        const void* info = block.results[0];
        // Missing static information, no pack fitted and no pack support share one answer, and no
        // pack command is sent in those cases.
        if (info == nullptr || get(info, si::energyPackPresent) == 0 || get(info, si::supportEnergyPack) == 0)
            return answers::notFound(response, access.requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);

        // Each read replaces the block's buffers: keep copies of what is read later.
        status = table.getGen8EnergyPackStatus(&block);
        if (status != 0) return access.commandFailed(status, "EPGen8Pl::getGen8EPInfo:getGen8EPStatus:failed:nRetValue:%1%");
        // A null buffer becomes an empty vector, so later code tests empty() where it would have
        // tested the pointer. The size must not exceed what the command delivered.
        const auto copy = [](const void* buffer, std::uint32_t size) {
            const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
            return bytes == nullptr ? std::vector<unsigned char>() : std::vector<unsigned char>(bytes, bytes + size);
        };
        const std::vector<unsigned char> packStatus = copy(block.results[0], st::SIZE);
        const std::vector<unsigned char> readings = copy(block.results[1], ds::SIZE);
        const std::vector<unsigned char> marks = copy(block.results[2], ds::SIZE);
        // Only the pack status is indispensable, since type and subtype choose how the rest is
        // read. Missing readings, marks or vital product data merely leave their parts of the
        // answer empty.
        if (packStatus.empty()) return answers::failure(response);
        const std::uint8_t type = std::uint8_t(get(packStatus.data(), st::type));
        const std::uint8_t subType = std::uint8_t(get(packStatus.data(), st::subType));

        status = table.getGen8EnergyPackVPDInfo(&block);
        if (status != 0) return access.commandFailed(status, "EPGen8Pl::getGen8EPInfo:getGen8EPVPDInfo:failed:nRetValue:%1%");
        const std::vector<unsigned char> vpd = copy(block.results[0], sc::SIZE);

        json::Object packState;
        // The temperature is signed, so that raw 0xFFFB reads as -5 and not as 65531.
        const std::int16_t temperature = std::int16_t(get(packStatus.data(), st::temperature));
        if (temperature != std::int16_t(NOT_REPORTED)) packState["temperature"] = measured(temperature, "C");
        const std::uint16_t voltage = std::uint16_t(get(packStatus.data(), st::voltage));
        if (voltage != NOT_REPORTED) packState["voltage"] = measured(voltage, "mV");
        packState["detail"] = getEnergyPackCommonDetails(packStatus.data());

        json::Object design;
        json::Array entries;
        json::Object learn;
        // Either code is enough to decide the kind, and the supercapacitor is tested first: type 1
        // with subtype 3 is handled as a supercapacitor, type 0 with subtype 3 as a battery. When
        // neither test matches, design, entries and learn stay empty.
        if (type == 1 || subType == 1 || subType == 2 || subType == 4) {
            if (!vpd.empty()) getGen8EnergyPackSuperCapDesignInfo(vpd.data(), design, entries);
        } else if (type == 2 || subType == 3) {
            if (!vpd.empty()) getGen8EnergyPackOEMDesignInfo(vpd.data(), design, entries);
            // data() of an empty vector need not be null, so null is passed explicitly;
            // getEnergyPackStatus tests for it.
            getEnergyPackStatus(readings.empty() ? nullptr : readings.data(), marks.empty() ? nullptr : marks.data(),
                                packState);
            // Sent only for a battery. If it fails the whole request fails, although the status
            // has already been gathered.
            status = table.getGen8EnergyPackProperties(&block);
            if (status != 0)
                return access.commandFailed(status, "EPGen8Pl::getGen8EPInfo:getGen8EnergyPackProps:failed:nRetValue:%1%");
            // No copies are needed here, because no further command uses the block before
            // learnInfo has read the buffers.
            learn = learnInfo(static_cast<const unsigned char*>(block.results[0]),
                              static_cast<const unsigned char*>(block.results[1]));
        }

        json::Object properties;
        properties["type"] = getGen8EnergyPackType(type);
        properties["subType"] = getGen8EnergyPackSubType(subType);
        // Absent for a supercapacitor and for a battery without applicable settings; designInfo
        // and vpd are present even when empty.
        if (learn.Size() != 0) properties["learnInfo"] = learn;
        properties["status"] = packState;
        properties["designInfo"] = design;
        properties["vpd"] = entries;
        // Health is asked for separately and not worked out from the status bits above.
        properties["health"] = inprocess::gen8ControllerHealth(*this, access.serverId(), access.controllerText(),
                                                               access.requestUri(), "ENERGYPACK");
        properties["supportTtylog"] = "OFF";
        json::Object uris;
        uris["controller"] = launcher::Preferences::get_instance()->get_uri_prefix() + access.controllerPath();
        json::Object value;
        value["self"] = elementLink(access.requestUri(), "ENERGYPACK");
        value["properties"] = properties;
        value["uris"] = uris;
        // The response receives its value only now, after the last controller read, so a failed
        // command leaves no half-filled properties in it.
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

EnergyPackGen8Plugin::Status EnergyPackGen8Plugin::getGen8EnergyPackReport(const RestParams& params,
                                                                          const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        // Only the two identifiers are read and the controller is not opened, so describing the
        // operation sends it no command and does not tell whether a pack is fitted.
        if (!access.readServerId() || !access.readControllerId()) return access.refusal();
        // The description carries both the operation's own URI and that of the energy pack above
        // it.
        OperationDescriptor report(access.requestUri(), beforeReportOperation(access.requestUri()), "ENERGYPACK",
                                   "REPORT");
        report.actions = {{"DOWNLOAD", true}};
        answers::success(response);
        response["value"] = report.value();
        return OK;
    });
}

EnergyPackGen8Plugin::Status EnergyPackGen8Plugin::downloadGen8EnergyPackReport(const RestParams& params,
                                                                               const json::Object&,
                                                                               json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // The static information is read here only for the SAS address that goes into the file
        // name.
        const int status = access.table().getGen8ControllerInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "EPGen8Pl::downloadGen8EPReport:getGen8CtrlInfo:failed:nRetValue:%1%");
        if (block.results[0] == nullptr) return answers::failure(response);
        // Turned into a string at once, so nothing after this line depends on the block's buffers.
        const std::string sasAddress = utils::Conversion::U64ToHexString(get(block.results[0], si::sasAddress));
        http::HTTPCommand* command = getHTTPCommand();
        // The format changes the extension only, the content is the same JSON. "txt" must match
        // exactly; other values give ".log".
        const std::string extension = queryText(command, "format") == "txt" ? ".txt" : ".log";

        json::Object information;
        // Asking the information route itself keeps the report equal to what a client would get
        // from it. The path is cut back to the energy pack and its prefix trimmed before the call.
        const Status infoStatus = inprocess::get(
            *this, utils::Conversion::trimPrefixURI(beforeReportOperation(access.requestUri())), information, true);
        utils::formatted_log_t(DEBUG, "EPGen8Pl::downloadGen8EPReport::getGen8EPInfo:httpStatus:%1%") % infoStatus;
        // Any other status, such as the one for a controller without a pack, ends here, so an
        // error answer is never saved as a report.
        if (infoStatus != OK) return answers::failure(response);

        // The name depends only on address and extension, so repeated reports of one controller in
        // the same format carry the same name.
        const std::string fileName = "json_" + sasAddress + "_energypack" + extension;
        std::ostringstream text;
        json::Writer::Write(information, text);
        const std::string content = text.str();
        const downloads::ReportAnswer offered(access.serverId(), fileName, access.requestUri(),
                                              uris::gen8Controller(access.serverId(),
                                                                                  access.controllerText()));
        // A report that could not be written is a failure, not a location
        // that leads nowhere.
        if (!downloads::offerReport(*command, offered, content, response)) {
            utils::formatted_log_t(ERROR, "EPGen8Pl::downloadGen8EPReport:report not written:%1%") % fileName;
            return answers::failure(response);
        }
        return OK;
    });
}

}  // namespace plugins
