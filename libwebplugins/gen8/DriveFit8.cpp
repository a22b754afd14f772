// The Gen8 facts of the data rule: see DriveFit8.h.

#include "libwebplugins/gen8/DriveFit8.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "libwebplugins/gen8/SlotCall.h"

namespace plugins {
namespace gen8 {

using namespace records;
namespace cfg = qx8_config;

namespace {

const std::uint8_t ALL_DRIVES = 16;
// The list slot's answer when the controller has no drive of the kind.
const int NONE_OF_THE_KIND = 134;
// What the progress list names a running operation by: a rebuild, a
// clear, a copyback, an erase, a sanitize and an NVMe reconfiguration
// write the drive; a patrol read (2) only reads it.
const std::uint8_t WRITING_OPERATIONS[] = {1, 3, 4, 5, 6, 7};
// Marks an entry of the configuration's drive map that names no drive. Such entries are skipped,
// so the id never becomes a member of an array.
const std::uint16_t NO_DRIVE = 0xFFFF;
// The drive information slot answers 1 with part of its records, the
// allocation units' slot 2 likewise: both are a read.
const int DRIVE_READ = 1, UNITS_READ = 2;

}  // namespace

// The record is copied, so the caller's buffer need not outlive the call, but it must hold at
// least qx8_ctrl_static_info::SIZE bytes. With null the copy stays empty, and readController
// fetches the record when it is first needed.
DriveFit::DriveFit(ControllerAccess8& access, const unsigned char* controllerStatic) : m_access(access)
{
    if (controllerStatic != nullptr)
        m_controller.assign(controllerStatic, controllerStatic + qx8_ctrl_static_info::SIZE);
}

// Keeps the answer in m_failure and returns false, so a caller can fail in one statement. A status
// of 0 is passed on as 1: a call may succeed and still lack the record that was needed, and that
// must not be reported as a success.
bool DriveFit::failed(int status, const char* logText, _COMMAND_HELPER_8_PARAMETERS* block)
{
    m_failure = m_access.commandFailed(status == 0 ? 1 : status, logText, block);
    return false;
}

// Reads which drives exist and which of them are being written, once for the life of the object.
// The flag is set only after both reads, so a failed attempt is repeated on the next call; ids
// inserted twice do no harm.
bool DriveFit::readLists()
{
    if (m_listsRead) return true;
    {
        SlotCall list(m_access);
        int status = m_access.table().getGen8PhysicalDrivesList(list.block(), ALL_DRIVES, 0);
        // A controller without drives is a normal case, so this answer counts as a success and the
        // progress list is still read.
        if (status == NONE_OF_THE_KIND) status = 0;
        if (status != 0) return failed(status, "DriveFit8:getGen8PhysicalDrivesList:nRetValue:%1%", list.block());
        for (std::uint32_t id : list.ids()) m_listed.insert(std::uint16_t(id));
    }
    {
        SlotCall progress(m_access);
        const int status = m_access.table().getGen8PhysicalDiskProgressArray(progress.block());
        if (status != 0) return failed(status, "DriveFit8:getGen8PDProgressArray:nRetValue:%1%", progress.block());
        const ListView entries = gen8List(progress.result(0), qx8_pd_au_progress::SIZE);
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            const std::uint8_t running = std::uint8_t(get(entries[i], qx8_pd_au_progress::operation));
            if (std::find(std::begin(WRITING_OPERATIONS), std::end(WRITING_OPERATIONS), running) !=
                std::end(WRITING_OPERATIONS))
                m_busy.insert(std::uint16_t(get(entries[i], qx8_pd_au_progress::persistentId)));
        }
    }
    m_listsRead = true;
    return true;
}

// True means the request is finished and the answer is set, either to the read failure or to the
// refusal. False means the drive was read and is not busy, and the answer is left untouched.
bool DriveFit::refusesBusy(std::uint16_t deviceId, json::Object& response, Status& answer)
{
    drivefit::Drive facts;
    if (!read(deviceId, facts)) {
        answer = m_failure;
        return true;
    }
    const drivefit::Verdict verdict = drivefit::judgeBusy(facts);
    if (verdict.fits()) return false;
    answer = drivefit::refuse(response, deviceId, verdict, drivefit::Place());
    return true;
}

// Here the result tells whether the drive could be read, and the verdict goes to the parameter,
// which is left unchanged on failure.
bool DriveFit::busy(std::uint16_t deviceId, bool& busy)
{
    drivefit::Drive facts;
    if (!read(deviceId, facts)) return false;
    busy = !drivefit::judgeBusy(facts).fits();
    return true;
}

// Builds the facts of one drive from two reads the caller has already made, adding the lists, the
// allowed operations, the function maps and running expansions. The order matters: gen8Drive fills
// the whole record, and the later steps correct its mappedTo, hostSees and idle.
bool DriveFit::of(std::uint16_t deviceId, const DeviceRead& info, const DeviceRead& units, drivefit::Drive& out)
{
    namespace au = qx8_pd_au_info;
    if (!readLists()) return false;
    drivefit::Gen8Unit unit;
    const unsigned char* first = units.bytes(1);
    const unsigned char* filled = units.bytes(6);
    if (first != nullptr && filled != nullptr) {
        // The second record acts as a mask: a value counts only where the same field is nonzero
        // there. If the first record has block size 4096 but the mask has 0, unit.blockSize keeps
        // its default.
        if (get(filled + au::FIRST, au::entry::blockSize) != 0)
            unit.blockSize = std::uint16_t(get(first + au::FIRST, au::entry::blockSize));
        if (get(filled + au::FIRST, au::entry::coercedSize) != 0)
            unit.blocks = get(first + au::FIRST, au::entry::coercedSize);
        unit.locked = get(first, au::lunLocked) != 0 && get(filled, au::lunLocked) != 0;
    }
    const bool listed = m_listed.count(deviceId) != 0;
    // Whether the firmware lets the drive join a configuration is its
    // allowed operations' word, read only of a drive the list holds.
    SlotCall allowed(m_access, deviceId);
    // The call object is declared outside this block because gen8Drive below still uses its
    // result. For an unlisted drive the call is not made.
    if (listed && info.bytes(0) != nullptr) {
        const int status = m_access.table().getGen8PhysicalDiskAllowedOps(allowed.block());
        if (status != 0) return failed(status, "DriveFit8:getGen8PDAllowedOps:nRetValue:%1%", allowed.block());
    }
    out = drivefit::gen8Drive(deviceId, info.bytes(0), info.bytes(2), info.bytes(1), allowed.result(0), unit, listed,
                              m_busy.count(deviceId) == 0);
    // A drive a function's map holds is the host's, whatever its state says.
    if (out.listed && !driveMappedTo(deviceId, out.mappedTo)) return false;
    if (out.mappedTo != drivefit::NO_FUNCTION) out.hostSees = true;
    // Only a configured drive can belong to an array an expansion writes.
    if (out.listed && out.idle && !out.unconfiguredGood && expansionWrites(deviceId)) out.idle = false;
    return true;
}

// The set of drives touched by expansions is built on the first call and then reused. If array
// members 8 and 9 are growing onto drive 10, all three end up in it. The configuration is read
// quietly: when that fails the answer is false, no failure is recorded, and the next call tries
// again.
bool DriveFit::expansionWrites(std::uint16_t deviceId)
{
    if (!m_expansionsRead) {
        if (!readConfiguration(true)) return false;
        for (const auto& entry : m_arrays) {
            const ArrayFacts& array = entry.second;
            bool growing = false;
            for (std::uint16_t target : array.targets) {
                if (!grows(target)) continue;
                growing = true;
                SlotCall expansion(m_access, target);
                // Only the added drives are lost when this read fails; the members are still
                // entered below, because growing is already set.
                if (m_access.table().getGen8LogicalDriveOceInfo(expansion.block()) != 0) continue;
                const Field& added = qx8_ld_oce_info::drive::persistentId;
                const ListView drives = gen8List(expansion.result(1), added.end());
                for (std::uint32_t i = 0; i < gen8Present(drives); ++i)
                    m_expanding.insert(std::uint16_t(get(drives[i], added)));
            }
            if (growing) m_expanding.insert(array.members.begin(), array.members.end());
        }
        m_expansionsRead = true;
    }
    return m_expanding.count(deviceId) != 0;
}

// The answer is kept per target, since several arrays or spans can lead to the same one. The
// status is tested first, so the result of a failed call is not examined.
bool DriveFit::grows(std::uint16_t target)
{
    const auto known = m_growing.find(target);
    if (known != m_growing.end()) return known->second;
    SlotCall progress(m_access, target);
    // A progress that cannot be read may hide a running expansion.
    const bool growing = m_access.table().getGen8LogicalDriveProgress(progress.block()) != 0 ||
                         gen8ProgressNames(progress.result(0), qx8_ld_operation::EXPANSION);
    m_growing[target] = growing;
    return growing;
}

// Stops at the first growing target. A target whose progress cannot be read counts as growing too,
// so true may also mean that it is not known.
bool DriveFit::reconstructs(const std::vector<std::uint16_t>& targets)
{
    for (std::uint16_t target : targets)
        if (grows(target)) return true;
    return false;
}

// An unlisted drive is not an error: the result is true and the record holds default facts and the
// id, without any further reads. For a listed drive, false means that m_failure has been set.
bool DriveFit::read(std::uint16_t deviceId, drivefit::Drive& out)
{
    if (!readLists()) return false;
    out = drivefit::Drive();
    out.deviceId = deviceId;
    if (m_listed.count(deviceId) == 0) return true;
    DeviceRead info(m_access.table(), m_access.parameters(), AnswerReads::DRIVE_INFO, deviceId);
    // Status 0 or 1 is accepted, as 1 still brings some records, but the first record has to be
    // there. Without it even an accepted status is a failure.
    if (info.status() > DRIVE_READ || info.result(0) == nullptr)
        return failed(info.status(), "DriveFit8:getGen8PDInfo:nRetValue:%1%", info.block());
    DeviceRead units(m_access.table(), m_access.parameters(), AnswerReads::DRIVE_UNITS, deviceId);
    if (units.status() > UNITS_READ)
        return failed(units.status(), "DriveFit8:getGen8PDLunsInfo:nRetValue:%1%", units.block());
    return of(deviceId, info, units, out);
}

// The result is about the read and the parameter about the drive, so false with listed false does
// not mean the drive is absent.
bool DriveFit::lists(std::uint16_t deviceId, bool& listed)
{
    listed = false;
    if (!readLists()) return false;
    listed = m_listed.count(deviceId) != 0;
    return true;
}

bool DriveFit::listedDrives(std::vector<std::uint16_t>& out)
{
    out.clear();
    if (!readLists()) return false;
    out.assign(m_listed.begin(), m_listed.end());
    return true;
}

// An empty copy is the sign that nothing has been read, so a record given to the constructor saves
// this call.
bool DriveFit::readController()
{
    if (!m_controller.empty()) return true;
    SlotCall info(m_access);
    const int status = m_access.table().getGen8ControllerInfo(info.block());
    if (status != 0 || info.result(0) == nullptr)
        return failed(status, "DriveFit8:getGen8CtrlInfo:nRetValue:%1%", info.block());
    m_controller.assign(info.result(0), info.result(0) + qx8_ctrl_static_info::SIZE);
    return true;
}

bool DriveFit::leave(drivemix::Leave& out)
{
    if (!readController()) return false;
    out = drivemix::gen8Leave(m_controller.data());
    return true;
}

// Loads which function holds each drive and each virtual drive. The flag is set after both maps,
// so a failure in the second makes the next call read both again, which only writes the same keys
// anew.
bool DriveFit::readMaps()
{
    if (m_mapsRead) return true;
    if (!readController()) return false;
    namespace fm = qx8_func_device_map::assigned;
    // Every function's assignments come with the map of any one of them.
    for (bool logical : {false, true}) {
        // A controller that is not multifunction has no maps to ask for. They stay empty and are
        // marked as read, so each later question is answered with NO_FUNCTION.
        if (!multifunction(m_controller.data())) break;
        SlotCall map(m_access);
        // The inputs are cleared first so that the bytes after the function id are zero in the
        // request.
        std::memset(map.block()->inputs, 0, sizeof map.block()->inputs);
        std::memcpy(map.block()->inputs, &m_mapFunction, sizeof m_mapFunction);
        const int status = logical ? m_access.table().getGen8ControllerFunctionLdMap(map.block())
                                   : m_access.table().getGen8ControllerFunctionPdAUMap(map.block());
        if (status != 0)
            return failed(status,
                          logical ? "DriveFit8:getGen8CtrlPfLDMap:nRetValue:%1%"
                                  : "DriveFit8:getGen8CtrlPfAuMap:nRetValue:%1%",
                          map.block());
        std::map<std::uint16_t, std::uint16_t>& functions = logical ? m_virtualDriveFunctions : m_driveFunctions;
        const ListView assigned = gen8List(map.result(0), fm::device.end());
        for (std::uint32_t i = 0; i < gen8Present(assigned); ++i)
            if (get(assigned[i], fm::isAssigned) != 0)
                functions[std::uint16_t(get(assigned[i], fm::device))] =
                    std::uint16_t(get(assigned[i], fm::functionId));
    }
    m_mapsRead = true;
    return true;
}

// The map is passed by reference to a member that readMaps fills during this call; a copy taken
// beforehand could still be empty. True with NO_FUNCTION means that no function holds the id,
// while false means the maps could not be read.
bool DriveFit::holder(const std::map<std::uint16_t, std::uint16_t>& functions, std::uint16_t id,
                      std::uint16_t& function)
{
    function = drivefit::NO_FUNCTION;
    if (!readMaps()) return false;
    const auto found = functions.find(id);
    if (found != functions.end()) function = found->second;
    return true;
}

bool DriveFit::driveMappedTo(std::uint16_t deviceId, std::uint16_t& function)
{
    return holder(m_driveFunctions, deviceId, function);
}

bool DriveFit::virtualDriveMappedTo(std::uint16_t targetId, std::uint16_t& function)
{
    return holder(m_virtualDriveFunctions, targetId, function);
}

// One call brings the arrays, their drives, their spans and the spares. With quiet set, a failure
// returns false without going through failed, so m_failure keeps its earlier value.
bool DriveFit::readConfiguration(bool quiet)
{
    if (m_configurationRead) return true;
    SlotCall configuration(m_access);
    const int status = m_access.table().getGen8ConfigurationData(configuration.block());
    if (status != 0 && quiet) return false;
    if (status != 0) return failed(status, "DriveFit8:getGen8ConfigurationData:nRetValue:%1%", configuration.block());
    // Arrays are entered first because the drive map and the spans below attach only to arrays
    // already known. The reach of the fields used is given as the element size needed.
    const ListView arrays =
        gen8List(configuration.result(0), reach({cfg::array_element::arrId, cfg::array_element::sizeInBlocks}));
    for (std::uint32_t i = 0; i < arrays.size(); ++i)
        m_arrays[std::uint16_t(get(arrays[i], cfg::array_element::arrId))].blocks =
            get(arrays[i], cfg::array_element::sizeInBlocks);
    const ListView map =
        gen8List(configuration.result(1), reach({cfg::drive_map_element::arrayId, cfg::drive_map_element::driveId}));
    for (std::uint32_t i = 0; i < map.size(); ++i) {
        const std::uint16_t drive = std::uint16_t(get(map[i], cfg::drive_map_element::driveId));
        const auto array = m_arrays.find(std::uint16_t(get(map[i], cfg::drive_map_element::arrayId)));
        if (drive != NO_DRIVE && array != m_arrays.end()) array->second.members.push_back(drive);
    }
    const ListView spans =
        gen8List(configuration.result(5), reach({cfg::span_element::arrayId, cfg::span_element::targetId}));
    for (std::uint32_t i = 0; i < spans.size(); ++i) {
        const auto array = m_arrays.find(std::uint16_t(get(spans[i], cfg::span_element::arrayId)));
        if (array != m_arrays.end())
            array->second.targets.push_back(std::uint16_t(get(spans[i], cfg::span_element::targetId)));
    }
    const ListView spares = gen8List(configuration.result(6), cfg::spare_element::driveId.end());
    for (std::uint32_t i = 0; i < spares.size(); ++i)
        m_spares.insert(std::uint16_t(get(spares[i], cfg::spare_element::driveId)));
    m_configurationRead = true;
    return true;
}

// Describes what a drive must be like to join an array, modelled on the first member that can be
// read. If none can, the place still carries the leave and the array's size, set before the loop.
bool DriveFit::arrayPlace(std::uint16_t arrayId, drivefit::Place& out)
{
    if (!readConfiguration()) return false;
    const auto array = m_arrays.find(arrayId);
    if (array == m_arrays.end()) return failed(1, "DriveFit8:arrayPlace:an array the configuration does not hold:%1%", &m_access.parameters());
    out = drivefit::Place();
    if (!leave(out.leave)) return false;
    out.leastBlocks = array->second.blocks;
    for (std::uint16_t id : array->second.members) {
        DeviceRead info(m_access.table(), m_access.parameters(), AnswerReads::DRIVE_INFO, id);
        // An unreadable member is passed over, since another can serve as the model. A failure
        // inside of() below ends the search instead, as the lists and maps it needs are shared by
        // all members.
        if (info.status() > DRIVE_READ || info.result(0) == nullptr) continue;
        DeviceRead units(m_access.table(), m_access.parameters(), AnswerReads::DRIVE_UNITS, id);
        if (units.status() > UNITS_READ) continue;
        drivefit::Drive first;
        if (!of(id, info, units, first)) return false;
        out = drivefit::placeLike(first, out.leave, array->second.blocks);
        break;
    }
    return true;
}

// Keeps the order of the ids given. The first drive that cannot be read ends the call with false,
// and out then holds only those accepted so far, so it should be used only after true.
bool DriveFit::fitting(const std::vector<std::uint32_t>& ids, const drivefit::Place& place,
                       std::vector<std::uint32_t>& out)
{
    out.clear();
    for (std::uint32_t id : ids) {
        drivefit::Drive d;
        if (!read(std::uint16_t(id), d)) return false;
        if (drivefit::judge(d, place).fits()) out.push_back(id);
    }
    return true;
}

// A drive counts as held when it is a spare or a member of an array. On failure held is false, so
// the result has to be checked first.
bool DriveFit::configurationHolds(std::uint16_t deviceId, bool& held)
{
    held = false;
    if (!readConfiguration()) return false;
    held = m_spares.count(deviceId) != 0;
    for (const auto& array : m_arrays)
        held = held || std::find(array.second.members.begin(), array.second.members.end(), deviceId) !=
                           array.second.members.end();
    return true;
}

}  // namespace gen8
}  // namespace plugins
