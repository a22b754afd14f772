// The drives of a Gen8 enclosure: each occupied slot of its slot map, or,
// for a faulty enclosure or one whose slot map is incomplete, every path
// of the controller's drives that runs through it; a slot without a drive
// answers with the enclosure's summary beside the slot's number and state.

#include "libwebplugins/gen8/EnclosureGen8Plugin.h"

#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/EnclosureGen8Lists.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace gen8;
using namespace gen8::enclosure8;

namespace {

using namespace records;
namespace en = qx8_encl_entry;
namespace sm = qx8_encl_slot_map;
namespace path = qx8_pd_path_info;

// The status an in-process request must return before its answer is used for an item.
const http::HTTPCommand::HTTPStatus_ OK = http::HTTPCommand::HTTP_SUCCESS_OK;

}  // namespace

EnclosureGen8Plugin::Status EnclosureGen8Plugin::getEnclosurePhysicalDevice(const RestParams& params,
                                                                            const json::Object&, json::Object& response)
{
    // The whole handler runs inside this call, so an exception thrown while reading records or
    // JSON becomes an answer and does not leave the route.
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t enclosureId = 0;
        if (!access.open("{enclosure_id}", idwidth::GEN8_ENCLOSURE, enclosureId)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("EnclGen8Pl::getEnclPD::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        // Evaluated now because the calls below reuse the result slots. A missing controller
        // record counts as not managed.
        const bool managed =
            block.results[0] != nullptr && get(block.results[0], qx8_ctrl_static_info::supportManagedPD) != 0;
        // The list is asked for all enclosures at once, which is why both the enclosure entries
        // and the slots are filtered by id further down.
        block.secondId = EVERY_ENCLOSURE;
        int status = table.genGen8EnclosureList(&block);
        if (status != 0)
            return access.commandFailed(status, "EnclGen8Pl::getEnclPD::getGen8EnclList failed:nRetValue:%1%");
        // Built straight after the call, before the drive readings use the same block for their
        // own results.
        const EnclosureLists lists(block);
        response["values"] = json::Array();
        json::Array values;

        // Stays false when no entry carries the requested id. The slot walk then runs, and answers
        // an empty list with count 0 if no slot carries the id either.
        bool driveWalk = false;
        for (std::uint32_t i = 0; i < lists.enclosures.count(); ++i) {
            const unsigned char* e = lists.enclosures.at(i);
            if (get(e, en::persistentId) == enclosureId && (get(e, en::fault) != 0 || !lists.slotMapComplete()))
                driveWalk = true;
        }
        const std::string prefix = uris::prefix();
        // Reduces a drive's full answer to the three members a list item has. A member the answer
        // lacks is left out, and an answer without an object as its value gives an empty item.
        const auto occupiedItem = [](const json::Object& answer) {
            json::Object item;
            auto found = answer.Find("value");
            if (found == answer.End() || found->element.type() != json::Type::Object) return item;
            const json::Object& value = found->element;
            for (const char* member : {"self", "properties", "uris"}) {
                auto m = value.Find(member);
                if (m != value.End()) item[member] = m->element;
            }
            return item;
        };
        // The drive is asked through its own route, seen from its primary enclosure if it has one.
        // For requested enclosure 8, a primary of 9 asks with "?enclid=9", and a primary of NO_ID
        // with "?enclid=8".
        const auto askDrive = [&](std::uint32_t deviceId, std::uint16_t primary, json::Object& answer) {
            const std::uint32_t queryId = primary != NO_ID ? primary : enclosureId;
            utils::formatted_log_t(DEBUG, "EnclGen8Pl::getEnclPD:: nPrimeryEnclPId=%1% nTempEnclId=%2% nEnclId=%3% ") %
                primary % queryId % enclosureId;
            return inprocess::get(*this, drivePath(access, deviceId) + "?enclid=" + std::to_string(queryId), answer);
        };

        // The item of a slot without a drive of its own, and of a drive path
        // outside any enclosure: the enclosure's summary (when its route
        // answers) beside the slot's number and state.
        json::Object enclosure;
        // Two flags, so that the enclosure is requested at most once per call, on the first item
        // that needs it: a failed request is not repeated for each further slot, and the items are
        // then built without the summary.
        bool enclosureRead = false, enclosureAsked = false;
        // When the enclosure did not answer, the item has neither "self" nor the summary, but
        // still its slot, state and links. deviceId is used only for the "self" link.
        // withConnectors is true for empty slots of the slot map and false for drive paths outside
        // an enclosure.
        const auto slotItem = [&](std::uint32_t deviceId, const std::string& slot, const char* slotStatus,
                                  bool withConnectors) {
            if (!enclosureAsked) {
                enclosureAsked = true;
                enclosureRead = inprocess::get(*this, enclosurePath(access, enclosureId), enclosure) == OK;
            }
            json::Object item;
            json::Object properties;
            if (enclosureRead) {
                json::Object self;
                self["uri"] = prefix + drivePath(access, deviceId);
                self["type"] = "PHYSICAL-DEVICE";
                item["self"] = self;
                json::Object& value = enclosure["value"];
                json::Object& known = value["properties"];
                json::Object summary;
                std::vector<const char*> members = {"deviceId", "position", "location",     "vendor",
                                                    "product",  "revision", "serialNumber", "type"};
                if (withConnectors) {
                    members.push_back("connectors");
                    auto sub = known.Find("subType");
                    // The type is tested before the cast, which checks nothing itself. "subType"
                    // and "box" are added for this one kind of enclosure only.
                    if (sub != known.End() && sub->element.type() == json::Type::String &&
                        static_cast<const json::String&>(sub->element).Value() == "UBM-GENERIC") {
                        members.push_back("subType");
                        members.push_back("box");
                    }
                }
                // Members the enclosure's answer does not have are left out of the summary and not
                // filled with defaults.
                for (const char* member : members) {
                    auto m = known.Find(member);
                    if (m != known.End()) summary[member] = m->element;
                }
                properties["enclosure"] = summary;
            }
            properties["slot"] = slot;
            properties["slotStatus"] = slotStatus;
            item["properties"] = properties;
            json::Object uris;
            uris["controllers"] = uris::controllers(access.serverId());
            uris["enclosure"] = prefix + enclosurePath(access, enclosureId);
            item["uris"] = uris;
            return item;
        };

        if (driveWalk) {
            std::vector<std::uint32_t> ids;
            // All ids are collected before the loop, since each drive reading in it uses the same
            // block again.
            status = driveIds(table, block, ids);
            if (status != 0)
                return access.commandFailed(status,
                                            "EnclGen8Pl::getEnclPD::getGen8PhysicalDrivesList failed:nRetValue:%1%");
            for (std::uint32_t id : ids) {
                block.secondId = id;
                status = table.getGen8PhysicalDriveInfo(&block);
                // A drive that cannot be read or has no path record is passed over and the walk
                // goes on, whereas the slot walk below ends with a failure report when a reading
                // fails.
                if (status > 1 || block.results[4] == nullptr) continue;
                // Copies: the drive requests read the drive's entry again.
                const std::vector<unsigned char> paths(static_cast<const unsigned char*>(block.results[4]),
                                                       static_cast<const unsigned char*>(block.results[4]) +
                                                           path::SIZE);
                const std::uint8_t type =
                    block.results[0] ? std::uint8_t(get(block.results[0], qx8_pd_static_info::deviceType)) : 0;
                const bool initFail =
                    block.results[2] != nullptr && get(block.results[2], qx8_pd_dynamic_info::initFail) != 0;
                // Read from the validity record: nonzero means that the firmware filled in the
                // device type, so the type above can be relied on for the skip decision.
                const std::uint8_t populatedType =
                    block.results[5] ? std::uint8_t(get(block.results[5], qx8_pd_static_info::deviceType)) : 0;
                const bool slotKind = type == DEVICE_DISK || type == DEVICE_TAPE || type == DEVICE_ZONED;
                // All four conditions must hold. A controller that supports managed drives skips
                // nothing, and a drive that failed to initialize is listed whatever its type, as
                // is one whose type is not filled in.
                const bool skip = !managed && populatedType != 0 && !initFail && !slotKind;
                const std::uint16_t primary = primaryEnclosure(paths.data());
                const std::uint32_t through = pathsThrough(paths.data(), enclosureId);
                // One item for each path through the enclosure, not for each drive: a drive with
                // two paths through it is asked twice and listed twice.
                for (std::uint32_t k = 0; k < through && !skip; ++k) {
                    // A path outside any enclosure has no slot map entry to
                    // number it: it is listed as slot 255, "no slot".
                    if (enclosureId == NO_ID) {
                        values.Insert(slotItem(id, "255", "GOOD", false));
                        continue;
                    }
                    json::Object answer;
                    const Status drive = askDrive(id, primary, answer);
                    // A drive whose request fails still gets an empty object, so the number of
                    // items matches the number of paths.
                    values.Insert(drive == OK ? occupiedItem(answer) : json::Object());
                }
            }
        } else {
            for (std::uint32_t i = 0; i < lists.slots.count(); ++i) {
                const unsigned char* s = lists.slots.at(i);
                if (get(s, sm::enclosureId) != enclosureId) continue;
                const std::uint16_t deviceId = std::uint16_t(get(s, sm::deviceId));
                const unsigned slotState = unsigned(get(s, sm::slotStatus));
                json::Object item;
                if (deviceId == sm::EMPTY) {
                    // The mask keeps the index within the four names: state 1 gives GOOD, and so
                    // would 5, as 5 & 3 is 1.
                    static const char* const STATES[] = {"UNKNOWN", "GOOD", "BAD", "NO-ACCESS"};
                    item = slotItem(NO_ID, std::to_string(get(s, sm::slotIndex)), STATES[slotState & 3], true);
                } else {
                    block.secondId = deviceId;
                    status = table.getGen8PhysicalDriveInfo(&block);
                    if (status > 1) {
                        // The items gathered so far and their count are put into the response
                        // before the failure is reported, since values is otherwise stored only at
                        // the end.
                        response["values"] = values;
                        response["count"] = json::Number(values.Size());
                        return access.commandFailed(status, "EnclGen8Pl::getEnclPD::failed:nRetValue:%1%");
                    }
                    // Taken from the block before the drive is asked, because that request reads
                    // drive records again.
                    const std::uint16_t primary = primaryEnclosure(block.results[4]);
                    json::Object answer;
                    if (askDrive(deviceId, primary, answer) == OK) {
                        // State 0 counts as GOOD for a slot whose drive has answered, while the
                        // table for empty slots calls it UNKNOWN. The other three states read the
                        // same in both.
                        static const char* const STATES[] = {"GOOD", "GOOD", "BAD", "NO-ACCESS"};
                        json::Object& value = answer["value"];
                        json::Object& properties = value["properties"];
                        // Has to be set before occupiedItem copies the properties out of the
                        // answer; a later change would not reach the item.
                        properties["slotStatus"] = STATES[slotState & 3];
                        item = occupiedItem(answer);
                    }
                }
                // Runs for a failed drive request too, with item still empty, so the list keeps
                // one item for each slot of the enclosure.
                values.Insert(item);
            }
        }
        response["values"] = values;
        // Counts the empty items as well, so it can exceed the number of drives that answered.
        response["count"] = json::Number(values.Size());
        return answers::success(response);
    });
}

}  // namespace plugins
