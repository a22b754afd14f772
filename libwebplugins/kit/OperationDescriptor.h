#pragma once
// The operation descriptor: what a GET of ".../operations/<NAME>" answers
// as "value", and what each element of an operations list is. Its members
// come in the shared order: "self" (the operation), "upon" (the element it
// runs on), "properties" with "type", "subType", "action", "isAllowed",
// "isRebootRequired" (one entry per action, in the order of "action"),
// "isProgressAvailable" and "state", then "isSuspended" and "progress"
// where the operation has them; "parameters" before or behind
// "properties".
//
//   OperationDescriptor learn{access.requestUri(), uris::controller(server, id) + "/energypack",
//                             "ENERGYPACK", "LEARN"};
//   learn.actions = {{"START", fullAccess(plugin)}, {"SCHEDULE", fullAccess(plugin)}};
//   response["value"] = learn.value();
//
// The URI builders give the server's own URIs of the elements, with the
// configured prefix, so that no handler concatenates them by hand.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"

namespace plugins {

// Whether the request's session has full access: what "isAllowed" offers
// to a caller for any action that changes something.
bool fullAccess(const BasePlugin& plugin);

// The access level (utils::System::AccessLevel_) of the session whose
// request this thread serves; full access for the server's own work (no
// request dispatched, or one that carries no session, as a client's always
// does).
int servedSessionLevel();

// Whether the session of the request being served may run the actions of
// the operation at this address: it has full access, or the operation's
// POST route takes writes of every access level (a report; not a row of
// FULL_ACCESS). An address no POST route serves runs its actions through
// another write: only full access runs them. Outside a dispatched
// request, true. A descriptor offers a session nothing else: value()
// leaves every action of another not allowed, except VIEW, which the
// descriptor's own answer serves.
bool sessionMayRun(const std::string& operationUri);
// The same for a descriptor built by hand ("self", "properties" with
// "action" and "isAllowed"): every entry of "isAllowed" but a VIEW's
// becomes false when its session may not run the operation.
void limitToSession(json::Object& descriptor);

struct OperationAction {
    const char* name;
    bool allowed;
    bool rebootRequired = false;
};

struct OperationDescriptor {
    std::string selfUri;
    std::string uponUri;
    const char* uponType;
    const char* type;
    const char* subType = "NONE";
    std::vector<OperationAction> actions;
    bool progressAvailable = false;
    // An empty state is not written.
    std::string state = "NONE";
    // "isSuspended" among the properties, where the operation can pause.
    std::optional<bool> suspended;
    // "progress" among the properties, when it holds anything.
    json::Object progress;
    // The operation's "parameters", written where its clients have always
    // found them: before "properties" or behind them (or not at all).
    enum class ParametersAt { NOWHERE, BEFORE_PROPERTIES, AFTER_PROPERTIES };
    ParametersAt parametersAt = ParametersAt::NOWHERE;
    json::Object parameters;

    OperationDescriptor(std::string self, std::string upon, const char* uponKind, const char* operation)
        : selfUri(std::move(self)), uponUri(std::move(upon)), uponType(uponKind), type(operation)
    {
    }

    // The descriptor as "value" holds it. A route whose answer has always
    // listed "properties" in an order of its own names that order.
    json::Object value(std::initializer_list<const char*> propertyOrder = {}) const;
};

// An operation list made of an element's descriptor handlers: each is
// called as a direct GET of its own address would call it (the list's
// path, less any query, + "/" + its type), and the "value" of each that
// answers 200 is listed, in the table's order; one that fails is left out.
// The request's address is the list's own again afterwards.
template <typename Plugin>
struct ListedOperation {
    const char* type;
    http::HTTPCommand::HTTPStatus_ (Plugin::*get)(const RestParams&, const json::Object&, json::Object&);
};
// Moves the request's address to each listed operation and back.
class ListedAddress {
public:
    explicit ListedAddress(http::HTTPCommand& command);
    ~ListedAddress();
    void moveTo(const char* type);

private:
    http::HTTPCommand& m_command;
    std::string m_own;
    std::string m_base;
};
template <typename Plugin, std::size_t N>
json::Array listedDescriptors(Plugin& plugin, const RestParams& params, const json::Object& request,
                              const ListedOperation<Plugin> (&listed)[N])
{
    json::Array values;
    ListedAddress address(*plugin.getHTTPCommand());
    for (const ListedOperation<Plugin>& op : listed) {
        address.moveTo(op.type);
        json::Object answered;
        if ((plugin.*op.get)(params, request, answered) != http::HTTPCommand::HTTP_SUCCESS_OK) continue;
        auto value = answered.Find("value");
        if (value != answered.End()) values.Insert(value->element);
    }
    return values;
}

// {"uri": uri, "type": type}: the links of descriptors and answers.
json::Object elementLink(const std::string& uri, const char* type);

namespace uris {

// The configured prefix every URI an answer gives begins with.
std::string prefix();

// The configured prefix + "/1.0/servers/" + server: the server itself.
std::string server(const std::string& server);
// ... + "/controllers": the server's controllers of both generations.
std::string controllers(const std::string& server);

// The configured prefix + "/1.0/servers/" + server + "/controllers/gen7/"
// + the controller id as the path gave it.
std::string controller(const std::string& server, const std::string& controllerText);
// ... + "/physicaldevices/" + the device id.
std::string drive(const std::string& server, const std::string& controllerText, unsigned deviceId);
// ... + "/virtualdrives/" + the target id.
std::string virtualDrive(const std::string& server, const std::string& controllerText, unsigned targetId);
// ... + "/drivegroups/" + the group id.
std::string driveGroup(const std::string& server, const std::string& controllerText, unsigned groupId);
// ... + "/enclosures/" + the enclosure id.
std::string enclosure(const std::string& server, const std::string& controllerText, unsigned enclosureId);

// The configured prefix + "/1.0/servers/" + server + "/controllers/gen8/"
// + the controller id as the path gave it.
std::string gen8Controller(const std::string& server, const std::string& controllerText);
// ... + "/phys/" + the phy id.
std::string phy(const std::string& server, const std::string& controllerText, unsigned phyId);
// ... + "/lanes/" + the lane id.
std::string lane(const std::string& server, const std::string& controllerText, unsigned laneId);

// The configured prefix + "/1.0/servers/" + server + "/download/" + name:
// where a report the server wrote is fetched.
std::string download(const std::string& server, const std::string& name);

// The same paths without the prefix, as in-process requests name them.
std::string controllerPath(const std::string& server, const std::string& controllerText);
std::string gen8ControllerPath(const std::string& server, const std::string& controllerText);

// A request's URI or path without its query string: what an answer's own
// links and the ids "as written" are built from, so that "?foreign=1"
// never lands inside a link.
std::string withoutQuery(const std::string& uri);
// The link of an element of the foreign configuration: its URI or path
// with "?foreign=1" at its end, which has the route answer that element
// and never a native one of the same number; unchanged for a native one.
std::string foreignLink(const std::string& uri, bool foreign = true);

// How an answer writes an element kind's segment: as the route tables
// name it ("virtualDrives"), or in the lower case some answers have always
// written ("virtualdrives"). Routes match either; a link keeps the casing
// its answer has always had, as clients may compare it.
enum class Casing { ROUTE, LOWER };

// Element paths below a controller of either generation, given as a URI
// (with the prefix) or as a path (without): the controller's text
// followed by the element's segment, as the answers write it, and its id
// in decimal or as the request wrote it. Each also joins below an element
// that holds the kind (a connector's drives, an enclosure's slots).
std::string drivesBelow(const std::string& controller, Casing casing = Casing::ROUTE);  // + "/physicalDevices"
std::string driveBelow(const std::string& controller, std::uint32_t id, Casing casing = Casing::ROUTE);
std::string driveBelow(const std::string& controller, const std::string& idAsWritten, Casing casing = Casing::ROUTE);
std::string virtualDrivesBelow(const std::string& controller, Casing casing = Casing::ROUTE);  // + "/virtualDrives"
std::string virtualDriveBelow(const std::string& controller, std::uint32_t id, Casing casing = Casing::ROUTE);
std::string virtualDriveBelow(const std::string& controller, const std::string& idAsWritten,
                              Casing casing = Casing::ROUTE);
std::string driveGroupsBelow(const std::string& controller, Casing casing = Casing::ROUTE);  // + "/driveGroups"
std::string driveGroupBelow(const std::string& controller, std::uint32_t id, Casing casing = Casing::ROUTE);
std::string driveGroupBelow(const std::string& controller, const std::string& idAsWritten,
                            Casing casing = Casing::ROUTE);
// The older free-space forms, as their routes write them: + "/freespaces/" + id,
// and nested below its group, + "/drivegroups/" + group + "/freespaces/" + id;
// a Gen8 group's free space below the group as its route names it,
// + "/freeSpaces/" + id (Casing::ROUTE).
std::string freeSpaceBelow(const std::string& element, std::uint32_t id, Casing casing = Casing::LOWER);
std::string groupFreeSpaceBelow(const std::string& controller, std::uint32_t group, std::uint32_t id);
std::string enclosureBelow(const std::string& controller, std::uint32_t id);  // + "/enclosures/" + id
std::string enclosureBelow(const std::string& controller, const std::string& idAsWritten);
std::string slotBelow(const std::string& enclosure, std::uint32_t slot);  // + "/slots/" + slot
std::string physBelow(const std::string& element);                        // + "/phys"
std::string phyBelow(const std::string& controller, std::uint32_t id);    // + "/phys/" + id
std::string phyBelow(const std::string& controller, const std::string& idAsWritten);
std::string connectorBelow(const std::string& controller, std::uint32_t id);  // + "/connectors/" + id
std::string connectorBelow(const std::string& controller, const std::string& idAsWritten);
std::string laneBelow(const std::string& controller, std::uint32_t id);  // + "/lanes/" + id
std::string laneBelow(const std::string& controller, const std::string& idAsWritten);

}  // namespace uris
}  // namespace plugins
