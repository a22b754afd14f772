// The SAS phys, PCIe lanes and connectors of a Gen8 controller: the phy
// and lane lists with the receptacle each belongs to and the drive or
// enclosure it reaches, one phy or lane, its operations, and its speed
// descriptor and change. Speeds are read and written through the Gen8
// speed tables.
//
// Phys and lanes are served by the same handlers, one per role (list, one
// element, its operations, the speed descriptor, the speed change); what
// tells the two apart is a row of their kind (Gen8LinkKind, PHY and LANE
// below). Their ids are read strictly: a text that is not a number of at
// most eight bits is refused, never read as element 0 or as another one.

#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/gen8/PhyConnectorsGen8Plugin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/Gen8Speeds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace records;
using namespace gen8;

typedef int (*BlockSlot)(_COMMAND_HELPER_8_PARAMETERS*);

namespace {

namespace ph = qx8_phy_entry;
namespace ln = qx8_lane_entry;
namespace rm = qx8_encl_connectors;
namespace cn = qx8_ctrl_connector;
namespace sc = qx8_speed_change;
namespace JC = constants::JsonConstants;

typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const std::uint8_t ALL_DRIVES_QUERY = 16;
// The least a receptacle entry holds for its name to be read.
const std::uint16_t RECEPTACLE_SIZE = std::uint16_t(cn::NAME + cn::NAME_BYTES);

// A Gen8 list as read, its elements read only when they hold `least`
// bytes; a copy is read within its own length.
ListView listOf(const void* list, std::uint16_t least) { return gen8List(list, least); }
ListView listOf(const std::vector<unsigned char>& copy, std::uint16_t least)
{
    return ListView(copy.empty() ? nullptr : copy.data(), copy.size(), lists::GEN8_ARRAY, least);
}

// A list of the block copied whole: the reads that follow (what an element
// reaches, the in-process connector requests) replace the block's buffers.
std::vector<unsigned char> listCopy(const void* list)
{
    const ListView whole = gen8List(list, 0);
    return std::vector<unsigned char>(whole.data(), whole.data() + whole.usedBytes());
}

std::string controllerUri(const ControllerRequest& access)
{
    return uris::gen8Controller(access.serverId(), access.controllerText());
}

// What the answer builders of a kind read besides the entry.
struct LinkContext {
    ControllerAccess8& access;
    std::string controller;   // the controller's URI
    std::string elementText;  // the element id as the path gave it
    ListView receptacles;     // the controller's receptacles; empty for a single element
};

}  // namespace

// What the shared handlers need to know of a kind of link element: how
// its id is read and its list found, how its answers are built, and how
// its speed is offered and changed.
struct Gen8LinkKind {
    const char* name;         // in log lines: "Phy", "Lane"
    const char* placeholder;  // the path's id: "{phy_id}"
    unsigned width;
    const char* segment;  // the collection's path segment: "phys"
    BlockSlot _COMMAND_HELPER_INFO_8::*list;
    const char* listSlot;  // the list slot's name, for log lines
    Field id;              // of a list entry
    std::uint16_t entrySize;
    std::string (*uri)(const std::string& server, const std::string& controllerText, unsigned id);

    // An element of the list; the single element's "value". Each has the
    // entry, and operations is the link of the element's operations list.
    json::Object (*listed)(const unsigned char* entry, const LinkContext& context, const std::string& operations);
    json::Object (*value)(const unsigned char* entry, const LinkContext& context);
    // The single phy's answer has always read the controller's
    // information before the list; a failure there answers its report.
    bool valueAfterControllerInfo;

    const char* operation;  // "LINK-SPEED"
    const char* uponType;
    Field capable;  // of the controller's static information: whether the speed may be set
    bool rebootRequired;
    // The lane's descriptor answer carries "count": 1 beside its "value".
    bool descriptorCounted;
    std::vector<std::string> (*allowedSpeeds)(const unsigned char* entry);
    bool (*speedCode)(const std::string& text, std::uint8_t& code);
    // The change's own fields: the element's id and flags, or the lane's link.
    void (*fillChange)(unsigned char* change, const unsigned char* entry, std::uint32_t id, std::uint8_t code);
    BlockSlot _COMMAND_HELPER_INFO_8::*change;
    // A lane change the firmware took in part (status 2 or 3) answers its
    // report with 200.
    bool partialChangeSucceeds;
};

namespace {

// What a phy or lane reaches: the drive whose first path has the SAS
// address, else the enclosure reached over the connector.
struct Attached {
    std::string drive;
    std::string enclosure;
};

Attached getAssociatedDevice(std::uint64_t sasAddress, _COMMAND_HELPER_INFO_8& table,
                             const _COMMAND_HELPER_8_PARAMETERS& request, const std::string& controller,
                             std::uint8_t connector)
{
    Attached found;
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block = blockLike(request);
    block->results[0] = nullptr;
    if (table.getGen8PhysicalDrivesList(block.get(), ALL_DRIVES_QUERY, 0) == 0) {
        void* bitmap = block->results[0];
        block->results[0] = nullptr;
        int expanded = 0;
        const std::vector<std::uint32_t> ids = persistentIds(table, bitmap, HANDED_OUT, &expanded);
        if (expanded != 0)
            utils::formatted_log_t(ERROR, "PhyConnectorsGen8Plugin::getAssociatedDevice for PDs:: "
                                          "getPersistentIdsList failed:nCtrlId:%1%, nRetValue:%2%") %
                request.controllerId % expanded;
        table.freeGen8HelperMem(bitmap);
        for (std::uint32_t i = 0; i < ids.size(); ++i) {
            block->secondId = ids[i];
            const int status = table.getGen8PhysicalDriveInfo(block.get());
            if (status > 1) {
                utils::formatted_log_t(ERROR, "PhyConnectorsGen8Plugin::getAssociatedDevice for PDs:: getGen8PDInfo "
                                              "failed:nCtrlId:%1%, nRetValue:%2%") %
                    request.controllerId % status;
                continue;
            }
            namespace path = qx8_pd_path_info;
            const ListView paths(block->results[4], path::SIZE, records::lists::GEN8_ARRAY,
                                 records::reach({path::entry::sasAddress}));
            if (paths.size() == 0 || get(paths[0], path::entry::sasAddress) != sasAddress) continue;
            found.drive = uris::driveBelow(controller, ids[i]);
            return found;
        }
    }
    block->secondId = 0xFFFF;
    const int status = table.genGen8EnclosureList(block.get());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "getAssociatedDevice failed:: getGen8EnclList failed:nCtrlId:%1%, nRetValue:%2%") %
            request.controllerId % status;
        return found;
    }
    for (int i = 0; i < 4; ++i)
        if (block->results[i] == nullptr) return found;
    const ListView receptacles = listOf(block->results[3], std::uint16_t(rm::FIRST_INDEX + 1));
    for (std::uint32_t i = 0; i < receptacles.size(); ++i) {
        const unsigned char* e = receptacles[i];
        const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(get(e, rm::count)), receptacles.stride() - rm::FIRST_INDEX);
        const bool first = e[rm::FIRST_INDEX] == connector;
        const bool second = n > 1 && e[rm::FIRST_INDEX + 1] == connector;
        if (!first && !second) continue;
        found.enclosure = uris::enclosureBelow(controller, std::uint32_t(get(e, rm::enclosureId)));
        break;
    }
    return found;
}

Attached reached(std::uint64_t sasAddress, const LinkContext& context, std::uint8_t connector)
{
    return getAssociatedDevice(sasAddress, context.access.table(), context.access.parameters(), context.controller,
                               connector);
}

// The receptacle entry of a connector number, or null.
const unsigned char* receptacleOf(const ListView& receptacles, std::uint8_t connector)
{
    for (std::uint32_t i = 0; i < receptacles.size(); ++i)
        if (get(receptacles[i], cn::index) == connector) return receptacles[i];
    return nullptr;
}

std::string receptacleName(const unsigned char* entry)
{
    return utils::Conversion::U8ArrayToString(const_cast<unsigned char*>(entry + cn::NAME), int(cn::NAME_BYTES));
}

json::Object optimal()
{
    json::Object health;
    health["state"] = "OPTIMAL";
    return health;
}

std::string clockModeText(unsigned mode)
{
    return mode == 1 ? "Common" : mode == 2 ? "SRIS" : mode == 4 ? "SRNS" : "UNKNOWN";
}

// The entry of the id in a list of the kind, or null.
const unsigned char* entryOf(const ListView& list, const Gen8LinkKind& kind, std::uint32_t id)
{
    for (std::uint32_t i = 0; i < list.size(); ++i)
        if (get(list[i], kind.id) == id) return list[i];
    return nullptr;
}

// The log line of a failed slot: the kind, the handler's role, the slot.
std::string failedText(const char* role, const Gen8LinkKind& kind, const char* slot)
{
    return std::string("PhyCnctrsGen8Pl:") + kind.name + "." + role + ":" + slot + ":nRetValue:%1%";
}

// Reads the controller's list of the kind into the block's first result:
// OK, or the failure's status with its report written.
Status readList(ControllerAccess8& access, const Gen8LinkKind& kind, const char* role)
{
    const int status = (access.table().*kind.list)(&access.parameters());
    return status == 0 ? OK : access.commandFailed(status, failedText(role, kind, kind.listSlot).c_str());
}

// The kind's list read and the id's entry in it; null with the answer
// written (the list slot's failure report, or 69634 with 400 when the
// list does not hold the id).
const unsigned char* listedEntry(ControllerAccess8& access, const Gen8LinkKind& kind, std::uint32_t id, const char* role,
                                 Status& answered)
{
    answered = readList(access, kind, role);
    if (answered != OK) return nullptr;
    const unsigned char* entry = entryOf(listOf(access.parameters().results[0], kind.entrySize), kind, id);
    if (entry == nullptr) answered = answers::notFound(access.response(), access.requestUri(), BAD_REQUEST);
    return entry;
}

// A collection's answer.
Status answerValues(json::Object& response, const json::Array& values)
{
    answers::success(response);
    response["count"] = json::Number(values.Size());
    response["values"] = values;
    return OK;
}

// The controller's information read into the block (its static record
// in the first result); false with the failure answered.
bool readControllerInfo(ControllerAccess8& access, const Gen8LinkKind& kind, const char* role)
{
    return access.readControllerInfo(failedText(role, kind, "getGen8CtrlInfo").c_str());
}

// A list element and the single phy: "self", the properties, and the
// links of what the element belongs to and reaches.
struct Links {
    std::string self;
    std::string connector;
    std::string operations;
    Attached attached;
};

json::Object linkedElement(const json::Object& properties, const LinkContext& context, const Links& links)
{
    json::Object uris;
    uris["controller"] = context.controller;
    uris["lane"] = context.controller + "/lanes";
    uris["physicalDevice"] = links.attached.drive;
    uris["enclosure"] = links.attached.enclosure;
    uris["connector"] = links.connector;
    uris["operations"] = links.operations;
    json::Object object;
    object["self"] = elementLink(links.self, "PHY");
    object["properties"] = properties;
    object["uris"] = uris;
    return object;
}

// The members a listed phy or lane opens with.
json::Object identity(std::uint8_t id, const char* idMember, bool enabled)
{
    json::Object properties;
    properties["displayId"] = std::to_string(id);
    properties[idMember] = json::Number(id);
    properties["isEnabled"] = enabled;
    return properties;
}

// A phy's properties; the receptacle's name only in the list, where the
// receptacles are read.
json::Object phyProperties(const unsigned char* phy, const unsigned char* receptacle, bool withReceptacle)
{
    const std::uint8_t id = std::uint8_t(get(phy, ph::phyId));
    const bool enabled = get(phy, ph::disabled) == 0;
    json::Object properties = identity(id, "phyId", enabled);
    if (enabled) {
        properties["maxLinkSpeed"] = speeds::linkSpeedText(std::uint8_t(get(phy, ph::maxSpeed)));
        properties["currentSpeed"] = speeds::linkSpeedText(std::uint8_t(get(phy, ph::currentSpeed)));
        properties["health"] = optimal();
        if (get(phy, ph::portValid) != 0) {
            properties["sasPortNumber"] = json::Number(double(get(phy, ph::sasPort)));
            if (withReceptacle)
                properties["receptacleName"] = receptacle != nullptr ? receptacleName(receptacle) : std::string("NA");
        }
    }
    return properties;
}

json::Object listedPhy(const unsigned char* phy, const LinkContext& context, const std::string& operations)
{
    const std::uint8_t connector = std::uint8_t(get(phy, ph::connector));
    const unsigned char* receptacle = receptacleOf(context.receptacles, connector);
    json::Object properties = phyProperties(phy, receptacle, true);
    Links links;
    links.self = context.access.requestUri();
    links.connector = plugins::uris::connectorBelow(
        context.controller, std::uint32_t(receptacle != nullptr ? get(receptacle, cn::routeIndex) : connector));
    links.operations = operations;
    const std::uint64_t sasAddress = get(phy, ph::attached);
    if (sasAddress != 0) links.attached = reached(sasAddress, context, connector);
    return linkedElement(properties, context, links);
}

// The single phy does not look up what it reaches.
json::Object phyValue(const unsigned char* phy, const LinkContext& context)
{
    json::Object properties = phyProperties(phy, nullptr, false);
    Links links;
    links.self = context.access.requestUri();
    links.connector = plugins::uris::connectorBelow(context.controller, std::uint32_t(get(phy, ph::connector)));
    links.operations = uris::withoutQuery(context.access.requestUri()) + "/operations";
    return linkedElement(properties, context, links);
}

json::Object listedLane(const unsigned char* lane, const LinkContext& context, const std::string& operations)
{
    const std::uint8_t id = std::uint8_t(get(lane, ln::laneId));
    const std::uint8_t connector = std::uint8_t(get(lane, ln::connector));
    const bool enabled = get(lane, ln::disabled) == 0;
    json::Object properties = identity(id, "laneId", enabled);
    if (enabled) {
        const unsigned char* receptacle = receptacleOf(context.receptacles, connector);
        properties["maxLaneSpeed"] = speeds::maxLaneSpeedText(std::uint8_t(get(lane, ln::maxSpeed)));
        properties["currentSpeed"] = speeds::laneSpeedText(std::uint8_t(get(lane, ln::currentSpeed)));
        properties["health"] = optimal();
        properties["pcieLinkNumber"] = json::Number(double(get(lane, ln::link)));
        properties["receptacleName"] = receptacle != nullptr ? receptacleName(receptacle) : std::string("NA");
    }
    properties["currentClockMode"] = clockModeText(unsigned(get(lane, ln::clockMode)));
    Links links;
    links.self = context.access.requestUri();
    links.connector = plugins::uris::connectorBelow(context.controller, connector);
    links.operations = operations;
    if (get(lane, ln::deviceAttached) != 0) links.attached = reached(get(lane, ln::attached), context, connector);
    return linkedElement(properties, context, links);
}

// The single lane: the lane the LANE-SPEED operation addresses, a speed
// the table gives as "MAX" left out.
json::Object laneValue(const unsigned char* lane, const LinkContext& context)
{
    json::Object properties;
    properties["displayId"] = std::to_string(get(lane, ln::laneId));
    properties["laneId"] = json::Number(double(get(lane, ln::laneId)));
    properties["isEnabled"] = get(lane, ln::disabled) == 0;
    properties["pcieLinkNumber"] = json::Number(double(get(lane, ln::link)));
    const std::string maxSpeed = speeds::laneSpeedText(std::uint8_t(get(lane, ln::maxSpeed)));
    if (maxSpeed != "MAX") properties["maxLaneSpeed"] = maxSpeed;
    const std::string currentSpeed = speeds::laneSpeedText(std::uint8_t(get(lane, ln::currentSpeed)));
    if (currentSpeed != "MAX") properties["currentSpeed"] = currentSpeed;
    properties["health"] = optimal();
    Attached attached;
    if (get(lane, ln::deviceAttached) != 0)
        attached = reached(get(lane, ln::attached), context, std::uint8_t(get(lane, ln::connector)));
    json::Object uris;
    uris["phy"] = context.controller + "/phys";
    uris["connector"] = context.controller + "/connectors";
    uris["physicalDevice"] = attached.drive;
    uris["enclosure"] = attached.enclosure;
    uris["operations"] = plugins::uris::laneBelow(context.controller, context.elementText) + "/operations/LANE-SPEED";
    uris["controller"] = context.controller;
    json::Object value;
    value["self"] = elementLink(context.access.requestUri(), "LANE-SPEED");
    value["properties"] = properties;
    value["uris"] = uris;
    return value;
}

std::vector<std::string> acceptedPhySpeeds(const unsigned char* phy)
{
    return speeds::acceptedLinkSpeeds(std::uint8_t(get(phy, ph::acceptedSpeeds)));
}

std::vector<std::string> supportedLaneSpeeds(const unsigned char* lane)
{
    return speeds::supportedLaneSpeeds(std::uint16_t(get(lane, ln::supportedSpeeds)));
}

void phyChange(unsigned char* change, const unsigned char* phy, std::uint32_t id, std::uint8_t code)
{
    put(change, sc::id, id);
    put(change, sc::carried, get(phy, ph::carried));
    put(change, sc::speed, code);
}

void laneChange(unsigned char* change, const unsigned char* lane, std::uint32_t, std::uint8_t code)
{
    put(change, qx8_lane_speed_change::link, get(lane, ln::link));
    put(change, qx8_lane_speed_change::speed, code);
}

// The second status entry of a change on another server: it holds once
// that host has restarted, and the session ends with it.
void logoutNote(json::Object& response, const std::string& serverId)
{
    std::string mac = utils::System::get_instance()->getMACAddress();
    utils::StringHelper::to_lower(mac);
    if (serverId == "0" || serverId == mac) return;
    json::Object entry;
    entry["code"] = json::Number(0);
    entry["description"] = JC::LOGOUT_REQUIRED;
    json::Array& status = response["status"];
    status.Insert(entry);
}

// A speed descriptor's parameters: the speeds the element may be set to.
json::Object allowedSpeeds(const std::vector<std::string>& texts)
{
    json::Array list;
    for (const std::string& text : texts) list.Insert(json::String(text));
    json::Object parameters;
    parameters["allowedMaxLinkSpeed"] = list;
    return parameters;
}

// Sends a speed change of one element. The change stands alone in the
// block's results for the call, and no pointer to it is left behind.
int sendSpeedChange(BlockSlot slot, _COMMAND_HELPER_8_PARAMETERS& block, unsigned char* change)
{
    put(change, sc::count, 1);
    put(change, sc::one, 1);
    put(change, sc::elementSize, sc::ELEMENT);
    std::memset(block.results, 0, sizeof block.results);
    block.results[0] = change;
    const int status = slot(&block);
    block.results[0] = nullptr;
    return status;
}

// The two kinds side by side, in the order of Gen8LinkKind's members.
const Gen8LinkKind PHY = {
    "Phy", "{phy_id}", idwidth::PHY, "phys",
    &_COMMAND_HELPER_INFO_8::getGen8PhyInfo, "getGen8PhyInfo", ph::phyId, std::uint16_t(ph::SIZE), &uris::phy,
    &listedPhy, &phyValue, /* valueAfterControllerInfo */ true,
    "LINK-SPEED", "PHY", qx8_ctrl_static_info::linkSpeedCapable, /* rebootRequired */ false,
    /* descriptorCounted */ false, &acceptedPhySpeeds, &speeds::linkSpeedCode, &phyChange,
    &_COMMAND_HELPER_INFO_8::setGen8PhyLinkSpeed, /* partialChangeSucceeds */ false,
};
const Gen8LinkKind LANE = {
    "Lane", "{lane_id}", idwidth::LANE, "lanes",
    &_COMMAND_HELPER_INFO_8::getGen8LanesInfo, "getGen8LanesInfo", ln::laneId, std::uint16_t(ln::SIZE), &uris::lane,
    &listedLane, &laneValue, /* valueAfterControllerInfo */ false,
    "LANE-SPEED", "lane", qx8_ctrl_static_info::laneSpeedCapable, /* rebootRequired */ true,
    /* descriptorCounted */ true, &supportedLaneSpeeds, &speeds::laneSpeedCode, &laneChange,
    &_COMMAND_HELPER_INFO_8::setGen8PCILaneSpeed, /* partialChangeSucceeds */ true,
};

using namespace routes;

#define PHY8(member) PLUGIN_HANDLER(PhyConnectorsGen8Plugin, member)
// A phy or lane row: the role's handler over the kind, under the route's own name.
#define LINK8(role, kind, name) &PhyConnectorsGen8Plugin::role<kind>, name
#define PHY8_PATH "/1.0/servers/{server_id}/controllers/gen8/{controller_id}"

const Route<PhyConnectorsGen8Plugin> PHY_CONNECTORS_GEN8_ROUTES[] = {
    {GET, PHY8_PATH "/phys/{phy_id}/operations/LINK-SPEED", SESSION,
     LINK8(speedDescriptor, PHY, "getControllerPhyLinkSpeed")},
    {POST, PHY8_PATH "/phys/{phy_id}/operations/LINK-SPEED", SESSION,
     LINK8(changeSpeed, PHY, "setControllerPhyLinkSpeed"), "SET"},
    {GET, PHY8_PATH "/phys", SESSION, LINK8(linkList, PHY, "getControllerPhys")},
    {GET, PHY8_PATH "/phys/{phy_id}", SESSION, LINK8(oneLink, PHY, "getControllerPhyInfo")},
    {GET, PHY8_PATH "/connectors", SESSION, PHY8(getControllerConnectors)},
    {GET, PHY8_PATH "/connectors/{connector_id}", SESSION, PHY8(getControllerConnectorInfo)},
    {GET, PHY8_PATH "/connectors/{connector_id}/phys", SESSION, PHY8(getControllerConnectorSpecificPhys)},
    {GET, PHY8_PATH "/phys/{phy_id}/operations", SESSION,
     LINK8(linkOperations, PHY, "getControllerSpecificPhyOperations")},
    {GET, PHY8_PATH "/lanes", SESSION, LINK8(linkList, LANE, "getControllerLanes")},
    {GET, PHY8_PATH "/lanes/{lane_id}", SESSION, LINK8(oneLink, LANE, "getControllerLane")},
    {GET, PHY8_PATH "/lanes/{lane_id}/operations/LANE-SPEED", SESSION,
     LINK8(speedDescriptor, LANE, "getControllerLaneOperation")},
    {POST, PHY8_PATH "/lanes/{lane_id}/operations/LANE-SPEED", SESSION,
     LINK8(changeSpeed, LANE, "setControllerLaneOperation"), "SET"},
    {GET, PHY8_PATH "/lanes/{lane_id}/operations", SESSION,
     LINK8(linkOperations, LANE, "getControllerSpecificLaneOperations")},
};

#undef PHY8
#undef LINK8
#undef PHY8_PATH

}  // namespace

PhyConnectorsGen8Plugin::PhyConnectorsGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PhyConnectorsGen8Plugin");
}

PhyConnectorsGen8Plugin::~PhyConnectorsGen8Plugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~PhyConnectorsGen8Plugin");
}

PhyConnectorsGen8PluginProxy::PhyConnectorsGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, PHY_CONNECTORS_GEN8_ROUTES)
{
}

template <const Gen8LinkKind& Kind>
PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::linkList(const RestParams& params, const json::Object&,
                                                                 json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        const Status read = readList(access, Kind, "list");
        if (read != OK) return read;
        const std::vector<unsigned char> entries = listCopy(access.parameters().results[0]);
        if (!readControllerInfo(access, Kind, "list")) return access.refusal();
        const std::vector<unsigned char> receptacles = listCopy(access.parameters().results[2]);
        const LinkContext context{access, controllerUri(access), "", listOf(receptacles, RECEPTACLE_SIZE)};
        const ListView list = listOf(entries, Kind.entrySize);
        json::Array values;
        for (std::uint32_t i = 0; i < list.size(); ++i) {
            const unsigned char* entry = list[i];
            const std::string operations =
                uris::withoutQuery(access.requestUri()) + "/" + std::to_string(get(entry, Kind.id)) + "/operations";
            values.Insert(Kind.listed(entry, context, operations));
        }
        return answerValues(response, values);
    });
}

template <const Gen8LinkKind& Kind>
PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::oneLink(const RestParams& params, const json::Object&,
                                                                json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t id = 0;
        if (!access.open(Kind.placeholder, Kind.width, id)) return access.refusal();
        if (Kind.valueAfterControllerInfo && !readControllerInfo(access, Kind, "get")) return access.refusal();
        Status answered = OK;
        const unsigned char* found = listedEntry(access, Kind, id, "get", answered);
        if (found == nullptr) return answered;
        const std::vector<unsigned char> entry(found, found + Kind.entrySize);
        const LinkContext context{access, controllerUri(access), pathParameter(params, Kind.placeholder),
                                  ListView()};
        const json::Object value = Kind.value(entry.data(), context);
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

// An element's operations list: the one operation it offers, as that
// operation's own descriptor answers it.
template <const Gen8LinkKind& Kind>
PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::linkOperations(const RestParams& params, const json::Object&,
                                                                       json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t id = 0;
        if (!access.open(Kind.placeholder, Kind.width, id)) return access.refusal();
        Status answered = OK;
        if (listedEntry(access, Kind, id, "getOperations", answered) == nullptr) return answered;
        const std::string operation = Kind.uri(access.serverId(), access.controllerText(), id) + "/operations/" + Kind.operation;
        json::Array values;
        json::UnknownElement descriptor;
        if (inprocess::getValue(*this, utils::Conversion::trimPrefixURI(operation), descriptor) == OK)
            values.Insert(descriptor);
        return answerValues(response, values);
    });
}

template <const Gen8LinkKind& Kind>
PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::speedDescriptor(const RestParams& params, const json::Object&,
                                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t id = 0;
        if (!access.open(Kind.placeholder, Kind.width, id)) return access.refusal();
        if (!readControllerInfo(access, Kind, "getSpeed")) return access.refusal();
        const void* staticInfo = access.parameters().results[0];
        const bool capable = staticInfo != nullptr && get(staticInfo, Kind.capable) != 0;
        Status answered = OK;
        const unsigned char* entry = listedEntry(access, Kind, id, "getSpeed", answered);
        if (entry == nullptr) return answered;
        OperationDescriptor descriptor(access.requestUri(), controllerUri(access) + "/" + Kind.segment, Kind.uponType,
                                       Kind.operation);
        descriptor.actions = {{"SET", capable && fullAccess(*this), Kind.rebootRequired}};
        json::Object value =
            descriptor.value({"type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired", "state"});
        value["parameters"] = allowedSpeeds(Kind.allowedSpeeds(entry));
        answers::success(response);
        if (Kind.descriptorCounted) response["count"] = json::Number(1);
        response["value"] = value;
        return OK;
    });
}

// SET of the element's maximum speed, to a speed of the kind's table (SET
// is the one action the route takes).
template <const Gen8LinkKind& Kind>
PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::changeSpeed(const RestParams& params,
                                                                    const json::Object& request, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t id = 0;
        if (!access.open(Kind.placeholder, Kind.width, id)) return access.refusal();
        if (!readControllerInfo(access, Kind, "setSpeed")) return access.refusal();
        std::string speed;
        json::Object parameters;
        const Status read = readList(access, Kind, "setSpeed");
        if (read != OK) return read;
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const unsigned char* entry = entryOf(listOf(block.results[0], Kind.entrySize), Kind, id);
        std::uint8_t code = 0;
        if (body::read(request, "parameters", parameters) != body::READ ||
            body::read(parameters, "maxLinkSpeed", speed) != body::READ || !Kind.speedCode(speed, code) ||
            entry == nullptr)
            return answers::invalidId(response, BAD_REQUEST, JC::INVALID_ACTION);
        unsigned char change[sc::SIZE] = {};
        Kind.fillChange(change, entry, id, code);
        utils::formatted_log_t(DEBUG, "PhyCnctrsGen8Pl:setSpeed%1%:nSpeed:%2% for id %3%") % Kind.name % unsigned(code) %
            id;
        const int status = sendSpeedChange(access.table().*Kind.change, block, change);
        if (Kind.partialChangeSucceeds && (status == 2 || status == 3)) {
            // The firmware took part of the change: its report, as a success.
            const ErrorHandler::Report report = ErrorHandler::failureReport(&block, status);
            answers::setStatus(response, report.code, report.text);
            return OK;
        }
        if (status != 0) return access.commandFailed(status, failedText("setSpeed", Kind, Kind.operation).c_str());
        answers::success(response);
        logoutNote(response, access.serverId());
        return OK;
    });
}

// The connectors are the controller's receptacles: each under the index
// the phys and lanes link to, with its name. The receptacle list carries
// no location or mux mode.
PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::getControllerConnectors(const RestParams& params,
                                                                                const json::Object&,
                                                                                json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        if (!access.readControllerInfo("PhyCnctrsGen8Pl:getCtrlCnctrs:getGen8CtrlInfo:nRetValue:%1%"))
            return access.refusal();
        const std::vector<unsigned char> bytes = listCopy(access.parameters().results[2]);
        const ListView receptacles = listOf(bytes, std::uint16_t(cn::routeIndex.end()));
        const std::string path = utils::Conversion::trimPrefixURI(access.requestUri());
        json::Array values;
        for (std::uint32_t i = 0; i < receptacles.size(); ++i) {
            json::UnknownElement value;
            const std::string one = path + "/" + std::to_string(get(receptacles[i], cn::routeIndex));
            if (inprocess::getValue(*this, one, value) == OK) values.Insert(value);
        }
        answers::success(response);
        response["count"] = json::Number(receptacles.size());
        response["values"] = values;
        return OK;
    });
}

PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::getControllerConnectorInfo(const RestParams& params,
                                                                                   const json::Object&,
                                                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t connectorId = 0;
        if (!access.open("{connector_id}", idwidth::CONNECTOR, connectorId)) return access.refusal();
        if (!access.readControllerInfo("PhyCnctrsGen8Pl:getCtrlCnctrInfo:getGen8CtrlInfo:nRetValue:%1%"))
            return access.refusal();
        const ListView receptacles = listOf(access.parameters().results[2], std::uint16_t(cn::routeIndex.end()));
        const unsigned char* receptacle = nullptr;
        for (std::uint32_t i = 0; i < receptacles.size() && receptacle == nullptr; ++i)
            if (get(receptacles[i], cn::routeIndex) == connectorId) receptacle = receptacles[i];
        if (receptacle == nullptr) return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        const std::string connectorText = pathParameter(params, "{connector_id}");
        json::Object properties;
        properties["displayId"] = connectorText;
        properties["name"] = receptacleName(receptacle);
        properties["location"] = "UnKnown";
        properties["muxMode"] = "NONE";
        properties["health"] = optimal();
        const std::string controller = controllerUri(access);
        json::Object uris;
        uris["controller"] = controller;
        const std::string connector = plugins::uris::connectorBelow(controller, connectorText);
        uris["phys"] = plugins::uris::physBelow(connector);
        uris["physicalDevices"] = plugins::uris::drivesBelow(connector);
        json::Object value;
        value["self"] = elementLink(access.requestUri(), "CONNECTOR");
        value["properties"] = properties;
        value["uris"] = uris;
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

// The phys of a connector are not listed: an empty collection.
PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::getControllerConnectorSpecificPhys(const RestParams& params,
                                                                                           const json::Object&,
                                                                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        const int status = access.table().getGen8PhyInfo(&access.parameters());
        if (status == 0 && access.parameters().results[0] != nullptr)
            utils::formatted_log_t(DEBUG, "PhyCnctrsPl:getCtrlPhyInfo:qxSASPhyCnctns:%1%") %
                get(access.parameters().results[0], vx8_array_header::count);
        answers::success(response);
        response["count"] = json::Number(0);
        response["values"] = json::Array();
        return OK;
    });
}

}  // namespace plugins
