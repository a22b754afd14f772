// The shared operation descriptor and the element URIs.

#include "libwebplugins/kit/OperationDescriptor.h"

#include <cstddef>
#include <utility>

#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/System.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/RestApiStatistics.h"
#include "libwebplugins/framework/SessionManager.h"

namespace plugins {

namespace {

// The level of the command's session; 0 without one.
int levelOf(const http::HTTPCommand* command)
{
    // A null command and a command without a cookie both end as a null cookie, so callers may pass
    // whatever they hold and the session manager is asked only with a session id at hand.
    const http::SessionCookie* cookie = command == nullptr ? nullptr : command->getSessionCookie();
    if (cookie == nullptr) return 0;
    return launcher::SessionManager::get_instance()->getAccessLevel(cookie->getSessionId());
}

// The test is equality, not "at least": a session at a level other than FULL_ACCESS counts as
// limited, however the levels are numbered.
bool fullAccessOf(const http::HTTPCommand* command) { return levelOf(command) == utils::System::FULL_ACCESS; }

// Whether the request being served is of a session without full access;
// false outside a dispatched request.
bool limitedSession()
{
    // Goes by the command of the dispatched route, not by a plugin's own, so descriptor code that
    // has no plugin at hand can still ask. No command means nobody to limit.
    const http::HTTPCommand* command = dispatchedRoute().command;
    return command != nullptr && !fullAccessOf(command);
}

// Whether the POST route of the operation at this address runs for a
// session without full access: its row lets writes through at every level
// (a report). An address no POST route serves runs its actions through
// another write (a MODIFY through the element's PUT), which such a
// session may not make either.
bool postTakesEveryLevel(const std::string& selfUri)
{
    // The look-up key is the method and the bare route path. The query has to go first, since
    // links made by foreignLink end in "?foreign=1", which is no part of a route.
    const http::RestApi post(http::RestApi::POST, utils::Conversion::trimPrefixURI(uris::withoutQuery(selfUri)), true);
    const launcher::PluginManager::RouteRegistry& routes = launcher::PluginManager::get_instance()->getApiList();
    auto found = routes.find(post);
    // Refusal is the default: an unknown address, an empty registry entry, a route that does not
    // let writes through at every level and one that takes full access only all give false.
    return found != routes.end() && found->second != nullptr && found->second->writesAtAnyLevel() &&
           !found->second->takesFullAccessOnly();
}

// VIEW is answered by the descriptor itself (its "parameters"): no write
// runs it, so no access level takes it away.
bool readsOnly(const std::string& action) { return action == "VIEW"; }

}  // namespace

// Asks the command the plugin itself holds, whereas sessionMayRun and servedSessionLevel go by the
// dispatched route.
bool fullAccess(const BasePlugin& plugin) { return fullAccessOf(plugin.getHTTPCommand()); }

// Work that no session asked for counts as full access. The cookie has to be tested before levelOf
// is called, because levelOf answers 0 for a missing one.
int servedSessionLevel()
{
    const http::HTTPCommand* command = dispatchedRoute().command;
    if (command == nullptr || command->getSessionCookie() == nullptr) return utils::System::FULL_ACCESS;
    return levelOf(command);
}

// The order matters for cost: with full access, or outside a request, the first half is already
// true and the route registry is not searched.
bool sessionMayRun(const std::string& operationUri) { return !limitedSession() || postTakesEveryLevel(operationUri); }

// Does to a finished descriptor, in place, what OperationDescriptor::value does while building
// one. The address in "self" decides whether the session may run it. A descriptor without the
// expected members, or with members of another type, is left untouched.
void limitToSession(json::Object& descriptor)
{
    auto self = descriptor.Find("self");
    if (self == descriptor.End() || self->element.type() != json::Type::Object) return;
    const json::Object& link = self->element;
    auto uri = link.Find("uri");
    if (uri == link.End() || uri->element.type() != json::Type::String) return;
    // From here on flags are only ever lowered: an action the element itself does not allow stays
    // disallowed, and running this twice gives the same result as once.
    if (sessionMayRun(static_cast<const json::String&>(uri->element).Value())) return;
    auto properties = descriptor.Find("properties");
    if (properties == descriptor.End() || properties->element.type() != json::Type::Object) return;
    // A reference into the descriptor, as is flags below: the writes in the loop must land in the
    // caller's object and not in a copy.
    json::Object& held = properties->element;
    auto allowed = held.Find("isAllowed");
    if (allowed == held.End() || allowed->element.type() != json::Type::Array) return;
    auto names = held.Find("action");
    const json::Array noNames;
    const json::Array& actions = names != held.End() && names->element.type() == json::Type::Array
                                     ? static_cast<const json::Array&>(names->element)
                                     : noNames;
    json::Array& flags = allowed->element;
    // For a refused session, actions ["VIEW", "START"] with flags [true, true, true] become [true,
    // false, false]: the view keeps its flag, START loses it, and the third has no name to save
    // it. The size test keeps a longer flag array from reading past the names.
    for (std::size_t i = 0; i < flags.Size(); ++i) {
        const bool view = i < actions.Size() && actions[i].type() == json::Type::String &&
                          readsOnly(static_cast<const json::String&>(actions[i]).Value());
        // An entry that is not a Boolean is left as it is rather than replaced.
        if (flags[i].type() == json::Type::Boolean && !view) flags[i] = json::Boolean(false);
    }
}

json::Object elementLink(const std::string& uri, const char* type)
{
    json::Object link;
    link["uri"] = uri;
    link["type"] = type;
    return link;
}

// Collects the properties in the shared order, rearranges them if the caller names an order, then
// wraps them with the links. An order can only rearrange, not drop: {"action", "type"} gives
// action, type, then subType, isAllowed and the rest as they stood.
json::Object OperationDescriptor::value(std::initializer_list<const char*> propertyOrder) const
{
    // A session without full access is offered only what it may run: an
    // action whose route refuses it is not allowed, whatever the element
    // would allow; a view stays as the element has it.
    const bool refused = !sessionMayRun(selfUri);
    // Three parallel arrays: entry i of each belongs to the same action, which limitToSession
    // relies on too. Every pass must therefore insert into all three.
    json::Array names, allowed, reboot;
    for (const OperationAction& action : actions) {
        names.Insert(json::String(action.name));
        // The element's own answer comes first and the session can only take away. When refused,
        // an allowed VIEW stays true, another allowed action turns false, and a disallowed VIEW
        // remains false.
        allowed.Insert(json::Boolean(action.allowed && (!refused || readsOnly(action.name))));
        reboot.Insert(json::Boolean(action.rebootRequired));
    }
    json::Object shared;
    shared["type"] = type;
    shared["subType"] = subType;
    shared["action"] = std::move(names);
    shared["isAllowed"] = std::move(allowed);
    shared["isRebootRequired"] = std::move(reboot);
    shared["isProgressAvailable"] = progressAvailable;
    if (!state.empty()) shared["state"] = state;
    // The condition asks whether a value was set, not what it is: a set false is written as false,
    // while an unset one leaves the member out.
    if (suspended) shared["isSuspended"] = *suspended;
    if (!progress.Empty()) shared["progress"] = progress;

    // Most descriptors keep the shared order: theirs is the object as built
    // (health recommendations make one per reason and action).
    json::Object properties;
    if (propertyOrder.size() == 0) {
        properties = std::move(shared);
    } else {
        // The members are moved, not copied: shared is only the order's
        // source, and a member taken once is named in properties, so never
        // taken again.
        // A name the descriptor does not hold (no state, no progress) is skipped.
        for (const char* name : propertyOrder)
            if (!properties.Has(name) && shared.Has(name)) properties[name] = std::move(shared[name]);
        // Members the order does not name follow in the shared order.
        for (json::Object::Member& member : shared)
            if (!properties.Has(member.name)) properties[member.name] = std::move(member.element);
    }

    // The order of these assignments is the order of the members in the answer, which is why
    // "parameters" has two possible places. If parametersAt matches neither test, they are left
    // out.
    json::Object out;
    out["self"] = elementLink(selfUri, "OPERATION");
    out["upon"] = elementLink(uponUri, uponType);
    if (parametersAt == ParametersAt::BEFORE_PROPERTIES) out["parameters"] = parameters;
    out["properties"] = std::move(properties);
    if (parametersAt == ParametersAt::AFTER_PROPERTIES) out["parameters"] = parameters;
    return out;
}

// Lends the command other addresses below its own for as long as the object lives: moveTo sets
// one, and the destructor puts the first address back. The original is kept whole, query included,
// for that purpose.
ListedAddress::ListedAddress(http::HTTPCommand& command) : m_command(command), m_own(command.getRequestURI())
{
    const std::string path = uris::withoutQuery(m_own);
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    // The prefix is cut by length and not compared, so the address is expected to begin with it.
    // With a prefix "/p", "/p/1.0/servers/0?x=1" gives the base "/1.0/servers/0"; a path no longer
    // than the prefix gives an empty base.
    m_base = path.size() > prefix.size() ? path.substr(prefix.size()) : std::string();
}

// The command puts the prefix in front of the path it is given.
ListedAddress::~ListedAddress()
{
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    // The prefix must come off here, or it would stand twice in the restored address. Capping the
    // cut at the length of m_own keeps substr from throwing when the prefix is the longer one.
    m_command.setRequestURI(m_own.substr(prefix.size() <= m_own.size() ? prefix.size() : m_own.size()));
}

// Each move starts from the base, not from the previous address, so calls in a row replace the
// last segment instead of stacking up. The request's query is not carried along.
void ListedAddress::moveTo(const char* type) { m_command.setRequestURI(m_base + "/" + type); }

namespace uris {

// Without the prefix, the form in which in-process requests name a route; controller() gives the
// prefixed form that links in answers carry.
std::string controllerPath(const std::string& server, const std::string& controllerText)
{
    return "/1.0/servers/" + server + "/controllers/gen7/" + controllerText;
}

std::string prefix() { return launcher::Preferences::get_instance()->get_uri_prefix(); }

std::string server(const std::string& server) { return prefix() + "/1.0/servers/" + server; }

// The parameter hides the function of the same name, hence the qualified call.
std::string controllers(const std::string& server) { return uris::server(server) + "/controllers"; }

std::string controller(const std::string& server, const std::string& controllerText)
{
    return launcher::Preferences::get_instance()->get_uri_prefix() + controllerPath(server, controllerText);
}

// The segment's casing is left to driveBelow's default, while virtual drives and drive groups ask
// for lower case outright.
std::string drive(const std::string& server, const std::string& controllerText, unsigned deviceId)
{
    return driveBelow(controller(server, controllerText), deviceId);
}

// For server "0", controller "1" and target 3 this is the prefix followed by
// "/1.0/servers/0/controllers/gen7/1/virtualdrives/3".
std::string virtualDrive(const std::string& server, const std::string& controllerText, unsigned targetId)
{
    return virtualDriveBelow(controller(server, controllerText), targetId, Casing::LOWER);
}

std::string driveGroup(const std::string& server, const std::string& controllerText, unsigned groupId)
{
    return driveGroupBelow(controller(server, controllerText), groupId, Casing::LOWER);
}

std::string enclosure(const std::string& server, const std::string& controllerText, unsigned enclosureId)
{
    return enclosureBelow(controller(server, controllerText), enclosureId);
}

std::string gen8ControllerPath(const std::string& server, const std::string& controllerText)
{
    return "/1.0/servers/" + server + "/controllers/gen8/" + controllerText;
}

std::string gen8Controller(const std::string& server, const std::string& controllerText)
{
    return launcher::Preferences::get_instance()->get_uri_prefix() + gen8ControllerPath(server, controllerText);
}

// Phys and lanes hang below the gen8 controller address here, unlike the drives, groups and
// enclosures above, which use gen7.
std::string phy(const std::string& server, const std::string& controllerText, unsigned phyId)
{
    return phyBelow(gen8Controller(server, controllerText), phyId);
}

std::string lane(const std::string& server, const std::string& controllerText, unsigned laneId)
{
    return laneBelow(gen8Controller(server, controllerText), laneId);
}

// Without a "?" find gives npos, and substr then returns the whole address.
std::string withoutQuery(const std::string& uri) { return uri.substr(0, uri.find('?')); }
// Appends a query without looking for one, so the address passed in must not have its own yet.
std::string foreignLink(const std::string& uri, bool foreign) { return foreign ? uri + "?foreign=1" : uri; }

namespace {

// The id goes in exactly as given, without escaping or checks; the numeric overloads below pass
// plain decimal text.
std::string joined(const std::string& base, const char* segment, const std::string& id)
{
    return base + "/" + segment + "/" + id;
}

// The element kinds whose segment an answer may write in either casing.
struct CasedSegment {
    const char* route;
    const char* lower;
    // Any casing other than LOWER gives the route's spelling.
    const char* of(Casing casing) const { return casing == Casing::LOWER ? lower : route; }
};
// Segments missing from this table (enclosures, slots, phys, connectors, lanes) have a single
// spelling, so their functions take no casing.
const CasedSegment DRIVES{"physicalDevices", "physicaldevices"};
const CasedSegment VIRTUAL_DRIVES{"virtualDrives", "virtualdrives"};
const CasedSegment DRIVE_GROUPS{"driveGroups", "drivegroups"};
const CasedSegment FREE_SPACES{"freeSpaces", "freespaces"};

}  // namespace

std::string drivesBelow(const std::string& controller, Casing casing) { return controller + "/" + DRIVES.of(casing); }
std::string driveBelow(const std::string& controller, std::uint32_t id, Casing casing)
{
    return joined(controller, DRIVES.of(casing), std::to_string(id));
}
// Keeps the id's text as the caller has it: "007" stays "007", where the numeric overload would
// write 7. The other idAsWritten overloads do the same.
std::string driveBelow(const std::string& controller, const std::string& idAsWritten, Casing casing)
{
    return joined(controller, DRIVES.of(casing), idAsWritten);
}
std::string virtualDrivesBelow(const std::string& controller, Casing casing)
{
    return controller + "/" + VIRTUAL_DRIVES.of(casing);
}
std::string virtualDriveBelow(const std::string& controller, std::uint32_t id, Casing casing)
{
    return joined(controller, VIRTUAL_DRIVES.of(casing), std::to_string(id));
}
std::string virtualDriveBelow(const std::string& controller, const std::string& idAsWritten, Casing casing)
{
    return joined(controller, VIRTUAL_DRIVES.of(casing), idAsWritten);
}
std::string driveGroupsBelow(const std::string& controller, Casing casing)
{
    return controller + "/" + DRIVE_GROUPS.of(casing);
}
std::string driveGroupBelow(const std::string& controller, std::uint32_t id, Casing casing)
{
    return joined(controller, DRIVE_GROUPS.of(casing), std::to_string(id));
}
std::string driveGroupBelow(const std::string& controller, const std::string& idAsWritten, Casing casing)
{
    return joined(controller, DRIVE_GROUPS.of(casing), idAsWritten);
}
// The base may be any element's address; groupFreeSpaceBelow passes a drive group's.
std::string freeSpaceBelow(const std::string& element, std::uint32_t id, Casing casing)
{
    return joined(element, FREE_SPACES.of(casing), std::to_string(id));
}
// Group 2 and id 0 give the controller's address, then "/drivegroups/2", then the free-space
// segment in freeSpaceBelow's default casing and "/0".
std::string groupFreeSpaceBelow(const std::string& controller, std::uint32_t group, std::uint32_t id)
{
    return freeSpaceBelow(driveGroupBelow(controller, group, Casing::LOWER), id);
}
std::string enclosureBelow(const std::string& controller, std::uint32_t id)
{
    return joined(controller, "enclosures", std::to_string(id));
}
std::string enclosureBelow(const std::string& controller, const std::string& idAsWritten)
{
    return joined(controller, "enclosures", idAsWritten);
}
// Expects the enclosure's full address, as enclosureBelow returns it, not the controller's.
std::string slotBelow(const std::string& enclosure, std::uint32_t slot)
{
    return joined(enclosure, "slots", std::to_string(slot));
}
std::string physBelow(const std::string& element) { return element + "/phys"; }
std::string phyBelow(const std::string& controller, std::uint32_t id)
{
    return joined(controller, "phys", std::to_string(id));
}
std::string phyBelow(const std::string& controller, const std::string& idAsWritten)
{
    return joined(controller, "phys", idAsWritten);
}
std::string connectorBelow(const std::string& controller, std::uint32_t id)
{
    return joined(controller, "connectors", std::to_string(id));
}
std::string connectorBelow(const std::string& controller, const std::string& idAsWritten)
{
    return joined(controller, "connectors", idAsWritten);
}
std::string laneBelow(const std::string& controller, std::uint32_t id)
{
    return joined(controller, "lanes", std::to_string(id));
}
std::string laneBelow(const std::string& controller, const std::string& idAsWritten)
{
    return joined(controller, "lanes", idAsWritten);
}

// The file name becomes the last segment unchanged, so it must already be in the form a URI path
// takes.
std::string download(const std::string& server, const std::string& name)
{
    return launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/servers/" + server + "/download/" + name;
}

}  // namespace uris
}  // namespace plugins
