// The FastCGI command: a request accepted by libfcgi over loopback is read
// into a command, and the command's answer is read back as the front web
// server receives it.

#include "../libsysbase/TempHome.h"
#include "FcgiPeer.h"

#include "libfcgicmd/FCGIHTTPCommand.h"
#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/AppException.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using fcgitest::Params;
using http::FCGIHTTPCommand;
using http::HTTPCommand;
using http::RestApi;

namespace {

// Sends requests through a real command and compares what comes out. The fixture's peer sends
// parameters and a body, FCGIHTTPCommand::create() turns the accepted request into a command,
// sendResponse() writes the answer and peer.receive() returns it to the test. Tests of the reading
// side stop before the send and look at route, query, body and cookies. Download tests add a
// temporary home, since their answers depend on files on disk. Many answers are compared as whole
// texts, so header order and blank lines are part of what is fixed here.
const char* const kPrefix = "/orvane/storage/qx/api";
const char* const kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Both ordinary and download answers carry these lines right after the content type. It is a
// std::string so that it can be joined with literals by "+".
const std::string kNoCacheLines =
    "Cache-Control:no-cache, no-store, max-age=0, must-revalidate\r\n"
    "expires:-1\r\n"
    "pragma:no-cache\r\n";

class FCGIHTTPCommandTest : public ::testing::Test {
protected:
    // Sends one request and wraps the resulting command. The caller owns it, and destroying it
    // also finishes a request that was not answered.
    std::unique_ptr<FCGIHTTPCommand> command(const Params& params, const std::string& body = "",
                                             const std::string& prefix = kPrefix)
    {
        return std::unique_ptr<FCGIHTTPCommand>(FCGIHTTPCommand::create(peer.send(params, body), prefix));
    }

    // QUERY_STRING is not derived from the address, so a "?" in the uri tests only how the path is
    // cut; tests of query values set that parameter themselves.
    static Params get(const std::string& uri) { return {{"REQUEST_METHOD", "GET"}, {"REQUEST_URI", uri}}; }

    // The length is passed as text and independently of the body, so that tests can announce
    // malformed lengths or lengths that differ from what is sent.
    static Params withBody(const std::string& method, const std::string& uri, const std::string& length)
    {
        return {{"REQUEST_METHOD", method}, {"REQUEST_URI", uri}, {"CONTENT_LENGTH", length}};
    }

    // As a fixture member the peer outlives the commands, which are locals of the test bodies and
    // may still finish their request when destroyed.
    fcgitest::Peer peer;
};

}  // namespace

TEST_F(FCGIHTTPCommandTest, PathIsCutOfPrefixAndQueryAndLowerCased)
{
    auto cmd = command({{"REQUEST_METHOD", "GET"},
                        {"REQUEST_URI", "/orvane/storage/qx/api/1.0/Servers?Foo=Bar"},
                        {"QUERY_STRING", "Foo=Bar"},
                        {"REMOTE_ADDR", "127.0.0.1"},
                        {"DOCUMENT_URI", "/orvane/storage/qx/api/1.0/Servers"}});
    ASSERT_NE(cmd->getRestApi(), nullptr);
    EXPECT_EQ(cmd->getRestApi()->get_verb(), RestApi::GET);
    // Only the route path is lower-cased. getURI() and getRequestURI() keep the spelling of the
    // client, and the prefix stays in both.
    EXPECT_EQ(cmd->getRestApi()->get_uri(), "/1.0/servers");
    EXPECT_TRUE(cmd->getRestApi()->isAuthenticationRequired());
    EXPECT_EQ(cmd->getURI(), "/orvane/storage/qx/api/1.0/Servers?Foo=Bar");
    // The address answers echo carries no query.
    EXPECT_EQ(cmd->getRequestURI(), "/orvane/storage/qx/api/1.0/Servers");
    EXPECT_EQ(cmd->getQuery(), "Foo=Bar");
    EXPECT_EQ(cmd->getQueryValue("Foo"), "Bar");
    EXPECT_EQ(cmd->getRemoteadress(), "127.0.0.1");
    EXPECT_EQ(cmd->getRequestHeader("DOCUMENT_URI"), "/orvane/storage/qx/api/1.0/Servers");
    EXPECT_EQ(cmd->getRequestHeader("HTTP_ACCEPT"), "");
    // A command starts out with status 400, so a handler that sets nothing answers with an error.
    EXPECT_EQ(cmd->getResponseStatus(), 400);
    EXPECT_FALSE(cmd->isCloned());
    EXPECT_TRUE(cmd->isClientOriginated());
}

TEST_F(FCGIHTTPCommandTest, RoutePathsOfRequestUris)
{
    struct Case {
        const char* uri;
        const char* prefix;
        const char* path;
    };
    // The prefix is matched without regard to case and is optional: an address without it is taken
    // whole. The path ends at the first "?", so "/1.0/a?x=1?y=2" gives "/1.0/a". Percent escapes
    // are not decoded, only lower-cased with the rest, and double slashes stay.
    const std::vector<Case> cases = {
        {"/1.0/Servers/0", kPrefix, "/1.0/servers/0"},
        {"/ORVANE/storage/qx/api/1.0/servers", kPrefix, "/1.0/servers"},
        {"/orvane/storage/qx/api", kPrefix, ""},
        {"/orvane/storage/qx/api/1.0/a?x=1?y=2", kPrefix, "/1.0/a"},
        {"/1.0/servers/%7Bserver_id%7D//x", kPrefix, "/1.0/servers/%7bserver_id%7d//x"},
        {"/x/1.0/servers", "", "/x/1.0/servers"},
        {"", kPrefix, ""},
    };
    for (const Case& c : cases) {
        auto cmd = command(get(c.uri), "", c.prefix);
        EXPECT_EQ(cmd->getRestApi()->get_uri(), c.path) << c.uri;
        EXPECT_EQ(cmd->getURI(), c.uri);
    }
}

TEST_F(FCGIHTTPCommandTest, QueryParametersKeepCaseAndFirstOccurrenceWins)
{
    auto cmd = command(
        {{"REQUEST_METHOD", "GET"}, {"REQUEST_URI", "/1.0/x"}, {"QUERY_STRING", "a=1&A=2&a=3&b&c=1=2&=e&d=%20"}});
    std::string value;
    EXPECT_EQ(cmd->getQueryValue("a", value), "1");
    EXPECT_EQ(cmd->getQueryValue("A", value), "2");
    EXPECT_EQ(cmd->getQueryValue("", value), "e");
    EXPECT_EQ(cmd->getQueryValue("d", value), "%20");
    EXPECT_EQ(cmd->getQueryValue("b", value), "");
    EXPECT_EQ(cmd->getQueryValue("c", value), "");
    try {
        // The form with one argument throws for an unknown name, whereas the form with two
        // returned an empty text for "b" above.
        cmd->getQueryValue("missing");
        FAIL() << "no exception";
    } catch (const utils::AppException& e) {
        // The whole message is compared, including the place and number in it, so a change to
        // either breaks this test.
        EXPECT_EQ(std::string(e.what()),
                  "File : libfcgicmd/LightFCGIHTTPCommand Line : 293 "
                  "Exception : Cann't find value for key missing");
    }
}

TEST_F(FCGIHTTPCommandTest, UnknownOrMissingMethodBuildsARouteNoPatternServes)
{
    // Methods must match exactly: lower-case "get" and "GET" followed by a control byte are both
    // unknown. The path is still filled in, so the command has a usable route object whose verb is
    // UNKNOWN.
    for (const char* method : {"FETCH", "get", "", "GET\x01"}) {
        auto cmd = command({{"REQUEST_METHOD", method}, {"REQUEST_URI", "/1.0/servers"}});
        ASSERT_NE(cmd->getRestApi(), nullptr);
        EXPECT_EQ(cmd->getRestApi()->get_verb(), RestApi::UNKNOWN) << method;
        EXPECT_EQ(cmd->getRestApi()->get_uri(), "/1.0/servers");
    }
    auto cmd = command({{"REQUEST_URI", "/1.0/servers"}});
    EXPECT_EQ(cmd->getRestApi()->get_verb(), RestApi::UNKNOWN);
}

TEST_F(FCGIHTTPCommandTest, ContentLengthsThatGiveNoBody)
{
    // A body is sent each time, but a length that is zero, negative, empty or not a number means
    // it is not read. The parsed body is then an empty object rather than a null one.
    for (const char* length : {"0", "-5", "", "abc", " -1"}) {
        auto cmd = command(withBody("POST", "/1.0/x", length), "{\"a\":1}");
        EXPECT_EQ(cmd->getRequestBodyInString(), "") << length;
        EXPECT_TRUE(cmd->getRequestBody().Empty());
    }
}

TEST_F(FCGIHTTPCommandTest, BodiesAreReadUpToTheirLengthAndParsedAsObjects)
{
    struct Case {
        const char* length;
        std::string sent;
        std::string read;
        std::size_t members;
    };
    // The length limits the read: with "5" only the first five bytes of the seven arrive, and the
    // cut text parses to no members. Leading digits are enough, so "7xyz" counts as 7. The raw
    // text is kept even when parsing fails.
    const std::vector<Case> cases = {
        {"7", "{\"a\":1}", "{\"a\":1}", 1},
        {"7xyz", "{\"a\":1}", "{\"a\":1}", 1},
        {"5", "{\"a\":1}", "{\"a\":", 0},
        {"100", "{\"a\":1}", "{\"a\":1}", 1},               // shorter than announced
        {"5", "[1,2]", "[1,2]", 0},                         // not an object
        {"13", "{\"a\":1,\"b\":}", "{\"a\":1,\"b\":}", 1},  // members before the error stay
        {"9", "not json!", "not json!", 0},
        {"8", std::string("{\"\0\":1}", 7) + "x", std::string("{\"\0\":1}", 7) + "x", 0},
        {"26", "{\"password\":\"s3cr\x01t\",\"x\"", "{\"password\":\"s3cr\x01t\",\"x\"", 0},
    };
    for (const Case& c : cases) {
        auto cmd = command(withBody("PUT", "/1.0/x", c.length), c.sent);
        EXPECT_EQ(cmd->getRequestBodyInString(), c.read) << c.length;
        EXPECT_EQ(cmd->getRequestBody().Size(), c.members) << c.sent;
    }
}

TEST_F(FCGIHTTPCommandTest, LargeBodyArrivesWhole)
{
    const std::string value(300000, 'x');
    // The text is 300008 bytes long. A FastCGI record holds at most 65535 content bytes, so the
    // body needs at least five records and reading must go on past the first.
    const std::string sent = "{\"k\":\"" + value + "\"}";
    auto cmd = command(withBody("POST", "/1.0/x", std::to_string(sent.size())), sent);
    EXPECT_EQ(cmd->getRequestBodyInString(), sent);
    const json::Object& body = cmd->getRequestBody();
    EXPECT_EQ(static_cast<const json::String&>(body["k"]).Value(), value);
}

TEST_F(FCGIHTTPCommandTest, OversizedBodyIsRefusedWith413AndReachesNoRoute)
{
    // The first length is 8 * 1024 * 1024 + 1. The second does not fit into 64 bits, so it shows
    // that an overflowing number is treated as too large and not as malformed. The announced
    // length decides, since the body sent here is only seven bytes.
    for (const char* length : {"8388609", "99999999999999999999999"}) {
        auto cmd = command(withBody("POST", "/1.0/servers/0/login", length), "{\"a\":1}");
        EXPECT_EQ(cmd->getRequestBodyInString(), "");
        EXPECT_EQ(cmd->getRestApi()->get_verb(), RestApi::UNKNOWN);
        EXPECT_EQ(cmd->getResponseStatus(), 413);
        // The refusal is final: a later status, such as the one a dispatcher sets for an unknown
        // verb, must not hide the 413 from the client.
        cmd->setResponseStatus(HTTPCommand::HTTP_CLIENT_ERROR_METHOD_NOT_ALLOWED);
        cmd->sendResponse();
        const fcgitest::Answer answer = peer.receive();
        EXPECT_EQ(answer.stdoutText.rfind("Status:413\r\n", 0), 0u) << answer.stdoutText;
    }

    // Exactly at the bound is still read.
    auto atBound = command(withBody("PUT", "/1.0/x", std::to_string(FCGIHTTPCommand::MAX_REQUEST_BODY_BYTES)), "{}");
    EXPECT_EQ(atBound->getRequestBodyInString(), "{}");
    EXPECT_EQ(atBound->getRestApi()->get_verb(), RestApi::PUT);

    // The firmware upload has a larger bound.
    auto upload = command(withBody("POST", "/orvane/storage/qx/api/1.0/servers/0/operations/UPLOAD-FILE", "9000000"),
                          "--boundary");
    EXPECT_EQ(upload->getRequestBodyInString(), "--boundary");
    EXPECT_EQ(upload->getRestApi()->get_verb(), RestApi::POST);
}

TEST_F(FCGIHTTPCommandTest, OnlySessionCookiesAreKeptFromHttpCookie)
{
    auto cmd = command({{"REQUEST_METHOD", "GET"},
                        {"REQUEST_URI", "/1.0/x"},
                        {"HTTP_COOKIE", std::string("theme=dark; SESSIONID=") + kUuid + "; ;lang=en;SESSIONID_7=abc"}});
    ASSERT_EQ(cmd->getRequestCookieCount(), 2u);
    EXPECT_EQ(cmd->getRequestCookie(2), nullptr);
    http::SessionCookie* session = cmd->getSessionCookie();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->get_value(), kUuid);
    EXPECT_EQ(std::string(session->getSessionId()), kUuid);

    // A server id selects the cookie named "SESSIONID_" plus that id, here SESSIONID_7. An id
    // without a cookie gives null and does not fall back to the plain SESSIONID.
    std::string serverId = "7";
    http::SessionCookie* perServer = cmd->getSessionCookie(serverId);
    ASSERT_NE(perServer, nullptr);
    EXPECT_EQ(perServer->get_name(), "SESSIONID_7");
    EXPECT_EQ(perServer->get_value(), "abc");
    serverId = "8";
    EXPECT_EQ(cmd->getSessionCookie(serverId), nullptr);
}

TEST_F(FCGIHTTPCommandTest, JunkCookieHeadersGiveNoCookies)
{
    // One malformed part is enough to lose that cookie, but the command itself is still created
    // and merely has no session.
    for (const std::string& junk :
         {std::string("theme=dark"), std::string(";;;"), std::string("SESSIONID=a=b"), std::string("SESSIONID"),
          std::string(20000, '='), std::string("\x01\x02;\xff=\xfe")}) {
        auto cmd = command({{"REQUEST_METHOD", "GET"}, {"REQUEST_URI", "/1.0/x"}, {"HTTP_COOKIE", junk}});
        EXPECT_EQ(cmd->getRequestCookieCount(), 0u) << junk.substr(0, 20);
        EXPECT_EQ(cmd->getSessionCookie(), nullptr);
    }
}

TEST_F(FCGIHTTPCommandTest, OrdinaryAnswerWithoutHeadersOrBody)
{
    auto cmd = command(get("/1.0/x"));
    cmd->sendResponse();
    const fcgitest::Answer answer = peer.receive();
    EXPECT_TRUE(answer.ended);
    EXPECT_EQ(answer.stdoutText,
              "Status:400\r\nContent-Type:application/json\r\n" + kNoCacheLines + "Location:\r\nLink:\r\n\r\n\r\n{}");
}

TEST_F(FCGIHTTPCommandTest, OrdinaryAnswerWithCookiesHeadersAndBody)
{
    auto cmd = command({{"REQUEST_METHOD", "PUT"}, {"REQUEST_URI", "/1.0/x"}});
    cmd->setResponseStatus(HTTPCommand::HTTP_SUCCESS_OK);
    cmd->setResponseHeader("Location", "/next");
    // Setting a response header does not by itself send it; this one must be absent from the
    // answer below.
    cmd->setResponseHeader("X-Other", "never written");
    cmd->addResponseCookie(new http::SessionCookie(http::SessionID(std::string(kUuid)), "/"));
    cmd->getResponseBody()["a"] = 1;
    EXPECT_EQ(cmd->getResponseSessionCookie()->get_value(), kUuid);
    cmd->sendResponse();
    // The second call must do nothing. The comparison of the entire text would show a repeated
    // answer.
    cmd->sendResponse();
    const fcgitest::Answer answer = peer.receive();
    EXPECT_EQ(answer.stdoutText, "Status:200\r\nContent-Type:application/json\r\n" + kNoCacheLines +
                                     "Set-Cookie: SESSIONID=" + kUuid +
                                     "; Path=/;HttpOnly; SameSite=Strict\r\n"
                                     "Location:/next\r\nLink:\r\n\r\n\r\n{\n\t\"a\" : 1\n}");
}

// An answer whose bytes are made before it is sent (the tree then goes)
// goes out as the same answer sent at once would, in pieces of
// SEND_PIECE bytes, each of them told.
TEST_F(FCGIHTTPCommandTest, AnAnswerMadeWholeFirstGoesOutUnchangedPieceByPiece)
{
    // With more than three pieces of filler, and headers on top, the answer needs at least four
    // pieces and does not end on a boundary by way of the filler alone.
    const std::string filler(3 * FCGIHTTPCommand::SEND_PIECE + 123, 'x');
    std::string sentAtOnce;
    {
        auto cmd = command(get("/1.0/x"));
        cmd->setResponseStatus(HTTPCommand::HTTP_SUCCESS_OK);
        cmd->getResponseBody()["filler"] = filler;
        cmd->sendResponse();
        // The reference answer is received inside this block, so the first request is over before
        // the second one is sent.
        sentAtOnce = peer.receive().stdoutText;
    }
    auto cmd = command(get("/1.0/x"));
    cmd->setResponseStatus(HTTPCommand::HTTP_SUCCESS_OK);
    cmd->getResponseBody()["filler"] = filler;
    // The returned count covers headers and body together, which is why it is compared below with
    // the size of everything received.
    const std::size_t bytes = cmd->makeAnswerWhole();
    EXPECT_EQ(cmd->getResponseBody().Size(), 0u) << "the tree was kept beside its bytes";
    std::size_t pieces = 0;
    // The callback must be set before the send, as it is called once for each piece while the
    // answer goes out.
    cmd->setSendProgress([&pieces] { ++pieces; });
    cmd->sendResponse();
    const fcgitest::Answer answer = peer.receive();
    EXPECT_TRUE(answer.ended);
    EXPECT_EQ(answer.stdoutText.size(), bytes);
    EXPECT_TRUE(answer.stdoutText == sentAtOnce) << answer.stdoutText.size() << " bytes, not " << sentAtOnce.size();
    // The division rounds up, so a last, partly filled piece counts as well: with pieces of 10
    // bytes, 32 bytes would give (32 + 9) / 10 = 4.
    EXPECT_EQ(pieces, (bytes + FCGIHTTPCommand::SEND_PIECE - 1) / FCGIHTTPCommand::SEND_PIECE);
}

TEST_F(FCGIHTTPCommandTest, UploadAnswerIsPlainText)
{
    auto cmd = command(
        {{"REQUEST_METHOD", "POST"}, {"REQUEST_URI", "/orvane/storage/qx/api/1.0/servers/0/operations/upload-file"}});
    cmd->sendResponse();
    const std::string text = peer.receive().stdoutText;
    EXPECT_EQ(text.rfind("Status:400\r\nContent-Type:text/plain\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Location:\r\nLink:\r\n\r\n\r\n{}"), std::string::npos);
}

TEST_F(FCGIHTTPCommandTest, DeletingAnUnsentCommandFinishesTheRequest)
{
    // The temporary pointer is reset at once, so the command is destroyed without an answer. The
    // peer must still see the request end, or the web server would keep waiting for it.
    command(get("/1.0/x")).reset();
    const fcgitest::Answer answer = peer.receive();
    EXPECT_TRUE(answer.ended);
    EXPECT_EQ(answer.stdoutText, "");
}

TEST_F(FCGIHTTPCommandTest, DumpWithholdsCookieValues)
{
    auto cmd = command(
        {{"REQUEST_METHOD", "GET"}, {"REQUEST_URI", "/1.0/x"}, {"HTTP_COOKIE", std::string("SESSIONID=") + kUuid}});
    cmd->addResponseCookie(new http::SessionCookie(http::SessionID(std::string(kUuid)), "/"));
    cmd->setResponseHeader("Location", "/l");
    const std::string dump = cmd->to_string();
    // The id is present in both the request and the response cookies, so this one search covers
    // both directions.
    EXPECT_EQ(dump.find(kUuid), std::string::npos) << dump;
    EXPECT_NE(dump.find("Request Header["), std::string::npos);
    EXPECT_NE(dump.find("REQUEST_URI='/1.0/x'"), std::string::npos);
    EXPECT_NE(dump.find(" Request Cookies[HTTP_COOKIE: SESSIONID=<withheld>\n]"), std::string::npos);
    EXPECT_NE(dump.find(" Response Header[Location='/l']"), std::string::npos);
    EXPECT_NE(dump.find(" Response Cookies[Set-Cookie: SESSIONID=<withheld>\n]"), std::string::npos);
    EXPECT_NE(dump.find(" Response Body[{}] Response Status[400]"), std::string::npos);
    EXPECT_EQ(std::string(*cmd), dump);
}

TEST_F(FCGIHTTPCommandTest, RawAnswerIsReplacedOnlyBySerialisingTheJsonAnswer)
{
    auto cmd = command(get("/1.0/x"));
    cmd->setResponseBody(std::string("raw"));
    cmd->getResponseBody()["k"] = "v";
    // Dumping shows the JSON body as well, but must leave the raw answer alone. Only
    // getResponseBodyInString() on the next lines overwrites it with the serialised text.
    static_cast<void>(cmd->to_string());
    EXPECT_EQ(cmd->getStringResponseBody(), "raw");
    EXPECT_EQ(cmd->getResponseBodyInString(), "{\n\t\"k\" : \"v\"\n}");
    EXPECT_EQ(cmd->getStringResponseBody(), "{\n\t\"k\" : \"v\"\n}");
}

TEST_F(FCGIHTTPCommandTest, SetSessionCookieReplacesTheRequestCookies)
{
    auto cmd = command({{"REQUEST_METHOD", "GET"}, {"REQUEST_URI", "/1.0/x"}, {"HTTP_COOKIE", "SESSIONID=a"}});
    cmd->setSessionCookie("SESSIONID_3=b; other=c");
    EXPECT_EQ(cmd->getRequestHeader("HTTP_COOKIE"), "SESSIONID_3=b; other=c");
    // The new text goes through the same filter as a request header: "other=c" is dropped, and the
    // earlier SESSIONID=a is gone, so the lookup without a server id finds nothing.
    ASSERT_EQ(cmd->getRequestCookieCount(), 1u);
    EXPECT_EQ(cmd->getRequestCookie(0)->get_name(), "SESSIONID_3");
    EXPECT_EQ(cmd->getSessionCookie(), nullptr);
}

// Downloads read the file named by "Location" from the report folder of
// the home (the parent of the working directory).
class DownloadTest : public FCGIHTTPCommandTest {
protected:
    // The uri determines the route and the content type, while location names the file to send.
    // The two are separate arguments so that tests can let them disagree.
    std::string download(const std::string& uri, const std::string& location)
    {
        auto cmd = command(get(uri));
        cmd->setResponseStatus(HTTPCommand::HTTP_SUCCESS_OK);
        cmd->setResponseHeader("Location", location);
        cmd->sendResponse();
        return peer.receive().stdoutText;
    }

    testing_home::TempHome installation;
    // Members are initialised in the order of their declaration, so installation must stay above
    // home.
    const std::filesystem::path home{installation.path(".")};
};

TEST_F(DownloadTest, ServesAReportFileWithItsContentTypeAndRemovesOnlyIt)
{
    // The size of 9 keeps the NUL byte in the middle. The content must come back in binary form,
    // not cut at that byte.
    const std::string bytes("log\0line\n", 9);
    std::ofstream(home / "report" / "Json_ServerReport.log", std::ios::binary) << bytes;
    std::ofstream(home / "report" / "other.zip") << "keep";

    const std::string text = download("/orvane/storage/qx/api/1.0/servers/0/download/Json_ServerReport.log",
                                      "../report/Json_ServerReport.log");
    EXPECT_EQ(text, "Status:200\r\nContent-Type:application/plain\r\n" + kNoCacheLines + "\r\n" + bytes);
    // A report is deleted once it has been served, so a second download of it would find nothing.
    EXPECT_FALSE(std::filesystem::exists(home / "report" / "Json_ServerReport.log"));
    EXPECT_TRUE(std::filesystem::exists(home / "report" / "other.zip"));
}

TEST_F(DownloadTest, ContentTypeFollowsTheLastMatchingSuffix)
{
    struct Case {
        const char* uri;
        const char* type;
    };
    // The check is not on the file extension alone: of the suffixes contained in the name, .log
    // wins over .json and .json over .zip, wherever they stand. So "a.log.json.zip" is sent as
    // application/plain. A name with none of them, such as a.txt, falls back to application/json.
    const std::vector<Case> cases = {
        {"/1.0/servers/0/download/a.ZIP", "Content-Type:application/zip"},
        {"/1.0/servers/0/download/a.json", "Content-Type:application/json"},
        {"/1.0/servers/0/download/a.json.zip", "Content-Type:application/json"},
        {"/1.0/servers/0/download/a.log.json.zip", "Content-Type:application/plain"},
        {"/1.0/servers/0/download/a.txt", "Content-Type:application/json"},
    };
    for (const Case& c : cases) {
        const std::string text = download(c.uri, "");
        EXPECT_EQ(text, std::string("Status:200\r\n") + c.type + "\r\n" + kNoCacheLines + "\r\n") << c.uri;
    }
}

TEST_F(DownloadTest, FilesOutsideTheReportFolderAreNeitherServedNorRemoved)
{
    std::ofstream(home / "secret.txt") << "secret";
    std::ofstream(home / "report" / "x.log") << "x";
    // The locations try a parent path, a detour through the report folder, an absolute path, the
    // folder itself and a file that does not exist. Each gives headers with an empty body. The
    // x.log named in the uri exists, yet it is not sent either, because the uri does not choose
    // the file.
    for (const std::string& location :
         {std::string("../secret.txt"), std::string("../report/../secret.txt"), (home / "secret.txt").string(),
          std::string("../report"), std::string("../report/missing.log")}) {
        const std::string text = download("/1.0/servers/0/download/x.log", location);
        EXPECT_EQ(text, "Status:200\r\nContent-Type:application/plain\r\n" + kNoCacheLines + "\r\n") << location;
    }
    EXPECT_TRUE(std::filesystem::exists(home / "secret.txt"));
    EXPECT_TRUE(std::filesystem::exists(home / "report" / "x.log"));
}

TEST_F(DownloadTest, OnlyTheDownloadRouteAnswersRawText)
{
    struct Case {
        const char* uri;
        bool raw;
    };
    // The raw form needs "download" as a path segment followed by exactly one more segment. A
    // server id of "download", the word in the query, a longer segment that starts with it or a
    // further segment after the file name do not count.
    const std::vector<Case> cases = {
        {"/orvane/storage/qx/api/1.0/servers/0/download/x.log", true},
        {"/1.0/servers/download/download/x.log?download=1", true},
        {"/1.0/servers/download/controllers", false},
        {"/1.0/servers/0/controllers?filter=download", false},
        {"/1.0/servers/0/controllers/gen8/0/downloadevtlogs", false},
        {"/1.0/servers/0/download/x.log/more", false},
    };
    for (const Case& c : cases) {
        auto cmd = command(get(c.uri));
        cmd->setResponseStatus(HTTPCommand::HTTP_SUCCESS_OK);
        cmd->setResponseBody(std::string("raw"));
        cmd->getResponseBody()["k"] = "v";
        cmd->sendResponse();
        const std::string text = peer.receive().stdoutText;
        // The size is checked first because text.size() - 3 is unsigned and would wrap around for
        // a shorter text. Comparing with c.raw tests both directions: raw text must appear on the
        // download route and must not end the answer on the others.
        EXPECT_EQ(c.raw, text.size() >= 3 && text.compare(text.size() - 3, 3, "raw") == 0) << c.uri << "\n" << text;
        EXPECT_EQ(!c.raw, text.find("\"k\" : \"v\"") != std::string::npos) << c.uri;
    }
}

TEST_F(DownloadTest, WithoutLocationTheRawAnswerIsSent)
{
    auto cmd = command(get("/1.0/servers/0/download/x"));
    // The eight bytes include a NUL, so the raw answer has to be sent by its size. The JSON member
    // set next is ignored on this route.
    cmd->setResponseBody(std::string("raw\0text", 8));
    cmd->getResponseBody()["ignored"] = true;
    cmd->sendResponse();
    EXPECT_EQ(peer.receive().stdoutText,
              "Status:400\r\nContent-Type:application/json\r\n" + kNoCacheLines + "\r\n" + std::string("raw\0text", 8));
}
