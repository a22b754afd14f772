#pragma once
// What an operation's descriptor offers, judged for the POST that follows
// it. Before an operation's handler runs, the route's frame (PluginRoutes.h)
// asks the operation's own descriptor (the GET of the same address) and
// judges the request by it; a request the descriptor does not offer is
// refused before anything reaches the firmware, so that no handler sends
// what its descriptor refuses, whatever that handler checks itself:
//
//   json::Object value = <the descriptor GET's "value">;
//   if (!offers::offered(value, routeactions::judgedAs(row.actions, body), body)) {
//       const utils::WithheldWrites withheld;
//       const Status status = handler(params, body, response);
//       return offers::refused(status, withheld.held(), response);
//   }
//
// The handler still runs, with its writes held back, so that a refusal of
// its own (one that names the drive and why) answers as it always has.
// A descriptor that cannot be read offers nothing: the handler runs so
// too, and where it would have written, the read's failure answers
// (offers::unread).
//
// A POST whose descriptor is another route's answer (the configuration's
// CLEAR of a Gen8 controller, which the configuration's GET describes) is
// judged so in its handler, by judgedBy().

#include <functional>
#include <string>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"

namespace plugins {

class BasePlugin;

namespace offers {

// Whether the descriptor's "value" offers what the body asks, judged for
// `action` (the body's "action", or the listed action the route takes it
// for). The layout of "properties"."isAllowed" is the descriptor's own:
// where it lists the states a drive may take ("parameters"."allowedState")
// the entries are one a state, and the body's "parameters"."state" is
// offered by the entry of the state it stands for (HostMoves.h: the host
// moves are listed as "JBOD"); otherwise they are one an action, beside
// "properties"."action". Where it lists the modes a change may choose
// ("parameters"."allowedMode"), each beside its force flag
// ("parameters"."isForceRequired"), the body's "parameters"."mode" is
// offered where it is listed with its flag, whatever the flags of the
// changes made without the force say. An action the descriptor does not
// list, a state or mode it does not list and an entry that is missing are
// not offered. A
// descriptor without a list of flags decides nothing: the route's handler
// does.
bool offered(const json::Object& value, const std::string& action, const json::Object& body);

// A descriptor read for the step's judgement alone, on one thread. The
// step judges an action's "isAllowed" and the states it lists, nothing
// else of "parameters"; while a ForJudgement lives on a thread, a
// descriptor may leave out what only those other parameters need (the
// SPARE descriptor's scan of the drive groups a dedicated spare may
// serve), so that the step costs what it decides. What it leaves out must
// never change what it offers. The scopes nest.
class ForJudgement {
public:
    ForJudgement();
    ~ForJudgement();

    ForJudgement(const ForJudgement&) = delete;
    ForJudgement& operator=(const ForJudgement&) = delete;

    // Whether a scope lives on the calling thread.
    static bool active();
};

// The answer of a request its descriptor does not offer, once its handler
// ran with its writes held back: the handler's own refusal where it
// refused without sending anything; otherwise (it would have sent, or it
// answered success) [{69637, "Operation is either not allowed or not
// supported"}], 400, in place of what the handler wrote.
http::HTTPCommand::HTTPStatus_ refused(http::HTTPCommand::HTTPStatus_ handled, unsigned heldWrites,
                                       json::Object& response);

// The answer of a request whose descriptor could not be read, once its
// handler ran with its writes held back: the handler's own refusal where
// it refused without sending anything; otherwise (it would have sent, or
// it answered success, which nothing offered) the read's failure, `read`
// with its status `readStatus` (the firmware's refusal of the read, an
// element not found), in place of what the handler wrote. A read that
// failed without a failure's status (it threw, or answered without a
// descriptor) answers [{69647, "Operation failed"}], 500.
http::HTTPCommand::HTTPStatus_ unread(http::HTTPCommand::HTTPStatus_ handled, unsigned heldWrites,
                                      http::HTTPCommand::HTTPStatus_ readStatus, const json::Object& read,
                                      json::Object& response);

// What a descriptor's read made of a request.
enum class Offer { OFFERED, NOT_OFFERED, UNREAD };

// What the answer of a descriptor's GET (`described`, answered with
// `readStatus`) offers for `action`: a GET that failed, or answered no
// descriptor, offers nothing (UNREAD), and then `read` holds the read's
// failure and `readStatus` its status. A descriptor is the answer's
// "value", or the one entry of its "values" (an older lane's speed is
// answered as a list of its one descriptor).
Offer judge(http::HTTPCommand::HTTPStatus_& readStatus, const json::Object& described, const std::string& action,
            const json::Object& body, json::Object& read);

// The request run as its descriptor's judgement says: `handle` as it is
// where it is offered, else with its writes held back, answering as
// refused() or unread() say.
http::HTTPCommand::HTTPStatus_ decided(Offer offer, http::HTTPCommand::HTTPStatus_ readStatus, const json::Object& read,
                                       json::Object& response,
                                       const std::function<http::HTTPCommand::HTTPStatus_()>& handle);

// The step made in a handler, for a POST whose descriptor is the answer of
// the GET at `path` (in process, read from what the controller holds now
// for the judgement alone, as the step reads one): `handle` runs as
// decided() says for `action`.
http::HTTPCommand::HTTPStatus_ judgedBy(const BasePlugin& plugin, const std::string& path, const std::string& action,
                                        const json::Object& body, json::Object& response,
                                        const std::function<http::HTTPCommand::HTTPStatus_()>& handle);

}  // namespace offers
}  // namespace plugins
