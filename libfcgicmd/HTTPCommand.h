#pragma once
// The request and answer of one HTTP exchange, as the whole server passes
// it around. Plugin libraries reach it only through these virtual slots,
// so their order is part of the contract between the libraries: new
// operations go after the last one.
//
// Ownership: whoever creates a command deletes it; cookies and route
// records handed to a command, or made by it, belong to the command.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace json {
class Object;
}

namespace http {

class RestApi;
class Cookie;
class SessionCookie;

class HTTPCommand {
public:
    // The value is the status code itself; handlers may return any code.
    enum HTTPStatus_ : int {
        HTTP_SUCCESS_OK = 200,
        HTTP_SUCCESS_CREATED = 201,
        HTTP_SUCCESS_ACCEPTED = 202,
        HTTP_SUCCESS_NO_CONTENT = 204,
        HTTP_REDIRECTION_FOUND = 302,
        HTTP_REDIRECTION_NOT_MODIFIED = 304,
        HTTP_CLIENT_ERROR_BAD_REQUEST = 400,
        HTTP_CLIENT_ERROR_UNAUTHORIZED = 401,
        HTTP_CLIENT_ERROR_FORBIDDEN = 403,
        HTTP_CLIENT_ERROR_NOT_FOUND = 404,
        HTTP_CLIENT_ERROR_METHOD_NOT_ALLOWED = 405,
        HTTP_CLIENT_ERROR_CONFLICT = 409,
        HTTP_CLIENT_ERROR_RESOURCE_GONE = 410,
        HTTP_CLIENT_ERROR_PAYLOAD_TOO_LARGE = 413,
        HTTP_CLIENT_ERROR_UPGRADE_REQUIRED = 426,
        HTTP_SERVER_ERROR_INTERNAL = 500,
        HTTP_SERVER_ERROR_NOT_IMPLEMENTED = 501,
        HTTP_SERVER_ERROR_SERVICE_UNAVAILABLE = 503
    };

    HTTPCommand();
    virtual ~HTTPCommand();

    HTTPCommand(const HTTPCommand&) = delete;
    HTTPCommand& operator=(const HTTPCommand&) = delete;

    virtual RestApi* getRestApi() const = 0;
    virtual const std::string& getURI() const = 0;
    // The request's path as the client wrote it, without its query: what
    // answers echo as their own address, so that a query (a browser's
    // cache-buster "_=123") never reaches a link. getQuery has the query.
    virtual const std::string& getRequestURI() const = 0;
    virtual const std::string& getRemoteadress() const = 0;
    virtual const std::string& getQuery() const = 0;
    virtual const std::string& getQueryValue(const std::string& name) const = 0;
    virtual std::string& getQueryValue(const std::string& name, std::string& value) const = 0;
    virtual const std::string& getRequestHeader(const std::string& name) const = 0;
    virtual unsigned getRequestCookieCount() const = 0;
    virtual Cookie* getRequestCookie(unsigned index) const = 0;
    virtual SessionCookie* getResponseSessionCookie() const = 0;
    virtual SessionCookie* getSessionCookie() const = 0;
    virtual SessionCookie* getSessionCookie(std::string& serverId) const = 0;
    virtual const json::Object& getRequestBody() const = 0;
    virtual const std::string& getResponseHeader(const std::string& name) const = 0;
    virtual void addRequestCookie(Cookie* cookie) = 0;
    virtual void addResponseCookie(Cookie* cookie) = 0;
    virtual json::Object& getResponseBody() = 0;
    virtual HTTPStatus_ getResponseStatus() const = 0;
    virtual bool isCloned() const = 0;
    virtual void setResponseHeader(const std::string& name, const std::string& value) = 0;
    virtual void setResponseBody(const json::Object& body) = 0;
    virtual void setResponseBody(const std::string& body) = 0;
    virtual void setResponseStatus(HTTPStatus_ status) = 0;
    virtual void setRequestURI(const std::string& path) = 0;
    virtual void sendResponse() = 0;
    virtual operator const std::string() const = 0;
    virtual std::string to_string() const = 0;
    // The clones are in-process requests owned by the caller; see
    // FCGIHTTPCommand for what each carries.
    virtual HTTPCommand* clone(const RestApi* route) const = 0;
    virtual HTTPCommand* clone(const RestApi* route, const json::Object& body) const = 0;
    virtual HTTPCommand* clone(const RestApi* route, const json::Object& body, json::Object& answer) const = 0;
    virtual HTTPCommand* cloneWithoutHeader(const RestApi* route, const json::Object& body) const = 0;
    virtual const std::string& getRequestBodyInString() const = 0;
    virtual void setQuery(std::string query) = 0;
    virtual const std::string& getResponseBodyInString() const = 0;
    // Whether the request came from a client: true for a command read from
    // FastCGI, false for a request-less seed, and a clone inherits it from
    // the command it was made from. Routes meant only for the server's own
    // requests refuse commands that carry it, so a client cannot reach
    // them through batch or scheduled sub-requests; server code that makes
    // such a request on its own account clears it on its clone.
    virtual bool isClientOriginated() const = 0;
    virtual void setClientOriginated(bool fromClient) = 0;
    // Whether the body text the client sent is not JSON. The reader keeps
    // what it read before the error, so such a request is refused before
    // a handler could act on half a body; in-process requests carry
    // objects and never are.
    virtual bool isRequestBodyMalformed() const { return false; }
    // The length a request announced for a body that ended before it (the
    // client stopped, or its time ran out), else 0. Such a request is
    // refused before any handler, whatever part of the body reads as JSON.
    virtual long long announcedLengthOfShortBody() const { return 0; }
    // The answer whole as it will go out (status, headers, body), made
    // once, so that it can be sent again to the same request; null where
    // it cannot: an answer that sets a cookie, a download, a command that
    // no client sent.
    virtual std::shared_ptr<const std::string> keepableAnswer() { return nullptr; }
    // Sends these bytes, made by keepableAnswer() for an earlier request,
    // as this command's answer.
    virtual void replayAnswer(std::shared_ptr<const std::string>) {}
    // Makes the answer's bytes now, those sendResponse() will send, and
    // lets go of what they were made from: the request's work is then over
    // but for the sending. Their count; 0 where nothing was made, and
    // sendResponse() makes them itself.
    virtual std::size_t makeAnswerWhole() { return 0; }
    // Told, on the sending thread, each time sendResponse() has handed one
    // more piece of the answer to the connection.
    virtual void setSendProgress(std::function<void()>) {}
};

}  // namespace http
