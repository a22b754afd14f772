#pragma once
// A plugin's routes, declared once as a table of rows. A row holds the
// verb, the path pattern, the route's facts (session, in-process only,
// writes at every access level) and the handler with its name:
//
//   using namespace plugins::routes;
//   const Route<BatchPlugin> BATCH_ROUTES[] = {
//       {POST, "/1.0/servers/{server_id}/batch", SESSION | ANY_LEVEL,
//        PLUGIN_HANDLER(BatchPlugin, batchEndPoint)},
//       {GET, "/1.0/servers/{server_id}/jobs", SESSION,
//        PLUGIN_HANDLER(BatchPlugin, getJobsCollection)},
//   };
//
//   class BatchPluginProxy : public plugins::PluginProxy<BatchPlugin> {
//   public:
//       explicit BatchPluginProxy(const launcher::PluginManager* manager)
//           : PluginProxy(manager, BATCH_ROUTES) {}
//   };
//   static plugins::PluginRegistration<BatchPluginProxy> registration;
//
// A handler is a member function of the plugin:
//
//   Status batchEndPoint(const RestParams& params, const json::Object& request,
//                        json::Object& response);
//
// The plugin class has the constructor (http::HTTPCommand*, const
// BasePluginProxy*) and nothing else to do: the proxy's route list (what
// the plugin manager registers, in table order) and the binding of each
// route to its handler both come from the table, made once and shared by
// the table's proxies (the plugin manager keeps one per route). A row
// cannot be written without a handler (the constructor takes no null), and
// the framework writes the handler's function-entry log line (its name)
// before calling it.
//
// Facts:
//   NO_SESSION  the route serves without a session (login, public probes);
//   SESSION     the route needs a logged-in session;
//   IN_PROCESS  only the server's own internal requests reach it; a client
//               is refused, also inside a batch or a schedule;
//   ANY_LEVEL   writes pass at every access level (the handler may check
//               further): login, batch, schedule, the event client and
//               publication routes, health and report routes.
//   FULL_ACCESS writes need full access, as without ANY_LEVEL (a session
//               without it is answered 403 with {5059}, the permission
//               answer, before the handler runs, as on every such route):
//               a report only full access may ask for. Descriptors read
//               the same fact (OperationDescriptor.h), so they never offer
//               what this refuses.
//   KEPT        a GET list whose 200 answer is kept whole and sent again to
//               the same request of the same session while nothing it was
//               built from changed (KeptListAnswers.h); only for answers
//               built from the command layer's caches, never for a route
//               with a side effect, a long poll, a download or a report.
//
// An operation's POST row ends with the actions its body may name, as
// words separated by spaces (RouteActions.h); a body that names none of
// them is refused before the handler runs:
//
//   {POST, VDOPS8_PATH "/LOCATE", SESSION, VDOPS8(postGen8VirtualDriveLocateOp), "START STOP"},
//
// Where the table holds the operation's descriptor too (the GET row of the
// same path), the descriptor is read before the handler runs, and a body
// it does not offer (an action it offers false or does not list, a state
// it does not list) is refused before anything reaches the firmware
// (DescriptorOffer.h): the handler runs with its writes held back, so that
// its own refusals answer as they always have, and nothing it would send
// is sent. A descriptor that cannot be read offers nothing: the handler
// runs so too, and where it would have written, the read's failure is the
// answer.
//
// A row that the write-route table orders (writeroutes::ordered: a write
// that takes a drive or adds to its controller's configuration) takes its
// controller's turn (ControllerOrder.h) before its descriptor is read and
// holds it until its handler has sent what it sends: on one controller
// such requests are judged and sent one after the other, each judging
// what the one before it made. A request that waits for the turn past its
// deadline is answered busy, with nothing judged or sent.
//
// A proxy whose rows all stand below one element (a drive group's
// operations) may find that element first, for every row alike, by
// overriding admitted(): its refusal comes before the body is read.
//
// Two rows that would serve the same requests are refused at registration
// with the plugin manager's "Installation problem" log line, like a route
// that another plugin serves already.

#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "libfcgicmd/HTTPCommand.h"
#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/RouteTable.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/Json.h"
#include "libsysbase/Logger.h"
#include "libsysbase/RequestReads.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerOrder.h"
#include "libwebplugins/kit/DescriptorOffer.h"
#include "libwebplugins/kit/RouteActions.h"
#include "libwebplugins/kit/WriteRoutes.h"

// The member function and its name, for a row's last two fields.
#define PLUGIN_HANDLER(Plugin, member) &Plugin::member, #member

namespace plugins {

namespace routes {

constexpr http::RestApi::RestVerb_ GET = http::RestApi::GET;
constexpr http::RestApi::RestVerb_ POST = http::RestApi::POST;
constexpr http::RestApi::RestVerb_ PUT = http::RestApi::PUT;
constexpr http::RestApi::RestVerb_ DELETE = http::RestApi::DELETE;

constexpr RouteFacts NO_SESSION = RouteFacts::NONE;
constexpr RouteFacts SESSION = RouteFacts::SESSION;
constexpr RouteFacts IN_PROCESS = RouteFacts::IN_PROCESS;
constexpr RouteFacts ANY_LEVEL = RouteFacts::ANY_LEVEL;
constexpr RouteFacts KEPT = RouteFacts::KEPT;
constexpr RouteFacts FULL_ACCESS = RouteFacts::FULL_ACCESS;

}  // namespace routes

template <typename Plugin>
struct Route {
    typedef http::HTTPCommand::HTTPStatus_ (Plugin::*Handler)(const RestParams&, const json::Object&, json::Object&);

    constexpr Route(http::RestApi::RestVerb_ verb_, const char* path_, RouteFacts facts_, Handler handler_,
                    const char* name_, const char* actions_ = nullptr)
        : verb(verb_), path(path_), facts(facts_), handler(handler_), name(name_), actions(actions_)
    {
    }
    Route(http::RestApi::RestVerb_, const char*, RouteFacts, std::nullptr_t, const char*,
          const char* = nullptr) = delete;

    http::RestApi::RestVerb_ verb;
    const char* path;
    RouteFacts facts;
    Handler handler;
    const char* name;
    // The words "action" may hold, for an operation's POST; nullptr for a
    // route whose body names no action.
    const char* actions;
};

// The proxy of a plugin whose routes are a table. Plugin is constructed as
// Plugin(command, proxy) for each request.
template <typename Plugin>
class PluginProxy : public BasePluginProxy {
public:
    template <std::size_t N>
    PluginProxy(const launcher::PluginManager* manager, const Route<Plugin> (&rows)[N]) : PluginProxy(manager, rows, N)
    {
    }

    PluginProxy(const launcher::PluginManager* manager, const Route<Plugin>* rows, std::size_t count)
        : BasePluginProxy(manager), m_Table(tableOf(rows, count))
    {
        shareRoutes(m_Table->routes);
    }

    BasePlugin* create(http::HTTPCommand* command) const override { return new Plugin(command, this); }

    http::HTTPCommand::HTTPStatus_ serve(BasePlugin& plugin, const http::RestApi& request, const json::Object& body,
                                         json::Object& response) const override
    {
        const auto started = std::chrono::steady_clock::now();
        // The dispatcher matched this very request to one of these rows
        // already; any other caller is matched here.
        const DispatchedRoute& dispatched = dispatchedRoute();
        std::size_t index;
        const http::RestApi* pattern;
        const Table& table = *m_Table;
        if (dispatched.request == &request && dispatched.proxy == this && dispatched.row < table.rows.size()) {
            index = dispatched.row;
            pattern = &table.routes->apis[index];
        } else {
            auto found = table.bound.find(request);
            if (found == table.bound.end()) return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
            index = found->second;
            pattern = &found->first;
        }
        const Route<Plugin>& row = table.rows[index];
        RestParams params;
        pattern->get_parameter_values(request, params);
        utils::formatted_log_t(FUNCTION_ENTRY, row.name);
        http::HTTPCommand::HTTPStatus_ refusal = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        if (!admitted(static_cast<Plugin&>(plugin), row, params, response, refusal)) return refusal;
        if (row.actions != nullptr && !routeactions::taken(row.actions, body, response, refusal)) return refusal;
        std::optional<controllerorder::Turn> turn;
        if (table.ordered[index]) {
            const std::string controller = controllerorder::keyOf(row.path, params);
            if (!controller.empty()) turn.emplace(controller, started + controllerorder::WAIT_BOUND);
            if (turn && !turn->taken()) return answers::controllerBusy(response);
        }
        // A judged request's handler takes what its step read fresh, until it writes.
        std::optional<utils::RequestReads> once;
        if (table.descriptors[index] != NO_DESCRIPTOR) once.emplace();
        const std::size_t descriptor = table.descriptors[index];
        const auto handle = [&] { return (static_cast<Plugin&>(plugin).*row.handler)(params, body, response); };
        if (descriptor != NO_DESCRIPTOR) {
            json::Object read;
            http::HTTPCommand::HTTPStatus_ readStatus = http::HTTPCommand::HTTP_SUCCESS_OK;
            const offers::Offer offer = offered(plugin, row, table.rows[descriptor], params, body, read, readStatus);
            return offers::decided(offer, readStatus, read, response, handle);
        }
        return handle();
    }

    // The name of the handler serving a request, or nullptr.
    const char* handlerName(const http::RestApi& request) const
    {
        const Table& table = *m_Table;
        auto found = table.bound.find(request);
        return found == table.bound.end() ? nullptr : table.rows[found->second].name;
    }

protected:
    // What a proxy checks of a request before its body is read and its
    // handler runs, the same for every row it names: false with the
    // refusal answered and its status in refusal. Every request passes
    // unless the proxy says otherwise.
    virtual bool admitted(Plugin&, const Route<Plugin>&, const RestParams&, json::Object&,
                          http::HTTPCommand::HTTPStatus_&) const
    {
        return true;
    }

private:
    static constexpr std::size_t NO_DESCRIPTOR = std::size_t(-1);

    // Whether the operation's descriptor, read as its own GET reads it (by a
    // plugin of its own, so that nothing the read keeps reaches the
    // handler) from what the controller holds now, as a write reads it,
    // offers what the body asks, for the action the route takes its word
    // for. A descriptor that cannot be read (its GET fails, throws or
    // answers no descriptor) offers nothing: UNREAD, with what the read
    // answered in `read` and its status in `readStatus`.
    offers::Offer offered(BasePlugin& plugin, const Route<Plugin>& row, const Route<Plugin>& descriptor,
                          const RestParams& params, const json::Object& body, json::Object& read,
                          http::HTTPCommand::HTTPStatus_& readStatus) const
    {
        json::Object described;
        try {
            const utils::FreshReads now;
            const offers::ForJudgement judging;
            Plugin reader(plugin.getHTTPCommand(), this);
            const json::Object none;
            readStatus = (reader.*descriptor.handler)(params, none, described);
        } catch (const std::exception& e) {
            utils::formatted_log_t(ERROR, "PluginRoutes:offered - the descriptor was not read: %1%") % e.what();
            readStatus = answers::operationFailed(read);
            return offers::Offer::UNREAD;
        }
        return offers::judge(readStatus, described, routeactions::judgedAs(row.actions, body), body, read);
    }

    // The rows, their route list and the lookup binding each route to its
    // row: made once per route table and shared by its proxies, which are
    // as many as the table has routes.
    struct Table {
        Table(const Route<Plugin>* first, std::size_t count)
            : rows(first, first + count), descriptors(count, NO_DESCRIPTOR), ordered(count, false)
        {
            auto list = std::make_shared<ProxyRoutes>();
            list->apis.reserve(count);
            list->facts.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                const http::RestApi route(first[i].verb, first[i].path, hasFact(first[i].facts, RouteFacts::SESSION));
                list->apis.push_back(route);
                list->facts.push_back(first[i].facts);
                bound.insert(route, i);
                const writeroutes::WriteRoute* written = writeroutes::find(first[i].verb, first[i].path);
                ordered[i] = written != nullptr && writeroutes::ordered(*written);
            }
            routes = std::move(list);
            // An operation's descriptor is the GET row of its POST's path.
            for (std::size_t i = 0; i < count; ++i) {
                if (first[i].verb != http::RestApi::POST || first[i].actions == nullptr) continue;
                for (std::size_t d = 0; d < count; ++d)
                    if (first[d].verb == http::RestApi::GET && std::strcmp(first[d].path, first[i].path) == 0)
                        descriptors[i] = d;
            }
        }
        std::vector<Route<Plugin>> rows;
        // For each row, the row of its descriptor, or NO_DESCRIPTOR.
        std::vector<std::size_t> descriptors;
        // For each row, whether it takes its controller's turn.
        std::vector<bool> ordered;
        std::shared_ptr<const ProxyRoutes> routes;
        http::RouteTable<std::size_t> bound;
    };

    // The table of rows held by proxies alive now, or a new one. The rows
    // are a route table's static array, so its address names it.
    static std::shared_ptr<const Table> tableOf(const Route<Plugin>* rows, std::size_t count)
    {
        // Never destroyed: a proxy may still be made while the process ends.
        static auto* lock = new std::mutex;
        static auto* made = new std::map<std::pair<const Route<Plugin>*, std::size_t>, std::weak_ptr<const Table>>;
        const std::lock_guard<std::mutex> hold(*lock);
        std::weak_ptr<const Table>& slot = (*made)[std::make_pair(rows, count)];
        std::shared_ptr<const Table> table = slot.lock();
        if (!table) {
            table = std::make_shared<const Table>(rows, count);
            slot = table;
        }
        return table;
    }

    std::shared_ptr<const Table> m_Table;
};

}  // namespace plugins
