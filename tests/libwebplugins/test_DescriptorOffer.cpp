// A POST judged by its operation's descriptor: an action the descriptor
// lists is offered by its "isAllowed" entry, a state by its entry of the
// descriptor's "allowedState" (the host moves by their listing as "JBOD"),
// and what the descriptor does not list is not offered.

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
    // A descriptor that lists states gives each its own entry, as both
    // generations build it; the busy drive's offline comes first, its
    // entry of its own, with one false after it for the states not offered.
    const char* const STATES = R"({"properties": {"action": ["START"], "isAllowed": [true, true]},
                                   "parameters": {"allowedState": ["JBOD", "UNCONFIGURED-BAD"]}})";
    const char* const EACH = R"({"properties": {"action": ["START"], "isAllowed": [true, false]},
                                 "parameters": {"allowedState": ["OFFLINE", "FAILED"]}})";
    const char* const BUSY = R"({"properties": {"action": ["START"], "isAllowed": [true, false]},
                                 "parameters": {"allowedState": ["OFFLINE"]}})";
    const char* const SHORT = R"({"properties": {"action": ["START"], "isAllowed": [true]},
                                  "parameters": {"allowedState": ["JBOD", "UNCONFIGURED-BAD"]}})";
    const char* const NONE = R"({"properties": {"action": ["START"], "isAllowed": [false]}})";
    // Both host moves listed, the host one first; the advanced one alone.
    const char* const BOTH = R"({"properties": {"action": ["START"], "isAllowed": [true, true, false]},
                                 "parameters": {"allowedState": ["UNCONFIGURED-BAD", "JBOD", "JBOD"]}})";
    const char* const ONE = R"({"properties": {"action": ["START"], "isAllowed": [true]},
                                "parameters": {"allowedState": ["JBOD"]}})";
    // A change of mode: the first mode is taken only with the force, so
    // the one flag of the changes made without it is the second's; a
    // controller that takes no mode lists "NONE" with no force flag.
    const char* const MODES = R"({"properties": {"action": ["CHANGE"], "isAllowed": [true]},
                                  "parameters": {"allowedMode": ["RAID", "HBA"], "isForceRequired": [true, false]}})";
    const char* const FORCED_ONLY = R"({"properties": {"action": ["CHANGE"], "isAllowed": []},
                                        "parameters": {"allowedMode": ["RAID"], "isForceRequired": [true]}})";
    const char* const NO_MODE = R"({"properties": {"action": ["CHANGE"], "isAllowed": [false]},
                                    "parameters": {"allowedMode": ["NONE"], "isForceRequired": []}})";
    const struct {
        const char* descriptor;
        const char* body;
        bool offered;
    } cases[] = {
        {LOCATE, R"({"action": "START"})", true},
        {LOCATE, R"({"action": "STOP"})", false},
        {LOCATE, R"({"action": "BLINK"})", false},  // not listed: nothing offers it
        {R"({"properties": {"action": ["START", "STOP"], "isAllowed": [true]}})", R"({"action": "STOP"})", false},
        {STATES, R"({"action": "START", "parameters": {"state": "JBOD"}})", true},
        {STATES, R"({"action": "START", "parameters": {"state": "UNCONFIGURED-BAD"}})", true},
        {STATES, R"({"action": "START", "parameters": {"state": "ONLINE"}})", false},
        {STATES, R"({"action": "START", "parameters": {"state": "jbod"}})", false},
        {STATES, R"({"action": "START"})", false},
        {STATES, R"({"action": "STOP", "parameters": {"state": "JBOD"}})", false},
        {EACH, R"({"action": "START", "parameters": {"state": "OFFLINE"}})", true},
        {EACH, R"({"action": "START", "parameters": {"state": "FAILED"}})", false},
        {BUSY, R"({"action": "START", "parameters": {"state": "OFFLINE"}})", true},
        {SHORT, R"({"action": "START", "parameters": {"state": "UNCONFIGURED-BAD"}})", false},
        {NONE, R"({"action": "START", "parameters": {"state": "JBOD"}})", false},
        // The host moves by their own names, each judged by its listing.
        {BOTH, R"({"action": "START", "parameters": {"state": "HOST-GOOD"}})", true},
        {BOTH, R"({"action": "START", "parameters": {"state": "JBOD"}})", true},
        {BOTH, R"({"action": "START", "parameters": {"state": "ADV-HOST-GOOD"}})", false},
        {ONE, R"({"action": "START", "parameters": {"state": "HOST-GOOD"}})", true},
        {ONE, R"({"action": "START", "parameters": {"state": "ADV-HOST-GOOD"}})", true},
        {STATES, R"({"action": "START", "parameters": {"state": "ADV-HOST-GOOD"}})", true},
        {EACH, R"({"action": "START", "parameters": {"state": "HOST-GOOD"}})", false},
        {MODES, R"({"action": "CHANGE", "parameters": {"mode": "RAID", "isForceRequired": true}})", true},
        {MODES, R"({"action": "CHANGE", "parameters": {"mode": "HBA"}})", true},
        {MODES, R"({"action": "CHANGE", "parameters": {"mode": "JBOD"}})", false},
        {MODES, R"({"action": "CHANGE"})", false},
        {MODES, R"({"action": "STOP", "parameters": {"mode": "HBA"}})", false},
        {FORCED_ONLY, R"({"action": "CHANGE", "parameters": {"mode": "RAID", "isForceRequired": true}})", true},
        {NO_MODE, R"({"action": "CHANGE", "parameters": {"mode": "NONE"}})", false},
        // A descriptor without a list of flags judges nothing.
        {R"({"properties": {"action": ["START"], "isAllowed": false}})", R"({"action": "START"})", true},
        {R"({})", R"({"action": "START"})", true},
    };
    for (const auto& c : cases) {
        const json::Object body = parsed(c.body);
        const std::string action = body.Has("action") ? static_cast<const json::String&>(body["action"]).Value() : "";
        EXPECT_EQ(offers::offered(parsed(c.descriptor), action, body), c.offered) << c.descriptor << " " << c.body;
    }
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
