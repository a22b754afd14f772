#pragma once
// The operations of one older-generation physical drive: the drive's list
// of operation descriptors, and the descriptor and request of each
// operation (rebuild, state change with the enhanced drives, clear,
// locate, removal, erase, security, missing drives, hot spares, copyback,
// initialisation, sanitize)
// and of the
// patrol read on the drive, with the progress they show. The handlers live here,
// apart from the plugin that serves their routes: PhysicalDiskPlugin
// derives from DriveOperations beside BasePlugin and names these members
// in its route table,
//
//   class PhysicalDiskPlugin : public BasePlugin, public DriveOperations { ... };
//   {GET, ".../physicalDevices/{physical_device_id}/operations/REBUILD", SESSION,
//    PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskRebuildOperation)},
//
// Every descriptor reads the drive anew; nothing is kept between requests.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/OperationRules.h"

namespace plugins {

// The progress of a running drive or drive-group operation from its
// progress word (progress in the low 16 bits, seconds in the next 16):
// "startDateTime" and "elapsedTime" (not with point-in-time progress, where
// the seconds are those of the last percent), "percentage" and the
// estimates. Nothing when the operation is not active or at 0.
void writeDriveProgress(json::Object& progress, bool active, std::uint64_t word, unsigned pointInTime);

class DriveOperations {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    // The plugin the handlers answer for; it outlives this part of it.
    explicit DriveOperations(const BasePlugin* plugin);

    // GET .../physicalDevices/{physical_device_id}/operations
    Status getPhysicalDiskOperations(const RestParams& params, const json::Object& request, json::Object& response);

    // GET and POST .../operations/REBUILD
    Status getPhysicalDiskRebuildOperation(const RestParams& params, const json::Object& request,
                                           json::Object& response);
    Status setPhysicalDiskRebuildOperation(const RestParams& params, const json::Object& request,
                                           json::Object& response);
    // GET and POST .../operations/STATE-CHANGE
    Status getPhysicalDiskStateChangeOperation(const RestParams& params, const json::Object& request,
                                               json::Object& response);
    Status setPhysicalDiskStateChangeOperation(const RestParams& params, const json::Object& request,
                                               json::Object& response);
    // GET and POST .../operations/CLEAR
    Status getPhysicalDiskClearOperation(const RestParams& params, const json::Object& request,
                                         json::Object& response);
    Status setPhysicalDiskClearOperation(const RestParams& params, const json::Object& request,
                                         json::Object& response);
    // GET and POST .../operations/LOCATE
    Status getPhysicalDiskLocateOperation(const RestParams& params, const json::Object& request,
                                          json::Object& response);
    Status setPhysicalDiskLocateOperation(const RestParams& params, const json::Object& request,
                                          json::Object& response);
    // GET and POST .../operations/REMOVAL
    Status getPhysicalDiskRemovalOperation(const RestParams& params, const json::Object& request,
                                           json::Object& response);
    Status setPhysicalDiskRemovalOperation(const RestParams& params, const json::Object& request,
                                           json::Object& response);
    // GET and POST .../operations/ERASE
    Status getPhysicalDiskEraseOperation(const RestParams& params, const json::Object& request,
                                         json::Object& response);
    Status setPhysicalDiskEraseOperation(const RestParams& params, const json::Object& request,
                                         json::Object& response);
    // GET and POST .../operations/SECURITY
    Status getPhysicalDiskSecurityOperation(const RestParams& params, const json::Object& request,
                                            json::Object& response);
    Status setPhysicalDiskSecurityOperation(const RestParams& params, const json::Object& request,
                                            json::Object& response);
    // GET and POST .../operations/MARK-MISSING
    Status getPhysicalDiskMarkMissingOperation(const RestParams& params, const json::Object& request,
                                               json::Object& response);
    Status setPhysicalDiskMarkMissingOperation(const RestParams& params, const json::Object& request,
                                               json::Object& response);
    // GET .../operations/PATROL-READ: where the controller's patrol read is
    // on this drive; its actions are the controller's.
    Status getPhysicalDiskPatrolReadOperation(const RestParams& params, const json::Object& request,
                                              json::Object& response);
    // GET and POST .../operations/SPARE, and the global spare by a
    // boolean (PUT /1.0/controller/gen7/{controller_id}/physicaldevice/{physical_device_id}).
    Status getPhysicalDiskSpareOperation(const RestParams& params, const json::Object& request,
                                         json::Object& response);
    Status setPhysicalDiskSpareOperation(const RestParams& params, const json::Object& request,
                                         json::Object& response);
    Status setGlobalSpare(const RestParams& params, const json::Object& request, json::Object& response);
    // GET and POST .../operations/COPYBACK: this drive's data copied onto
    // another drive.
    Status getPhysicalDiskCopyBackOperation(const RestParams& params, const json::Object& request,
                                            json::Object& response);
    Status setPhysicalDiskCopyBackOperation(const RestParams& params, const json::Object& request,
                                            json::Object& response);

    // GET and POST .../operations/INITIALIZATION: an enhanced drive is
    // initialised as its logical drive.
    Status getPhysicalDiskInitOp(const RestParams& params, const json::Object& request, json::Object& response);
    Status setPhysicalDiskInitOp(const RestParams& params, const json::Object& request, json::Object& response);

    // GET and POST .../operations/SANITIZE: a drive command of one of the
    // kinds the drive takes; once started it runs to its end.
    Status getPhysicalDiskSanitizeOperation(const RestParams& params, const json::Object& request,
                                            json::Object& response);
    Status setPhysicalDiskSanitizeOperation(const RestParams& params, const json::Object& request,
                                            json::Object& response);

    // GET and POST .../operations/REPLACE-MISSING: this drive fills a row
    // of a drive group whose drive was marked missing.
    Status getPhysicalDiskReplaceMissingOperation(const RestParams& params, const json::Object& request,
                                                  json::Object& response);
    Status setPhysicalDiskReplaceMissingOperation(const RestParams& params, const json::Object& request,
                                                  json::Object& response);

    // Whether the drive may be a dedicated hot spare of a drive group as the
    // array scan describes it: the group's logical drives (none: not
    // eligible), its encryption and protection information, and the kit's
    // rule for a drive that takes data beside each member (kind, size).
    bool isPDEligibleforDHSP(ControllerAccess& access, const json::Object& group, const _QX_CTRL_INFO& ctrl,
                             const _QX_PD_INFO& candidate) const;
    // A drive group a drive may serve as its dedicated spare: its number in
    // the drive-group list and its arrays.
    struct ServedGroup {
        std::uint32_t number = 0;
        std::vector<std::uint16_t> arrayRefs;
    };
    // The controller's own drive groups the drive may serve as a dedicated
    // spare (isPDEligibleforDHSP), in the order of the list; none, with the
    // scan's status in failed, when the scan does not answer.
    std::vector<ServedGroup> servableGroups(ControllerAccess& access, const _QX_CTRL_INFO& ctrl,
                                            const _QX_PD_INFO& candidate, Status& failed) const;
    // The drives that may receive a copyback from the source, in the
    // controller's order: those the kit's rule lets take data beside each
    // member of the source's array (places, when given, holds the place
    // beside each), alike the members in encryption and unmap. arrayRef
    // is the source's array (kept when it is in none).
    std::vector<std::uint16_t> getEligibleCopyBackDrives(ControllerAccess& access, const _QX_CTRL_INFO& ctrl,
                                                         const _QX_PD_INFO& source, std::uint64_t& arrayRef,
                                                         std::vector<drivefit::Place>* places = nullptr) const;

    // Where the kit's rule parts a drive from the drives of an array: its
    // verdict and the place beside the member that refused it.
    struct RuleRefusal {
        drivefit::Verdict verdict;
        drivefit::Place place;
    };
    // Whether the drive may fill a missing row of the drive group that holds
    // the logical drive: its encryption and protection information, and
    // the kit's rule beside each drive of the group (kind, size). Where
    // the rule refused it, refusal (when given) says how.
    bool getEligibleDGForReplace(ControllerAccess& access, std::uint8_t targetId, const records::ConfigDataView& config,
                                 const _QX_CTRL_INFO& ctrl, const _QX_PD_INFO& candidate,
                                 RuleRefusal* refusal = nullptr) const;
    // Whether the drive may fill the missing rows of a scanned drive group:
    // one of this controller's own (an import would bring a foreign one),
    // with a row missing, whose first logical drive's group the drive fits.
    // The descriptor offers the groups it holds for, and the request fills
    // a row of no other.
    bool replaceableGroup(ControllerAccess& access, const json::Object& group, const records::ConfigDataView& config,
                          const _QX_CTRL_INFO& ctrl, const _QX_PD_INFO& candidate,
                          RuleRefusal* refusal = nullptr) const;

    // The progress of one running drive operation, into progress:
    // "startDateTime" and "elapsedTime" (not when the controller reports
    // the seconds of the last percent), "percentage", "estimatedTimeLeft"
    // and "estimatedEndDateTime". Nothing when the operation's active bit is
    // clear or its progress is 0.
    static void getPDRebuildProgress(json::Object& progress, const _QX_PD_PROGRESS& record, unsigned pointInTime);
    static void getPDPatrolReadProgress(json::Object& progress, const _QX_PD_PROGRESS& record, unsigned pointInTime);
    static void getPDClearProgress(json::Object& progress, const _QX_PD_PROGRESS& record, unsigned pointInTime);
    static void getPDCopybackProgress(json::Object& progress, const _QX_PD_PROGRESS& record, unsigned pointInTime);
    static void getPDEraseProgress(json::Object& progress, const _QX_PD_PROGRESS& record, unsigned pointInTime);
    static void getPDSanitizeProgress(json::Object& progress, const _QX_PD_PROGRESS& record, unsigned pointInTime);

    // The target id of the logical drive whose first span lies on an array
    // holding the drive: an enhanced drive's own logical drive. 255 when
    // none does or the configuration cannot be read.
    static std::uint8_t getEPDLDId(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                   const std::string& serverId, const std::string& session, unsigned deviceId);
    // Deletes every such logical drive: 0 when at least one was deleted
    // and none failed, the first failing status, or all bits set when no
    // logical drive lay on the drive.
    static std::uint32_t deleteEPDLD(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                     const std::string& serverId, const std::string& session, unsigned deviceId);

protected:
    // Tests serve the handlers from a command table of their own.
    void useCommandTable(ControllerAccess::TableSource source) { m_tableSource = source; }

    // How a handler on one drive frames its own work: how a throw is
    // answered, whether only full access may send it, and which of the
    // configuration's allowed operations, the controller and the drive are
    // read first, in that order, each failed read answered with its own
    // log text.
    struct DriveFrame {
        // A descriptor's frame. A throw answers a failure logged under
        // failureLog; without one the kit answers it.
        static DriveFrame describe(const char* failureLog = nullptr);
        // The frame of a request that changes something: full access only.
        static DriveFrame change(const char* failureLog = nullptr);

        DriveFrame reads(const char* controllerLog, const char* driveLog) const;
        DriveFrame readsDrive(const char* driveLog) const;
        DriveFrame readsConfigurationOps(const char* log) const;

        const char* failureLog = nullptr;
        bool fullAccessOnly = false;
        const char* configurationOpsLog = nullptr;
        const char* controllerLog = nullptr;
        const char* driveLog = nullptr;
    };
    // A handler's drive as its frame opened it: the controller access, the
    // drive's id, whether the session has full access (what a descriptor
    // may offer), and the records the frame read (zero when it read none).
    struct DriveRequest {
        DriveRequest(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                     ControllerAccess::TableSource source);
        ControllerAccess access;
        std::uint16_t deviceId = 0;
        bool full = false;
        unsigned char configOps[records::qx_config_allowed_ops::SIZE] = {};
        _QX_CTRL_INFO ctrl;
        _QX_PD_INFO info;
    };
    // The frame, then the handler's work on the drive.
    Status onDrive(const RestParams& params, json::Object& response, const DriveFrame& frame,
                   const std::function<Status(DriveRequest&)>& work) const;
    // The copyback the drive allows now; the drives it may copy to, where
    // a start is asked about, are left in targets, and the places beside
    // the source's array members in places (when given).
    rules::Actions copybackRule(DriveRequest& r, std::vector<std::uint16_t>& targets,
                                std::vector<drivefit::Place>* places = nullptr) const;

private:
    const BasePlugin& m_plugin;
    ControllerAccess::TableSource m_tableSource;
};

}  // namespace plugins
