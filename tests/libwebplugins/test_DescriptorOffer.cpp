// A POST judged by its operation's descriptor: an action the descriptor
// lists is offered by its "isAllowed" entry, a state by the descriptor's
// "allowedState", and what the descriptor does not list it leaves to the
// route's handler.

#include <string>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "libwebplugins/kit/DescriptorOffer.h"

namespace {

using namespace plugins;

json::Object parsed(const std::string& text)
{
    json::Object object;
    json::Reader::Read(object, text);
    return object;
}

TEST(DescriptorOffer, ARequestIsOfferedAsItsDescriptorListsItsActionAndState)
{
    const char* const LOCATE = R"({"properties": {"action": ["START", "STOP"], "isAllowed": [true, false]}})";
    // The states offered together behind one entry of the action, or each
    // behind its own entry (the offline that stops a rebuild first).
    const char* const STATES = R"({"properties": {"action": ["START"], "isAllowed": [true]},
                                   "parameters": {"allowedState": ["JBOD", "UNCONFIGURED-BAD"]}})";
    const char* const EACH = R"({"properties": {"action": ["START"], "isAllowed": [true, false]},
                                 "parameters": {"allowedState": ["OFFLINE", "FAILED"]}})";
    const char* const NONE = R"({"properties": {"action": ["START"], "isAllowed": [false]}})";
    const struct {
        const char* descriptor;
        const char* body;
        bool offered;
    } cases[] = {
        {LOCATE, R"({"action": "START"})", true},
        {LOCATE, R"({"action": "STOP"})", false},
        {LOCATE, R"({"action": "BLINK"})", true},  // not listed: the handler decides
        {R"({"properties": {"action": ["START", "STOP"], "isAllowed": [true]}})", R"({"action": "STOP"})", false},
        {STATES, R"({"action": "START", "parameters": {"state": "JBOD"}})", true},
        {STATES, R"({"action": "START", "parameters": {"state": "UNCONFIGURED-BAD"}})", true},
        {STATES, R"({"action": "START", "parameters": {"state": "ONLINE"}})", false},
        {STATES, R"({"action": "START", "parameters": {"state": "jbod"}})", false},
        {STATES, R"({"action": "START"})", false},
        {EACH, R"({"action": "START", "parameters": {"state": "OFFLINE"}})", true},
        {EACH, R"({"action": "START", "parameters": {"state": "FAILED"}})", false},
        {NONE, R"({"action": "START", "parameters": {"state": "JBOD"}})", false},
        // A descriptor without a list of flags judges nothing.
        {R"({"properties": {"action": ["START"], "isAllowed": false}})", R"({"action": "START"})", true},
        {R"({})", R"({"action": "START"})", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offers::offered(parsed(c.descriptor), parsed(c.body)), c.offered) << c.descriptor << " " << c.body;
}

TEST(DescriptorOffer, TheHandlersOwnRefusalStandsWhereItSentNothing)
{
    const struct {
        http::HTTPCommand::HTTPStatus_ handled;
        unsigned held;
        http::HTTPCommand::HTTPStatus_ answered;
        long long code;
    } cases[] = {
        // Its own refusal, naming what it refused.
        {http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, 0, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, 69633},
        // It would have sent: the write was held back, whatever it answered then.
        {http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, 1, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, 69637},
        {http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, 2, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, 69637},
        // A success it could not have had.
        {http::HTTPCommand::HTTP_SUCCESS_OK, 0, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, 69637},
    };
    for (const auto& c : cases) {
        json::Object response = parsed(R"({"status": [{"code": 69633, "description": "its own"}], "value": {}})");
        EXPECT_EQ(offers::refused(c.handled, c.held, response), c.answered) << c.handled << " " << c.held;
        const json::Array& status = response["status"];
        ASSERT_EQ(status.Size(), 1u);
        const json::Object& first = status[0];
        EXPECT_EQ(static_cast<const json::Number&>(first["code"]).Value(), c.code) << c.handled << " " << c.held;
        EXPECT_EQ(response.Has("value"), c.code == 69633);
    }
}

}  // namespace
