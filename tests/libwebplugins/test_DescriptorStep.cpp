// The descriptor step of the route frame, on a route table of the test's
// own whose POST sends its write to a stub library: a request its
// descriptor does not offer, and one whose descriptor cannot be read, run
// the handler with its writes held back, so the library is never called;
// the handler's own refusals answer as they are, and where a write was
// held the answer is the refusal (not offered) or the read's failure
// (unread), never a success or what a sent command would have answered.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeCommand.h"
#include "libsysbase/Json.h"
#include "libsysbase/WithheldWrites.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/kit/Answers.h"

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;

const char* const PATH = "/1.0/servers/0/steprig/1/operations/START";

// How the descriptor answers in the running case.
enum class Descriptor { OFFERS_START, REFUSES_START, FAILS, THROWS, NO_VALUE, NO_FLAGS };

// What the route's handler does after its own checks.
enum class Handler { WRITES, REFUSES_ITSELF, SUCCEEDS_UNWRITTEN };

struct Rig {
    Descriptor descriptor = Descriptor::OFFERS_START;
    Handler handler = Handler::WRITES;
    // The commands the stub library was sent.
    std::vector<std::string> sent;
} rig;

// The stub library behind the command layer: a write held back on this
// thread never reaches it, as the command layer holds it.
const int WITHHELD = 7001;
int library(const std::string& command)
{
    if (utils::WithheldWrites::holdBack()) return WITHHELD;
    rig.sent.push_back(command);
    return 0;
}

json::Object parsed(const std::string& text)
{
    json::Object object;
    json::Reader::Read(object, text);
    return object;
}

class StepPlugin : public plugins::BasePlugin {
public:
    using plugins::BasePlugin::BasePlugin;

    Status describe(const plugins::RestParams&, const json::Object&, json::Object& response)
    {
        switch (rig.descriptor) {
        case Descriptor::OFFERS_START:
            response = parsed(R"({"value": {"properties": {"action": ["START", "STOP"], "isAllowed": [true, true]}}})");
            return http::HTTPCommand::HTTP_SUCCESS_OK;
        case Descriptor::REFUSES_START:
            response = parsed(R"({"value": {"properties": {"action": ["START", "STOP"], "isAllowed": [false, true]}}})");
            return http::HTTPCommand::HTTP_SUCCESS_OK;
        case Descriptor::FAILS:
            // The firmware refused the descriptor's read.
            response = parsed(R"({"status": [{"code": 12, "description": "the read's firmware failure"}]})");
            return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        case Descriptor::THROWS:
            throw std::runtime_error("a read that left on an exception");
        case Descriptor::NO_VALUE:
            response = parsed(R"({"status": [{"code": 0, "description": "success"}]})");
            return http::HTTPCommand::HTTP_SUCCESS_OK;
        case Descriptor::NO_FLAGS:
            response = parsed(R"({"value": {"properties": {"action": ["START"]}}})");
            return http::HTTPCommand::HTTP_SUCCESS_OK;
        }
        return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
    }

    Status post(const plugins::RestParams&, const json::Object&, json::Object& response)
    {
        if (rig.handler == Handler::REFUSES_ITSELF) {
            plugins::answers::setStatus(response, 69635, "its own refusal, naming the element");
            return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        }
        if (rig.handler == Handler::SUCCEEDS_UNWRITTEN) return plugins::answers::success(response);
        const int status = library("start");
        if (status != 0) {
            // What a command's failure answers: the library's status.
            plugins::answers::setStatus(response, status, "the sent command's failure");
            return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        }
        return plugins::answers::success(response);
    }
};

using namespace plugins::routes;
const plugins::Route<StepPlugin> STEP_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/steprig/{thing_id}/operations/START", SESSION,
     PLUGIN_HANDLER(StepPlugin, describe)},
    {POST, "/1.0/servers/{server_id}/steprig/{thing_id}/operations/START", SESSION, PLUGIN_HANDLER(StepPlugin, post),
     "START STOP PAUSE"},
};

class StepProxy : public plugins::PluginProxy<StepPlugin> {
public:
    explicit StepProxy(const launcher::PluginManager* manager) : PluginProxy(manager, STEP_ROUTES) {}
};

struct Answer {
    Status status;
    json::Object body;
};

Answer post(Descriptor descriptor, Handler handler, const std::string& action = "START")
{
    rig = Rig();
    rig.descriptor = descriptor;
    rig.handler = handler;
    const StepProxy proxy(launcher::PluginManager::get_instance());
    FakeCommand command(http::RestApi::POST, PATH);
    json::Object body;
    body["action"] = action;
    command.setRequestBody(body);
    StepPlugin plugin(&command, &proxy);
    Answer a;
    a.status = proxy.serve(plugin, *command.getRestApi(), body, a.body);
    return a;
}

long long firstCode(const json::Object& answer)
{
    const json::Array& status = answer["status"];
    if (status.Size() == 0) return -1;
    const json::Object& first = status[0];
    return static_cast<long long>(static_cast<const json::Number&>(first["code"]).Value());
}

TEST(DescriptorStep, AnActionOfferedFalseRunsTheHandlerWithItsWriteHeldAndAnswersTheRefusal)
{
    const Answer a = post(Descriptor::REFUSES_START, Handler::WRITES);
    EXPECT_EQ(a.status, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
    EXPECT_EQ(firstCode(a.body), 69637);
    EXPECT_TRUE(rig.sent.empty());
    // The same route offered sends its write.
    const Answer offered = post(Descriptor::OFFERS_START, Handler::WRITES);
    EXPECT_EQ(offered.status, http::HTTPCommand::HTTP_SUCCESS_OK);
    EXPECT_EQ(rig.sent, std::vector<std::string>{"start"});
}

TEST(DescriptorStep, AnActionTheRouteTakesButItsDescriptorDoesNotListIsRefused)
{
    const Answer a = post(Descriptor::OFFERS_START, Handler::WRITES, "PAUSE");
    EXPECT_EQ(a.status, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
    EXPECT_EQ(firstCode(a.body), 69637);
    EXPECT_TRUE(rig.sent.empty());
}

TEST(DescriptorStep, ADescriptorThatCannotBeReadHoldsTheWritesAndAnswersTheReadsFailure)
{
    const struct {
        Descriptor descriptor;
        Handler handler;
        Status status;
        long long code;
    } cases[] = {
        // The read's own failure: its status and its answer.
        {Descriptor::FAILS, Handler::WRITES, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, 12},
        // A read that failed without a failure's answer.
        {Descriptor::THROWS, Handler::WRITES, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, 69647},
        {Descriptor::NO_VALUE, Handler::WRITES, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, 69647},
        // Nothing offered it, so no success either.
        {Descriptor::FAILS, Handler::SUCCEEDS_UNWRITTEN, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, 12},
        // The handler's own refusal, with nothing sent, stands.
        {Descriptor::FAILS, Handler::REFUSES_ITSELF, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, 69635},
        {Descriptor::THROWS, Handler::REFUSES_ITSELF, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, 69635},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.descriptor) * 10 + int(c.handler));
        const Answer a = post(c.descriptor, c.handler);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(firstCode(a.body), c.code);
        EXPECT_TRUE(rig.sent.empty());
    }
}

TEST(DescriptorStep, ADescriptorWithoutFlagsLeavesTheRequestToItsHandler)
{
    const Answer a = post(Descriptor::NO_FLAGS, Handler::WRITES);
    EXPECT_EQ(a.status, http::HTTPCommand::HTTP_SUCCESS_OK);
    EXPECT_EQ(rig.sent, std::vector<std::string>{"start"});
}

}  // namespace
