#pragma once
// The Gen8 facts of the rule for a drive that takes data (kit/DriveFit.h),
// read in this one place for every Gen8 request that decides by it: a
// drive's drivefit::Drive from its records (its information, its allowed
// operations and its first allocation unit), listed by the controller's
// drive list and idle by the drives' progress list and, for a member of an
// array, by the progress of the array's logical drives (an expansion
// writes every drive of its array), each list read once for the request,
// and mapped to the host function whose map holds it, the controller's
// function maps read once for the request too; and the place an array of the configuration offers a drive
// beside its members (their kind, the array's size on each drive) under
// the controller's leave to mix drives.
//
//   gen8::DriveFit fit(access);
//   drivefit::Place place;
//   drivefit::Drive named;
//   if (!fit.arrayPlace(arrayId, place) || !fit.read(id, named)) return fit.failure();
//   const drivefit::Verdict v = drivefit::judge(named, place);
//   if (!v.fits()) return drivefit::refuse(response, id, v, place);   // nothing sent
//
// A read that fails is reported as that read's failure
// (ControllerAccess8::commandFailed) and answered by failure().

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "libctlstore/Records.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/kit/DriveFit.h"

namespace plugins {
namespace gen8 {

class DriveFit {
public:
    typedef ControllerAccess8::Status Status;

    // The controller's static information where the caller read it
    // already (copied); else it is read when the leave is first needed.
    explicit DriveFit(ControllerAccess8& access, const unsigned char* controllerStatic = nullptr);
    DriveFit(const DriveFit&) = delete;
    DriveFit& operator=(const DriveFit&) = delete;

    // A drive's facts from records the caller read (its information and
    // its allocation units, as AnswerReads reads them); false with the
    // failure written when a list cannot be read.
    bool of(std::uint16_t deviceId, const DeviceRead& info, const DeviceRead& units, drivefit::Drive& out);
    // The same with the records read here; a drive the controller does not
    // list is not listed, and nothing more is read of it.
    bool read(std::uint16_t deviceId, drivefit::Drive& out);

    // The place beside the array of the configuration with this id: the
    // kind of its first member present, at least the array's size on each
    // drive; an array of no member present asks for its size alone. False
    // with the failure written, also for an array the configuration does
    // not hold.
    bool arrayPlace(std::uint16_t arrayId, drivefit::Place& out);
    // Whether the controller's drive list holds the drive, into `listed`.
    bool lists(std::uint16_t deviceId, bool& listed);
    // Every drive the controller's drive list holds, by id.
    bool listedDrives(std::vector<std::uint16_t>& out);
    // The controller's leave to mix drives in one array.
    bool leave(drivemix::Leave& out);

    // The drives among `ids` that the rule lets take data at `place`, in
    // their order.
    bool fitting(const std::vector<std::uint32_t>& ids, const drivefit::Place& place, std::vector<std::uint32_t>& out);

    // The host function whose map holds the drive, or the logical drive
    // of this target id, into `function` (drivefit::NO_FUNCTION for none,
    // and on a controller without functions); false with the failure
    // written when a map cannot be read.
    bool driveMappedTo(std::uint16_t deviceId, std::uint16_t& function);
    bool virtualDriveMappedTo(std::uint16_t targetId, std::uint16_t& function);
    // The function whose maps are read (0 unless set): every function's
    // assignments come with any one's, so a route that reads one
    // function's maps has them read as it reads them, and the same
    // commands are sent once.
    void readMapsOf(std::uint32_t function) { m_mapFunction = function; }

    // Whether the controller's own configuration holds the drive, as a
    // member of one of its arrays or as one of its spares, into `held`;
    // false with the failure written when the configuration cannot be read.
    bool configurationHolds(std::uint16_t deviceId, bool& held);

    // A request that changes the drive's state, power, readiness or place
    // is refused while a running operation writes it: true with the
    // refusal (or a failed read's failure) answered into `answer`.
    bool refusesBusy(std::uint16_t deviceId, json::Object& response, Status& answer);
    // Whether a running operation writes the drive, into `busy`, for what
    // a descriptor offers; false with the failure written.
    bool busy(std::uint16_t deviceId, bool& busy);
    // Whether a running expansion grows the array of these logical drives
    // (one of them shows it): their group is under reconstruction, lists no
    // free space and takes no new virtual drive. A progress that cannot be
    // read counts as one, as a drive the busy rule cannot read counts as
    // busy.
    bool reconstructs(const std::vector<std::uint16_t>& targets);

    Status failure() const { return m_failure; }

private:
    bool readLists();
    // The controller's static information, read where the caller gave none.
    bool readController();
    // Both function maps: every function's assignments.
    bool readMaps();
    // The function of the device in one of them, read first.
    bool holder(const std::map<std::uint16_t, std::uint16_t>& functions, std::uint16_t id, std::uint16_t& function);
    // The configuration's arrays, members, spans and spares; `quiet`
    // leaves a failed read unreported.
    bool readConfiguration(bool quiet = false);
    // Whether a running expansion writes the drive: a member of the
    // array it grows, or a drive it adds. A progress that cannot be read
    // counts as a running expansion; a configuration or an expansion's
    // list that cannot be read says no more (a configured drive's own
    // records refuse it already).
    bool expansionWrites(std::uint16_t deviceId);
    bool failed(int status, const char* logText, _COMMAND_HELPER_8_PARAMETERS* block);
    // Whether the logical drive's progress names a running expansion, read
    // once for the request.
    bool grows(std::uint16_t target);

    struct ArrayFacts {
        std::uint64_t blocks = 0;
        std::vector<std::uint16_t> members;  // drive ids, missing places left out
        std::vector<std::uint16_t> targets;  // the logical drives with a span on it
    };

    ControllerAccess8& m_access;
    std::vector<unsigned char> m_controller;
    bool m_listsRead = false;
    std::set<std::uint16_t> m_listed, m_busy;
    bool m_configurationRead = false;
    std::map<std::uint16_t, ArrayFacts> m_arrays;
    std::set<std::uint16_t> m_spares;
    bool m_expansionsRead = false;
    std::set<std::uint16_t> m_expanding;
    std::map<std::uint16_t, bool> m_growing;
    bool m_mapsRead = false;
    std::uint32_t m_mapFunction = 0;
    std::map<std::uint16_t, std::uint16_t> m_driveFunctions, m_virtualDriveFunctions;
    Status m_failure = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
};

}  // namespace gen8
}  // namespace plugins
