// The description of one Gen8 drive that the list, the single-drive
// answer and a group's drive list give: fillPhysicalDeviceResponse reads
// the drive's records (static, dynamic and their validity copies, paths,
// allocation units, inquiry data) from the command layer's cache and asks
// the Gen8 health route, in process, for the drive's health.
//
// A field is used only when its validity copy marks it filled in; a member
// built from a field that is not filled in is left out.

#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"

#include "libwebplugins/gen8/PersistentIds.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <memory>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Kit.h"

namespace plugins {

namespace gen8 {

using namespace pd8;

namespace {

// Unprintable bytes become spaces, so without an early stop the text is as long as the field. The
// bytes 'A', 0, 'B' give "A" with stopAtNul and "A B" without it. Nothing is trimmed here.
std::string printable(const unsigned char* bytes, std::size_t length, bool stopAtNul)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (stopAtNul && bytes[i] == 0) break;
        text += bytes[i] >= 0x20 && bytes[i] <= 0x7E ? char(bytes[i]) : ' ';
    }
    return text;
}
// Unlike printable, this drops spaces and unprintable bytes instead of replacing them, and it ends
// at the first NUL whatever the caller wants: "AB C" becomes "ABC".
std::string withoutSpaces(const unsigned char* bytes, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length && bytes[i] != 0; ++i)
        if (bytes[i] > 0x20 && bytes[i] <= 0x7E) text += char(bytes[i]);
    return text;
}
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    // Needed for empty text and text of spaces alone: substr throws when it is given npos as its
    // start.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Text of an ATA string: two characters to a word, the first in its high byte.
std::string swapped(const unsigned char* bytes, std::size_t length)
{
    std::string text(reinterpret_cast<const char*>(bytes), length);
    // The bytes "BA1 " become "AB 1". With an odd length the last byte keeps its place, since it
    // has no partner.
    for (std::size_t i = 0; i + 1 < length; i += 2) std::swap(text[i], text[i + 1]);
    return text;
}
// Passes the size along with the data, so a NUL inside the text does not end it unless stopAtNul
// asks for that.
std::string printableText(const std::string& text, bool stopAtNul)
{
    return printable(reinterpret_cast<const unsigned char*>(text.data()), text.size(), stopAtNul);
}

// Vendor, product, revision and serial number of the drive from its SCSI
// INQUIRY data and, for a SATA or NVMe drive, its own identify data. A
// member left unwritten is shown as null.
void inquiryMembers(const void* inquiry, const void* identify, std::uint8_t interfaceType, const std::string& pageSerial,
                    json::Object& out)
{
    namespace iq = qx8_pd_inquiry;
    namespace ata = qx8_ata_identify;
    namespace nv = qx8_nvme_identify;
    namespace st = qx8_pd_static_info;
    // A record may be there and still hold nothing: a length of 0 counts the same as no record.
    // The branches below rely on these two flags before they touch r or id.
    const bool scsi = inquiry != nullptr && get(inquiry, iq::length) != 0;
    const bool own = identify != nullptr && get(identify, ata::length) != 0;
    const unsigned char* r = static_cast<const unsigned char*>(inquiry);
    const unsigned char* id = static_cast<const unsigned char*>(identify);
    // The vendor comes from the INQUIRY data for SAS, SATA and NVMe alike. Without that data it is
    // the empty text, not null, unlike product and revision.
    json::UnknownElement vendor = json::String(scsi ? withoutSpaces(r + iq::vendor.offset, iq::vendor.width) : "");
    json::UnknownElement product, revision;
    const std::string scsiProduct = scsi ? printable(r + iq::product.offset, iq::product.width, false) : "";
    // Kept as a lambda because r may be null; it is called only where scsi holds. The revision
    // ends at a NUL, while in the product a NUL becomes a space.
    const auto scsiRevision = [&] { return printable(r + iq::revision.offset, iq::revision.width, true); };
    std::string serial;
    if (interfaceType == st::INTERFACE_SAS) {
        revision = json::String(scsi ? scsiRevision() : "");
        product = json::String(scsiProduct);
        if (scsi) serial = printable(r + iq::serial.offset, iq::serial.width, false);
    } else if (interfaceType == st::INTERFACE_SATA && own) {
        // ATA identify strings hold their characters swapped within each word, so they go through
        // swapped before the unprintable bytes are replaced.
        revision = json::String(printableText(swapped(id + ata::firmware.offset, ata::firmware.width), true));
        std::string model = printableText(swapped(id + ata::model.offset, ata::model.width), false);
        const std::size_t last = model.find_last_not_of(' ');
        // Cuts the padding after the last character that is not a space. A model of spaces alone
        // keeps one space.
        model.erase(last == std::string::npos ? 1 : last + 1);
        product = json::String(model);
        const std::string s = swapped(id + ata::serial.offset, ata::serial.width);
        // Leading white space is looked for in the raw text, before printableText turns tabs and
        // line ends into spaces. If nothing else is there, serial stays empty and ends as "N/A"
        // unless the page gave a number.
        const std::size_t first = s.find_first_not_of(" \t\r\n\v\f");
        if (first != std::string::npos) serial = printableText(s.substr(first), false);
    } else if (interfaceType == st::INTERFACE_SATA) {
        // A SATA drive without identify data falls back on its INQUIRY data. With neither, product
        // and revision stay null and the serial number has only the page left as a source.
        if (scsi) {
            revision = json::String(scsiRevision());
            product = json::String(scsiProduct);
            serial = printable(r + iq::serial.offset, iq::serial.width, false);
        }
    } else if (interfaceType == st::INTERFACE_NVME && own) {
        // NVMe identify strings are in plain byte order, so they are not swapped as the ATA ones
        // are.
        revision = json::String(printable(id + nv::firmware.offset, nv::firmware.width, false));
        product = json::String(printable(id + nv::model.offset, nv::model.width, false));
        serial = printable(id + nv::serial.offset, nv::serial.width, false);
    } else if (interfaceType == st::INTERFACE_NVME && scsi) {
        // INQUIRY data stands in for product and revision of an NVMe drive, but no serial number
        // is taken from it: without a page serial the drive shows "N/A".
        revision = json::String(scsiRevision());
        product = json::String(scsiProduct);
    } else {
        // Reached for an interface of another kind and for an NVMe drive with no data at all. Here
        // the vendor set above is replaced too, so the three members are empty texts and not null.
        vendor = json::String("");
        product = json::String("");
        revision = json::String("");
    }
    out["vendor"] = vendor;
    out["product"] = product;
    out["revision"] = revision;
    // The Unit Serial Number page wins, as the drive gives it; a candidate
    // of spaces alone is the empty text, not the default.
    if (pageSerial != "N/A")
        out["serialNumber"] = printableText(pageSerial, false);
    else
        out["serialNumber"] = serial.empty() ? std::string("N/A") : trimmed(serial);
}

// The first allocation unit's values and the sums over all units.
struct Units {
    // Says that the drive has a unit array, even one with no elements. The caller uses it to
    // decide whether the state text may be built from firstState.
    bool present = false;
    std::uint16_t firstState = 0;
    // Set when a unit's filled-in state is not firstState; shown as isLunStatusVarious.
    bool differ = false;
    // These counts are the first unit's, not sums; just the two sizes below are added up over the
    // units.
    std::uint32_t mediaErrors = 0, otherErrors = 0, predictiveFailures = 0;
    std::uint16_t blockSize = 0;
    std::uint8_t emulation = 0;
    bool writeCache = false, writeCacheUnchanged = false;
    bool secured = false, locked = false;
    std::uint64_t rawSize = 0, coercedSize = 0;
    // True once a unit has its coerced size filled in. Without it the "coerced" object is left
    // out, so that an unknown size is not shown as 0.
    bool coercedValid = false;
};

// Reads the unit array of one drive into plain values, so nothing here points into the records
// once it returns. A null array gives the defaults with present false; an empty one gives them
// with present true.
Units unitsOf(const void* array, const void* validity)
{
    namespace au = qx8_pd_au_info;
    Units u;
    if (array == nullptr) return u;
    u.present = true;
    // Units, and their validity copies, as long as their record.
    const ListView units = gen8List(array, au::entry::SIZE), valid = gen8List(validity, au::entry::SIZE);
    const std::uint32_t count = units.size();
    if (count == 0) return u;
    // Pairs a unit with the validity element at the same position. When the validity list is the
    // shorter one, the unit gets a null validity pointer instead of a read past the list's end.
    const auto unit = [&](std::uint32_t i) { return Checked{units[i], i < valid.size() ? valid[i] : nullptr}; };
    const Checked first = unit(0);
    if (first.valid(au::entry::mediaErrors)) u.mediaErrors = std::uint32_t(first[au::entry::mediaErrors]);
    if (first.valid(au::entry::otherErrors)) u.otherErrors = std::uint32_t(first[au::entry::otherErrors]);
    if (first.valid(au::entry::predictiveFailures))
        u.predictiveFailures = std::uint32_t(first[au::entry::predictiveFailures]);
    if (first.valid(au::entry::blockSize)) u.blockSize = std::uint16_t(first[au::entry::blockSize]);
    if (first.valid(au::entry::emulation)) u.emulation = std::uint8_t(first[au::entry::emulation]);
    u.writeCache = first.valid(au::entry::writeCache) && first[au::entry::writeCache] != 0;
    u.writeCacheUnchanged = first.valid(au::entry::writeCacheUnchanged) && first[au::entry::writeCacheUnchanged] != 0;
    u.secured = first.valid(au::entry::secured) && first[au::entry::secured] != 0;
    u.locked = first.valid(au::entry::locked) && first[au::entry::locked] != 0;
    // Validity is asked of stateWord, but the value is read from state. The comparison in the loop
    // below does the same, and the two must stay alike for differ to mean anything.
    if (first.valid(au::entry::stateWord)) u.firstState = std::uint16_t(first[au::entry::state]);
    // Starts at 0 so that the first unit is part of the sums. Its comparison with its own state
    // never sets differ.
    for (std::uint32_t i = 0; i < count; ++i) {
        const Checked e = unit(i);
        // If the first unit's state is not filled in, firstState is 0, and a later unit with a
        // filled-in state other than 0 sets differ.
        if (e.valid(au::entry::stateWord) && std::uint16_t(e[au::entry::state]) != u.firstState) u.differ = true;
        // Units whose size is not filled in add nothing, so the sum covers the known ones.
        if (e.valid(au::entry::rawSize)) u.rawSize += e[au::entry::rawSize];
        if (e.valid(au::entry::coercedSize)) {
            u.coercedSize += e[au::entry::coercedSize];
            u.coercedValid = true;
        }
    }
    return u;
}

// "size" {"raw", "coerced"}, "emulation" and "physicalBlockSize" from the
// first unit's block size and emulation and the sums over all units.
void capacityMembers(const Units& units, unsigned short unitBase, json::Object& out)
{
    const std::uint32_t u = units.blockSize;
    // A block size below 1 KiB other than 512 is of no known kind: the
    // sizes are then counted in 512-byte blocks.
    const std::uint32_t conversionBlock = u > 1023 ? u : u == 512 ? 512 : 0;
    // Builds one size object: the value scaled to a suitable unit, plus the count in 512-byte
    // blocks, which the caller has already worked out.
    const auto sizeObject = [&](std::uint64_t blocks, std::uint64_t blocks512) {
        double value = 0;
        std::string unit;
        utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(true, unitBase, blocks, value, unit,
                                                                         conversionBlock, false);
        json::Object size;
        // A size of zero, or one that converts to zero, is shown as 0 with the smallest unit of
        // the base, "KB" or "KiB", and not with whatever unit the conversion left.
        const bool shown = blocks != 0 && value != 0;
        size["value"] = json::Number(shown ? value : 0.0);
        size["unit"] = json::String(shown ? unit : unitBase == 10 ? "KB" : "KiB");
        size["512blocks"] = json::Number(double(blocks512));
        return size;
    };
    utils::formatted_log_t(DEBUG, "PDGen8Pl::capacity:blockSize:%1%:coercedSize:%2%:emulation:%3%") % u %
        units.coercedSize % unsigned(units.emulation);
    json::Object size;
    // A 4096-byte block is eight of 512 bytes, so 1000 blocks are given as 8000 in "512blocks".
    // Counts for other block sizes pass unchanged.
    place(size, "raw", sizeObject(units.rawSize, conversionBlock == 4096 ? units.rawSize * 8 : units.rawSize));
    if (units.coercedValid)
        place(size, "coerced", sizeObject(units.coercedSize, u == 4096 ? units.coercedSize * 8 : units.coercedSize));
    place(out, "size", size);

    // The emulation value is the power of two between logical and physical block: 512 with 3 gives
    // 512 << 3 = 4096. Values of 32 and up give 0, because shifting a 32-bit number that far is
    // undefined in C++.
    const std::uint32_t physical = units.emulation < 32 ? std::uint32_t(u << units.emulation) : 0;
    const char suffix = units.emulation != 0 ? 'e' : 'n';
    json::Object emulation;
    // The type names the physical size for large blocks and the logical size for 512: a 4096-byte
    // block with emulation 0 reads "4K", a 512-byte block reads "512e" with emulation 3 and "512n"
    // with 0.
    if (u > 1023) {
        emulation["type"] = json::String(std::to_string(physical / 1024) + "K");
        emulation["blockSize"] = json::Number(u);
    } else if (u == 512) {
        emulation["type"] = json::String(std::string("512") + suffix);
        emulation["blockSize"] = json::Number(512);
    } else {
        emulation["type"] = json::String(std::string("0") + suffix);
        emulation["blockSize"] = json::Number(0);
    }
    // groupTagMembers reads blockSize back from this object, so capacityMembers has to run before
    // it.
    place(out, "emulation", emulation);
    out["physicalBlockSize"] = json::Number(u > 1023 || u == 512 ? double(physical) : 0.0);
}

// What the group tags read of the controller: whether drive security is
// active (the two low bits of the adapter status are 1), whether
// self-encrypting drives are tagged FDE, and whether NVMe tags leave the
// data-transfer mode out.
struct Tagging {
    bool securityActive = false;
    bool fde = false;
    bool noTransfer = false;
};

// The dynamic record may be null, and security then counts as inactive. The static record is read
// without a check, so the caller must have one.
Tagging taggingOf(const void* controllerStatic, const void* controllerDynamic)
{
    Tagging t;
    if (controllerDynamic != nullptr)
        t.securityActive = get(controllerDynamic, qx8_ctrl_dynamic_info::lockKeyAssigned) != 0 &&
                           get(controllerDynamic, qx8_ctrl_dynamic_info::lockKeyFailed) == 0;
    t.fde = get(controllerStatic, qx8_ctrl_static_info::sedTaggedFde) != 0;
    t.noTransfer = get(controllerStatic, qx8_ctrl_static_info::noTransferTag) != 0;
    return t;
}

// The code of the operation the progress array lists first for the drive;
// 0 when none runs or the array cannot be read.
std::uint8_t operationOn(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t id)
{
    namespace pr = qx8_pd_au_progress;
    // The call puts its own results in the caller's block, so whatever the caller needs from an
    // earlier read must be copied out first. A failed read looks the same as no operation running.
    if (table.getGen8PhysicalDiskProgressArray(&block) != 0 || block.results[0] == nullptr) return 0;
    const ListView progress = gen8List(block.results[0], pr::SIZE);
    // Elements are matched on the low 16 bits of the id: id 0x1000C finds the element with 0x000C.
    // The first match ends the search.
    for (std::uint32_t i = 0; i < progress.size(); ++i)
        if (get(progress[i], pr::persistentId) == (id & 0xFFFF)) return std::uint8_t(get(progress[i], pr::operation));
    return 0;
}

// Why a configuration client may not use the drive. The first reason that
// holds wins; without one (and whenever the client is not one) the drive
// the firmware calls unsupported gets the general reason.
void usabilityMembers(bool internalCall, std::uint8_t runningOperation, const Checked& dynamic, bool mayJoin,
                      std::uint16_t mappedTo, json::Object& out)
{
    namespace dy = qx8_pd_dynamic_info;
    // The name goes into the answer exactly as spelt here, and clients read it by that spelling.
    const char* const REASON = "usablityDeclineReason";
    // Overwrites the isUsable that the caller took from the drive's record. That is why
    // usabilityMembers must run after that member is written.
    const auto decline = [&](const std::string& reason) {
        out["isUsable"] = false;
        out[REASON] = reason;
    };
    if (internalCall) {
        // These three codes come from operationOn. They are tested first, so a running erase or
        // clear is the reason given even if the drive is also ready for removal.
        if (runningOperation == 3 || runningOperation == 5 || runningOperation == 6)
            return decline("Erase or Clear Operation is in progress");
        if (dynamic.valid(dy::transportReady) && dynamic[dy::transportReady] != 0)
            return decline("PD is ready for Removal");
        if (!mayJoin) return decline("Drive cannot participate in RAID Configuration");
        // A drive a host function exposes is that host's: it joins nothing.
        if (mappedTo != drivefit::NO_FUNCTION)
            return decline("PD is exposed by host function " + std::to_string(mappedTo));
    }
    // Sets just the reason: the caller has already written isUsable as false from this same field.
    // An internal call gets here when none of the reasons above held.
    if (dynamic.valid(dy::usable) && dynamic[dy::usable] == 0)
        out[REASON] = "Could be one of Device is not certified, Device limit exceeded or unsupported interface or lun "
                      "specific error";
}

// The key id of a locked drive, read uncached; its two buffers are ours.
std::string keyIdOf(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t id)
{
    namespace key = qx8_lock_key_id;
    // The id must be set before the call, since the block serves several reads in turn.
    block.secondId = id;
    const int status = table.getGen8PhysicalDiskLockKeyKeyID(&block);
    std::string text = "N/A";
    const unsigned char* record = static_cast<const unsigned char*>(block.results[0]);
    // A failed read, a missing record and a length of 0 all leave "N/A".
    if (status == 0 && record != nullptr && get(record, key::length) != 0)
        text = printable(record + key::keyId.offset, key::keyId.width, true);
    // Runs whatever the status was, after the text has been copied out of the record. The pointers
    // are cleared because the block lives on in the caller and is used for further reads.
    for (int i = 0; i < 2; ++i) {
        std::free(block.results[i]);
        block.results[i] = nullptr;
    }
    return text;
}

// Whether the drive offers the erase that discards its key.
bool cryptoCapable(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t id)
{
    namespace er = qx8_pd_erase_info;
    // A failed read counts as "not capable", as does a list without the crypto method; the caller
    // cannot tell the two apart.
    block.secondId = id;
    if (table.getGen8PhysicalDiskEraseInfo(&block) != 0 || block.results[0] == nullptr) return false;
    const ListView methods = gen8List(block.results[0], er::entry::SIZE);
    for (std::uint32_t i = 0; i < methods.size(); ++i)
        if (get(methods[i], er::entry::method) == er::entry::CRYPTO) return true;
    return false;
}

// Writes the "security" object. The key members appear just for a drive that supports security,
// while authLockedOut and isCryptoCapable are there for each drive. The reads for key id and erase
// methods replace the results in block, so the caller must be done with them.
void securityMembers(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t id,
                     const Checked& info, const Checked& dynamic, const Units& units, std::uint32_t pdOperations,
                     json::Object& out)
{
    namespace st = qx8_pd_static_info;
    namespace dy = qx8_pd_dynamic_info;
    json::Object security;
    if (info.valid(st::securitySupported) && info[st::securitySupported] != 0) {
        // isEnabled and isSecured both show the first unit's secured flag. groupTagMembers later
        // reads isEnabled back to see whether security could still be switched on.
        security["isEnabled"] = units.secured;
        security["isSecured"] = units.secured;
        security["isLocked"] = units.locked;
        if (dynamic.valid(dy::foreign)) security["isKeyForeign"] = dynamic[dy::foreign] != 0;
        // The key id is read from the drive just when it is locked. An unlocked drive shows "N/A"
        // and is spared the uncached read.
        security["keyId"] = units.locked ? keyIdOf(table, block, id) : std::string("N/A");
        static const Code TYPES[] = {{0, "NONE"}, {1, "ENTERPRISE"}, {2, "OPAL"}, {3, "RUBY"}};
        security["type"] = info.valid(st::securityType) ? textOf(TYPES, unsigned(info[st::securityType]), "UNKNOWN")
                                                        : "UNKNOWN";
    }
    security["authLockedOut"] = dynamic.valid(dy::authLockedOut) && dynamic[dy::authLockedOut] != 0;
    // Asks the validity copy itself and not the fields' values: it matters whether the drive
    // reports these fields, not what they say. The controller must support secure erase as well.
    const bool eraseTypesCount = (pdOperations & qx8_ctrl_static_info::flagsOf(qx8_ctrl_static_info::supportPDSecureErase)) &&
                                 info.validity != nullptr &&
                                 (get(info.validity, st::securityCapable) != 0 || get(info.validity, st::cryptoEraseKnown) != 0);
    // The order of the two conditions saves a read: the erase methods are fetched just when the
    // test above allows it.
    security["isCryptoCapable"] = eraseTypesCount && cryptoCapable(table, block, id);
    place(out, "security", security);
}

// A member of the drive object read back; one it lacks is made with the
// kind's empty value and stays.
std::string textMade(json::Object& o, const char* name)
{
    // The type is checked as well as the presence, because the cast below is right just for a
    // string. A drive without an interface thus gets an empty "interface", and its group tag
    // starts with "-".
    if (o.Find(name) == o.End() || o[name].type() != json::Type::String) o[name] = json::String(std::string());
    return static_cast<const json::String&>(o[name]).Value();
}
bool flagMade(json::Object& o, const char* name)
{
    // The same pattern for a flag: a missing member, or one of another type, is replaced by false
    // and stays in the answer.
    if (o.Find(name) == o.End() || o[name].type() != json::Type::Boolean) o[name] = json::Boolean(false);
    return static_cast<const json::Boolean&>(o[name]).Value();
}

// The tags by which a configuration client groups drives that may share
// an array: interface, block size and security, and the data-transfer
// mode of an NVMe drive; a drive whose security may yet be enabled also
// fits the group without it.
void groupTagMembers(const Tagging& tagging, const std::string& transfer, json::Object& out)
{
    // Works on the members already in out, so "type", "emulation" and "security" must have been
    // written before. The reference also lets textMade and flagMade add what is missing.
    json::Object& type = out["type"];
    const std::string interfaceText = textMade(type, "interface");
    json::Object& emulation = out["emulation"];
    // Read with Find and not made when missing: a drive without a block size counts as 0 and gets
    // no extra member.
    const double blockSize =
        emulation.Find("blockSize") != emulation.End() && emulation["blockSize"].type() == json::Type::Number
            ? static_cast<const json::Number&>(emulation["blockSize"]).Value()
            : 0.0;
    // Two names cover the block sizes: 4096 gives "4KiB" and anything else, 0 included, gives
    // "512B".
    const std::string blockText = (std::uint32_t(blockSize) & 0xFFFF) == 4096 ? "4KiB" : "512B";
    const bool capable = flagMade(type, "isSecurityCapable");
    // The security type counts just when the drive is capable and the controller's security is
    // active; otherwise the drive falls into the group without security.
    std::string securityText = capable && tagging.securityActive ? textMade(type, "securityType") : "NonSecure";
    // Comes after the choice above and replaces it, whatever type the drive reported.
    if (tagging.securityActive && tagging.fde) securityText = "FDE";
    const std::string base = interfaceText + "-" + blockText + "-";
    // Example: a capable SAS drive with 4096-byte blocks and type "ENTERPRISE", not yet enabled,
    // gets groupTag "SAS-4KiB-ENTERPRISE" and groupTag2 "SAS-4KiB-NonSecure". Once it is enabled,
    // groupTag2 is left out.
    if (tagging.securityActive && capable && !flagMade(out["security"], "isEnabled")) {
        out["groupTag2"] = base + "NonSecure";
        out["isMultiGroup"] = true;
    } else {
        out["isMultiGroup"] = false;
    }
    std::string tag = base + securityText;
    // Added to groupTag alone, as in "NVMe-4KiB-NonSecure-PRP"; groupTag2 has been built by then
    // and carries no mode.
    if (!tagging.noTransfer && interfaceText == "NVMe") tag += "-" + transfer;
    out["groupTag"] = tag;
    utils::formatted_log_t(DEBUG, "DriveGroupTag: %1%") % tag;
}

// The drive's last diagnostics time (milliseconds): up to the end of 2029
// counted from 2000, later ones from 1970.
std::string diagnosticsTime(std::uint64_t milliseconds)
{
    // The last millisecond of 30 years of 365 days: 30 * 365 * 86400 seconds are 946080000, times
    // 1000, less 1.
    const std::uint64_t LAST_FROM_2000 = 946079999999ULL;
    // Zero means no diagnostics time is recorded; it must not be shown as the first moment of the
    // epoch.
    if (milliseconds == 0) return "N/A";
    if (milliseconds <= LAST_FROM_2000) return utils::DateTime::getRFC3339Time(long(milliseconds / 1000)) + "Z";
    // An empty text from the conversion becomes "unknown", so that a lone "Z" is never shown.
    const std::string text = utils::DateTime::getGen8RFC3339Time(long(milliseconds / 1000));
    return text.empty() ? std::string("unknown") : text + "Z";
}

// What the drive can unmap. The command support is the drive's own bit
// when filled in; else, where the controller reports it, whether any of
// its array kinds can.
void unmapMembers(const Checked& info, bool unmapReported, bool wsUnmapReported, json::Object& out)
{
    namespace st = qx8_pd_static_info;
    // Gives false both for a field that is 0 and for one that is not filled in, so the members
    // written with it are always there once the controller reports unmap.
    const auto flag = [&](const Field& f) { return info.valid(f) && info[f] != 0; };
    const auto support = [&](const char* name, const Field& own, bool reported, std::initializer_list<Field> kinds) {
        // The drive's own bit settles the matter, and whether the controller reports unmap plays
        // no part. The kinds are looked at just when that bit is not filled in.
        if (info.valid(own)) {
            out[name] = info[own] != 0;
            return;
        }
        bool anyKnown = false, any = false;
        for (const Field& k : kinds) {
            anyKnown = anyKnown || info.valid(k);
            any = any || info[k] != 0;
        }
        // Left out unless the controller reports the support and at least one kind is filled in,
        // since false would claim more than is known.
        if (reported && anyKnown) out[name] = any;
    };
    support("supportScsiUnmap", st::scsiUnmap, unmapReported, {st::unmapSingleR0, st::unmapR0, st::unmapR1, st::unmapR5R6});
    // These per-array members depend on the controller's report alone; without it they are left
    // out and not shown as false.
    if (unmapReported) {
        out["unmapCapableForSingleDrive_R0"] = flag(st::unmapSingleR0);
        out["unmapCapableFor_R0"] = flag(st::unmapR0);
        out["unmapCapableFor_R1"] = flag(st::unmapR1);
        out["unmapCapableFor_R5_R6"] = flag(st::unmapR5R6);
    }
    // The same rules for unmap by WRITE SAME, with fields and a controller flag of their own: a
    // drive may offer one kind and not the other.
    support("supportScsiWsUnmap", st::scsiWsUnmap, wsUnmapReported,
            {st::wsUnmapSingleR0, st::wsUnmapR0, st::wsUnmapR1, st::wsUnmapR5R6});
    if (wsUnmapReported) {
        out["wsUnmapCapableForSingleDrive_R0"] = flag(st::wsUnmapSingleR0);
        out["wsUnmapCapableFor_R0"] = flag(st::wsUnmapR0);
        out["wsUnmapCapableFor_R1"] = flag(st::wsUnmapR1);
        out["wsUnmapCapableFor_R5_R6"] = flag(st::wsUnmapR5R6);
    }
}

// A block of the builder's own for one more read: the controller, server
// and session of request, nothing else. It lives on the stack: a block
// from the heap is past the allocator's small sizes, and making one for
// every read of every drive had the allocator sweep its small free
// chunks each time.
class OwnBlock {
public:
    // The drive or enclosure id is not taken over, so a user that reads one device sets secondId
    // first. The class frees no results itself; buffers that a call hands over have to be freed by
    // the user, as keyIdOf does.
    explicit OwnBlock(const _COMMAND_HELPER_8_PARAMETERS& request) { gen8::fillLike(m_block, request); }
    // No copies, so that two blocks never hold the same result pointers.
    OwnBlock(const OwnBlock&) = delete;
    OwnBlock& operator=(const OwnBlock&) = delete;
    _COMMAND_HELPER_8_PARAMETERS* get() { return &m_block; }
    _COMMAND_HELPER_8_PARAMETERS* operator->() { return &m_block; }

private:
    _COMMAND_HELPER_8_PARAMETERS m_block;
};

// The name of the controller connector with the index, from the
// controller's receptacle list; false when the list does not hold it or
// cannot be read.
bool connectorName(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request, std::uint8_t index,
                   std::string& name)
{
    namespace cn = qx8_ctrl_connector;
    // Called from the middle of the walk over a drive's paths. A block of its own keeps the
    // caller's results, and with them the path list, in place.
    OwnBlock own(request);
    const int status = table.getGen8ControllerInfo(own.get());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDGen8Pl::getPDConnectorInfo::getGen8CtrlReceptacleInfo::failed:nCtrlId:%1%, nRetValue:%2%") %
            request.controllerId % status;
        return false;
    }
    const void* list = own->results[2];
    if (list == nullptr) return false;
    const ListView connectors = gen8List(list, cn::NAME + 1);
    if (connectors.size() == 0) return false;
    // The name fills the rest of the element, up to 16 bytes. Measuring it by the stride keeps the
    // read inside an element shorter than that: with 8 bytes after the name's offset, 8 are read.
    const std::size_t nameBytes = connectors.stride() - cn::NAME < 16 ? connectors.stride() - cn::NAME : 16;
    for (std::uint32_t i = 0; i < connectors.size(); ++i) {
        const unsigned char* e = connectors[i];
        if (get(e, cn::index) != index) continue;
        // The name loses its padding and inner spaces, and ends at the first NUL.
        name = withoutSpaces(e + cn::NAME, nameBytes);
        return true;
    }
    return false;
}

// The drive's serial number from its Unit Serial Number page, "N/A" when
// it lists no such page or the page is empty or longer than its buffer.
std::string pageSerialNumber(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                             std::uint32_t id)
{
    const std::uint16_t SERIAL_PAGE = 0x80;
    const std::size_t BUFFER = 256;
    OwnBlock own(request);
    own->secondId = id;
    // Asked first, so that a drive without the page is not sent a request it would refuse; that
    // case is not logged as a failure.
    if (table.isDrivePageSupported(own.get(), SERIAL_PAGE) == 0) return "N/A";
    // Zero-filled, so that a reply which leaves the header untouched can be recognised below.
    unsigned char page[BUFFER] = {};
    const int status = table.getGen8PDSerialNumber(own.get(), page);
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDGen8Pl:getSerialNum:getPDSerialNum:nRetVal:%1%") % status;
        return "N/A";
    }
    // The page length is big-endian in bytes 2 and 3 and does not count the 4-byte header: 00 14
    // means 20 characters from byte 4 on.
    const std::size_t length = std::size_t(page[2]) << 8 | page[3];
    // The header has to fit in the buffer too, so the longest serial accepted is 252 bytes. Two
    // zero bytes at the start mean the page was not filled in, as byte 1 would hold the page code
    // 0x80.
    if (length + 4 > BUFFER || length == 0 || (page[0] == 0 && page[1] == 0)) return "N/A";
    const std::string serial = printable(page + 4, length, true);
    // "N/A" is also the mark by which inquiryMembers knows to use its own candidate. A serial of
    // spaces alone is not empty here; it passes as it is.
    return serial.empty() ? std::string("N/A") : serial;
}

// Vendor, product and revision of an enclosure's SES device from its
// INQUIRY data, each as the device gives it; "N/A" when it cannot be read.
void enclosureInquiry(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                      std::uint16_t sesId, json::Object& out)
{
    namespace iq = qx8_pd_inquiry;
    OwnBlock own(request);
    // The enclosure is addressed through its SES device, whose id takes the place of a drive's.
    own->secondId = sesId;
    unsigned char data[256] = {};
    const int status = table.getGen8EnclInquiryData(own.get(), data);
    // Byte 0 of INQUIRY data holds the device type, 13 for an enclosure, so a zero there means
    // that nothing was filled in.
    const bool read = status == 0 && data[0] != 0;
    // The INQUIRY offsets, counted from the start of the data.
    const auto text = [&](const Field& f) {
        // The field offsets count from the start of the drive's inquiry record, while this buffer
        // starts at the data itself; subtracting DATA lines the two up.
        return read ? printable(data + f.offset - iq::DATA, f.width, false) : std::string("N/A");
    };
    out["vendorId"] = text(iq::vendor);
    out["productID"] = text(iq::product);
    out["productRevLevel"] = text(iq::revision);
}

// Reads up to 64 characters, ending at a NUL. An empty serial is logged like a failed read, so the
// logged status can be 0.
std::string enclosureSerial(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                            std::uint16_t sesId)
{
    OwnBlock own(request);
    own->secondId = sesId;
    unsigned char text[256] = {};
    const int status = table.getGen8EnclSerialNumber(own.get(), text);
    const std::string serial = status == 0 ? printable(text, 64, true) : std::string();
    if (serial.empty()) {
        utils::formatted_log_t(ERROR, "PDGen8Pl::getEnclosureSerialNumber:: getGen8EnclSerialNumber failed:nCtrlId:%1%, "
                                      "nEnclSESPersistentId= %2%, nRetValue:%3%") %
            request.controllerId % sesId % status;
        return "N/A";
    }
    return serial;
}

// "enclosure" and "slotStatus" of a drive in the enclosure driveEnclosure;
// false when the enclosure's SES device cannot be read (the drive is then
// not shown). A list that cannot be read leaves both out.
bool enclosureMembers(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                      std::uint32_t driveEnclosure, const std::string& connectors,
                      std::map<std::uint32_t, std::vector<std::string>>& identities, json::Object& out)
{
    namespace en = qx8_encl_entry;
    namespace sm = qx8_encl_slot_map;
    namespace oem = qx8_encl_oem_info;
    OwnBlock own(request);
    own->secondId = 0xFFFF;
    const int status = table.genGen8EnclosureList(own.get());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp::genGen8EnclList failed nRetValue=%1%") % status;
        // True keeps the drive in the answer: a missing enclosure list costs it two members,
        // whereas false would hide it.
        return true;
    }
    const void* list = own->results[0];
    const void* slots = own->results[1];
    const void* boxes = own->results[4];
    if (list == nullptr) return true;
    const ListView enclosures = gen8List(list, en::SIZE), slotMaps = gen8List(slots, sm::SIZE),
                   boxMaps = gen8List(boxes, oem::SIZE);
    const std::uint32_t listed = gen8Present(enclosures), slotCount = gen8Present(slotMaps),
                        boxCount = gen8Present(boxMaps);
    utils::formatted_log_t(DEBUG, "PDGen8Pl::fillPDResp::enclosures:%1%:slotMaps:%2%") % listed % slotCount;
    for (std::uint32_t i = 0; i < listed; ++i) {
        const unsigned char* e = enclosures[i];
        const std::uint32_t enclosureId = std::uint32_t(get(e, en::persistentId));
        // The field virtualMarker serves as the id of the enclosure's SES device; the value
        // NO_SES_DEVICE marks an enclosure without one.
        const std::uint16_t sesId = std::uint16_t(get(e, en::virtualMarker));
        utils::formatted_log_t(DEBUG, "PDGen8Pl::fillPDResp::enclPersistentId:%1%:enclSesPersistentId:%2%") %
            enclosureId % sesId;
        if (enclosureId != driveEnclosure) continue;
        // The walk is in step: element i of the slot and box maps belongs
        // to enclosure i; a map shorter than the list has nothing for it.
        const unsigned char* slot = i < slotCount ? slotMaps[i] : nullptr;
        const unsigned char* box = i < boxCount ? boxMaps[i] : nullptr;
        // Without a slot element the code is 0, which reads "GOOD" for an enclosure with an SES
        // device and "UNKNOWN" for one without.
        const unsigned code = slot != nullptr ? unsigned(get(slot, sm::slotStatus)) : 0;
        json::Object enclosure;
        enclosure["deviceId"] = double(enclosureId);
        const bool ses = sesId != en::NO_SES_DEVICE;
        json::Array connectorList;
        if (ses) {
            // Another block again: e, slot and box belong to the results held in own, which a read
            // through own would replace.
            OwnBlock path(request);
            path->secondId = sesId;
            path->option = 1;
            // Done for its status alone, to see that the SES device answers; the records it brings
            // are not used. A status of 1 is accepted, as it is for the drive itself.
            const int read = table.getGen8PhysicalDriveInfo(path.get());
            if (read > 1) {
                utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp:getGen8PDInfo:nRetValue: %1% ") % read;
                return false;
            }
            // The names of several connectors arrive joined in one text and make one element of
            // the array, not one each.
            if (!connectors.empty()) connectorList.Insert(json::String(connectors));
        }
        place(enclosure, "connectors", connectorList);
        enclosure["connectionStatus"] = json::Array();
        enclosure["position"] = double(get(e, en::position));
        enclosure["location"] = getEnclosureLocation(std::uint8_t(get(e, en::proximity)));
        const std::uint8_t type = std::uint8_t(get(e, en::type));
        if (!ses) {
            enclosure["vendor"] = "N/A";
            enclosure["product"] = "N/A";
            enclosure["revision"] = "N/A";
            enclosure["serialNumber"] = "N/A";
        } else {
            // Controller and SES id share one key, the controller in the upper 16 bits: controller
            // 2 with SES id 0x0105 gives 0x00020105. The id alone would mix up enclosures of
            // different controllers.
            const std::uint32_t key = request.controllerId << 16 | sesId;
            auto known = identities.find(key);
            // The first drive of an enclosure pays for the inquiry and serial reads, and the
            // drives after it reuse the texts. Texts that came back as "N/A" are kept in the same
            // way.
            if (known == identities.end()) {
                json::Object identity;
                if (type != 0) enclosureInquiry(table, request, sesId, identity);
                // The order in the vector is vendor, revision, product, serial number; the indexes
                // 0 to 3 below depend on it.
                known = identities
                            .emplace(key, std::vector<std::string>{answerMembers::text(identity, {"vendorId"}),
                                                                   answerMembers::text(identity, {"productRevLevel"}),
                                                                   answerMembers::text(identity, {"productID"}),
                                                                   enclosureSerial(table, request, sesId)})
                            .first;
            }
            const std::vector<std::string>& id = known->second;
            // Type 0 had no inquiry made above, so its three texts are shown as "N/A" and not
            // taken from the stored entry. The serial number is read for either kind.
            if (type != 0) {
                enclosure["vendor"] = id[0];
                enclosure["revision"] = id[1];
                enclosure["product"] = id[2];
            } else {
                enclosure["vendor"] = "N/A";
                enclosure["product"] = "N/A";
                enclosure["revision"] = "N/A";
            }
            enclosure["serialNumber"] = id[3];
            // Tested inside the branch for enclosures with an SES device, so one without it never
            // gets "subType" or "box".
            if (get(e, en::subType) == en::UBM_BACKPLANE) {
                json::Object boxObject;
                // A missing box element is shown as box "0".
                boxObject["displayId"] = std::to_string(box != nullptr ? get(box, oem::boxNumber) : 0);
                boxObject["slotCount"] = double(get(e, en::slotCount) & 0xFFFF);
                enclosure["subType"] = "UBM-GENERIC";
                place(enclosure, "box", boxObject);
            }
        }
        enclosure["type"] = getEnclosureType(type);
        place(out, "enclosure", enclosure);
        // The two tables differ in their first entry alone: code 0 is "GOOD" where an SES device
        // watches the slots and "UNKNOWN" where none does.
        static const char* const WITHOUT_SES[] = {"UNKNOWN", "GOOD", "BAD", "NO-ACCESS"};
        static const char* const WITH_SES[] = {"GOOD", "GOOD", "BAD", "NO-ACCESS"};
        // Masking with 3 keeps the index inside the four entries: a code of 5 is read as 1.
        out["slotStatus"] = (ses ? WITH_SES : WITHOUT_SES)[code & 3];
    }
    // Also reached when no listed enclosure has the drive's id; the drive is then shown without
    // the two members.
    return true;
}
}  // namespace

}  // namespace gen8

using namespace records;
using namespace gen8;

namespace {

// The PCI identity of an NVMe drive, from its static record.
const recordjson::Member NVME_PCI_MEMBERS[] = {
    {"vendorId", qx8_pd_static_info::pciVendorId, recordjson::hexText},
    {"deviceId", qx8_pd_static_info::pciDeviceId, recordjson::hexText},
    {"subVendorId", qx8_pd_static_info::pciSubVendorId, recordjson::hexText},
    {"subDeviceId", qx8_pd_static_info::pciSubDeviceId, recordjson::hexText},
    {"chipRevision", qx8_pd_static_info::pciChipRevision, recordjson::hexText},
};


// The marks of the drive's state word, from its dynamic record.
const recordjson::Member STATE_MARK_MEMBERS[] = {
    {"isPDDepopulationMask", qx8_pd_dynamic_info::depopulationMark, recordjson::flag},
    {"isPDShieldedMask", qx8_pd_dynamic_info::shieldedMark, recordjson::flag},
    {"isPDSanitizeMask", qx8_pd_dynamic_info::sanitizeMark, recordjson::flag},
    {"isPDFormatMask", qx8_pd_dynamic_info::formatMark, recordjson::flag},
    {"isPDDegradedMask", qx8_pd_dynamic_info::degradedMark, recordjson::flag},
};

}  // namespace

// Returns false when the drive is not to be shown, be it a failed read, a filter that does not
// match or an exception. By then out and uris may be partly filled, so the caller must drop them.
// request and table must not be null; selfType may be, and an empty state means no filter. The
// order of reads matters, since they share one block whose results are replaced each time.
bool PhysicalDiskGen8Plugin::fillPhysicalDeviceResponse(json::Object& out, json::Object& uris,
                                                        const std::string& uriPrefix, const std::string& selfUri,
                                                        const std::string& serverId,
                                                        const _COMMAND_HELPER_8_PARAMETERS* request,
                                                        _COMMAND_HELPER_INFO_8* table, std::uint8_t internalCall,
                                                        const std::string& state, std::uint32_t enclosureId,
                                                        int volatileFlag, std::uint16_t mappedTo,
                                                        const char** selfType) const
{
    namespace st = qx8_pd_static_info;
    namespace dy = qx8_pd_dynamic_info;
    namespace path = qx8_pd_path_info;
    utils::formatted_log_t(DEBUG, "PDGen8Pl::fillPDResp::entered nEnclID:%1% and PDID: %2%") % enclosureId %
        request->secondId;
    try {
        const std::uint32_t id = request->secondId;
        const std::string idText = std::to_string(id);
        const std::string controllerText = std::to_string(request->controllerId);
        // The block is the builder's own: the caller's stays as it was.
        OwnBlock own(*request);
        _COMMAND_HELPER_8_PARAMETERS& block = *own.get();

        int status = table->getGen8ControllerInfo(&block);
        if (status != 0) {
            utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp::getGen8CtrlInfo:nRetValue:%1%") % status;
            return false;
        }
        // What is needed from the controller's records is copied into locals here, before the next
        // read through the block replaces its results.
        const std::uint32_t pdOperations = std::uint32_t(get(block.results[0], qx8_ctrl_static_info::pdOperations));
        // Base 10 leads to units such as KB, base 2 to units such as KiB.
        const unsigned short unitBase = get(block.results[0], qx8_ctrl_static_info::sizesInBase10) ? 10 : 2;
        const Tagging tagging = taggingOf(block.results[0], block.results[1]);
        const bool shieldReported = get(block.results[0], qx8_ctrl_static_info::supportShieldState) != 0;
        const bool unmapReported = get(block.results[0], qx8_ctrl_static_info::supportScsiUnmap) != 0;
        const bool wsUnmapReported = get(block.results[0], qx8_ctrl_static_info::supportScsiWsUnmap) != 0;
        // Uses the same block, so it stands after the controller's values were taken and before
        // the drive's own read.
        const std::uint8_t runningOperation = operationOn(*table, block, id);

        block.secondId = id;
        status = table->getGen8PhysicalDriveInfo(&block);
        // A status of 1 is let through, but without the static and dynamic records there is
        // nothing to describe.
        if (status > 1 || block.results[PD_STATIC] == nullptr || block.results[PD_DYNAMIC] == nullptr) {
            utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp:getGen8PDInfo:nRetValue: %1% ") % status;
            return false;
        }
        // info and dynamic keep pointers to the records, not to the block's slots, and are used to
        // the end of the method. The records must therefore outlive the later reads, though those
        // fill the slots anew.
        const Checked info{block.results[PD_STATIC], block.results[PD_STATIC_VALID]};
        const Checked dynamic{block.results[PD_DYNAMIC], block.results[PD_DYNAMIC_VALID]};
        const void* capabilities = block.results[PD_CAPABILITIES];
        const void* paths = block.results[PD_PATHS];
        const std::uint8_t deviceType = std::uint8_t(info[st::deviceType]);
        // Leaves out devices that are not disks, tapes or zoned disks, such as an enclosure's own
        // device. One whose type is not filled in, or whose initFail is set, is still described.
        if (info.valid(st::deviceType) && dynamic[dy::initFail] == 0 && deviceType != DEVICE_DISK &&
            deviceType != DEVICE_TAPE && deviceType != DEVICE_ZONED)
            return false;
        // Written after the filter above, so the caller's value stays untouched for a device that
        // is left out there.
        if (selfType != nullptr) *selfType = driveSelfType(info.valid(st::deviceType), deviceType);
        const std::uint8_t interfaceType = std::uint8_t(info[st::interfaceType]);
        const bool nvme = interfaceType == st::INTERFACE_NVME;

        // Paths: an invalid element keeps its place as null.
        json::Array pathList;
        std::vector<std::string> addresses;
        // 0xFFFF stands for "in no enclosure" here and in the paths' own enclosure field.
        std::uint32_t driveEnclosure = 0xFFFF;
        std::string connectorText;
        if (paths != nullptr) {
            const ListView list(paths, path::SIZE, lists::GEN8_ARRAY, path::entry::SIZE);
            for (std::uint32_t i = 0; i < gen8Present(list); ++i) {
                const unsigned char* e = list[i];
                if (get(e, path::entry::valid) == 0) continue;
                while (pathList.Size() < i) pathList.Insert(json::UnknownElement());
                json::Object entry;
                const std::string address = utils::Conversion::U64ToHexString(get(e, path::entry::sasAddress));
                entry["sasAddresses"] = address;
                // Kept beside the JSON so that the multipath test below can compare the addresses.
                addresses.push_back(address);
                const bool primary = get(e, path::entry::throughEnclosure) == path::entry::PRIMARY;
                entry["isPrimary"] = primary;
                const std::uint32_t enclosure = std::uint32_t(get(e, path::entry::enclosure));
                if (enclosure != 0xFFFF) {
                    // Without an enclosure asked for, the primary path decides where the drive
                    // sits. With one, a path through that enclosure is enough, primary or not.
                    if ((enclosureId == NO_ENCLOSURE_CONTEXT && primary) || enclosureId == enclosure)
                        driveEnclosure = enclosure;
                    const std::uint8_t connector = std::uint8_t(get(e, path::entry::connector));
                    std::string name;
                    // Names of several connectors are joined, as in "C0 & C1". A connector that is
                    // not in the controller's list adds nothing.
                    if (connector != path::entry::NO_CONNECTOR && connectorName(*table, *request, connector, name))
                        connectorText += (connectorText.empty() ? "" : " & ") + name;
                    entry["enclosure"] = uris::enclosureBelow(
                        uriPrefix + uris::gen8ControllerPath(serverId, controllerText), enclosure);
                }
                entry["negotiatedLinkSpeed"] = getLinkSpeed(std::uint8_t(get(e, path::entry::linkSpeed)));
                const std::uint8_t width = std::uint8_t(get(e, path::entry::linkWidth));
                // A width of 0 is left out here, whereas the drive's own widths further down show
                // "UNKNOWN" for it.
                if (width != 0) {
                    const std::string text = "x" + std::to_string(width);
                    if (nvme) {
                        json::Object lanes;
                        lanes["negotiatedLaneWidth"] = text;
                        entry["nvme"] = lanes;
                    } else {
                        entry["negotiatedLinkWidth"] = text;
                    }
                }
                // Adds one null element and moves the finished entry into it, which spares a copy
                // of the object.
                pathList.Resize(pathList.Size() + 1);
                static_cast<json::Object&>(pathList[pathList.Size() - 1]) = std::move(entry);
            }
        }
        // The caller asked for a drive inside one enclosure, and no valid path leads through it.
        if (enclosureId != NO_ENCLOSURE_CONTEXT && driveEnclosure == 0xFFFF) {
            utils::formatted_log_t(ERROR,
                                   "PDGen8Pl::fillPDResp:nEnclID != -1 && enclPersistentId == QX8_INVALID_PERSISTENT_ID");
            return false;
        }

        // From here on the block no longer holds the drive's paths and capabilities; the path walk
        // had to be finished before.
        status = table->getGen8PhysicalDiskAllowedOps(&block);
        if (status != 0) {
            utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp:getGen8PDAllowedOps:nRetValue: %1% ") % status;
            return false;
        }
        const bool mayJoin =
            block.results[0] != nullptr && get(block.results[0], qx8_pd_allowed_ops::joinConfiguration) != 0;
        // Used further down just for a foreign drive; for others the member is left out.
        const bool importable =
            block.results[0] != nullptr && get(block.results[0], qx8_pd_allowed_ops::importForeign) != 0;
        const std::uint32_t lunCount = dynamic.valid(dy::lunCount) ? std::uint32_t(dynamic[dy::lunCount]) : 0;

        block.secondId = id;
        // Makes three attempts at most, one after the other without a pause. Attempts 0 and 1 are
        // repeated and logged on SCSI_RETRY; the third result is taken as it is and judged below.
        for (int attempt = 0;; ++attempt) {
            status = table->getGen8PhysicalDriveLunsInfo(&block);
            if (status != SCSI_RETRY || attempt == 2) break;
            utils::formatted_log_t(ERROR,
                                   "PDGen8Pl::fillPDResp:getGen8PDInfo:nRetValue = QX8_INFO_RC_SCSI_CMD_FAILED_RETRY : %1% ") %
                status;
        }
        // This read accepts one status more than the drive's own read above, which stops at 1.
        if (status > 2) {
            utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp:getGen8PDInfo:nRetValue: %1% ") % status;
            return false;
        }
        // The sums are taken at once. inquiry and identify below are plain pointers and need their
        // records to stay in place until inquiryMembers has run.
        const Units units = unitsOf(block.results[LUN_UNITS], block.results[LUN_UNITS_VALID]);
        const void* inquiry = block.results[LUN_INQUIRY];
        const void* identify = block.results[LUN_IDENTIFY];

        const bool stateValid = dynamic.valid(dy::state);
        const std::uint16_t stateWord = std::uint16_t(dynamic[dy::state]);
        const bool globalSpare = capabilities != nullptr && get(capabilities, qx8_pd_capabilities::unmapSingleR0) != 0;
        const bool dedicatedSpare = capabilities != nullptr && get(capabilities, qx8_pd_capabilities::unmapR0) != 0;
        // The query may name either text: a drive in state 4 with a bad unit is "JBOD-BAD" but
        // exposed as "JBOD", and matches both. A drive whose state is not filled in, or that has
        // no unit array, is not filtered out. The test runs before anything is written to out.
        if (!state.empty() && stateValid && units.present) {
            const std::string uplifted = getUpliftedPDStateText(stateWord, units.firstState, globalSpare, dedicatedSpare);
            const std::string exposed = getPDExposedBehavior(stateWord);
            if (uplifted != state && exposed != state) {
                utils::formatted_log_t(DEBUG,
                                       "Not matching with strQueryState:%1%, strPDUpliftedState:%2%, strPDExposedBehavior:%3%") %
                    state % uplifted % exposed;
                return false;
            }
        }

        place(out, "paths", pathList);
        out["displayId"] = idText;
        json::Object luns;
        luns["count"] = double(lunCount);
        luns["usableLunCount"] = double(lunCount);
        place(out, "lunInfo", luns);
        out["deviceId"] = double(id);
        json::Object type;
        // An unknown type or interface is left out, while the media type below is always given, as
        // "UNKNOWN" if need be.
        if (info.valid(st::deviceType)) type["scsi"] = getDeviceType(deviceType);
        if (info.valid(st::interfaceType)) type["interface"] = getInterfaceType(info.record);
        type["media"] = info.valid(st::mediaType) ? getMediaType(std::uint8_t(info[st::mediaType])) : "UNKNOWN";
        const bool securityKnown = info.valid(st::securityCapable) && info.valid(st::securitySupported);
        // Packs two flags into one number: bit 0 capable, bit 1 supported. 1 is capable alone and
        // 3 is both; 2, supported without being capable, leaves both members false.
        const unsigned security = unsigned(info[st::securityCapable]) | unsigned(info[st::securitySupported]) << 1;
        type["isSecurityCapable"] = securityKnown && (security == 3 || security == 1);
        type["isSecuritySupported"] = securityKnown && security == 3;
        static const Code SECURITY_TYPES[] = {{0, "NONE"}, {1, "ENTERPRISE"}, {2, "OPAL"}, {3, "RUBY"}};
        type["securityType"] =
            info.valid(st::securityType) ? textOf(SECURITY_TYPES, unsigned(info[st::securityType]), "UNKNOWN") : "UNKNOWN";
        place(out, "type", type);
        // Two or more paths to the same address make the drive multipath; one differing address
        // makes it multiport instead. A drive with a single address is neither.
        bool multiPath = addresses.size() >= 2, multiPort = false;
        for (std::size_t i = 1; i < addresses.size(); ++i)
            if (addresses[i] != addresses[0]) multiPath = false, multiPort = true;
        out["isMultiPath"] = multiPath;
        out["isMultiPort"] = multiPort;
        if (info.valid(st::slot)) out["slot"] = std::to_string(info[st::slot]);
        if (stateValid) {
            out["exposedAs"] = getPDExposedBehavior(stateWord);
            // Without units there is no unit state to join in, so the word itself is compared with
            // the one state that still has a text.
            out["state"] = units.present ? getUpliftedPDStateText(stateWord, units.firstState, globalSpare, dedicatedSpare)
                           : (stateWord == UNUSABLE_STATE ? "UNUSABLE" : "UNKNOWN");
        }
        out["isLunStatusVarious"] = units.differ;
        // A state word that is not filled in shows none of its marks.
        static const unsigned char NO_STATE[dy::SIZE] = {};
        // The zeroed record makes the marks read false, so they are in the answer even when the
        // state word is not filled in.
        recordjson::writeMembers(out, stateValid ? dynamic.record : NO_STATE, dy::SIZE, STATE_MARK_MEMBERS);
        if (dynamic.valid(dy::powerState)) out["powerState"] = getPDPowerState(std::uint8_t(dynamic[dy::powerState]));
        // Either record is enough to call the drive foreign; the capabilities may be missing.
        const bool foreign = (capabilities != nullptr && get(capabilities, qx8_pd_capabilities::foreign) != 0) ||
                             dynamic[dy::foreign] != 0;
        out["isForeign"] = foreign;
        if (foreign) out["isForeignImportable"] = importable;
        if (shieldReported) {
            // The whole word must be 0x1000. getUpliftedPDStateText masks that bit away, so for
            // such a drive this member is what tells the shield state.
            out["isInShieldState"] = stateValid && stateWord == 0x1000;
            json::Object shield;
            if (dynamic.valid(dy::shieldCounter)) shield["counter"] = double(dynamic[dy::shieldCounter]);
            shield["lastDiagCompletionTime"] =
                dynamic.valid(dy::lastDiagnostics) ? diagnosticsTime(dynamic[dy::lastDiagnostics]) : "N/A";
            place(out, "shieldInfo", shield);
        }
        if (dynamic.valid(dy::transportReady)) out["isTransportReady"] = dynamic[dy::transportReady] != 0;
        json::Object more;
        more["deviceId"] = idText;
        // A reference into out, so the health answer lands in its place directly.
        json::Object& health = out["health"];
        health = inprocess::gen8ControllerHealth(*this, serverId, controllerText, selfUri, "PHYSICAL-DEVICE", more);
        if (info.valid(st::interfaceType))
            inquiryMembers(inquiry, identify, interfaceType, pageSerialNumber(*table, *request, id), out);
        if (info.valid(st::deviceType) && deviceType == DEVICE_ZONED) out["recordingTechnology"] = "SMR";
        // Comes before usabilityMembers, which may turn it to false for an internal call.
        if (dynamic.valid(dy::usable)) out["isUsable"] = dynamic[dy::usable] != 0;
        usabilityMembers(internalCall != 0, runningOperation, dynamic, mayJoin, mappedTo, out);
        if (dynamic.valid(dy::ataSecurityEnabled)) out["isSataSecurityEnabled"] = dynamic[dy::ataSecurityEnabled] != 0;
        // The key id and erase types are read last: each read replaces
        // the block's results, and the inquiry records were read above.
        securityMembers(*table, block, id, info, dynamic, units, pdOperations, out);
        // Without bit 8 in the controller's drive operations both cache members are left out, so
        // that "DISABLED" is not claimed for an unreported setting.
        if (pdOperations & (1u << 8)) {
            out["writeCache"] = units.writeCache ? "ENABLED" : "DISABLED";
            out["writeCacheUnChanged"] = units.writeCacheUnchanged;
        }
        if (dynamic.valid(dy::commissionedSpare)) out["isCommissionedSpare"] = dynamic[dy::commissionedSpare] != 0;
        if (dynamic.valid(dy::emergencySpare)) out["isEmergencySpare"] = dynamic[dy::emergencySpare] != 0;
        if (info.valid(st::deviceMaxSpeed)) out["maxLinkSpeed"] = getLinkSpeed(std::uint8_t(info[st::deviceMaxSpeed]));
        json::Object nvmeObject;
        if (info.valid(st::interfaceType) && nvme) {
            json::Object pci;
            recordjson::writeMembers(pci, info.record, st::SIZE, NVME_PCI_MEMBERS);
            place(nvmeObject, "pci", pci);
            // Stands before the widths, which add their lane members to this object; placed after
            // them, it would replace what they wrote.
            place(out, "nvme", nvmeObject);
        }
        // A width of 4 becomes "x4", inside "nvme" for an NVMe drive and at the top level for
        // others. A width of 0 gives "UNKNOWN" under the link member for both kinds.
        const auto width = [&](const Field& field, const char* linkMember, const char* laneMember) {
            if (!dynamic.valid(field)) return;
            const std::uint8_t w = std::uint8_t(dynamic[field]);
            if (w == 0) {
                out[linkMember] = "UNKNOWN";
            } else if (nvme) {
                json::Object& lanes = out["nvme"];
                lanes[laneMember] = "x" + std::to_string(w);
            } else {
                out[linkMember] = "x" + std::to_string(w);
            }
        };
        width(dy::maxLinkWidth, "maxLinkWidth", "maxLaneWidth");
        width(dy::negotiatedLinkWidth, "negotiatedLinkWidth", "negotiatedLaneWidth");
        // Writes "emulation", which groupTagMembers needs further down.
        capacityMembers(units, unitBase, out);
        if (dynamic.valid(dy::transportReady)) out["isReadyForRemoval"] = dynamic[dy::transportReady] != 0;

        json::Object statusObject;
        // Only the temperature depends on the query; the error counts below are given in either
        // case.
        if (volatileFlag != NO_QUERY) {
            // The cast to a signed type keeps readings below zero: 0xFFFB is -5.
            const std::int16_t temperature = std::int16_t(dynamic[dy::temperature]);
            json::Object degrees;
            // With this flag a known reading is shown whatever the power state, negative ones
            // included. Without it the reading is shown just while the power state is 0, and
            // anything below zero becomes 0.
            if (pdOperations & qx8_ctrl_static_info::PD_TEMPERATURE_ALWAYS) {
                if (temperature != TEMPERATURE_UNKNOWN && dynamic.valid(dy::temperature))
                    degrees["value"] = double(temperature);
            } else if (dynamic.valid(dy::powerState) && dynamic[dy::powerState] == 0) {
                degrees["value"] = double(temperature < 0 ? 0 : temperature);
            }
            // No "temperature" object is written without a value, so a client never sees a unit
            // alone.
            if (degrees.Find("value") != degrees.End()) {
                degrees["unit"] = "C";
                statusObject["temperature"] = degrees;
            }
        }
        // The counts are given whole: a drive past 65535 errors is not one
        // with few.
        json::Object errors;
        errors["mediaErrorCount"] = double(units.mediaErrors);
        errors["otherErrorCount"] = double(units.otherErrors);
        errors["predictiveFailCount"] = double(units.predictiveFailures);
        place(statusObject, "error", errors);
        place(out, "status", statusObject);
        json::Object exposure;
        exposure["isExposed"] = mappedTo != drivefit::NO_FUNCTION;
        place(out, "hostExposure", exposure);
        unmapMembers(info, unmapReported, wsUnmapReported, out);

        if ((pdOperations & qx8_ctrl_static_info::PD_SSD_WEAR_GAUGE) && info.valid(st::mediaType) &&
            info[st::mediaType] == st::MEDIA_SSD) {
            // Stays 100 when the wear is not filled in or unknown; calculateRemainingDays then
            // answers with its longest life.
            std::uint8_t left = 100;
            json::Object percent;
            const std::uint8_t used = std::uint8_t(dynamic[dy::ssdPercentUsed]);
            if (dynamic.valid(dy::ssdPercentUsed)) {
                if (used == PERCENT_UNKNOWN) {
                    percent["value"] = "N/A";
                } else {
                    percent["value"] = double(used);
                    percent["unit"] = "%";
                    // The wear reported can pass 100. Without the test, 120 would give 100 - 120 =
                    // -20, which wraps to 236 in a byte and would count as an unworn drive.
                    left = used > 100 ? 0 : std::uint8_t(100 - used);
                }
            }
            // Placed even when the field is not filled in; the object is then empty.
            place(out, "ssdPercentUsed", percent);
            if (dynamic.valid(dy::ssdPowerOnHours)) {
                const std::uint32_t hours = std::uint32_t(dynamic[dy::ssdPowerOnHours]);
                if (hours == HOURS_UNKNOWN) {
                    out["ssdPowerOnHours"] = "N/A";
                    out["ssdLifeRemainingInDays"] = "N/A";
                } else {
                    out["ssdPowerOnHours"] = double(hours);
                    // The days are given as text and the hours above as a number, so clients meet
                    // two types here.
                    out["ssdLifeRemainingInDays"] = std::to_string(calculateRemainingDays(hours, left));
                }
            }
        }
        std::string transfer;
        getNVMEDataTransferMode(transfer, std::uint8_t(info[st::nvmeTransferMode]));
        // Adds to the "type" object placed earlier, so this line must stay after it.
        json::Object& typeObject = out["type"];
        typeObject["supportedDataFormat"] = transfer;
        if (!info.valid(st::rotationRate)) {
            out["deviceRPM"] = "N/A";
        } else {
            const std::uint16_t rpm = std::uint16_t(info[st::rotationRate]);
            // The two lowest rates are codes and not speeds: 0 means not reported and 1 a medium
            // that does not rotate. A value such as 7200 is shown as it is.
            out["deviceRPM"] = rpm == 0 ? std::string("UnKnown") : rpm == 1 ? std::string("N/A") : std::to_string(rpm);
        }
        // Stands this late because the tags are put together from members that securityMembers,
        // capacityMembers and the type block have written.
        if (internalCall != 0) groupTagMembers(tagging, transfer, out);
        utils::formatted_log_t(DEBUG, "PDGen8Pl::fillPDResp::enclPersistentId:%1%") % driveEnclosure;
        // Passes the caller's request, since the helper builds its own blocks from it. A false
        // here comes after most of out is filled.
        if (driveEnclosure != 0xFFFF &&
            !enclosureMembers(*table, *request, driveEnclosure, connectorText, m_enclosureIdentities, out))
            return false;
        const std::string controller = uriPrefix + uris::gen8ControllerPath(serverId, controllerText);
        const std::string drive = uris::driveBelow(controller, idText);
        uris["controllers"] = uris::controllers(serverId);
        // As for the older generation: the controller's connectors and
        // virtual drives, a spare only for a hot spare, no enclosure for a
        // drive outside one.
        uris["connectors"] = controller + "/connectors";
        // The link exists under the same two flags that choose the hot-spare texts in
        // getUpliftedPDStateText.
        if (globalSpare || dedicatedSpare) uris["spare"] = controller + "/spares/" + idText;
        if (driveEnclosure != 0xFFFF)
            uris["enclosure"] = uris::enclosureBelow(controller, driveEnclosure);
        else
            uris["enclosure"] = json::Null();
        uris["virtualDrives"] = uris::virtualDrivesBelow(controller);
        uris["driveGroup"] = controller + "/driveGroups";
        uris["operations"] = drive + "/operations";
        uris["luns"] = drive + "/luns";
        return true;
    } catch (const std::exception& e) {
        // An exception from any step above ends as a log line and false, so one faulty drive does
        // not break off the list that is being built.
        utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp:exception:%1%") % e.what();
        return false;
    }
}

}  // namespace plugins
