/*
 * Turns one FastCGI request into a command object that handlers can question and answer, then
 * writes the answer back as CGI header lines followed by a body. The constructor reads in a fixed
 * order: the environment fills m_requestHeaders first, and the steps for cookies, body, query and
 * route take their input from it. Handlers set status, headers, cookies and body, answerText
 * renders these into one string, and sendResponse writes that string or the bytes already held in
 * m_answer. Setters such as setResponseStatus and setResponseHeader drop m_answer, so that bytes
 * rendered earlier do not outlive a change. Clones and commands made from a cookie have no
 * FCGX_Request: they carry the same data within the process, and sending them writes nothing.
 */
#include "libfcgicmd/FCGIHTTPCommand.h"

#include "libfcgicmd/Cookie.h"
#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/AppException.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"

#include <fcgiapp.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

namespace http {

namespace {

const char* const REQUEST_METHOD = "REQUEST_METHOD";
const char* const REQUEST_URI = "REQUEST_URI";
const char* const CONTENT_LENGTH = "CONTENT_LENGTH";
const char* const QUERY_STRING = "QUERY_STRING";
const char* const HTTP_COOKIE = "HTTP_COOKIE";
const char* const REMOTE_ADDR = "REMOTE_ADDR";
const char* const SET_COOKIE = "Set-Cookie";
const char* const LOCATION = "Location";
const char* const LINK = "Link";
const char* const CRLF = "\r\n";
const char* const END_OF_HEADERS = "\r\n\r\n";
const char* const CONTENT_TYPE_JSON = "Content-Type:application/json";
const char* const CONTENT_TYPE_TEXT = "Content-Type:text/plain";
const char* const REPORT_FOLDER = "/report";

// What a cookie's value is replaced by wherever a command describes itself:
// session ids are credentials.
const char* const WITHHELD = "<withheld>";

// The query-value exception is matched by its text, source and line.
const char* const QUERY_VALUE_SOURCE = "libfcgicmd/LightFCGIHTTPCommand";
const unsigned int QUERY_VALUE_LINE = 293;

// Download content types by file suffix; each match replaces the earlier.
struct DownloadType {
    const char* mark;
    const char* contentType;
};
// The order of the rows matters, because answerText walks the whole table and keeps the last
// match. The marks are lower case since they are sought in the lowered URI, and they may stand
// anywhere in it, not just at its end.
const DownloadType DOWNLOAD_TYPES[] = {
    {".zip", "Content-Type:application/zip"},
    {".json", "Content-Type:application/json"},
    {".log", "Content-Type:application/plain"},
};

// The header getters return references, so a missing name needs a string that outlives the call; a
// local or a temporary would leave the caller with a dangling reference.
const std::string& emptyText()
{
    static const std::string empty;
    return empty;
}

std::string lowered(std::string text)
{
    utils::StringHelper::to_lower(text);
    return text;
}

// The leading decimal number as C's atoi reads it, but saturating instead
// of overflowing: a client may send any digits.
long long leadingNumber(const std::string& text)
{
    // Leading white space and one sign are skipped, and reading stops at the first character that
    // is no digit: " 42abc" gives 42, while "abc" and an empty text give 0.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. With the value at
        // 922337203685477580, a next digit of 7 still fits and gives LLONG_MAX exactly, while an 8
        // lowers the limit to 922337203685477579 and saturates.
        if (value > (LLONG_MAX - digit) / 10) {
            value = LLONG_MAX;
            break;
        }
        value = value * 10 + digit;
    }
    // Negating cannot overflow, as the value is at most LLONG_MAX; the most negative result is
    // therefore -LLONG_MAX.
    return negative ? -value : value;
}

// The parser's message without its echo of the text it was reading: the
// body may hold a password.
std::string withoutEcho(std::string message)
{
    const std::string::size_type echo = message.find("; last read");
    if (echo != std::string::npos) message.erase(echo);
    return message;
}

void lineAndOffset(const std::string& text, std::size_t index, std::size_t& line, std::size_t& offset)
{
    if (index > text.size()) index = text.size();
    line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    offset = index - lineStart + 1;
}

// Keeps the cookie's name, so that a dump still shows which cookie was there. The pointer must not
// be null, which holds for both cookie lists because null cookies are not put into them.
std::string withheldCookieText(const Cookie* cookie) { return cookie->get_name() + "=" + WITHHELD; }

}  // namespace

// Must stay lower case: it is looked for in URIs that have been lowered first.
const char* const FCGIHTTPCommand::UPLOAD_PATH_MARK = "operations/upload-file";
// Written without the URI prefix, because isDownload compares it with the path in m_route, from
// which buildRequestRoute has already cut the prefix.
const char* const FCGIHTTPCommand::DOWNLOAD_ROUTE = "/1.0/servers/{server_id}/download/{download_id}";

// Once this returns, the command owns the request and deletes it in its destructor, so the request
// must come from new. If the constructor throws, the request is still the caller's.
FCGIHTTPCommand* FCGIHTTPCommand::create(FCGX_Request* request, const std::string& uriPrefix)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    return new FCGIHTTPCommand(request, uriPrefix);
}

// Makes a command for use within the process. It takes ownership of the cookie, has no route, so
// getRestApi returns null, and does not count as coming from a client. A null cookie is allowed
// and simply leaves the cookie list empty.
FCGIHTTPCommand* FCGIHTTPCommand::create(Cookie* cookie, const std::string& uriPrefix)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    FCGIHTTPCommand* command = new FCGIHTTPCommand();
    command->m_uriPrefix = uriPrefix;
    if (cookie != nullptr) command->m_requestCookies.push_back(cookie);
    return command;
}

// The status starts as a bad request, so a command that no handler gave a status does not report
// success.
FCGIHTTPCommand::FCGIHTTPCommand()
    : m_request(nullptr),
      m_responseSent(false),
      m_status(HTTP_CLIENT_ERROR_BAD_REQUEST),
      m_route(nullptr),
      m_cloned(false),
      m_clientOriginated(false),
      m_statusLocked(false)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "FCGIHTTPCommand");
}

FCGIHTTPCommand::FCGIHTTPCommand(FCGX_Request* request, const std::string& uriPrefix)
    : m_request(request),
      m_responseSent(false),
      m_uriPrefix(uriPrefix),
      m_status(HTTP_CLIENT_ERROR_BAD_REQUEST),
      m_route(nullptr),
      m_cloned(false),
      m_clientOriginated(true),
      m_statusLocked(false)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "FCGIHTTPCommand");
    try {
        // The order counts. The header step must come first, since the others look up their input
        // in m_requestHeaders; the body must be read before it is parsed; and the route comes last
        // because it depends on m_statusLocked, which readBodyContent sets when it refuses a body.
        parseRequestHeader();
        parseRequestCookie();
        readBodyContent();
        parseRequestBody();
        parseQuery();
        buildRequestRoute();
    } catch (...) {
        // No destructor runs for a command that was never made, and the
        // request stays with the caller, which discards it.
        freeRequestCookies();
        delete m_route;
        m_route = nullptr;
        throw;
    }
}

// Frees the request, the route and both cookie lists, so pointers handed out by getRestApi or the
// cookie getters end with the command.
FCGIHTTPCommand::~FCGIHTTPCommand()
{
    // An exception leaving a destructor would end the process, so a failing log call is swallowed
    // here.
    try {
        utils::formatted_log_t(FUNCTION_ENTRY, "~FCGIHTTPCommand");
    } catch (...) {
    }
    // Has to precede the delete below, because FCGX_Finish_r works on the request's own streams
    // and connection.
    if (m_request != nullptr) FCGX_Finish_r(m_request);
    delete m_route;
    freeRequestCookies();
    for (Cookie* cookie : m_responseCookies) delete cookie;
    m_responseCookies.clear();
    delete m_request;
}

void FCGIHTTPCommand::freeRequestCookies()
{
    for (auto it = m_requestCookies.rbegin(); it != m_requestCookies.rend(); ++it) delete *it;
    // The list is emptied as well as freed: setSessionCookie fills it again, and the destructor
    // walks it once more, which would otherwise delete the same cookies twice.
    m_requestCookies.clear();
}

// ------------------------------------------------------------ reading

void FCGIHTTPCommand::parseRequestHeader()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "parseRequestHeader");
    if (m_request == nullptr) return;
    // envp is an array of "NAME=value" strings closed by a null pointer. Each is cut at its first
    // "=", so "QUERY_STRING=a=1" is stored under QUERY_STRING with the value "a=1". An entry
    // without "=" is kept with an empty value, and a repeated name keeps its last value.
    for (char** entry = m_request->envp; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string parameter(*entry);
        const std::string::size_type equals = parameter.find('=');
        if (equals == std::string::npos) {
            m_requestHeaders[parameter] = std::string();
        } else {
            m_requestHeaders[parameter.substr(0, equals)] = parameter.substr(equals + 1);
        }
    }
    keepRequestPath();
}

void FCGIHTTPCommand::keepRequestPath()
{
    const std::string& uri = getRequestHeader(REQUEST_URI);
    // Without a "?" find gives npos and the whole URI is taken. The prefix and the letter case
    // stay as sent, unlike in the route's path: "/api/Servers?x=1" is kept as "/api/Servers".
    m_requestPath.assign(uri, 0, uri.find('?'));
}

// Adds to m_requestCookies without clearing it, so a caller that wants to replace the cookies must
// call freeRequestCookies first, as setSessionCookie does.
void FCGIHTTPCommand::parseRequestCookie()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "parseRequestCookie");
    const std::string& text = getRequestHeader(HTTP_COOKIE);
    if (text.empty()) return;
    std::vector<std::string> parts;
    utils::StringHelper::split(parts, text, Cookie::FIELD_SEPARATOR);
    for (std::string& part : parts) {
        utils::StringHelper::trim(part);
        if (part.empty()) continue;
        Cookie* cookie = Cookie::create(part);
        // Cookie::create gives null for names that do not begin with "SESSIONID"; such cookies
        // stay visible in the HTTP_COOKIE header but do not enter the list.
        if (cookie != nullptr) m_requestCookies.push_back(cookie);
    }
}

void FCGIHTTPCommand::readBodyContent()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "readBodyContent");
    const std::string& declared = getRequestHeader(CONTENT_LENGTH);
    if (declared.empty()) return;
    const long long length = leadingNumber(declared);
    // A length of zero, a negative one or a text without leading digits means there is no body to
    // read, and the status is left alone.
    if (length < 1) return;

    // m_route does not exist yet at this point, so an upload is recognised from the raw method and
    // URI headers. It decides which of the two size bounds applies.
    const bool upload = getRequestHeader(REQUEST_METHOD) == "POST" &&
                        lowered(getRequestHeader(REQUEST_URI)).find(UPLOAD_PATH_MARK) != std::string::npos;
    const long long bound = upload ? MAX_UPLOAD_BODY_BYTES : MAX_REQUEST_BODY_BYTES;
    if (length > bound) {
        utils::formatted_log_t(ERROR, "request body of %1% bytes refused, the bound is %2%") % length % bound;
        m_status = HTTP_CLIENT_ERROR_PAYLOAD_TOO_LARGE;
        // The lock makes the refusal final: setResponseStatus ignores later calls, and
        // buildRequestRoute makes a route with the verb UNKNOWN. The body stays unread, so
        // parseRequestBody finds an empty text and returns at once.
        m_statusLocked = true;
        return;
    }
    if (m_request == nullptr || m_request->in == nullptr) return;

    // Read in pieces, so that memory follows what arrives rather than what
    // the request announced.
    static const long long PIECE = 64 * 1024;
    long long left = length;
    std::vector<char> buffer(static_cast<std::size_t>(PIECE));
    char* const piece = buffer.data();
    // For a length of 150000 the reads ask for 65536, 65536 and 18928 bytes. The count asked for
    // never exceeds PIECE, so it fits both the buffer and the int that FCGX_GetStr takes.
    while (left > 0) {
        const int wanted = static_cast<int>(left < PIECE ? left : PIECE);
        const int read = FCGX_GetStr(piece, wanted, m_request->in);
        if (read <= 0) break;
        m_requestBodyText.append(piece, static_cast<std::size_t>(read));
        left -= read;
        // FCGX_GetStr returns fewer bytes than asked for only when the stream has ended, so
        // another read would bring nothing.
        if (read < wanted) break;
    }
    if (left > 0) {
        utils::formatted_log_t(ERROR, "request body ended after %1% of its %2% bytes") % (length - left) % length;
        // What did arrive stays in m_requestBodyText and is still parsed; the announced length is
        // kept so that the shortfall can be told afterwards.
        m_shortBodyAnnounced = length;
    }
}

void FCGIHTTPCommand::parseRequestBody()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "parseRequestBody");
    if (m_requestBodyText.empty()) return;

    // The log line names the body only by its size: bodies carry passwords
    // (logins, user and alert settings), and a body that does not parse
    // cannot be told apart.
    const std::string described = "<body of " + std::to_string(m_requestBodyText.size()) + " bytes>";
    std::size_t line = 1;
    std::size_t offset = 1;
    // An upload's parts are no JSON text, and the upload routes read them.
    const bool multipart = getRequestHeader("CONTENT_TYPE").rfind("multipart/", 0) == 0;
    try {
        json::Reader::Read(m_requestBody, m_requestBodyText);
        const std::string::size_type first = m_requestBodyText.find_first_not_of(" \t\r\n");
        if (first != std::string::npos && m_requestBodyText[first] != '{') {
            lineAndOffset(m_requestBodyText, first, line, offset);
            utils::formatted_log_t(ERROR, "json %4%, caught json::ParseException: %1%, at line: %2% offset: %3%") %
                "the body is not a JSON object" % line % offset % described;
        }
    } catch (const json::ParseException& e) {
        m_bodyMalformed = !multipart;
        const std::size_t position = e.position();
        // The parser's position is taken as counting from 1, while lineAndOffset wants an index
        // from 0. A position of 0 is kept at 0, since the unsigned subtraction would wrap round to
        // a huge index.
        lineAndOffset(m_requestBodyText, position > 0 ? position - 1 : 0, line, offset);
        utils::formatted_log_t(ERROR, "json %4%, caught json::ParseException: %1%, at line: %2% offset: %3%") %
            withoutEcho(e.what()) % line % offset % described;
    } catch (const std::exception& e) {
        m_bodyMalformed = !multipart;
        utils::formatted_log_t(ERROR, "json %4%, caught json::ParseException: %1%, at line: %2% offset: %3%") %
            withoutEcho(e.what()) % line % offset % described;
    }
}

// Keys keep the letter case the client sent, whereas setQuery lowers them. A part that does not
// split into exactly two pieces is left out, and because insert does not overwrite, the first of
// two equal keys wins. Nothing is URL-decoded here.
void FCGIHTTPCommand::parseQuery()
{
    const std::string& query = getRequestHeader(QUERY_STRING);
    if (query.empty()) return;
    std::vector<std::string> parts;
    utils::StringHelper::split(parts, query, "&");
    std::vector<std::string> pieces;
    for (const std::string& part : parts) {
        utils::StringHelper::split(pieces, part, "=");
        if (pieces.size() == 2) m_queryMap.insert(std::make_pair(pieces[0], pieces[1]));
    }
}

// Gives the route a lowered path without prefix and query. With the prefix "/api", the URI
// "/API/1.0/Servers?x=1" becomes "/1.0/servers".
void FCGIHTTPCommand::buildRequestRoute()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "buildRequestRoute");
    std::string path = lowered(getRequestHeader(REQUEST_URI));
    // The prefix is compared as it was given against a lowered path, so it has to be lower case to
    // match. If it does not match, the path stays whole, and an empty prefix removes nothing.
    if (path.compare(0, m_uriPrefix.size(), m_uriPrefix) == 0) path.erase(0, m_uriPrefix.size());
    std::vector<std::string> pieces;
    utils::StringHelper::split(pieces, path, "?");
    if (pieces.size() >= 2) {
        utils::formatted_log_t(DEBUG, "trimming out %1% ") % pieces[1];
        path = pieces[0];
    } else {
        utils::formatted_log_t(DEBUG, "no query parameters in the uri");
    }

    if (m_statusLocked) {
        // A refused request reaches no handler.
        m_route = new RestApi(RestApi::UNKNOWN, path, true);
        return;
    }
    try {
        m_route = new RestApi(getRequestHeader(REQUEST_METHOD), path, true);
    } catch (const utils::AppException& e) {
        // An unknown method is answered like a known one that no route
        // serves: 405, rather than a dropped request.
        utils::formatted_log_t(ERROR, "%1%") % e.what();
        m_route = new RestApi(RestApi::UNKNOWN, path, true);
    }
}

// ------------------------------------------------------------ request side

RestApi* FCGIHTTPCommand::getRestApi() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getRestApi");
    return m_route;
}

const std::string& FCGIHTTPCommand::getURI() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getURI");
    return getRequestHeader(REQUEST_URI);
}

const std::string& FCGIHTTPCommand::getRequestURI() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getRequestURI");
    return m_requestPath;
}

const std::string& FCGIHTTPCommand::getRemoteadress() const
{
    utils::formatted_log_t(EVERYTHING, "getRemoteadress");
    const std::string& address = getRequestHeader(REMOTE_ADDR);
    utils::formatted_log_t(DEBUG, "completed %1%") % address;
    return address;
}

const std::string& FCGIHTTPCommand::getQuery() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getQuery");
    return getRequestHeader(QUERY_STRING);
}

// For values that must be there: a missing key throws. The reference points into m_queryMap and
// lives as long as the command. The overload that takes a string is for optional values and
// empties that string when the key is missing.
const std::string& FCGIHTTPCommand::getQueryValue(const std::string& name) const
{
    const auto found = m_queryMap.find(name);
    if (found == m_queryMap.end()) {
        throw utils::AppException(QUERY_VALUE_SOURCE, QUERY_VALUE_LINE, "Cann't find value for key " + name);
    }
    return found->second;
}

std::string& FCGIHTTPCommand::getQueryValue(const std::string& name, std::string& value) const
{
    const auto found = m_queryMap.find(name);
    value = found == m_queryMap.end() ? std::string() : found->second;
    return value;
}

// Does not tell a missing header from an empty one; callers treat both as absent. The name must
// match in letter case too. The reference into the map stays good until that header is set anew or
// the command goes.
const std::string& FCGIHTTPCommand::getRequestHeader(const std::string& name) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getRequestHeader");
    const auto found = m_requestHeaders.find(name);
    return found == m_requestHeaders.end() ? emptyText() : found->second;
}

unsigned FCGIHTTPCommand::getRequestCookieCount() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getRequestCookieCount");
    return static_cast<unsigned>(m_requestCookies.size());
}

Cookie* FCGIHTTPCommand::getRequestCookie(unsigned index) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getRequestCookie");
    return index < m_requestCookies.size() ? m_requestCookies[index] : nullptr;
}

// The returned cookie still belongs to the command. The cast gives null if a cookie reports the
// session type without being a SessionCookie, and the search does not go on to later cookies then.
SessionCookie* FCGIHTTPCommand::getResponseSessionCookie() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getResponseSessionCookie");
    for (Cookie* cookie : m_responseCookies) {
        if (cookie->get_type() == Cookie::SESSION_COOKIE) return dynamic_cast<SessionCookie*>(cookie);
    }
    return nullptr;
}

// Wants the exact name COOKIE_SESSION_ID_KEY, because a request can carry several cookies whose
// names merely begin with "SESSIONID". The overload with a serverId picks by that id instead and
// does not look at the name. In both the first match wins, and null means there is none.
SessionCookie* FCGIHTTPCommand::getSessionCookie() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSessionCookie");
    for (Cookie* cookie : m_requestCookies) {
        if (cookie->get_type() == Cookie::SESSION_COOKIE &&
            cookie->get_name() == SessionCookie::COOKIE_SESSION_ID_KEY) {
            return dynamic_cast<SessionCookie*>(cookie);
        }
    }
    return nullptr;
}

SessionCookie* FCGIHTTPCommand::getSessionCookie(std::string& serverId) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSessionCookie");
    for (Cookie* cookie : m_requestCookies) {
        if (cookie->get_type() == Cookie::SESSION_COOKIE && cookie->get_serverId() == serverId) {
            return dynamic_cast<SessionCookie*>(cookie);
        }
    }
    return nullptr;
}

const json::Object& FCGIHTTPCommand::getRequestBody() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getRequestBody");
    return m_requestBody;
}

const std::string& FCGIHTTPCommand::getRequestBodyInString() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getRequestBodyInString");
    return m_requestBodyText;
}

// Takes a path without the prefix and puts the prefix in front, then renews m_requestPath so that
// getURI and getRequestURI agree. The route and the parsed query values are not rebuilt.
void FCGIHTTPCommand::setRequestURI(const std::string& path)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setRequestURI");
    m_requestHeaders[REQUEST_URI] = m_uriPrefix + path;
    keepRequestPath();
}

// The command takes ownership and deletes the cookie with the others; the HTTP_COOKIE header is
// not changed.
void FCGIHTTPCommand::addRequestCookie(Cookie* cookie)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "addRequestCookie");
    if (cookie != nullptr) m_requestCookies.push_back(cookie);
}

bool FCGIHTTPCommand::isCloned() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isCloned");
    return m_cloned;
}

bool FCGIHTTPCommand::isClientOriginated() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isClientOriginated");
    return m_clientOriginated;
}

void FCGIHTTPCommand::setClientOriginated(bool fromClient)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setClientOriginated");
    m_clientOriginated = fromClient;
}

// Adds values to those already in m_queryMap; a key that is present keeps its value.
// "Server=1&flag" adds "server" with "1" and skips "flag". The QUERY_STRING header stays as it
// was, so getQuery does not show what is added here.
void FCGIHTTPCommand::setQuery(std::string query)
{
    if (query.empty()) return;
    std::vector<std::string> parts;
    utils::StringHelper::split(parts, query, "&");
    std::vector<std::string> pieces;
    for (const std::string& part : parts) {
        utils::StringHelper::split(pieces, part, "=");
        // A part without "=" carries no value.
        if (pieces.size() < 2) continue;
        utils::StringHelper::to_lower(pieces[0]);
        m_queryMap.insert(std::make_pair(pieces[0], pieces[1]));
    }
}

// Replaces header and cookies together, so that a clone made with a body passes on matching ones.
// Cookie pointers obtained earlier are dangling after this call. An empty text leaves the command
// without cookies.
void FCGIHTTPCommand::setSessionCookie(std::string cookieText)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setSessionCookie");
    m_requestHeaders[HTTP_COOKIE] = cookieText;
    freeRequestCookies();
    parseRequestCookie();
}

// ------------------------------------------------------------ answer side

void FCGIHTTPCommand::setResponseStatus(HTTPStatus_ status)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setResponseStatus");
    // Setting the same status again returns before the reset below, so bytes that were already
    // rendered remain in use.
    if (m_statusLocked || status == m_status) return;
    m_status = status;
    // Bytes made whole for another status are not this answer.
    m_answer.reset();
}

HTTPCommand::HTTPStatus_ FCGIHTTPCommand::getResponseStatus() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getResponseStatus");
    return m_status;
}

// A later value for the same name replaces the earlier one. Of these headers answerText uses just
// Location and Link; others appear only when the command is dumped.
void FCGIHTTPCommand::setResponseHeader(const std::string& name, const std::string& value)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setResponseHeader");
    m_responseHeaders[name] = value;
    m_answer.reset();
}

const std::string& FCGIHTTPCommand::getResponseHeader(const std::string& name) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getResponseHeader");
    const auto found = m_responseHeaders.find(name);
    return found == m_responseHeaders.end() ? emptyText() : found->second;
}

void FCGIHTTPCommand::addResponseCookie(Cookie* cookie)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "addResponseCookie");
    if (cookie != nullptr) m_responseCookies.push_back(cookie);
    m_answer.reset();
}

void FCGIHTTPCommand::setResponseBody(const json::Object& body)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setResponseBody");
    m_responseBody = body;
    m_answer.reset();
}

void FCGIHTTPCommand::setResponseBody(const std::string& body)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setResponseBody");
    m_responseBodyText = body;
}

// Changes made through this reference do not drop m_answer, so they must be finished before
// keepableAnswer or makeAnswerWhole renders the answer.
json::Object& FCGIHTTPCommand::getResponseBody()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getResponseBody");
    return m_responseBody;
}

const std::string& FCGIHTTPCommand::getStringResponseBody() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getStringResponseBody");
    return m_responseBodyText;
}

// Serialises the tree into m_responseBodyText even though the method is const, which replaces a
// raw text set earlier. getStringResponseBody returns that raw text without touching it.
const std::string& FCGIHTTPCommand::getResponseBodyInString() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getResponseBodyInString");
    m_responseBodyText.clear();
    json::Writer::Append(m_responseBody, m_responseBodyText);
    return m_responseBodyText;
}

void FCGIHTTPCommand::writeOut(const std::string& text)
{
    // Written with its length: a download may hold NUL bytes, and so may a
    // device string inside a JSON answer.
    if (m_request == nullptr || m_request->out == nullptr) return;
    for (std::size_t at = 0; at < text.size(); at += SEND_PIECE) {
        // The last piece is whatever remains, and an empty text writes nothing. SEND_PIECE has to
        // fit an int, because that is the type of length FCGX_PutStr takes.
        const std::size_t piece = std::min(SEND_PIECE, text.size() - at);
        // A connection that was cut takes nothing more.
        if (FCGX_PutStr(text.data() + at, static_cast<int>(piece), m_request->out) < 0) return;
        // Called after each piece that was accepted, so the callback can see a long answer moving
        // while it is still being written.
        if (m_sendProgress) m_sendProgress();
    }
}

std::string FCGIHTTPCommand::downloadBody(const std::string& location) const
{
    // Only a file of the report folder is served, and only that file is
    // removed afterwards: the location must not lead anywhere else.
    namespace fs = std::filesystem;
    std::string home;
    utils::System::get_instance()->getZaltraHomePath(home);
    std::error_code error;
    // Both paths are made canonical, which resolves ".." and symbolic links, before they are
    // compared; comparing the texts as given would let "report/../x" pass as lying inside the
    // folder.
    const fs::path folder = fs::weakly_canonical(fs::path(home + REPORT_FOLDER), error);
    if (error) return std::string();
    const fs::path file = fs::weakly_canonical(fs::path(location), error);
    if (error || !fs::is_regular_file(file, error)) {
        utils::formatted_log_t(ERROR, "download of a missing file refused: %1%") % location;
        return std::string();
    }
    // The closing slash makes the prefix end at a folder name. Without it "/home/reports/a.zip"
    // would match the folder "/home/report".
    const std::string folderText = folder.string() + "/";
    if (file.string().compare(0, folderText.size(), folderText) != 0) {
        utils::formatted_log_t(ERROR, "download outside the report folder refused: %1%") % location;
        return std::string();
    }

    std::string body;
    {
        std::ifstream in(file, std::ios::binary);
        if (in) body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The body is already in memory by now, so a failed removal is logged and the download is
    // still answered.
    try {
        std::string served = file.string();
        utils::FileHelper::removeFile(served);
    } catch (const std::exception&) {
        utils::formatted_log_t(ERROR, "Proble while removing stale folders");
    }
    return body;
}

bool FCGIHTTPCommand::isDownload() const
{
    // The route, not the word: a path value or a query holding
    // "download" is still a JSON request.
    if (m_route == nullptr || m_route->get_verb() != RestApi::GET) return false;
    // Built once, on the first call for a GET request, and shared by all commands after that, as
    // the template does not change.
    static const RestApi downloadRoute(RestApi::GET, DOWNLOAD_ROUTE, true);
    return downloadRoute.compareURI(m_route->get_uri()) == 0;
}

// Renders status, headers and body as one text. For a download with a Location this is not
// repeatable: downloadBody removes the file after reading it, so a second call would find no file.
// That is why callers that need the bytes more than once keep them in m_answer.
std::string FCGIHTTPCommand::answerText()
{
    const std::string& uri = getRequestHeader(REQUEST_URI);
    std::string contentType = std::string(CONTENT_TYPE_JSON) + CRLF;
    const RestApi::RestVerb_ verb = m_route != nullptr ? m_route->get_verb() : RestApi::UNKNOWN;
    bool download = false;
    const std::string lowerUri = lowered(uri);
    if (verb == RestApi::POST) {
        utils::formatted_log_t(DEBUG, "compare request  %1% with %2%") % UPLOAD_PATH_MARK % lowerUri;
        if (lowerUri.find(UPLOAD_PATH_MARK) != std::string::npos) contentType = std::string(CONTENT_TYPE_TEXT) + CRLF;
    } else if (verb == RestApi::GET) {
        utils::formatted_log_t(DEBUG, "compare request  %1% with %2%") % DOWNLOAD_ROUTE % lowerUri;
        download = isDownload();
    }
    if (download) {
        for (const DownloadType& type : DOWNLOAD_TYPES) {
            if (lowerUri.find(type.mark) != std::string::npos) contentType = std::string(type.contentType) + CRLF;
        }
    }

    std::string text = "Status:" + std::to_string(static_cast<int>(m_status)) + CRLF;
    text += contentType;
    text += std::string("Cache-Control:") + "no-cache, no-store, max-age=0, must-revalidate" + CRLF;
    text += std::string("expires:") + "-1" + CRLF;
    text += std::string("pragma:") + "no-cache" + CRLF;
    for (const Cookie* cookie : m_responseCookies) {
        text += std::string(SET_COOKIE) + ": " + std::string(*cookie) + CRLF;
    }
    if (!download) {
        // Both lines are written even when their header was never set; the value is then empty.
        text += std::string("Location:") + getResponseHeader(LOCATION) + CRLF;
        text += std::string("Link:") + getResponseHeader(LINK) + CRLF;
        text += END_OF_HEADERS;
        // Written where it goes: a copy of a list's answer costs as much
        // again as writing it.
        json::Writer::Append(m_responseBody, text);
    } else {
        // One CRLF makes the empty line that ends the headers, so the file's bytes begin directly
        // after it. Anything further would become part of the downloaded file.
        text += CRLF;
        // For a download, Location holds the path of the file on the server and is not sent to the
        // client. When it is empty, the raw text set through setResponseBody is the body.
        const std::string& location = getResponseHeader(LOCATION);
        if (!location.empty()) {
            m_responseBodyText = downloadBody(location);
            text += m_responseBodyText;
        } else {
            text += getStringResponseBody();
        }
    }
    return text;
}

// Renders the answer on first use and shares it, so a cache can hold the bytes after this command
// is gone. Null means the answer must not be kept; besides the cases below, that covers commands
// without a request and answers already sent.
std::shared_ptr<const std::string> FCGIHTTPCommand::keepableAnswer()
{
    // A cookie belongs to one answer, and a download's file goes once it
    // is served.
    if (m_request == nullptr || m_responseSent || !m_responseCookies.empty() || isDownload()) return nullptr;
    if (!m_answer) m_answer = std::make_shared<const std::string>(answerText());
    return m_answer;
}

// sendResponse writes these bytes instead of rendering. A setter that resets m_answer afterwards
// discards them, and with a null pointer sendResponse renders as usual.
void FCGIHTTPCommand::replayAnswer(std::shared_ptr<const std::string> answer)
{
    // Only good answers are kept.
    m_status = HTTP_SUCCESS_OK;
    m_answer = std::move(answer);
}

// Renders now and frees the sources, returning the number of bytes held, or 0 when there is
// nothing to send. It belongs after the last change to the answer: if a setter drops m_answer
// later, the next rendering starts from an empty body.
std::size_t FCGIHTTPCommand::makeAnswerWhole()
{
    if (m_request == nullptr || m_responseSent) return 0;
    if (!m_answer) m_answer = std::make_shared<const std::string>(answerText());
    // The tree, and a download's copy of its file, are several times the
    // bytes made of them.
    m_responseBody = json::Object();
    // Swapping with an empty temporary gives the memory back at once; clear() would usually keep
    // the capacity.
    std::string().swap(m_responseBodyText);
    return m_answer->size();
}

void FCGIHTTPCommand::setSendProgress(std::function<void()> progressed) { m_sendProgress = std::move(progressed); }

void FCGIHTTPCommand::sendResponse()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "sendResponse");
    // Makes a second call harmless: the streams are closed by then, and rendering a download again
    // would look for a file that has been removed.
    if (m_responseSent) return;
    utils::formatted_log_t(DEBUG, "completed %1%") % getRequestHeader(REQUEST_URI);
    if (m_answer)
        writeOut(*m_answer);
    else
        writeOut(answerText());

    utils::formatted_log_t(DEBUG, "HTTP Response:%1%") % static_cast<int>(m_status);
    // Closing the streams sends the request's end: the answer is whole at
    // the front end, while the connection's close is left to the
    // destructor.
    if (m_request != nullptr) {
        FCGX_FClose(m_request->err);
        FCGX_FClose(m_request->out);
    }
    // Also set when there is no request or the connection was cut, so it means that sending is
    // over, not that the client received the answer.
    m_responseSent = true;
}

// ------------------------------------------------------------ dump

FCGIHTTPCommand::operator const std::string() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "operator const string");
    std::string text = "Request Header[";
    bool first = true;
    for (const auto& header : m_requestHeaders) {
        if (!first) text += ", ";
        first = false;
        // The conditional yields a temporary string in either case, and binding it to the const
        // reference keeps it alive until the end of the loop body.
        const std::string& value = header.first == HTTP_COOKIE ? std::string(WITHHELD) : header.second;
        text += header.first + "=" + "'" + value + "'";
    }
    text += "]";
    text += " Request Cookies[";
    for (const Cookie* cookie : m_requestCookies) {
        text += std::string(HTTP_COOKIE) + ": " + withheldCookieText(cookie) + "\n";
    }
    text += "]";
    text += " Response Header[";
    first = true;
    for (const auto& header : m_responseHeaders) {
        if (!first) text += "\n";
        first = false;
        text += header.first + "=" + "'" + header.second + "'";
    }
    text += "]";
    text += " Response Cookies[";
    for (const Cookie* cookie : m_responseCookies) {
        text += std::string(SET_COOKIE) + ": " + withheldCookieText(cookie) + "\n";
    }
    text += "]";
    // Serialised apart: describing a command must not replace a raw answer.
    std::ostringstream body;
    json::Writer::Write(m_responseBody, body);
    text += " Response Body[" + body.str() + "]";
    text += " Response Status[" + std::to_string(static_cast<int>(m_status)) + "]";
    return text;
}

std::string FCGIHTTPCommand::to_string() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "to_string");
    return operator const std::string();
}

// ------------------------------------------------------------ clones

FCGIHTTPCommand* FCGIHTTPCommand::makeClone(CloneKind kind, const RestApi* route, const json::Object* body,
                                            const json::Object* answer) const
{
    FCGIHTTPCommand* made = new FCGIHTTPCommand();
    made->m_cloned = true;
    made->m_clientOriginated = m_clientOriginated;
    made->m_uriPrefix = m_uriPrefix;
    if (body != nullptr) made->m_requestBody = *body;
    // The given answer is where the clone's response body starts from; what a handler does later
    // is read from the clone.
    if (answer != nullptr) made->m_responseBody = *answer;

    // The path ends at the first "?", and the query at the next one.
    const std::string& uri = route != nullptr ? route->get_uri() : emptyText();
    const std::string::size_type mark = uri.find('?');
    std::string path;
    std::string query;
    if (mark == std::string::npos) {
        path = uri;
    } else {
        path.assign(uri, 0, mark);
        const std::string::size_type end = uri.find('?', mark + 1);
        // For "/a?x=1?y=2" mark is 2 and end is 6, so the path is "/a" and the query takes 6 - 2 -
        // 1 = 3 characters, "x=1". The rest is left out of both.
        query.assign(uri, mark + 1, end == std::string::npos ? std::string::npos : end - mark - 1);
        made->setQuery(query);
    }

    // Only a clone with a body keeps the query in its URI. The prefix is put back in front because
    // route URIs are held without it.
    made->m_requestHeaders[REQUEST_URI] = m_uriPrefix + (kind == CLONE_WITH_BODY ? uri : path);
    made->keepRequestPath();
    // A clone with an answer gets no QUERY_STRING header, so getQuery is empty there, while
    // getQueryValue still finds the values that setQuery stored above.
    if (kind != CLONE_WITH_ANSWER) made->m_requestHeaders[QUERY_STRING] = query;
    if (kind == CLONE_WITH_BODY) {
        const auto cookieHeader = m_requestHeaders.find(HTTP_COOKIE);
        if (cookieHeader != m_requestHeaders.end()) made->m_requestHeaders[HTTP_COOKIE] = cookieHeader->second;
    }
    if (kind != CLONE_WITHOUT_HEADER) {
        // A session cookie is copied as it is: writing it out and reading it
        // back cost more than the in-process request it rides on.
        for (const Cookie* cookie : m_requestCookies) {
            const auto* session = dynamic_cast<const SessionCookie*>(cookie);
            // The clone needs cookies of its own, since both commands delete theirs. A cookie of
            // another class is written out and parsed again, which can yield null; it is then left
            // out.
            Cookie* copy = session != nullptr ? new SessionCookie(*session) : Cookie::create(std::string(*cookie));
            if (copy != nullptr) made->m_requestCookies.push_back(copy);
        }
    }
    // Carries over the route's verb and its authentication setting with the bare path. Without a
    // route the clone still gets one, with the verb UNKNOWN and an empty path, so m_route is not
    // null in a clone.
    made->m_route = route != nullptr ? new RestApi(route->get_verb(), path, route->isAuthenticationRequired())
                                     : new RestApi(RestApi::UNKNOWN, path, true);
    return made;
}

HTTPCommand* FCGIHTTPCommand::clone(const RestApi* route) const
{
    return makeClone(CLONE_PLAIN, route, nullptr, nullptr);
}

HTTPCommand* FCGIHTTPCommand::clone(const RestApi* route, const json::Object& body) const
{
    return makeClone(CLONE_WITH_BODY, route, &body, nullptr);
}

HTTPCommand* FCGIHTTPCommand::clone(const RestApi* route, const json::Object& body, json::Object& answer) const
{
    return makeClone(CLONE_WITH_ANSWER, route, &body, &answer);
}

HTTPCommand* FCGIHTTPCommand::cloneWithoutHeader(const RestApi* route, const json::Object& body) const
{
    return makeClone(CLONE_WITHOUT_HEADER, route, &body, nullptr);
}

}  // namespace http
