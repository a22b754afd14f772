#pragma once
// The HTTP command over FastCGI: the constructor reads an accepted request
// (CGI parameters, cookies, body, query; the path cut of the URI prefix and
// the query and lower-cased), handlers fill the answer, and sendResponse
// writes it whole in the CGI answer format and ends the request's streams;
// the connection is closed when the command goes (its close waits for the
// front end to close its side, which must hold nobody else). The answer
// goes out in pieces of SEND_PIECE bytes, each told to whoever watches
// the sending: a peer that takes none of them is told from one that only
// reads slowly.
//
// The same class is the in-process request one plugin sends to another: a
// clone of the command at hand, or of a request-less seed made by create().
// Such commands have no FastCGI request and are never sent.
//
// Bad input from a client never throws out of the constructor: an unknown
// method gives a route of verb UNKNOWN, which no route serves (405), and a
// body longer than the bound below is not read; the answer is then 413
// whatever a later step sets.

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FCGX_Request;

namespace http {

class FCGIHTTPCommand : public HTTPCommand {
public:
    // Request bodies are held in memory whole. JSON bodies are small; the
    // firmware upload posts an image, so its route gets a larger bound.
    static constexpr long long MAX_REQUEST_BODY_BYTES = 8LL * 1024 * 1024;
    static constexpr long long MAX_UPLOAD_BODY_BYTES = 256LL * 1024 * 1024;
    static const char* const UPLOAD_PATH_MARK;    // "operations/upload-file"
    // The one route whose answer is a file's raw text, not JSON.
    static const char* const DOWNLOAD_ROUTE;  // "/1.0/servers/{server_id}/download/{download_id}"
    static constexpr std::size_t SEND_PIECE = 64 * 1024;

    // Takes ownership of the request (allocated with new).
    static FCGIHTTPCommand* create(FCGX_Request* request, const std::string& uriPrefix);
    // A request-less seed for internal requests; takes ownership of the
    // cookie, which may be null.
    static FCGIHTTPCommand* create(Cookie* cookie, const std::string& uriPrefix);

    FCGIHTTPCommand(FCGX_Request* request, const std::string& uriPrefix);
    FCGIHTTPCommand();
    ~FCGIHTTPCommand() override;

    RestApi* getRestApi() const override;
    const std::string& getURI() const override;
    const std::string& getRequestURI() const override;
    const std::string& getRemoteadress() const override;
    const std::string& getQuery() const override;
    const std::string& getQueryValue(const std::string& name) const override;
    std::string& getQueryValue(const std::string& name, std::string& value) const override;
    const std::string& getRequestHeader(const std::string& name) const override;
    unsigned getRequestCookieCount() const override;
    Cookie* getRequestCookie(unsigned index) const override;
    SessionCookie* getResponseSessionCookie() const override;
    SessionCookie* getSessionCookie() const override;
    SessionCookie* getSessionCookie(std::string& serverId) const override;
    const json::Object& getRequestBody() const override;
    const std::string& getResponseHeader(const std::string& name) const override;
    void addRequestCookie(Cookie* cookie) override;
    void addResponseCookie(Cookie* cookie) override;
    json::Object& getResponseBody() override;
    HTTPStatus_ getResponseStatus() const override;
    bool isCloned() const override;
    void setResponseHeader(const std::string& name, const std::string& value) override;
    void setResponseBody(const json::Object& body) override;
    void setResponseBody(const std::string& body) override;
    void setResponseStatus(HTTPStatus_ status) override;
    void setRequestURI(const std::string& path) override;
    void sendResponse() override;
    operator const std::string() const override;
    std::string to_string() const override;
    HTTPCommand* clone(const RestApi* route) const override;
    HTTPCommand* clone(const RestApi* route, const json::Object& body) const override;
    HTTPCommand* clone(const RestApi* route, const json::Object& body, json::Object& answer) const override;
    HTTPCommand* cloneWithoutHeader(const RestApi* route, const json::Object& body) const override;
    const std::string& getRequestBodyInString() const override;
    void setQuery(std::string query) override;
    const std::string& getResponseBodyInString() const override;
    bool isClientOriginated() const override;
    void setClientOriginated(bool fromClient) override;
    bool isRequestBodyMalformed() const override { return m_bodyMalformed; }
    long long announcedLengthOfShortBody() const override { return m_shortBodyAnnounced; }

    virtual const std::string& getStringResponseBody() const;

    std::shared_ptr<const std::string> keepableAnswer() override;
    void replayAnswer(std::shared_ptr<const std::string> answer) override;
    std::size_t makeAnswerWhole() override;
    void setSendProgress(std::function<void()> progressed) override;

    // Replaces HTTP_COOKIE and parses the request cookies again.
    void setSessionCookie(std::string cookieText);

private:
    void parseRequestHeader();
    void parseRequestCookie();
    void readBodyContent();
    void parseRequestBody();
    void parseQuery();
    void buildRequestRoute();
    void freeRequestCookies();
    // Keeps the path of REQUEST_URI for getRequestURI; called wherever
    // REQUEST_URI is set.
    void keepRequestPath();

    enum CloneKind { CLONE_PLAIN, CLONE_WITH_BODY, CLONE_WITH_ANSWER, CLONE_WITHOUT_HEADER };
    FCGIHTTPCommand* makeClone(CloneKind kind, const RestApi* route, const json::Object* body,
                               const json::Object* answer) const;

    std::string downloadBody(const std::string& location) const;
    bool isDownload() const;
    // The bytes that go out: status, headers and body.
    std::string answerText();
    void writeOut(const std::string& text);

    FCGX_Request* m_request;
    bool m_responseSent;
    std::string m_uriPrefix;
    std::string m_requestPath;
    std::map<std::string, std::string> m_requestHeaders;
    std::vector<Cookie*> m_requestCookies;
    json::Object m_requestBody;
    std::string m_requestBodyText;
    std::map<std::string, std::string> m_responseHeaders;
    std::vector<Cookie*> m_responseCookies;
    json::Object m_responseBody;
    mutable std::string m_responseBodyText;
    HTTPStatus_ m_status;
    RestApi* m_route;
    std::map<std::string, std::string> m_queryMap;
    bool m_cloned;
    bool m_clientOriginated;
    // Set when the request was refused while it was read; the answer then
    // carries this status and nothing else can change it.
    bool m_statusLocked;
    bool m_bodyMalformed = false;
    long long m_shortBodyAnnounced = 0;
    // The answer's bytes once made whole, or those of a kept answer.
    std::shared_ptr<const std::string> m_answer;
    std::function<void()> m_sendProgress;
};

}  // namespace http
