/*
 * Builds the Model of simulated controllers from a JSON topology and writes a Model back out as
 * JSON. loadTopology reads the text and hands it to parseTopology, which calls readController for
 * each controller. There the order matters: enclosures come before drives, and drives before
 * arrays, virtual drives and spares, because the later objects are checked against the earlier
 * ones. Controllers of one parse share a map of list positions that supplies default library ids.
 * Values the checks refuse end the parse with an exception, so no half-read model is returned. The
 * lookup and state functions work on the finished vectors.
 */
#include "ctlsim/Model.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ctlsim/DiskLabels.h"
#include "ctlsim/gen8/Gen8.h"
#include "libctlstore/Records.h"
#include "libctlstore/SoftwareRaidProducts.h"

namespace ctlsim {

using nlohmann::json;

// The switch has no default label, so a compiler can warn when a Library value is added without a
// name. The "?" is reached only by a value outside the listed cases.
const char* libraryName(Library library)
{
    switch (library) {
    case Library::QX:
        return "vorlex";
    case Library::IR2:
        return "vorlexir-2";
    case Library::IR3:
        return "vorlexir-3";
    case Library::IT:
        return "vorlexit";
    case Library::GEN8:
        return "vorlex8";
    }
    return "?";
}

// QX and SWR controllers share one library, so they also share its id space and its list positions
// in readController.
Library homeLibrary(Kind kind)
{
    switch (kind) {
    case Kind::QX:
    case Kind::SWR:
        return Library::QX;
    case Kind::IT:
        return Library::IT;
    case Kind::IR3:
        return Library::IR3;
    case Kind::IR2:
        return Library::IR2;
    case Kind::GEN8:
        return Library::GEN8;
    }
    return Library::QX;
}

Library Controller::home() const { return homeLibrary(kind); }

// The id fills the low 16 bits and the sequence number sits above them: persistentId 5 with
// sequence 2 gives 0x00020005. A reference therefore changes whenever the sequence does, even
// though the id stays.
std::uint32_t gen8Reference(const Drive& d) { return d.persistentId | (std::uint32_t(d.sequence) << 16); }
// A logical drive uses its target id as the low part, so target 3 with sequence 1 gives
// 0x00010003.
std::uint32_t gen8Reference(const VirtualDrive& v) { return v.targetId | (std::uint32_t(v.sequence) << 16); }
// An array has no sequence part here, so its reference is the bare persistent id.
std::uint32_t gen8Reference(const Array& a) { return a.persistentId; }

// The smallest member decides how much each drive of the array can give: members of 1000 and 800
// usable blocks yield 800. Sizes come from arrayBlocks(), not from the raw block count. Ids that
// match no drive are passed over.
std::uint64_t Controller::perDriveBlocks(const Array& a) const
{
    std::uint64_t smallest = UINT64_MAX;
    for (std::uint16_t id : a.drives)
        for (const Drive& d : drives)
            if (d.deviceId == id) smallest = std::min(smallest, arrayBlocks(d));
    // UINT64_MAX is still there only if no member lowered it, as with an empty array or unknown
    // ids; callers then get 0 instead of a huge size.
    return smallest == UINT64_MAX ? 0 : smallest;
}

// Returns a pointer into the drives vector, or null when the id is unknown. Adding or removing
// drives can move the elements, so the pointer must not be kept across such a change. The lookups
// below work the same way.
Drive* Controller::drive(std::uint16_t deviceId)
{
    for (Drive& d : drives)
        if (d.deviceId == deviceId) return &d;
    return nullptr;
}

Enclosure* Controller::enclosure(std::uint16_t deviceId)
{
    for (Enclosure& e : enclosures)
        if (e.deviceId == deviceId) return &e;
    return nullptr;
}

// The same search for callers that hold a const controller, such as code that only reports on it.
const Enclosure* Controller::enclosure(std::uint16_t deviceId) const
{
    for (const Enclosure& e : enclosures)
        if (e.deviceId == deviceId) return &e;
    return nullptr;
}

// Searches by ref, the number virtual drives and spares use to name an array. It is not the
// persistentId, which readController hands out by position and which can differ.
Array* Controller::array(std::uint16_t ref)
{
    for (Array& a : arrays)
        if (a.ref == ref) return &a;
    return nullptr;
}

// Target ids have 8 bits; the first match is returned.
VirtualDrive* Controller::virtualDrive(std::uint8_t targetId)
{
    for (VirtualDrive& v : virtualDrives)
        if (v.targetId == targetId) return &v;
    return nullptr;
}

Spare* Controller::spare(std::uint16_t deviceId)
{
    for (Spare& s : spares)
        if (s.deviceId == deviceId) return &s;
    return nullptr;
}

// An id means something only together with its library: the same number may belong to different
// controllers in two libraries, and one controller may carry two ids. parseTopology refuses
// duplicates within a library, so after a parse the first match is the only one.
Controller* Model::find(Library library, std::uint32_t id)
{
    for (Controller& c : controllers) {
        auto it = c.ids.find(library);
        if (it != c.ids.end() && it->second == id) return &c;
    }
    return nullptr;
}

// Ids come out in the order of the controllers vector, and duplicates are kept. parseTopology
// depends on that when it compares the size of this list with the size of a set made from it.
std::vector<std::uint32_t> Model::listed(Library library) const
{
    std::vector<std::uint32_t> ids;
    for (const Controller& c : controllers) {
        auto it = c.ids.find(library);
        if (it != c.ids.end()) ids.push_back(it->second);
    }
    return ids;
}

// Counts the drives of a span that hold data rather than mirrors or parity: 4 drives give 2 for
// RAID 10, 3 for RAID 50 and 2 for RAID 60. Mirrored and parity levels never go below 1, even for
// spans too small for the level, such as RAID 6 on 2 drives.
unsigned dataDrivesPerSpan(unsigned raid, unsigned drivesPerSpan)
{
    switch (raid) {
    case 1:
    case 10:
        return drivesPerSpan / 2 ? drivesPerSpan / 2 : 1;
    case 5:
    case 50:
        return drivesPerSpan > 1 ? drivesPerSpan - 1 : 1;
    case 6:
    case 60:
        return drivesPerSpan > 2 ? drivesPerSpan - 2 : 1;
    default:
        return drivesPerSpan;
    }
}

// Spanned levels are reduced to the level used inside one span, so 50 becomes 5. Other levels pass
// through unchanged, 17 included.
std::uint8_t primaryRaidLevel(unsigned raid)
{
    switch (raid) {
    case 10:
        return 1;
    case 50:
        return 5;
    case 60:
        return 6;
    default:
        return static_cast<std::uint8_t>(raid);
    }
}

// Missing members each level survives per span.
static unsigned tolerance(unsigned raid, unsigned drivesPerSpan)
{
    // The answer rests on the number of members alone, not on which ones are gone: a mirrored span
    // of 4 gives 2, a RAID 5 span of any size gives 1. Levels without redundancy, such as RAID 0,
    // reach the default and give 0.
    switch (raid) {
    case 1:
    case 10:
        return drivesPerSpan / 2;
    case 5:
    case 50:
        return 1;
    case 6:
    case 60:
        return 2;
    case 17:
        return 1;  // a RAID 1E volume holds each block on two neighbouring drives
    default:
        return 0;
    }
}

// Reconstruction is recorded on the virtual drive, not on the array, so an array counts as
// reconstructing when at least one virtual drive lying on it has a Recon operation. An "expansion"
// in the topology creates exactly such an entry.
bool arrayReconstructing(const Controller& controller, std::uint16_t ref)
{
    for (const VirtualDrive& v : controller.virtualDrives)
        if (v.operations.count(LdOp::Recon) != 0 && std::find(v.arrays.begin(), v.arrays.end(), ref) != v.arrays.end())
            return true;
    return false;
}

// Rates each array the virtual drive spans and returns the worst rating. With RAID 50 over two
// arrays of three drives, one missing drive makes its array DEGRADED while the other stays
// OPTIMAL, so the whole is DEGRADED. The result is returned and not stored; the caller has to
// assign it.
std::uint8_t computeLdState(const Controller& controller, const VirtualDrive& vd)
{
    std::uint8_t worst = ld_state::OPTIMAL;
    for (std::uint16_t ref : vd.arrays) {
        const Array* a = nullptr;
        for (const Array& candidate : controller.arrays)
            if (candidate.ref == ref) a = &candidate;
        // A span whose array does not exist holds none of its data, so no other span can improve
        // the result.
        if (a == nullptr) return ld_state::OFFLINE;
        unsigned missing = 0;
        for (std::uint16_t id : a->drives) {
            const Drive* d = nullptr;
            for (const Drive& candidate : controller.drives)
                if (candidate.deviceId == id) d = &candidate;
            // Anything short of a present, online drive counts as missing, so a member still in
            // rebuild keeps the virtual drive degraded until its state becomes ONLINE. An id with
            // no matching drive counts too.
            if (d == nullptr || !d->present || d->missing || d->state != pd_state::ONLINE) ++missing;
        }
        std::uint8_t state = ld_state::OPTIMAL;
        // RAID 6 shows all four outcomes: no member missing is optimal, one is partially degraded,
        // two is degraded and three is offline. RAID 0 tolerates none, so a single missing member
        // goes straight to offline.
        if (missing > tolerance(vd.raid, unsigned(a->drives.size())))
            state = ld_state::OFFLINE;
        else if (missing > 0)
            state = (vd.raid == 6 || vd.raid == 60) && missing == 1 ? ld_state::PARTIALLY_DEGRADED : ld_state::DEGRADED;
        // Taking the minimum as the worse state relies on the ld_state values rising from OFFLINE
        // to OPTIMAL; changing their order would break this line.
        worst = std::min(worst, state);
    }
    return worst;
}

// Says why two drives may not share an array, or NONE if they may. The checks run in a fixed order
// and the first obstacle is reported, so an SSD and a hard disk that also differ in block size
// give HDD_SSD on a controller without ssdHddMix.
DriveMix driveMix(const Controller& c, const Drive& a, const Drive& b)
{
    const bool nvmeA = a.interface == "NVMe", nvmeB = b.interface == "NVMe";
    // NVMe next to SAS or SATA is refused whatever the controller's mix flags say.
    if (nvmeA != nvmeB) return DriveMix::NVME;
    if (a.media != b.media && !c.ssdHddMix) return DriveMix::HDD_SSD;
    // The code is picked by the media of the first drive. Where ssdHddMix lets an SSD and a hard
    // disk get this far, swapping the arguments can therefore change the answer.
    if (!nvmeA && a.interface != b.interface && !c.sasSataMix)
        return a.media == "SSD" ? DriveMix::SSD_SAS_SATA : DriveMix::HDD_SAS_SATA;
    if (a.blockSize != b.blockSize) return DriveMix::BLOCK_SIZE;
    return DriveMix::NONE;
}

// Decides whether a drive can be taken for data. Reasons that lie in the drive's present condition
// give STATE and are tested before its kind and size, so a busy drive that is also too small
// reports STATE. A null `like` skips the comparison with another drive, and a leastBlocks of 0
// accepts every size.
DataFit dataFit(const Controller& c, const Drive& d, const Drive* like, std::uint64_t leastBlocks)
{
    // Membership is looked up in the arrays instead of being inferred from the drive state,
    // because reading a topology leaves an array's drives in whatever state they were given.
    const bool member = std::any_of(c.arrays.begin(), c.arrays.end(), [&](const Array& a) {
        return std::find(a.drives.begin(), a.drives.end(), d.deviceId) != a.drives.end();
    });
    // Covers the controller's own spares. Spares and members of a foreign configuration are caught
    // by the drive's foreign flag further down.
    const bool spare =
        std::any_of(c.spares.begin(), c.spares.end(), [&](const Spare& s) { return s.deviceId == d.deviceId; });
    // A patrol read gives way to what the drive is asked to take.
    const bool busy = std::any_of(d.operations.begin(), d.operations.end(),
                                  [](const std::pair<const PdOp, Progress>& op) { return op.first != PdOp::Patrol; });
    // Every one of these has to be clear at once. A foreign drive, for instance, may well be
    // UNCONFIGURED_GOOD and still be refused here.
    if (!d.present || d.deviceType != 0 || d.state != pd_state::UNCONFIGURED_GOOD || member || spare || busy ||
        d.foreign || d.removalPrepared || d.security == Drive::Security::Locked)
        return DataFit::STATE;
    // The reference drive goes first into driveMix. Size is compared by arrayBlocks(), the same
    // measure that perDriveBlocks and placeVirtualDrives use.
    if ((like != nullptr && driveMix(c, *like, d) != DriveMix::NONE) || c.arrayBlocks(d) < leastBlocks)
        return DataFit::KIND;
    return DataFit::FITS;
}

// --- topology reading --------------------------------------------------------

namespace {

// Reads a count or an address from a JSON integer or from text. Text makes hexadecimal possible,
// which JSON numbers lack. Fractions are refused, even 5.0, as are null and booleans; `what` names
// the value in the error.
std::uint64_t number(const json& value, const char* what)
{
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // Non-negative integers parsed from JSON text are stored as unsigned and were taken above.
    // Values built in code from a signed int arrive here instead, and negative ones fall through
    // to the error.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        std::size_t used = 0;
        std::uint64_t parsed = 0;
        try {
            // Base 0 lets the prefix choose the base: "0x1F" is 31, "31" is 31 and "010" is octal
            // 8.
            parsed = std::stoull(text, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        // The whole text has to be consumed. For "12x" the conversion stops after 2 of 3
        // characters and the value is refused; an empty text makes stoull throw, which leaves used
        // at 0.
        if (used == text.size() && used != 0) return parsed;
    }
    throw std::runtime_error(std::string("topology: ") + what + " must be a non-negative number");
}

// Reads an optional key. The limit is what makes the callers' narrowing casts keep the value: with
// a limit of 255, an input of 300 is refused instead of turning into 44. The fallback is returned
// without being compared with the limit, so it has to fit by itself.
std::uint64_t number(const json& object, const char* key, std::uint64_t fallback, std::uint64_t limit = UINT64_MAX)
{
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    const std::uint64_t value = number(*it, key);
    if (value > limit) throw std::runtime_error(std::string("topology: ") + key + " out of range");
    return value;
}

// The fallback stands in for an absent key only. A key that is present with null or a number is an
// error.
std::string text(const json& object, const char* key, const std::string& fallback)
{
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_string()) throw std::runtime_error(std::string("topology: ") + key + " must be text");
    return it->get<std::string>();
}

// What the controller logged before the server came (while it was down):
// "events"."logged", oldest first, each {"code", "class", "locale", "text",
// "sinceBoot" (seconds, stamped relative to the controller's boot)} and
// optionally "mark": "shutdown", "clear" or "boot", which makes that entry
// the controller's last one of its kind.
void seedEventLog(Controller& ctrl, const json& events)
{
    namespace detail = records::qx_evt_detail;
    // A missing list simply seeds nothing. The entries are handled in list order, so the
    // topology's order decides the sequence numbers.
    const json logged = events.value("logged", json::array());
    if (!logged.is_array()) throw std::runtime_error("topology: events.logged must be an array");
    for (const json& e : logged) {
        if (!e.is_object()) throw std::runtime_error("topology: a logged event must be an object");
        std::array<std::uint8_t, detail::SIZE> record{};
        // Worked out afresh on each pass, after the entry before has joined the log. The caller
        // sets firstSequence before calling.
        const std::uint32_t sequence = ctrl.newestSequence() + 1;
        // Limited to 24 bits because the top byte of the time stamp is taken by the 0xFF marker
        // set further down.
        const std::uint32_t sinceBoot = static_cast<std::uint32_t>(number(e, "sinceBoot", 0, 0xFFFFFF));
        const std::uint32_t code = static_cast<std::uint32_t>(number(e, "code", 0, 0xFFFFFFFF));
        const std::uint16_t locale = static_cast<std::uint16_t>(number(e, "locale", 0, 0xFFFF));
        const std::int64_t eventClass = e.value("class", std::int64_t(0));
        // Checked before the narrowing cast, so a class of 200 is refused instead of becoming -56.
        if (eventClass < -128 || eventClass > 127) throw std::runtime_error("topology: an event class is 8 bits");
        const std::string description = text(e, "text", "");
        if (ctrl.kind == Kind::GEN8) {
            // Stamped in milliseconds since the controller started.
            const gen8::Gen8Stamp stamp{std::uint64_t(sinceBoot) * 1000, 0,
                                        gen8::gen8Severity(std::int8_t(eventClass))};
            // The Gen8 builder fills the whole record. Both branches end in the same fixed-size
            // array, so the log holds a single record type for all kinds of controller.
            record = gen8::buildEvent(ctrl, sequence, code, locale, 0, nullptr, 0, stamp, description);
        } else {
            // The record started out zeroed, so fields that are not written here stay 0.
            records::put(record.data(), detail::sequenceNumber, sequence);
            // The 0xFF top byte marks the stamp as seconds since boot: 60 seconds becomes
            // 0xFF00003C.
            records::put(record.data(), detail::timeStamp, 0xFF000000u | sinceBoot);
            records::put(record.data(), detail::code, code);
            records::put(record.data(), detail::locale, locale);
            records::put(record.data(), detail::eventClass, std::uint8_t(std::int8_t(eventClass)));
            // At most width - 1 bytes are copied, which keeps the last byte of the zeroed field as
            // terminator. Longer descriptions are cut without an error.
            std::memcpy(record.data() + detail::description.offset, description.data(),
                        std::min<std::size_t>(description.size(), detail::description.width - 1));
        }
        ctrl.log.push_back(record);
        const std::string mark = text(e, "mark", "");
        // If several entries carry the same mark, the last one in the list wins. A "boot" mark
        // replaces the default that readController set beforehand.
        if (mark == "shutdown") ctrl.lastShutdown = sequence;
        else if (mark == "clear") ctrl.lastClear = sequence;
        else if (mark == "boot") ctrl.lastBoot = sequence;
        else if (!mark.empty()) throw std::runtime_error("topology: an event mark is shutdown, clear or boot");
    }
}


// Only JSON true and false are accepted; 0, 1 or "true" as text raise an error.
bool flag(const json& object, const char* key, bool fallback)
{
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_boolean()) throw std::runtime_error(std::string("topology: ") + key + " must be true or false");
    return it->get<bool>();
}

// Returns a reference into `object`, or to a shared empty list when the key is absent, so callers
// can loop without testing for the key. The object has to outlive the reference.
const json& list(const json& object, const char* key)
{
    // Allocated once and never freed, so the reference stays valid even while static objects are
    // being destroyed at exit.
    static const json& empty = *new json(json::array());
    auto it = object.find(key);
    if (it == object.end()) return empty;
    if (!it->is_array()) throw std::runtime_error(std::string("topology: ") + key + " must be a list");
    return *it;
}

// One row of a name table. The value is kept as a 16-bit number so that drive states, virtual
// drive states and enumerators fit the same helpers.
struct Named {
    const char* name;
    std::uint16_t value;
};

// Used in both directions: lookup reads a drive's "state" with it and nameOf writes it in
// dumpModel. Changing a spelling changes the input and the output together.
constexpr Named PD_STATES[] = {
    {"unconfigured", pd_state::UNCONFIGURED_GOOD},
    {"unconfiguredBad", pd_state::UNCONFIGURED_BAD},
    {"hotspare", pd_state::HOT_SPARE},
    {"offline", pd_state::OFFLINE},
    {"failed", pd_state::FAILED},
    {"rebuild", pd_state::REBUILD},
    {"online", pd_state::ONLINE},
    {"copyback", pd_state::COPYBACK},
    {"jbod", pd_state::JBOD},
};

// Serves ldStateByName only. A topology does not give a virtual drive's state, since
// computeLdState works it out, and dumpModel writes it as a number.
constexpr Named LD_STATES[] = {
    {"offline", ld_state::OFFLINE},
    {"partiallyDegraded", ld_state::PARTIALLY_DEGRADED},
    {"degraded", ld_state::DEGRADED},
    {"optimal", ld_state::OPTIMAL},
};

// The default kind "QX" in readController has to remain one of these names.
constexpr Named KINDS[] = {
    {"QX", std::uint16_t(Kind::QX)},   {"SWR", std::uint16_t(Kind::SWR)}, {"IT", std::uint16_t(Kind::IT)},
    {"IR3", std::uint16_t(Kind::IR3)}, {"IR2", std::uint16_t(Kind::IR2)}, {"GEN8", std::uint16_t(Kind::GEN8)},
};

// The older libraries a controller can also be listed by.
constexpr Named LIBRARIES[] = {
    {"QX", std::uint16_t(Library::QX)},   {"IT", std::uint16_t(Library::IT)},     {"IR3", std::uint16_t(Library::IR3)},
    {"IR2", std::uint16_t(Library::IR2)}, {"GEN8", std::uint16_t(Library::GEN8)},
};

// The lenient search: an unknown name returns false and leaves `value` untouched, so the caller
// decides what to do. lookup below throws instead.
template <std::size_t N, typename T>
bool findNamed(const Named (&table)[N], const std::string& name, T& value)
{
    for (const Named& row : table)
        if (name == row.name) {
            value = static_cast<T>(row.value);
            return true;
        }
    return false;
}

// The strict search for topology input. `what` goes into the error message together with the name
// that was not found.
template <std::size_t N>
std::uint16_t lookup(const Named (&table)[N], const std::string& name, const char* what)
{
    for (const Named& row : table)
        if (name == row.name) return row.value;
    throw std::runtime_error(std::string("topology: unknown ") + what + " \"" + name + "\"");
}

// The reverse search. A value without a row gives "unknown" rather than an error, so a dump still
// succeeds.
template <std::size_t N>
const char* nameOf(const Named (&table)[N], std::uint16_t value)
{
    for (const Named& row : table)
        if (row.value == value) return row.name;
    return "unknown";
}

// Serves the controller's own arrays and those of a foreign configuration. Whether the listed
// drives exist is not tested here; placeVirtualDrives does that once the drives are known.
Array readArray(const json& a)
{
    Array array;
    array.ref = static_cast<std::uint16_t>(number(a, "ref", 0, 0xFFFE));
    for (const json& id : list(a, "drives"))
        array.drives.push_back(static_cast<std::uint16_t>(number(id, "array drive")));
    // A missing "drives" list counts as empty and is refused as well.
    if (array.drives.empty() || array.drives.size() > 32)
        throw std::runtime_error("topology: an array holds 1 to 32 drives");
    return array;
}

// Reads the description alone, for own and foreign virtual drives. References to arrays and added
// drives are checked later by placeVirtualDrives and readController, which have the objects to
// compare with, and the state is computed afterwards.
VirtualDrive readVirtualDrive(const json& v)
{
    VirtualDrive vd;
    vd.targetId = static_cast<std::uint8_t>(number(v, "targetId", 0, 255));
    vd.raid = static_cast<unsigned>(number(v, "raid", 0, 60));
    // The limit of 60 above bounds the number, while this set picks out the supported levels, so 7
    // passes the first test and fails here. Level 17 passes for now; readController ties it to IR3
    // for the controller's own virtual drives.
    static const std::set<unsigned>& levels = *new std::set<unsigned>{0, 1, 5, 6, 10, 17, 50, 60};
    if (!levels.count(vd.raid)) throw std::runtime_error("topology: unsupported RAID level");
    for (const json& ref : list(v, "arrays"))
        vd.arrays.push_back(static_cast<std::uint16_t>(number(ref, "virtual drive array")));
    if (vd.arrays.empty() || vd.arrays.size() > 8)
        throw std::runtime_error("topology: a virtual drive spans 1 to 8 arrays");
    // 0 means that no size was named, and placeVirtualDrives then works out a share of the free
    // space.
    vd.blocksPerDrive = number(v, "blocksPerDrive", 0);
    vd.stripe = static_cast<std::uint8_t>(number(v, "stripe", 7, 15));
    vd.name = text(v, "name", "");
    // Cuts names to 15 characters. Shorter names are not padded, because the new size is the
    // smaller of the two.
    vd.name.resize(std::min<std::size_t>(vd.name.size(), 15));
    vd.label = text(v, "label", "");
    if (!knownLabel(vd.label)) throw std::runtime_error("topology: unknown disk label " + vd.label);
    vd.epd = flag(v, "epd", false);
    vd.ssdCache = flag(v, "ssdCache", false);
    vd.encryption = flag(v, "encrypted", false) ? 1 : 0;
    vd.ssdCached = flag(v, "ssdCached", false);
    vd.hidden = flag(v, "hidden", false);
    vd.piType = static_cast<std::uint8_t>(number(v, "piType", 0, 7));
    vd.patrolReadExcluded = flag(v, "patrolReadExcluded", false);
    vd.gapBefore = number(v, "gapBefore", 0);
    vd.secured = flag(v, "secured", false);
    if (vd.epd && (vd.raid != 0 || vd.arrays.size() != 1))
        throw std::runtime_error("topology: an enhanced drive is RAID 0 over one array");
    // An expansion already running: the drives it adds, how far it has
    // come and the pace it keeps.
    if (v.contains("expansion")) {
        // An expansion widens a single array, so spans are refused here. Whether the added drives
        // are free is checked in readController.
        const json& e = v["expansion"];
        if (vd.arrays.size() != 1) throw std::runtime_error("topology: an expansion runs on a drive of one array");
        for (const json& id : list(e, "adding")) vd.adding.push_back(static_cast<std::uint16_t>(number(id, "added drive")));
        if (vd.adding.empty()) throw std::runtime_error("topology: an expansion adds a drive");
        Progress p;
        p.progress = static_cast<std::uint32_t>(number(e, "progress", 0, 65534));
        p.elapsed = static_cast<std::uint32_t>(number(e, "elapsed", 0, 0xFFFFFFFF));
        p.pace = static_cast<std::uint32_t>(number(e, "pace", 0, 65535));
        // Filing the progress under Recon is what makes arrayReconstructing report the array.
        vd.operations[LdOp::Recon] = p;
    }
    return vd;
}

// Blocks per drive left unassigned on an array are shared out evenly among
// the virtual drives that name no size of their own.
void placeVirtualDrives(Controller& c, std::vector<VirtualDrive>& vds, const std::vector<Array>& arrays)
{
    // This pass has to come first. The loop below walks the arrays, so a virtual drive on an
    // unknown array would otherwise keep a size of 0 without any error.
    for (const VirtualDrive& vd : vds)
        for (std::uint16_t ref : vd.arrays)
            if (std::none_of(arrays.begin(), arrays.end(), [&](const Array& a) { return a.ref == ref; }))
                throw std::runtime_error("topology: virtual drive on an unknown array");
    // For a smallest member of 1000 blocks, one virtual drive of 300 with a gap of 100 and two
    // without a size, taken is 400 and the two get (1000 - 400) / 2 = 300 each.
    for (const Array& a : arrays) {
        std::uint64_t smallest = UINT64_MAX;
        for (std::uint16_t id : a.drives) {
            const Drive* d = c.drive(id);
            // This refusal covers each drive id of each array passed in, which is why
            // readController can use the result of ctrl.drive(id) for foreign arrays without
            // testing for null.
            if (d == nullptr) throw std::runtime_error("topology: array names an unknown drive");
            smallest = std::min(smallest, c.arrayBlocks(*d));
        }
        std::uint64_t taken = 0;
        unsigned unsized = 0;
        for (const VirtualDrive& vd : vds) {
            if (std::find(vd.arrays.begin(), vd.arrays.end(), a.ref) == vd.arrays.end()) continue;
            // Gaps count for virtual drives without a size too, so they reduce the share that is
            // handed out below.
            taken += vd.gapBefore;
            if (vd.blocksPerDrive)
                taken += vd.blocksPerDrive;
            else
                ++unsized;
        }
        // Also keeps the subtraction below from wrapping around. Filling the array exactly is
        // allowed.
        if (taken > smallest) throw std::runtime_error("topology: virtual drives exceed their array");
        // The totals stay fixed during this loop, so all unsized drives get the same share and a
        // remainder stays free: 1000 blocks for three give 333 each, with 1 left. A spanned
        // virtual drive gets its size from the first of its arrays in the list; on later arrays
        // that size counts as given, and a smaller array can still refuse it.
        for (VirtualDrive& vd : vds)
            if (!vd.blocksPerDrive && unsized &&
                std::find(vd.arrays.begin(), vd.arrays.end(), a.ref) != vd.arrays.end())
                vd.blocksPerDrive = (smallest - taken) / unsized;
    }
}

}  // namespace

// Adjusts the erase methods the drive already holds to its media and security, so both have to be
// set before the call. It adds to the list instead of rebuilding it: calling it twice on an SSD
// would enter the three extra methods twice.
void offerEraseMethods(Drive& drive)
{
    if (drive.media == "SSD") drive.eraseMethods.insert(drive.eraseMethods.end(), {{34, 0, 1}, {35}, {36}});
    // Only a self-encrypting drive can discard its key.
    if (drive.security == Drive::Security::None)
        drive.eraseMethods.erase(std::remove_if(drive.eraseMethods.begin(), drive.eraseMethods.end(),
                                                [](const EraseMethod& m) { return m.method == 32; }),
                                 drive.eraseMethods.end());
}

namespace {

// Builds one controller. `positions` is input and output: it says how many controllers each
// library lists so far and is raised here, for the second library as well if there is one.
Controller readController(const json& c, std::map<Library, unsigned>& positions)
{
    Controller ctrl;
    ctrl.kind = static_cast<Kind>(lookup(KINDS, text(c, "kind", "QX"), "controller kind"));
    const Library home = homeLibrary(ctrl.kind);
    // Gen8 controller ids are their positions in the Gen8 list.
    const std::uint32_t defaultId =
        home == Library::GEN8 ? positions[home] : (std::uint32_t(home) << 24) | positions[home];
    // The third controller of a library has position 2, so its default id is the library's number
    // in the top byte with 2 below it; for Gen8 it is plain 2. Position counts also advance for
    // controllers that name their own "libId", and clashes are found later in parseTopology.
    ctrl.ids[home] = static_cast<std::uint32_t>(number(c, "libId", defaultId, 0xFFFFFFFF));
    // Raised before the defaults for the serial number and SAS address are made, so those count
    // from 1: the first controller of a library is "SIMCTRL1".
    ++positions[home];
    if (c.contains("alsoListedBy")) {
        const json& alias = c["alsoListedBy"];
        const Library other = static_cast<Library>(lookup(LIBRARIES, text(alias, "library", ""), "library"));
        if (other == home) throw std::runtime_error("topology: alsoListedBy names the controller's own library");
        if (other == Library::GEN8 || home == Library::GEN8)
            throw std::runtime_error("topology: a Gen8 controller is listed by the Gen8 library only");
        // The alias takes a place in the other library's list, which shifts the default ids of
        // controllers that follow there.
        const std::uint32_t otherDefault = (std::uint32_t(other) << 24) | positions[other];
        ctrl.ids[other] = static_cast<std::uint32_t>(number(alias, "libId", otherDefault, 0xFFFFFFFF));
        ++positions[other];
    }
    // An SWR controller defaults to the first known software-RAID name, so a topology that names
    // no product passes the check below.
    const std::string defaultProduct =
        ctrl.kind == Kind::SWR ? records::SOFTWARE_RAID_PRODUCTS[0] : "SIM-" + text(c, "kind", "QX");
    ctrl.product = text(c, "product", defaultProduct);
    // This check and the next make the product name tell SWR and QX apart, two kinds that are
    // listed by the same library.
    if (ctrl.kind == Kind::SWR && !records::isSoftwareRaidProduct(ctrl.product.c_str()))
        throw std::runtime_error("topology: an SWR controller needs a software-RAID product name");
    if (ctrl.kind == Kind::QX && records::isSoftwareRaidProduct(ctrl.product.c_str()))
        throw std::runtime_error("topology: a QX controller cannot carry a software-RAID product name");
    ctrl.serial = text(c, "serial", "SIMCTRL" + std::to_string(positions[home]));
    ctrl.package = text(c, "package", ctrl.package);
    // Overlong text is cut to 31 characters without an error.
    ctrl.driverVersion = text(c, "driverVersion", ctrl.driverVersion).substr(0, 31);
    ctrl.latencyUs = static_cast<std::uint32_t>(number(c, "latencyUs", 0, 600000000));
    ctrl.failStatus = static_cast<std::uint32_t>(number(c, "failStatus", 0, 0xFFFFFFFF));
    // A clock that has drifted from the host's by this many seconds.
    if (c.contains("clockOffset") && c["clockOffset"].is_number_integer())
        ctrl.clockOffset = c["clockOffset"].get<std::int64_t>();
    ctrl.cacheMemoryMb = static_cast<std::uint32_t>(number(c, "cacheMemory", 0, 0xFFFFFFFF));
    if (c.contains("naming")) {
        const json& naming = c["naming"];
        if (naming.contains("pciOemType"))
            ctrl.oemType = static_cast<std::uint8_t>(number(naming, "pciOemType", ctrl.oemType, 255));
        ctrl.hostSlot = static_cast<std::uint8_t>(number(naming, "hostSlot", 0, 255));
        ctrl.gen8Naming = static_cast<std::uint8_t>(number(naming, "gen8Byte282", 0, 255));
    }
    if (c.contains("connectors"))
        for (const json& name : c["connectors"]) {
            // Unlike the driver version or a virtual drive's name, an overlong connector name is
            // refused, not cut.
            if (!name.is_string() || name.get<std::string>().size() > 15)
                throw std::runtime_error("topology: a connector name is a text of at most 15 characters");
            ctrl.connectorNames.push_back(name.get<std::string>());
        }
    ctrl.sasAddress = number(c, "sasAddress", 0x5000000000000000ULL + positions[home]);
    ctrl.spdmTestFailed = flag(c, "spdmTestFailed", false);
    ctrl.multifunction = flag(c, "multifunction", false);
    ctrl.securityCapable = flag(c, "securityCapable", false);
    // The presence of the object switches the schedule on; each of its fields has a default, so an
    // empty object means every hour.
    if (c.contains("patrolReadSchedule")) {
        const json& pr = c["patrolReadSchedule"];
        Controller::Schedule& schedule = ctrl.patrolReadSchedule;
        schedule.enabled = true;
        schedule.startMs = number(pr, "start", 0);
        const std::string every = text(pr, "frequency", "hourly");
        const char* const FREQUENCIES[] = {"hourly", "daily", "weekly"};
        // The stored value is the list position plus 1: hourly 1, daily 2, weekly 3. That leaves 0
        // to mean that no name matched, which the next test turns into an error.
        for (std::uint8_t i = 0; i < 3; ++i)
            if (every == FREQUENCIES[i]) schedule.frequency = std::uint8_t(i + 1);
        if (schedule.frequency == 0) throw std::runtime_error("topology: a schedule runs hourly, daily or weekly");
        schedule.interval = static_cast<std::uint16_t>(number(pr, "interval", 1, 0xFFFF));
        schedule.maxConcurrency = static_cast<std::uint16_t>(number(pr, "maxConcurrency", 0, 0xFFFF));
        schedule.includeSsd = flag(pr, "includeSSD", false);
    }
    if (c.contains("pci")) {
        const json& pci = c["pci"];
        ctrl.pciBus = static_cast<std::uint32_t>(number(pci, "bus", 0, 0xFFFFFFFF));
        ctrl.pciDevice = static_cast<std::uint8_t>(number(pci, "device", 0, 255));
        ctrl.pciFunction = static_cast<std::uint8_t>(number(pci, "function", 0, 255));
    }
    ctrl.gen8MaxLds = static_cast<std::uint16_t>(number(c, "gen8MaxLds", 0, 0xFFFF));
    ctrl.decimalSizes = flag(c, "decimalSizes", false);
    ctrl.sasSataMix = flag(c, "sasSataMix", false);
    ctrl.ssdHddMix = flag(c, "ssdHddMix", false);
    ctrl.extendedConfig = flag(c, "extendedConfig", false);
    ctrl.extendedEnclosures = flag(c, "extendedEnclosures", false);
    ctrl.multipath = flag(c, "multipath", false);
    ctrl.pinnedCache = flag(c, "pinnedCache", false);
    ctrl.maxLdsPerArray = static_cast<std::uint8_t>(number(c, "maxLdsPerArray", ctrl.raidCapable() ? 16 : 0, 255));
    ctrl.alarmEnabled = flag(c, "alarm", true);
    ctrl.alarmHardware = flag(c, "alarmHardware", false);
    ctrl.maxTransportableVds = static_cast<std::uint8_t>(number(c, "maxTransportableVDs", 0, 255));
    ctrl.deviceId = static_cast<std::uint16_t>(number(c, "deviceId", ctrl.deviceId, 0xFFFF));
    ctrl.subDeviceId = static_cast<std::uint16_t>(number(c, "subDeviceId", ctrl.subDeviceId, 0xFFFF));
    ctrl.chipRevision = text(c, "chipRevision", ctrl.chipRevision).substr(0, 2);
    // 2023-02-12 and 2024-05-01 unless the topology says otherwise.
    ctrl.mfgDate = static_cast<std::uint16_t>(number(c, "mfgDate", 0x2E4C, 0xFFFF));
    // Both dates keep the years since 2000 in the top seven bits, the month in the next four and
    // the day in the low five: 24 << 9 | 5 << 5 | 1 is 0x30A1.
    ctrl.reworkDate = static_cast<std::uint16_t>(number(c, "reworkDate", 0x30A1, 0xFFFF));
    // A list in the topology replaces the default outright, and an empty one leaves the controller
    // without serials. The QX default is derived from ctrl.serial, which has been read by now.
    if (c.contains("vpdSerials")) {
        for (const json& v : list(c, "vpdSerials")) ctrl.vpdSerials.push_back(v.get<std::string>().substr(0, 32));
    } else if (ctrl.kind == Kind::QX) {
        ctrl.vpdSerials = {ctrl.serial + "-R0", ctrl.serial + "-R1", ctrl.serial + "-R2"};
    }
    // An empty list in the topology switches the QX default off.
    if (c.contains("vpdBadChecksum")) {
        for (const json& v : list(c, "vpdBadChecksum"))
            ctrl.vpdBadChecksum.push_back(static_cast<std::uint8_t>(v.get<unsigned>() & 0xFF));
    } else if (ctrl.kind == Kind::QX) {
        ctrl.vpdBadChecksum = {2};
    }
    if (c.contains("oem")) {
        // Read after "naming", so an "oem" object overrides "pciOemType", with 1 if it gives no
        // type.
        ctrl.oemType = static_cast<std::uint8_t>(number(c["oem"], "type", 1, 255));
        ctrl.subOemId = static_cast<std::uint8_t>(number(c["oem"], "subId", 0, 255));
    }
    ctrl.personality = static_cast<std::uint8_t>(number(c, "personality", 1, 255));
    ctrl.pendingPersonality = static_cast<std::uint8_t>(number(c, "pendingPersonality", 0, 255));
    ctrl.behaviorMode = static_cast<std::uint16_t>(number(c, "behaviorMode", ctrl.kind == Kind::QX ? 2 : 0, 0xFFFF));
    if (ctrl.kind == Kind::QX) {
        // Two profiles, the first in use.
        ctrl.currentProfile = static_cast<std::uint16_t>(number(c, "profile", 1, 0xFFFF));
        ctrl.profiles = {{1, 240, 64, 240, 0, 0x17}, {2, 64, 32, 64, 32, 0x02}};
    }
    ctrl.properties[8] = 30;  // rebuild rate
    ctrl.properties[9] = 30;  // patrol-read rate
    ctrl.properties[10] = 30;
    ctrl.properties[11] = 30;
    ctrl.properties[12] = 30;
    // Predictive-failure polls every 5 minutes, cache flushes every 4 seconds,
    // 128 MB coercion, copyback on, two drives spun up every 12 seconds,
    // spin-down after 30 minutes, running from the primary firmware region.
    ctrl.properties[2] = 300 & 0xFF;
    // High byte of the interval in seconds, with the low byte in property 2: 300 is stored as 44
    // and 1, since 1 * 256 + 44 = 300.
    ctrl.properties[3] = 300 >> 8;
    ctrl.properties[13] = 4;
    ctrl.properties[14] = 2;
    ctrl.properties[15] = 12;
    ctrl.properties[17] = 1;
    ctrl.properties[32] = 0x03;
    ctrl.properties[36] = 0x08;
    ctrl.properties[38] = 30;
    ctrl.properties[44] = 4;
    ctrl.properties[45] = 6;
    ctrl.properties[66] = 0x03;  // SATA and SAS hard disks spin down at shutdown
    ctrl.properties[72] = 60;    // NVMe temperatures polled every minute

    // Enclosures come before the drives because each drive's "enclosure" is checked against this
    // list.
    for (const json& e : list(c, "enclosures")) {
        Enclosure encl;
        // The limit stops at 0xFFFE because a drive uses 0xFFFF to say that it sits in no
        // enclosure.
        encl.deviceId = static_cast<std::uint16_t>(number(e, "id", 0, 0xFFFE));
        encl.slots = static_cast<std::uint8_t>(number(e, "slots", 8, 255));
        // Counts from 1 in list order, as the enclosure being read has not been added yet.
        encl.position = static_cast<std::uint8_t>(number(e, "position", ctrl.enclosures.size() + 1, 255));
        encl.connector = static_cast<std::uint8_t>(number(e, "connector", 0, 255));
        // The default 0xFF matches no phy in the link step below, where connector numbers reach 5
        // at most.
        encl.partnerConnector = static_cast<std::uint8_t>(number(e, "partnerConnector", 0xFF, 255));
        const std::string type = text(e, "type", "SES");
        if (type != "SES" && type != "SGPIO") throw std::runtime_error("topology: an enclosure is SES or SGPIO");
        encl.type = type == "SGPIO" ? 3 : 2;
        // One entry per slot, so it has to follow the reading of "slots".
        encl.slotPoweredOff.assign(encl.slots, false);
        encl.subType = static_cast<std::uint8_t>(number(e, "subType", 0, 255));
        encl.voltageSensors = static_cast<std::uint8_t>(number(e, "voltageSensors", 0, 255));
        encl.partner = static_cast<std::uint16_t>(number(e, "partner", 0xFFFF, 0xFFFF));
        for (const json& name : list(e, "portNames")) encl.portNames.push_back(name.get<std::string>());
        for (const json& f : list(e, "failedNvme")) {
            Enclosure::FailedNvme failed;
            failed.slot = static_cast<std::uint16_t>(number(f, "slot", 0, 0xFFFF));
            failed.flags = static_cast<std::uint8_t>(number(f, "flags", Enclosure::FailedNvme::POSSIBLE, 255));
            failed.reason = static_cast<std::uint8_t>(number(f, "reason", 1, 255));
            failed.connector = static_cast<std::uint8_t>(number(f, "connector", 0, 255));
            // 0xFFFF means that the failed device has no id, and the uniqueness check after the
            // drives skips it.
            failed.deviceId = static_cast<std::uint16_t>(number(f, "deviceId", 0xFFFF, 0xFFFF));
            failed.blocks = number(f, "blocks", failed.blocks);
            encl.failedNvme.push_back(failed);
        }
        ctrl.enclosures.push_back(encl);
    }
    // Collects the ids in use on this controller. The failed NVMe devices are added after the
    // drives, so the two groups cannot share an id either.
    std::set<std::uint16_t> ids;
    for (const json& d : list(c, "drives")) {
        Drive drive;
        drive.deviceId = static_cast<std::uint16_t>(number(d, "deviceId", 0, 0xFFFE));
        if (!ids.insert(drive.deviceId).second) throw std::runtime_error("topology: duplicate drive id");
        drive.enclosure = static_cast<std::uint16_t>(number(d, "enclosure", 0xFFFF, 0xFFFF));
        drive.slot = static_cast<std::uint8_t>(number(d, "slot", 0, 255));
        drive.deviceType = static_cast<std::uint8_t>(number(d, "deviceType", 0, 31));
        // 0xFFFF marks a directly attached drive, which needs no enclosure; any other number has
        // to name one read above.
        if (drive.enclosure != 0xFFFF &&
            std::none_of(ctrl.enclosures.begin(), ctrl.enclosures.end(),
                         [&](const Enclosure& e) { return e.deviceId == drive.enclosure; }))
            throw std::runtime_error("topology: drive in an unknown enclosure");
        drive.media = text(d, "media", "HDD");
        drive.interface = text(d, "interface", "SAS");
        // The default is 1953525168 blocks of 512 bytes, or 1000204886016 bytes, about 1 TB.
        drive.blocks = number(d, "blocks", 1953525168ULL);
        drive.blockSize = static_cast<std::uint16_t>(number(d, "blockSize", 512, 65535));
        drive.state = lookup(PD_STATES, text(d, "state", "unconfigured"), "drive state");
        drive.vendor = text(d, "vendor", drive.vendor);
        // The default depends on the media, so "media" has to be read first.
        drive.product = text(d, "product", drive.media == "SSD" ? "SIM-SSD" : "SIM-HDD");
        drive.serial = text(d, "serial", "SIMPD" + std::to_string(drive.deviceId));
        drive.sasAddress = number(d, "sasAddress", driveSasAddress(drive.deviceId));
        drive.foreign = flag(d, "foreign", false);
        drive.foreignKey = flag(d, "foreignKey", false);
        drive.temperature = static_cast<std::uint8_t>(number(d, "temperature", 32, 200));
        // 1: in power save (spun down).
        drive.powerState = static_cast<std::uint8_t>(number(d, "powerState", 0, 1));
        drive.mediaErrors = static_cast<std::uint32_t>(number(d, "mediaErrors", 0, 0xFFFFFFFF));
        drive.physicalBlockSize = static_cast<std::uint16_t>(number(d, "physicalBlockSize", 0, 65535));
        drive.paths = static_cast<std::uint8_t>(number(d, "paths", 1, 2));
        drive.port = static_cast<std::uint8_t>(number(d, "port", 0, 15));
        static const std::map<std::string, Drive::Security>& SECURITY =
            *new std::map<std::string, Drive::Security>{{"none", Drive::Security::None},
                                                        {"capable", Drive::Security::Capable},
                                                        {"enabled", Drive::Security::Enabled},
                                                        {"locked", Drive::Security::Locked}};
        const auto security = SECURITY.find(text(d, "security", "none"));
        if (security == SECURITY.end()) throw std::runtime_error("topology: unknown drive security");
        drive.security = security->second;
        drive.keyId = text(d, "keyId", "");
        drive.psid = text(d, "psid", "");
        drive.smart = flag(d, "smart", false);
        drive.serialPage = flag(d, "serialPage", true);
        if (d.contains("wear")) {
            drive.wearGauge = true;
            drive.percentUsed = static_cast<std::uint8_t>(number(d["wear"], "percentUsed", 0, 255));
            drive.daysLeft = static_cast<std::uint16_t>(number(d["wear"], "daysLeft", 0, 65535));
        }
        drive.firmware = text(d, "firmware", drive.firmware);
        for (const json& n : list(d, "namespaces")) {
            Namespace ns;
            ns.id = static_cast<std::uint32_t>(number(n, "id", 1, 0xFFFFFFFF));
            // A namespace that names no size covers the whole drive.
            ns.blocks = number(n, "blocks", drive.blocks);
            ns.format = static_cast<std::uint8_t>(number(n, "format", 1, 8));
            drive.namespaces.push_back(ns);
        }
        // Runs after media and security are known, since both shape the list.
        offerEraseMethods(drive);
        if (d.contains("eraseMethods")) {
            // A list in the topology replaces the derived methods completely, so it can also offer
            // one that the drive's media or security would rule out.
            drive.eraseMethods.clear();
            for (const json& m : list(d, "eraseMethods")) {
                EraseMethod method;
                method.method = static_cast<std::uint8_t>(number(m, "method", 0, 255));
                method.flag13 = static_cast<std::uint8_t>(number(m, "flag13", 0, 255));
                method.flag14 = static_cast<std::uint8_t>(number(m, "flag14", 0, 255));
                method.uninterrupted = static_cast<std::uint8_t>(number(m, "uninterrupted", 0, 255));
                method.passCount = static_cast<std::uint8_t>(number(m, "passCount", 0, 31));
                method.invert = flag(m, "invert", false);
                drive.eraseMethods.push_back(method);
            }
        }
        drive.label = text(d, "label", "");
        if (!knownLabel(drive.label)) throw std::runtime_error("topology: unknown disk label " + drive.label);
        ctrl.drives.push_back(drive);
    }
    // Done once all drives are in the set, so a clash is found wherever the drive stands in the
    // list. Inserting as it goes also catches two failed devices that share an id.
    for (const Enclosure& e : ctrl.enclosures)
        for (const Enclosure::FailedNvme& f : e.failedNvme)
            if (f.deviceId != 0xFFFF && !ids.insert(f.deviceId).second)
                throw std::runtime_error("topology: a failed NVMe device's id is another drive's");
    // Empty lists are accepted on any kind of controller; only actual entries need one that holds
    // volumes.
    if (!ctrl.holdsVolumes() && (!list(c, "arrays").empty() || !list(c, "virtualDrives").empty()))
        throw std::runtime_error("topology: only QX, SWR, GEN8 and IR3 controllers hold arrays");
    for (const json& a : list(c, "arrays")) ctrl.arrays.push_back(readArray(a));
    for (const json& v : list(c, "virtualDrives")) {
        ctrl.virtualDrives.push_back(readVirtualDrive(v));
        const unsigned raid = ctrl.virtualDrives.back().raid;
        const bool irLevel = raid == 0 || raid == 1 || raid == 17;
        // IR3 takes levels 0, 1 and 17 and nothing else, while the other kinds take anything but
        // 17: level 5 on IR3 and level 17 on QX both fail here, and level 5 on QX passes.
        if (ctrl.kind == Kind::IR3 ? !irLevel : raid == 17)
            throw std::runtime_error("topology: RAID 1E (17) is an IR3 level; IR3 holds RAID 0, 1 and 1E only");
        // The exclusion is kept in the patrol-read schedule too, by target id.
        if (ctrl.virtualDrives.back().patrolReadExcluded)
            ctrl.patrolRead.schedule.excluded.push_back(ctrl.virtualDrives.back().targetId);
    }
    // Needs the full list of virtual drives, because the free space of an array is shared among
    // all those without a size.
    placeVirtualDrives(ctrl, ctrl.virtualDrives, ctrl.arrays);
    for (VirtualDrive& vd : ctrl.virtualDrives) {
        // A drive an expansion adds already holds its part of the data.
        for (std::uint16_t id : vd.adding) {
            Drive* d = ctrl.drive(id);
            const bool inArray = std::any_of(ctrl.arrays.begin(), ctrl.arrays.end(), [&](const Array& a) {
                return std::find(a.drives.begin(), a.drives.end(), id) != a.drives.end();
            });
            // An added drive must exist and must not yet belong to one of the controller's arrays;
            // it stays listed in `adding` only.
            if (d == nullptr || inArray) throw std::runtime_error("topology: an expansion adds a free drive");
            d->state = pd_state::ONLINE;
        }
        // The state follows from the members: a RAID 5 drive with one failed member is loaded as
        // degraded without the topology saying so.
        vd.state = computeLdState(ctrl, vd);
    }
    // Serves own and foreign spares alike. It turns the named drive into a hot spare as a side
    // effect and throws if there is no such drive, so callers can use the drive afterwards without
    // a null test.
    const auto readSpare = [&ctrl](const json& s) {
        Spare spare;
        spare.deviceId = static_cast<std::uint16_t>(number(s, "deviceId", 0, 0xFFFE));
        // Any type other than "dedicated" makes a global spare.
        spare.dedicated = text(s, "type", "global") == "dedicated";
        for (const json& ref : list(s, "arrays"))
            spare.arrays.push_back(static_cast<std::uint16_t>(number(ref, "spare array")));
        Drive* d = ctrl.drive(spare.deviceId);
        if (d == nullptr) throw std::runtime_error("topology: spare names an unknown drive");
        d->state = pd_state::HOT_SPARE;
        return spare;
    };
    for (const json& s : list(c, "spares")) ctrl.spares.push_back(readSpare(s));
    for (const json& f : list(c, "foreign")) {
        ForeignConfig foreign;
        for (const json& a : list(f, "arrays")) foreign.arrays.push_back(readArray(a));
        for (const json& v : list(f, "virtualDrives")) foreign.virtualDrives.push_back(readVirtualDrive(v));
        // Foreign virtual drives are sized against the foreign arrays alone. The call also proves
        // that the arrays' drives exist, which the marking below depends on.
        placeVirtualDrives(ctrl, foreign.virtualDrives, foreign.arrays);
        for (const Array& a : foreign.arrays)
            for (std::uint16_t id : a.drives) ctrl.drive(id)->foreign = true;
        for (const json& s : list(f, "spares")) {
            foreign.spares.push_back(readSpare(s));
            ctrl.drive(foreign.spares.back().deviceId)->foreign = true;
        }
        // Keyed by drive id, so a repeated id keeps the last reason given.
        for (const json& n : list(f, "nonImportable"))
            foreign.nonImportable[static_cast<std::uint16_t>(number(n, "deviceId", 0, 0xFFFE))] =
                static_cast<std::uint32_t>(number(n, "reason", 0, 0xFFFFFFFF));
        foreign.incomplete = flag(f, "incomplete", false);
        ctrl.foreign.push_back(foreign);
    }
    if (c.contains("energyPack")) {
        const json& e = c["energyPack"];
        ctrl.energyPack.present = true;
        std::uint8_t type = 6;
        // The type may be a number up to 7 or a text. "battery" gives 5; another text, or no type
        // at all, keeps 6, the supercap.
        if (e.contains("type") && e["type"].is_number())
            type = static_cast<std::uint8_t>(number(e, "type", 6, 7));
        else if (text(e, "type", "supercap") == "battery")
            type = 5;
        shapeEnergyPack(ctrl.energyPack, type, static_cast<std::uint8_t>(number(e, "subType", 0, 255)));
        ctrl.energyPack.temperature = static_cast<std::uint16_t>(number(e, "temperature", 30, 200));
    }
    // Software RAID and Gen8 controllers get no phys or lanes by default, but a topology can still
    // give them up to 24.
    const bool sas = ctrl.kind != Kind::SWR && ctrl.kind != Kind::GEN8;
    ctrl.phys.resize(static_cast<std::size_t>(number(c, "phys", sas ? 8 : 0, 24)));
    ctrl.lanes.resize(static_cast<std::size_t>(number(c, "lanes", sas ? 8 : 0, 24)));
    for (const json& phy : list(c, "disabledPhys")) {
        const std::uint64_t index = number(phy, "disabled phy");
        // Checked before use as an index; the phys were sized just above, so this step cannot move
        // ahead of the resize.
        if (index >= ctrl.phys.size()) throw std::runtime_error("topology: a disabled phy the controller lacks");
        ctrl.phys[index].disabled = true;
    }
    // A phy links at its best rate to the enclosure on its connector, or
    // to the direct-attached drive on it.
    for (std::size_t i = 0; i < ctrl.phys.size(); ++i) {
        // A disabled phy keeps its initial rate and address, which is why the disabled list is
        // applied before this loop.
        if (ctrl.phys[i].disabled) continue;
        // Four phys form a connector, so phys 0 to 3 belong to connector 0 and 4 to 7 to connector
        // 1. If several enclosures match, the last one in the list stays.
        for (const Enclosure& e : ctrl.enclosures)
            if (e.connector == i / 4 || e.partnerConnector == i / 4) {
                ctrl.phys[i].currentRate = ctrl.phys[i].maxRate;
                // The address carries the enclosure id above the phy number: enclosure 2 on phy 5
                // gives 0x5000000B30000205.
                ctrl.phys[i].attached = 0x5000000B30000000ULL | (std::uint64_t(e.deviceId) << 8) | i;
            }
        // An attached address of 0 means that the phy is still free, so an enclosure goes before a
        // drive and the first matching drive before later ones. All four phys of a port can link
        // to the same drive. NVMe drives are left out because they do not use SAS phys.
        for (const Drive& d : ctrl.drives)
            if (d.enclosure == 0xFFFF && d.deviceType == 0 && d.interface != "NVMe" && d.port == i / 4 &&
                ctrl.phys[i].attached == 0) {
                ctrl.phys[i].currentRate = ctrl.phys[i].maxRate;
                ctrl.phys[i].attached = d.sasAddress;
            }
    }
    // Persistent ids in topology order: the Gen8 names of the same objects
    // (a logical drive keeps its one id, its target id).
    for (std::size_t i = 0; i < ctrl.drives.size(); ++i) ctrl.drives[i].persistentId = std::uint16_t(i);
    // Arrays count from 0 on their own, as drives and enclosures do, so the same number can name
    // one object of each sort.
    for (std::size_t i = 0; i < ctrl.arrays.size(); ++i) ctrl.arrays[i].persistentId = std::uint16_t(i);
    for (std::size_t i = 0; i < ctrl.enclosures.size(); ++i) ctrl.enclosures[i].persistentId = std::uint16_t(i);
    const json events = c.value("events", json::object());
    // The base is the number before the first event, so the default of 1000 starts the log at
    // 1001. The limit leaves ample room before the 32-bit counter would wrap.
    ctrl.firstSequence = static_cast<std::uint32_t>(number(events, "seqBase", 1000, 0xF0000000)) + 1;
    // Set before the log is seeded, so that an entry marked "boot" can replace it.
    ctrl.lastBoot = ctrl.firstSequence;
    seedEventLog(ctrl, events);
    return ctrl;
}

}  // namespace

// Refused values throw std::runtime_error, but the JSON library can also throw its own
// json::exception, for example when a list item is not text. loadTopology converts those; a direct
// caller has to expect both.
Model parseTopology(const json& topology)
{
    if (!topology.is_object()) throw std::runtime_error("topology: the top level must be an object");
    Model model;
    // Any text other than "wall" selects the manual clock.
    model.wallClock = text(topology, "clock", "manual") == "wall";
    model.progressPerTick = static_cast<std::uint32_t>(number(topology, "progressPerTick", 4096, 65535));
    model.secondsPerTick = static_cast<std::uint32_t>(number(topology, "secondsPerTick", 10, 86400));
    if (model.progressPerTick == 0) throw std::runtime_error("topology: progressPerTick must not be 0");
    model.latencyUs = static_cast<std::uint32_t>(number(topology, "latencyUs", 0, 10000000));
    // Shared by all controllers of this parse, so their order in the list decides their default
    // ids.
    std::map<Library, unsigned> positions;
    for (const json& c : list(topology, "controllers")) model.controllers.push_back(readController(c, positions));
    // Positions include controllers listed through "alsoListedBy". 64 are accepted, the 65th is
    // refused.
    for (const auto& entry : positions)
        if (entry.second > 64) throw std::runtime_error("topology: a library lists at most 64 controllers");
    // Explicit "libId" values can collide with each other or with default ones, which shows only
    // once all controllers are read. The same id in two different libraries is fine.
    for (Library library : {Library::QX, Library::IT, Library::IR3, Library::IR2, Library::GEN8}) {
        std::vector<std::uint32_t> ids = model.listed(library);
        std::set<std::uint32_t> unique(ids.begin(), ids.end());
        if (unique.size() != ids.size()) throw std::runtime_error("topology: two controllers share a library id");
    }
    // Seconds from 2000-01-01 local time to now: the event time stamps.
    std::tm epoch{};
    // tm_year counts from 1900, so 100 is the year 2000, and the zeroed tm_mon means January.
    epoch.tm_year = 100;
    epoch.tm_mday = 1;
    // -1 lets mktime find out for itself whether daylight saving time applied on that date.
    epoch.tm_isdst = -1;
    const std::time_t base = std::mktime(&epoch);
    const std::time_t now = std::time(nullptr);
    // A host clock set before 2000 gives 0 instead of a negative difference wrapped into a huge
    // unsigned number.
    model.timeBase = now > base ? static_cast<std::uint32_t>(now - base) : 0;
    model.epoch2000 = static_cast<std::int64_t>(base);
    return model;
}

// Two try blocks keep the messages apart: a syntax error names the file, a wrong type inside valid
// JSON does not. The std::runtime_error thrown by the parser's own checks is no json::exception
// and passes through unchanged.
Model loadTopology(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("topology: cannot read " + path);
    json topology;
    try {
        topology = json::parse(in);
    } catch (const json::exception& e) {
        throw std::runtime_error("topology: " + path + ": " + e.what());
    }
    try {
        return parseTopology(topology);
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("topology: ") + e.what());
    }
}

// On an unknown name these two return false and leave `state` as it was.
bool pdStateByName(const std::string& name, std::uint16_t& state) { return findNamed(PD_STATES, name, state); }
bool ldStateByName(const std::string& name, std::uint8_t& state) { return findNamed(LD_STATES, name, state); }

// Gives one object per record name with its patched fields inside, text or number as stored. If a
// field occurs twice in a record the later patch shows, and without patches the result is {}
// rather than null.
static nlohmann::json dumpPatches(const Patches& patches)
{
    json out = json::object();
    for (const auto& record : patches)
        for (const PatchedField& f : record.second)
            out[record.first][f.field] = f.isText ? json(f.text) : json(f.number);
    return out;
}

static const char* pdOpName(PdOp op)
{
    // Indexed by the enumerator's value, so the names have to stay in the order of PdOp, and a new
    // operation needs its name at the matching place.
    static const char* const names[] = {"rebuild", "patrol", "clear", "copyback", "erase", "sanitize"};
    return names[static_cast<int>(op)];
}

static const char* ldOpName(LdOp op)
{
    // Follows the order of LdOp in the same way.
    static const char* const names[] = {"cc", "bgi", "init", "recon", "erase"};
    return names[static_cast<int>(op)];
}

// Meant for inspection, not for reading back: the keys differ in part from those of a topology.
// Some, such as "reference", "eraseRequest", "reconfiguration", "startBlock" and
// "energyPackState", appear only where they apply, so a reader has to test for them.
json dumpModel(const Model& model)
{
    json out;
    out["clock"] = model.clock;
    out["latencyUs"] = model.latencyUs;
    out["progressPerTick"] = model.progressPerTick;
    json controllers = json::array();
    for (const Controller& c : model.controllers) {
        json jc;
        jc["kind"] = nameOf(KINDS, std::uint16_t(c.kind));
        json ids = json::object();
        for (const auto& id : c.ids) ids[nameOf(LIBRARIES, std::uint16_t(id.first))] = id.second;
        jc["ids"] = ids;
        jc["product"] = c.product;
        jc["alarm"] = c.alarmEnabled;
        jc["alarmSilences"] = c.alarmSilences;
        jc["alarmTests"] = c.alarmTests;
        jc["newestSequence"] = c.newestSequence();
        jc["patches"] = dumpPatches(c.patches);
        jc["events"] = c.log.size();
        // The stored settings byte by byte, for tests of what a write changed.
        jc["properties"] = json(std::vector<unsigned>(c.properties.begin(), c.properties.end()));
        jc["snapdumpProperties"] =
            json(std::vector<unsigned>(c.snapdumpProperties.begin(), c.snapdumpProperties.end()));
        json drives = json::array();
        for (const Drive& d : c.drives) {
            // In nlohmann's JSON a braced list made up of pairs that start with a string becomes
            // an object, not an array. An item that broke this pattern would turn the whole value
            // into an array.
            json jd{{"deviceId", d.deviceId},
                    {"sequence", d.sequence},
                    {"state", nameOf(PD_STATES, d.state)},
                    {"present", d.present},
                    {"foreign", d.foreign},
                    {"locate", d.locate},
                    {"mediaErrors", d.mediaErrors},
                    {"temperature", d.temperature},
                    {"persistentId", d.persistentId},
                    {"patches", dumpPatches(d.patches)},
                    {"missing", d.missing},
                    {"rebuildUnfinished", d.rebuildUnfinished},
                    {"removalPrepared", d.removalPrepared},
                    {"forcedState", d.forcedState},
                    {"ignoredAssignPolicy", d.ignoredAssignPolicy},
                    {"advancedHost", d.advancedHost},
                    {"locateSeconds", d.locateSeconds},
                    {"enhanced", d.enhanced}};
            // The order has to match the Drive::Security enumerators, as the value is used as the
            // index.
            static const char* const SECURITY_NAMES[] = {"none", "capable", "enabled", "locked"};
            jd["security"] = SECURITY_NAMES[static_cast<int>(d.security)];
            json ops = json::object();
            for (const auto& op : d.operations)
                ops[pdOpName(op.first)] = {{"progress", op.second.progress},
                                           {"elapsed", op.second.elapsed},
                                           {"paused", op.second.paused}};
            jd["operations"] = ops;
            // A namespace's format is what a reconfiguration writes.
            if (!d.namespaces.empty()) {
                json namespaces = json::array();
                for (const Namespace& n : d.namespaces)
                    namespaces.push_back({{"id", n.id}, {"blocks", n.blocks}, {"format", n.format}});
                jd["namespaces"] = namespaces;
            }
            if (d.reconfiguring)
                jd["reconfiguration"] = {{"progress", d.reconfiguration.progress},
                                         {"elapsed", d.reconfiguration.elapsed}};
            // Persistent ids are handed out for every kind of controller, but the combined
            // reference is written for Gen8 only.
            if (c.kind == Kind::GEN8) jd["reference"] = gen8Reference(d);
            jd["reprovisions"] = d.reprovisions;
            if (d.hasEraseRequest)
                jd["eraseRequest"] = {{"method", d.eraseRequest.method},
                                      {"flag13", d.eraseRequest.flag13},
                                      {"flag14", d.eraseRequest.flag14},
                                      {"uninterrupted", d.eraseRequest.uninterrupted},
                                      {"deleteAfterErase", d.eraseRequest.deleteAfterErase},
                                      {"overwrite", d.eraseRequest.overwrite}};
            drives.push_back(jd);
        }
        jc["drives"] = drives;
        json arrays = json::array();
        for (const Array& a : c.arrays) {
            json ja{{"ref", a.ref}, {"drives", a.drives}};
            if (c.kind == Kind::GEN8) ja["reference"] = gen8Reference(a);
            arrays.push_back(ja);
        }
        jc["arrays"] = arrays;
        json vds = json::array();
        for (const VirtualDrive& v : c.virtualDrives) {
            // The state goes out as its number here, while a drive's state goes out by name.
            json jv{{"targetId", v.targetId},
                    {"raid", v.raid},
                    {"state", v.state},
                    {"arrays", v.arrays},
                    {"blocksPerDrive", v.blocksPerDrive},
                    {"name", v.name},
                    {"patches", dumpPatches(v.patches)}};
            json ops = json::object();
            for (const auto& op : v.operations)
                ops[ldOpName(op.first)] = {{"progress", op.second.progress},
                                           {"elapsed", op.second.elapsed},
                                           {"paused", op.second.paused}};
            jv["operations"] = ops;
            if (c.kind == Kind::GEN8) jv["reference"] = gen8Reference(v);
            jv["hidden"] = v.hidden;
            jv["epd"] = v.epd;
            jv["transportReady"] = v.transportReady;
            jv["transportSpareMode"] = v.transportSpareMode;
            jv["locate"] = v.locate;
            jv["ssdCached"] = v.ssdCached;
            // Written only when true, unlike the flags around it, so absence means false.
            if (v.ssdCache) jv["ssdCache"] = true;
            if (v.encryption != 0) jv["encryption"] = v.encryption;
            jv["protection"] = v.protection;
            jv["secured"] = v.secured;
            jv["properties"] = v.properties;
            jv["stripe"] = v.stripe;
            // Without an explicit start the key is left out, so a start of 0 in the dump is a real
            // setting.
            if (v.explicitStart) jv["startBlock"] = v.startBlock;
            vds.push_back(jv);
        }
        jc["virtualDrives"] = vds;
        json spares = json::array();
        for (const Spare& s : c.spares)
            spares.push_back({{"deviceId", s.deviceId}, {"dedicated", s.dedicated}, {"arrays", s.arrays}});
        jc["spares"] = spares;
        json enclosures = json::array();
        for (const Enclosure& e : c.enclosures)
            enclosures.push_back({{"id", e.deviceId}, {"slots", e.slots}, {"patches", dumpPatches(e.patches)}});
        jc["enclosures"] = enclosures;
        // Foreign configurations are reported by their number alone; their drives can be
        // recognised by the "foreign" flag above.
        jc["foreignConfigurations"] = c.foreign.size();
        jc["energyPack"] = c.energyPack.present;
        // Shared by the patrol-read and consistency-check schedules, so the two always have the
        // same keys.
        auto schedule = [](const TaskSchedule& t) {
            return json{{"mode", t.mode},         {"maxConcurrency", t.maxConcurrency}, {"includeSsd", t.includeSsd},
                        {"excluded", t.excluded}, {"nextStart", t.nextStart},           {"interval", t.interval}};
        };
        json patrol = schedule(c.patrolRead.schedule);
        // Whether it is running is tested first, so the suspended flag has no effect on the dump
        // of a stopped patrol read.
        patrol["state"] = !c.patrolRead.running ? "stopped" : c.patrolRead.suspended ? "suspended" : "running";
        jc["patrolRead"] = patrol;
        jc["ccSchedule"] = schedule(c.ccSchedule);
        jc["personality"] = c.personality;
        jc["pendingPersonality"] = c.pendingPersonality;
        jc["behaviorMode"] = c.behaviorMode;
        jc["factoryRepurposePending"] = c.factoryRepurposePending;
        jc["pendingProfile"] = c.pendingProfile;
        // The details have a key of their own because "energyPack" is a plain true or false.
        if (c.energyPack.present)
            jc["energyPackState"] = {{"type", c.energyPack.type},
                                     {"subType", c.energyPack.subType},
                                     {"learning", c.energyPack.learning},
                                     {"learnCount", c.energyPack.learnCount},
                                     {"sleeping", c.energyPack.sleeping}};
        controllers.push_back(jc);
    }
    out["controllers"] = controllers;
    return out;
}

}  // namespace ctlsim
