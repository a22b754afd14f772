// The sections of a Gen8 controller's information answer after its frame:
// identity, health and manufacturing data, PSoC and personality;
// behaviour modes, function profile, auto-assign, PCI, OEM and
// interfaces; device counts; capabilities and security; component
// versions; hardware, memory, storage and status; controller properties;
// schedules and modifiable properties; controller functions; links.
// Records become members through member tables where a member is a field;
// the rest is the logic between fields.

#include "libwebplugins/gen8/ControllerGen8RaidSections.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/EnclosureGen8Plugin.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"

namespace plugins {
namespace gen8info {

namespace si = records::qx8_ctrl_static_info;
namespace di = records::qx8_ctrl_dynamic_info;
namespace cp = records::qx8_ctrl_properties;
using records::Field;

namespace {

// The status by which a list read says that it found nothing. listIds turns it into status 0 with
// no ids, so a controller without drives or without logical drives still gets its answer.
const int NONE_OF_THE_KIND = 134;
// Compared twice in writeIdentity: with the installation's OEM type and with the controller's own
// `naming` code. Both have to equal it before the host is asked for the PCI slot.
const unsigned char HOST_INFORMATION_OEM = 3;

// Puts two numbers into a short version text: "%d.%02d" with 1 and 5 gives "1.05". snprintf cuts a
// longer result to 31 characters instead of writing past the buffer.
std::string format(const char* pattern, unsigned a, unsigned b)
{
    char text[32];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Text of at most `width` bytes at `offset`, to the first NUL, inside `size`.
std::string textAt(const unsigned char* record, std::size_t size, std::uint32_t offset, std::uint32_t width)
{
    // An offset at or past the end gives empty text. The test has to stand before the subtraction
    // below, which is unsigned and would wrap to a huge room.
    if (offset >= size) return std::string();
    // The room is the smaller of the field's width and what is left of the record: with a size of
    // 100, an offset of 90 and a width of 16 it is 10 bytes.
    const std::size_t room = size - offset < width ? size - offset : width;
    const char* start = reinterpret_cast<const char*>(record + offset);
    // strnlen stops at the first NUL or at the end of the room, so a field filled to its last byte
    // without a NUL is read no further than its own bytes.
    return std::string(start, strnlen(start, room));
}
// The same for a configuration page, whose size is the length Page::take settled on, so a field
// the page does not reach comes back empty.
std::string textAt(const Page& page, std::uint32_t offset, std::uint32_t width)
{
    return textAt(reinterpret_cast<const unsigned char*>(page.data()), page.size(), offset, width);
}

// The {"value", "unit"} shape shared by the temperatures, the storage sizes and the metadata size.
// The number is a double and the unit is taken as given; nothing is converted here.
json::Object sizeObject(double value, const char* unit)
{
    json::Object size;
    size["value"] = value;
    size["unit"] = unit;
    return size;
}

}  // namespace

// ------------------------------------------------------------ the request

void takeFailure(Request& r, gen8::DeviceRead& read)
{
    // The request's own results stay; the rest is the failed call's.
    void* results[16];
    // Saved first because the copy of the whole block below would replace them. The failed read's
    // result pointers must not end up in the request's block, where a later Results would take
    // them over and release them too.
    std::memcpy(results, r.block.results, sizeof results);
    // The failed call's report has to lie in the request's own block before Request::failed is
    // called, since the DeviceRead that holds it goes out of scope when the section returns.
    std::memcpy(&r.block, read.block(), sizeof r.block);
    std::memcpy(r.block.results, results, sizeof results);
}

// Takes the sixteen result pointers out of the block and clears the slots. From here this object
// alone releases them, and the next command on the shared block starts with empty slots instead of
// pointers to memory that is about to be freed.
Results::Results(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block) : m_table(table)
{
    for (std::size_t i = 0; i < 16; ++i) {
        m_results[i] = block.results[i];
        block.results[i] = nullptr;
    }
}

// Runs on each way out of a section, early returns included. Pointers taken from a Results are
// therefore good only inside its scope; whatever is needed later, such as the schedule records, is
// copied first.
Results::~Results() { gen8::releaseResults(m_table, m_results); }

// Reads the entry count, the entry size and the used bytes once from a firmware list. The entry
// size comes from the list itself, not from this program's record layout, so entries may be longer
// or shorter than the fields known here; holds() settles that before a read.
FirmwareArray::FirmwareArray(const unsigned char* list) : data(list)
{
    const records::ListView view = records::gen8List(list, 0);
    count = static_cast<std::uint16_t>(view.size());
    entrySize = static_cast<std::uint16_t>(view.stride());
    capacity = std::uint32_t(view.usedBytes());
}

// To be asked before entry(index) is read, with the field that has to be reachable. A false answer
// ends the callers' loops, because the entries behind would lie further out still.
bool FirmwareArray::holds(std::uint32_t index, const Field& field) const
{
    // The field must end inside one entry. Without this test a short entry would let the read run
    // on into the entry that follows it.
    if (data == nullptr || index >= count || field.end() > entrySize) return false;
    // The entries start after an 8-byte header. For an entry size of 64, index 2 and a field
    // ending at byte 40, the last byte needed is 8 + 128 + 40 = 176, which must not exceed the
    // used bytes.
    return 8 + std::uint64_t(entrySize) * index + field.end() <= capacity;
}

// Ties the sections to one answer: `value` and `properties` are looked up in the response here, so
// what the sections put into them goes straight into "value" and "value"."properties". Commands
// run on the access object's own block, which is also where a failure report is expected.
Request::Request(ControllerGen8RaidPlugin& plugin_, gen8::ControllerAccess8& access_, json::Object& response_)
    : plugin(plugin_),
      access(access_),
      table(access_.table()),
      block(access_.parameters()),
      response(response_),
      value(response_["value"]),
      properties(value["properties"]),
      controllerPath(access_.controllerPath())
{
}

// Records a failed command as the request's end and returns false, so a section can leave with
// `return r.failed(...)`. The result of commandFailed is kept in `ended` for whoever runs the
// sections.
bool Request::failed(int status, const std::string& logText)
{
    std::string text = logText;
    const std::size_t at = text.find("%ID%");
    // The controller's id replaces the first "%ID%"; the "%1%" for the status is left for
    // commandFailed. For controller 2, "nCtrlId:%ID%, nRetValue:%1%" becomes "nCtrlId:2,
    // nRetValue:%1%".
    if (at != std::string::npos) text.replace(at, 4, std::to_string(access.controllerId()));
    ended = access.commandFailed(status, text.c_str());
    return false;
}

// Makes this page the owner of a buffer from the command layer. The buffer held before is released
// first, and a null argument just leaves the page empty, which readPage uses to clear it.
void Page::take(void* buffer)
{
    release();
    if (buffer == nullptr) return;
    m_buffer = buffer;
    // The page's own length, never past what the command layer allocated.
    m_size = malloc_usable_size(buffer);
    // The length field can be read only when the allocation covers the page header's 8 bytes.
    if (m_size >= 8) {
        // The length counts 4-byte words: 16 means 64 bytes. In an allocation of 256 bytes that
        // gives a size of 64, while a claim of 512 bytes is not followed and the size stays 256. A
        // claimed length of 0 gives size 0, so the callers' fits() tests refuse the page.
        const std::size_t claimed = 4u * records::get(buffer, records::qx8_config_page::length);
        if (claimed < m_size) m_size = claimed;
    }
}

// The buffer goes back through the command layer's own function, since that layer allocated it.
// Pointer and size are cleared afterwards, so a second call does nothing and data left from an
// earlier page cannot be read by its size.
void Page::release()
{
    if (m_buffer != nullptr && m_table.freeGen8HelperMem != nullptr) m_table.freeGen8HelperMem(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
}

// Reads the current version of one configuration page. The answer is true only for status 0 with a
// buffer; callers have to look at it, because the page may hold data after a failed read as well.
bool Request::readPage(std::uint8_t type, std::uint8_t number, Page& page)
{
    // Emptied before anything can fail, so that a false answer does not leave the page read before
    // in place.
    page.take(nullptr);
    if (table.getGen8ManufacturingPage == nullptr) return false;
    void* buffer = nullptr;
    const int status =
        table.getGen8ManufacturingPage(&block, type, records::qx8_config_page::READ_CURRENT, number, &buffer);
    if (buffer == nullptr) return false;
    // Taken over whatever the status says: a buffer that came with an error must be freed too, and
    // the page does that.
    page.take(buffer);
    return status == 0;
}

// A temperature in degrees Celsius, shown as 0 when the static information reports no such sensor
// or the reading is the mark for no temperature.
json::Object temperature(const Request& r, const Field& present, const Field& reading)
{
    // The raw field is unsigned; the cast gives readings below zero their sign back: 0xFFF6
    // becomes -10.
    const std::int16_t value = static_cast<std::int16_t>(r.dynamicField(reading));
    const bool shown = r.staticField(present) != 0 && value != di::NO_TEMPERATURE;
    return sizeObject(shown ? value : 0, "C");
}

// ------------------------------------------------------------ identity, PSoC, personality

namespace {

// The page holds a day without a time, so midnight is written as a fixed text. Fields reading
// 2021, 3 and 7 give "2021-03-07T00:00:00Z"; the numbers are not checked to be a real date.
std::string boardDate(const Page& page, const Field& year, const Field& month, const Field& day)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(page.data());
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%02dT00:00:00Z", int(records::get(p, year)),
                  int(records::get(p, month)), int(records::get(p, day)));
    return text;
}

// Fills "pSoc" from one of two sources: the PSoC record read earlier when the controller reports
// one, or else I/O unit page 10. It also leaves psocFwVersion and psocPresent in the request, and
// writeComponentVersions builds its "PSOC" component from them, so this has to run first.
void writePsoc(Request& r)
{
    namespace ps = records::qx8_psoc_info;
    namespace pm = records::qx8_psoc_populated;
    json::Object& P = r.properties;
    const bool reported = r.staticField(si::supportPSoCInfo) != 0;
    // A controller that claims support but whose record could not be read goes to the page as
    // well, not straight to "no PSoC".
    if (reported && r.psocRead) {
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8CtrlInfo - populated supportPSOC enabled reading the "
                                      "PSOC Info from QX8_PSOC_INFO");
        // A record not marked as filled adds no "pSoc" object and leaves psocPresent alone. The
        // page is not tried in that case.
        if (records::get(r.psocMask, pm::filled) != 0) {
            json::Object& psoc = P["pSoc"];
            // The mask has the record's fields marked one by one; an unmarked version is shown as
            // "N/A" rather than as "0.00".
            psoc["hardwareVersion"] = records::get(r.psocMask, pm::hwVersion) != 0
                                          ? format("%d.%02d", unsigned(records::get(r.psoc, ps::hwMajor)),
                                                   unsigned(records::get(r.psoc, ps::hwMinor)))
                                          : std::string("N/A");
            // Kept in the request apart from the answer, so that the "N/A" shown for a missing
            // version does not become a component version later.
            if (records::get(r.psocMask, pm::fwVersion) != 0)
                r.psocFwVersion = format("%d.%02d", unsigned(records::get(r.psoc, ps::fwMajor)),
                                         unsigned(records::get(r.psoc, ps::fwMinor)));
            psoc["fwVersion"] = r.psocFwVersion.empty() ? std::string("N/A") : r.psocFwVersion;
            const std::string part = recordjson::rawText(r.psoc, ps::partNumber);
            psoc["partNumber"] = records::get(r.psocMask, pm::partNumber) != 0 && !part.empty()
                                     ? part
                                     : std::string("Unavailable");
            r.psocPresent = true;
        }
    } else {
        namespace p10 = records::qx8_io_unit_page10;
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8CtrlInfo - populated supportPSOC not enabled reading "
                                      "the PSOC Info from MPI3_IO_UNIT_PAGE10");
        Page page(r.table);
        const bool read = r.readPage(records::qx8_config_page::TYPE_IO_UNIT, 10, page);
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8CtrlInfo:::getGen8ManufacturingPage::MAN_PAGE_10::"
                                      "nRetValue%1%") %
            (read ? 0 : 1);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(page.data());
        // The page must reach the end of partNumber before its fields are looked at; the order of
        // the conditions matters, since psocPresent is read from the same buffer. A page without
        // the present mark adds no "pSoc" object.
        if (read && records::fits(p10::partNumber, page.size()) && records::get(p, p10::psocPresent) != 0) {
            json::Object& psoc = P["pSoc"];
            psoc["hardwareVersion"] =
                format("%d.%02d", unsigned(records::get(p, p10::hwMajor)), unsigned(records::get(p, p10::hwMinor)));
            r.psocFwVersion =
                format("%d.%02d", unsigned(records::get(p, p10::fwMajor)), unsigned(records::get(p, p10::fwMinor)));
            psoc["fwVersion"] = r.psocFwVersion;
            unsigned char part[16];
            std::memcpy(part, p + p10::partNumber.offset, sizeof part);
            psoc["partNumber"] = utils::Conversion::U8ArrayToString(part, sizeof part);
            r.psocPresent = true;
        }
    }
    json::Object& support = P["support"];
    // Tells whether one of the two sources really gave a PSoC, while "PSoCVersionInfo" tells
    // whether the controller claims to report one. The two can differ, for instance when the
    // details came from the page.
    support["PSoCPartInfo"] = r.psocPresent;
    support["PSoCUpdate"] = r.staticField(si::supportPSoCUpdate) != 0;
    support["PSoCVersionInfo"] = reported;
}

}  // namespace

// The first section. With headerOnly it stops after the product name and sets `answered`, by which
// the caller can tell a finished short answer from a section that simply succeeded. No failure
// here ends the request: what cannot be read is shown as "N/A" or left out.
bool writeIdentity(Request& r, bool headerOnly, bool& answered)
{
    namespace m0 = records::qx8_mfg_page0;
    json::Object& P = r.properties;
    // Must come before ctrlType() is read for "subType", since this call derives the type from the
    // static information.
    r.plugin.setCtrlType(r.staticInfo);
    P["type"] = "QX";
    P["subType"] = r.plugin.ctrlType();
    P["_generation_"] = "8";
    const std::string sasAddress = utils::Conversion::U64ToHexString(r.staticField(si::sasAddress));
    utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8CtrlInfo:::strSASAddress:%1%") % sasAddress;
    P["sasAddress"] = sasAddress;

    // The slot is asked for only when installation and controller carry the same OEM code, the
    // controller supports host information and the command layer has the function. Otherwise "pci"
    // gets no "slot".
    if (launcher::Preferences::get_instance()->get_installation_oem_type() == HOST_INFORMATION_OEM &&
        r.staticField(si::naming) == HOST_INFORMATION_OEM && r.staticField(si::supportHostInfo) != 0 &&
        r.table.getGen8HostInfo != nullptr) {
        const int status = r.table.getGen8HostInfo(&r.block);
        // Takes the results whatever the status, so they are released after a failure too.
        const Results host(r.table, r.block);
        if (status == 0 && host[0] != nullptr)
            P["pci"]["slot"] = static_cast<double>(records::get(host[0], records::qx8_host_info::pciSlot));
    }

    // Handed to the health call as a working object; it is not put into the answer. The
    // "adapterStatus" of the answer is written from the dynamic information in
    // writeHardwareAndStatus.
    json::Object adapterStatus;
    adapterStatus["status"] = 0.0;
    json::Object health;
    inprocess::askHealth(r.plugin, r.controllerPath, r.selfUri, "CONTROLLER", true, health, adapterStatus);
    P["health"] = std::move(health);

    {
        Page page(r.table);
        // The page has to reach at least one byte into the product name. This is a weaker test
        // than the one for the full answer, so the short answer can show a name from a page too
        // short for the dates.
        const bool read = r.readPage(records::qx8_config_page::TYPE_MANUFACTURING, 0, page) &&
                          page.size() > m0::productName.offset;
        const std::string productName = read ? textAt(page, m0::productName.offset, m0::productName.width) : "N/A";
        if (headerOnly) {
            P["productName"] = productName;
            answered = true;
            return true;
        }
        // The full answer needs the page up to reworkYear. If it is shorter, name, revision and
        // both dates become "N/A" together, even where the name alone could be read.
        if (read && records::fits(m0::reworkYear, page.size())) {
            // Also kept for the "pci" object, where writeBehaviourAndInterfaces shows it as it is:
            // an empty revision is "N/A" here but an empty "chipRevision" there.
            r.chipRevision = textAt(page, m0::revision.offset, m0::revision.width);
            P["productName"] = productName;
            P["revision"] = r.chipRevision.empty() ? std::string("N/A") : r.chipRevision;
            P["mfgDate"] = boardDate(page, m0::mfgYear, m0::mfgMonth, m0::mfgDay);
            P["reworkDate"] = boardDate(page, m0::reworkYear, m0::reworkMonth, m0::reworkDay);
        } else {
            P["revision"] = "N/A";
            P["productName"] = "N/A";
            P["mfgDate"] = "N/A";
            P["reworkDate"] = "N/A";
        }
    }
    writePsoc(r);
    return true;
}

// Writes the current and the requested personality. personalityRead is set only after the list was
// read, and it decides whether writeBehaviourAndInterfaces asks for the behaviour modes.
bool writePersonality(Request& r, bool& personalityRead)
{
    namespace pe = records::qx8_personality_entry;
    json::Object& personality = r.properties["personality"];
    // Without full support the three members are "NONE" and personalityRead stays as the caller
    // set it, so "behavior"."mode" written here is not touched again.
    if (r.staticField(si::supportPersonalityFull) == 0) {
        personality["mode"] = "NONE";
        personality["pendingRequest"] = "NONE";
        personality["behavior"]["mode"] = "NONE";
        return true;
    }
    const int status = r.table.getGen8ControllerPersonalityInfo(&r.block);
    if (status != 0)
        return r.failed(status, "CtrlGen8RaidPl::getGen8CtrlInfo::getGen8CtrlPersonalityInfo: failed:nCtrlId:%ID%, "
                                "nRetValue:%1%");
    const Results results(r.table, r.block);
    const FirmwareArray list(results[0]);
    // -1 stands for "not found" and appears in the log line only; the answer then has no "id".
    int current = -1, requested = -1;
    bool pending = false;
    // The whole list is walked because the current and the requested entry may be two different
    // ones, or one entry with both marks. If several entries carry the same mark, the last one
    // wins.
    for (std::uint32_t i = 0; i < list.count; ++i) {
        if (!list.holds(i, pe::name)) break;
        const unsigned char* entry = list.entry(i);
        // At most 31 characters of the name are kept.
        const std::string name = recordjson::rawText(entry, pe::name).substr(0, 31);
        if (records::get(entry, pe::current) != 0) {
            current = int(records::get(entry, pe::id));
            personality["id"] = static_cast<double>(current);
            personality["mode"] = name;
        }
        if (records::get(entry, pe::requested) != 0) {
            requested = int(records::get(entry, pe::id));
            personality["pendingRequest"] = name;
            pending = true;
        }
    }
    utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getG8CtrlInfo: CurrentPersonality= %1% RequestedPersonality= %2% "
                                  "isPendingPersonality= %3%") %
        current % requested % pending;
    // No entry was marked as requested, so nothing is waiting for a restart or a change, and the
    // member is still there for the reader of the answer.
    if (!pending) personality["pendingRequest"] = "NONE";
    personalityRead = true;
    return true;
}

// ------------------------------------------------------------ behaviour, functions and interfaces

namespace {

// Splits the firmware's word: the low 31 bits are the mode, the top bit is the secure flag.
// 0x80000002 is thus mode 2 with secure set.
std::string behaviourName(std::uint64_t word)
{
    return ControllerGen8RaidPlugin::getBehaviorConfigOption(std::uint32_t(word & 0x7FFFFFFF), (word >> 31) & 1);
}

// Each speed has a code with a single bit set, and 0 is "UNKNOWN". Another value, such as 3, gives
// a null pointer, and the caller then leaves the member out.
const char* hostLinkSpeed(std::uint64_t code)
{
    switch (code) {
    case 0: return "UNKNOWN";
    case 1: return "2.5GT/s";
    case 2: return "5GT/s";
    case 4: return "8GT/s";
    case 8: return "16GT/s";
    case 16: return "32GT/s";
    default: return nullptr;
    }
}

// `parameters` points to the start of one parameter group, not of the profile entry: the offsets
// of the fields count from the group. The caller adds groups.entry(n) and has checked that the
// group lies inside the entry.
void writeFunctionParameters(json::Object& out, const unsigned char* parameters)
{
    namespace fp = records::qx8_function_profile::group;
    out["funcType"] = ControllerGen8RaidPlugin::getControllerFunctionType(std::uint8_t(records::get(parameters, fp::functionType)));
    out["minCtrlFuncs"] = static_cast<double>(records::get(parameters, fp::minCtrlFuncs));
    out["maxCtrlFuncs"] = static_cast<double>(records::get(parameters, fp::maxCtrlFuncs));
    out["queues"] = static_cast<double>(records::get(parameters, fp::queues));
    out["vector"] = static_cast<double>(records::get(parameters, fp::vector));
}

// Shows the function profile in use. A failed command ends the request; a list without a current
// entry is no failure and leaves "functionProfile" out.
bool writeFunctionProfile(Request& r)
{
    namespace fp = records::qx8_function_profile;
    const int status = r.table.getGen8ControllerFunctionProfile(&r.block);
    if (status != 0)
        return r.failed(status, "CtrlG8Ops:getGen8CtrlCCOps::getGen8CtrlInfo: failed:nCtrlId:%ID%, nRetValue:%1%");
    const Results results(r.table, r.block);
    const FirmwareArray list(results[0]);
    // A field that spans the whole second group. Given to holds(), it shows whether the firmware's
    // entries are long enough to have a second group at all.
    const Field secondParameters = records::bytes(fp::groups.entry(1), fp::groups.stride, "funcParams1");
    static const recordjson::Member FLAGS[] = {
        {"id", fp::id, recordjson::number},
        {"isSelectable", fp::isSelectable, recordjson::flag},
        {"isSelectableWithForce", fp::isSelectableWithForce, recordjson::flag},
        {"isCurrent", fp::isCurrent, recordjson::flag},
        {"isRequested", fp::isRequested, recordjson::flag},
        {"dmhi", fp::dmhi, recordjson::flag},
    };
    for (std::uint32_t i = 0; i < list.count; ++i) {
        // dmhi has to be reachable before the entry's flags are read; the parameter groups get
        // their own tests below.
        if (!list.holds(i, fp::dmhi)) break;
        const unsigned char* entry = list.entry(i);
        // Profiles that are merely selectable or requested are passed over.
        if (records::get(entry, fp::isCurrent) == 0) continue;
        json::Object& profile = r.properties["functionProfile"];
        recordjson::writeMembers(profile, entry, list.entrySize, FLAGS);
        json::Array& params = profile["params"];
        if (list.holds(i, records::bytes(fp::groups.entry(0), fp::groups.stride, "funcParams0")))
            writeFunctionParameters(params[0], entry + fp::groups.entry(0));
        // The second set of parameters appears only when the entry reaches that far and its
        // function type is not 0. A profile with one function therefore has one element in
        // "params".
        if (list.holds(i, secondParameters) &&
            records::get(entry + fp::groups.entry(1), fp::group::functionType) != 0)
            writeFunctionParameters(params[1], entry + fp::groups.entry(1));
    }
    return true;
}

}  // namespace

// Turns two speed bitmaps into a list, one entry per speed and type. For sas 3 and pcie 8 it is
// SAS and SATA at 6.0Gb, SAS at 12.0Gb and PCIe at 16GT. The caller chooses the name of the PCIe
// speed member and whether PCIe lanes may follow 22.5Gb SAS.
json::Array deviceInterfaces(std::uint64_t sas, std::uint64_t pcie, const char* pcieKey, bool pcieAfterFastSas)
{
    json::Array interfaces;
    json::Object entry;  // one working object, so every SAS entry keeps the first one's key order
    // The lowest bit gives two entries, since SATA is offered at this speed as well; the higher
    // SAS speeds give one each.
    if (sas & 1) {
        entry["linkSpeed"] = "6.0Gb";
        entry["type"] = "SAS";
        interfaces.Insert(entry);
        entry["type"] = "SATA";
        interfaces.Insert(entry);
    }
    if (sas & 2) {
        entry["type"] = "SAS";
        entry["linkSpeed"] = "12.0Gb";
        interfaces.Insert(entry);
    }
    if (sas & 4) {
        entry["type"] = "SAS";
        entry["linkSpeed"] = "22.5Gb";
        interfaces.Insert(entry);
        // With pcieAfterFastSas false the list ends here: sas 4 with pcie 8 gives the one SAS
        // entry and no PCIe lane.
        if (!pcieAfterFastSas) return interfaces;
    }
    // Bits 5 to 7 name no speed: they add nothing.
    static const char* const SPEEDS[] = {"2.5GT", "5GT", "8GT", "16GT", "32GT"};
    for (unsigned bit = 0; bit < sizeof SPEEDS / sizeof SPEEDS[0]; ++bit) {
        // The bit's position is the index into SPEEDS: bit 0 is 2.5GT, bit 4 is 32GT.
        if (((pcie >> bit) & 1) == 0) continue;
        json::Object lane;
        lane["type"] = "PCIe";
        lane[pcieKey] = SPEEDS[bit];
        interfaces.Insert(lane);
    }
    return interfaces;
}

// Adds the behaviour modes, function profile, auto-assign policy, PCI identity, OEM and link
// speeds. A failed command stops the section at that point, so the members after it are missing
// from the answer.
bool writeBehaviourAndInterfaces(Request& r, bool personalityRead)
{
    json::Object& P = r.properties;
    // Asked only when the personality list was read. Otherwise writePersonality has already set
    // "behavior"."mode", or the request has ended.
    if (personalityRead) {
        namespace ac = records::qx8_auto_config;
        const int status = r.table.getGen8AutoConfigProperties(&r.block);
        if (status != 0)
            return r.failed(status,
                            "CtrlG8Ops::getGen8AutoCfgProps::getGen8AutoConfigProperties failed:nCtrlId:%ID%, nRetValue:%1%");
        const Results results(r.table, r.block);
        json::Object& behavior = P["personality"]["behavior"];
        // Of the results, 0 holds the current values, 1 marks which fields are filled and 5 holds
        // the defaults. The three have the same layout, so one field reads the matching place in
        // each.
        const unsigned char* current = results[0];
        const unsigned char* present = results[1];
        const unsigned char* defaults = results[5];
        // All three records are needed, since a shown mode comes with its default. If one is
        // missing, the behaviour is "NONE".
        if (present != nullptr && current != nullptr && defaults != nullptr) {
            if (records::get(present, ac::primaryMode) != 0) {
                behavior["primaryMode"] = behaviourName(records::get(current, ac::primaryMode));
                behavior["primaryModeDefault"] = behaviourName(records::get(defaults, ac::primaryMode));
            }
            if (records::get(present, ac::secondaryMode) != 0) {
                behavior["secondaryMode"] = behaviourName(records::get(current, ac::secondaryMode));
                behavior["secondaryModeDefault"] = behaviourName(records::get(defaults, ac::secondaryMode));
            } else {
                // Depends on the secondary mode alone: a controller with just a primary mode shows
                // "primaryMode" and also "mode" as "NONE".
                behavior["mode"] = "NONE";
            }
        } else {
            behavior["mode"] = "NONE";
        }
    }

    // writeFunctionProfile has recorded its failure in the request already, so false is passed on
    // without another report.
    if (r.staticField(si::supportFunctionProfile) != 0 && !writeFunctionProfile(r)) return false;

    json::Object& policy = P["autoAssignPolicy"];
    // Set first and overwritten below, so "NONE" remains when the controller has no auto-assign
    // support or does not mark the option as filled.
    policy["default"] = "NONE";
    policy["current"] = "NONE";
    if (r.staticField(si::supportAutoAssign) != 0) {
        namespace aa = records::qx8_auto_assign;
        const int status = r.table.getGen8AutoAssignProperties(&r.block);
        if (status != 0)
            return r.failed(status, "CtrlG8Ops:getGen8CtrlCCOps::getGen8CtrlInfo: failed:nCtrlId:%ID%, nRetValue:%1%");
        const Results results(r.table, r.block);
        // Current value, mask and default again come as results 0, 1 and 5; the option has to be
        // marked in the mask before the two are shown.
        if (results[0] != nullptr && results[1] != nullptr && results[5] != nullptr &&
            records::get(results[1], aa::option) != 0) {
            policy["default"] = ControllerGen8RaidPlugin::getAutoAssignOption(std::uint32_t(records::get(results[5], aa::option)));
            policy["current"] = ControllerGen8RaidPlugin::getAutoAssignOption(std::uint32_t(records::get(results[0], aa::option)));
        }
    }

    // Declared outside the block because the results it is made from are released at the block's
    // end. It stays empty when the command succeeds without a record.
    std::string address;
    {
        namespace pi = records::vx8_pci_info;
        const int status = r.table.getPCIInformation(&r.block);
        if (status != 0)
            return r.failed(status, "CtrlG8Ops::getGen8CtrlInfo::getPCIInfo failed:nCtrlId:%ID%, nRetValue:%1%");
        const Results results(r.table, r.block);
        if (results[0] != nullptr) {
            char text[256] = {};
            // The parts are hexadecimal and the function has no leading zero: domain 0, bus 59,
            // device 0 and function 1 give "00:3b:00:1".
            std::snprintf(text, sizeof text, "%02x:%02x:%02x:%0x", unsigned(records::get(results[0], pi::domain)),
                          unsigned(records::get(results[0], pi::busWord)),
                          unsigned(records::get(results[0], pi::deviceNumber)),
                          unsigned(records::get(results[0], pi::functionNumber)));
            address = text;
        }
    }
    static const recordjson::Member PCI[] = {
        {"bus", si::busNumber, recordjson::number},     {"device", si::pciDevice, recordjson::number},
        {"function", si::pciFunction, recordjson::number},
    };
    json::Object& pci = P["pci"];
    // Bus, device and function come as numbers from the static information, whereas "address"
    // comes from the PCI command. The object may already hold the "slot" that writeIdentity put
    // there, so members are added and the object is not replaced.
    recordjson::writeMembers(pci, r.staticInfo, si::SIZE, PCI);
    pci["vendorId"] = utils::Conversion::U16ToHexString(std::uint16_t(r.staticField(si::vendorId)));
    pci["deviceId"] = utils::Conversion::U16ToHexString(std::uint16_t(r.staticField(si::deviceId)));
    pci["subVendorId"] = utils::Conversion::U16ToHexString(std::uint16_t(r.staticField(si::subVendorId)));
    pci["subDeviceId"] = utils::Conversion::U16ToHexString(std::uint16_t(r.staticField(si::subDeviceId)));
    pci["chipRevision"] = r.chipRevision;
    pci["address"] = address;

    P["OEM"] = ControllerGen8RaidPlugin::getOEMString(std::uint8_t(r.staticField(si::naming)));
    P["subOEMId"] = static_cast<double>(r.staticField(si::subOemId));

    const char* maxSpeed = hostLinkSpeed(r.staticField(si::hostMaxLinkSpeed));
    const char* negotiated = hostLinkSpeed(r.dynamicField(di::hostNegotiatedLinkSpeed));
    // Looking up "hostInterface" creates it, so both writes are conditional: with two unknown
    // codes the object does not appear at all.
    if (maxSpeed != nullptr) P["hostInterface"]["maxLinkSpeed"] = maxSpeed;
    if (negotiated != nullptr) P["hostInterface"]["negotiatedLinkSpeed"] = negotiated;

    const std::uint64_t pcie = r.staticField(si::pciLinkSpeed);
    utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8CtrlInfo::pciLinkSpeed:%1%") % pcie;
    // False here means that a controller with 22.5Gb SAS lists no PCIe speeds, whatever its PCIe
    // bitmap says.
    P["deviceInterfaces"] = deviceInterfaces(r.staticField(si::sasLinkSpeed), pcie, "maxLinkSpeed", false);
    return true;
}

// ------------------------------------------------------------ device counts

namespace {

// The counts of one pass over the drives. They are not disjoint: a foreign drive can be in
// `foreign`, `importable` and `disks` at once. Unusable drives are kept out of `disks`, and the
// two are added for the total.
struct DriveCounts {
    std::uint16_t disks = 0;
    std::uint32_t unusable = 0, configured = 0, configurable = 0, good = 0, bad = 0, jbod = 0, foreign = 0,
                  importable = 0, nonImportable = 0;
};

// The ids a list's bitmap names; false (and no ids) for a failure other
// than an empty list, whose status is in `status` and whose report is
// left in the request's block.
bool listIds(Request& r, gen8::AnswerReads::Kind kind, std::vector<std::uint32_t>& ids, int& status, bool logCount)
{
    // Cleared before the read, so that no way out leaves the ids of the list asked for before;
    // writeDeviceCounts uses one vector for drives and logical drives.
    ids.clear();
    gen8::DeviceRead list(r.table, r.block, kind);
    status = list.status();
    // An empty list counts as success: the status is set to 0 so the caller does not report it.
    if (status == NONE_OF_THE_KIND) {
        status = 0;
        return true;
    }
    if (status != 0) {
        // The report must move into the request's block before `list` is destroyed, because the
        // caller calls failed() after this function has returned.
        takeFailure(r, list);
        return false;
    }
    const unsigned char* bitmap = list.bytes(0);
    // A successful read without a bitmap means no ids, not a failure.
    if (bitmap == nullptr) return true;
    const std::uint32_t bits = std::uint32_t(records::get(bitmap, records::qx8_bitmap::validBits));
    if (logCount) utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8CtrlInfo::numberOfValidBits:%1%") % bits;
    // With no valid bits there is nothing to convert.
    if (bits == 0) return true;
    ids = gen8::persistentIds(r.table, bitmap);
    return true;
}

// Sorts one drive into the counts and adds its size to the capacities. It works from up to four
// commands. When one of them fails the drive is left at that point, without ending the request,
// and it is then missing from `disks` and from the capacities.
void countDrive(Request& r, std::uint32_t id, DriveCounts& c)
{
    namespace ps = records::qx8_pd_static_info;
    namespace pd = records::qx8_pd_dynamic_info;
    namespace au = records::qx8_pd_au_info;
    // Zeroed because a result may be missing from the answer. A zero mask then says "not filled",
    // and the fields behind it are not taken for real values.
    unsigned char info[ps::SIZE] = {}, infoMask[ps::SIZE] = {}, flags[records::qx8_pd_capabilities::SIZE] = {};
    unsigned char dynamic[pd::SIZE] = {}, dynamicMask[pd::SIZE] = {};
    {
        const gen8::DeviceRead results(r.table, r.block, gen8::AnswerReads::DRIVE_INFO, id);
        // Statuses 0 and 1 go on; a result that did not come is noticed by its null pointer below.
        if (results.status() > 1) return;
        const std::pair<unsigned char*, int> copies[] = {{info, 0}, {flags, 1}, {dynamic, 2}, {infoMask, 5},
                                                         {dynamicMask, 6}};
        // Runs parallel to `copies`: the two lists must keep the same order, or a result is copied
        // with another record's size.
        const std::size_t sizes[] = {sizeof info, sizeof flags, sizeof dynamic, sizeof infoMask, sizeof dynamicMask};
        for (std::size_t i = 0; i < 5; ++i)
            if (results.result(copies[i].second) != nullptr)
                std::memcpy(copies[i].first, results.result(copies[i].second), sizes[i]);
    }
    // The state has a meaning only where the mask marks it, so the counts by state below all ask
    // for stateValid, apart from the configurable test.
    const bool stateValid = records::get(dynamicMask, pd::state) != 0;
    const std::uint64_t state = records::get(dynamic, pd::state);
    // Such a drive is counted here and nowhere else: no capacity, no foreign mark, and none of the
    // further commands is sent for it.
    if (stateValid && state == pd::STATE_UNUSABLE) {
        ++c.unusable;
        return;
    }
    const gen8::DeviceRead units(r.table, r.block, gen8::AnswerReads::DRIVE_UNITS, id);
    if (units.status() > 2) return;
    // Result 1 lists the drive's allocation units and result 6 their masks; entry i of the mask
    // belongs to entry i of the array.
    const FirmwareArray array(units.bytes(1)), mask(units.bytes(6));
    std::uint64_t auState = 0, blockSize = 0, size = 0;
    // State, block size and size come from the first unit. If it cannot be reached or a field is
    // not marked, the value stays 0.
    if (array.holds(0, au::entry::coercedSize) && mask.holds(0, au::entry::coercedSize) && array.count != 0) {
        const unsigned char* first = array.entry(0);
        const unsigned char* marks = mask.entry(0);
        if (records::get(marks, au::entry::state) != 0) auState = records::get(first, au::entry::state);
        if (records::get(marks, au::entry::blockSize) != 0) blockSize = records::get(first, au::entry::blockSize);
        if (records::get(marks, au::entry::coercedSize) != 0) size = records::get(first, au::entry::coercedSize);
    }

    // The command below takes the drive from the block, unlike the reads above, which got the id
    // as an argument. The field keeps this value until writeDeviceCounts sets it back to 0.
    r.block.secondId = id;
    if (r.table.getGen8PhysicalDiskAllowedOps(&r.block) != 0) {
        // Even a failed command may have left results in the block; taking them over clears the
        // slots for the next command and releases them.
        const Results dropped(r.table, r.block);
        return;
    }
    bool importable = false;
    {
        const Results allowed(r.table, r.block);
        importable = allowed[0] != nullptr && records::get(allowed[0], records::qx8_pd_allowed_ops::importForeign) != 0;
    }
    const bool stateForeign = records::get(flags, records::qx8_pd_capabilities::foreign) != 0;
    const bool keyForeign = records::get(dynamic, pd::foreign) != 0;
    const bool foreign = stateForeign || keyForeign;
    // Counted as soon as it is known, before the size and progress steps.
    if (foreign && !importable) ++c.nonImportable;
    const std::uint16_t FOUR_K = 4096;
    // Sizes are summed in blocks of 512 bytes. A drive with 4096-byte blocks has eight of those in
    // each: 1000 blocks count as 8000.
    if (blockSize == FOUR_K) size *= 8;
    const std::uint64_t scsiRaw = records::get(info, ps::deviceType);
    // 255 matches neither of the types asked for below, so a drive whose type is not marked is not
    // counted as configurable.
    const std::uint64_t scsi = records::get(infoMask, ps::deviceType) != 0 ? scsiRaw : 255;

    // True when a marked unit is in a different state from the first one, for example states 3 and
    // 4 on one drive. Such a drive is not configurable as a whole.
    bool mixed = false;
    if (array.data != nullptr && mask.data != nullptr) {
        const std::uint32_t listed = std::uint32_t(records::get(array.data, records::vx8_array_header::countCopy));
        for (std::uint32_t j = 0; j < listed; ++j) {
            // The loop runs to the count in the list's header, and holds() stops it where the
            // units or their masks end earlier.
            if (!array.holds(j, au::entry::state) || !mask.holds(j, au::entry::state)) break;
            if (records::get(mask.entry(j), au::entry::state) != 0 &&
                records::get(array.entry(j), au::entry::state) != auState)
                mixed = true;
        }
    }

    if ((scsi == 0 || scsi == 20) && state == 1 && records::get(dynamic, pd::usable) != 0 &&
        records::get(dynamic, pd::transportReady) == 0 && !(stateForeign && keyForeign)) {
        namespace pe = records::qx8_pd_au_progress;
        // The progress list is read only for a drive that passed the tests above, which saves a
        // command for the others.
        if (r.table.getGen8PhysicalDiskProgressArray(&r.block) != 0) {
            const Results dropped(r.table, r.block);
            return;
        }
        const Results progress(r.table, r.block);
        const FirmwareArray list(progress[0]);
        // Stays 0 when the list has no entry for this drive, and 0 does not stand in the way of
        // counting it.
        std::uint64_t operation = 0;
        for (std::uint32_t i = 0; i < list.count; ++i) {
            if (!list.holds(i, pe::operation)) break;
            if (records::get(list.entry(i), pe::persistentId) == id) {
                operation = records::get(list.entry(i), pe::operation);
                break;
            }
        }
        const std::uint64_t firstState = array.holds(0, au::entry::state) ? records::get(array.entry(0), au::entry::state) : 0;
        // The drive counts when its first unit is not in state 4, its units agree and operation 3
        // or 5 is not running on it.
        if (firstState != 4 && !mixed && operation != 3 && operation != 5) ++c.configurable;
    }

    if (scsiRaw == 0 || scsiRaw == 1 || scsiRaw == 20) {
        if (stateValid) {
            // Bits 12 to 14 are taken out before the comparison, so 0x1001 is treated like state
            // 1.
            const std::uint64_t st = state & ~std::uint64_t(0x7000);
            if (st == 1 && !foreign) {
                // A drive in state 1 that is not foreign is good when its first unit is in state
                // 3, and bad otherwise, also when the unit's state was not marked. A foreign drive
                // in state 1 is in neither count.
                if (auState == 3)
                    ++c.good;
                else
                    ++c.bad;
            } else if (st == 2) {
                ++c.configured;
                // The drive's whole size counts as used, not what its virtual drives take up.
                r.configuredCapacity += size;
            } else if (st == 4 || st == 5) {
                ++c.jbod;
            }
        }
        ++c.disks;
    }
    if (foreign) ++c.foreign;
    // Reached by the configured drives as well, so what is added to configuredCapacity is also
    // added here. writeHardwareAndStatus relies on this when it subtracts one from the other
    // without a test.
    r.totalCapacity += size;
    if (stateValid && state == 1 && foreign) ++c.importable;
}

}  // namespace

// Counts drives, enclosures, virtual drives and drive groups. It also sums the capacities that
// writeHardwareAndStatus shows, so it has to run before that section. A drive list or logical
// drive list that cannot be read ends the request; a failure on a single device does not.
bool writeDeviceCounts(Request& r)
{
    DriveCounts c;
    std::vector<std::uint32_t> ids;
    int status = 0;
    if (!listIds(r, gen8::AnswerReads::DRIVE_LIST, ids, status, false))
        return r.failed(status,
                        "CtrlG8Ops::getGen8AutoCfgProps::getGen8PhysicalDrivesList failed:nCtrlId:%ID%, nRetValue:%1%");
    for (std::uint32_t id : ids) countDrive(r, id, c);

    std::uint16_t enclosures = 0, backplanes = 0;
    // The enclosure list's entries only as far as the kinds counted here:
    // each enclosure's whole answer would be built and thrown away.
    json::Object enclosureList;
    // A list that could not be read leaves both counts at 0, without a report.
    if (gen8::listedEnclosureKinds(r.access, enclosureList) == http::HTTPCommand::HTTP_SUCCESS_OK)
        ControllerGen8RaidPlugin::filterOutEnclosures(std::move(enclosureList), backplanes, enclosures);

    json::Object& counts = r.properties["physicalDevicesCount"];
    json::Object& disk = counts["disk"];
    // Unusable drives were not counted into `disks`, so they are added here: 10 disks and 2
    // unusable ones give a total of 12.
    disk["total"] = static_cast<double>(c.disks + c.unusable);
    disk["configured"] = static_cast<double>(c.configured);
    disk["configurable"] = static_cast<double>(c.configurable);
    disk["unconfigured"]["good"] = static_cast<double>(c.good);
    disk["unconfigured"]["bad"] = static_cast<double>(c.bad);
    disk["unUsable"] = static_cast<double>(c.unusable);
    disk["jbod"] = static_cast<double>(c.jbod);
    // A fixed 0; no drive is counted for it in countDrive.
    disk["epd"] = 0.0;
    disk["foreign"] = static_cast<double>(c.foreign);
    disk["importable"] = static_cast<double>(c.importable);
    disk["nonImportable"] = static_cast<double>(c.nonImportable);
    counts["enclosure"] = static_cast<double>(enclosures);
    counts["backPlane"] = static_cast<double>(backplanes);

    // Uses the vector of drive ids again, which is possible because the drives have been counted
    // by now.
    if (!listIds(r, gen8::AnswerReads::LOGICAL_DRIVE_LIST, ids, status, true))
        return r.failed(status,
                        "CtrlGen8RaidPl::getGen8CtrlInfo::getGen8LogicalDriveList:  failed:nCtrlId:%ID%, nRetValue:%1%");
    std::uint32_t optimal = 0, degraded = 0, offline = 0;
    for (std::uint32_t id : ids) {
        const gen8::DeviceRead results(r.table, r.block, gen8::AnswerReads::LOGICAL_DRIVE_INFO, id);
        status = results.status();
        if (status != 0) {
            utils::formatted_log_t(ERROR, "CtrlGen8RaidPl::getGen8CtrlInfo::getGen8LDInfo: failed:nCtrlId:%1%, "
                                          "nLDID:%2%, nRetValue:%3%") %
                r.access.controllerId() % id % status;
            // The logical drive is skipped for the counts by state but remains in "total", which
            // is the number of ids. The three states may therefore add up to less than the total.
            continue;
        }
        if (results.result(2) == nullptr) continue;
        const std::uint64_t state = records::get(results.result(2), records::qx8_ld_parameters::state);
        // State 0 is offline, 1 and 2 are degraded and 3 is optimal. Another state is counted in
        // the total alone.
        if (state == 0)
            ++offline;
        else if (state == 1 || state == 2)
            ++degraded;
        else if (state == 3)
            ++optimal;
    }
    // countDrive left a drive's id here. The block is shared with the sections that follow, so the
    // field is cleared for their commands.
    r.block.secondId = 0;
    json::Object& virtualDrives = r.properties["virtualDrivesCount"];
    virtualDrives["total"] = static_cast<double>(ids.size());
    virtualDrives["optimal"] = static_cast<double>(optimal);
    virtualDrives["degraded"] = static_cast<double>(degraded);
    virtualDrives["offline"] = static_cast<double>(offline);

    ControllerGen8RaidPlugin::DriveGroupCounts groups;
    // Runs on a block of its own, so the request's block is not disturbed. Its status is not
    // looked at: after a failure that leaves `groups` untouched, the zeros it started with are
    // shown.
    ControllerGen8RaidPlugin::getGen8ControllersDriveGroupCount(r.table, r.access.controllerId(), groups,
                                                               r.access.serverId(), r.access.session());
    json::Object& driveGroups = r.properties["driveGroupsCount"];
    driveGroups["total"] = static_cast<double>(groups.total);
    driveGroups["optimal"] = static_cast<double>(groups.optimal);
    driveGroups["degraded"] = static_cast<double>(groups.degraded);
    driveGroups["offline"] = static_cast<double>(groups.offline);
    return true;
}

// ------------------------------------------------------------ capabilities and security

namespace {

// The supports are split into four tables because "security", with its LKM and EKM flags, and
// "personality" are written between them; members keep the order in which they are first written.
const recordjson::Member SUPPORT[] = {
    {"emergencySpare", si::supportEmergencySpare, recordjson::flag},
    {"shieldState", si::supportShieldState, recordjson::flag},
};
const recordjson::Member SUPPORT_AFTER_LKM[] = {
    {"isSecurityCapable", si::supportGuardane, recordjson::flag},
    {"supportSIDOwnership", si::supportSIDOwnership, recordjson::flag},
};
const recordjson::Member SUPPORT_AFTER_EKM[] = {
    {"powerSaving", si::supportPowerSaving, recordjson::flag},
    {"powerState", si::supportManualPDPowerState, recordjson::flagIsOne},
    {"supportNVMeReconfigure", si::supportNVMeReconfigure, recordjson::flag},
};
const recordjson::Member SUPPORT_AFTER_PERSONALITY[] = {
    {"dualFWImage", si::supportDualFWImage, recordjson::flag},
    {"scsiUnmap", si::supportScsiUnmap, recordjson::flag},
    {"snapDump", si::supportSnapDump, recordjson::flag},
    {"scsiWsUnmap", si::supportScsiWsUnmap, recordjson::flag},
    {"limitedDedicatedSpare", si::supportLimitedDedicatedSpare, recordjson::flag},
    {"enhancedScheduling", si::supportEnhancedScheduling, recordjson::flag},
    {"multiFunction", si::supportMultiFunction, recordjson::flag},
    {"functionAutoAssign", si::supportAutoAssign, recordjson::flag},
    {"supportFactoryRepurpose", si::supportFactoryRepurpose, recordjson::flag},
    {"supportSVN", si::supportSVN, recordjson::flag},
    {"supportLockKeyGetPerPD", si::supportLockKeyGetPerPD, recordjson::flag},
};

// The word for the binding of the lock key. An unknown code gives empty text, so "keyBinding" is
// there in each case.
const char* keyBinding(std::uint64_t binding)
{
    switch (binding) {
    case 0: return "NONE";
    case 1: return "FW";
    case 2: return "USER";
    case 3: return "EKM";
    default: return "";
    }
}

}  // namespace

// Writes the support flags, then the snapdump settings, the lock key and the serial number. Of its
// two commands, a failed snapdump read ends the request, while a failed key id read merely leaves
// "keyId" out.
bool writeCapabilitiesAndSecurity(Request& r)
{
    json::Object& P = r.properties;
    json::Object& support = P["support"];
    recordjson::writeMembers(support, r.staticInfo, si::SIZE, SUPPORT);
    support["security"]["LKM"] = r.staticField(si::supportLKM) != 0;
    recordjson::writeMembers(support, r.staticInfo, si::SIZE, SUPPORT_AFTER_LKM);
    support["security"]["EKM"] = r.staticField(si::supportEKM) != 0;
    recordjson::writeMembers(support, r.staticInfo, si::SIZE, SUPPORT_AFTER_EKM);
    support["personality"] = r.staticField(si::supportPersonalityFull) != 0 ? "FULL" : "NONE";
    recordjson::writeMembers(support, r.staticInfo, si::SIZE, SUPPORT_AFTER_PERSONALITY);

    if (r.staticField(si::supportSnapDump) != 0) {
        namespace sd = records::qx8_snapdump_properties;
        // Record 0 receives the values and record 2 the marks of what may be changed. Zeroed, so a
        // record the command does not fill reads as 0 and "not changeable".
        unsigned char records_[3][sd::SIZE] = {};
        // This command fills buffers the caller provides. They lie on the stack and must be out of
        // the block again before the next Results is made, which would otherwise try to release
        // them.
        for (int i = 0; i < 3; ++i) r.block.results[i] = records_[i];
        const int status = r.table.getGen8ControllerSnapdumpProperties(&r.block);
        // The buffers are the request's own.
        for (int i = 0; i < 3; ++i) r.block.results[i] = nullptr;
        if (status != 0)
            return r.failed(status, "CtrlGen8RaidPl::getGen8CtrlInfo::getGen8CtrlSnapdumpProps:  failed:nCtrlId:%ID%, "
                                    "nRetValue:%1%");
        json::Object snapDump;
        snapDump["bootPersistence"]["count"] = static_cast<double>(records::get(records_[0], sd::bootPersistenceCount));
        snapDump["canFWTriggerSnapDump"] = records::get(records_[0], sd::canFWTrigger) != 0;
        P["snapDump"] = std::move(snapDump);
        // Goes beside "properties", not into it: "modifiableProperties" is the second half of the
        // answer, to which writeSchedulesAndModifiable adds later.
        r.value["modifiableProperties"]["snapDump"]["bootPersistence"]["resets"] =
            records::get(records_[2], sd::bootPersistenceCount) != 0;
    }

    json::Object& security = P["security"];
    security["isKeyAssigned"] = r.dynamicField(di::lockKeyAssigned) != 0;
    // The reverse of the failed flag, so it is true as well for a controller that has no key
    // assigned.
    security["isKeyRetrieved"] = r.dynamicField(di::lockKeyFailed) == 0;
    // An optional function of the command layer: without it, or when it fails, the answer goes on
    // without "keyId".
    if (r.table.getGen8ControllerLockKeyKeyID != nullptr && r.table.getGen8ControllerLockKeyKeyID(&r.block) == 0) {
        namespace lk = records::qx8_lock_key_id;
        const Results results(r.table, r.block);
        // With binding 0 the key id is "NONE", whatever the command returned.
        if (r.dynamicField(di::lockKeyBinding) == 0) {
            security["keyId"] = "NONE";
        } else if (results[0] != nullptr) {
            std::uint64_t length = records::get(results[0], lk::length);
            // The length comes from the firmware and is cut to the width of the field; strnlen
            // below ends the text earlier if there is a NUL before that.
            if (length > lk::keyId.width) length = lk::keyId.width;
            const char* id = reinterpret_cast<const char*>(results[0] + lk::keyId.offset);
            security["keyId"] = std::string(id, strnlen(id, length));
        }
    } else {
        // The call in the condition may have failed with results in the block; they are taken over
        // and released here. If the function was missing, this finds nothing to release.
        const Results dropped(r.table, r.block);
    }

    std::string serial = recordjson::rawText(r.staticInfo, si::serialNumber);
    // Unprintable characters become spaces one for one, so the text keeps its length. The cast is
    // needed because isprint is undefined for negative values, which a plain char can have.
    for (char& ch : serial)
        if (!std::isprint(static_cast<unsigned char>(ch))) ch = ' ';
    // Tested after the replacement: a serial number of nothing but unprintable bytes is shown as
    // spaces, and "N/A" stands for an empty field.
    P["serialNumber"] = serial.empty() ? std::string("N/A") : serial;
    security["keyBinding"] = keyBinding(r.dynamicField(di::lockKeyBinding));
    return true;
}

// ------------------------------------------------------------ component versions

namespace {

// Builds one element of "imageComponents", so that the images, the package and the PSoC have the
// same members in the same order. The description is empty for each of them.
json::Object imageComponent(const std::string& id, const std::string& build, const std::string& date,
                            const std::string& securityVersion)
{
    json::Object element;
    element["id"] = id;
    element["build"] = build;
    element["date"] = date;
    element["description"] = "";
    element["securityVersion"] = securityVersion;
    return element;
}

}  // namespace

// Trims the field and returns what follows the first colon, or the whole trimmed text when there
// is none. "TIME: 12:30:00" gives " 12:30:00": later colons stay, and so does the space after the
// label.
std::string afterLabelText(const std::string& field)
{
    std::string text = field;
    utils::StringHelper::trim(text);
    const std::size_t colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

// Lists the firmware images, then "PACKAGE", "PSOC" and "NVDATA", and adds the driver's name and
// version. The PSoC entry depends on what writePsoc left in the request. A failed version command
// ends the request; an unreadable NVDATA page does not.
bool writeComponentVersions(Request& r)
{
    namespace cv = records::qx8_component_versions;
    const int status = r.table.getGen8ComponentVersionInfo(&r.block);
    if (status != 0) {
        const Results dropped(r.table, r.block);
        return r.failed(status,
                        "CtrlGen8RaidPl::getGen8CtrlInfo::getGen8ComponentVersionInfo:  failed:nCtrlId:%ID%, nRetValue:%1%");
    }
    const Results results(r.table, r.block);
    json::Array components;
    const unsigned char* list = results[0];
    // Without a list there are no image and package entries; the remaining components are still
    // written.
    if (list != nullptr) {
        // The command layer sizes the list for its count of 248-byte entries.
        const records::ListView entries(list, cv::sizeFor(std::uint32_t(records::get(list, cv::count))),
                                        records::lists::GEN8_COMPONENTS, cv::entry::SIZE);
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            const unsigned char* entry = entries[i];
            const std::string name = recordjson::rawText(entry, cv::entry::imageName);
            utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8CtrlInfo::strImageName:%1%") % name;
            std::string date;
            // The date reader may throw for one image. Caught inside the loop, so a single bad
            // date costs neither the other images nor the answer.
            try {
                date = ControllerGen8RaidPlugin::componentDate(entry + cv::entry::imageDate.offset,
                                                               entry + cv::entry::imageTime.offset);
            } catch (const std::exception& e) {
                // A date that is no date is shown as the image gave it.
                utils::formatted_log_t(ERROR, "CtrlGen8RaidPl::getGen8CtrlInfo::imageDate:%1%") % e.what();
                date = recordjson::rawText(entry, cv::entry::imageDate) + "T" +
                       recordjson::rawText(entry, cv::entry::imageTime);
            }
            const unsigned char* sv = entry + cv::entry::securityVersion.offset;
            char security[24];
            std::snprintf(security, sizeof security, "%02u.%02u.%02u.%02u", unsigned(sv[3]), unsigned(sv[2]),
                          unsigned(sv[1]), unsigned(sv[0]));
            // Two of the firmware's image names are shown under other ids, "APP" as "FW" and
            // "PBLP" as "PSOC"; the rest keep their names.
            const std::string id = name == "APP" ? "FW" : name == "PBLP" ? "PSOC" : name;
            components.Insert(imageComponent(id, recordjson::rawText(entry, cv::entry::imageBuild).substr(0, 127),
                                             date, security));
        }
    }
    if (results[1] != nullptr) {
        namespace dv = records::qx8_driver_info;
        // The fields are copied at their full widths of 20 and 32 bytes, and the conversion gets
        // the same lengths.
        unsigned char name[20], version[32];
        std::memcpy(name, results[1] + dv::name.offset, sizeof name);
        std::memcpy(version, results[1] + dv::version.offset, sizeof version);
        r.properties["driverName"] = utils::Conversion::U8ArrayToString(name, sizeof name);
        r.properties["driverVersion"] = utils::Conversion::U8ArrayToString(version, sizeof version);
    } else {
        // Empty texts keep the two members in the answer when the command gave no driver record.
        r.properties["driverName"] = "";
        r.properties["driverVersion"] = "";
    }
    // The package version lies in the head of the list, not in an entry, and has a valid mark of
    // its own.
    if (list != nullptr && records::get(list, cv::packageValid) != 0)
        components.Insert(
            imageComponent("PACKAGE", recordjson::rawText(list, cv::packageVersion).substr(0, 127), "", "N/A"));
    // Both are asked: a PSoC can be present without a version that was marked as filled, and then
    // it gets no entry here.
    if (!r.psocFwVersion.empty() && r.psocPresent)
        components.Insert(imageComponent("PSOC", r.psocFwVersion, "", "N/A"));

    json::Object nvdata;
    nvdata["id"] = "NVDATA";
    nvdata["date"] = "";
    nvdata["description"] = "";
    nvdata["securityVersion"] = "N/A";
    Page page(r.table);
    namespace p0 = records::qx8_io_unit_page0;
    // The version must lie inside the page as read. If not, the entry is still added, with the
    // build "N/A".
    if (r.readPage(records::qx8_config_page::TYPE_IO_UNIT, 0, page) && records::fits(p0::nvdataVersion, page.size())) {
        const unsigned char* v = reinterpret_cast<const unsigned char*>(page.data()) + p0::nvdataVersion.offset;
        char build[24];
        // Four hexadecimal bytes, highest first: stored bytes 10, 00, 0A, 06 give "06.0A.00.10".
        std::snprintf(build, sizeof build, "%02X.%02X.%02X.%02X", unsigned(v[3]), unsigned(v[2]), unsigned(v[1]),
                      unsigned(v[0]));
        nvdata["build"] = build;
    } else {
        nvdata["build"] = "N/A";
    }
    components.Insert(std::move(nvdata));
    r.properties["imageComponents"] = std::move(components);
    return true;
}

// ------------------------------------------------------------ hardware, memory, storage and status

namespace {

// Converts a number of blocks to a value with a unit that suits its size, in powers of 10 or of 2.
// For a value of 0 the unit is set here to "KB" or "KiB", whatever the conversion chose.
json::Object storageSize(std::uint64_t blocks, bool base10)
{
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnits(true, base10 ? 10 : 2, blocks, value, unit);
    if (value == 0) unit = base10 ? "KB" : "KiB";
    return sizeObject(value, unit.c_str());
}

// The members are copied from flags of the dynamic information. "isBiosDetected" is the exception
// to watch: its field says "not detected", so it is read the other way round.
const recordjson::Member ADAPTER_STATUS[] = {
    {"isLockKeyAssigned", di::lockKeyAssigned, recordjson::flag},
    {"isLockKeyFailed", di::lockKeyFailed, recordjson::flag},
    {"isBiosDetected", di::biosNotDetected, recordjson::flagClear},
    {"isCacheIsPinned", di::cachePinned, recordjson::flag},
    {"isLockKeyRebootRequired", di::lockKeyRebootRequired, recordjson::flag},
    {"isInSafeModeBoot", di::safeModeBoot, recordjson::flag},
    {"isSystemShutdownRequired", di::systemShutdownRequired, recordjson::flag},
    {"isSystemResetRequired", di::systemRebootRequired, recordjson::flag},
    {"personalityChangePending", di::personalityChangePending, recordjson::flag},
    {"lockKeyRekeyPending", di::lockKeyRekeyPending, recordjson::flag},
    {"ctrlResetRequired", di::ctrlResetRequired, recordjson::flag},
    {"firstDeviceIdChangePending", di::firstDeviceIdChangePending, recordjson::flag},
    {"functionProfileChangePendings", di::functionProfileChangePending, recordjson::flag},
};

}  // namespace

// Needs the capacities summed by writeDeviceCounts; run earlier, it would show the storage without
// the drives. It sends no command of its own and cannot fail the request.
void writeHardwareAndStatus(Request& r)
{
    json::Object& P = r.properties;
    ControllerGen8RaidPlugin::populateMaxLimit(P["maxLimit"], 255, r.staticInfo);

    static const std::pair<const char*, Field> HARDWARE[] = {
        {"ENERGYPACK", si::energyPackPresent}, {"EXPANDER", si::expanderPresent}, {"FLASH", si::flashPresent},
        {"MEMORY", si::memoryPresent},         {"NVRAM", si::nvramPresent},       {"TEMPSENSOR", si::ctrlSensorPresent},
        {"ROC-TEMPSENSOR", si::rocSensorPresent}, {"UART", si::uartPresent},
    };
    json::Array hardware;
    // The answer names the parts that are present, in the order of the table. With none present
    // the array is there but empty.
    for (const auto& h : HARDWARE)
        if (r.staticField(h.second) != 0) hardware.Insert(json::String(h.first));
    P["hwPresent"] = std::move(hardware);

    // A controller can ask for its memory sizes to be hidden, and these five members are then left
    // out. "metaDataSize" below shows ddfSize in either case.
    if (r.staticField(si::hideMemorySizes) == 0) {
        static const recordjson::Member SIZES[] = {
            {"nvramSize", si::nvramSize, recordjson::withUnit("KiB")},
            {"memorySize", si::memorySize, recordjson::withUnit("MiB")},
            {"cacheMemorySize", si::cacheMemorySize, recordjson::withUnit("MiB")},
            {"flashSize", si::flashSize, recordjson::withUnit("MiB")},
            {"ddfSize", si::ddfSize, recordjson::withUnit("MiB")},
        };
        recordjson::writeMembers(P, r.staticInfo, si::SIZE, SIZES);
    }
    const bool base10 = r.staticField(si::sizesInBase10) != 0;
    // Tells the reader of the answer by which base the sizes below were made.
    P["pdSizeInBase"] = base10 ? 10.0 : 2.0;
    json::Object& storage = P["storageSize"];
    storage["total"] = storageSize(r.totalCapacity, base10);
    // Unsigned subtraction, sound because countDrive adds each configured drive to the total as
    // well. With 1000 blocks in all and 400 configured, 400 are used and 600 are shown both as
    // usable and as free.
    storage["usable"] = storageSize(r.totalCapacity - r.configuredCapacity, base10);
    storage["used"] = storageSize(r.configuredCapacity, base10);
    // A fixed 0; just its unit follows the base.
    storage["tidewell"] = sizeObject(0, base10 ? "GB" : "GiB");
    storage["free"] = storageSize(r.totalCapacity - r.configuredCapacity, base10);
    P["metaDataSize"] = sizeObject(static_cast<double>(r.staticField(si::ddfSize)), "MiB");
    recordjson::writeMembers(P["adapterStatus"], r.dynamicInfo, di::SIZE, ADAPTER_STATUS);

    // Host-local time marked "Z", as every controller time is shown.
    const std::string now = utils::DateTime::getCurrentDateTime() + "Z";
    utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8CtrlInfo: time is %1% ") % now;
    P["currentFWDateTime"] = now;
    // For the value 255 the two temperatures are left out altogether, which differs from the 0
    // that temperature() gives for a missing sensor.
    if (r.volatileValue != 255) {
        P["temperature"] = temperature(r, si::ctrlSensorPresent, di::ctrlTemperature);
        P["temperatureROC"] = temperature(r, si::rocSensorPresent, di::rocTemperature);
    }
}

// ------------------------------------------------------------ controller properties

namespace {

// A member's name and its field in the properties record. The values record and the masks have the
// same layout, so the one field serves for the value and for its mark.
struct Switch {
    const char* key;
    Field field;
};

const Switch FIRST_SWITCHES[] = {
    {"enableAutoRebuild", cp::autoRebuild},
    {"enableBatteryWarning", cp::batteryWarning},
    {"maintainDriveFailHistory", cp::driveFailHistory},
    {"abortConsistencyCheckOnError", cp::abortCCOnError},
    {"enableCopyBack", cp::copyBack},
    {"enableHDDAutoCopyBackOnSMARTError", cp::hddCopyBackOnSmart},
    {"enableSSDAutoCopyBackOnSMARTError", cp::ssdCopyBackOnSmart},
    {"correctUnconfiguredAreasDuringPR", cp::correctUnconfiguredAreas},
    {"enableSSDPatrolRead", cp::ssdPatrolRead},
    {"allowBootWithPinnedCache", cp::allowBootWithPinnedCache},
};
// Kept apart from the first table because "enableJBOD" is written between the two.
const Switch SECOND_SWITCHES[] = {
    {"useGlobalSparesForEmergency", cp::globalSparesForEmergency},
    {"useUnconfigureForEmergency", cp::unconfiguredForEmergency},
    {"useEmergencySparesOnSMARTError", cp::emergencySparesOnSmart},
    {"enableSmartPollRaidPds", cp::smartPollRaid},
    {"enableSMartPollAdvHostPds", cp::smartPollAdvHost},
    {"enableTempPollRaidPds", cp::tempPollRaid},
    {"enableTempPollAdvHostPds", cp::tempPollAdvHost},
    {"captureSODPLLogs", cp::captureSODPLLogs},
};

// Each member the populated bitmap marks, with its value.
template <std::size_t N>
void writeMarked(json::Object& out, const unsigned char* values, const unsigned char* marks, const Switch (&rows)[N],
                 bool asFlag)
{
    for (const Switch& s : rows) {
        // A setting the controller does not mark is left out of the answer instead of being shown
        // as false or 0, so a reader can tell "off" from "not available".
        if (records::get(marks, s.field) == 0) continue;
        const std::uint64_t v = records::get(values, s.field);
        if (asFlag)
            out[s.key] = v != 0;
        else
            out[s.key] = static_cast<double>(v);
    }
}

// 0xFFFF is the mark for no device; other ids are written in decimal.
std::string firstDeviceText(std::uint64_t id) { return id == 0xFFFF ? std::string("NONE") : std::to_string(id); }

}  // namespace

// Copies the properties records into the request and writes the settings from them.
// writeSchedulesAndModifiable reads those copies, so this has to run before it.
bool writeControllerProperties(Request& r)
{
    {
        // Within the answer's scope, the read its health made.
        gen8::DeviceRead results(r.table, r.block, gen8::AnswerReads::CONTROLLER_PROPERTIES);
        if (results.status() != 0) {
            // The report is moved into the request's block first, because failed() works from
            // there and not from the read.
            takeFailure(r, results);
            return r.failed(results.status(),
                            "CtrlGen8RaidPl::getGen8CtrlInfo::getGen8CtrlProp: failed:nCtrlId:%ID%, nRetValue:%1%");
        }
        // Values, filled marks and changeable marks, in this order. They are copied because the
        // read ends with this block while the records are used here and in the next section. For a
        // missing result the request's record stays as it was.
        for (int i = 0; i < 3; ++i)
            if (results.result(i) != nullptr) std::memcpy(r.props[i], results.result(i), cp::SIZE);
    }
    const unsigned char* P = r.props[0];
    const unsigned char* M = r.props[1];
    json::Object& out = r.properties;
    static const recordjson::Member ALWAYS[] = {
        {"predFailPollInternalIntervalInSec", cp::smartPollInternal, recordjson::number},
        {"predFailPollExternalIntervalInSec", cp::smartPollExternal, recordjson::number},
        {"NVMeThermalPollIntervalInSec", cp::smartPollNVMe, recordjson::number},
        {"supportCommandTimeout", cp::commandTimeout, recordjson::number},
    };
    // These four are written without a look at the filled marks, unlike the switches below.
    recordjson::writeMembers(out, P, cp::SIZE, ALWAYS);

    json::Object& rates = out["operationRate"];
    // Shown only when marked, and then only for the modes 1 and 2; another mode leaves the member
    // out.
    if (records::get(M, cp::rebuildOperatingMode) != 0) {
        const std::uint64_t mode = records::get(P, cp::rebuildOperatingMode);
        if (mode == 1) rates["rebuildOperatingMode"] = "Rebuild";
        if (mode == 2) rates["rebuildOperatingMode"] = "Host-IO";
    }
    // The rebuild rate is tied to its mark, whereas the four rates after it are written in each
    // case.
    if (records::get(M, cp::rebuildRate) != 0) rates["rebuildPercentage"] = static_cast<double>(records::get(P, cp::rebuildRate));
    static const recordjson::Member RATES[] = {
        {"patrolReadPercentage", cp::patrolReadRate, recordjson::number},
        {"bgiPercentage", cp::bgiRate, recordjson::number},
        {"ccPercentage", cp::ccRate, recordjson::number},
        {"ocePercentage", cp::oceRate, recordjson::number},
    };
    recordjson::writeMembers(rates, P, cp::SIZE, RATES);

    const std::uint64_t boot = records::get(P, cp::biosBootMode);
    // An unknown boot mode gives empty text, so "bootMode" is there in each case.
    out["bios"]["bootMode"] = boot == 0 ? "COE" : boot == 1 ? "SMOE" : "";
    const std::uint64_t coercion = records::get(P, cp::coercionMode);
    static const char* const COERCION[] = {"NONE", "128MB", "1GB"};
    // The test guards the array: the code comes from the controller, and a value of 3 or more
    // would read past the three names. "coercionMode" is then left out.
    if (coercion < 3) out["coercionMode"] = COERCION[coercion];
    // The field counts the other way round: 0 gives true.
    if (records::get(M, cp::onlineResetAll) != 0) out["support"]["allOnlineReset"] = records::get(P, cp::onlineResetAll) == 0;
    writeMarked(out, P, M, FIRST_SWITCHES, true);
    // A constant, not read from the record. It stands here to keep its place among the members.
    out["enableJBOD"] = false;
    writeMarked(out, P, M, SECOND_SWITCHES, true);

    static const Switch SPIN_FLAGS[] = {{"enableSpinDownUnconfigured", cp::spinDownUnconfigured},
                                        {"enableSpinDownHS", cp::spinDownHotSpares}};
    static const Switch SPIN_NUMBERS[] = {{"spinDownTimeInMin", cp::spinDownTime},
                                          {"maxSpinupDirectAttachedDriveCount", cp::spinUpCount},
                                          {"spinupDelayDirectAttachedDriveInSec", cp::spinUpDelay},
                                          {"maxSpinupEnclDriveCount", cp::enclosureSpinUpCount},
                                          {"spinupDelayEnclDriveInSec", cp::enclosureSpinUpDelay}};
    // Built aside and attached only when it got a member, so a controller without these settings
    // shows no empty "powerSaving".
    json::Object powerSaving;
    writeMarked(powerSaving, P, M, SPIN_FLAGS, true);
    writeMarked(powerSaving, P, M, SPIN_NUMBERS, false);
    if (powerSaving.Size() != 0) out["powerSaving"] = std::move(powerSaving);

    if (records::get(M, cp::deviceReportingOrder) != 0) {
        json::Object& order = out["reportingOrder"];
        const bool ldFirst = records::get(P, cp::deviceReportingOrder) != 0;
        // The order as a number, with the matching words in the display text below.
        order["deviceReportingOrder"] = ldFirst ? 1.0 : 0.0;
        std::string display = ldFirst ? "LD_THEN_JBOD" : "JBOD_THEN_LD";
        // A controller that can hold no logical drives, or no drives given directly to the host,
        // has only one kind to report, so the display names that one. The logical drives are asked
        // first: with both limits at 0 the text is "JBOD_FIRST".
        if (r.staticField(si::maxLds) == 0)
            display = "JBOD_FIRST";
        else if (r.staticField(si::maxHostDrives) + r.staticField(si::maxAdvHostDrives) == 0)
            display = "LD_FIRST";
        order["deviceReportingOrderDisplay"] = display;
        order["firstDevicePersistentId"] = firstDeviceText(records::get(P, cp::firstDevicePersistentId));
    } else if (records::get(M, cp::firstDevicePersistentId) != 0) {
        // The order itself is not marked, so just the first device is shown; when neither is
        // marked, "reportingOrder" does not appear.
        out["reportingOrder"]["firstDevicePersistentId"] = firstDeviceText(records::get(P, cp::firstDevicePersistentId));
    }
    if (records::get(M, cp::guardaneOnUnconfigured) != 0)
        out["guardaneOnUnconfiguredPD"] = records::get(P, cp::guardaneOnUnconfigured) != 0;
    return true;
}

// ------------------------------------------------------------ schedules and modifiable properties

namespace {

namespace sc = records::qx8_schedule;
// The bound is compared with milliseconds in startTimeText. The consistency check uses the same
// bound in whole seconds, 946079999: a time of 946080000000 ms is 946080000 s and lies above both.
const std::uint64_t SECONDS_SINCE_2000_UP_TO = 946079999999ULL;

// An empty result of the conversion is shown as "unknown", so a start time from here is not an
// empty text, which elsewhere means that the time is not marked.
std::string localTimeText(std::uint64_t seconds)
{
    const std::string text = utils::DateTime::getGen8RFC3339Time(static_cast<long>(seconds));
    return text.empty() ? std::string("unknown") : text;
}

std::string startTimeText(std::uint64_t milliseconds)
{
    // Decides by size which conversion gets the time: 1700000000000 ms goes to localTimeText as
    // 1700000000 s, and 700000000000 ms goes to the other conversion as 700000000 s.
    if (milliseconds > SECONDS_SINCE_2000_UP_TO) return localTimeText(milliseconds / 1000);
    return utils::DateTime::getRFC3339Time(static_cast<long>(milliseconds / 1000));
}

std::string modeText(const unsigned char* R, const unsigned char* mask)
{
    // Empty text for a mode that is not marked, and also for a code other than 0 and 1.
    if (records::get(mask, sc::mode) == 0) return std::string();
    const std::uint64_t mode = records::get(R, sc::mode);
    return mode == 0 ? "DISABLED" : mode == 1 ? "ENABLED" : "";
}

// The frequency, when the mask lets it be derived (`derived` tells).
std::string frequencyText(const unsigned char* R, const unsigned char* mask, bool& derived)
{
    // The frequency is not derived in one case alone: the gate is marked with 1 and the start time
    // is not marked. The text is then "HOURLY", and the consistency check does not take over the
    // start time.
    derived = !(records::get(mask, sc::frequencyGate) == 1 && records::get(mask, sc::startTime) == 0);
    if (!derived) return "HOURLY";
    // Asked before the flags: an interval of 0 means there is no pause between runs, whatever flag
    // is set. After that the first flag set wins, from hourly to weekly, and with none set the
    // text is "HOURLY".
    if (records::get(R, sc::interval) == 0) return "CONTINUOUSLY";
    if (records::get(R, sc::hourly) != 0) return "HOURLY";
    if (records::get(R, sc::daily) != 0) return "DAILY";
    if (records::get(R, sc::weekly) != 0) return "WEEKLY";
    return "HOURLY";
}

void writeConcurrency(json::Object& out, const unsigned char* R, const unsigned char* mask, bool withSsd,
                      const std::string& interval)
{
    // The mark has to cover all 16 bits of the number. A partly set mark counts as not marked and
    // gives 0.
    out["maxConcurrency"] =
        records::get(mask, sc::maxConcurrency) == 0xFFFF ? static_cast<double>(records::get(R, sc::maxConcurrency)) : 0.0;
    // Needs a full mark and a value of exactly 1. The member is written for the patrol read and
    // left out for the consistency check.
    if (withSsd) out["isIncludeSSD"] = records::get(mask, sc::includeSsd) == 0xFF && records::get(R, sc::includeSsd) == 1;
    out["interval"] = interval;
}

// A schedule read's records 0, 4 and 5, copied; false when the read failed.
bool readSchedule(Request& r, int (*slot)(_COMMAND_HELPER_8_PARAMETERS*), unsigned char (&copies)[3][sc::SIZE])
{
    // A command layer without this function is treated like a failed read. The section then leaves
    // the schedule out and goes on; nothing is reported for it.
    const int status = slot == nullptr ? -1 : slot(&r.block);
    const Results results(r.table, r.block);
    if (status != 0 || results[0] == nullptr || results[4] == nullptr || results[5] == nullptr) return false;
    // Copied in the order values, first mask, second mask. The results are released when this
    // function returns, so the callers work on the copies.
    std::memcpy(copies[0], results[0], sc::SIZE);
    std::memcpy(copies[1], results[4], sc::SIZE);
    std::memcpy(copies[2], results[5], sc::SIZE);
    return true;
}

const recordjson::Member MODIFIABLE_REPORTING_ORDER[] = {
    {"deviceReportingOrder", cp::deviceReportingOrder, recordjson::flag},
    {"firstDevicePersistentId", cp::firstDevicePersistentId, recordjson::flag},
};

}  // namespace

// Writes the last properties and most of "modifiableProperties". It relies on the records
// writeControllerProperties copied into r.props. A schedule that cannot be read is left out, and
// nothing here ends the request.
void writeSchedulesAndModifiable(Request& r)
{
    json::Object& P = r.properties;
    P["perfTunersMode"] = json::Array();
    P["HDDThermalPollIntervalInSec"] = 0.0;
    P["SSDThermalPollIntervalInSec"] = 0.0;
    // The controller reports what it cannot do, and the answer tells what it can: a field of 0
    // gives true, here and in the next line.
    P["unmapCapableForSingleDriveR0WithRA"] = r.staticField(si::unmapNotCapable) == 0;
    P["wsUnmapCapableForSingleDriveR0RA"] = r.staticField(si::wsUnmapNotCapable) == 0;
    const std::uint64_t multipath = r.staticField(si::supportSESCtrlInMultipathCfg);
    const std::uint64_t populated = records::get(r.props[1], cp::sesAssociationTargetPort);
    utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8CtrlInfo::pQxCtrlStaticInfo->adapterOperations."
                                  "supportSESCtrlInMultipathCfg:%1%") %
        multipath;
    utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8CtrlInfo::pFwPopulatedBitmap->OnOffProperties.flags."
                                  "SESVPDAssociationTypeInMultiPathCfg:%1%") %
        populated;
    // Shown only when the controller supports the setting and marks it as filled; the value then
    // chooses between the two words.
    if (multipath != 0 && populated != 0)
        P["SESAssociationTypeInMultiPathConfig"] =
            records::get(r.props[0], cp::sesAssociationTargetPort) != 0 ? "Target Port" : "LUN";

    // Taken once and used as the start time of schedules that are switched off, so the members of
    // both schedules agree.
    const std::string systemTime = utils::DateTime::getCurrentDateTime();
    utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8CtrlInfo: strSystemTime is %1% ") % systemTime;

    json::Object& modifiable = r.value["modifiableProperties"];
    unsigned char patrol[3][sc::SIZE] = {};
    const bool patrolRead = readSchedule(r, r.table.getGen8PatrolReadProperties, patrol);
    if (patrolRead) {
        const unsigned char* R = patrol[0];
        // Mask i belongs to copy i: the first mask shapes what "properties" shows, the second what
        // "modifiableProperties" shows. The values in both come from the one record R.
        const unsigned char* masks[2] = {patrol[1], patrol[2]};
        // The same schedule is written to two places. Looking the places up creates the objects,
        // which is why this happens after the read succeeded.
        json::Object* copies[2] = {&static_cast<json::Object&>(P["schedule"]["patrolRead"]),
                                   &static_cast<json::Object&>(modifiable["schedule"]["patrolRead"])};
        // Two fixed members, written before the others; they are not taken from the schedule
        // record.
        for (json::Object* copy : copies) {
            (*copy)["iterationCompleted"] = 0.0;
            (*copy)["state"] = "READY";
        }
        for (int i = 0; i < 2; ++i) {
            bool derived = false;
            const std::string interval = frequencyText(R, masks[i], derived);
            (*copies[i])["mode"] = modeText(R, masks[i]);
            // Interval and concurrency belong to a schedule that is switched on and whose mode is
            // marked. For a disabled one they are left out.
            if (records::get(masks[i], sc::mode) != 0 && records::get(R, sc::mode) != 0)
                writeConcurrency(*copies[i], R, masks[i], true, interval);
        }
        for (int i = 0; i < 2; ++i) {
            // A disabled patrol read shows the system time as its start. An enabled one shows its
            // own start time, or empty text when the mask does not mark it.
            if (records::get(R, sc::mode) != 0)
                (*copies[i])["startTime"] =
                    records::get(masks[i], sc::startTime) != 0 ? startTimeText(records::get(R, sc::startTime)) : "";
            else
                (*copies[i])["startTime"] = systemTime;
        }
    }

    // From here on the changeable marks in r.props[2] are used, not the filled marks that decided
    // what the properties show.
    gen8::writeModifiableSettings(modifiable, r.props[2]);
    modifiable["guardaneOnUnconfiguredPD"] = true;
    gen8::writeModifiablePowerSaving(modifiable, r.props[2]);
    json::Object& order = modifiable["reportingOrder"];
    recordjson::writeMembers(order, r.props[2], cp::SIZE, MODIFIABLE_REPORTING_ORDER);

    unsigned char check[3][sc::SIZE] = {};
    if (readSchedule(r, r.table.getGen8CCScheduleProperties, check)) {
        const unsigned char* R = check[0];
        const unsigned char* masks[2] = {check[1], check[2]};
        json::Object* copies[2] = {&static_cast<json::Object&>(P["schedule"]["consistencyCheck"]),
                                   &static_cast<json::Object&>(modifiable["schedule"]["consistencyCheck"])};
        // Lives across both rounds of the loop below: if the second mask does not let the time be
        // derived, the second copy shows the time found with the first one. With neither it is 0.
        std::uint64_t seconds = 0;
        for (int i = 0; i < 2; ++i) {
            (*copies[i])["iterationCompleted"] = 0.0;
            (*copies[i])["mode"] = modeText(R, masks[i]);
        }
        for (int i = 0; i < 2; ++i) {
            bool derived = false;
            const std::string interval = frequencyText(R, masks[i], derived);
            // The record holds milliseconds and the conversions below take seconds.
            if (derived) seconds = records::get(R, sc::startTime) / 1000;
            // The start time depends on the same condition as the interval here: a schedule that
            // is off, or whose mode is not marked, gets the system time and neither interval nor
            // concurrency.
            if (records::get(masks[i], sc::mode) != 0 && records::get(R, sc::mode) != 0) {
                writeConcurrency(*copies[i], R, masks[i], false, interval);
                (*copies[i])["startTime"] = seconds > 946079999 ? localTimeText(seconds)
                                                                : utils::DateTime::getRFC3339Time(long(seconds));
            } else {
                (*copies[i])["startTime"] = systemTime;
            }
        }
    }
}

// ------------------------------------------------------------ controller functions

void writeControllerFunctions(Request& r)
{
    namespace cf = records::qx8_ctrl_func_info;
    // Without support the command is not sent and "controllerFunction" is missing from the answer.
    // writeLinks uses the same flag for its "physicalFunctions" link.
    if (r.staticField(si::supportMultiFunction) == 0) return;
    const int status = r.table.getGen8ControllerFunctionsInfoAll(&r.block);
    const Results results(r.table, r.block);
    // Logged, not reported as the request's end: the section returns nothing, and the answer goes
    // on without this member. A success without records gives an empty array instead.
    if (status != 0) {
        utils::formatted_log_t(ERROR, "CtrlGen8RaidPl::getGen8CtrlInfo::getGen8ControllerFunctionsInfo:failed:"
                                      "nCtrlId:%1%, nRetValue:%2%") %
            r.access.controllerId() % status;
        return;
    }
    json::Array functions;
    if (results[0] != nullptr && results[1] != nullptr) {
        const FirmwareArray list(results[0]);
        static const recordjson::Member STATUS[] = {
            {"isCurrentCtrlFunc", cf::isCurrentCtrlFunc, recordjson::flagNumber},
            {"isSupervisor", cf::isSupervisor, recordjson::flagNumber},
            {"isEnabled", cf::isEnabled, recordjson::flagNumber},
            {"isIOCapable", cf::isIOCapable, recordjson::flagNumber},
            {"supportAUAssignment", cf::supportAUAssignment, recordjson::flagNumber},
        };
        for (std::uint32_t i = 0; i < list.count; ++i) {
            // maxMsixVectors must be reachable before the entry's numbers are read; a shorter
            // entry ends the list.
            if (!list.holds(i, cf::maxMsixVectors)) break;
            const unsigned char* e = list.entry(i);
            json::Object function;
            function["pciSegment"] = static_cast<double>(records::get(e, cf::pciSegment));
            json::Object& bdf = function["bdf"];
            bdf["bus"] = static_cast<double>(records::get(e, cf::bus));
            bdf["device"] = static_cast<double>(records::get(e, cf::device));
            bdf["function"] = static_cast<double>(records::get(e, cf::function));
            function["address"] = gen8::functionAddress(e);
            json::Object& classCode = function["classCode"];
            classCode["baseClassCode"] = static_cast<double>(records::get(e, cf::baseClassCode));
            classCode["subClassCode"] = static_cast<double>(records::get(e, cf::subClassCode));
            classCode["programmingInterface"] = static_cast<double>(records::get(e, cf::programmingInterface));
            const std::uint64_t type = records::get(e, cf::functionType);
            // Types other than 1 and 2 get no "functionType".
            if (type == 1) function["functionType"] = "MPI";
            if (type == 2) function["functionType"] = "NVMe";
            // The name runs from its offset to the end of the entry, whose length the firmware
            // gives. A longer entry can thus carry a longer name, which ends at its first NUL.
            function["name"] = textAt(e, list.entrySize, cf::name.offset, list.entrySize - cf::name.offset);
            recordjson::writeMembers(function["status"], e, list.entrySize, STATUS);
            function["maxQueues"] = static_cast<double>(records::get(e, cf::maxQueues));
            function["maxMsixVectors"] = static_cast<double>(records::get(e, cf::maxMsixVectors));
            functions.Insert(std::move(function));
        }
    }
    r.properties["controllerFunction"] = std::move(functions);
}

// ------------------------------------------------------------ links

void writeLinks(Request& r)
{
    // The links are the controller's own address with a part appended. Which ones appear depends
    // on what the controller can do, so a reader is not sent to resources it does not have.
    json::Object& uris = r.value["uris"];
    const std::string& self = r.selfUri;
    static const std::pair<const char*, const char*> ALWAYS[] = {
        {"physicalDevices", "physicalDevices"}, {"enclosures", "enclosures"}, {"events", "eventhistory"},
        {"connectors", "connectors"},           {"energypack", "energypack"}, {"phys", "phys"},
        {"operations", "operations"},
    };
    // The name of a link and its path can differ: "events" leads to "eventhistory".
    for (const auto& link : ALWAYS) uris[link.first] = self + "/" + link.second;
    uris["systemdetail"] = plugins::uris::server(r.access.serverId());
    uris["lanes"] = self + "/lanes";
    uris["foreignConfiguration"] = self + "/foreignConfiguration";
    if (r.staticField(si::supportMultiFunction) != 0) uris["physicalFunctions"] = self + "/physicalFunctions";
    // A controller that can hold no logical drives gets none of the six links about building and
    // keeping them.
    if (r.staticField(si::maxLds) != 0)
        for (const char* link :
             {"driveGroups", "virtualDrives", "freeSpaces", "configuration", "spares", "configurationService"})
            uris[link] = self + "/" + link;
}

}  // namespace gen8info

// ------------------------------------------------------------ plugin operations the sections use

void ControllerGen8RaidPlugin::filterOutEnclosures(json::Object answer, std::uint16_t& backplanes,
                                                   std::uint16_t& enclosures)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "filterOutEnclosures");
    const json::Array& values = answer["values"];
    for (const json::UnknownElement& element : values) {
        // Entries that are not objects are passed over, since the lookups below need one.
        if (element.type() != json::Type::Object) continue;
        // A copy, because looking up a member by [] may add it, and the list is held as constant.
        json::Object item = element;
        json::Object& properties = item["properties"];
        std::string type = static_cast<json::String&>(properties["type"]).Value();
        utils::StringHelper::trim(type);
        const std::string subType = static_cast<json::String&>(properties["subType"]).Value();
        using utils::StringHelper;
        // The sub-type is asked as well as the type, and before "Virtual SES": a "UBM-GENERIC"
        // entry counts as an enclosure whatever its type. Entries that match nothing are not
        // counted, and the counters are added to without being reset.
        if (StringHelper::compare_ignore_case(type, "SAS Expander") ||
            StringHelper::compare_ignore_case(type, "Managed PCIe Switch") ||
            StringHelper::compare_ignore_case(subType, "UBM-GENERIC"))
            ++enclosures;
        else if (StringHelper::compare_ignore_case(type, "Virtual SES"))
            ++backplanes;
    }
}

// Derives the drive groups from the logical drives: the spans of a logical drive give its arrays,
// and the arrays' members and the logical drive's own state give the group's state. It works on
// its own block, so it can be called in the middle of another request.
int ControllerGen8RaidPlugin::getGen8ControllersDriveGroupCount(_COMMAND_HELPER_INFO_8& table,
                                                                std::uint32_t controllerId, DriveGroupCounts& counts,
                                                                const std::string& server, const std::string& session)
{
    namespace cfg = records::qx8_config;
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8ControllersDriveGroupCount");
    _COMMAND_HELPER_8_PARAMETERS block;
    gen8::fillBlock(block, controllerId, server, session);
    if (table.getGen8ConfigurationData == nullptr) return -1;
    const int status = table.getGen8ConfigurationData(&block);
    if (status != 0)
        utils::formatted_log_t(ERROR, "CtrlGen8RaidPl::getGen8CtrlDGCount::getGen8CtrlProp failed:nCtrlId:%1%, "
                                      "nRetValue:%2%") %
            controllerId % status;
    // Made after a failure too, so the results are released in each case. The status is kept and
    // returned at the end instead of stopping here.
    const gen8info::Results lists(table, block);
    // Arrays, drive map, logical drives, their parameters and the span elements; the numbers are
    // the places of these lists in the configuration command's answer.
    const gen8info::FirmwareArray arrays(lists[0]), driveMap(lists[1]), lds(lists[2]), parameters(lists[4]),
        spans(lists[5]);
    // Without an array list the counts are set to 0 and the command's status is returned, unlike
    // the -1 ways out, which leave them alone.
    if (arrays.data == nullptr) {
        counts = DriveGroupCounts();
        return status;
    }
    if (arrays.count == 0 && lds.count == 0) return -1;

    // Keyed by the first array of a logical drive. Two logical drives that both span arrays 3 and
    // 4 are found under key 3 and make one group.
    std::map<std::uint16_t, std::vector<std::uint16_t>> groups;
    DriveGroupCounts found;
    const std::uint32_t ldCount =
        lds.data == nullptr ? 0 : std::uint32_t(records::get(lds.data, records::vx8_array_header::countCopy));
    for (std::uint32_t i = 0; i < ldCount; ++i) {
        if (!parameters.holds(i, records::qx8_ld_parameters::state)) break;
        const unsigned char* ld = parameters.entry(i);
        // The target id joins the lists: span elements with the same one belong to this logical
        // drive.
        const std::uint64_t target = records::get(ld, records::qx8_ld_parameters::targetId);
        // Every span of the logical drive, however many it has.
        std::vector<std::uint16_t> arrayRefs;
        for (std::uint32_t s = 0; s < spans.count; ++s) {
            if (!spans.holds(s, cfg::span_element::targetId)) break;
            if (records::get(spans.entry(s), cfg::span_element::targetId) == target)
                arrayRefs.push_back(std::uint16_t(records::get(spans.entry(s), cfg::span_element::arrayId)));
        }
        // A logical drive without spans makes no group, and one on a group already counted is
        // passed over. The first logical drive found on a group therefore decides its state.
        if (arrayRefs.empty() || groups.count(arrayRefs.front()) != 0) continue;
        bool failedMember = false, degradedMember = false;
        for (std::uint16_t ref : arrayRefs)
            for (std::uint32_t m = 0; m < driveMap.count; ++m) {
                if (!driveMap.holds(m, cfg::drive_map_element::memberState)) break;
                const unsigned char* member = driveMap.entry(m);
                // The drive map has the members of all arrays in one list, so it is searched once
                // for each array of the logical drive.
                if (records::get(member, cfg::drive_map_element::arrayId) != ref) continue;
                const std::uint64_t state = records::get(member, cfg::drive_map_element::memberState);
                // Member states 7 and 8 count as failed and 1 as degraded; other states leave the
                // group as it is.
                if (state == 7 || state == 8) failedMember = true;
                if (state == 1) degradedMember = true;
            }
        // Offline: the logical drive is offline or a member failed; a
        // degraded logical drive leaves its group degraded.
        const std::uint64_t ldState = records::get(ld, records::qx8_ld_parameters::state);
        // Offline goes before degraded: a group with a member in state 1 in one array and a member
        // in state 7 in another is offline.
        if (failedMember || ldState == 0)
            ++found.offline;
        else if (degradedMember || ldState == 1 || ldState == 2)
            ++found.degraded;
        else
            ++found.optimal;
        // Added after the state was counted; each new key goes with exactly one count, so the
        // total below equals the sum of the three states.
        groups[arrayRefs.front()] = arrayRefs;
    }
    found.total = std::uint32_t(groups.size());
    // The caller's counts are replaced in one step when everything has been read, which keeps them
    // untouched on the ways out with -1.
    counts = found;
    return status;
}

namespace {

// The date reader's text ("2024-Mar-05") of a date written as three
// numbers, year first, between its separators, for the dates it takes as
// they are; false for any other text, which the date reader itself is
// asked about (and refuses as it does).
bool plainDateText(const std::string& text, std::string& out)
{
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The characters that may stand between the numbers. Runs of them are skipped, also at the
    // start, so the space that afterLabelText leaves after a label does no harm.
    const auto separator = [](char c) { return c == ',' || c == '-' || c == '.' || c == ' ' || c == '/'; };
    unsigned numbers[3] = {};
    std::size_t found = 0, i = 0;
    while (i < text.size()) {
        if (separator(text[i])) {
            ++i;
            continue;
        }
        std::size_t digits = 0;
        unsigned value = 0;
        // Takes the digits to their end before their number is judged. A very long run may wrap
        // `value`, which is unsigned and so well defined, and is refused just below.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            value = value * 10 + unsigned(text[i] - '0');
        // Refuses a character that is neither digit nor separator, a number of more than four
        // digits, and a fourth number. With found at 3 the write to `numbers` would be out of
        // bounds.
        if (digits == 0 || digits > 4 || found == 3) return false;
        // A number must be followed by a separator or the end, so "5th" is refused.
        if (i < text.size() && !separator(text[i])) return false;
        numbers[found++] = value;
    }
    const unsigned year = numbers[0], month = numbers[1], day = numbers[2];
    // Three numbers and a month from 1 to 12 must be certain before the month is used as an index
    // below.
    if (found != 3 || year < 1400 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static const unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // By the Gregorian rule 2024 and 2000 are leap years and 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gets its 29th day in a leap year: 2024-02-29 passes, while 2023-02-29 is over the
    // 28 and is left to the date reader.
    if (day > DAYS[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    char formatted[24];
    std::snprintf(formatted, sizeof formatted, "%04u-%s-%02u", year, MONTHS[month - 1], day);
    out = formatted;
    return true;
}

}  // namespace

// Joins an image's date and time. Labelled fields are rearranged: "DATE: 2024-03-05" and "TIME:
// 10:20:30" become "Mar  05 2024T 10:20:30", with the space after the time's label kept. Fields
// without a label are joined with "T" and otherwise left alone.
std::string ControllerGen8RaidPlugin::componentDate(const unsigned char* date, const unsigned char* time)
{
    // The fields are 32 bytes and need not end with a NUL, so the length is limited before the
    // string is made.
    const std::string dateText(reinterpret_cast<const char*>(date), strnlen(reinterpret_cast<const char*>(date), 32));
    const std::string timeText(reinterpret_cast<const char*>(time), strnlen(reinterpret_cast<const char*>(time), 32));
    const std::string raw = dateText + "T" + timeText;
    // One label in either field is enough to go on; the search is case-sensitive and covers both
    // fields at once.
    if (raw.find("DATE") == std::string::npos && raw.find("TIME") == std::string::npos) return raw;
    std::string day = gen8info::afterLabelText(dateText);
    std::string formatted;
    // Plain dates are handled here, the rest by formatDate, which may throw.
    // writeComponentVersions catches that and shows the fields as they are.
    if (!plainDateText(day, formatted)) formatted = utils::DateTime::formatDate(day);
    // The text is expected as year, month and day between two dashes. With fewer than two, the
    // joined raw text is returned instead.
    const std::size_t first = formatted.find('-');
    const std::size_t second = first == std::string::npos ? std::string::npos : formatted.find('-', first + 1);
    if (second == std::string::npos) return raw;
    const std::string year = formatted.substr(0, first);
    const std::string month = formatted.substr(first + 1, second - first - 1);
    const std::string dayOfMonth = formatted.substr(second + 1);
    return month + "  " + dayOfMonth + " " + year + "T" + gen8info::afterLabelText(timeText);
}

void ControllerGen8RaidPlugin::formatComponentVersion(const unsigned char* version, char* out)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "formatComponentVersion");
    // Bytes 0 and 1 form one 16-bit number and bytes 2 and 3 another, low byte first: 05 00 is 5
    // and 0C 00 is 12.
    const unsigned first = unsigned(version[0]) | unsigned(version[1]) << 8;
    const unsigned second = unsigned(version[2]) | unsigned(version[3]) << 8;
    // Bytes 7 down to 4 come first, then the two numbers: the bytes 05 00 0C 00 01 00 08 07 give
    // "0708.0001.05-0012". At their largest the parts need 3+3+1+3+3+1+5+1+5 = 25 characters,
    // which with the NUL is the 26 given here.
    std::snprintf(out, 26, "%.2d%.2d.%.2d%.2d.%.2d-%.4d", int(version[7]), int(version[6]), int(version[5]),
                  int(version[4]), int(first), int(second));
}

}  // namespace plugins
