// The SAS phys of a Gen8 controller and their link-speed operation: the
// phy list with the receptacle each phy belongs to and the drive or
// enclosure it reaches, one phy, its operations, and the LINK-SPEED
// descriptor and change. Speeds are read and written through the Gen8
// speed tables. The connector and lane routes are registered here too.
//
// Phy ids are read strictly: a text that is not a number of at most eight
// bits is refused, never read as phy 0 or as another phy.

#include "libwebplugins/gen8/PhyConnectorsGen8Plugin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/BodyReader.h"
#include "libwebplugins/ControllerRequest.h"
#include "libwebplugins/InProcess.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/Gen8Speeds.h"

namespace plugins {

namespace {

using namespace records;
using namespace gen8;
namespace ph = qx8_phy_entry;
namespace rm = qx8_encl_connectors;
namespace cn = qx8_ctrl_connector;
namespace sc = qx8_speed_change;
namespace JC = constants::JsonConstants;

typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const std::uint8_t ALL_DRIVES_QUERY = 16;

std::string uriPrefix() { return launcher::Preferences::get_instance()->get_uri_prefix(); }

// A Gen8 list as read: its count and element size from the header, its
// elements read only when they hold `least` bytes.
struct ListView {
    const unsigned char* bytes = nullptr;
    std::uint16_t count = 0;
    std::uint16_t stride = 0;

    ListView(const void* list, std::uint16_t least)
    {
        if (list == nullptr) return;
        const std::uint16_t size = std::uint16_t(get(list, vx8_array_header::elementSize));
        if (size < least) return;
        bytes = static_cast<const unsigned char*>(list);
        count = std::uint16_t(get(list, vx8_array_header::count));
        stride = size;
    }
    const unsigned char* at(std::uint32_t i) const { return bytes + vx8_array_header::SIZE + stride * i; }
};

std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> blockLike(const _COMMAND_HELPER_8_PARAMETERS& request)
{
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> own(new _COMMAND_HELPER_8_PARAMETERS());
    std::memset(own.get(), 0, sizeof *own);
    own->controllerId = request.controllerId;
    std::memcpy(own->serverId, request.serverId, sizeof own->serverId);
    std::memcpy(own->session, request.session, sizeof own->session);
    return own;
}

std::string controllerUri(const ControllerRequest& access)
{
    return uriPrefix() + "/1.0/servers/" + access.serverId() + "/controllers/gen8/" + access.controllerText();
}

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
        const std::uint16_t bits = bitmap == nullptr ? 0 : std::uint16_t(get(bitmap, u16(0, "numberOfValidBits")));
        std::vector<std::uint32_t> ids((bits + 31u) / 32u * 32u, 0);
        std::uint32_t count = 0;
        if (bits != 0) {
            const int expanded = table.getPersistentIdsList(bitmap, ids.data(), &count);
            if (expanded != 0)
                utils::formatted_log_t(ERROR, "PhyConnectorsGen8Plugin::getAssociatedDevice for PDs:: "
                                              "getPersistentIdsList failed:nCtrlId:%1%, nRetValue:%2%") %
                    request.controllerId % expanded;
        }
        table.freeGen8HelperMem(bitmap);
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, std::uint32_t(ids.size())); ++i) {
            block->secondId = ids[i];
            const int status = table.getGen8PhysicalDriveInfo(block.get());
            if (status > 1) {
                utils::formatted_log_t(ERROR, "PhyConnectorsGen8Plugin::getAssociatedDevice for PDs:: getGen8PDInfo "
                                              "failed:nCtrlId:%1%, nRetValue:%2%") %
                    request.controllerId % status;
                continue;
            }
            const void* paths = block->results[4];
            if (paths == nullptr || get(paths, vx8_array_header::count) == 0) continue;
            if (get(at(paths, qx8_pd_path_info::FIRST), qx8_pd_path_info::entry::sasAddress) != sasAddress) continue;
            found.drive = controller + "/physicalDevices/" + std::to_string(ids[i]);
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
    const ListView receptacles(block->results[3], std::uint16_t(rm::FIRST_INDEX + 1));
    for (std::uint32_t i = 0; i < receptacles.count; ++i) {
        const unsigned char* e = receptacles.at(i);
        const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(get(e, rm::count)), receptacles.stride - rm::FIRST_INDEX);
        const bool first = e[rm::FIRST_INDEX] == connector;
        const bool second = n > 1 && e[rm::FIRST_INDEX + 1] == connector;
        if (!first && !second) continue;
        found.enclosure = controller + "/enclosures/" + std::to_string(get(e, rm::enclosureId));
        break;
    }
    return found;
}

// The receptacle entry of a connector number, or null.
const unsigned char* receptacleOf(const ListView& receptacles, std::uint8_t connector)
{
    for (std::uint32_t i = 0; i < receptacles.count; ++i)
        if (get(receptacles.at(i), cn::index) == connector) return receptacles.at(i);
    return nullptr;
}

std::string receptacleName(const unsigned char* entry)
{
    return utils::Conversion::U8ArrayToString(const_cast<unsigned char*>(entry + cn::NAME), int(cn::NAME_BYTES));
}

struct PhyLinks {
    std::string self;
    std::string connector;
    std::string operations;
    Attached attached;
};

// The phy object of the list and of the single phy.
json::Object phyObject(const unsigned char* phy, const ControllerRequest& access, const PhyLinks& links,
                       const unsigned char* receptacle, bool withReceptacle)
{
    const std::uint8_t id = std::uint8_t(get(phy, ph::phyId));
    const bool enabled = get(phy, ph::disabled) == 0;
    json::Object properties;
    properties["displayId"] = std::to_string(id);
    properties["phyId"] = json::Number(id);
    properties["isEnabled"] = enabled;
    if (enabled) {
        properties["maxLinkSpeed"] = speeds::linkSpeedText(std::uint8_t(get(phy, ph::maxSpeed)));
        properties["currentSpeed"] = speeds::linkSpeedText(std::uint8_t(get(phy, ph::currentSpeed)));
        json::Object health;
        health["state"] = "OPTIMAL";
        properties["health"] = health;
        if (get(phy, ph::portValid) != 0) {
            properties["sasPortNumber"] = json::Number(double(get(phy, ph::sasPort)));
            if (withReceptacle)
                properties["receptacleName"] = receptacle != nullptr ? receptacleName(receptacle) : std::string("NA");
        }
    }
    const std::string controller = controllerUri(access);
    json::Object uris;
    uris["controller"] = controller;
    uris["lane"] = controller + "/lanes";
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

// The phy entry of the id, or null.
const unsigned char* phyOf(const ListView& phys, std::uint32_t id)
{
    for (std::uint32_t i = 0; i < phys.count; ++i)
        if (get(phys.at(i), ph::phyId) == id) return phys.at(i);
    return nullptr;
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

// An element's operations list: the one operation it offers, where that
// operation's own descriptor answers.
PhyConnectorsGen8Plugin::Status answerOperationList(const BasePlugin& plugin, json::Object& response,
                                                    const std::string& path)
{
    json::Array values;
    json::UnknownElement descriptor;
    if (inprocess::getValue(plugin, path, descriptor) == OK) values.Insert(descriptor);
    answers::success(response);
    response["count"] = json::Number(values.Size());
    response["values"] = values;
    return OK;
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
int sendSpeedChange(int (*slot)(_COMMAND_HELPER_8_PARAMETERS*), _COMMAND_HELPER_8_PARAMETERS& block,
                    unsigned char* change)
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

using namespace routes;

#define PHY8(member) PLUGIN_HANDLER(PhyConnectorsGen8Plugin, member)
#define PHY8_PATH "/1.0/servers/{server_id}/controllers/gen8/{controller_id}"

const Route<PhyConnectorsGen8Plugin> PHY_CONNECTORS_GEN8_ROUTES[] = {
    {GET, PHY8_PATH "/phys/{phy_id}/operations/LINK-SPEED", SESSION, PHY8(getControllerPhyLinkSpeed)},
    {POST, PHY8_PATH "/phys/{phy_id}/operations/LINK-SPEED", SESSION, PHY8(setControllerPhyLinkSpeed)},
    {GET, PHY8_PATH "/phys", SESSION, PHY8(getControllerPhys)},
    {GET, PHY8_PATH "/phys/{phy_id}", SESSION, PHY8(getControllerPhyInfo)},
    {GET, PHY8_PATH "/connectors", SESSION, PHY8(getControllerConnectors)},
    {GET, PHY8_PATH "/connectors/{connector_id}", SESSION, PHY8(getControllerConnectorInfo)},
    {GET, PHY8_PATH "/connectors/{connector_id}/phys", SESSION, PHY8(getControllerConnectorSpecificPhys)},
    {GET, PHY8_PATH "/phys/{phy_id}/operations", SESSION, PHY8(getControllerSpecificPhyOperations)},
    {GET, PHY8_PATH "/lanes", SESSION, PHY8(getControllerLanes)},
    {GET, PHY8_PATH "/lanes/{lane_id}", SESSION, PHY8(getControllerLane)},
    {GET, PHY8_PATH "/lanes/{lane_id}/operations/LANE-SPEED", SESSION, PHY8(getControllerLaneOperation)},
    {POST, PHY8_PATH "/lanes/{lane_id}/operations/LANE-SPEED", SESSION, PHY8(setControllerLaneOperation)},
    {GET, PHY8_PATH "/lanes/{lane_id}/operations", SESSION, PHY8(getControllerSpecificLaneOperations)},
};

#undef PHY8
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

PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::getControllerPhys(const RestParams& params,
                                                                          const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8PhyInfo(&block);
        if (status != 0) return access.commandFailed(status, "PhyCnctrsGen8Pl:getCtrlPhys:getGen8PhyInfo:nRetValue:%1%");
        // Copies: the reads that find what a phy reaches replace the buffers.
        const auto copyOf = [](const void* list) {
            if (list == nullptr) return std::vector<unsigned char>();
            const std::size_t size = vx8_array_header::SIZE + std::size_t(get(list, vx8_array_header::count)) *
                                                                  get(list, vx8_array_header::elementSize);
            const unsigned char* bytes = static_cast<const unsigned char*>(list);
            return std::vector<unsigned char>(bytes, bytes + size);
        };
        const std::vector<unsigned char> phyBytes = copyOf(block.results[0]);
        status = table.getGen8ControllerInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "PhyCnctrsGen8Pl:getCtrlPhys:getGen8CtrlInfo:nRetValue:%1%");
        const std::vector<unsigned char> receptacleBytes = copyOf(block.results[2]);
        const ListView phys(phyBytes.empty() ? nullptr : phyBytes.data(), std::uint16_t(ph::SIZE));
        const ListView receptacles(receptacleBytes.empty() ? nullptr : receptacleBytes.data(),
                                   std::uint16_t(cn::NAME + cn::NAME_BYTES));
        const std::string controller = controllerUri(access);
        json::Array values;
        for (std::uint32_t i = 0; i < phys.count; ++i) {
            const unsigned char* phy = phys.at(i);
            const std::uint8_t connector = std::uint8_t(get(phy, ph::connector));
            const unsigned char* receptacle = receptacleOf(receptacles, connector);
            PhyLinks links;
            links.self = access.requestUri();
            links.connector = controller + "/connectors/" +
                              std::to_string(receptacle != nullptr ? get(receptacle, cn::routeIndex) : connector);
            links.operations = access.requestUri() + "/" + std::to_string(get(phy, ph::phyId)) + "/operations";
            const std::uint64_t sasAddress = get(phy, ph::attached);
            if (sasAddress != 0) links.attached = getAssociatedDevice(sasAddress, table, block, controller, connector);
            values.Insert(phyObject(phy, access, links, receptacle, true));
        }
        answers::success(response);
        response["count"] = json::Number(values.Size());
        response["values"] = values;
        return OK;
    });
}

PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::getControllerPhyInfo(const RestParams& params,
                                                                             const json::Object&,
                                                                             json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        std::uint32_t phyId = 0;
        if (!access.readElementId("{phy_id}", idwidth::PHY, phyId)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8ControllerInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "PhyCnctrsGen8Pl:getCtrlPhyInfo:getGen8CtrlInfo:nRetValue:%1%");
        status = table.getGen8PhyInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "PhyCnctrsGen8Pl:getCtrlPhyInfo:getGen8PhyInfo:nRetValue:%1%");
        const ListView phys(block.results[0], std::uint16_t(ph::SIZE));
        const unsigned char* phy = phyOf(phys, phyId);
        if (phy == nullptr) return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        PhyLinks links;
        links.self = access.requestUri();
        links.connector = controllerUri(access) + "/connectors/" + std::to_string(get(phy, ph::connector));
        links.operations = access.requestUri() + "/operations";
        const json::Object value = phyObject(phy, access, links, nullptr, false);
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::getControllerSpecificPhyOperations(const RestParams& params,
                                                                                           const json::Object&,
                                                                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        std::uint32_t phyId = 0;
        if (!access.readElementId("{phy_id}", idwidth::PHY, phyId)) return access.refusal();
        const int status = access.table().getGen8PhyInfo(&access.parameters());
        if (status != 0)
            return access.commandFailed(status, "PhyCnctrsGen8Pl:getCtrlPhyOps:getGen8PhyInfo:nRetValue:%1%");
        if (phyOf(ListView(access.parameters().results[0], std::uint16_t(ph::SIZE)), phyId) == nullptr)
            return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        return answerOperationList(*this, response,
                                   "/1.0/servers/" + access.serverId() + "/controllers/gen8/" +
                                       access.controllerText() + "/phys/" + std::to_string(phyId) +
                                       "/operations/LINK-SPEED");
    });
}

PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::getControllerPhyLinkSpeed(const RestParams& params,
                                                                                  const json::Object&,
                                                                                  json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        std::uint32_t phyId = 0;
        if (!access.readElementId("{phy_id}", idwidth::PHY, phyId)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8ControllerInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "PhyCnctrsGen8Pl:getPhyLinkSpeed:getGen8CtrlInfo:nRetValue:%1%");
        const bool capable = block.results[0] != nullptr &&
                             get(block.results[0], qx8_ctrl_static_info::linkSpeedCapable) != 0;
        status = table.getGen8PhyInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "PhyCnctrsGen8Pl:getPhyLinkSpeed:getGen8PhyInfo:nRetValue:%1%");
        const unsigned char* phy = phyOf(ListView(block.results[0], std::uint16_t(ph::SIZE)), phyId);
        if (phy == nullptr) return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        OperationDescriptor descriptor(access.requestUri(), controllerUri(access) + "/phys", "PHY", "LINK-SPEED");
        descriptor.actions = {{"SET", capable && fullAccess(*this)}};
        json::Object value =
            descriptor.value({"type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired", "state"});
        value["parameters"] = allowedSpeeds(speeds::acceptedLinkSpeeds(std::uint8_t(get(phy, ph::acceptedSpeeds))));
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::setControllerPhyLinkSpeed(const RestParams& params,
                                                                                  const json::Object& request,
                                                                                  json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        std::uint32_t phyId = 0;
        if (!access.readElementId("{phy_id}", idwidth::PHY, phyId)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8ControllerInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "PhyCnctrsGen8Pl:setPhyLinkSpeed:getGen8CtrlInfo:nRetValue:%1%");
        std::string action, speed;
        json::Object parameters;
        if (body::read(request, "action", action) != body::READ || action != "SET")
            return answers::invalidId(response, BAD_REQUEST, JC::INVALID_ACTION);
        status = table.getGen8PhyInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "PhyCnctrsGen8Pl:setPhyLinkSpeed:getGen8PhyInfo:nRetValue:%1%");
        std::uint8_t code = 0;
        if (body::read(request, "parameters", parameters) != body::READ ||
            body::read(parameters, "maxLinkSpeed", speed) != body::READ || !speeds::linkSpeedCode(speed, code))
            return answers::invalidId(response, BAD_REQUEST, JC::INVALID_ACTION);
        const unsigned char* phy = phyOf(ListView(block.results[0], std::uint16_t(ph::SIZE)), phyId);
        if (phy == nullptr) return answers::invalidId(response, BAD_REQUEST, JC::INVALID_ACTION);
        unsigned char change[sc::SIZE] = {};
        put(change, sc::id, phyId);
        put(change, sc::carried, get(phy, ph::carried));
        put(change, sc::speed, code);
        status = sendSpeedChange(table.setGen8PhyLinkSpeed, block, change);
        if (status != 0) return access.commandFailed(status, "PhyCnctrsGen8Pl:setPhyLinkSpeed:nRetValue:%1%");
        answers::success(response);
        logoutNote(response, access.serverId());
        return OK;
    });
}

namespace {

namespace ln = qx8_lane_entry;

// The receptacles of the controller, copied: the reads that follow (the
// in-process connector requests) replace the block's buffers.
std::vector<unsigned char> receptacleCopy(_COMMAND_HELPER_8_PARAMETERS& block)
{
    const void* list = block.results[2];
    if (list == nullptr) return {};
    const std::size_t size =
        vx8_array_header::SIZE + std::size_t(get(list, vx8_array_header::count)) * get(list, vx8_array_header::elementSize);
    const unsigned char* bytes = static_cast<const unsigned char*>(list);
    return std::vector<unsigned char>(bytes, bytes + size);
}

const unsigned char* laneOf(const ListView& lanes, std::uint32_t id)
{
    for (std::uint32_t i = 0; i < lanes.count; ++i)
        if (get(lanes.at(i), ln::laneId) == id) return lanes.at(i);
    return nullptr;
}

std::string clockModeText(unsigned mode)
{
    return mode == 1 ? "Common" : mode == 2 ? "SRIS" : mode == 4 ? "SRNS" : "UNKNOWN";
}

json::Object optimal()
{
    json::Object health;
    health["state"] = "OPTIMAL";
    return health;
}

}  // namespace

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
        const int status = access.table().getGen8ControllerInfo(&access.parameters());
        if (status != 0) return access.commandFailed(status, "PhyCnctrsGen8Pl:getCtrlCnctrs:getGen8CtrlInfo:nRetValue:%1%");
        const std::vector<unsigned char> bytes = receptacleCopy(access.parameters());
        const ListView receptacles(bytes.empty() ? nullptr : bytes.data(), std::uint16_t(cn::routeIndex.end()));
        const std::string path = utils::Conversion::trimPrefixURI(access.requestUri());
        json::Array values;
        for (std::uint32_t i = 0; i < receptacles.count; ++i) {
            json::UnknownElement value;
            const std::string one = path + "/" + std::to_string(get(receptacles.at(i), cn::routeIndex));
            if (inprocess::getValue(*this, one, value) == OK) values.Insert(value);
        }
        answers::success(response);
        response["count"] = json::Number(receptacles.count);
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
        if (!access.open()) return access.refusal();
        std::uint32_t connectorId = 0;
        if (!access.readElementId("{connector_id}", idwidth::CONNECTOR, connectorId)) return access.refusal();
        const int status = access.table().getGen8ControllerInfo(&access.parameters());
        if (status != 0)
            return access.commandFailed(status, "PhyCnctrsGen8Pl:getCtrlCnctrInfo:getGen8CtrlInfo:nRetValue:%1%");
        const ListView receptacles(access.parameters().results[2], std::uint16_t(cn::routeIndex.end()));
        const unsigned char* receptacle = nullptr;
        for (std::uint32_t i = 0; i < receptacles.count && receptacle == nullptr; ++i)
            if (get(receptacles.at(i), cn::routeIndex) == connectorId) receptacle = receptacles.at(i);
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
        uris["phys"] = controller + "/connectors/" + connectorText + "/phys";
        uris["physicalDevices"] = controller + "/connectors/" + connectorText + "/physicalDevices";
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

PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::getControllerLanes(const RestParams& params,
                                                                           const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8LanesInfo(&block);
        if (status != 0) return access.commandFailed(status, "PhyCnctrsGen8Pl:getCtrlLanes:getGen8LanesInfo:nRetValue:%1%");
        const void* list = block.results[0];
        std::vector<unsigned char> laneBytes;
        if (list != nullptr) {
            const std::size_t size = vx8_array_header::SIZE + std::size_t(get(list, vx8_array_header::count)) *
                                                                  get(list, vx8_array_header::elementSize);
            laneBytes.assign(static_cast<const unsigned char*>(list), static_cast<const unsigned char*>(list) + size);
        }
        status = table.getGen8ControllerInfo(&block);
        if (status != 0) return access.commandFailed(status, "PhyCnctrsGen8Pl:getCtrlLanes:getGen8CtrlInfo:nRetValue:%1%");
        const std::vector<unsigned char> receptacleBytes = receptacleCopy(block);
        const ListView lanes(laneBytes.empty() ? nullptr : laneBytes.data(), std::uint16_t(ln::SIZE));
        const ListView receptacles(receptacleBytes.empty() ? nullptr : receptacleBytes.data(),
                                   std::uint16_t(cn::NAME + cn::NAME_BYTES));
        const std::string controller = controllerUri(access);
        json::Array values;
        for (std::uint32_t i = 0; i < lanes.count; ++i) {
            const unsigned char* lane = lanes.at(i);
            const std::uint8_t id = std::uint8_t(get(lane, ln::laneId));
            const std::uint8_t connector = std::uint8_t(get(lane, ln::connector));
            const bool enabled = get(lane, ln::disabled) == 0;
            json::Object properties;
            properties["displayId"] = std::to_string(id);
            properties["laneId"] = json::Number(id);
            properties["isEnabled"] = enabled;
            if (enabled) {
                const unsigned char* receptacle = receptacleOf(receptacles, connector);
                properties["maxLaneSpeed"] = speeds::maxLaneSpeedText(std::uint8_t(get(lane, ln::maxSpeed)));
                properties["currentSpeed"] = speeds::laneSpeedText(std::uint8_t(get(lane, ln::currentSpeed)));
                properties["health"] = optimal();
                properties["pcieLinkNumber"] = json::Number(double(get(lane, ln::link)));
                properties["receptacleName"] = receptacle != nullptr ? receptacleName(receptacle) : std::string("NA");
            }
            properties["currentClockMode"] = clockModeText(unsigned(get(lane, ln::clockMode)));
            Attached attached;
            if (get(lane, ln::deviceAttached) != 0)
                attached = getAssociatedDevice(get(lane, ln::attached), table, block, controller, connector);
            json::Object uris;
            uris["controller"] = controller;
            uris["lane"] = controller + "/lanes";
            uris["physicalDevice"] = attached.drive;
            uris["enclosure"] = attached.enclosure;
            uris["connector"] = controller + "/connectors/" + std::to_string(connector);
            uris["operations"] = access.requestUri() + "/" + std::to_string(id) + "/operations";
            json::Object object;
            object["self"] = elementLink(access.requestUri(), "PHY");
            object["properties"] = properties;
            object["uris"] = uris;
            values.Insert(object);
        }
        answers::success(response);
        response["count"] = json::Number(values.Size());
        response["values"] = values;
        return OK;
    });
}

// One lane: the lane list's entry of that lane number, the lane the
// LANE-SPEED operation addresses.
PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::getControllerLane(const RestParams& params,
                                                                          const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        std::uint32_t laneId = 0;
        if (!access.readElementId("{lane_id}", idwidth::LANE, laneId)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const int status = table.getGen8LanesInfo(&block);
        if (status != 0) return access.commandFailed(status, "PhyCnctrsGen8Pl:getCtrlLane:getGen8LanesInfo:nRetValue:%1%");
        const unsigned char* found = laneOf(ListView(block.results[0], std::uint16_t(ln::SIZE)), laneId);
        if (found == nullptr) return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        std::vector<unsigned char> lane(found, found + ln::SIZE);
        json::Object properties;
        properties["displayId"] = std::to_string(laneId);
        properties["laneId"] = json::Number(double(get(lane.data(), ln::laneId)));
        properties["isEnabled"] = get(lane.data(), ln::disabled) == 0;
        properties["pcieLinkNumber"] = json::Number(double(get(lane.data(), ln::link)));
        const std::string maxSpeed = speeds::laneSpeedText(std::uint8_t(get(lane.data(), ln::maxSpeed)));
        if (maxSpeed != "MAX") properties["maxLaneSpeed"] = maxSpeed;
        const std::string currentSpeed = speeds::laneSpeedText(std::uint8_t(get(lane.data(), ln::currentSpeed)));
        if (currentSpeed != "MAX") properties["currentSpeed"] = currentSpeed;
        properties["health"] = optimal();
        const std::string controller = controllerUri(access);
        Attached attached;
        if (get(lane.data(), ln::deviceAttached) != 0)
            attached = getAssociatedDevice(get(lane.data(), ln::attached), table, block, controller,
                                           std::uint8_t(get(lane.data(), ln::connector)));
        json::Object uris;
        uris["phy"] = controller + "/phys";
        uris["connector"] = controller + "/connectors";
        uris["physicalDevice"] = attached.drive;
        uris["enclosure"] = attached.enclosure;
        uris["operations"] = controller + "/lanes/" + pathParameter(params, "{lane_id}") + "/operations/LANE-SPEED";
        uris["controller"] = controller;
        json::Object value;
        value["self"] = elementLink(access.requestUri(), "LANE-SPEED");
        value["properties"] = properties;
        value["uris"] = uris;
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::getControllerSpecificLaneOperations(const RestParams& params,
                                                                                            const json::Object&,
                                                                                            json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        std::uint32_t laneId = 0;
        if (!access.readElementId("{lane_id}", idwidth::LANE, laneId)) return access.refusal();
        const int status = access.table().getGen8LanesInfo(&access.parameters());
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops:getGen8CtrlCCOps::getGen8LanesInfo: failed:nRetValue:%1%");
        if (laneOf(ListView(access.parameters().results[0], std::uint16_t(ln::SIZE)), laneId) == nullptr)
            return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        return answerOperationList(*this, response,
                                   "/1.0/servers/" + access.serverId() + "/controllers/gen8/" +
                                       access.controllerText() + "/lanes/" + std::to_string(laneId) +
                                       "/operations/LANE-SPEED");
    });
}

PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::getControllerLaneOperation(const RestParams& params,
                                                                                   const json::Object&,
                                                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        std::uint32_t laneId = 0;
        if (!access.readElementId("{lane_id}", idwidth::LANE, laneId)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8ControllerInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops:getGen8CtrlCCOps::getGen8CtrlInfo: failed:nRetValue:%1%");
        const bool capable =
            block.results[0] != nullptr && get(block.results[0], qx8_ctrl_static_info::laneSpeedCapable) != 0;
        status = table.getGen8LanesInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops:getGen8CtrlCCOps::getGen8LanesInfo: failed:nRetValue:%1%");
        const unsigned char* lane = laneOf(ListView(block.results[0], std::uint16_t(ln::SIZE)), laneId);
        if (lane == nullptr) return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        OperationDescriptor descriptor(access.requestUri(), controllerUri(access) + "/lanes", "lane", "LANE-SPEED");
        descriptor.actions = {{"SET", capable && fullAccess(*this), true}};
        json::Object value =
            descriptor.value({"type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired", "state"});
        value["parameters"] = allowedSpeeds(speeds::supportedLaneSpeeds(std::uint16_t(get(lane, ln::supportedSpeeds))));
        answers::success(response);
        response["count"] = json::Number(1);
        response["value"] = value;
        return OK;
    });
}

PhyConnectorsGen8Plugin::Status PhyConnectorsGen8Plugin::setControllerLaneOperation(const RestParams& params,
                                                                                   const json::Object& request,
                                                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        std::uint32_t laneId = 0;
        if (!access.readElementId("{lane_id}", idwidth::LANE, laneId)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8ControllerInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops:getGen8CtrlCCOps::getGen8CtrlInfo: failed:nRetValue:%1%");
        std::string action, speed;
        json::Object parameters;
        if (body::read(request, "action", action) != body::READ || action != "SET")
            return answers::invalidId(response, BAD_REQUEST, JC::INVALID_ACTION);
        status = table.getGen8LanesInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops:getGen8CtrlCCOps::getGen8LanesInfo: failed:nRetValue:%1%");
        const unsigned char* lane = laneOf(ListView(block.results[0], std::uint16_t(ln::SIZE)), laneId);
        std::uint8_t code = 0;
        if (body::read(request, "parameters", parameters) != body::READ ||
            body::read(parameters, "maxLinkSpeed", speed) != body::READ || !speeds::laneSpeedCode(speed, code) ||
            lane == nullptr)
            return answers::invalidId(response, BAD_REQUEST, JC::INVALID_ACTION);
        unsigned char change[sc::SIZE] = {};
        put(change, qx8_lane_speed_change::link, get(lane, ln::link));
        put(change, qx8_lane_speed_change::speed, code);
        utils::formatted_log_t(DEBUG, "PhyCnctrsPl:setCtrlPhyLinkSpeed:nLinkSpeed:%1% for laneID %2% PortNum: %3%") %
            unsigned(code) % laneId % get(lane, ln::link);
        status = sendSpeedChange(table.setGen8PCILaneSpeed, block, change);
        if (status == 2 || status == 3) {
            // The firmware took part of the change: its report, as a success.
            const ErrorHandler::Report report = ErrorHandler::failureReport(&block, status);
            answers::setStatus(response, report.code, report.text);
            return OK;
        }
        if (status != 0) return access.commandFailed(status, "CtrlG8Ops:physetLinkSpeed: failed nRetValue:%1%");
        answers::success(response);
        logoutNote(response, access.serverId());
        return OK;
    });
}

}  // namespace plugins
