// The enclosures of a Gen8 controller. Every answer starts from the
// enclosure list of the command layer (its six arrays: enclosures, slot
// map, partner groups, receptacle map, OEM entries and one we do not read);
// one enclosure adds the identity of its SES device (inquiry data and unit
// serial number) and the status of its SES elements, read from the
// configuration and enclosure status pages; the list, the partners and
// the physical devices are built of in-process requests to the enclosure
// and drive routes. The slot routes, which show only the slots of NVMe
// devices that failed their initialisation and start and stop their
// recovery, the enclosure's drive list and its report are families of
// their own beside this one, bound from this file's route table.
//
// The arrays of the cached reads are this thread's copies, valid until the
// thread reads the same entry again. The handlers that go on walking them
// across in-process requests (which read the enclosure list again) walk
// copies of their own. An element is read only when the array's element
// size holds the fields read, and the SES walks stop at the end of the
// buffers the command layer fills.

#include "libwebplugins/gen8/EnclosureGen8Plugin.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/EnclosureGen8Lists.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CodeTexts.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/storage/EnclosureRecords.h"

namespace plugins {

namespace gen8 {

using namespace enclosure8;

namespace {

using namespace records;
namespace en = qx8_encl_entry;
namespace sm = qx8_encl_slot_map;
namespace pl = qx8_encl_partner;
namespace rm = qx8_encl_connectors;
namespace oem = qx8_encl_oem_info;
namespace path = qx8_pd_path_info;

typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;

// Marks an unused place among the receptacle indices. Both walks over receptaclesOf skip it;
// otherwise it would compete as a real index in the multipath choice or be looked up as a
// controller receptacle.
const std::uint8_t NO_RECEPTACLE = 255;
const std::uint8_t ALL_DRIVES_QUERY = 16;

// SES: element types, page codes, the sizes of the buffers read.
const std::uint8_t SES_DEVICE_SLOT = 0x01, SES_POWER_SUPPLY = 0x02, SES_COOLING = 0x03, SES_TEMPERATURE = 0x04,
                   SES_VOLTAGE = 0x12, SES_ARRAY_DEVICE_SLOT = 0x17;
const std::uint8_t SES_SUPPORTED_PAGES = 0x00, SES_CONFIGURATION = 0x01, SES_ADDITIONAL_STATUS = 0x0A;
const std::uint8_t SAS_PROTOCOL = 6;
// Upper bound for SesData::element: a status element is handed out when all four of its bytes lie
// below this size.
const std::uint32_t STATUS_PAGE_BYTES = 8192;
const std::uint32_t COUNTS_BYTES = 8192;
// Used both as the length asked of getGen8EnclConfigPages and as the size of the vectors it fills,
// so the two must change together. The page walks below stop at it as well, whatever length the
// page itself claims.
const std::uint16_t DIAGNOSTIC_PAGE_BYTES = 4096;

using codetexts::Code;
using codetexts::textOf;

// A code outside the table yields "UnKnown", spelled this way in the answer.
std::string locationText(std::uint8_t code)
{
    static const Code CODES[] = {{1, "INTERNAL"}, {2, "EXTERNAL"}, {3, "ONBOARD"}};
    return textOf(CODES, code, "UnKnown");
}

// The printable form of a device's text bytes: one character per byte, a
// blank for any byte that is not printable.
std::string printable(const unsigned char* bytes, std::size_t n)
{
    std::string text;
    // The bytes are unsigned char, so std::isprint gets a value from 0 to 255 as it requires; a
    // plain char could be negative and give undefined behaviour. Nothing is trimmed: the padding
    // blanks of a fixed-width field stay in the text.
    for (std::size_t i = 0; i < n; ++i) text += std::isprint(bytes[i]) ? char(bytes[i]) : ' ';
    return text;
}

// Identity of the enclosure's SES device: its SAS address from its path,
// its inquiry texts; "N/A" where a read fails.
void fillEnclosureDetails(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                          std::uint16_t enclosureId, std::uint16_t sesId, json::Object& properties)
{
    // Each read here goes through a block of its own, so the caller's block, which it goes on
    // using for other reads, is left alone.
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block = blockLike(request);
    block->secondId = sesId;
    block->option = 1;
    const int status = table.getGen8PhysicalDriveInfo(block.get());
    const auto notAvailable = [&]() {
        properties["vendor"] = "N/A";
        properties["product"] = "N/A";
        properties["revision"] = "N/A";
    };
    // A status of 1 still goes on to use the results; a value above 1 counts as failure. The drive
    // walk in getPhysicalDeviceCountinEnclosure draws the same line.
    if (status > 1) {
        utils::formatted_log_t(ERROR, "EnclGen8Pl::fillEnclDetails:: getGen8PDInfo failed:nCtrlId:%1%, "
                                      "nEnclPersistentId:%2%, nRetValue:%3%") %
            request.controllerId % enclosureId % status;
        // Sets the three inquiry texts and leaves sasAddress out, because the path array it would
        // come from was not delivered.
        notAvailable();
        return;
    }
    // The address is that of the first path in the array. With an empty array the property is left
    // out and the inquiry below still runs.
    const records::ListView paths(block->results[4], path::SIZE, records::lists::GEN8_ARRAY, path::entry::SIZE);
    if (paths.size() != 0)
        properties["sasAddress"] = utils::Conversion::U64ToHexString(get(paths[0], path::entry::sasAddress));
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> inquiry = blockLike(request);
    inquiry->secondId = sesId;
    // Zeroed beforehand so that a call reporting success without filling the buffer is caught by
    // the test of byte 0. In SCSI inquiry data that byte carries the peripheral device type, which
    // is 0x0D for an enclosure services device and so not zero.
    unsigned char reply[256] = {};
    if (table.getGen8EnclInquiryData(inquiry.get(), reply) != 0 || reply[0] == 0) {
        notAvailable();
        return;
    }
    // Offsets of standard SCSI inquiry data: vendor in bytes 8 to 15, product in 16 to 31,
    // revision in 32 to 35. The fields have no terminator, hence the fixed lengths.
    properties["vendor"] = printable(reply + 8, 8);
    properties["product"] = printable(reply + 16, 16);
    properties["revision"] = printable(reply + 32, 4);
}

// Gives "N/A" both when the call fails and when it succeeds but leaves the zeroed reply empty, so
// the caller can store the result without a check of its own.
std::string getSerialNumber(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                            std::uint16_t sesId)
{
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block = blockLike(request);
    block->secondId = sesId;
    unsigned char reply[256] = {};
    const int status = table.getGen8EnclSerialNumber(block.get(), reply);
    if (status != 0 || reply[0] == 0) {
        utils::formatted_log_t(ERROR, "EnclGen8Pl::getSerialNumber:: getGen8EnclSerialNumber failed:nCtrlId:%1%, "
                                      "nEnclSESPersistentId= %2%, nRetValue:%3%") %
            request.controllerId % sesId % status;
        return "N/A";
    }
    // The text ends at the first zero byte, or after 255 bytes when there is none, so the scan
    // stays inside the 256-byte reply.
    return printable(reply, strnlen(reinterpret_cast<const char*>(reply), sizeof reply - 1));
}

// The three buffers of the SES element status read, released with slot 179.
struct SesData {
    // The destructor needs the table, so it must outlive this object. Pass the object by
    // reference, as the functions below do: a copy would release the same three buffers a second
    // time.
    _COMMAND_HELPER_INFO_8& table;
    unsigned char* counts = nullptr;
    unsigned char* config = nullptr;
    unsigned char* status = nullptr;

    explicit SesData(_COMMAND_HELPER_INFO_8& t) : table(t) {}
    ~SesData()
    {
        // Runs whether or not the buffers were read, so the pointers handed over here can still be
        // null.
        table.freeGen8HelperMem(counts);
        table.freeGen8HelperMem(config);
        table.freeGen8HelperMem(status);
    }
    // The status buffer is left out on purpose of this test: the counts and the type headers can
    // be used without it, and element() checks it for itself.
    bool present() const { return counts != nullptr && config != nullptr; }
    // Reads the counts buffer without a null check, so call it after present() has returned true,
    // as elementList and the voltage branch do.
    std::uint8_t countOf(std::uint8_t type) const { return std::uint8_t(get(counts, encl_element_counts::of(type))); }

    // The configuration page does not begin at the start of the buffer; fields such as
    // descriptorsLength are read relative to config, page bytes relative to this pointer.
    const unsigned char* page() const { return config + encl_config::PAGE; }
    // The type descriptor headers of the primary enclosure descriptor, as
    // many as lie within the page read.
    std::uint32_t headers() const
    {
        // After the 8-byte page header comes the primary enclosure descriptor, whose byte 2 is the
        // number of type descriptor headers.
        const std::uint32_t n = page()[8 + 2];
        // The headers follow the page header and the enclosure descriptors. With a
        // descriptorsLength of 40 they begin at byte 48 of the page, and header 2 is at 48 + 4 * 2
        // = 56.
        const std::uint32_t first = 8 + std::uint32_t(get(config, encl_config::descriptorsLength));
        // Must come before the subtraction below: it is unsigned, and a start beyond the page
        // would wrap to a huge number of headers.
        if (first >= encl_config::PAGE_READ) return 0;
        return std::min<std::uint32_t>(n, (encl_config::PAGE_READ - first) / 4);
    }
    const unsigned char* header(std::uint32_t h) const
    {
        // h must be below headers(); nothing is checked here.
        return page() + 8 + std::uint32_t(get(config, encl_config::descriptorsLength)) + 4 * h;
    }
    // The possible elements of the last header of the type.
    std::uint8_t lastPossible(std::uint8_t type) const
    {
        // A later header of the same type replaces the value instead of adding to it: headers
        // announcing 4 and 2 elements give 2. Without a header of the type the result is 0.
        std::uint8_t n = 0;
        for (std::uint32_t h = 0; h < headers(); ++h)
            if (header(h)[0] == type) n = header(h)[1];
        return n;
    }
    // The status element of element i of the type, or null.
    const unsigned char* element(std::uint8_t type, std::uint8_t i) const
    {
        // The status page can be absent although present() is true; callers then get null and
        // treat the element as not reported.
        if (status == nullptr) return nullptr;
        const std::uint16_t offset = getEnclElementOffset(config, type, i);
        // Offset 0 is how getEnclElementOffset says "not found". The other test keeps the whole
        // 4-byte element inside the buffer: with 8192 bytes, 8188 is the last offset accepted.
        if (offset == 0 || std::uint32_t(offset) + 4 > STATUS_PAGE_BYTES) return nullptr;
        return status + offset;
    }
};

// Whether a diagnostic page list names page 0x0A.
bool listsAdditionalStatus(const unsigned char* page)
{
    // Bytes 2 and 3 hold the big-endian length of what follows the 4-byte header, and the page
    // codes start at byte 4. A length of 3 makes the loop look at bytes 4, 5 and 6.
    const std::uint32_t length = std::uint32_t(page[2]) << 8 | page[3];
    for (std::uint32_t i = 4; i < 4 + length && i < DIAGNOSTIC_PAGE_BYTES; ++i)
        if (page[i] == SES_ADDITIONAL_STATUS) return true;
    return false;
}

// The SAS device-slot descriptors of an additional element status page.
std::uint32_t deviceSlotDescriptors(const unsigned char* page)
{
    const std::uint32_t length = std::uint32_t(page[2]) << 8 | page[3];
    // The length leaves out the 4-byte header, so 256 gives an end of 260. A length above 4092 is
    // cut to the buffer that was read.
    const std::uint32_t end = std::min<std::uint32_t>(length + 4, DIAGNOSTIC_PAGE_BYTES);
    std::uint32_t counted = 0;
    // The first descriptor follows the 4-byte header and the 4-byte generation code. The condition
    // guarantees that a descriptor's first byte and its length byte can be read.
    for (std::uint32_t at = 8; at + 2 <= end;) {
        const unsigned char* d = page + at;
        // The length byte does not count itself or the byte before it, hence the 2.
        const std::uint32_t size = std::uint32_t(d[1]) + 2;
        // A descriptor of length zero or one that runs past the end stops the walk; what was
        // counted before it stands.
        if (d[1] == 0 || at + size > end) break;
        const bool invalid = (d[0] & 0x80) != 0, eip = (d[0] & 0x10) != 0;
        // With the EIP bit set, two more bytes precede the protocol-specific part, so the
        // descriptor type moves from byte 3 to byte 5. Example: d[0] = 0x16 and d[1] = 34 give
        // size 36, protocol 6 and EIP set, so the top two bits of d[5] are tested, and 0 there
        // means a device slot descriptor.
        const std::uint32_t typeByte = (eip ? 4u : 2u) + 1;
        if (!invalid && (d[0] & 0x0F) == SAS_PROTOCOL && typeByte < size && (d[typeByte] >> 6) == 0) ++counted;
        at += size;
    }
    return counted;
}

// The slot count of a faulty enclosure or one whose count is not known.
std::uint32_t slotCountFromSes(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                               const SesData& ses, std::uint16_t sesId, bool faulty, std::uint8_t type)
{
    // Without the SES buffers there is nothing to count from, and the answer shows 0 slots.
    if (!ses.present()) return 0;
    std::uint32_t count = 0;
    // Adds up the headers of both slot types: one device-slot header with 12 elements and one
    // array-device-slot header with 12 give 24.
    for (std::uint32_t h = 0; h < ses.headers(); ++h)
        if (ses.header(h)[0] == SES_DEVICE_SLOT || ses.header(h)[0] == SES_ARRAY_DEVICE_SLOT) count += ses.header(h)[1];
    // For an enclosure that is not faulty the sum is final; the two page reads below are made for
    // a faulty one.
    if (!faulty) return count;
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block = blockLike(request);
    block->secondId = sesId;
    std::vector<unsigned char> pages(DIAGNOSTIC_PAGE_BYTES, 0);
    // The additional status page is asked for when the supported-pages list was read and names it
    // and the enclosure is of the virtual type. When one of these does not hold, the sum from the
    // headers is the answer.
    if (table.getGen8EnclConfigPages(block.get(), SES_SUPPORTED_PAGES, DIAGNOSTIC_PAGE_BYTES, pages.data()) != 0 ||
        !listsAdditionalStatus(pages.data()) || type != en::VIRTUAL_SES)
        return count;
    std::vector<unsigned char> additional(DIAGNOSTIC_PAGE_BYTES, 0);
    // The buffer starts out zeroed, so the page code shows that the page really arrived. A length
    // below 4 would not even cover the generation code that precedes the descriptors.
    if (table.getGen8EnclConfigPages(block.get(), SES_ADDITIONAL_STATUS, DIAGNOSTIC_PAGE_BYTES, additional.data()) !=
            0 ||
        additional[0] != SES_ADDITIONAL_STATUS || (std::uint32_t(additional[2]) << 8 | additional[3]) < 4)
        return count;
    const std::uint32_t slots = deviceSlotDescriptors(additional.data());
    // A page without a matching descriptor does not bring the count to zero; the header sum is
    // used instead.
    return slots != 0 ? slots : count;
}

// The name of the controller receptacle with the index; false when the
// controller's list does not hold it or cannot be read.
bool getEnclConnectorInfo(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                          std::uint8_t receptacle, std::string& name)
{
    // Reads the controller's information anew for each name asked for. On failure it returns false
    // and leaves `name` as it was, and the caller goes on without that connector.
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block = blockLike(request);
    const int status = table.getGen8ControllerInfo(block.get());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "EnclGen8Plugin::getEnclConnectorInfo::getGen8CtrlReceptacleInfo::failed:"
                                      "nCtrlId:%1%, nRetValue:%2%") %
            request.controllerId % status;
        ErrorHandler::checkError(block.get());
        return false;
    }
    // The least element size includes one byte of the name, so the length computed below is at
    // least 1 and cannot wrap. A list with narrower elements counts as empty.
    const ArrayCopy list(block->results[2], std::uint16_t(qx8_ctrl_connector::NAME + 1));
    bool found = false;
    for (std::uint32_t i = 0; i < list.count(); ++i) {
        const unsigned char* e = list.at(i);
        if (get(e, qx8_ctrl_connector::index) != receptacle) continue;
        const char* text = reinterpret_cast<const char*>(e + qx8_ctrl_connector::NAME);
        // The name can fill its element without a terminator, so the scan is held to what is left
        // of the element, and to 255 bytes at most.
        name.assign(text, strnlen(text, std::min<std::size_t>(list.stride() - qx8_ctrl_connector::NAME, 255)));
        // The loop runs on after a match, so the last entry with the index gives the name.
        found = true;
    }
    return found;
}

// The elements of one SES type: the status text, then what `more` adds.
template <typename More>
json::Array elementList(const SesData& ses, std::uint8_t type, More more)
{
    // Empty without the SES buffers; the caller then leaves the type's property out of the answer.
    json::Array list;
    if (!ses.present()) return list;
    for (std::uint32_t i = 0; i < ses.countOf(type); ++i) {
        const unsigned char* element = ses.element(type, std::uint8_t(i));
        // Null means the type has no header, there is no status page, or the element lies past
        // what can be read. Since later elements lie further on, they would fail as well, so the
        // walk ends.
        if (element == nullptr) break;
        json::Object item;
        // The status code is the low half of the first byte; the upper bits are separate flags
        // such as predicted failure. A first byte of 0x41 therefore still reads as code 1, "OK".
        item["status"] = getEnclStatusText(element[0] & 0x0F);
        more(element, item);
        list.Insert(item);
    }
    return list;
}

json::Object measured(double value, const char* unit)
{
    json::Object o;
    o["value"] = json::Number(value);
    o["unit"] = unit;
    return o;
}

// The OEM entries of an enclosure, each with what its flags offer.
json::Array oemEntries(const EnclosureLists& lists, std::uint16_t enclosureId)
{
    // Returns an empty array when no entry of the enclosure offers anything, and the caller then
    // omits the "OEM" property.
    json::Array entries;
    for (std::uint32_t i = 0; i < lists.oems.count(); ++i) {
        const unsigned char* e = lists.oems.at(i);
        if (get(e, oem::enclosureId) != enclosureId) continue;
        const unsigned flags = unsigned(get(e, oem::oemFlags));
        const double box = double(get(e, oem::boxNumber));
        json::Object entry;
        if (flags & oem::NAME_VALID) {
            const char* name = reinterpret_cast<const char*>(e + oem::name.offset);
            // The name field can be full without a terminating zero, so its width limits the scan.
            entry["name"] = std::string(name, strnlen(name, oem::name.width));
        }
        const char* const NUMBERS[] = {"box", "chasisId", "bayId", "backPlaneId"};
        // The flag bits 2, 4, 8 and 16 decide under which keys the one box number appears. Flags
        // of 6 with box number 3 give both "box": 3 and "chasisId": 3.
        for (unsigned bit = 0; bit < 4; ++bit)
            if (flags & (2u << bit)) entry[NUMBERS[bit]] = json::Number(box);
        // An entry whose flags offer nothing is dropped instead of appearing as an empty object.
        if (entry.Size() != 0) entries.Insert(entry);
    }
    return entries;
}

// Whether the enclosure is one path of several, its partners and the path
// the list shows it under: the one on the lowest receptacle.
bool getEnclosureMultipathInfo(std::uint16_t enclosureId, std::uint16_t& primary, std::vector<std::uint16_t>& partners,
                               const EnclosureLists& lists)
{
    // First finds the partner group that holds the enclosure, then compares the receptacle indices
    // of all its members. The first group with at least two ids that contains the enclosure
    // decides; without one the result is false and the output arguments stay untouched.
    std::vector<std::uint16_t> group;
    bool found = false;
    for (std::uint32_t g = 0; g < lists.partners.count() && !found; ++g) {
        const std::vector<std::uint16_t> ids = lists.group(g);
        if (ids.size() < 2 || std::find(ids.begin(), ids.end(), enclosureId) == ids.end()) continue;
        for (std::uint16_t id : ids)
            if (id != enclosureId) group.push_back(id);
        found = true;
    }
    if (!found) return false;
    // Below zero means that no receptacle has been chosen yet; 0 itself is a real index and the
    // best one possible.
    int best = -1;
    for (std::uint32_t r = 0; r < lists.receptacles.count(); ++r) {
        const std::uint16_t x = std::uint16_t(get(lists.receptacles.at(r), rm::enclosureId));
        const std::vector<std::uint8_t> indices = lists.receptaclesOf(r);
        for (std::uint16_t p : group)
            for (std::uint8_t c : indices) {
                // Entries of enclosures outside the group are passed over. Example: enclosure 5
                // with partner 9, where 5 is on receptacle 1 and 9 on receptacle 0, in that order.
                // The entry of 5 sets primary 5 and partners {9}; the entry of 9 has the lower
                // index, so primary becomes 9 and partners stays {9}.
                if (c == NO_RECEPTACLE || (x != enclosureId && x != p)) continue;
                if (best < 0) {
                    best = c;
                    primary = x;
                    if (x != p) partners.push_back(p);
                } else if (c < best) {
                    // A strictly lower index replaces the earlier choice; on a tie the entry met
                    // first stays primary.
                    primary = x;
                    partners.assign(1, p);
                    best = c;
                }
            }
    }
    return true;
}

// The ids the list asks the enclosure route for, in list order: each
// physical enclosure once, a multipath one under its primary path, and no
// id twice.
std::vector<std::uint16_t> listedEnclosureIds(const EnclosureLists& lists)
{
    // `seen` collects the partners of multipath enclosures already handled, `requested` the ids to
    // return. Example: 5 and 9 are two paths of one enclosure and 9 is on the lower receptacle.
    // Entry 5 asks for 9 and puts 9 into `seen`; entry 9 is then skipped, so the list shows the
    // enclosure once, as 9.
    std::vector<std::uint16_t> seen, requested;
    const auto isSeen = [&](std::uint16_t id) { return std::find(seen.begin(), seen.end(), id) != seen.end(); };
    for (std::uint32_t i = 0; i < lists.enclosures.count(); ++i) {
        const unsigned char* e = lists.enclosures.at(i);
        const std::uint16_t id = std::uint16_t(get(e, en::persistentId));
        // A virtual enclosure with no SES device behind it is not listed; the partner route leaves
        // it out by the same test.
        if (get(e, en::type) == en::VIRTUAL_SES && get(e, en::virtualMarker) == en::NO_SES_DEVICE) continue;
        if (isSeen(id)) continue;
        std::uint16_t primary = 0;
        std::vector<std::uint16_t> partners;
        const bool multipath = getEnclosureMultipathInfo(id, primary, partners, lists);
        // Catches the other member of a pair whose partner was recorded earlier, even though its
        // own id was not.
        if (std::any_of(partners.begin(), partners.end(), isSeen)) continue;
        std::uint16_t asked = id;
        if (multipath) {
            asked = primary;
            seen.insert(seen.end(), partners.begin(), partners.end());
        }
        // An enclosure asked for under an id already asked for is not
        // listed again.
        if (std::find(requested.begin(), requested.end(), asked) != requested.end()) continue;
        requested.push_back(asked);
    }
    return requested;
}

}  // namespace

namespace enclosure8 {

std::uint16_t primaryEnclosure(const void* paths)
{
    const records::ListView list(paths, path::SIZE, records::lists::GEN8_ARRAY, path::entry::SIZE);
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        const unsigned char* p = list[i];
        if (get(p, path::entry::valid) == 0) continue;
        const std::uint16_t id = std::uint16_t(get(p, path::entry::enclosure));
        // The first valid path decides alone. If it is not through an enclosure the result is
        // NO_ID, even when a later valid path runs through enclosure 7.
        return id != NO_ID && get(p, path::entry::throughEnclosure) != 0 ? id : NO_ID;
    }
    return NO_ID;
}

std::uint32_t pathsThrough(const void* paths, std::uint32_t enclosureId)
{
    if (paths == nullptr) return 0;
    const records::ListView list(paths, path::SIZE, records::lists::GEN8_ARRAY, path::entry::SIZE);
    std::uint32_t through = 0;
    // The comparison yields 0 or 1 and is added as such, so a drive with two paths through the
    // enclosure contributes 2.
    for (std::uint32_t i = 0; i < records::gen8Present(list); ++i)
        through += std::uint32_t(get(list[i], path::entry::enclosure)) == enclosureId;
    return through;
}

int driveIds(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::vector<std::uint32_t>& ids)
{
    // Cleared first, so that after a failed read the caller has no ids left from an earlier one.
    ids.clear();
    // Nulled before the call so that the pointer taken afterwards can come from this call alone. A
    // pointer left from an earlier read would otherwise be released here.
    block.results[0] = nullptr;
    const int status = table.getGen8PhysicalDrivesList(&block, ALL_DRIVES_QUERY, 0);
    void* bitmap = block.results[0];
    // The block lives on and is used for the drive reads that follow, so it must not keep a
    // pointer to memory released a few lines below.
    block.results[0] = nullptr;
    if (status != 0) {
        // The bitmap is handed back on the failure path too, since the call can have set it before
        // it failed.
        table.freeGen8HelperMem(bitmap);
        return status;
    }
    // The ids are taken out into the vector before the release; the bitmap is not touched
    // afterwards.
    ids = persistentIds(table, bitmap);
    table.freeGen8HelperMem(bitmap);
    return 0;
}

// Adds to `count` without resetting it, so the caller must start from 0. The slot map serves an
// enclosure that is not faulty and costs no further reads; the walk over the drives is kept for
// the faulty one.
int getPhysicalDeviceCountinEnclosure(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                                      std::uint32_t enclosureId, const EnclosureLists& lists, std::uint32_t& count,
                                      bool faulty)
{
    utils::formatted_log_t(DEBUG, "EnclGen8Pl::getPhysicalDeviceCountinEnclosure::isFaulty:%1%") % faulty;
    if (!faulty) {
        for (std::uint32_t i = 0; i < lists.slots.count(); ++i) {
            const unsigned char* s = lists.slots.at(i);
            // A slot counts when it belongs to this enclosure and its device id is not the EMPTY
            // marker, so with 24 slots and 10 drives the result is 10.
            count += std::uint32_t(get(s, sm::enclosureId)) == enclosureId && get(s, sm::deviceId) != sm::EMPTY;
        }
        return 0;
    }
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block = blockLike(request);
    std::vector<std::uint32_t> ids;
    int status = driveIds(table, *block, ids);
    if (status != 0) {
        utils::formatted_log_t(ERROR, "EnclGen8Pl::getPhysicalDeviceCountinEnclosure::getGen8PhysicalDrivesList "
                                      "failed:nCtrlId:%1%, nRetValue:%2%") %
            request.controllerId % status;
        // Leaves `count` as the caller passed it; no drive has been looked at yet.
        return status;
    }
    // Within the enclosure list every enclosure walks the same drives: the
    // list's scope reads each once.
    for (std::uint32_t id : ids) {
        const gen8::DeviceRead drive(table, *block, gen8::AnswerReads::DRIVE_INFO, id);
        status = drive.status();
        // A drive that cannot be read, or that comes without a path array, is passed over and the
        // walk continues with the next one.
        if (status > 1 || drive.result(4) == nullptr) continue;
        // Without the static information the type is taken as 0, which is DEVICE_DISK, so the
        // paths of such a drive are counted.
        const std::uint8_t type =
            drive.result(0) ? std::uint8_t(get(drive.result(0), qx8_pd_static_info::deviceType)) : 0;
        if (type == DEVICE_DISK || type == DEVICE_TAPE || type == DEVICE_ZONED)
            count += pathsThrough(drive.result(4), enclosureId);
    }
    return status;
}

std::string enclosurePath(const ControllerRequest& access, std::uint32_t id)
{
    return uris::enclosureBelow(uris::gen8ControllerPath(access.serverId(), access.controllerText()), id);
}

std::string drivePath(const ControllerRequest& access, std::uint32_t id)
{
    return uris::driveBelow(uris::gen8ControllerPath(access.serverId(), access.controllerText()), id);
}

}  // namespace enclosure8

std::uint16_t primaryEnclosurePath(const void* paths) { return primaryEnclosure(paths); }

// Gives the type and subtype of the enclosures the list would show, picked by the same
// listedEnclosureIds, but straight from the list read instead of one in-process request for each
// enclosure.
Status listedEnclosureKinds(ControllerAccess8& access, json::Object& answer)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "listedEnclosureKinds");
    json::Array& values = answer["values"];
    _COMMAND_HELPER_INFO_8& table = access.table();
    // Within a controller answer both reads are the ones its health made.
    const DeviceRead list(table, access.parameters(), AnswerReads::ENCLOSURE_LIST, EVERY_ENCLOSURE);
    // A failed list read is an error, whereas a failed controller read below yields a successful
    // answer without values.
    if (list.status() != 0) return SERVER_ERROR;
    const EnclosureLists lists(list.results());
    std::vector<std::uint16_t> ids = listedEnclosureIds(lists);
    // An enclosure's own answer has a value only once the controller's
    // information has been read; the list read is the one above, which the
    // enclosure's answer would repeat from the same cache.
    if (!ids.empty()) {
        const DeviceRead controller(table, access.parameters(), AnswerReads::CONTROLLER_INFO);
        if (controller.status() != 0) ids.clear();
    }
    for (std::uint16_t id : ids) {
        const unsigned char* listed = nullptr;
        // The last entry of the id is the one its answer shows.
        for (std::uint32_t i = 0; i < lists.enclosures.count(); ++i)
            if (get(lists.enclosures.at(i), en::persistentId) == id) listed = lists.enclosures.at(i);
        // The id of a multipath enclosure comes from the receptacle map, so it need not occur
        // among the listed enclosures. The enclosure route finds nothing for such an id either,
        // and no value is added.
        if (listed == nullptr) continue;
        json::Object properties;
        properties["type"] = getEnclosureType(std::uint8_t(get(listed, en::type)));
        properties["subType"] = getEnclosureSubType(std::uint8_t(get(listed, en::subType)));
        json::Object value;
        value["properties"] = std::move(properties);
        values.Insert(std::move(value));
    }
    return OK;
}

// Two codes, 22 and 23, share one text, so the text cannot be turned back into its code.
std::string getEnclosureSubType(std::uint8_t code)
{
    static const Code CODES[] = {{0, "UNKNOWN"}, {1, "GENERIC"}, {2, "SGPIO"},         {3, "UBM"},
                                 {4, "PCIE-4"},  {5, "PCIE-5"},  {16, "IOM-INTERNAL"}, {17, "UBM2"},
                                 {18, "UBM3"},   {19, "UBM4"},   {20, "UBM5"},         {21, "UBM6"},
                                 {22, "UBM-GENERIC"}, {23, "UBM-GENERIC"}};
    return textOf(CODES, code);
}

// Callers pass the low four bits of a status element, so 0 to 15 can arrive; 9 to 15 are not in
// the table and read "UNKNOWN", as code 6 does.
std::string getEnclStatusText(std::uint8_t code)
{
    static const Code CODES[] = {{0, "UNSUPPORTED"},   {1, "OK"},      {2, "CRITICAL"},
                                 {3, "NON-CRITICAL"},  {4, "UNRECOVERABLE"}, {5, "Missing"},
                                 {6, "UNKNOWN"},       {7, "NOT-AVAILABLE"}, {8, "NO-ACCESS-ALLOWED"}};
    return textOf(CODES, code, "UNKNOWN");
}

// The SES fan speed codes read alike in both generations.
std::string getFanSpeedCode(std::uint8_t code) { return fanSpeedText(code); }

// Returns the byte offset of a type's element in the enclosure status page, worked out from the
// order of the type headers in the configuration page. 0 means not found and cannot be mistaken
// for an offset, as the smallest real one is 12.
std::uint16_t getEnclElementOffset(const unsigned char* config, std::uint8_t type, std::uint8_t index)
{
    const unsigned char* page = config + encl_config::PAGE;
    if (page[0] != SES_CONFIGURATION) return 0;
    const std::uint32_t first = 8 + std::uint32_t(get(config, encl_config::descriptorsLength));
    const std::uint32_t n = page[8 + 2];
    std::uint32_t sum = 0;
    // The second condition keeps each 4-byte header inside the part of the page that was read,
    // even if the page announces more headers.
    for (std::uint32_t h = 0; h < n && first + 4 * h + 4 <= encl_config::PAGE_READ; ++h) {
        const unsigned char* header = page + first + 4 * h;
        if (header[0] == type) {
            // The status page has an 8-byte header, then for each type one overall element
            // followed by its single elements, 4 bytes each. `sum` counts the single elements of
            // earlier types, `h` their overall elements, and 12 skips the header and the type's
            // own overall element. With 12 slots before the temperatures, sensor 1 is at 12 + 4 *
            // (12 + 1 + 1) = 68.
            const std::uint32_t offset = 12 + 4 * (sum + h + index);
            // Many large types can push the offset beyond 16 bits; it is then reported as not
            // found, because a truncated value would point at some other element.
            return offset > 0xFFFF ? 0 : std::uint16_t(offset);
        }
        // Reached for types other than the wanted one, so at a match `sum` holds exactly the
        // elements that come before it.
        sum += header[1];
    }
    return 0;
}

}  // namespace gen8

namespace {

using namespace routes;
using namespace gen8;

// These macros serve the table below and are undefined after it. The path macros must stay string
// literals, because the rows extend them by joining adjacent literals.
#define ENCL8(member) PLUGIN_HANDLER(EnclosureGen8Plugin, member)
#define ENCL8_PATH "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/enclosures"
#define ENCL8_ONE ENCL8_PATH "/{enclosure_id}"

const Route<EnclosureGen8Plugin> ENCLOSURE_GEN8_ROUTES[] = {
    {GET, ENCL8_PATH, SESSION | KEPT, ENCL8(getEnclosuresList)},
    {GET, ENCL8_ONE, SESSION, ENCL8(getEnclosureInfo)},
    {GET, ENCL8_ONE "/physicaldevices", SESSION, ENCL8(getEnclosurePhysicalDevice)},
    {GET, ENCL8_ONE "/operations/REPORT", SESSION, ENCL8(getGen8EnclosureReport)},
    {POST, ENCL8_ONE "/operations/REPORT", SESSION | ANY_LEVEL, ENCL8(downloadGen8EnclosureReport), "DOWNLOAD"},
    {GET, ENCL8_ONE "/slots", SESSION, ENCL8(getGen8SlotsList)},
    {GET, ENCL8_ONE "/slots/{slot_id}", SESSION, ENCL8(getGen8SlotInfo)},
    {GET, ENCL8_ONE "/slots/{slot_id}/operations/RECOVER", SESSION, ENCL8(getGen8SlotOpRecover)},
    {POST, ENCL8_ONE "/slots/{slot_id}/operations/RECOVER", SESSION, ENCL8(postGen8RepairNvmeDevice), "START STOP"},
    {GET, ENCL8_ONE "/partners", SESSION, ENCL8(getGen8EnclosurePartnerDetails)},
};

#undef ENCL8
#undef ENCL8_PATH
#undef ENCL8_ONE

}  // namespace

EnclosureGen8Plugin::EnclosureGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "EnclosureGen8Plugin");
}

EnclosureGen8Plugin::~EnclosureGen8Plugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~EnclosureGen8Plugin"); }

// Hands the whole table to the base proxy, so a new route of this class needs a row above and no
// change here.
EnclosureGen8PluginProxy::EnclosureGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, ENCLOSURE_GEN8_ROUTES)
{
}

// Reads the enclosure list once to choose the ids, then asks the single-enclosure route for each
// of them in process, so an entry of the list has the same content as the enclosure's own answer.
EnclosureGen8Plugin::Status EnclosureGen8Plugin::getEnclosuresList(const RestParams& params, const json::Object&,
                                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        // Puts an array in place at the start. The cast at the end relies on this element being an
        // array, and an answer that fails in between carries an empty list.
        response["values"] = json::Array();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        block.secondId = EVERY_ENCLOSURE;
        const int status = access.table().genGen8EnclosureList(&block);
        if (status != 0)
            return access.commandFailed(status, "EnclGen8Pl::getEnclsList:: getGen8EnclList failed:nRetValue:%1%");
        // Copies: the enclosure requests below read the same entry again.
        const EnclosureLists lists(block);
        utils::formatted_log_t(DEBUG, "EnclGen8Pl::getEnclsList::enclosures:%1%") % lists.enclosures.count();
        json::Array values;
        std::uint32_t count = 0;
        // The enclosures' answers read the same drives: once for the list.
        const AnswerReads reads(access.table(), access.parameters());
        for (std::uint16_t asked : listedEnclosureIds(lists)) {
            const std::string query = enclosurePath(access, asked);
            utils::formatted_log_t(DEBUG, "EnclGen8Pl::getEnclsList::strEnclQuery=%1% ") % query;
            json::Object answer;
            inprocess::get(*this, query, answer);
            auto found = answer.Find("value");
            // A placeholder is inserted and the element moved into it, which spares a copy of the
            // whole enclosure answer.
            if (found != answer.End()) *values.Insert(json::UnknownElement()) = std::move(found->element);
            // Counts the enclosures asked for, including one whose answer brought no "value".
            ++count;
        }
        static_cast<json::Array&>(response["values"]) = std::move(values);
        response["count"] = json::Number(count);
        return answers::success(response);
    });
}

// Combines the listed entry with what the SES device reports, and falls back from one to the other
// where a count is missing. The identity is checked first, then come the controller read and the
// list read, and each failure ends the request before any property is built.
EnclosureGen8Plugin::Status EnclosureGen8Plugin::getEnclosureInfo(const RestParams& params, const json::Object&,
                                                                  json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t enclosureId = 0;
        if (!access.open("{enclosure_id}", idwidth::GEN8_ENCLOSURE, enclosureId)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("EnclGen8Pl::getEnclInfo:: getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        const std::string uri = access.requestUri();
        // The whole list is read although one enclosure is wanted; the id is matched in the loops
        // below, and the partner groups and the receptacle map come from the same read.
        block.secondId = EVERY_ENCLOSURE;
        int status = table.genGen8EnclosureList(&block);
        if (status != 0)
            return access.commandFailed(status, "EnclGen8Pl::getEnclInfo:: getGen8EnclList failed:nRetValue:%1%");
        const EnclosureLists lists(block);

        json::Object properties;
        const json::Array oems = oemEntries(lists, std::uint16_t(enclosureId));
        if (oems.Size() != 0) properties["OEM"] = oems;
        // These outlive the loop because it does not stop at a match: a later entry with the same
        // id overwrites the properties, so the last one is shown.
        bool found = false, faulty = false;
        std::string connectors;
        for (std::uint32_t i = 0; i < lists.enclosures.count(); ++i) {
            const unsigned char* e = lists.enclosures.at(i);
            if (get(e, en::persistentId) != enclosureId) continue;
            found = true;
            // Without a slot map its completeness cannot be read: faulty.
            faulty = get(e, en::fault) != 0 || get(e, en::state) == en::STATE_FAILED || !lists.slotMapComplete();
            properties["displayId"] = pathParameter(params, "{enclosure_id}");
            properties["deviceId"] = json::Number(enclosureId);
            char logical[24];
            // Needs 18 characters and the terminator, which the 24-byte buffer holds. An id of
            // 0x500A becomes "0x000000000000500A".
            std::snprintf(logical, sizeof logical, "0x%016llX", (unsigned long long)get(e, en::logicalId));
            properties["enclLogicalID"] = std::string(logical);
            properties["position"] = json::Number(double(get(e, en::position)));
            properties["location"] = locationText(std::uint8_t(get(e, en::proximity)));
            const std::uint16_t sesId = std::uint16_t(get(e, en::virtualMarker));
            fillEnclosureDetails(table, block, std::uint16_t(enclosureId), sesId, properties);
            // Lives for one pass of the loop and releases the buffers at its end, also when an
            // exception leaves the block. Without an SES device or after a failed read its
            // pointers stay null, and the parts below that depend on SES come out empty or 0.
            SesData ses(table);
            if (sesId != en::NO_SES_DEVICE) {
                properties["serialNumber"] = getSerialNumber(table, block, sesId);
                std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> read = blockLike(block);
                read->secondId = sesId;
                if (table.getGen8EnclElementStatusInfo(read.get()) == 0) {
                    // From here on `ses` owns the three buffers; the block keeps the bare pointers
                    // but does not outlive this branch.
                    ses.counts = static_cast<unsigned char*>(read->results[0]);
                    ses.config = static_cast<unsigned char*>(read->results[1]);
                    ses.status = static_cast<unsigned char*>(read->results[2]);
                }
            }
            const std::uint8_t type = std::uint8_t(get(e, en::type));
            const std::uint8_t subType = std::uint8_t(get(e, en::subType));
            properties["type"] = getEnclosureType(type);
            properties["subType"] = getEnclosureSubType(subType);
            const std::uint32_t listedSlots = std::uint32_t(get(e, en::slotCount));
            // A listed count is believed when the enclosure is not faulty and the count is not the
            // unknown marker. A faulty enclosure listed with 24 slots is therefore counted again
            // from the SES pages.
            const std::uint32_t slotCount = !faulty && listedSlots != en::COUNT_UNKNOWN
                                                ? listedSlots
                                                : slotCountFromSes(table, block, ses, sesId, faulty, type);
            properties["slotCount"] = json::Number(slotCount);
            properties["slotOffset"] = json::Number(0);
            json::Object box;
            // For a UBM backplane the OEM entries supply the box and replace the vendor taken from
            // the inquiry data. With several matching entries the last one stays. For other
            // subtypes "box" is still written, as an empty object.
            if (subType == en::UBM_BACKPLANE)
                for (std::uint32_t k = 0; k < lists.oems.count(); ++k) {
                    const unsigned char* o = lists.oems.at(k);
                    if (get(o, oem::enclosureId) != enclosureId) continue;
                    box["slotCount"] = json::Number(slotCount);
                    box["displayId"] = std::to_string(get(o, oem::boxNumber));
                    const char* name = reinterpret_cast<const char*>(o + oem::name.offset);
                    properties["vendor"] = (get(o, oem::oemFlags) & oem::NAME_VALID)
                                               ? std::string(name, strnlen(name, oem::name.width))
                                               : std::string("NA");
                }
            properties["box"] = box;

            // Takes the count from the list entry unless it is the unknown marker, then the
            // configuration page's count for the type, and 0 when the SES buffers are missing.
            const auto counted = [&](Field field, std::uint8_t type) {
                const std::uint8_t n = std::uint8_t(get(e, field));
                if (n != en::COUNT_UNKNOWN) return double(n);
                return ses.present() ? double(ses.lastPossible(type)) : 0.0;
            };
            properties["tempSensorCount"] = json::Number(counted(en::temperatureSensorCount, SES_TEMPERATURE));
            const json::Array temperatures =
                elementList(ses, SES_TEMPERATURE, [](const unsigned char* s, json::Object& item) {
                    // SES reports the temperature with an offset of 20 so that values below zero
                    // fit into a byte: a raw 45 is 25 C and a raw 10 is -10 C.
                    item["temperature"] = measured(double(int(s[2]) - 20), "C");
                });
            if (temperatures.Size() != 0) properties["temperatureSensors"] = temperatures;
            // Unlike the other sensor counts, the voltage count is left out of the answer when it
            // is zero.
            if (ses.present() && ses.countOf(SES_VOLTAGE) != 0) {
                const json::Array voltages =
                    elementList(ses, SES_VOLTAGE, [](const unsigned char* s, json::Object& item) {
                        // The reading is a big-endian signed number in units of 10 mV: 0x04B0 is
                        // 1200 and gives 12000 mV, 0xFB50 is -1200 and gives -12000 mV.
                        const std::int16_t reading = std::int16_t(std::uint16_t(s[2]) << 8 | s[3]);
                        // Both bytes 0xFF stand for an unknown reading. As a number they would be
                        // -1 and show as -10 mV, so 65535 is answered instead.
                        const bool unknown = s[2] == 0xFF && s[3] == 0xFF;
                        item["voltage"] = measured(unknown ? 65535.0 : double(reading) * 10, "mV");
                    });
                properties["voltageSensorCount"] = json::Number(ses.countOf(SES_VOLTAGE));
                if (voltages.Size() != 0) properties["voltageSensors"] = voltages;
            }
            properties["powerSupplyCount"] = json::Number(counted(en::powerSupplyCount, SES_POWER_SUPPLY));
            // Power supplies have nothing beyond the status text, hence the empty callback.
            const json::Array supplies = elementList(ses, SES_POWER_SUPPLY, [](const unsigned char*, json::Object&) {});
            if (supplies.Size() != 0) properties["powerSupplys"] = supplies;
            properties["fanCount"] = json::Number(counted(en::fanCount, SES_COOLING));
            const json::Array fans = elementList(ses, SES_COOLING, [](const unsigned char* s, json::Object& item) {
                item["speedCode"] = getFanSpeedCode(s[3] & 0x07);
                item["speed"] = measured(double((unsigned(s[1] & 0x03) << 8 | s[2]) * 10), "RPM");
            });
            if (fans.Size() != 0) properties["fans"] = fans;
            // The alarm and SIM counts have no SES fallback; an unknown one is left out of the
            // answer rather than shown as 0.
            if (get(e, en::alarmCount) != en::COUNT_UNKNOWN)
                properties["alarmCount"] = json::Number(double(get(e, en::alarmCount)));
            if (get(e, en::simCount) != en::COUNT_UNKNOWN)
                properties["SIMCount"] = json::Number(double(get(e, en::simCount)));
            // Must start at 0, because the call below adds to it.
            std::uint32_t devices = 0;
            // On a status above 1 the partial count is discarded and 0 is shown; a status of 1
            // keeps the count.
            if (getPhysicalDeviceCountinEnclosure(table, block, enclosureId, lists, devices, faulty) > 1) devices = 0;
            properties["physicalDeviceCount"] = json::Number(devices);

            for (std::uint32_t g = 0; g < lists.partners.count(); ++g) {
                const std::vector<std::uint16_t> ids = lists.group(g);
                if (ids.size() < 2) {
                    // Provisional: the search goes on, and a later group that holds this enclosure
                    // overwrites the 0.
                    properties["enclPartnerCount"] = json::Number(0);
                    continue;
                }
                if (std::find(ids.begin(), ids.end(), enclosureId) == ids.end()) continue;
                json::Array partners;
                for (std::uint16_t id : ids)
                    if (id != enclosureId) {
                        json::Object partner;
                        partner["patrnerDeviceId"] = json::Number(id);
                        partners.Insert(partner);
                    }
                // The group includes the enclosure itself, hence the 1 less: group {5, 9} gives
                // enclosure 5 a count of 1 with partner 9.
                properties["enclPartnerCount"] = json::Number(double(ids.size() - 1));
                properties["enclPartnerPersistentIds"] = partners;
                break;
            }
            properties["isFault"] = faulty;
            for (std::uint32_t r = 0; r < lists.receptacles.count(); ++r) {
                if (get(lists.receptacles.at(r), rm::enclosureId) != enclosureId) continue;
                for (std::uint8_t c : lists.receptaclesOf(r)) {
                    std::string name;
                    // The marker is tested first, which saves a controller read for an unused
                    // place.
                    if (c == NO_RECEPTACLE || !getEnclConnectorInfo(table, block, c, name) || name.empty()) continue;
                    if (connectors.empty())
                        connectors = name;
                    else if (connectors.find(name) == std::string::npos)
                        connectors += " & " + name;
                }
            }
        }
        // Decided after the whole list has been searched and before the health request, so an
        // unknown id costs no further in-process work.
        if (!found) {
            utils::formatted_log_t(ERROR, "EnclGen8Pl::getEnclInfo::No Enclosure Found:%1%") % enclosureId;
            return answers::invalidUriParameter(response);
        }
        // The list has one string with all names joined, or nothing at all.
        json::Array connectorList;
        if (!connectors.empty()) connectorList.Insert(json::String(connectors));
        properties["connectors"] = connectorList;
        json::Object more;
        more["deviceId"] = json::Number(enclosureId);
        // The health comes from the controller's health answer through an in-process call, with
        // the device id in `more` to tell this enclosure from others.
        properties["health"] =
            inprocess::gen8ControllerHealth(*this, access.serverId(), access.controllerText(), uri, "ENCLOSURE", more);
        json::Object exposure;
        exposure["isExposed"] = false;
        properties["hostExposure"] = exposure;

        json::Object self;
        self["uri"] = uri;
        self["type"] = "ENCLOSURE";
        json::Object uris;
        uris["controllers"] = uris::controllers(access.serverId());
        uris["physicalDevices"] = uri + "/physicalDevices";
        uris["operations"] = uri + "/operations";
        uris["partners"] = uri + "/partners";
        json::Object value;
        value["self"] = self;
        value["properties"] = properties;
        value["uris"] = uris;
        response["value"] = value;
        return answers::success(response);
    });
}

// Finds the partner groups of the enclosure and answers with what the enclosure route says about
// each partner, so a partner is shown in the same form as when it is asked for directly.
EnclosureGen8Plugin::Status EnclosureGen8Plugin::getGen8EnclosurePartnerDetails(const RestParams& params,
                                                                                const json::Object&,
                                                                                json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t enclosureId = 0;
        if (!access.open("{enclosure_id}", idwidth::GEN8_ENCLOSURE, enclosureId)) return access.refusal();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        block.secondId = EVERY_ENCLOSURE;
        const int status = access.table().genGen8EnclosureList(&block);
        if (status != 0)
            return access.commandFailed(status, "EnclGen8Pl::getEnclPartner:: getGen8EnclList failed:nRetValue:%1%");
        const EnclosureLists lists(block);
        json::Array values;
        std::uint8_t count = 0;
        for (std::uint32_t i = 0; i < lists.enclosures.count(); ++i) {
            const unsigned char* e = lists.enclosures.at(i);
            if (get(e, en::persistentId) != enclosureId) continue;
            if (get(e, en::type) == en::VIRTUAL_SES && get(e, en::virtualMarker) == en::NO_SES_DEVICE) continue;
            for (std::uint32_t g = 0; g < lists.partners.count(); ++g) {
                const std::vector<std::uint16_t> ids = lists.group(g);
                // A group of one has no partner to show, and a group without this enclosure
                // belongs to another one.
                if (ids.size() < 2 || std::find(ids.begin(), ids.end(), enclosureId) == ids.end()) continue;
                for (std::uint16_t id : ids) {
                    if (id == enclosureId) continue;
                    utils::formatted_log_t(DEBUG, "EnclGen8Pl::getEnclPartner::nPartnerID:%1%") % id;
                    json::Object answer;
                    inprocess::get(*this, enclosurePath(access, id), answer);
                    auto found = answer.Find("value");
                    if (found != answer.End()) values.Insert(found->element);
                    // As in the enclosure list, a partner is counted once it has been asked for,
                    // whether or not its answer had a "value".
                    ++count;
                }
            }
        }
        response["values"] = values;
        response["count"] = json::Number(count);
        return answers::success(response);
    });
}

}  // namespace plugins
