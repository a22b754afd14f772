// The judgement of a POST by its operation's descriptor.

#include "libwebplugins/kit/DescriptorOffer.h"

#include <cstddef>
#include <string>

#include "libsysbase/FreshReads.h"
#include "libsysbase/Logger.h"
#include "libsysbase/RequestReads.h"
#include "libsysbase/WithheldWrites.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/HostMoves.h"
#include "libwebplugins/kit/InProcess.h"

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
    // A descriptor that lists the modes a change may choose, each beside
    // its force flag, lists only those its firmware takes, with the force
    // or without; its flags speak of the changes made without it. The
    // body's mode is offered where it is listed with its flag.
    const json::UnknownElement* forces = answerMembers::find(value, {"parameters", "isForceRequired"});
    if (forces != nullptr && forces->type() == json::Type::Array &&
        answerMembers::find(value, {"parameters", "allowedMode"}) != nullptr) {
        const std::size_t mode = placeOf(answerMembers::array(value, {"parameters", "allowedMode"}),
                                         answerMembers::text(body, {"parameters", "mode"}));
        return mode != std::string::npos && mode < static_cast<const json::Array&>(*forces).Size();
    }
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

namespace {

const json::Object* descriptorIn(const json::Object& described)
{
    const auto value = described.Find("value");
    if (value != described.End())
        return value->element.type() == json::Type::Object ? &static_cast<const json::Object&>(value->element)
                                                           : nullptr;
    const auto values = described.Find("values");
    if (values == described.End() || values->element.type() != json::Type::Array) return nullptr;
    const json::Array& list = static_cast<const json::Array&>(values->element);
    if (list.Size() != 1 || list[0].type() != json::Type::Object) return nullptr;
    return &static_cast<const json::Object&>(list[0]);
}

}  // namespace

Offer judge(http::HTTPCommand::HTTPStatus_& readStatus, const json::Object& described, const std::string& action,
            const json::Object& body, json::Object& read)
{
    if (readStatus != http::HTTPCommand::HTTP_SUCCESS_OK) {
        // The descriptor's own read wrote what failed.
        utils::formatted_log_t(DEBUG, "DescriptorOffer:judge - the descriptor was not read: %1%") % readStatus;
        read = described;
        if (readStatus < http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST) readStatus = answers::operationFailed(read);
        return Offer::UNREAD;
    }
    const json::Object* value = descriptorIn(described);
    if (value == nullptr) {
        utils::formatted_log_t(ERROR, "DescriptorOffer:judge - the descriptor answered no value");
        readStatus = answers::operationFailed(read);
        return Offer::UNREAD;
    }
    return offered(*value, action, body) ? Offer::OFFERED : Offer::NOT_OFFERED;
}

http::HTTPCommand::HTTPStatus_ decided(Offer offer, http::HTTPCommand::HTTPStatus_ readStatus, const json::Object& read,
                                       json::Object& response,
                                       const std::function<http::HTTPCommand::HTTPStatus_()>& handle)
{
    if (offer == Offer::OFFERED) return handle();
    const utils::WithheldWrites withheld;
    const http::HTTPCommand::HTTPStatus_ handled = handle();
    return offer == Offer::NOT_OFFERED ? refused(handled, withheld.held(), response)
                                       : unread(handled, withheld.held(), readStatus, read, response);
}

http::HTTPCommand::HTTPStatus_ judgedBy(const BasePlugin& plugin, const std::string& path, const std::string& action,
                                        const json::Object& body, json::Object& response,
                                        const std::function<http::HTTPCommand::HTTPStatus_()>& handle)
{
    // The handler takes what the judgement read fresh, until it writes, as
    // a judged route's handler does.
    const utils::RequestReads once;
    json::Object described, read;
    http::HTTPCommand::HTTPStatus_ readStatus;
    {
        const utils::FreshReads now;
        const ForJudgement judging;
        readStatus = inprocess::get(plugin, path, described);
    }
    const Offer offer = judge(readStatus, described, action, body, read);
    return decided(offer, readStatus, read, response, handle);
}

}  // namespace offers
}  // namespace plugins
