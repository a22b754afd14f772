// The action words of an operation route: a body names one of them whole,
// in its case, or it is refused naming "action".

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "libwebplugins/kit/RouteActions.h"

namespace {

using namespace plugins;

TEST(RouteActions, AnActionIsOneOfTheWordsWholeAndInItsCase)
{
    const char* const words = "SET-FIRST-DEVICE-REPORTING-ORDER SET START";
    const struct {
        const char* action;
        bool taken;
    } cases[] = {
        {"SET", true},      {"START", true}, {"SET-FIRST-DEVICE-REPORTING-ORDER", true},
        {"set", false},     {"STAR", false}, {"SET-FIRST", false},
        {"START ", false},  {"", false},     {" ", false},
        {"STARTED", false},
    };
    for (const auto& c : cases) EXPECT_EQ(routeactions::takes(words, c.action), c.taken) << '"' << c.action << '"';
    EXPECT_FALSE(routeactions::takes(nullptr, "START"));
}

// A word written with the listed action it stands for is taken by its own
// name alone, and judged by its descriptor as that action.
TEST(RouteActions, AWordStandsForItselfOrForTheListedActionItNames)
{
    const char* const words = "CREATE DOWNLOAD DOWNLOAD-ALL=CREATE CLEAR";
    const struct {
        const char* action;
        bool taken;
        const char* listed;
    } cases[] = {
        {"DOWNLOAD-ALL", true, "CREATE"},
        {"CREATE", true, "CREATE"},
        {"CLEAR", true, "CLEAR"},
        {"DOWNLOAD", true, "DOWNLOAD"},
        {"DOWNLOAD-ALL=CREATE", false, "DOWNLOAD-ALL=CREATE"},
        {"DOWNLOAD-ALL=", false, "DOWNLOAD-ALL="},
        {"ALL", false, "ALL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(routeactions::takes(words, c.action), c.taken) << c.action;
        EXPECT_EQ(routeactions::listedAs(words, c.action), c.listed) << c.action;
    }
}

// A route whose body names no action takes one without it for the action
// it lists behind a bare "=", and judges it by that action; a body that
// names an action still names one of the words.
TEST(RouteActions, ABodyWithoutAnActionStandsForTheOneTheRouteTakesItFor)
{
    const char* const words = "START =START";
    const struct {
        const char* body;
        bool taken;
        const char* judgedAs;
    } cases[] = {
        {R"({"parameters": {"id": "17"}})", true, "START"},
        {R"({"action": "START"})", true, "START"},
        {R"({"action": ""})", false, ""},
        {R"({"action": "STOP"})", false, ""},
        {R"({"action": 1})", false, ""},
    };
    for (const auto& c : cases) {
        json::Object body, response;
        json::Reader::Read(body, c.body);
        http::HTTPCommand::HTTPStatus_ refusal = http::HTTPCommand::HTTP_SUCCESS_OK;
        EXPECT_EQ(routeactions::taken(words, body, response, refusal), c.taken) << c.body;
        if (c.taken) EXPECT_EQ(routeactions::judgedAs(words, body), c.judgedAs) << c.body;
    }
    // Words without the bare "=" take no body that lacks an action.
    json::Object none, response;
    http::HTTPCommand::HTTPStatus_ refusal = http::HTTPCommand::HTTP_SUCCESS_OK;
    EXPECT_FALSE(routeactions::taken("START STOP ", none, response, refusal));
    EXPECT_FALSE(routeactions::takes("START STOP ", ""));
}

TEST(RouteActions, ABodyNamingNoneOfThemIsRefusedNamingTheMember)
{
    const struct {
        const char* body;
        bool taken;
        const char* description;
    } cases[] = {
        {R"({"action": "STOP"})", true, ""},
        {R"({})", false, "Schema validation error Additional Info: The request has no member \"action\"."},
        {R"({"action": ["STOP"]})", false,
         "Schema validation error Additional Info: The request has no member \"action\" of the type the route takes."},
        {R"({"action": "PAUSE"})", false,
         "Schema validation error Additional Info: The member \"action\" holds a value the route does not take."},
    };
    for (const auto& c : cases) {
        json::Object body, response;
        json::Reader::Read(body, c.body);
        http::HTTPCommand::HTTPStatus_ refusal = http::HTTPCommand::HTTP_SUCCESS_OK;
        EXPECT_EQ(routeactions::taken("START STOP", body, response, refusal), c.taken) << c.body;
        if (c.taken) {
            EXPECT_FALSE(response.Has("status")) << c.body;
            continue;
        }
        EXPECT_EQ(refusal, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST) << c.body;
        const json::Object& first = static_cast<const json::Array&>(response["status"])[0];
        EXPECT_EQ(static_cast<const json::Number&>(first["code"]).Value(), 69633) << c.body;
        EXPECT_EQ(static_cast<const json::String&>(first["description"]).Value(), c.description) << c.body;
    }
}

TEST(RouteActions, AKindIsOneTheDescriptorOffersOrIsRefusedNamingTheMember)
{
    const std::vector<std::string> offered = {"SIMPLE", "NORMAL", "SECURE"};
    const struct {
        const char* parameters;
        routeactions::KindCase match;
        int place;
        const char* description;
    } cases[] = {
        {R"({"eraseType": "NORMAL"})", routeactions::KindCase::EXACT, 1, ""},
        {R"({"eraseType": "secure"})", routeactions::KindCase::ANY, 2, ""},
        {R"({"eraseType": "secure"})", routeactions::KindCase::EXACT, -1,
         "Schema validation error Additional Info: The member \"parameters.eraseType\" holds a value the route does "
         "not take."},
        {R"({"eraseType": "SIMPL"})", routeactions::KindCase::ANY, -1,
         "Schema validation error Additional Info: The member \"parameters.eraseType\" holds a value the route does "
         "not take."},
        {R"({"eraseType": 2})", routeactions::KindCase::EXACT, -1,
         "Schema validation error Additional Info: The request has no member \"parameters.eraseType\" of the type "
         "the route takes."},
        {R"({})", routeactions::KindCase::EXACT, -1,
         "Schema validation error Additional Info: The request has no member \"parameters.eraseType\"."},
    };
    for (const auto& c : cases) {
        json::Object parameters, response;
        json::Reader::Read(parameters, c.parameters);
        http::HTTPCommand::HTTPStatus_ refusal = http::HTTPCommand::HTTP_SUCCESS_OK;
        EXPECT_EQ(routeactions::offeredKind(parameters, "eraseType", "parameters.eraseType", offered, response,
                                            refusal, c.match),
                  c.place)
            << c.parameters;
        if (c.place >= 0) {
            EXPECT_FALSE(response.Has("status")) << c.parameters;
            continue;
        }
        EXPECT_EQ(refusal, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST) << c.parameters;
        const json::Object& first = static_cast<const json::Array&>(response["status"])[0];
        EXPECT_EQ(static_cast<const json::Number&>(first["code"]).Value(), 69633) << c.parameters;
        EXPECT_EQ(static_cast<const json::String&>(first["description"]).Value(), c.description) << c.parameters;
    }
}

}  // namespace
