// The creation of virtual drives on a Gen8 controller. A request names
// new drive groups by their drives ("driveGroup") or a free space of an
// existing group ("uponFreeSpace"); either way the six lists of the
// configuration addition are filled here: the arrays and their drives, and
// each new logical drive's information, properties, parameters and spans.
//
// Everything that can refuse a request runs before the controller is
// changed: the ids in its URIs, its counts against what the sizes can be
// divided by, the drive and block-size reads, the sizes themselves. Only
// then are locked drives of a new group erased, the configuration added in
// one call, and the dedicated spares assigned.

#include "libwebplugins/gen8/VirtualDrivesCreateGen8Plugin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CreationMembers.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/DriveMix.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/DriveGroupGen8Plugin.h"
#include "libwebplugins/gen8/SlotCall.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/Gen8RaidLevels.h"
#include "libwebplugins/kit/ErrorSpecification.h"

namespace plugins {

using namespace records;
using gen8::ControllerAccess8;
typedef VirtualDrivesCreateGen8Plugin::Status Status;
namespace cfg = qx8_config;

namespace {

using namespace routes;

const Route<VirtualDrivesCreateGen8Plugin> VIRTUAL_DRIVES_CREATE_GEN8_ROUTES[] = {
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/virtualdrives", SESSION,
     PLUGIN_HANDLER(VirtualDrivesCreateGen8Plugin, createGen8VirtualDrives)},
};

const char* const SOURCE = "libwebplugins/gen8/VirtualDrivesCreateGen8Plugin";
const Status CREATED = http::HTTPCommand::HTTP_SUCCESS_CREATED;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status FAILED = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
// The status of a request the handler could not follow (a body of the
// wrong shape, a record builder's exception).
const Status NOT_FOLLOWED = static_cast<Status>(408);
const std::uint16_t LD_INFO_BLOCK_SIZE = 4096;
// The library's status of a span layout the firmware refused.
const int LAYOUT_REFUSED = 3;
const std::uint8_t LD_OPTIMAL = 3;
const std::uint16_t MAP_ENTRY_MARK = 2;
// The configuration service's setting type of a drive of no other class.
const std::uint8_t PLAIN_SETTINGS = 1;

// A refusal that ends the request with the answer already written.
struct Refused {
    Status status;
};

// A member whose value names nothing the route or the controller offers is
// refused by its name, never read as a default.
bool table8HasProperties(ControllerAccess8& access) { return access.table().getGen8ControllerProp != nullptr; }

[[noreturn]] void refuseMember(json::Object& response, const std::string& member)
{
    throw Refused{answers::memberValueNotTaken(response, member)};
}

// The member path of virtual drive i of an entry, for the answer.
std::string virtualDriveMember(std::uint32_t i, const char* member)
{
    return "virtualDrives[" + std::to_string(i) + "]." + member;
}

Status invalidName(json::Object& response)
{
    answers::setStatus(response, answers::INVALID_URI_PARAMETER_CODE, "invalid character(s) in virtual drive's name");
    return BAD_REQUEST;
}

// Strict reads of the members whose shape the handler relies on.
std::vector<std::string> uriList(const json::Object& group)
{
    std::vector<std::string> out;
    for (const json::UnknownElement& e : answerMembers::array(group, {"physicalDevices"})) {
        if (e.type() != json::Type::String) throw body::Malformed("physicalDevices holds a value that is not a text");
        out.push_back(static_cast<const json::String&>(e).Value());
    }
    return out;
}
std::vector<double> spanCounts(const json::Object& group)
{
    std::vector<double> out;
    for (const json::UnknownElement& e : answerMembers::array(group, {"spanDrives"})) {
        if (e.type() != json::Type::Number) throw body::Malformed("spanDrives holds a value that is not a number");
        out.push_back(static_cast<const json::Number&>(e).Value());
    }
    return out;
}

// One list of the addition: an 8-byte header, then its elements.
struct List {
    std::vector<unsigned char> bytes;
    std::uint16_t elementSize = 0;
    List(std::uint16_t size, std::uint32_t room) : bytes(vx8_array_header::SIZE + std::size_t(size) * room, 0), elementSize(size)
    {
        put(bytes.data(), vx8_array_header::elementSize, size);
    }
    unsigned char* at(std::uint32_t i) { return bytes.data() + vx8_array_header::SIZE + std::size_t(elementSize) * i; }
    void count(std::uint32_t n)
    {
        put(bytes.data(), vx8_array_header::kind, vx8_array_header::ARRAY);
        put(bytes.data(), vx8_array_header::count, n);
        put(bytes.data(), vx8_array_header::countCopy, n);
    }
    void* data() { return bytes.data(); }
};

Status callFailed(json::Object& response, _COMMAND_HELPER_8_PARAMETERS* block, int status, const char* logText)
{
    utils::formatted_log_t(ERROR, logText) % status;
    const ErrorHandler::Report report = ErrorHandler::failureReport(block, status);
    answers::setStatus(response, report.code, report.text);
    return FAILED;
}

// A drive read for its map entry, the array's size and the data rule.
struct DriveFacts {
    std::uint16_t deviceId = 0;
    std::uint32_t reference = 0;  // device id and sequence number
    bool encrypts = false;        // self-encrypting, its security supported
    drivefit::Drive fit;          // its blocks, block size and lock among them
};

// The RAID level as the records carry it: spans of mirrors, parity or
// stripes are the level of one span.
std::uint8_t mappedLevel(unsigned level)
{
    switch (level) {
    case 50:
        return 5;
    case 60:
        return 6;
    case 10:
        return 1;
    case 23:
        return 17;
    default:
        return std::uint8_t(level);
    }
}

// The drives per span a mapped level needs before its sizes can be divided.
bool countsHold(std::uint8_t level, std::uint16_t drivesPerSpan, std::uint16_t spanDepth)
{
    if (spanDepth == 0 || drivesPerSpan == 0) return false;
    switch (level) {
    case 5:
        return drivesPerSpan >= 2;
    case 6:
        return drivesPerSpan >= 3;
    case 1:
        // Mirrors pair their drives: an odd count of more than two has no layout.
        return drivesPerSpan <= 2 || drivesPerSpan % 2 == 0;
    default:
        return true;
    }
}

// The unit names of the controller's base; another base's names give no size.
bool unitOfBase(const std::string& unit, std::uint16_t unitBase)
{
    static const char* const DECIMAL[] = {"KB", "MB", "GB", "TB", "PB"};
    static const char* const BINARY[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    for (const char* name : unitBase == 10 ? DECIMAL : BINARY)
        if (unit == name) return true;
    return false;
}

struct Creation {
    VirtualDrivesCreateGen8Plugin& plugin;
    ControllerAccess8& access;
    json::Object& response;
    std::uint16_t unitBase = 2;
    std::uint16_t maxLds = 0;
    std::uint16_t idLimit = 0;
    bool coolOffSupported = false;
    bool autoAssignSupported = false;
    std::uint16_t raidLevels = 0;  // the levels the controller offers
    // The static information, whose limits decide the spans a level takes.
    std::array<unsigned char, qx8_ctrl_static_info::SIZE> staticInfo{};
    bool fdeReady = false;  // the controller holds its lock key
    bool unmaps = false, wsUnmaps = false;
    std::vector<std::uint16_t> arraysInUse{};
    std::vector<std::uint16_t> targetsInUse{};
    // The limits the controller's configuration service lists, and what
    // the controller holds that they count, by the service's own readers.
    json::Object maxLimit{};
    creationrules::Counts held{};
    // The virtual drives the controller holds on each array, by its id: a
    // drive group's count, each of its arrays holding every drive of it.
    std::map<std::uint16_t, unsigned> heldOnArray{};
    // The levels of the controller's configuration service: what a new
    // group may be built as.
    json::Array serviceLevels{};
    // The write policy a new drive gets where the request and the
    // configuration service name none.
    std::uint8_t writeDefault = 1;
    // The drives' facts for the data rule, once the controller is read.
    std::unique_ptr<gen8::DriveFit> fit{};
    // Every drive the request names to take data, over all its entries.
    drivefit::Claims claims{};
    // The settings the controller's configuration service lists for a new
    // drive of no other class (its plain ones, as the service's own rule
    // makes them): the policies and stripes a new drive may take.
    json::Object settings{};
    // What the service's settings and drive classes are made of.
    std::array<unsigned char, qx8_ctrl_dynamic_info::SIZE> dynamicInfo{};
    std::array<unsigned char, qx8_ctrl_properties::SIZE> properties{};

    std::string controllerPath() const
    {
        return access.controllerPath();
    }
    // Free array ids and target ids below the limit, ascending.
    std::vector<std::uint16_t> freeIds(const std::vector<std::uint16_t>& used) const
    {
        std::vector<std::uint16_t> ids;
        for (std::uint32_t id = 0; id < idLimit; ++id)
            if (std::find(used.begin(), used.end(), id) == used.end()) ids.push_back(std::uint16_t(id));
        return ids;
    }

    // A drive URI of this server and controller, its id rebuilt from the number.
    bool driveOf(const std::string& uri, std::uint16_t& deviceId)
    {
        ElementRef ref;
        if (!parseGen8ElementUri(uri, access.serverId(), access.controllerId(), ELEMENT_DRIVE, ref)) return false;
        // "04" would name drive 4 under another text: only the id as this server writes it.
        const std::string id = std::to_string(ref.id);
        if (uri.size() < id.size() + 1 || uri.compare(uri.size() - id.size() - 1, std::string::npos, "/" + id) != 0)
            return false;
        deviceId = std::uint16_t(ref.id);
        return true;
    }

    // The drive a member names, or the request refused naming the member:
    // as a drive of another controller where it is one.
    std::uint16_t namedDrive(const std::string& uri, const std::string& member)
    {
        std::uint16_t deviceId = 0;
        if (driveOf(uri, deviceId)) return deviceId;
        if (namesAnotherController(uri, access.serverId(), true, access.controllerId(), ELEMENT_DRIVE))
            throw Refused{answers::memberNamesOtherControllersDrive(response, member)};
        throw Refused{answers::invalidUriParameter(response)};
    }

    // The drive's records: its reference, and its facts for the data rule
    // (its capacity, block size and lock from its first allocation unit).
    // A drive the controller does not list has no records to read: the
    // rule refuses it.
    void readDrive(std::uint16_t deviceId, DriveFacts& facts)
    {
        facts.deviceId = deviceId;
        bool listed = false;
        if (!fit->lists(deviceId, listed)) throw Refused{fit->failure()};
        if (!listed) {
            facts.fit = drivefit::Drive();
            facts.fit.deviceId = deviceId;
            return;
        }
        gen8::DeviceRead info(access.table(), access.parameters(), gen8::AnswerReads::DRIVE_INFO, deviceId);
        const int status = info.status();
        if (status > 1 || info.result(0) == nullptr)
            throw Refused{callFailed(response, info.block(), status == 0 ? 1 : status,
                                     "VDCG8Plg:populateQx8ArrayInfo:pdInfo failed nRetValue=%1%")};
        const bool filled = info.result(5) == nullptr || get(info.result(5), qx8_pd_static_info::driveReference) != 0;
        facts.reference = filled ? std::uint32_t(get(info.result(0), qx8_pd_static_info::driveReference)) : deviceId;
        facts.encrypts = get(info.result(0), qx8_pd_static_info::securityCapable) != 0 &&
                         get(info.result(0), qx8_pd_static_info::securitySupported) != 0;
        gen8::DeviceRead luns(access.table(), access.parameters(), gen8::AnswerReads::DRIVE_UNITS, deviceId);
        const int unitStatus = luns.status();
        if (unitStatus > 2 || luns.result(1) == nullptr || luns.result(6) == nullptr)
            throw Refused{callFailed(response, luns.block(), unitStatus == 0 ? 1 : unitStatus,
                                     "VDCG8Plg:populateQx8ArrayInfo:pdLunsInfo failed nRetValue=%1%")};
        if (!fit->of(deviceId, info, luns, facts.fit)) throw Refused{fit->failure()};
    }

    // A drive the request names once more, over all its entries.
    void claim(std::uint16_t deviceId)
    {
        if (!claims.claim(deviceId)) throw Refused{drivefit::refuseNamedTwice(response, deviceId)};
    }

    // The block size a drive's own route reports for it; the route's drive
    // object, where `drive` is given.
    std::uint16_t blockSizeOf(std::uint16_t deviceId, json::Object* drive = nullptr)
    {
        json::Object answer;
        const Status status = inprocess::get(plugin, uris::driveBelow(controllerPath(), deviceId),
                                             answer, true);
        if (status != http::HTTPCommand::HTTP_SUCCESS_OK) {
            // The drive route's own failure is the answer.
            auto found = answer.Find("status");
            if (found != answer.End()) response["status"] = found->element;
            else answers::failure(response);
            throw Refused{FAILED};
        }
        const json::Object& emulation = answerMembers::object(answerMembers::object(answerMembers::object(answer, {"value"}), {"properties"}), {"emulation"});
        if (drive != nullptr) *drive = answerMembers::object(answer, {"value"});
        return std::uint16_t(answerMembers::number(emulation, {"blockSize"}));
    }
};

// What the arrays of one group look like once their drives are read.
struct Arrays {
    std::vector<std::uint16_t> refs;      // one per span
    std::vector<std::uint16_t> sequence;  // of existing arrays, else empty
    std::vector<std::vector<DriveFacts>> spans;
    std::uint64_t smallest = ~0ULL;
    std::uint16_t blockSize = 0;
};

void fillArrays(Arrays& a, List& arrays, List& map, std::uint32_t firstArray)
{
    std::uint32_t entry = std::uint32_t(get(map.bytes.data(), vx8_array_header::count));
    for (std::size_t s = 0; s < a.spans.size(); ++s) {
        for (const DriveFacts& d : a.spans[s]) {
            unsigned char* e = map.at(entry++);
            put(e, cfg::drive_map_element::arrayId, a.refs[s]);
            put(e, cfg::drive_map_element::driveReference, d.reference);
            put(e, cfg::drive_map_element::memberState, MAP_ENTRY_MARK);
        }
        unsigned char* e = arrays.at(firstArray + std::uint32_t(s));
        put(e, cfg::array_element::arrId, a.refs[s]);
        if (!a.sequence.empty()) put(e, cfg::array_element::seqNum, a.sequence[s]);
        put(e, cfg::array_element::blockSize, a.blockSize);
        put(e, cfg::array_element::sizeInBlocks, a.smallest == ~0ULL ? 0 : a.smallest);
    }
    map.count(entry);
}

// One new logical drive's records, as element i of the three lists, and
// its spans from span slot firstSpan.
struct VirtualDrivePlan {
    std::uint16_t targetId = 0;
    std::uint8_t level = 0;  // mapped
    std::uint16_t drivesPerSpan = 0;
    std::uint16_t spanDepth = 0;
    std::uint8_t stripe = 7;
    std::uint64_t startBlock = 0;
    std::uint64_t numBlocks = 0;
    std::uint8_t cachePolicy = 0;
    std::uint8_t diskCache = 0;
    std::uint8_t unmap = 0;
    std::uint8_t powerSaving = 2;  // the controller's default
    std::uint8_t init = 0;
    std::uint8_t encryption = 0;
    std::uint8_t noBgi = 0;
    std::string name;
};

void writeVirtualDrive(const VirtualDrivePlan& v, const std::vector<std::uint16_t>& arrayRefs, List& info,
                       List& properties, List& parameters, List& spans, std::uint32_t i, std::uint32_t firstSpan)
{
    unsigned char* e = info.at(i);
    put(e, cfg::ld_element::targetId, v.targetId);
    put(e, cfg::ld_element::reference, v.targetId);
    put(e, qx8_ld_info::blockSize, LD_INFO_BLOCK_SIZE);
    e = properties.at(i);
    std::memcpy(e + qx8_ld_properties::name.offset, v.name.data(), std::min<std::size_t>(v.name.size(), 15));
    put(e, qx8_ld_properties::cachePolicy, v.cachePolicy);
    put(e, qx8_ld_properties::diskCachePolicy, v.diskCache);
    put(e, qx8_ld_properties::powerSavingPolicy, v.powerSaving);
    put(e, qx8_ld_properties::noBGI, v.noBgi);
    put(e, qx8_ld_properties::unmapEnabled, v.unmap & 1);
    put(e, qx8_ld_properties::wsUnmapEnabled, (v.unmap >> 1) & 1);
    e = parameters.at(i);
    const std::uint8_t primary = v.level == 1 && v.drivesPerSpan > 2 ? 17 : v.level;
    put(e, qx8_ld_parameters::targetId, v.targetId);
    put(e, qx8_ld_parameters::primaryRaidLevel, primary);
    put(e, qx8_ld_parameters::raidLevelQualifier, primary == 5 || primary == 6 ? 3 : 0);
    put(e, qx8_ld_parameters::stripeSize, v.stripe);
    put(e, qx8_ld_parameters::startBlock, v.startBlock);
    put(e, qx8_ld_parameters::numBlocks, v.numBlocks);
    put(e, qx8_ld_parameters::numDrives, v.drivesPerSpan);
    put(e, qx8_ld_parameters::spanDepth, v.spanDepth & 0xFF);
    put(e, qx8_ld_parameters::state, LD_OPTIMAL);
    put(e, qx8_ld_parameters::encryptionType, v.encryption);
    put(e, qx8_ld_parameters::lastInitType, v.init);
    for (std::uint16_t s = 0; s < v.spanDepth; ++s) {
        unsigned char* span = spans.at(firstSpan + s);
        put(span, cfg::span_element::arrayId, arrayRefs.at(s));
        put(span, cfg::span_element::targetId, v.targetId);
    }
}

// The policies and sizes of virtual drive i of an element, checked.
struct Sizing {
    std::uint16_t unitBase;
    std::uint8_t level;  // mapped
    std::uint16_t driveCount;
    std::uint16_t spanDepth;
    std::uint16_t pdBlockSize;
    std::uint64_t room;  // blocks each drive offers from the start block
    bool roundUp;
    bool checkMinimum;
    std::uint32_t index;  // the virtual drive's, in the answer's member names
};

// The sizes of virtual drive i, its stripe one the service's settings for
// the group allow, or their default where none is asked.
void planSizes(const json::Object& vd, const Sizing& z, const json::Object& settings, VirtualDrivePlan& v,
               json::Object& response)
{
    const std::uint16_t drivesPerSpan = std::uint16_t(z.driveCount / z.spanDepth);
    const json::Object& storage = answerMembers::object(answerMembers::object(vd, {"size"}), {"storage"});
    const double value = answerMembers::number(storage, {"value"});
    const std::string unit = answerMembers::text(storage, {"unit"});
    // A size of the other base's units, of no unit or of nothing is no size.
    if (!unitOfBase(unit, z.unitBase)) refuseMember(response, virtualDriveMember(z.index, "size.storage.unit"));
    if (!(value > 0)) refuseMember(response, virtualDriveMember(z.index, "size.storage.value"));
    unsigned long long blocks = 0;
    utils::Conversion::convertSizeToBlocks(true, z.unitBase, blocks, value, unit, z.pdBlockSize);
    if (blocks == 0) refuseMember(response, virtualDriveMember(z.index, "size.storage.value"));

    ConfigurationUtility utility("QX");
    const json::Object& stripe = answerMembers::object(vd, {"stripeSize"});
    std::string stripeUnit = answerMembers::text(stripe, {"unit"});
    // A stripe of a value without its unit is no stripe, nor the default one.
    if (stripeUnit.empty() && stripe.Find("value") != stripe.End())
        refuseMember(response, virtualDriveMember(z.index, "stripeSize.unit"));
    const int offered = creationrules::defaultStripe(settings, true);
    if (offered > 0 && offered < 32) v.stripe = std::uint8_t(offered);
    if (!stripeUnit.empty()) {
        // A stripe value of more than 16 bits, or of a part, is no stripe.
        std::uint16_t stripeValue = 0;
        if (body::read(stripe, "value", stripeValue) == body::WRONG_TYPE)
            refuseMember(response, virtualDriveMember(z.index, "stripeSize.value"));
        // A stripe of no size the units know is no stripe, nor the default one.
        v.stripe = std::uint8_t(utility.convertStripSizeToNumber(stripeValue, stripeUnit, 0, true, 2));
        if (v.stripe == 0) refuseMember(response, virtualDriveMember(z.index, "stripeSize"));
        // Only a stripe the configuration service allows.
        const std::vector<int> allowed = creationrules::allowedStripes(settings, true);
        if (std::find(allowed.begin(), allowed.end(), int(v.stripe)) == allowed.end())
            refuseMember(response, virtualDriveMember(z.index, "stripeSize"));
    }
    std::uint64_t perDrive = blocks;
    VirtualDrivesCreateGen8Plugin::processSizeForRaidLevel(perDrive, z.level, drivesPerSpan);
    perDrive /= z.spanDepth;

    if (z.checkMinimum) {
        unsigned short stripeKB = 0;
        std::string stripeText;
        utility.convertStripeNumToSizeInKb(v.stripe, stripeKB, stripeText, true);
        unsigned long long sizeKB = 0;
        std::string sizeUnit = unit;
        utils::Conversion::convertSizeToKB(value, sizeKB, sizeUnit, true, z.unitBase);
        if (!VirtualDrivesCreateGen8Plugin::isGreaterThanMinVdSize(sizeKB, z.driveCount, z.level, stripeKB,
                                                                   std::uint8_t(z.spanDepth))) {
            utils::formatted_log_t(DEBUG,
                                   "less than min size requirment nSizeInKB:%1% nDrivesCount:%2% nRaidLevel:%3% "
                                   "stripeSizeInKB:%4%") %
                sizeKB % z.driveCount % unsigned(z.level) % stripeKB;
            throw Refused{answers::insufficientVirtualDriveSize(response)};
        }
    }
    std::uint32_t stripeBlocks = v.stripe >= 32 ? 0 : std::uint32_t(1) << v.stripe;
    if (z.pdBlockSize != 0 && z.pdBlockSize != 512) stripeBlocks /= std::uint32_t(z.pdBlockSize / 512);
    // A stripe of no block cannot align anything.
    if (stripeBlocks == 0) refuseMember(response, virtualDriveMember(z.index, "stripeSize"));
    if (perDrive % stripeBlocks != 0) perDrive = perDrive / stripeBlocks * stripeBlocks + (z.roundUp ? stripeBlocks : 0);
    // Nothing, or more than the drives hold, is refused before it is sent.
    if (perDrive == 0 || perDrive > z.room) refuseMember(response, virtualDriveMember(z.index, "size.storage.value"));
    v.numBlocks = perDrive;
}

// A policy text converted by the tables; a text they do not know is
// refused by its member.
unsigned char policyCode(void (ConfigurationUtility::*convert)(unsigned char&, std::string&), std::string text,
                         unsigned char start, const std::string& member, json::Object& response)
{
    ConfigurationUtility utility("QX");
    unsigned char code = start;
    try {
        (utility.*convert)(code, text);
    } catch (const std::out_of_range&) {
        refuseMember(response, member);
    }
    return code;
}

// A member this creation builds only one way: any other value, which the
// records would drop, is refused by the member's name.
void onlyAsBuilt(const json::Object& o, const char* key, const char* built, const std::string& member,
                 json::Object& response)
{
    std::string value;
    if (body::readOneOf(o, key, {built}, value) == body::WRONG_TYPE) refuseMember(response, member);
}

// A read or write policy given as text, or as the configuration service's
// setting (an object whose "default" is the text built).
std::string cachePolicyText(const json::Object& setting, const char* name)
{
    auto found = setting.Find(name);
    if (found != setting.End() && found->element.type() == json::Type::Object)
        return answerMembers::text(answerMembers::object(setting, {name}), {"default"});
    return answerMembers::text(setting, {name});
}

// A read, write, I/O or access policy of virtual drive i: the text asked,
// which the service's settings for the group must allow, or their default
// where none is asked.
std::string offeredPolicy(const std::string& asked, const json::Object& settings, const char* member, std::uint32_t i,
                          json::Object& response)
{
    if (asked.empty()) return creationrules::defaultOf(settings, member);
    if (!creationrules::allows(settings, member, asked))
        refuseMember(response, virtualDriveMember(i, (std::string("setting.") + member).c_str()));
    return asked;
}

// The policies of virtual drive i. A policy left out takes the default the
// configuration service gives (the disk cache the group's, set before);
// one that names no policy, or one the service does not allow, is refused
// by its member, and so is one the records have no place for (another
// access than read-write, exclusive cluster access, an emulation).
void planPolicies(const json::Object& vd, VirtualDrivePlan& v, std::uint32_t i, json::Object& response,
                  const json::Object& settings, std::uint8_t writeDefault)
{
    const json::Object& setting = answerMembers::object(vd, {"setting"});
    unsigned char readCode = policyCode(
        &ConfigurationUtility::convertReadPolicyStringToNumber,
        offeredPolicy(cachePolicyText(setting, "readPolicy"), settings, "readPolicy", i, response), 0,
        virtualDriveMember(i, "setting.readPolicy"), response);
    if ((readCode & ~0x04) != 0) readCode = 0;
    const std::string write =
        offeredPolicy(cachePolicyText(setting, "writePolicy"), settings, "writePolicy", i, response);
    if (!write.empty() && write != "FORCED-WRITE-BACK" && write != "WRITE-THRU" && write != "WRITE-BACK")
        refuseMember(response, virtualDriveMember(i, "setting.writePolicy"));
    // None asked: the controller's default for a new drive, which its
    // configuration service offers as the default.
    const unsigned char writeCode = write.empty()                  ? writeDefault
                                    : write == "FORCED-WRITE-BACK" ? 3
                                    : write == "WRITE-THRU"        ? 0
                                                                   : 1;
    // Cached I/O shares the byte, as the drive's own update writes it.
    unsigned char ioCode = policyCode(
        &ConfigurationUtility::convertIOCachePolicyStringToNumber,
        offeredPolicy(answerMembers::text(setting, {"ioCachePolicy"}), settings, "ioCachePolicy", i, response), 0,
        virtualDriveMember(i, "setting.ioCachePolicy"), response);
    if (ioCode != 0x60) ioCode = 0;
    v.cachePolicy = std::uint8_t(readCode | writeCode | ioCode);
    const std::string ownCache = answerMembers::text(setting, {"diskCachePolicy"});
    if (!ownCache.empty()) {
        offeredPolicy(ownCache, settings, "diskCachePolicy", i, response);
        const unsigned char code = policyCode(&ConfigurationUtility::convertDiskCachePolicyStringToNumber, ownCache,
                                              255, virtualDriveMember(i, "setting.diskCachePolicy"), response);
        v.diskCache = code > 2 ? 0 : code;
    }
    // The power-saving policies a Gen8 drive keeps, as its read shows them.
    const std::string saving = answerMembers::text(setting, {"powerSavingPolicy"});
    if (!saving.empty()) {
        offeredPolicy(saving, settings, "powerSavingPolicy", i, response);
        if (saving != "DEFAULT" && saving != "T10" && saving != "NONE")
            refuseMember(response, virtualDriveMember(i, "setting.powerSavingPolicy"));
        v.powerSaving = saving == "DEFAULT" ? 2 : saving == "T10" ? 4 : 0;
    }
    offeredPolicy(answerMembers::text(setting, {"accessPolicy"}), settings, "accessPolicy", i, response);
    onlyAsBuilt(setting, "accessPolicy", "READ-WRITE", virtualDriveMember(i, "setting.accessPolicy"), response);
    // The drive keeps no emulation of its own: only the default one is built.
    offeredPolicy(answerMembers::text(setting, {"emulation"}), settings, "emulation", i, response);
    onlyAsBuilt(setting, "emulation", "DEFAULT", virtualDriveMember(i, "setting.emulation"), response);
    // A background initialization runs unless the request turns it off.
    bool backgroundInit = true;
    if (body::read(vd, "enableBGI", backgroundInit) == body::WRONG_TYPE)
        refuseMember(response, virtualDriveMember(i, "enableBGI"));
    v.noBgi = backgroundInit ? 0 : 1;
    onlyAsBuilt(vd, "clusterAccess", "SHARED", virtualDriveMember(i, "clusterAccess"), response);
    onlyAsBuilt(setting, "clusterAccess", "SHARED", virtualDriveMember(i, "setting.clusterAccess"), response);
    const bool ownInit = !answerMembers::text(vd, {"initialization"}).empty();
    const std::string init = answerMembers::text(ownInit ? vd : setting, {"initialization"});
    if (!init.empty() && !creationrules::allows(settings, "initialization", init))
        refuseMember(response, virtualDriveMember(i, ownInit ? "initialization" : "setting.initialization"));
    const unsigned char initCode =
        policyCode(&ConfigurationUtility::convertInitStringToNumber,
                   answerMembers::text(ownInit ? vd : setting, {"initialization"}), 0,
                   virtualDriveMember(i, ownInit ? "initialization" : "setting.initialization"), response);
    v.init = initCode == 1 || initCode == 2 ? initCode : 0;
    v.name = answerMembers::text(vd, {"name"});
    // The record keeps 15 characters: a longer name would be built cut.
    if (v.name.size() > qx8_ld_properties::NAME_LENGTH) refuseMember(response, virtualDriveMember(i, "name"));
}

std::uint8_t diskCacheOf(const json::Object& group, json::Object& response)
{
    const unsigned char code =
        policyCode(&ConfigurationUtility::convertDiskCachePolicyStringToNumber,
                   answerMembers::text(group, {"diskCachePolicy"}), 255, "driveGroup.diskCachePolicy", response);
    return code > 2 ? 0 : code;
}

// A flag the controller may lack: set where it is lacking (or of another
// type) it would be dropped, and is refused by its member.
bool supportedFlag(json::Object& response, const json::Object& o, const char* key, bool supported,
                   const std::string& member)
{
    bool set = false;
    if (body::read(o, key, set) == body::WRONG_TYPE || (set && !supported)) refuseMember(response, member);
    return set;
}

bool namesValid(const json::Array& vds)
{
    for (const json::UnknownElement& vd : vds) {
        std::string name = answerMembers::text(answerMembers::object(vd, {}), {"name"});
        if (!utils::StringHelper::isValidRangeForDisplay(name)) return false;
    }
    return true;
}

// A new group's drives, span by span, from "spanDrives" over
// "physicalDevices"; the controller proposes the spans of a RAID 10 over
// more than one span's drives, or of a RAID 00, whose request names none.
struct NewGroup {
    std::string raidLevel;
    std::uint8_t level = 0;  // mapped
    std::vector<std::vector<std::uint16_t>> spans;
    std::uint16_t driveCount = 0;
    std::uint16_t drivesPerSpan = 0;
};

// Whether the controller lays out the group's spans: a RAID 10 or a
// RAID 00 whose request names a drive count and no spans. Spans asked are
// built as asked, or refused where the level cannot be built in them; a
// level of one span names its span.
bool controllerLaysOut(const json::Object& group)
{
    const std::string level = answerMembers::text(group, {"raidLevel"});
    return spanCounts(group).empty() && (level == "10" || level == "00");
}

void planGroup(Creation& c, const json::Object& group, NewGroup& g)
{
    g.raidLevel = answerMembers::text(group, {"raidLevel"});
    // Only a level the controller offers, by the text its service lists:
    // any other would be built as some level the client did not ask for.
    const gen8::RaidLevel* offered = gen8::offeredLevel(g.raidLevel, c.raidLevels);
    if (offered == nullptr) refuseMember(c.response, "driveGroup.raidLevel");
    g.level = offered->recordLevel;
    const std::vector<std::string> uris = uriList(group);
    std::vector<double> counts = spanCounts(group);
    if (counts.empty() && uris.empty()) {
        utils::formatted_log_t(DEBUG, "VDCG8Plg:createGen8VirtualDrives: No Span No Pds provided");
        throw Refused{answers::memberAbsent(c.response, "driveGroup.physicalDevices")};
    }
    const bool raid00 = g.raidLevel == "00";
    if (controllerLaysOut(group)) {
        unsigned char reply[qx8_span_layout::SIZE] = {};
        gen8::SlotCall layout(c.access);
        layout.lend();
        layout.block()->inputs[0] = raid00 ? qx8_span_layout::RAID00 : qx8_span_layout::RAID10;
        const std::uint16_t drives = std::uint16_t(uris.size());
        std::memcpy(layout.block()->inputs + 2, &drives, sizeof drives);
        layout.block()->results[0] = reply;
        const int status = c.access.table().getConfigSpanList(layout.block());
        // The controller refuses a drive count it has no layout for: the
        // request's count, not a failure of the controller.
        if (status == LAYOUT_REFUSED) refuseMember(c.response, "driveGroup.physicalDevices");
        if (status != 0) {
            callFailed(c.response, layout.block(), status, "VDCG8Plg:createGen8VirtualDrives: getConfigSpanList failed %1%");
            throw Refused{BAD_REQUEST};
        }
        const std::uint16_t perSpan = std::uint16_t(get(reply, qx8_span_layout::drivesPerSpan));
        // A layout of no drives per span divides nothing.
        if (perSpan == 0) throw Refused{answers::invalidInput(c.response)};
        const std::size_t depth = uris.size() / perSpan;
        utils::formatted_log_t(DEBUG, "VDCG8Plg:createGen8VirtualDrives: R10-R00 pdPerSpanCnt=%1% spanDepth%2%") %
            perSpan % depth;
        if (counts.size() < depth) counts.resize(depth);
        for (std::size_t s = 0; s < depth; ++s) counts[s] = perSpan;
        counts.resize(std::max<std::size_t>(depth, 1));
    }
    std::size_t next = 0;
    for (double n : counts) {
        // A span count is a whole number of at most 8 bits, never cut to one.
        const std::size_t take = n >= 0 && n <= 0xFF && std::floor(n) == n ? std::size_t(n) : 0;
        // A span of no drives, or spans past the listed drives, describe no group.
        if (take == 0 || next + take > uris.size()) refuseMember(c.response, "driveGroup.spanDrives");
        std::vector<std::uint16_t> span;
        for (std::size_t i = next; i < next + take; ++i) {
            span.push_back(c.namedDrive(uris[i], "driveGroup.physicalDevices"));
        }
        next += take;
        g.spans.push_back(span);
    }
    // No spans, or spans that leave listed drives out, are not the group
    // the drives ask for.
    if (g.spans.empty() && !group.Has("spanDrives"))
        throw Refused{answers::memberAbsent(c.response, "driveGroup.spanDrives")};
    if (g.spans.empty() || next != uris.size()) refuseMember(c.response, "driveGroup.spanDrives");
    g.driveCount = std::uint16_t(next);
    g.drivesPerSpan = std::uint16_t(g.driveCount / g.spans.size());
    // Every span alike, in a layout the level takes: any other the
    // firmware builds short of drives or as another level.
    for (const auto& span : g.spans)
        if (span.size() != g.spans.front().size()) refuseMember(c.response, "driveGroup.spanDrives");
    if (!gen8::spansFit(*offered, c.staticInfo.data(), g.spans.size(), g.drivesPerSpan) ||
        !countsHold(g.level, g.drivesPerSpan, std::uint16_t(g.spans.size())))
        refuseMember(c.response, "driveGroup.spanDrives");
    std::vector<unsigned> spanSizes;
    for (const auto& span : g.spans) spanSizes.push_back(unsigned(span.size()));
    const creationrules::Refusal refusal = creationrules::judge(c.serviceLevels, g.raidLevel, spanSizes,
                                                                creationrules::Layouts::ONE_SPAN_IS_ANY);
    if (refusal != creationrules::Refusal::NONE) refuseMember(c.response, creationrules::memberOf(refusal));
    std::set<std::uint16_t> seen;
    for (const auto& span : g.spans)
        for (std::uint16_t id : span)
            if (!seen.insert(id).second) refuseMember(c.response, "driveGroup.physicalDevices");
}

// The settings the configuration service lists for a new group whose
// first drive its route answers so: those its drive class names, by the
// service's own class and setting rules; the plain ones for a drive of no
// class.
json::Object settingsOfDrive(const Creation& c, const json::Object& drive)
{
    json::Array drives, classes;
    drives.Insert(drive);
    ControllerGen8RaidPlugin::formDriveClasses(drives, c.staticInfo.data(), c.dynamicInfo.data(), classes);
    for (const json::UnknownElement& e : classes) {
        if (answerMembers::array(e, {"physicalDevices"}).Size() == 0) continue;
        const std::uint8_t type = ControllerGen8RaidPlugin::settingTypeOf(
            ControllerGen8RaidPlugin::settingIdForGroup(answerMembers::text(e, {"groupName"})));
        if (type == 0) break;
        json::Object settings;
        ControllerGen8RaidPlugin::populateSettings(type, c.staticInfo.data(), c.properties.data(), settings);
        return settings;
    }
    return c.settings;
}

void readGroupDrives(Creation& c, const NewGroup& g, Arrays& a)
{
    for (const auto& span : g.spans) {
        std::vector<DriveFacts> drives;
        for (std::size_t i = 0; i < g.drivesPerSpan && i < span.size(); ++i) {
            DriveFacts d;
            c.readDrive(span[i], d);
            a.blockSize = std::uint16_t(d.fit.kind.blockSize);
            a.smallest = std::min(a.smallest, d.fit.blocks);
            drives.push_back(d);
        }
        a.spans.push_back(drives);
    }
}

// The place a new group's arrays offer a drive that joins or serves them:
// beside the group's first drive, at least the blocks each drive gives.
drivefit::Place groupPlace(Creation& c, const Arrays& a)
{
    drivemix::Leave leave;
    if (!c.fit->leave(leave)) throw Refused{c.fit->failure()};
    return drivefit::placeLike(a.spans.at(0).at(0).fit, leave, a.smallest == ~0ULL ? 0 : a.smallest);
}

// A dedicated spare's drive, read and judged before anything is added so
// that a spare that cannot be named, read or trusted with the group's data
// refuses the whole request: by the data rule beside the group it serves,
// and named nowhere else in the request (one of the new members would
// leave the configuration without its spares once added).
std::uint32_t spareDrive(Creation& c, const json::Object& spare, std::size_t index, const drivefit::Place& place)
{
    // A spare of a new group is dedicated to it: another type is refused,
    // not built as a dedicated one.
    std::string type;
    if (body::readOneOf(spare, "spareType", {"DEDICATED-HOT-SPARE"}, type) == body::WRONG_TYPE)
        refuseMember(c.response, "spares[" + std::to_string(index) + "].spareType");
    const std::uint16_t deviceId = c.namedDrive(answerMembers::text(spare, {"physicalDevice"}),
                                                "spares[" + std::to_string(index) + "].physicalDevice");
    c.claim(deviceId);
    DriveFacts facts;
    c.readDrive(deviceId, facts);
    const drivefit::Verdict verdict = drivefit::judge(facts.fit, place);
    if (!verdict.fits()) throw Refused{drivefit::refuse(c.response, deviceId, verdict, place)};
    return facts.reference;
}

// The spare's records: the drive, dedicated to the listed arrays.
Status assignSpare(Creation& c, std::uint32_t reference, const std::vector<std::uint16_t>& arrays)
{
    std::vector<unsigned char> record(qx8_spare_record::SIZE, 0);
    put(record.data(), qx8_spare_record::driveId, reference & 0xFFFF);
    put(record.data(), qx8_spare_record::dedicated, 1);
    List map(cfg::spare_array_element::SIZE, std::uint32_t(std::max<std::size_t>(arrays.size(), 1)));
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        put(map.at(std::uint32_t(i)), cfg::spare_array_element::driveId, reference & 0xFFFF);
        put(map.at(std::uint32_t(i)), cfg::spare_array_element::arrayId, arrays[i]);
    }
    map.count(std::uint32_t(arrays.size()));
    gen8::SlotCall assign(c.access);
    assign.lend();
    assign.block()->results[0] = record.data();
    assign.block()->results[1] = map.data();
    const int status = c.access.table().assignSpareDrive(assign.block(), 0);
    if (status != 0) return callFailed(c.response, assign.block(), status, "VDCG8Plg:createGen8VirtualDrives: assignSpare failed %1%");
    return CREATED;
}

// The drives of one new group by the data rule, in the group's order, the
// first setting the kind the others must share; a locked drive passes only
// where the request has it erased. Checked here, before any locked drive
// is erased for a group that could never be built.
bool erasesLocked(const json::Object& group) { return answerMembers::text(group, {"CryptographicErase"}) == "ENABLED"; }

void refuseUnfitDrives(Creation& c, const Arrays& a, bool erasing)
{
    drivemix::Leave leave;
    if (!c.fit->leave(leave)) throw Refused{c.fit->failure()};
    const DriveFacts* first = nullptr;
    for (const auto& span : a.spans)
        for (const DriveFacts& d : span) {
            drivefit::Place place = first == nullptr ? drivefit::Place() : drivefit::placeLike(first->fit, leave, 0);
            place.erasesLocked = erasing;
            const drivefit::Verdict verdict = drivefit::judge(d.fit, place);
            if (!verdict.fits()) throw Refused{drivefit::refuse(c.response, d.deviceId, verdict, place)};
            if (first == nullptr) first = &d;
        }
}

// A refusal that came after locked drives were erased for the request
// says so: their data is gone although nothing was built.
void saysErased(json::Object& response, const std::vector<DriveFacts>& erased)
{
    if (erased.empty()) return;
    std::string ids;
    for (const DriveFacts& d : erased) ids += (ids.empty() ? "" : ", ") + std::to_string(d.deviceId);
    utils::formatted_log_t(ERROR, "VDCG8Plg:createGen8VirtualDrives: configuration refused after erasing drives %1%") % ids;
    answers::additionalInfo(response, (erased.size() == 1 ? "Physical drive " + ids + " was" : "Physical drives " + ids + " were") +
                                          " cryptographically erased for the request before the controller refused it.");
}

// What the lists add to the controller, and the spares dedicated beside
// them (each to as many as `spareArrays` arrays): their arrays of an id
// the controller does not hold yet, with the drives the map gives the
// widest; their logical drives, with the spans of the one of most and the
// most one array holds with those it has.
creationrules::Counts addedBy(const Creation& c, List* lists, std::size_t spares, std::size_t spareArrays)
{
    creationrules::Counts added;
    const std::uint32_t arrays = std::uint32_t(get(lists[0].bytes.data(), vx8_array_header::count));
    const std::uint32_t mapped = std::uint32_t(get(lists[1].bytes.data(), vx8_array_header::count));
    for (std::uint32_t i = 0; i < arrays; ++i) {
        const std::uint16_t id = std::uint16_t(get(lists[0].at(i), cfg::array_element::arrId));
        if (std::find(c.arraysInUse.begin(), c.arraysInUse.end(), id) != c.arraysInUse.end()) continue;
        ++added.arrays;
        unsigned drives = 0;
        for (std::uint32_t k = 0; k < mapped; ++k)
            drives += get(lists[1].at(k), cfg::drive_map_element::arrayId) == id ? 1 : 0;
        added.drivesPerArray = std::max(added.drivesPerArray, drives);
    }
    added.virtualDrives = unsigned(get(lists[2].bytes.data(), vx8_array_header::count));
    for (std::uint32_t i = 0; i < added.virtualDrives; ++i)
        added.spans = std::max(added.spans, unsigned(get(lists[4].at(i), qx8_ld_parameters::spanDepth)));
    // Each span entry puts one new drive on an array, beside those it holds.
    std::map<std::uint16_t, unsigned> onArray = c.heldOnArray;
    const std::uint32_t spanEntries = std::uint32_t(get(lists[5].bytes.data(), vx8_array_header::count));
    for (std::uint32_t i = 0; i < spanEntries; ++i) {
        unsigned& drives = onArray[std::uint16_t(get(lists[5].at(i), cfg::span_element::arrayId))];
        added.groupVirtualDrives = std::max(added.groupVirtualDrives, ++drives);
    }
    added.dedicatedSpares = unsigned(spares);
    if (spares != 0) added.spareArrays = unsigned(spareArrays);
    return added;
}

// Adds the lists and then dedicates `spares` spares to their arrays (the
// caller's, as many as `spareArrays` each); nothing past the limits the
// configuration service lists is sent, nor any drive erased for it.
Status addConfiguration(Creation& c, List* lists, bool coolOff, bool autoAssign, const std::vector<DriveFacts>& erase,
                        std::size_t spares = 0, std::size_t spareArrays = 0)
{
    const creationrules::LimitPassed passed =
        creationrules::passedLimit(c.maxLimit, c.held, addedBy(c, lists, spares, spareArrays));
    if (passed.passed()) return answers::limitPassed(c.response, passed.limit, passed.why);
    // Locked drives of a new group are erased only now, every check passed.
    for (const DriveFacts& d : erase) {
        gen8::SlotCall secure(c.access);
        secure.lend();
        secure.block()->inputs[4] = 1;
        const int status = c.access.table().secureGen8UnconfiguredDisk(secure.block(), d.reference);
        if (status != 0) return callFailed(c.response, secure.block(), status, "VDCG8Plg:populateQx8ArrayInfo: erase failed %1%");
    }
    gen8::SlotCall add(c.access);
    add.lend();
    add.block()->inputs[0] = coolOff ? 1 : 0;
    add.block()->inputs[2] = autoAssign ? 1 : 0;
    for (int i = 0; i < 6; ++i) add.block()->results[i] = lists[i].data();
    const int status = c.access.table().addGen8ConfigurationData(add.block());
    utils::formatted_log_t(DEBUG, "VDCG8Plg:createGen8VirtualDrives new DG:addGen8ConfigurationData nRetvalue %1%") % status;
    if (status != 0) {
        const Status failed = callFailed(c.response, add.block(), status, "VDCG8Plg:createGen8VirtualDrives: addConfig failed %1%");
        saysErased(c.response, erase);
        return failed;
    }
    return CREATED;
}

// What a new group's "driveGroup" sets on each of its virtual drives.
struct GroupSettings {
    std::uint8_t diskCache = 0;
    std::uint8_t encryption = 0;
    std::uint8_t unmap = 0;  // bit 0 SCSI unmap, bit 1 write-same unmap
};

// The settings of a new group that name one of a few values, each checked
// against the texts it takes and against what the controller and the
// group's drives can build: encryption only where the controller holds its
// key and every drive encrypts, unmap only where the controller unmaps, no
// protection information (the records carry none).
GroupSettings groupSettings(Creation& c, const json::Object& group, const Arrays& a)
{
    const auto chosen = [&](const char* key, std::initializer_list<const char*> taken) {
        std::string value;
        if (body::readOneOf(group, key, taken, value) == body::WRONG_TYPE)
            refuseMember(c.response, std::string("driveGroup.") + key);
        return value;
    };
    bool encrypting = c.fdeReady;
    for (const auto& span : a.spans)
        for (const DriveFacts& d : span) encrypting = encrypting && d.encrypts;
    const bool fde = chosen("encryption", {"NONE", "FDE"}) == "FDE";
    if (fde && !encrypting) refuseMember(c.response, "driveGroup.encryption");
    const bool unmap = chosen("scsiUnmap", {"ENABLED", "DISABLED"}) == "ENABLED";
    if (unmap && !c.unmaps) refuseMember(c.response, "driveGroup.scsiUnmap");
    const bool wsUnmap = chosen("writeSameUnmap", {"ENABLED", "DISABLED"}) == "ENABLED";
    if (wsUnmap && !c.wsUnmaps) refuseMember(c.response, "driveGroup.writeSameUnmap");
    chosen("protection", {"NONE"});
    chosen("CryptographicErase", {"ENABLED", "DISABLED"});
    GroupSettings settings;
    settings.diskCache = diskCacheOf(group, c.response);
    settings.encryption = fde ? 1 : 0;
    settings.unmap = std::uint8_t((unmap ? 1 : 0) | (wsUnmap ? 2 : 0));
    return settings;
}

// The group's disk cache, which its new drives take: one the service's
// settings for the group's drives list.
void judgeGroupDiskCache(Creation& c, const json::Object& group, const json::Object& offered)
{
    const std::string asked = answerMembers::text(group, {"diskCachePolicy"});
    if (!asked.empty() && !creationrules::allows(offered, "diskCachePolicy", asked))
        refuseMember(c.response, "driveGroup.diskCachePolicy");
}

std::vector<DriveFacts> lockedOf(const Arrays& a, const json::Object& group)
{
    std::vector<DriveFacts> out;
    if (!erasesLocked(group)) return out;
    for (const auto& span : a.spans)
        for (const DriveFacts& d : span)
            if (d.fit.locked) out.push_back(d);
    return out;
}

Status oneGroup(Creation& c, const json::Object& element, bool coolOff, bool autoAssign)
{
    const json::Object& group = answerMembers::object(element, {"driveGroup"});
    const json::Array& vds = answerMembers::array(element, {"virtualDrives"});
    for (const json::UnknownElement& spare : answerMembers::array(element, {"spares"}))
        if (spare.type() != json::Type::Object) throw body::Malformed("spares holds a value that is not an object");
    if (!namesValid(vds)) {
        utils::formatted_log_t(DEBUG, "VDCG8Plg:createGen8VirtualDrives: failed bInvalidCharDetected nCtrlId:%1%") %
            c.access.controllerId();
        return invalidName(c.response);
    }
    NewGroup g;
    planGroup(c, group, g);
    for (const auto& span : g.spans)
        for (std::uint16_t id : span) c.claim(id);
    const std::uint16_t spanDepth = std::uint16_t(g.spans.size());
    std::vector<std::uint16_t> arrayIds = c.freeIds(c.arraysInUse);
    if (arrayIds.size() < spanDepth)
        throw utils::PluginException(SOURCE, __LINE__, "Error. Maximum number array is already configured", 1);
    const std::vector<std::uint16_t> targets = c.freeIds(c.targetsInUse);
    if (targets.size() < vds.Size()) throw Refused{answers::invalidInput(c.response)};

    Arrays a;
    a.refs.assign(arrayIds.begin(), arrayIds.begin() + spanDepth);
    readGroupDrives(c, g, a);
    const GroupSettings settings = groupSettings(c, group, a);
    refuseUnfitDrives(c, a, erasesLocked(group));
    json::Object first;
    const std::uint16_t pdBlockSize = c.blockSizeOf(g.spans[0][0], &first);
    const json::Object offered = settingsOfDrive(c, first);
    judgeGroupDiskCache(c, group, offered);

    List lists[6] = {List(32, spanDepth), List(16, g.drivesPerSpan * spanDepth), List(24, std::uint32_t(vds.Size())),
                     List(40, std::uint32_t(vds.Size())), List(72, std::uint32_t(vds.Size())),
                     List(8, std::uint32_t(vds.Size()) * spanDepth)};
    lists[0].count(spanDepth);
    fillArrays(a, lists[0], lists[1], 0);
    for (int i = 2; i < 5; ++i) {
        lists[i].count(std::uint32_t(vds.Size()));
        if (vds.Size() != 0) {
            put(lists[i].at(0), vx8_array_header::kind, vx8_array_header::REGULAR);
            put(lists[i].at(0), vx8_array_header::recordSize, lists[i].elementSize);
        }
    }
    lists[5].count(std::uint32_t(vds.Size()) * spanDepth);

    const bool roundUp = vds.Size() == 1 ||
                         !answerMembers::flag(answerMembers::object(answerMembers::object(answerMembers::object(vds[0], {}), {"size"}), {"storage"}), {"isAutoCalculated"});
    std::uint64_t start = 0;
    for (std::uint32_t i = 0; i < vds.Size(); ++i) {
        const json::Object& vd = answerMembers::object(vds[i], {});
        VirtualDrivePlan v;
        v.targetId = targets[i];
        v.level = g.level;
        v.drivesPerSpan = g.drivesPerSpan;
        v.spanDepth = spanDepth;
        v.diskCache = settings.diskCache;
        v.encryption = settings.encryption;
        v.unmap = settings.unmap;
        planPolicies(vd, v, i, c.response, offered, c.writeDefault);
        const std::uint64_t room = a.smallest == ~0ULL || a.smallest < start ? 0 : a.smallest - start;
        planSizes(vd, Sizing{c.unitBase, g.level, g.driveCount, spanDepth, pdBlockSize, room, roundUp, true, i},
                  offered, v, c.response);
        v.startBlock = start;
        start += v.numBlocks;
        writeVirtualDrive(v, a.refs, lists[2], lists[3], lists[4], lists[5], i, i * spanDepth);
    }
    std::vector<std::uint32_t> spares;
    const drivefit::Place sparePlace = groupPlace(c, a);
    for (const json::UnknownElement& spare : answerMembers::array(element, {"spares"}))
        spares.push_back(spareDrive(c, answerMembers::object(spare, {}), spares.size(), sparePlace));
    const Status added = addConfiguration(c, lists, coolOff, autoAssign, lockedOf(a, group), spares.size(), a.refs.size());
    if (added != CREATED) return added;
    for (std::uint32_t spare : spares) {
        const Status assigned = assignSpare(c, spare, a.refs);
        if (assigned != CREATED) return assigned;
    }
    utils::formatted_log_t(DEBUG, "VDCG8Plg:createGen8VirtualDrives: Memory Cleabup done");
    return answers::success(c.response, CREATED);
}

// Several new groups at once: each element one group with one virtual
// drive, its first spare dedicated to it. A group is of the one span it
// names, or of the spans the controller lays out where it names none.
Status severalGroups(Creation& c, const json::Array& parameters)
{
    std::vector<NewGroup> groups;
    std::uint32_t drives = 0, arrays = 0;
    for (std::size_t k = 0; k < parameters.Size(); ++k) {
        const json::Object& element = answerMembers::object(parameters[k], {});
        const json::Object& group = answerMembers::object(element, {"driveGroup"});
        // An element that adds no virtual drive, or more than one, or that
        // names more than one span, has no place of its own in the lists.
        const std::string entry = "parameters[" + std::to_string(k) + "].";
        const std::size_t spansNamed = spanCounts(group).size();
        if (answerMembers::array(element, {"virtualDrives"}).Size() != 1)
            throw Refused{answers::memberValueNotTaken(c.response, entry + "virtualDrives")};
        if (spansNamed > 1) throw Refused{answers::memberValueNotTaken(c.response, entry + "driveGroup.spanDrives")};
        if (spansNamed == 0 && !controllerLaysOut(group))
            throw Refused{answers::memberAbsent(c.response, entry + "driveGroup.spanDrives")};
        // Its group is added with the others, as they are: one spare of
        // its own, the cool-off and auto-assign policies as they stand.
        if (answerMembers::array(element, {"spares"}).Size() > 1) refuseMember(c.response, "spares");
        supportedFlag(c.response, group, "disableCoolOffPeriod", false, "driveGroup.disableCoolOffPeriod");
        supportedFlag(c.response, group, "ignoreAutoAssignPolicy", false, "driveGroup.ignoreAutoAssignPolicy");
        NewGroup g;
        planGroup(c, group, g);
        // A drive named by two entries would join two groups: refused
        // before any drive is read, let alone erased.
        for (const auto& span : g.spans)
            for (std::uint16_t id : span) c.claim(id);
        drives += g.driveCount;
        arrays += std::uint32_t(g.spans.size());
        groups.push_back(g);
    }
    std::vector<std::uint16_t> arrayIds = c.freeIds(c.arraysInUse);
    const std::vector<std::uint16_t> targets = c.freeIds(c.targetsInUse);
    if (arrayIds.size() < arrays)
        throw utils::PluginException(SOURCE, __LINE__, "Error. Maximum number array is already configured", 1);
    if (targets.size() < groups.size()) throw Refused{answers::invalidInput(c.response)};
    const std::uint32_t n = std::uint32_t(groups.size());
    // One array and one span entry for each span of every group.
    List lists[6] = {List(32, arrays), List(16, drives), List(24, n), List(40, n), List(72, n), List(8, arrays)};
    std::vector<DriveFacts> erase;
    std::vector<std::vector<std::uint16_t>> groupArrays;
    std::vector<drivefit::Place> groupPlaces;
    lists[0].count(arrays);
    for (int i = 1; i < 5; ++i) lists[i].count(i == 1 ? 0 : n);
    lists[5].count(arrays);
    std::uint32_t firstArray = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const json::Object& element = answerMembers::object(parameters[k], {});
        const json::Object& group = answerMembers::object(element, {"driveGroup"});
        const NewGroup& g = groups[k];
        const std::uint16_t spanDepth = std::uint16_t(g.spans.size());
        Arrays a;
        a.refs.assign(arrayIds.begin() + firstArray, arrayIds.begin() + firstArray + spanDepth);
        groupArrays.push_back(a.refs);
        readGroupDrives(c, g, a);
        const GroupSettings settings = groupSettings(c, group, a);
        refuseUnfitDrives(c, a, erasesLocked(group));
        const std::vector<DriveFacts> locked = lockedOf(a, group);
        erase.insert(erase.end(), locked.begin(), locked.end());
        groupPlaces.push_back(groupPlace(c, a));
        fillArrays(a, lists[0], lists[1], firstArray);
        json::Object first;
        const std::uint16_t pdBlockSize = c.blockSizeOf(g.spans[0][0], &first);
        const json::Object offered = settingsOfDrive(c, first);
        judgeGroupDiskCache(c, group, offered);
        const json::Object& vd = answerMembers::object(answerMembers::array(element, {"virtualDrives"})[0], {});
        VirtualDrivePlan v;
        v.targetId = targets[k];
        v.level = g.level;
        v.drivesPerSpan = g.drivesPerSpan;
        v.spanDepth = spanDepth;
        v.diskCache = settings.diskCache;
        v.encryption = settings.encryption;
        v.unmap = settings.unmap;
        planPolicies(vd, v, 0, c.response, offered, c.writeDefault);
        planSizes(vd,
                  Sizing{c.unitBase, g.level, g.driveCount, spanDepth, pdBlockSize, a.smallest == ~0ULL ? 0 : a.smallest,
                         false, false, 0},
                  offered, v, c.response);
        writeVirtualDrive(v, a.refs, lists[2], lists[3], lists[4], lists[5], k, firstArray);
        firstArray += spanDepth;
    }
    // Each element's first spare serves its own group, every span of it.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>> spares;
    for (std::uint32_t k = 0; k < n; ++k) {
        const json::Array& listed = answerMembers::array(answerMembers::object(parameters[k], {}), {"spares"});
        if (listed.Size() == 0) continue;
        const std::uint32_t drive = spareDrive(c, answerMembers::object(listed[0], {}), 0, groupPlaces[k]);
        spares.push_back(std::make_pair(drive, groupArrays[k]));
    }
    utils::formatted_log_t(DEBUG, "VDCG8Plg:simpleVDCreation: calling addConfig\n");
    std::size_t spareArrays = 0;
    for (const auto& spare : spares) spareArrays = std::max(spareArrays, spare.second.size());
    const Status added = addConfiguration(c, lists, false, false, erase, spares.size(), spareArrays);
    if (added != CREATED) return added;
    for (const auto& spare : spares) {
        const Status assigned = assignSpare(c, spare.first, spare.second);
        if (assigned != CREATED) return assigned;
    }
    return CREATED;
}

// New virtual drives in a free space of an existing group, after the
// group's drives and settings as the array scan gives them.
Status existingGroup(Creation& c, const json::Object& element, bool autoAssign)
{
    std::uint32_t groupNumber = 0, spaceId = 0;
    if (!parseGen8FreeSpaceUri(answerMembers::text(element, {"uponFreeSpace"}), c.access.serverId(), c.access.controllerId(),
                               groupNumber, spaceId))
        return answers::invalidUriParameter(c.response);
    const Status missing = BAD_REQUEST;
    const std::string groupPath = uris::driveGroupBelow(c.controllerPath(), groupNumber);
    json::Object space;
    if (inprocess::get(c.plugin, uris::freeSpaceBelow(groupPath, spaceId, uris::Casing::ROUTE), space, true) !=
        http::HTTPCommand::HTTP_SUCCESS_OK) {
        // A group under reconstruction lists none of its free spaces: the
        // creation says why it cannot build there.
        json::Object scan;
        inprocess::get(c.plugin, c.controllerPath() + "/arrayhelper", scan, true);
        for (const json::UnknownElement& e : answerMembers::array(scan, {"driveGroup"})) {
            const json::Object& entry = answerMembers::object(e, {});
            if (answerMembers::number(entry, {"name"}) == groupNumber && answerMembers::text(entry, {"locality"}) != "FOREIGN" &&
                gen8::underReconstruction(c.access, entry))
                return drivefit::refuseReconstructing(c.response, "uponFreeSpace", groupNumber);
        }
        return answers::elementNotFound(c.response, "Logical Drive", missing);
    }
    const json::Object& free = answerMembers::object(answerMembers::object(answerMembers::object(answerMembers::object(space, {"value"}), {"properties"}), {"size"}), {"free"});
    if (answerMembers::number(free, {"512blocks"}) == 0 && answerMembers::number(free, {"4096blocks"}) == 0)
        return answers::elementNotFound(c.response, "Logical Drive", missing);
    const std::uint32_t freeIndex = spaceId & 0x3FF;

    const json::Array& vds = answerMembers::array(element, {"virtualDrives"});
    if (!namesValid(vds)) return invalidName(c.response);
    json::Object scan;
    inprocess::get(c.plugin, c.controllerPath() + "/arrayhelper", scan, true);
    const json::Object* group = nullptr;
    for (const json::UnknownElement& e : answerMembers::array(scan, {"driveGroup"}))
        if (std::uint32_t(answerMembers::number(answerMembers::object(e, {}), {"name"})) == groupNumber) group = &answerMembers::object(e, {});
    if (group == nullptr) {
        utils::formatted_log_t(ERROR, "VDCG8Plg:createGen8VirtualDrives: Existing DGrpId: %1% not found ") % groupNumber;
        return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
    }
    const json::Array& freeSpaces = answerMembers::array(*group, {"freeSpaces"});
    if (freeIndex >= freeSpaces.Size()) return answers::elementNotFound(c.response, "Logical Drive", missing);

    NewGroup g;
    Arrays a;
    for (const json::UnknownElement& s : answerMembers::array(*group, {"span"})) {
        const json::Object& span = answerMembers::object(s, {});
        a.refs.push_back(std::uint16_t(answerMembers::number(span, {"arrayRef"})));
        a.sequence.push_back(std::uint16_t(answerMembers::number(span, {"sequenceNumber"})));
        std::vector<std::uint16_t> ids;
        for (const json::UnknownElement& d : answerMembers::array(span, {"participatingDrives"})) {
            const std::uint32_t id = std::uint32_t(answerMembers::number(answerMembers::object(d, {}), {"deviceId"}));
            if (id == 0xFFFF) {
                utils::formatted_log_t(ERROR, "VDCG8Plg:createGen8VirtualDrives:flagExistingDG: failed isDriveMissing:nCtrlId:%1%") %
                    c.access.controllerId();
                std::string text = ErrorSpecification::text("QX8_DCMD_STAT_DEVICE_NOT_FOUND");
                const std::size_t at = text.find("{0}");
                if (at != std::string::npos) text.replace(at, 3, "65535");
                answers::setStatus(c.response, 8, text);
                return BAD_REQUEST;
            }
            ids.push_back(std::uint16_t(id));
        }
        g.spans.push_back(ids);
    }
    if (g.spans.empty()) return answers::elementNotFound(c.response, "Logical Drive", missing);
    g.driveCount = std::uint16_t(answerMembers::number(*group, {"physicalDriveCount"}));
    const std::uint16_t spanDepth = std::uint16_t(g.spans.size() & 0xFF);
    g.drivesPerSpan = std::uint16_t(g.driveCount / spanDepth);
    const std::string level = answerMembers::text(*group, {"raidLevel"});
    g.level = mappedLevel(level == "1-EC" ? 23u : unsigned(std::atoi(level.c_str())));
    if (!countsHold(g.level, g.drivesPerSpan, spanDepth)) return answers::invalidInput(c.response);
    const std::vector<std::uint16_t> targets = c.freeIds(c.targetsInUse);
    if (targets.size() < vds.Size()) return answers::invalidInput(c.response);

    readGroupDrives(c, g, a);
    const std::uint16_t pdBlockSize = a.blockSize;
    const json::Object& chosen = answerMembers::object(freeSpaces[freeIndex], {});
    const std::uint64_t startBlock = std::uint64_t(answerMembers::number(chosen, {"startBlock"}));
    // The chosen free space ends where the next virtual drive begins: its
    // blocks count every span's, so each drive holds its share of them.
    // (The space after the last drive counts the group's data blocks, at
    // least each drive's share: the drives' end bounds it.)
    const double spaceBlocks = answerMembers::number(answerMembers::object(answerMembers::object(chosen, {"size"}), {"free"}), {pdBlockSize == 4096 ? "4096blocks" : "512blocks"});
    const std::uint64_t spaceOnDrives = spaceBlocks > 0 ? std::uint64_t(spaceBlocks) / spanDepth : 0;

    List lists[6] = {List(32, spanDepth), List(16, g.drivesPerSpan * spanDepth), List(24, std::uint32_t(vds.Size())),
                     List(40, std::uint32_t(vds.Size())), List(72, std::uint32_t(vds.Size())),
                     List(8, std::uint32_t(vds.Size()) * spanDepth)};
    lists[0].count(spanDepth);
    fillArrays(a, lists[0], lists[1], 0);
    for (int i = 2; i < 5; ++i) lists[i].count(std::uint32_t(vds.Size()));
    lists[5].count(std::uint32_t(vds.Size()) * spanDepth);
    const std::uint32_t groupDiskCache = std::uint32_t(answerMembers::number(*group, {"diskCachePolicy"}));
    std::uint64_t start = startBlock;
    for (std::uint32_t i = 0; i < vds.Size(); ++i) {
        const json::Object& vd = answerMembers::object(vds[i], {});
        VirtualDrivePlan v;
        v.targetId = targets[i];
        v.level = g.level;
        v.drivesPerSpan = g.drivesPerSpan;
        v.spanDepth = spanDepth;
        // The new drives take the group's disk-cache policy and encryption.
        v.diskCache = std::uint8_t(groupDiskCache == 1 || groupDiskCache == 2 ? groupDiskCache : 0);
        v.encryption = std::uint8_t(std::uint32_t(answerMembers::number(*group, {"encryptionType"})));
        planPolicies(vd, v, i, c.response, c.settings, c.writeDefault);
        const std::uint64_t spaceLeft = startBlock + spaceOnDrives > start ? startBlock + spaceOnDrives - start : 0;
        const std::uint64_t room =
            std::min(a.smallest == ~0ULL || a.smallest < start ? 0 : a.smallest - start, spaceLeft);
        planSizes(vd, Sizing{c.unitBase, g.level, g.driveCount, spanDepth, pdBlockSize, room, false, true, i}, c.settings, v,
                  c.response);
        v.startBlock = start;
        start += v.numBlocks;
        writeVirtualDrive(v, a.refs, lists[2], lists[3], lists[4], lists[5], i, i * spanDepth);
    }
    utils::formatted_log_t(PERF, "[LD-ID|StrtBlck|NumBlck ]");
    for (std::uint32_t i = 0; i < vds.Size(); ++i)
        utils::formatted_log_t(PERF, "[  %1%  |%2%|%3% ]") % get(lists[4].at(i), qx8_ld_parameters::targetId) %
            get(lists[4].at(i), qx8_ld_parameters::startBlock) % get(lists[4].at(i), qx8_ld_parameters::numBlocks);
    const Status added = addConfiguration(c, lists, false, autoAssign, {});
    if (added != CREATED) return added;
    return answers::success(c.response, CREATED);
}

Status fullRequest(VirtualDrivesCreateGen8Plugin& plugin, ControllerAccess8& access, const json::Object& request,
                   json::Object& response)
{
    json::Array parameters;
    if (body::read(request, "parameters", parameters) != body::READ)
        throw body::Malformed("no parameters in the request");
    for (const json::UnknownElement& e : parameters)
        if (e.type() != json::Type::Object) throw body::Malformed("a parameter that is not an object");
    // A member of another type, or met where the route does not read it,
    // would be built as its default: refused before anything is read.
    for (const json::UnknownElement& e : parameters) {
        const std::string refusedMember = creationmembers::refused(e, creationmembers::gen8());
        if (!refusedMember.empty()) return answers::memberNotTaken(response, refusedMember);
    }
    // A request is built whole or refused: an entry the route cannot build
    // beside the others is refused before anything is read.
    const std::string unbuilt = creationmembers::notBuiltBeside(parameters);
    if (!unbuilt.empty()) return answers::memberValueNotTaken(response, unbuilt);

    Creation c{plugin, access, response};
    {
        gen8::SlotCall info(access);
        const int status = access.table().getGen8ControllerInfo(info.block());
        if (status != 0 || info.result(0) == nullptr)
            return callFailed(response, info.block(), status == 0 ? 1 : status, "VDCG8Plg:createGen8VirtualDrives: ctrlInfo %1%");
        const unsigned char* s = info.result(0);
        c.unitBase = get(s, qx8_ctrl_static_info::sizesInBase10) != 0 ? 10 : 2;
        c.maxLds = std::uint16_t(get(s, qx8_ctrl_static_info::maxLds));
        c.idLimit = std::max(c.maxLds, std::uint16_t(get(s, qx8_ctrl_static_info::maxArrays)));
        c.coolOffSupported = get(s, qx8_ctrl_static_info::disableCoolOffPeriodSupported) != 0;
        c.autoAssignSupported = get(s, qx8_ctrl_static_info::supportAutoAssign) != 0;
        c.raidLevels = std::uint16_t(get(s, qx8_ctrl_static_info::raidLevels));
        std::memcpy(c.staticInfo.data(), s, c.staticInfo.size());
        ControllerGen8RaidPlugin::populateMaxLimit(c.maxLimit, 255, c.staticInfo.data());
        c.fit.reset(new gen8::DriveFit(access, c.staticInfo.data()));
        c.unmaps = get(s, qx8_ctrl_static_info::supportScsiUnmap) != 0;
        c.wsUnmaps = get(s, qx8_ctrl_static_info::supportScsiWsUnmap) != 0;
        const unsigned char* dynamic = info.result(1);
        if (dynamic != nullptr) std::memcpy(c.dynamicInfo.data(), dynamic, c.dynamicInfo.size());
        c.fdeReady = dynamic != nullptr && get(dynamic, qx8_ctrl_dynamic_info::lockKeyAssigned) != 0 &&
                     get(dynamic, qx8_ctrl_dynamic_info::lockKeyFailed) == 0;
    }
    if (c.maxLds == 0) {
        utils::formatted_log_t(ERROR, "VDCG8Plg:createGen8VirtualDrives: Perf IT controller doesn't support configuration");
        return answers::configurationNotSupported(response);
    }
    if (table8HasProperties(access)) {
        gen8::SlotCall properties(access);
        const int status = access.table().getGen8ControllerProp(properties.block());
        if (status != 0 || properties.result(0) == nullptr)
            return callFailed(response, properties.block(), status == 0 ? 1 : status,
                              "VDCG8Plg:createGen8VirtualDrives: ctrlProp %1%");
        const std::uint8_t policy = std::uint8_t(get(properties.result(0), qx8_ctrl_properties::defaultCachePolicy) & 0x03);
        std::memcpy(c.properties.data(), properties.result(0), c.properties.size());
        ControllerGen8RaidPlugin::populateSettings(PLAIN_SETTINGS, c.staticInfo.data(), c.properties.data(), c.settings);
        c.writeDefault = policy == 2 ? 1 : policy;
    }
    {
        gen8::SlotCall configuration(access);
        const int status = access.table().getGen8ConfigurationData(configuration.block());
        if (status != 0) return callFailed(response, configuration.block(), status, "VDCG8Plg:createGen8VirtualDrives: config %1%");
        const records::ListView arrays = records::gen8List(configuration.result(0), cfg::array_element::arrId.end());
        const records::ListView parametersList =
            records::gen8List(configuration.result(4), qx8_ld_parameters::targetId.end());
        for (std::uint32_t i = 0; i < arrays.size(); ++i)
            c.arraysInUse.push_back(std::uint16_t(get(arrays[i], cfg::array_element::arrId)));
        for (std::uint32_t i = 0; i < parametersList.size(); ++i)
            c.targetsInUse.push_back(std::uint16_t(get(parametersList[i], qx8_ld_parameters::targetId)));
        c.held = ControllerGen8RaidPlugin::configurationHeld(configuration.result(0), configuration.result(2),
                                                             configuration.result(6));
        const records::ListView spans = records::gen8List(
            configuration.result(5), records::reach({cfg::span_element::arrayId, cfg::span_element::targetId}));
        for (std::uint32_t i = 0; i < spans.size(); ++i)
            ++c.heldOnArray[std::uint16_t(get(spans[i], cfg::span_element::arrayId))];
        if (!c.arraysInUse.empty() && c.held.virtualDrives != 0)
            utils::formatted_log_t(DEBUG, "VDCG8Plg:createGen8VirtualDrives: found existing config");
    }

    // The levels the controller's configuration service lists, read by the
    // service's own rule. Their layouts are bounded by no count of free
    // drives here: whether each drive named is free is the group's own check.
    c.serviceLevels = ControllerGen8RaidPlugin::serviceRaidLevels(c.staticInfo.data(), 0xFFFF);

    const json::Object* chosen = nullptr;
    bool newGroup = false, existing = false;
    for (const json::UnknownElement& e : parameters) {
        const json::Object& element = answerMembers::object(e, {});
        if (!answerMembers::text(element, {"uponFreeSpace"}).empty()) {
            existing = true;
            chosen = &element;
            break;
        }
        if (!answerMembers::object(element, {"driveGroup"}).Empty()) {
            newGroup = true;
            chosen = &element;
            break;
        }
    }
    const bool several = parameters.Size() > 1;
    utils::formatted_log_t(DEBUG, "VDCG8Plg:createGen8VirtualDrives:flagNewDG=%1% flagExistingDG=%2% flagMultipleDG=%3%") %
        newGroup % existing % several;
    try {
        if (existing) {
            const bool autoAssign = supportedFlag(response, *chosen, "ignoreAutoAssignPolicy", c.autoAssignSupported,
                                                  "ignoreAutoAssignPolicy");
            return existingGroup(c, *chosen, autoAssign);
        }
        if (newGroup && several) return severalGroups(c, parameters);
        if (newGroup) {
            const json::Object& group = answerMembers::object(*chosen, {"driveGroup"});
            const bool coolOff = supportedFlag(response, group, "disableCoolOffPeriod", c.coolOffSupported,
                                               "driveGroup.disableCoolOffPeriod");
            const bool autoAssign = supportedFlag(response, group, "ignoreAutoAssignPolicy", c.autoAssignSupported,
                                                  "driveGroup.ignoreAutoAssignPolicy");
            return oneGroup(c, *chosen, coolOff, autoAssign);
        }
    } catch (const Refused& refused) {
        return refused.status;
    }
    utils::formatted_log_t(DEBUG, "VDCG8Plg:createGen8VirtualDrives: PARAMETERS sent from client is empty");
    return answers::invalidInput(response);
}

// The largest of the drives by their coerced size, the earlier of equals;
// the first when none has a size.
std::size_t largestDrive(const std::vector<json::Object>& drives)
{
    std::size_t at = 0;
    double largest = 0;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const double blocks = answerMembers::number(answerMembers::object(answerMembers::object(answerMembers::object(drives[i], {"properties"}), {"size"}), {"coerced"}), {"512blocks"});
        if (blocks > largest) {
            largest = blocks;
            at = i;
        }
    }
    return at;
}

std::string simpleName(unsigned index)
{
    const bool volumes = launcher::Preferences::get_instance()->get_installation_oem_type() == 3;
    return std::string(volumes ? "Volume_" : "VDName_") + (index < 10 ? "0" : "") + std::to_string(index);
}

std::string selfUri(const json::Object& drive) { return answerMembers::text(answerMembers::object(drive, {"self"}), {"uri"}); }

}  // namespace

VirtualDrivesCreateGen8Plugin::VirtualDrivesCreateGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "VirtualDrivesCreateGen8Plugin");
}

VirtualDrivesCreateGen8Plugin::~VirtualDrivesCreateGen8Plugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~VirtualDrivesCreateGen8Plugin");
}

VirtualDrivesCreateGen8PluginProxy::VirtualDrivesCreateGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, VIRTUAL_DRIVES_CREATE_GEN8_ROUTES)
{
}

void VirtualDrivesCreateGen8Plugin::processSizeForRaidLevel(std::uint64_t& size, std::uint8_t raidLevel,
                                                            std::uint16_t drivesPerSpan)
{
    const std::uint64_t d = drivesPerSpan;
    if (d == 0) return;
    if (raidLevel == 1 && d > 2) {
        if (d % 2 == 0) size = size / d * 2;
        return;
    }
    switch (raidLevel) {
    case 0:
    case 23:
        size /= d;
        break;
    case 5:
    case 50:
        if (d > 1) size /= d - 1;
        break;
    case 6:
    case 60:
        if (d > 2) size /= d - 2;
        break;
    case 17:
        size = size / d * 2;
        break;
    default:
        break;
    }
}

bool VirtualDrivesCreateGen8Plugin::isGreaterThanMinVdSize(std::uint64_t sizeInKB, std::uint16_t driveCount,
                                                           std::uint8_t raidLevel, std::uint16_t stripeSizeInKB,
                                                           std::uint8_t spanDepth)
{
    const std::uint64_t n = driveCount;
    const std::uint64_t s = spanDepth;
    std::uint64_t dataDrives = n;
    switch (raidLevel) {
    case 1:
        dataDrives = n % 2 == 0 ? n / 2 : n;
        break;
    case 5:
    case 50:
        dataDrives = n > s ? n - s : 0;
        break;
    case 6:
    case 60:
        dataDrives = n > 2 * s ? n - 2 * s : 0;
        break;
    case 17:
        dataDrives = n / 2;
        break;
    default:
        break;
    }
    return sizeInKB >= std::uint64_t(stripeSizeInKB) * dataDrives;
}

Status VirtualDrivesCreateGen8Plugin::createGen8VirtualDrives(const RestParams& params, const json::Object& request,
                                                              json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createGen8VirtualDrives");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    ControllerAccess8 access(*this, params, response);
    if (!access.open()) return access.refusal();
    try {
        // A member beside the entries would be dropped unbuilt.
        const std::string unread = body::unreadMember(request, {"type", "parameters"});
        if (!unread.empty()) return answers::memberNotTaken(response, unread);
        std::string type;
        if (body::read(request, "type", type) == body::WRONG_TYPE) throw body::Malformed("type is not a text");
        if (type == "SIMPLE") {
            utils::formatted_log_t(DEBUG, "VDCG8Plg:createGen8VirtualDrives: User selected Simple VD create");
            answers::success(response);
            return invokeSimpleConfigAddRequest(params, access, request, response);
        }
        return fullRequest(*this, access, request, response);
    } catch (const utils::PluginException& e) {
        utils::formatted_log_t(ERROR, "Error:  %1% ") % e.what();
        // The message is the client's; where it was raised stays in the log.
        answers::setStatus(response, e.getErrorStatusCode(), e.getErrorStatusMessage());
        return NOT_FOLLOWED;
    } catch (const std::exception& e) {
        // A body of the wrong shape (answered 408 with nothing written) is
        // the client's mistake, no failure.
        utils::formatted_log_t(answers::logLevelOf(e), "Error:  %1% ") % e.what();
        response = json::Object();
        return NOT_FOLLOWED;
    }
}

json::Object VirtualDrivesCreateGen8Plugin::formAdvanceVdCreateRequest(const json::Object& level, const json::Object& settings,
                                                                      std::vector<json::Object> drives, unsigned groups,
                                                                      unsigned perGroup, const json::Object& size, bool spares)
{
    const auto standing = [&](const char* name) { return answerMembers::text(answerMembers::object(settings, {name}), {"default"}); };
    json::Array parameters;
    std::vector<json::Object> elements(groups);
    if (spares)
        for (unsigned i = 0; i < groups; ++i) {
            if (drives.empty())
                throw utils::InputException(SOURCE, __LINE__, "insufficent Drives for creating Spares");
            const std::size_t at = largestDrive(drives);
            json::Object spare;
            spare["physicalDevice"] = selfUri(drives[at]);
            spare["spareType"] = "DEDICATED-HOT-SPARE";
            json::Array list;
            list.Insert(spare);
            elements[i]["spares"] = list;
            drives.erase(drives.begin() + long(at));
        }
    for (unsigned i = 0; i < groups; ++i) {
        json::Object group;
        group["raidLevel"] = answerMembers::text(level, {"raidLevel"});
        // A service that names no encryption leaves the member out, as it
        // takes a listed text or none.
        if (!standing("encryption").empty()) group["encryption"] = standing("encryption");
        json::Array spans;
        // A group of a RAID 10 too wide for one span, or of a RAID 00, names
        // no spans and takes the controller's layout, one group or several:
        // one span of it is no layout its service offers.
        const std::string raidLevel = answerMembers::text(level, {"raidLevel"});
        const bool laidOut = (raidLevel == "10" && perGroup > gen8::MOST_R10_SPAN_DRIVES) || raidLevel == "00";
        if (!laidOut) spans.Insert(json::Number(perGroup));
        group["spanDrives"] = spans;
        group["diskCachePolicy"] = standing("diskCachePolicy");
        if (drives.size() < perGroup) throw utils::InputException(SOURCE, __LINE__, "insufficient Drives for the operation");
        json::Array uris;
        for (unsigned d = 0; d < perGroup; ++d) uris.Insert(json::String(selfUri(drives[d])));
        drives.erase(drives.begin(), drives.begin() + perGroup);
        group["physicalDevices"] = uris;
        elements[i]["driveGroup"] = group;
        // The service's default policies go where the virtual drives' own are read.
        json::Object setting;
        setting["readPolicy"] = standing("readPolicy");
        setting["writePolicy"] = standing("writePolicy");
        json::Object sized;
        sized["storage"] = size;
        json::Object vd;
        vd["size"] = sized;
        vd["name"] = simpleName(i);
        vd["setting"] = setting;
        json::Array vds;
        vds.Insert(vd);
        elements[i]["virtualDrives"] = vds;
        parameters.Insert(elements[i]);
    }
    json::Object request;
    request["parameters"] = parameters;
    return request;
}

Status VirtualDrivesCreateGen8Plugin::invokeSimpleConfigAddRequest(const RestParams& params, ControllerAccess8& access,
                                                                   const json::Object& request, json::Object& response)
{
    const auto failed = [&](Status status) {
        answers::failureOverFirst(response);
        return status;
    };
    try {
        json::Object service;
        const Status read = inprocess::get(*this,
                                           "/1.0/servers/" + access.serverId() + "/controllers/gen8/" +
                                               std::to_string(access.controllerId()) + "/configurationService",
                                           service, true);
        if (read != http::HTTPCommand::HTTP_SUCCESS_OK) return failed(read);
        utils::formatted_log_t(DEBUG, "VDCG8Plg:invokeSimpleConfigAddRequest: configuration service called");
        json::Array parameters;
        if (body::read(request, "parameters", parameters) != body::READ || parameters.Size() == 0 ||
            parameters[0].type() != json::Type::Object)
            throw body::Malformed("a simple request without parameters");
        const json::Object& asked = parameters[0];
        // Each count and id is a whole number of 16 bits, refused rather
        // than cut to another; an absent one is 0.
        const auto field16 = [&asked](const char* name) -> unsigned {
            std::uint16_t value = 0;
            if (body::read(asked, name, value) == body::WRONG_TYPE)
                throw body::Malformed(std::string(name) + " is not a whole number of 16 bits");
            return value;
        };
        const unsigned perGroup = field16("physicalDevicePerDriveGroup");
        const unsigned groups = field16("virtualDriveCount");
        const unsigned groupId = field16("groupId");
        const unsigned raidId = field16("raidId");
        const bool spares = answerMembers::flag(asked, {"createSpare"});
        utils::formatted_log_t(DEBUG, "VDCG8Plg:invokeSimpleConfigAddRequest: pd/dg %1% vds %2% spare %3% group %4% raid %5%") %
            perGroup % groups % spares % groupId % raidId;

        const json::Object& properties = answerMembers::object(answerMembers::object(service, {"value"}), {"properties"});
        const json::Array& settingsList = answerMembers::array(properties, {"settings"});
        const json::Object& settings = settingsList.Size() == 0 ? json::Object() : answerMembers::object(settingsList[0], {});
        // The group the service lists under the id asked; only when none has
        // it, the first whose id has it as its low byte (the ids of the
        // service's drive classes above 255 share their low byte with
        // another class's, whose drives are no group of the one asked).
        std::vector<json::Object> drives;
        const json::Array& diskGroups = answerMembers::array(properties, {"diskGroups"});
        const json::Object* chosen = nullptr;
        for (const json::UnknownElement& g : diskGroups)
            if (chosen == nullptr && unsigned(answerMembers::number(answerMembers::object(g, {}), {"groupId"})) == groupId)
                chosen = &answerMembers::object(g, {});
        for (const json::UnknownElement& g : diskGroups)
            if (chosen == nullptr &&
                (unsigned(answerMembers::number(answerMembers::object(g, {}), {"groupId"})) & 0xFF) == groupId)
                chosen = &answerMembers::object(g, {});
        if (chosen != nullptr)
            for (const json::UnknownElement& d : answerMembers::array(*chosen, {"physicalDevices"}))
                drives.push_back(answerMembers::object(d, {}));
        // A RAID id the service does not offer is no request for another level.
        const json::Object* level = nullptr;
        for (const json::UnknownElement& l : answerMembers::array(properties, {"raidLevels"}))
            if ((unsigned(answerMembers::number(answerMembers::object(l, {}), {"raidId"})) & 0xFF) == raidId) {
                level = &answerMembers::object(l, {});
                break;
            }
        if (level == nullptr) throw body::Malformed("a RAID id the configuration service does not offer");
        if (groups * perGroup == 0) return failed(BAD_REQUEST);
        const json::Object built =
            formAdvanceVdCreateRequest(*level, settings, drives, groups, perGroup, answerMembers::object(asked, {"size"}), spares);
        std::string text;
        json::Writer::Append(built, text);
        utils::formatted_log_t(DEBUG, "VDCG8Plg:invokeSimpleConfigAddRequest: Request : %1% ") % text;
        const Status created = createGen8VirtualDrives(params, built, response);
        utils::formatted_log_t(DEBUG, "VDCG8Plg:invokeSimpleConfigAddRequest: httpStatus:%1%") % int(created);
        if (created == CREATED) {
            answers::successFirst(response);
            return created;
        }
        utils::formatted_log_t(DEBUG, "VDCG8Plg:invokeSimpleConfigAddRequest: going to add the failure");
        return failed(created);
    } catch (const std::exception& e) {
        utils::formatted_log_t(answers::logLevelOf(e), "VDCG8Plg:invokeSimpleConfigAddRequest: Error:  %1% ") %
            e.what();
        return failed(NOT_FOLLOWED);
    }
}

}  // namespace plugins
