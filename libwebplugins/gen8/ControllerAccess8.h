#pragma once
// The Gen8 controller preamble: the ids and session of ControllerRequest,
// the command layer's Gen8 table, the check that slot 2 lists the
// controller, the caller's parameter block filled for the controller, and
// the command-failure report:
//
//   gen8::ControllerAccess8 access(*this, params, response);
//   if (!access.open() || !access.readControllerInfo("CtrlGen8Pl:getCtrlInfo:nRetValue:%1%"))
//       return access.refusal();
//   const void* staticInfo = access.parameters().results[0];

#include <functional>
#include <memory>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/kit/ControllerRequest.h"

namespace plugins {
namespace gen8 {

class ControllerAccess8 : public ControllerRequest {
public:
    typedef _COMMAND_HELPER_INFO_8* (*TableSource)(const ControllerRequest& request);
    static _COMMAND_HELPER_INFO_8* commandLayerTable(const ControllerRequest& request);

    ControllerAccess8(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                      TableSource source = &commandLayerTable);

    bool openServer();
    // openServer, then the controller id: refused by its text (69633,
    // 404) or not listed by slot 2 (69634, 404).
    bool open();
    // open, then an element id of the path read at its kind's width
    // (69633, 404 or the given status): for the routes that look the
    // element up in a record of their own.
    bool open(const char* name, unsigned bits, std::uint32_t& id,
              Status badId = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);

    // After open: an element id of the path, read at its kind's width
    // (69633, 404 or the given status) and looked up in the controller's
    // query list of that kind (the slot's failure report, or 69634, 404
    // when not listed). Drives: slot 46, all drives; logical drives: slot
    // 86, all logical drives. The element read is the one the failure
    // texts of the request name (names).
    bool openDrive(const char* name, std::uint16_t& deviceId,
                   Status badId = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    bool openLogicalDrive(const char* name, std::uint16_t& targetId,
                          Status badId = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    // The same look-up for an id read already, answered as the element's
    // GET answers one it does not have, so that an operation of it writes
    // nothing: a drive 69634 with its URI, 400; a logical drive 69634
    // naming the "Logical Drive", 404 (its GET answers that with 200, which
    // an operation must not, as nothing was done). The logical drives'
    // operations look only once a read of the drive failed, as a foreign
    // drive, which the list leaves out, reads as well.
    // A drive's look-up, which its GET and every verb of it share, also
    // reads the drive: a device the list holds that the GET shows only in
    // an enclosure's context (an enclosure's SES device) is no drive
    // either (69634 with its URI, 400).
    // A drive asked for through an enclosure ("?enclid=", the context its
    // GET describes it in) is found only where one of its paths runs
    // through that enclosure: through another, it is no drive of the
    // request either (69634 with its URI, 400).
    bool listsDrive(std::uint16_t deviceId);
    bool listsLogicalDrive(std::uint16_t targetId);
    // The enclosure a drive's request names by "?enclid=":
    // NO_ENCLOSURE_CONTEXT without one; a value that is no id is refused
    // (5003, 404).
    bool readEnclosureContext(std::uint32_t& enclosure);
    // After open with the enclosure id read: the slot id of the path, read
    // at its width (69633, 404), and the slot looked up in the enclosure
    // list of slot 83: the enclosure must be listed and, where its slot
    // count is known, hold more slots than the id. Otherwise 69634, 404, or
    // the list's failure report.
    bool openEnclosureSlot(std::uint16_t enclosureId, const char* name, std::uint32_t& slot);
    // The same look-up for the enclosure alone, for a route of all its
    // slots. Enclosure 0xFFFF, the drives outside any enclosure, has them all.
    bool listsEnclosure(std::uint16_t enclosureId);

    // After open: the controller's information read into the parameter
    // block (its static record in results[0]); a failed read is refused
    // with the command-failure report, logged with logText.
    bool readControllerInfo(const char* logText);
    // After the controller id is read: "/1.0/servers/{server}/controllers/gen8/{controller}",
    // the controller's path as in-process requests name it.
    std::string controllerPath() const;

    _COMMAND_HELPER_INFO_8& table() const { return *m_table; }
    // Zeroed, with the controller id, the server id and the session filled
    // in (each text cut to its field, NUL-ended).
    _COMMAND_HELPER_8_PARAMETERS& parameters() { return m_parameters; }

    // The element the request names, for the texts of its failures.
    void names(NamedElement::Kind kind, std::uint32_t id) { m_element = {kind, id}; }

    // The report of a slot that returned a non-zero status: the log line
    // (its %1% is the status), then "status" [{code, text}] of the failure
    // the parameter block records (ErrorHandler::failureReport), naming
    // the element the request names; answers 500.
    Status commandFailed(int status, const char* logText) override;
    // The same for a call made on a block of its own: the failure that block records.
    Status commandFailed(int status, const char* logText, _COMMAND_HELPER_8_PARAMETERS* block);

protected:
    // Slot 2's list of the controllers.
    bool readControllers(ListedControllers& listed) override;
    // The block takes the id however the handler orders openServer and
    // readControllerId: a block left at 0 addresses the first controller.
    void controllerIdRead() override { m_parameters.controllerId = controllerId(); }

private:
    void fillParameters();
    typedef int (*QueryList)(_COMMAND_HELPER_8_PARAMETERS*, uint8_t, uint32_t);
    // The query list's status (none of the kind reads 0) and whether it has the id.
    int queryListed(QueryList query, std::uint8_t queryType, std::uint16_t id, bool& listed);
    bool openListed(const char* name, unsigned bits, QueryList query, std::uint8_t queryType, std::uint16_t& id,
                    Status badId, const char* logText);
    // The id's look-up in a query list: refused as a missing slot, with the
    // list's failure, or, when the list does not hold it, with absent's
    // answer (the element's not-found answer, 404, when none is given).
    bool findInList(QueryList query, std::uint8_t queryType, std::uint16_t id, const char* logText,
                    const std::function<Status()>& absent = nullptr);
    // slot null: any slot.
    bool listsEnclosureSlot(std::uint16_t enclosureId, const std::uint32_t* slot);

    TableSource m_source;
    _COMMAND_HELPER_INFO_8* m_table;
    _COMMAND_HELPER_8_PARAMETERS m_parameters;
    NamedElement m_element;
};

// The block zeroed, then naming the controller, server and session (each
// text cut to its field, NUL-ended): what every Gen8 call is sent with.
void fillBlock(_COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t controllerId, const std::string& server,
               const std::string& session);

// A PCIe function's address from its function-information record
// (QX8_CTRL_FUNC_INFO): "0x" segment ":" bus ":" device ":" function, in hex.
std::string functionAddress(const void* functionInfo);

// Whether the controller's static record says it has several PCIe
// functions (false for no record).
bool multifunction(const void* staticInfo);

// `block` zeroed, then naming the same controller, server and session as
// `request`.
void fillLike(_COMMAND_HELPER_8_PARAMETERS& block, const _COMMAND_HELPER_8_PARAMETERS& request);

// A zeroed parameter block naming the same controller, server and session
// as `request`: for a read whose results must not take the place of those
// the request's block holds.
std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> blockLike(const _COMMAND_HELPER_8_PARAMETERS& request);

// Whether a drive's routes show the device outside an enclosure's context,
// by its static information and that record's validity (either may be
// null): a disk, a tape, a zoned disk, or a device whose kind the
// controller does not tell.
bool shownAsDrive(const void* staticInfo, const void* staticValid);

// The enclosure context of a drive read that names none.
const std::uint32_t NO_ENCLOSURE_CONTEXT = 0xFFFFFFFF;

// Whether one of a drive's valid paths (its path list as the drive read
// hands it out; null: none) runs through the enclosure.
bool pathThrough(const void* paths, std::uint32_t enclosure);

// Whether a logical drive's 32-bit reference names the drive of a target
// id: its low half is the target id. A write sends a reference only to the
// drive its route names, so one read for another drive is not used.
inline bool referenceNames(std::uint32_t reference, std::uint32_t targetId)
{
    return (reference & 0xFFFFu) == targetId;
}

}  // namespace gen8
}  // namespace plugins
