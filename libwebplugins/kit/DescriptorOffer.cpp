// The judgement of a POST by its operation's descriptor.

#include "libwebplugins/kit/DescriptorOffer.h"

#include <cstddef>
#include <string>

#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/HostMoves.h"

namespace plugins {
namespace offers {

namespace {

thread_local unsigned tJudging = 0;

// The place of the text's listing `occurrence` (0 the first) in an array
// of texts; npos where it is not there.
std::size_t placeOf(const json::Array& texts, const std::string& text, unsigned occurrence = 0)
{
    std::size_t place = 0;
    for (const json::UnknownElement& entry : texts) {
        if (entry.type() == json::Type::String && static_cast<const json::String&>(entry).Value() == text &&
            occurrence-- == 0)
            return place;
        ++place;
    }
    return std::string::npos;
}

// How often the text is listed in an array of texts.
unsigned countOf(const json::Array& texts, const std::string& text)
{
    unsigned count = 0;
    for (const json::UnknownElement& entry : texts)
        if (entry.type() == json::Type::String && static_cast<const json::String&>(entry).Value() == text) ++count;
    return count;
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

bool offered(const json::Object& value, const std::string& action, const json::Object& body)
{
    const json::UnknownElement* flags = answerMembers::find(value, {"properties", "isAllowed"});
    if (flags == nullptr || flags->type() != json::Type::Array) return true;
    const json::Array& allowed = static_cast<const json::Array&>(*flags);
    const std::size_t place = placeOf(answerMembers::array(value, {"properties", "action"}), action);
    if (place == std::string::npos) return false;
    if (answerMembers::find(value, {"parameters", "allowedState"}) == nullptr) return trueAt(allowed, place);
    // A descriptor that lists states gives each its own entry: the action
    // is offered for the states it lists, as each entry says.
    const json::Array& listed = answerMembers::array(value, {"parameters", "allowedState"});
    const hostmoves::Listing state =
        hostmoves::listingOf(answerMembers::text(body, {"parameters", "state"}), countOf(listed, hostmoves::LISTED));
    return trueAt(allowed, placeOf(listed, state.text, state.occurrence));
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

http::HTTPCommand::HTTPStatus_ unread(http::HTTPCommand::HTTPStatus_ handled, unsigned heldWrites,
                                      http::HTTPCommand::HTTPStatus_ readStatus, const json::Object& read,
                                      json::Object& response)
{
    if (heldWrites == 0 && handled >= http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST) return handled;
    utils::formatted_log_t(DEBUG, "DescriptorOffer:unread - the descriptor was not read; writes held back: %1%") %
        heldWrites;
    response = json::Object();
    if (readStatus < http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST) return answers::operationFailed(response);
    response = read;
    return readStatus;
}

}  // namespace offers
}  // namespace plugins
