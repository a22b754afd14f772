// Internal commands: clones of a command for in-process requests, and the
// request-less seed they can be made from.

#include "FcgiPeer.h"

#include "libfcgicmd/FCGIHTTPCommand.h"
#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/AppException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using http::FCGIHTTPCommand;
using http::HTTPCommand;
using http::RestApi;

namespace {

// Checks how a command is copied for requests made inside the process. A client command, or a seed
// created from just a cookie and a prefix, is the source; clone() and cloneWithoutHeader() combine
// it with a RestApi route and optional bodies into a new command. The tests establish what each
// way of copying carries over: cookies, headers, query, bodies and the mark for requests started
// by a client. Clones are owned by the caller and answer to nobody, so sending one does nothing.
const char* const kPrefix = "/orvane/storage/qx/api";
const char* const kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

class InternalCommandTest : public ::testing::Test {
protected:
    // The client carries a plain session cookie and one for server 7, so the cookie counts of 2
    // further down come from here.
    void SetUp() override
    {
        client.reset(FCGIHTTPCommand::create(peer.send({{"REQUEST_METHOD", "GET"},
                                                        {"REQUEST_URI", "/orvane/storage/qx/api/1.0/servers/0"},
                                                        {"HTTP_COOKIE",
                                                         std::string("SESSIONID=") + kUuid + "; SESSIONID_7=abc"}},
                                                       ""),
                                             kPrefix));
        body["key"] = "Value";
    }

    // The peer is declared before the client so that it is destroyed after it; the unsent client
    // command still finishes its request when it is deleted.
    fcgitest::Peer peer;
    std::unique_ptr<FCGIHTTPCommand> client;
    json::Object body;
};

}  // namespace

TEST_F(InternalCommandTest, PlainCloneCarriesPathQueryAndCookies)
{
    const RestApi route(RestApi::POST, "/1.0/servers/0/Controllers?Foreign=1&x=y", false);
    std::unique_ptr<HTTPCommand> clone(client->clone(&route));
    EXPECT_TRUE(clone->isCloned());
    EXPECT_EQ(clone->getRestApi()->get_verb(), RestApi::POST);
    // Unlike a path read from a client request, the path of a clone keeps its case. Query names
    // are lower-cased instead, so "Foreign" is found as "foreign", while getQuery() returns the
    // text as it was given.
    EXPECT_EQ(clone->getRestApi()->get_uri(), "/1.0/servers/0/Controllers");
    EXPECT_FALSE(clone->getRestApi()->isAuthenticationRequired());
    EXPECT_EQ(clone->getRequestURI(), std::string(kPrefix) + "/1.0/servers/0/Controllers");
    EXPECT_EQ(clone->getQuery(), "Foreign=1&x=y");
    EXPECT_EQ(clone->getQueryValue("foreign"), "1");
    // The cookies are carried as objects and not as a header, so the header is empty although two
    // cookies are counted below.
    EXPECT_EQ(clone->getRequestHeader("HTTP_COOKIE"), "");
    EXPECT_TRUE(clone->getRequestBody().Empty());
    EXPECT_EQ(clone->getResponseStatus(), 400);

    ASSERT_EQ(clone->getRequestCookieCount(), 2u);
    ASSERT_NE(clone->getSessionCookie(), nullptr);
    EXPECT_EQ(std::string(clone->getSessionCookie()->getSessionId()), kUuid);
    std::string serverId = "7";
    ASSERT_NE(clone->getSessionCookie(serverId), nullptr);
    EXPECT_EQ(clone->getSessionCookie(serverId)->get_value(), "abc");
    // The clone holds its own cookie objects, so deleting it leaves those of the client intact.
    EXPECT_NE(clone->getRequestCookie(0), client->getRequestCookie(0));
}

TEST_F(InternalCommandTest, ClonePathEndsAtTheFirstMarkAndTheQueryAtTheNext)
{
    struct Case {
        const char* uri;
        const char* path;
        const char* query;
    };
    const Case cases[] = {
        {"/1.0/a", "/1.0/a", ""},
        {"/1.0/a?", "/1.0/a", ""},
        {"/1.0/a?x=1", "/1.0/a", "x=1"},
        {"/1.0/a?x=1?y=2", "/1.0/a", "x=1"},
        {"/1.0/a??y=2", "/1.0/a", ""},
        {"?x=1", "", "x=1"},
    };
    for (const Case& c : cases) {
        const RestApi route(RestApi::GET, c.uri, false);
        std::unique_ptr<HTTPCommand> clone(client->clone(&route));
        EXPECT_EQ(clone->getRestApi()->get_uri(), c.path) << c.uri;
        EXPECT_EQ(clone->getQuery(), c.query) << c.uri;
        EXPECT_EQ(clone->getRequestURI(), std::string(kPrefix) + c.path) << c.uri;
        std::string value;
        EXPECT_EQ(clone->getQueryValue("y", value), "") << c.uri;
    }
}

TEST_F(InternalCommandTest, EachMakerFillsItsOwnHeaders)
{
    const RestApi route(RestApi::PUT, "/1.0/u?q=1", true);
    // This form keeps the query in getURI() and copies the cookie header in addition to the
    // cookies.
    std::unique_ptr<HTTPCommand> withBody(client->clone(&route, body));
    EXPECT_EQ(withBody->getURI(), std::string(kPrefix) + "/1.0/u?q=1");
    EXPECT_EQ(withBody->getRequestURI(), std::string(kPrefix) + "/1.0/u");
    EXPECT_EQ(withBody->getQuery(), "q=1");
    EXPECT_EQ(withBody->getRequestHeader("HTTP_COOKIE"), client->getRequestHeader("HTTP_COOKIE"));
    EXPECT_EQ(withBody->getRequestBody(), body);
    EXPECT_EQ(withBody->getRequestCookieCount(), 2u);

    json::Object answer;
    answer["prefilled"] = true;
    std::unique_ptr<HTTPCommand> withAnswer(client->clone(&route, body, answer));
    EXPECT_EQ(withAnswer->getRequestURI(), std::string(kPrefix) + "/1.0/u");
    // With a prepared answer the query text is not stored, but its values are still parsed, so
    // code that runs in such a clone must ask for them by name.
    EXPECT_EQ(withAnswer->getQuery(), "");
    EXPECT_EQ(withAnswer->getQueryValue("q"), "1");
    EXPECT_EQ(withAnswer->getResponseBody(), answer);
    EXPECT_EQ(withAnswer->getRequestBody(), body);
    EXPECT_EQ(withAnswer->getRequestHeader("HTTP_COOKIE"), "");
    EXPECT_EQ(withAnswer->getRequestCookieCount(), 2u);

    // This form drops the cookies as well as the headers, so the new command has no session.
    std::unique_ptr<HTTPCommand> bare(client->cloneWithoutHeader(&route, body));
    EXPECT_EQ(bare->getRequestURI(), std::string(kPrefix) + "/1.0/u");
    EXPECT_EQ(bare->getQuery(), "q=1");
    EXPECT_EQ(bare->getRequestCookieCount(), 0u);
    EXPECT_EQ(bare->getSessionCookie(), nullptr);
    EXPECT_EQ(bare->getRequestBody(), body);
}

TEST_F(InternalCommandTest, SetQueryLowerCasesNamesAndKeepsTheFirst)
{
    // The cast selects the create() that takes a cookie; null means a seed without a session.
    std::unique_ptr<FCGIHTTPCommand> seed(FCGIHTTPCommand::create(static_cast<http::Cookie*>(nullptr), kPrefix));
    // Names are lower-cased before they are stored, so "A=1" claims the name a and the later "a=2"
    // is ignored. "b=x=y" gives x here, whereas the same form in a client's QUERY_STRING gives no
    // value.
    seed->setQuery("A=1&a=2&b=x=y&c&=e&");
    std::string value;
    EXPECT_EQ(seed->getQueryValue("a", value), "1");
    EXPECT_EQ(seed->getQueryValue("b", value), "x");
    EXPECT_EQ(seed->getQueryValue("c", value), "");
    EXPECT_EQ(seed->getQueryValue("", value), "e");
    // The name asked for is not lower-cased, so "A" is not found even though its value was stored
    // under a.
    EXPECT_THROW(seed->getQueryValue("A"), utils::AppException);
}

TEST_F(InternalCommandTest, SeedHasNoRouteAndItsClonesOnlyItsCookie)
{
    std::unique_ptr<FCGIHTTPCommand> empty(FCGIHTTPCommand::create(static_cast<http::Cookie*>(nullptr), kPrefix));
    EXPECT_FALSE(empty->isCloned());
    // A seed has no route, so getRestApi() must be checked for null before it is used on a command
    // that may be one.
    EXPECT_EQ(empty->getRestApi(), nullptr);
    EXPECT_EQ(empty->getRequestCookieCount(), 0u);
    EXPECT_EQ(empty->getRequestURI(), "");
    const RestApi route(RestApi::DELETE, "/1.0/user_", true);
    std::unique_ptr<HTTPCommand> fromEmpty(empty->clone(&route));
    EXPECT_EQ(fromEmpty->getRequestCookieCount(), 0u);
    EXPECT_EQ(fromEmpty->getRequestURI(), std::string(kPrefix) + "/1.0/user_");

    std::unique_ptr<FCGIHTTPCommand> seed(
        FCGIHTTPCommand::create(new http::SessionCookie(http::SessionID(std::string(kUuid)), "/"), "/p"));
    EXPECT_EQ(seed->getRequestCookieCount(), 1u);
    std::unique_ptr<HTTPCommand> clone(seed->clone(&route));
    EXPECT_TRUE(clone->isCloned());
    ASSERT_NE(clone->getSessionCookie(), nullptr);
    EXPECT_EQ(std::string(clone->getSessionCookie()->getSessionId()), kUuid);
    EXPECT_EQ(clone->getRequestURI(), "/p/1.0/user_");

    // A clone is never sent; deleting it finishes nothing.
    clone->sendResponse();
    clone.reset();
}

TEST_F(InternalCommandTest, ClonesCarryWhetherAClientStartedThem)
{
    const RestApi route(RestApi::PUT, "/1.0/event_", true);
    EXPECT_TRUE(client->isClientOriginated());
    std::unique_ptr<HTTPCommand> fromClient(client->clone(&route, body));
    EXPECT_TRUE(fromClient->isClientOriginated());
    // The mark is taken from the direct source, so it survives a clone of a clone, even one made
    // without headers.
    std::unique_ptr<HTTPCommand> nested(fromClient->cloneWithoutHeader(&route, body));
    EXPECT_TRUE(nested->isClientOriginated());

    std::unique_ptr<FCGIHTTPCommand> seed(FCGIHTTPCommand::create(static_cast<http::Cookie*>(nullptr), kPrefix));
    EXPECT_FALSE(seed->isClientOriginated());
    std::unique_ptr<HTTPCommand> own(seed->clone(&route));
    EXPECT_FALSE(own->isClientOriginated());

    // Server code acting on its own account clears the mark on its clone.
    fromClient->setClientOriginated(false);
    std::unique_ptr<HTTPCommand> cleared(fromClient->clone(&route));
    EXPECT_FALSE(cleared->isClientOriginated());
    // Clearing the mark affects that clone and the copies made from it later, but never the
    // command it came from.
    EXPECT_TRUE(client->isClientOriginated());
}
