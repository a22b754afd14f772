#pragma once
// What an operation's descriptor offers, judged for the POST that follows
// it. Before an operation's handler runs, the route's frame (PluginRoutes.h)
// asks the operation's own descriptor (the GET of the same address) and
// judges the request by it; a request the descriptor does not offer is
// refused before anything reaches the firmware, so that no handler sends
// what its descriptor refuses, whatever that handler checks itself:
//
//   json::Object value = <the descriptor GET's "value">;
//   if (!offers::offered(value, body)) {
//       const utils::WithheldWrites withheld;
//       const Status status = handler(params, body, response);
//       return offers::refused(status, withheld.held(), response);
//   }
//
// The handler still runs, with its writes held back, so that a refusal of
// its own (one that names the drive and why) answers as it always has.

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"

namespace plugins {
namespace offers {

// Whether the descriptor's "value" offers what the body asks: the body's
// "action", where "properties"."action" lists it, has its entry of
// "properties"."isAllowed" true; and where the descriptor lists the states
// a drive may take ("parameters"."allowedState"), the body's
// "parameters"."state" is one of them, with its own "isAllowed" entry true
// where the descriptor gives one a state. A descriptor that lists the
// action nowhere decides nothing: the route's handler does.
bool offered(const json::Object& value, const json::Object& body);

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

}  // namespace offers
}  // namespace plugins
