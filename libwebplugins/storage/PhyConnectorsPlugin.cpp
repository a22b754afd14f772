// The phys, connectors and lanes of an older-generation controller, with
// the phy link-speed and lane-speed operations. A phy, a connector or a
// lane is named by its place in the controller's record; the records hold
// 24 phys or lanes and 8 connectors, and a count beyond that room is cut
// to it, so that no id names bytes past the record.

#include "libwebplugins/storage/PhyConnectorsPlugin.h"

#include <algorithm>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/LinkSpeeds.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
typedef PhyConnectorsPlugin::Status Status;
namespace JC = constants::JsonConstants;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;

// A macro rather than a constant, because the routes below join it to their endings as adjacent
// string literals, which the preprocessor and compiler do only with literals. It is undefined
// right after the table.
#define CONTROLLER_PATH "/1.0/servers/{server_id}/controllers/gen7/{controller_id}"
// The lists, the connector's phys and the phy's operation list fetch their elements through these
// same paths, in process, by adding an index or an operation name. A path changed here has to be
// changed there too, or those lists lose their elements while still answering 200.
const Route<PhyConnectorsPlugin> PHY_CONNECTORS_ROUTES[] = {
    {GET, CONTROLLER_PATH "/phys/{phy_id}/operations/LINK-SPEED", SESSION,
     PLUGIN_HANDLER(PhyConnectorsPlugin, getControllerPhyLinkSpeed)},
    {POST, CONTROLLER_PATH "/phys/{phy_id}/operations/LINK-SPEED", SESSION,
     PLUGIN_HANDLER(PhyConnectorsPlugin, setControllerPhyLinkSpeed), "SET"},
    {GET, CONTROLLER_PATH "/phys", SESSION, PLUGIN_HANDLER(PhyConnectorsPlugin, getControllerPhys)},
    {GET, CONTROLLER_PATH "/phys/{phy_id}", SESSION, PLUGIN_HANDLER(PhyConnectorsPlugin, getControllerPhyInfo)},
    {GET, CONTROLLER_PATH "/connectors", SESSION, PLUGIN_HANDLER(PhyConnectorsPlugin, getControllerConnectors)},
    {GET, CONTROLLER_PATH "/connectors/{connector_id}", SESSION,
     PLUGIN_HANDLER(PhyConnectorsPlugin, getControllerConnectorInfo)},
    {GET, CONTROLLER_PATH "/connectors/{connector_id}/phys", SESSION,
     PLUGIN_HANDLER(PhyConnectorsPlugin, getControllerConnectorSpecificPhys)},
    {GET, CONTROLLER_PATH "/phys/{phy_id}/operations", SESSION,
     PLUGIN_HANDLER(PhyConnectorsPlugin, getControllerSpecificPhyOperations)},
    {GET, CONTROLLER_PATH "/lanes", SESSION, PLUGIN_HANDLER(PhyConnectorsPlugin, getControllerLanes)},
    {GET, CONTROLLER_PATH "/lanes/{lane_id}", SESSION, PLUGIN_HANDLER(PhyConnectorsPlugin, getControllerLane)},
    {GET, CONTROLLER_PATH "/lanes/{lane_id}/operations/LANE-SPEED", SESSION,
     PLUGIN_HANDLER(PhyConnectorsPlugin, getControllerLaneOperation)},
    {POST, CONTROLLER_PATH "/lanes/{lane_id}/operations/LANE-SPEED", SESSION,
     PLUGIN_HANDLER(PhyConnectorsPlugin, setControllerLaneOperation), "SET"},
};
#undef CONTROLLER_PATH

// The firmware's "ok, reboot required": a lane-speed change's success.
const int REBOOT_REQUIRED_STATUS = 116;
// The starting value of nvmeEnclosure in laneAttachment, before a matching NVMe drive has named
// its enclosure. Until then it equals no enclosure id other than 0xFFFF itself.
const std::uint16_t NO_ENCLOSURE = 0xFFFF;

// True for any non-zero value of the field, so it serves one-bit flags and wider fields alike.
bool bit(const void* record, const Field& field) { return get(record, field) != 0; }

namespace phy = qx_sas_phy_list;
namespace lane = qx_lane_connections;
namespace conn = qx_sas_connectors;

// The preamble every handler here shares, in the routes' order: the
// server id, the command table, the controller id (and the element id)
// by their text, then the controller information and the element record.
// Each step answers false with the response written; stop() is then the
// status to return.
class PhyAccess : public ControllerAccess {
public:
    // The constructor reads nothing. A handler has to call openController, or openPhy or openLane,
    // and see true before it uses the records; until then they are all zeros and each count is 0.
    PhyAccess(const BasePlugin& plugin, const RestParams& params, json::Object& response, bool write = false)
        : ControllerAccess(plugin, params, response), m_write(write)
    {
    }

    // elementName is the path parameter's name with its braces, and bits the width its number must
    // fit. Without a name no element id is read and m_elementId stays 0, which is how the list
    // handlers call it. badElement is the status for an id that cannot be read; an id that reads
    // well but is beyond the count is refused later, by elementBelow.
    bool openController(const char* elementName = nullptr, unsigned bits = 0, Status badElement = NOT_FOUND)
    {
        OpenSteps steps;
        steps.tableBeforeId = true;
        steps.listed = false;
        // The changes do not look at the server id: they pass it on.
        steps.emptyServer = m_write;
        // A refusal here or in readElementId is kept by the base class, not in m_stop, so
        // m_stopped stays false and stop() returns refusal().
        if (!open(steps)) return false;
        // The element id is parsed before the first command goes to the controller, so a malformed
        // id costs no command and is answered even if the controller would fail.
        if (elementName != nullptr && !readElementId(elementName, bits, m_elementId, badElement)) return false;
        const int status = table().getControllerInfo(controllerId(), &info, server(), session());
        if (status != 0) return failed(status, "PhyConnPl:getCtrlInfo:nRetValue:%1%");
        return true;
    }

    // Must succeed before phyCount() or phyEntry() mean anything. failed() returns false in every
    // case, so the right side of the "or" writes the answer and makes the whole expression false;
    // the two other readers work the same way.
    bool readPhys()
    {
        const int status = table().getControllerPhyConnectionsInfo(controllerId(), phys, server(), session());
        return status == 0 || failed(status, "PhyConnPl:getCtrlPhyConnInfo:nRetValue:%1%");
    }
    bool readLanes()
    {
        const int status = table().getLaneConnections(controllerId(), lanes, server(), session());
        return status == 0 || failed(status, "PhyConnPl:getLaneConnections:nRetValue:%1%");
    }
    bool readConnectors()
    {
        const int status = table().getSASConnectors(controllerId(), &connectors, server(), session());
        return status == 0 || failed(status, "PhyConnPl:getSASConnectors:nRetValue:%1%");
    }

    // The element id read, the controller's element record read, and the
    // id named one of its elements.
    bool openPhy() { return openController("{phy_id}", idwidth::PHY) && phyListed(); }
    // The && carries the order: the id is known before the record is read, and the record is read
    // before the id is held against its count. The POST handlers run the two halves themselves,
    // since they need the write flag's opening or a check in between.
    bool openLane() { return openController("{lane_id}", idwidth::LANE) && laneListed(); }
    bool phyListed() { return readPhys() && elementBelow(phyCount()); }
    bool laneListed() { return readLanes() && elementBelow(laneCount()); }

    // Computed from the record on each call, so a count beyond the room is logged at each call. A
    // record that claims 30 phys answers 24, and the ids 24 to 29 are then refused like any other
    // unknown id.
    std::uint32_t phyCount() const { return cut(get(phys, phy::count), phy::entries.count); }
    std::uint32_t laneCount() const { return cut(get(lanes, lane::count), lane::entries.count); }
    std::uint32_t connectorCount() const { return cut(get(&connectors, conn::count), conn::entries.count); }

    // The element id names one of count elements, or 69634 with 400.
    bool elementBelow(std::uint32_t count)
    {
        // With a count of 8 the ids 0 to 7 pass and 8 is refused. With a count of 0 every id is
        // refused, 0 included.
        if (m_elementId < count) return true;
        m_stop = answers::notFound(response(), requestUri(), BAD_REQUEST);
        m_stopped = true;
        return false;
    }

    // For use inside a condition: it has the answer written, keeps the status for stop(), and
    // returns false so that the caller's chain ends. The %1% in logText is the place of the
    // command's status.
    bool failed(int status, const char* logText)
    {
        m_stop = commandFailed(status, logText);
        m_stopped = true;
        return false;
    }
    // Call it after a step returned false. A failed command or an unknown element left its status
    // in m_stop; the opening steps left theirs in the base class, and m_stopped tells the two
    // apart. Without the flag, a refused opening would be returned as OK, the initial value of
    // m_stop.
    Status stop() const { return m_stopped ? m_stop : refusal(); }

    std::uint32_t elementId() const { return m_elementId; }
    // Built from the server and controller ids as the request wrote them, so the links in an
    // answer keep the client's own spelling of both.
    std::string controllerLink() const { return uris::controller(serverId(), controllerText()); }

    // The records live inside this object, and the entry pointers that handlers take point into
    // them. No such pointer may outlive the PhyAccess it came from.
    _QX_CTRL_INFO info = {};
    unsigned char phys[phy::SIZE] = {};
    unsigned char lanes[lane::SIZE] = {};
    _QX_SAS_CONNECTORS connectors = {};

private:
    // The count arrives with 64 bits and is narrowed after the comparison. Narrowed first, a count
    // of 4294967297 would become 1 and pass as a plausible value; here it becomes the room.
    static std::uint32_t cut(std::uint64_t count, std::uint32_t room)
    {
        if (count > room)
            utils::formatted_log_t(WARNING, "PhyConnPl:count %1% beyond the record's %2% entries") % count % room;
        return std::uint32_t(std::min<std::uint64_t>(count, room));
    }

    // Set for the two POST handlers. Its one effect is on how openController treats an empty
    // server id; it grants no permission, which those handlers check themselves.
    bool m_write;
    std::uint32_t m_elementId = 0;
    Status m_stop = OK;
    bool m_stopped = false;
};

// A fixed text: no field of a record is looked at, so it says nothing about the actual condition
// of the phy, connector or lane it is put on.
json::Object optimalHealth()
{
    json::Object health;
    health["state"] = "OPTIMAL";
    return health;
}

// The request's path as an in-process request names it.
std::string routePath(const PhyAccess& access) { return utils::Conversion::trimPrefixURI(access.requestUri()); }

// "count" and "values" of a list: the "value" of each element's own
// answer that is 200; "count" counts them all.
Status listOf(PhyConnectorsPlugin& plugin, PhyAccess& access, std::uint32_t count)
{
    // Each element is asked for through its own route, so a list entry is the same as the
    // element's single answer, and each of these requests opens the controller and reads its
    // records again. An element whose request fails is left out while the count stays: 8 phys of
    // which one fails give a "count" of 8 and 7 "values".
    json::Array values;
    const std::string path = routePath(access);
    for (std::uint32_t j = 0; j < count; ++j) {
        json::Object answer;
        if (inprocess::get(plugin, path + "/" + std::to_string(j), answer) == OK && answer.Has("value"))
            values.Insert(answer["value"]);
    }
    // The caller's response is filled after the loop; the elements' answers went into objects of
    // their own, so a failed element leaves no trace of its error here.
    json::Object& response = access.response();
    answers::success(response);
    response["count"] = double(count);
    response["values"] = values;
    return OK;
}

// The second status entry of a speed change on another server: the change
// holds once that host has restarted, and the session ends with it.
void logoutNote(json::Object& response, const std::string& serverId, long long code)
{
    // The own server can be named by "0" or by its MAC address, and neither gets the note. The
    // local address is lowered before the comparison; the server id is compared as it came.
    std::string mac = utils::System::get_instance()->getMACAddress();
    utils::StringHelper::to_lower(mac);
    if (serverId == "0" || serverId == mac) return;
    json::Object entry;
    entry["code"] = code;
    entry["description"] = JC::LOGOUT_REQUIRED;
    // Taken by reference so that the entry lands in the response itself. answers::success has to
    // run before this function, or there is no first entry for this one to follow.
    json::Array& status = response["status"];
    status.Insert(entry);
}

// The "action" of a speed change and the chosen text under "parameters":
// exactly "SET" and a text of the table, or 69637 with 400.
bool readSpeedChange(const json::Object& request, const char* speedKey, std::string& speed)
{
    // Writes no answer: a missing member, a wrong type, another action and an empty speed all come
    // back as false, and the caller words the refusal. Whether the text is a known speed is
    // decided by the caller's look-up. A body that passes has "action" as "SET" and, for a phy, a
    // non-empty "maxLinkSpeed" inside "parameters".
    std::string action;
    if (body::read(request, "action", action) != body::READ || action != "SET") return false;
    json::Object parameters;
    if (body::read(request, "parameters", parameters) != body::READ) return false;
    return body::read(parameters, speedKey, speed) == body::READ && !speed.empty();
}

// Whether the controller's firmware sets a phy's speed: the descriptor
// offers SET only then, and the POST sends nothing otherwise.
bool linkSpeedSettable(const PhyAccess& access) { return bit(&access.info, qx_ctrl_info::supportSetLinkSpeed); }
// The same of a lane, whose speed map must also offer a speed.
bool laneSpeedSettable(const PhyAccess& access, unsigned speedMap)
{
    // The lane's own map is tested first: 0 means there is no speed to choose, whatever the
    // firmware supports. Both the GET and the POST ask this, so a change that is not offered is
    // not accepted either.
    return speedMap != 0 && bit(&access.info, qx_ctrl_info::supportSetLinkSpeed);
}

// Shared by the phy and the lane operation, so both descriptors show the same properties in the
// same order.
const std::initializer_list<const char*> SPEED_PROPERTY_ORDER = {
    "type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired", "state"};

// The link of the drive or enclosure a phy reaches: the first entry of
// the drive list that is an enclosure on the phy's connector, or a drive
// with the phy's SAS address on either path.
void phyAttachment(PhyAccess& access, std::uint64_t attached, std::uint8_t connector, std::string& driveLink,
                   std::string& enclosureLink)
{
    // An address of 0 means that nothing is attached. Both links then keep the empty strings they
    // came with, and the phy's answer shows them as empty members.
    if (attached == 0) return;
    DriveList drives(access.table());
    // A drive list that cannot be read costs the two links, not the request: the phy is still
    // answered.
    if (drives.read(access.controllerId(), access.server(), access.session()) != 0) return;
    bool found = false;
    drives.forEachRecord([&](const unsigned char* entry) {
        // The walk is not broken off by a hit, so the flag turns the remaining calls into no-ops.
        // It also makes the first match win and spares a device command for each later entry.
        if (found) return;
        const auto deviceId = std::uint16_t(get(entry, qx_pd_list::entry::deviceId));
        _QX_PD_INFO info = {};
        // The status is not looked at. The record starts zeroed, and a zero address is excluded
        // from the match below, so an entry whose record stayed empty cannot be taken for the
        // attached drive.
        access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(),
                                             access.session());
        // An entry that is its own enclosure is the enclosure: device id 62 with enclosure id 62,
        // while a drive in it has, say, 8 with 62. It is matched by connector index and not by
        // address, so an enclosure on the phy's connector wins over a drive listed after it. One
        // on another connector is passed over.
        if (deviceId == get(entry, qx_pd_list::entry::enclDeviceId)) {
            if (get(entry, qx_pd_list::entry::enclConnectorIndex) != connector) return;
            enclosureLink = uris::enclosureBelow(access.controllerLink(), deviceId);
            found = true;
            return;
        }
        const std::uint64_t first = get(&info, qx_pd_info::sasAddress0);
        const std::uint64_t second = get(&info, qx_pd_info::sasAddress1);
        if ((first != 0 && first == attached) || (second != 0 && second == attached)) {
            driveLink = uris::driveBelow(access.controllerLink(), deviceId);
            found = true;
        }
    });
}

// The link of the drive or enclosure at the end of a lane, found by the
// WWID it reports: a drive behind an enclosure on the lane's connector
// stands for its enclosure, unless that enclosure is a virtual one.
void laneAttachment(PhyConnectorsPlugin& plugin, PhyAccess& access, std::uint64_t wwid, std::uint8_t connector,
                    std::string& driveLink, std::string& enclosureLink)
{
    // More than a shortcut: a device record that stayed zeroed would match a WWID of 0 below, and
    // the first such entry would be linked.
    if (wwid == 0) return;
    DriveList drives(access.table());
    if (drives.read(access.controllerId(), access.server(), access.session()) != 0) return;
    // Declared outside the callback so that the value holds across entries. It is set by an NVMe
    // drive that matched the WWID, and stays set for later matches if that drive did not end the
    // search.
    std::uint16_t nvmeEnclosure = NO_ENCLOSURE;
    bool found = false;
    drives.forEachRecord([&](const unsigned char* entry) {
        if (found) return;
        const auto deviceId = std::uint16_t(get(entry, qx_pd_list::entry::deviceId));
        _QX_PD_INFO info = {};
        access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(),
                                             access.session());
        // Either address of the detailed record admits the entry. From here on the entry is known
        // to be the device at the lane's end, and what is left is which link stands for it.
        if (wwid != get(&info, qx_pd_info::sasAddress0) && wwid != get(&info, qx_pd_info::sasAddress1)) return;
        if (get(&info, qx_pd_info::ddfInterface) == qx_pd_info::INTERFACE_NVME)
            nvmeEnclosure = std::uint16_t(get(&info, qx_pd_info::enclDeviceId));
        const auto enclosureId = std::uint16_t(get(entry, qx_pd_list::entry::enclDeviceId));
        // Compared with the address in the list entry, not with the detailed record's pair. A
        // drive that matched by its second address alone gets false here; outside the enclosure
        // case it then sets no link and the search goes on to the next entry.
        const bool firstPath = wwid == get(entry, qx_pd_list::entry::sasAddress);
        const std::string drive = uris::driveBelow(access.controllerLink(), deviceId);
        // For an NVMe drive with enclosure id 62 in both records, nvmeEnclosure has just become
        // 62, so the connector index decides. If it equals the lane's, the enclosure is looked up;
        // if not, the drive itself is linked further down.
        if (enclosureId == nvmeEnclosure && get(entry, qx_pd_list::entry::enclConnectorIndex) == connector) {
            json::Object answer;
            const Status status =
                inprocess::get(plugin,
                               uris::enclosureBelow(uris::controllerPath(access.serverId(), access.controllerText()),
                                                    enclosureId),
                               answer);
            json::Object value, properties;
            std::string subType;
            // Every step down to "subType" has to succeed. If the enclosure's answer failed or
            // lacks a member, the enclosure counts as a real one and is linked.
            const bool virtualSes = status == OK && body::read(answer, "value", value) == body::READ &&
                                    body::read(value, "properties", properties) == body::READ &&
                                    body::read(properties, "subType", subType) == body::READ &&
                                    subType == "VIRTUAL-SES";
            if (!virtualSes)
                enclosureLink = uris::enclosureBelow(access.controllerLink(), enclosureId);
            else if (firstPath)
                driveLink = drive;
            // The search ends here even when no link was set, which happens for a virtual
            // enclosure whose drive matched by its second address.
            found = true;
            return;
        }
        if (firstPath) {
            driveLink = drive;
            found = true;
        }
    });
}

// The answer of one element: its own link, its properties and its links.
Status elementAnswer(PhyAccess& access, const char* type, const json::Object& properties, const json::Object& links)
{
    // The common ending of the phy, connector and lane answers. "value" is taken by reference, so
    // the three members are written straight into the response.
    json::Object& response = access.response();
    answers::success(response);
    json::Object& value = response["value"];
    value["self"] = elementLink(access.requestUri(), type);
    value["properties"] = properties;
    value["uris"] = links;
    return OK;
}

// The speeds a SET may choose, as the operation's parameter.
json::Array offered(const std::vector<const char*>& texts)
{
    json::Array list;
    for (const char* text : texts) list.Insert(json::String(text));
    return list;
}

// The index is not checked here. It has to be below phyCount(), which elementBelow or the caller's
// loop bound ensures, and laneEntry relies on laneCount() in the same way.
const unsigned char* phyEntry(const PhyAccess& access, std::uint32_t index)
{
    return access.phys + phy::entries.entry(index);
}
const unsigned char* laneEntry(const PhyAccess& access, std::uint32_t index)
{
    return access.lanes + lane::entries.entry(index);
}

}  // namespace

PhyConnectorsPlugin::PhyConnectorsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
}

// Passing the table here is what ties the paths to the handlers; a handler without a row in it is
// not reached through this proxy.
PhyConnectorsPluginProxy::PhyConnectorsPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, PHY_CONNECTORS_ROUTES)
{
}

// GET .../phys
Status PhyConnectorsPlugin::getControllerPhys(const RestParams& params, const json::Object&, json::Object& response)
{
    // Each handler runs its whole body inside this wrapper, so an exception thrown while records
    // or JSON are handled ends in a written response and does not leave the handler.
    return answers::exceptionsAnswered(response, [&]() -> Status {
        PhyAccess access(*this, params, response);
        if (!access.openController() || !access.readPhys()) return access.stop();
        return listOf(*this, access, access.phyCount());
    });
}

// GET .../phys/{phy_id}
Status PhyConnectorsPlugin::getControllerPhyInfo(const RestParams& params, const json::Object&,
                                                 json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        PhyAccess access(*this, params, response);
        if (!access.openPhy()) return access.stop();
        const std::uint32_t index = access.elementId();
        const unsigned char* entry = phyEntry(access, index);
        json::Object properties;
        properties["displayId"] = std::to_string(index);
        properties["phyId"] = double(index);
        // The record stores "disabled", the answer shows "enabled", hence the inverted test. A
        // disabled phy gets neither speeds, health nor a port number, so a client must expect
        // those members to be absent.
        const bool enabled = get(entry, phy::entry::disabled) == 0;
        properties["isEnabled"] = enabled;
        if (enabled) {
            properties["maxLinkSpeed"] = gen7speed::linkRateText(unsigned(get(entry, phy::entry::maxLinkRate)), false);
            // The controller says whether its current speeds are valid at all. Without that bit
            // the member is left out, so that a meaningless rate is not shown.
            if (bit(&access.info, qx_ctrl_info::currentPhySpeedValid))
                properties["currentSpeed"] =
                    gen7speed::linkRateText(unsigned(get(entry, phy::entry::currentLinkRate)), true);
            properties["health"] = optimalHealth();
            if (get(entry, phy::entry::sasPortNumberValid) != 0)
                properties["sasPortNumber"] = double(get(entry, phy::entry::sasPortNumber));
        }
        const auto connector = std::uint8_t(get(entry, phy::entry::connectorIndex));
        std::string driveLink, enclosureLink;
        // Runs for a disabled phy too, and can send one command per listed drive until it finds a
        // match, so a list of all phys repeats that walk for each phy.
        phyAttachment(access, get(entry, phy::entry::sasAddress), connector, driveLink, enclosureLink);
        const std::string controller = access.controllerLink();
        json::Object links;
        links["controller"] = controller;
        links["lane"] = controller + "/lanes";
        links["physicalDevice"] = driveLink;
        links["enclosure"] = enclosureLink;
        links["connector"] = uris::connectorBelow(controller, connector);
        // The query is cut off first; otherwise "/operations" would be appended behind it and not
        // to the path.
        links["operations"] = uris::withoutQuery(access.requestUri()) + "/operations";
        return elementAnswer(access, "PHY", properties, links);
    });
}

// GET .../connectors
Status PhyConnectorsPlugin::getControllerConnectors(const RestParams& params, const json::Object&,
                                                    json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        PhyAccess access(*this, params, response);
        if (!access.openController() || !access.readConnectors()) return access.stop();
        return listOf(*this, access, access.connectorCount());
    });
}

namespace {
// The texts are part of the answer, so the spelling "UnKnown" is what clients receive. Code 1 has
// no case of its own and gives "RESERVED", as do 4 and above.
const char* connectorLocation(unsigned code)
{
    switch (code) {
    case 0:
        return "UnKnown";
    case 2:
        return "INTERNAL";
    case 3:
        return "EXTERNAL";
    default:
        return "RESERVED";
    }
}
}  // namespace

// GET .../connectors/{connector_id}
Status PhyConnectorsPlugin::getControllerConnectorInfo(const RestParams& params, const json::Object&,
                                                       json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        PhyAccess access(*this, params, response);
        if (!access.openController("{connector_id}", idwidth::CONNECTOR) || !access.readConnectors() ||
            !access.elementBelow(access.connectorCount()))
            return access.stop();
        const std::string idText = pathParameter(params, "{connector_id}");
        // The table gives an entry's place as a byte offset from the start of the record, so the
        // typed structure has to be addressed as bytes. The id was held against the count just
        // above, which keeps the offset inside the record.
        const unsigned char* entry =
            reinterpret_cast<const unsigned char*>(&access.connectors) + conn::entries.entry(access.elementId());
        json::Object properties;
        properties["displayId"] = idText;
        properties["name"] = recordjson::rawText(entry, conn::entry::name);
        properties["location"] = connectorLocation(unsigned(get(entry, conn::entry::location)));
        properties["health"] = optimalHealth();
        const std::string controller = access.controllerLink();
        json::Object links;
        links["controller"] = controller;
        const std::string connector = uris::connectorBelow(controller, idText);
        links["phys"] = uris::physBelow(connector);
        links["physicalDevices"] = uris::drivesBelow(connector);
        return elementAnswer(access, "CONNECTOR", properties, links);
    });
}

// GET .../connectors/{connector_id}/phys
Status PhyConnectorsPlugin::getControllerConnectorSpecificPhys(const RestParams& params, const json::Object&,
                                                               json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        PhyAccess access(*this, params, response);
        // Both records are read before the connector id is checked, so a failing phy command is
        // answered ahead of an unknown connector.
        if (!access.openController("{connector_id}", idwidth::CONNECTOR) || !access.readConnectors() ||
            !access.readPhys() || !access.elementBelow(access.connectorCount()))
            return access.stop();
        // The path form, for requests made in process; the links shown to clients are built from
        // controllerLink() instead.
        const std::string controllerPath = uris::controllerPath(access.serverId(), access.controllerText());
        json::Array values;
        for (std::uint32_t i = 0; i < access.phyCount(); ++i) {
            // The connector's number is its place in the connector record, and each phy names its
            // connector by that number. For connector 1, phys 4 to 7 with an index of 1 are kept
            // and phys 0 to 3 with 0 are skipped without a request.
            if (get(phyEntry(access, i), phy::entry::connectorIndex) != access.elementId()) continue;
            json::Object answer, value;
            if (inprocess::get(*this, uris::phyBelow(controllerPath, i), answer) != OK ||
                body::read(answer, "value", value) != body::READ)
                continue;
            // Copies these three members and drops whatever else the phy's answer may carry; a
            // member it lacks is simply left out.
            json::Object kept;
            for (const char* member : {"self", "properties", "uris"})
                if (value.Has(member)) kept[member] = value[member];
            values.Insert(kept);
        }
        answers::success(response);
        // Counts what was collected, unlike listOf: a phy whose request failed is missing from
        // both the count and the values.
        response["count"] = double(values.Size());
        response["values"] = values;
        return OK;
    });
}

// GET .../phys/{phy_id}/operations
Status PhyConnectorsPlugin::getControllerSpecificPhyOperations(const RestParams& params, const json::Object&,
                                                               json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        PhyAccess access(*this, params, response);
        // This list refuses ids with 69637 "failure" rather than 69633.
        std::uint32_t phyId = 0;
        // The server, controller and phy ids are checked here ahead of openPhy, which goes through
        // them again. Left to openPhy alone, a bad id would get that method's usual answer and not
        // this list's.
        if (!access.openServer()) return access.refusal();
        if (!access.readControllerId())
            return access.controllerMissing() ? access.refusal() : answers::invalidId(response, NOT_FOUND);
        if (!parseElementId(pathParameter(params, "{phy_id}"), idwidth::PHY, phyId))
            return answers::invalidId(response, NOT_FOUND);
        if (!access.openPhy()) return access.stop();
        json::Array values;
        json::Object answer;
        // LINK-SPEED is the single operation a phy has here. If its request fails, the list is
        // answered with 200, a count of 0 and no values.
        if (inprocess::get(*this,
                           uris::phyBelow(uris::controllerPath(access.serverId(), access.controllerText()), phyId) +
                               "/operations/LINK-SPEED",
                           answer) == OK &&
            answer.Has("value"))
            values.Insert(answer["value"]);
        answers::success(response);
        response["count"] = double(values.Size());
        response["values"] = values;
        return OK;
    });
}

// GET .../phys/{phy_id}/operations/LINK-SPEED
Status PhyConnectorsPlugin::getControllerPhyLinkSpeed(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        PhyAccess access(*this, params, response);
        if (!access.openPhy()) return access.stop();
        // Needs both the firmware's support and a session with full access. A session without it
        // still gets the descriptor, but with SET not allowed and no speeds listed.
        const bool allowed = linkSpeedSettable(access) && fullAccess(*this);
        OperationDescriptor speed(access.requestUri(), access.controllerLink() + "/phys", "PHY", "LINK-SPEED");
        speed.actions = {{"SET", allowed, false}};
        json::Object value = speed.value(SPEED_PROPERTY_ORDER);
        if (allowed) {
            // Which speeds are listed depends on the controller's device interface, not on the
            // single phy, so all phys of a controller offer the same ones.
            value["parameters"]["allowedMaxLinkSpeed"] =
                offered(gen7speed::offeredLinkSpeeds(unsigned(get(&access.info, qx_ctrl_info::deviceInterface))));
        }
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

// POST .../phys/{phy_id}/operations/LINK-SPEED
Status PhyConnectorsPlugin::setControllerPhyLinkSpeed(const RestParams& params, const json::Object& request,
                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // Comes before the controller is opened, so a session without the right sends it no
        // command and learns nothing about which ids exist.
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        PhyAccess access(*this, params, response, true);
        if (!access.openController("{phy_id}", idwidth::PHY)) return access.stop();
        if (!access.phyListed()) return access.stop();
        std::string speed;
        std::uint8_t code = 0;
        // The order matters: the speed text is filled by the first call and turned into a code by
        // the second, and code holds a real value once both have succeeded. All three refusals
        // give the same answer, so a client cannot tell a wrong text from a controller that does
        // not set speeds.
        if (!readSpeedChange(request, "maxLinkSpeed", speed) || !gen7speed::linkSpeedCode(speed, code) ||
            !linkSpeedSettable(access))
            return answers::invalidId(response, BAD_REQUEST, JC::INVALID_ACTION);
        // The narrowing loses nothing: phyListed() has shown the id to be below a count of at most
        // 24.
        const int status = access.table().setControllerPhyLinkSpeed(
            access.controllerId(), std::uint8_t(access.elementId()), code, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "PhyConnPl:setCtrlPhyLinkSpeed:nRetValue:%1%");
        answers::success(response);
        // After success, since the note is added to the status list that success has written. The
        // code is 0 because this command reports a plain success.
        logoutNote(response, access.serverId(), 0);
        return OK;
    });
}

// GET .../lanes
Status PhyConnectorsPlugin::getControllerLanes(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        PhyAccess access(*this, params, response);
        if (!access.openController() || !access.readLanes()) return access.stop();
        return listOf(*this, access, access.laneCount());
    });
}

// GET .../lanes/{lane_id}
Status PhyConnectorsPlugin::getControllerLane(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        PhyAccess access(*this, params, response);
        if (!access.openLane()) return access.stop();
        const std::uint32_t index = access.elementId();
        const unsigned char* entry = laneEntry(access, index);
        json::Object properties;
        properties["displayId"] = std::to_string(index);
        // Two different numbers: displayId is the lane's place in the record, the one used in its
        // path, while laneId is the number the record itself gives. Use displayId to build a path.
        properties["laneId"] = double(get(entry, lane::entry::laneNumber));
        properties["isEnabled"] = get(entry, lane::entry::disabled) == 0;
        if (get(entry, lane::entry::linkNumberValid) != 0)
            properties["pcieLinkNumber"] = double(get(entry, lane::entry::pcieLinkNumber));
        // Shared by both speeds. Each use is guarded by the look-up's own result, so the maximum's
        // text cannot turn up as the current speed when the current code is unknown; that member
        // is then left out.
        std::string text;
        if (gen7speed::laneSpeedText(unsigned(get(entry, lane::entry::maxLaneSpeed)), text))
            properties["maxLaneSpeed"] = text;
        if (bit(&access.info, qx_ctrl_info::currentLaneSpeedValid) &&
            gen7speed::laneSpeedText(unsigned(get(entry, lane::entry::currentLaneSpeed)), text))
            properties["currentSpeed"] = text;
        std::string driveLink, enclosureLink;
        laneAttachment(*this, access, get(entry, lane::entry::wwid),
                       std::uint8_t(get(entry, lane::entry::connectorIndex)), driveLink, enclosureLink);
        properties["health"] = optimalHealth();
        const std::string controller = access.controllerLink();
        json::Object links;
        links["phy"] = controller + "/phys";
        links["connector"] = controller + "/connectors";
        links["physicalDevice"] = driveLink;
        links["enclosure"] = enclosureLink;
        // Leads straight to the one operation, as a lane has no route that lists its operations,
        // whereas a phy's link ends at "/operations".
        links["operations"] =
            uris::laneBelow(controller, pathParameter(params, "{lane_id}")) + "/operations/LANE-SPEED";
        links["controller"] = controller;
        return elementAnswer(access, "LANE-SPEED", properties, links);
    });
}

// GET .../lanes/{lane_id}/operations/LANE-SPEED
Status PhyConnectorsPlugin::getControllerLaneOperation(const RestParams& params, const json::Object&,
                                                       json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        PhyAccess access(*this, params, response);
        if (!access.openLane()) return access.stop();
        // The map belongs to the single lane, so two lanes of one controller can offer different
        // speeds, or one of them none.
        const auto speedMap = unsigned(get(laneEntry(access, access.elementId()), lane::entry::speeds));
        const bool allowed = laneSpeedSettable(access, speedMap) && fullAccess(*this);
        OperationDescriptor speed(access.requestUri(), access.controllerLink() + "/lanes", "LANE-SPEED",
                                  "LANE-SPEED");
        speed.actions = {{"SET", allowed, true}};
        json::Object value = speed.value(SPEED_PROPERTY_ORDER);
        // The speeds a SET may name, under the name of the member its POST
        // reads ("maxLaneSpeed").
        if (allowed) value["parameters"]["allowedMaxLaneSpeed"] = offered(gen7speed::offeredLaneSpeeds(speedMap));
        // Answered as a list of one, with "count" and "values", where the phy's LINK-SPEED gives a
        // single "value". Clients depend on the shape, so the two handlers cannot be merged as
        // they are.
        json::Array values;
        values.Insert(value);
        answers::success(response);
        response["count"] = 1.0;
        response["values"] = values;
        return OK;
    });
}

// POST .../lanes/{lane_id}/operations/LANE-SPEED
Status PhyConnectorsPlugin::setControllerLaneOperation(const RestParams& params, const json::Object& request,
                                                       json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        PhyAccess access(*this, params, response, true);
        if (!access.openController("{lane_id}", idwidth::LANE)) return access.stop();
        std::string action;
        const body::Result actionRead = body::read(request, "action", action);
        // A missing or mistyped action has an answer of its own here, before the lane record is
        // read. A body without an action for lane 30 of 24 is therefore answered for the action;
        // with one, for the unknown lane. An action other than "SET" passes this point and is
        // refused below with the speed.
        if (actionRead != body::READ) return answers::memberNotRead(response, "action", actionRead == body::WRONG_TYPE);
        if (!access.laneListed()) return access.stop();
        std::string speed;
        std::uint8_t code = 0;
        const auto speedMap = unsigned(get(laneEntry(access, access.elementId()), lane::entry::speeds));
        // Reads the action a second time, now for its value. The speed map comes from the lane's
        // entry, so laneListed() must have succeeded before this point.
        if (!readSpeedChange(request, "maxLaneSpeed", speed) || !gen7speed::laneSpeedCode(speed, code) ||
            !laneSpeedSettable(access, speedMap))
            return answers::invalidId(response, BAD_REQUEST, JC::INVALID_ACTION);
        const int status = access.table().setLaneSpeed(access.controllerId(), std::uint8_t(access.elementId()), code,
                                                       access.server(), access.session());
        // The controller takes the change for the next boot and says so; a
        // plain 0 is a success as well.
        if (status != REBOOT_REQUIRED_STATUS && status != 0)
            return access.commandFailed(status, "PhyConnPl:setLaneSpeed:nRetValue:%1%");
        answers::success(response);
        // The note carries the reboot status even if the command answered a plain 0. A change on
        // the own server gets no note, just the success entry.
        logoutNote(response, access.serverId(), REBOOT_REQUIRED_STATUS);
        return OK;
    });
}

}  // namespace plugins
