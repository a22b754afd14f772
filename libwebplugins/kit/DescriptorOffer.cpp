// The judgement of a POST by its operation's descriptor.

#include "libwebplugins/kit/DescriptorOffer.h"

#include <cstddef>
#include <string>

#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"

namespace plugins {
namespace offers {

namespace {

thread_local unsigned tJudging = 0;

// The place of the text in an array of texts; npos where it is not there.
std::size_t placeOf(const json::Array& texts, const std::string& text)
{
    std::size_t place = 0;
    for (const json::UnknownElement& entry : texts) {
        if (entry.type() == json::Type::String && static_cast<const json::String&>(entry).Value() == text) return place;
        ++place;
    }
    return std::string::npos;
}

// The entry at the place of an array of booleans: whether it is there and true.
bool trueAt(const json::Array& flags, std::size_t place)
{
    std::size_t at = 0;
    for (const json::UnknownElement& entry : flags)
        if (at++ == place)
            return entry.type() == json::Type::Boolean && static_cast<const json::Boolean&>(entry).Value();
    return false;
}

}  // namespace

bool offered(const json::Object& value, const json::Object& body)
{
    const json::UnknownElement* flags = answerMembers::find(value, {"properties", "isAllowed"});
    if (flags == nullptr || flags->type() != json::Type::Array) return true;
    const json::Array& actions = answerMembers::array(value, {"properties", "action"});
    const json::Array& allowed = answerMembers::array(value, {"properties", "isAllowed"});
    const std::size_t action = placeOf(actions, answerMembers::text(body, {"action"}));
    if (action == std::string::npos) return true;
    if (!trueAt(allowed, action)) return false;
    // A descriptor offers states only with an action it allows: the list is
    // absent where it offers none.
    const json::UnknownElement* states = answerMembers::find(value, {"parameters", "allowedState"});
    if (states == nullptr) return true;
    const json::Array& offeredStates = answerMembers::array(value, {"parameters", "allowedState"});
    const std::size_t state = placeOf(offeredStates, answerMembers::text(body, {"parameters", "state"}));
    if (state == std::string::npos) return false;
    // One entry a state, or one for the action alone.
    return allowed.Size() != offeredStates.Size() || trueAt(allowed, state);
}

ForJudgement::ForJudgement() { ++tJudging; }

ForJudgement::~ForJudgement() { --tJudging; }

bool ForJudgement::active() { return tJudging != 0; }

http::HTTPCommand::HTTPStatus_ refused(http::HTTPCommand::HTTPStatus_ handled, unsigned heldWrites,
                                       json::Object& response)
{
    if (heldWrites == 0 && handled >= http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST) return handled;
    // The client asked what the descriptor did not offer: no failure of the server.
    utils::formatted_log_t(DEBUG, "DescriptorOffer:refused - not offered; writes held back: %1%") % heldWrites;
    response = json::Object();
    return answers::actionNotTaken(response);
}

}  // namespace offers
}  // namespace plugins
