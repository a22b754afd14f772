#pragma once
// The older generation's controller preamble: the ids and session of
// ControllerRequest, the command layer's presence and its table, the check
// that slot 0 lists the controller, and the command-failure report:
//
//   ControllerAccess access(*this, params, response);
//   if (!access.open()) return access.refusal();
//   _QX_CTRL_INFO info = {};
//   const int status = access.table().getControllerInfo(access.controllerId(), &info,
//                                                       access.server(), access.session());
//   if (status != 0)
//       return access.commandFailed(status, "CtrlPlugin:getCtrlInfo:getCtrlInfo:nRetValue:  %1% ");

#include <cstdint>
#include <functional>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerRequest.h"

namespace plugins {

// The older generation's table of the loaded command layer, or null.
_COMMAND_HELPER_INFO* olderCommandTable(const BasePlugin& plugin);

// Whether an older controller is a software-RAID one, by its product name;
// a controller whose information cannot be read is not.
bool isSoftwareRaidController(const BasePlugin& plugin, std::uint32_t controllerId, const std::string& serverId,
                              const std::string& session);

// The older controllers' list as the command layer's slot 0 gives it.
ListedControllers readOlderControllers(const _COMMAND_HELPER_INFO& table, const char* server, const char* session);

// One older controller's row of the SAS-address table, from what the
// command layer keeps of that controller alone: the kind of library that
// serves it ("QX", "IT", ...) and the SAS address by which reports and
// history files name it (a RAID controller's from its manufacturing
// defaults, any other's from its information). The status of the first
// slot that fails, with that slot's log line (its %1% is the status) in
// `failure`.
struct OlderSasRow {
    std::string kind;
    std::uint64_t sasAddress = 0;
};
int readOlderSasRow(const _COMMAND_HELPER_INFO& table, std::uint16_t controllerId, const char* server,
                    const char* session, OlderSasRow& row, const char** failure = nullptr);

// How a route orders and answers the preamble's refusals.
struct OpenSteps {
    // An empty "{server_id}" (69633).
    http::HTTPCommand::HTTPStatus_ badServer = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    // A "{controller_id}" that is not a number in range (69633).
    http::HTTPCommand::HTTPStatus_ badController = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
    // Whether the command table (5054) is looked for before the
    // controller id is read.
    bool tableBeforeId = false;
    // Whether slot 0 must answer: its failure is the route's (the
    // controller id's own check lets a failed list pass). A controller the
    // list does not name is not found either way.
    bool listed = true;
    // Whether an empty "{server_id}" is passed on to the slots as it is,
    // for them to answer.
    bool emptyServer = false;
    // A route's own answer to a refused "{server_id}" or "{controller_id}",
    // where it is not 69633: it writes the "status" and returns the HTTP
    // status (badServer or badController is then not used).
    std::function<http::HTTPCommand::HTTPStatus_(json::Object&)> serverRefusal;
    std::function<http::HTTPCommand::HTTPStatus_(json::Object&)> controllerRefusal;
};

// A physical drive's route that answers through the routes of the target
// behind it (an enhanced drive's logical drive: its initialisation and its
// erase descriptor) calls them within this scope, on its own thread: the
// target is found by them then, and by no request of a client.
class ThroughExposedDrive {
public:
    ThroughExposedDrive();
    ~ThroughExposedDrive();
    ThroughExposedDrive(const ThroughExposedDrive&) = delete;
    ThroughExposedDrive& operator=(const ThroughExposedDrive&) = delete;
    static bool active();

private:
    bool m_was;
};

class ControllerAccess : public ControllerRequest {
public:
    // Where the table comes from; tests hand in a table of their own.
    typedef _COMMAND_HELPER_INFO* (*TableSource)(const ControllerRequest& request);
    // The table of the loaded command layer, or null.
    static _COMMAND_HELPER_INFO* commandLayerTable(const ControllerRequest& request);

    ControllerAccess(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                     TableSource source = &commandLayerTable);

    // Server id and the command table (5054, 500 without it): for routes
    // that name no controller.
    bool openServer();
    // openServer, then the controller id: refused by its text (69633,
    // 404) or not listed by slot 0 (69634, 404); a route's variants as
    // steps.
    bool open(const OpenSteps& steps = OpenSteps());
    // open, then an element id of the path read at its kind's width
    // (69633, 404 or the given status): for the routes that look the
    // element up in a record of their own.
    bool open(const char* name, unsigned bits, std::uint32_t& id, const OpenSteps& steps = OpenSteps(),
              Status badId = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);

    // After open: an element id of the path, read at its kind's width
    // (69633, 404 or the given status) and looked up in its list (the
    // slot's failure report, or 69634, 404 when not listed).
    // Older drives: the physical-device list of slots 71/72, as the
    // drive's GET and every verb of the drive look it up: a device the
    // list holds that is neither a disk nor a tape (an enclosure's SES,
    // expander or SGPIO device) is no drive either (69634, 400), so that no
    // verb reaches a device its GET does not answer. The enclosure's own
    // routes find such a device by the enclosure list.
    bool openDrive(const char* name, std::uint16_t& deviceId,
                   Status badId = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    // The same look-up for an id read already.
    bool listsDrive(std::uint16_t deviceId);
    // Older virtual drives, by the look-up of their GET (lookUpTarget): an
    // id slot 111 does not list is not found (69634, 404), and the target
    // behind an enhanced physical drive is no virtual drive either (69634
    // "Logical Drive", 400, as its GET answers), so that no verb reaches
    // an element its GET does not answer.
    bool openVirtualDrive(const char* name, std::uint8_t& targetId,
                          Status badId = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    // The same look-up for a target id read already.
    bool listsVirtualDrive(std::uint8_t targetId);
    // The look-up alone, for a route that answers what it finds in its own
    // way: false with the list's failure answered.
    bool lookUpVirtualDrive(std::uint8_t targetId, TargetKind& kind);
    // After open with the enclosure id read: the slot id of the path, read
    // at its width (69633, 404), and the slot looked up in the enclosure
    // list of slot 5 (147 where the controller reads the extended list):
    // the enclosure must be listed and hold more slots than the id.
    // Otherwise 69634, 404, or the list's failure report.
    bool openEnclosureSlot(std::uint16_t enclosureId, const char* name, std::uint32_t& slot);
    // The same look-up for the enclosure alone, for a route of all its
    // slots. Enclosure 0xFFFF, the drives outside any enclosure, has them all.
    bool listsEnclosure(std::uint16_t enclosureId);

    // After openServer: the kind text of the library that serves the
    // controller ("QX", "IT", "IR2", "IR3", "SWR"), by slot 1; false, with
    // kind unchanged, when the slot fails.
    bool controllerKind(std::string& kind) const;
    // Valid once openServer or open answered true.
    _COMMAND_HELPER_INFO& table() const { return *m_table; }

    // The report of a slot that returned a non-zero status: the log line
    // (its %1% is the status), the status-code text of slot 186 read as the
    // product code, "status" from the status-code layer; answers 500.
    Status commandFailed(int status, const char* logText) override;
    // The same report with its line at level: Debug where the status is
    // the controller's answer on a path where nothing failed.
    Status commandFailed(int status, const char* logText, log_level_t level);

protected:
    // Slot 0's list of the controllers.
    bool readControllers(ListedControllers& listed) override;

private:
    // The server id (server true) or the controller id, refused as steps say.
    bool readIds(const OpenSteps& steps, bool server);
    // slot null: any slot.
    bool listsEnclosureSlot(std::uint16_t enclosureId, const std::uint32_t* slot);

    TableSource m_source;
    _COMMAND_HELPER_INFO* m_table;
};

}  // namespace plugins
