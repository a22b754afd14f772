#pragma once
// A request as a client would send it, without FastCGI: verb, lower-cased
// path, an optional session cookie and a body. Clones behave as the
// server's clones do: marked cloned, cookies copied, origin inherited.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libfcgicmd/HTTPCommand.h"
#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/Json.h"

class FakeCommand : public http::HTTPCommand {
public:
    FakeCommand(http::RestApi::RestVerb_ verb, const std::string& path, const std::string& sessionId = std::string())
        : m_route(new http::RestApi(verb, path, true)), m_uri(path)
    {
        if (!sessionId.empty())
            m_cookies.push_back(
                http::SessionCookie::create(http::SessionID(sessionId), http::Cookie::getCookieDefaultPath()));
    }
    ~FakeCommand() override
    {
        for (http::Cookie* cookie : m_cookies) delete cookie;
        delete m_route;
    }

    void setRequestBody(const json::Object& body) { m_body = body; }
    void setCloned(bool cloned) { m_cloned = cloned; }

    http::RestApi* getRestApi() const override { return m_route; }
    const std::string& getURI() const override { return m_uri; }
    const std::string& getRequestURI() const override { return m_uri; }
    const std::string& getRemoteadress() const override { return m_empty; }
    const std::string& getQuery() const override { return m_empty; }
    const std::string& getQueryValue(const std::string&) const override { return m_empty; }
    std::string& getQueryValue(const std::string&, std::string& value) const override
    {
        value.clear();
        return value;
    }
    const std::string& getRequestHeader(const std::string&) const override { return m_empty; }
    unsigned getRequestCookieCount() const override { return m_cookies.size(); }
    http::Cookie* getRequestCookie(unsigned index) const override
    {
        return index < m_cookies.size() ? m_cookies[index] : nullptr;
    }
    http::SessionCookie* getResponseSessionCookie() const override { return nullptr; }
    http::SessionCookie* getSessionCookie() const override
    {
        for (http::Cookie* cookie : m_cookies)
            if (cookie->get_type() == 0 && cookie->get_name() == "SESSIONID")
                return static_cast<http::SessionCookie*>(cookie);
        return nullptr;
    }
    http::SessionCookie* getSessionCookie(std::string&) const override { return nullptr; }
    const json::Object& getRequestBody() const override { return m_body; }
    const std::string& getResponseHeader(const std::string&) const override { return m_empty; }
    void addRequestCookie(http::Cookie* cookie) override { m_cookies.push_back(cookie); }
    void addResponseCookie(http::Cookie* cookie) override { delete cookie; }
    json::Object& getResponseBody() override { return m_response; }
    HTTPStatus_ getResponseStatus() const override { return m_status; }
    bool isCloned() const override { return m_cloned; }
    void setResponseHeader(const std::string& name, const std::string& value) override { m_headers[name] = value; }
    // A response header the handler set; empty when it set none.
    std::string responseHeader(const std::string& name) const
    {
        auto found = m_headers.find(name);
        return found == m_headers.end() ? std::string() : found->second;
    }
    void setResponseBody(const json::Object& body) override { m_response = body; }
    void setResponseBody(const std::string&) override {}
    void setResponseStatus(HTTPStatus_ status) override { m_status = status; }
    void setRequestURI(const std::string&) override {}
    void sendResponse() override {}
    operator const std::string() const override { return m_route->to_string(); }
    std::string to_string() const override { return m_route->to_string(); }
    http::HTTPCommand* clone(const http::RestApi* route) const override { return cloneFor(route, nullptr, nullptr); }
    http::HTTPCommand* clone(const http::RestApi* route, const json::Object& body) const override
    {
        return cloneFor(route, &body, nullptr);
    }
    http::HTTPCommand* clone(const http::RestApi* route, const json::Object& body, json::Object& answer) const override
    {
        return cloneFor(route, &body, &answer);
    }
    http::HTTPCommand* cloneWithoutHeader(const http::RestApi* route, const json::Object& body) const override
    {
        FakeCommand* made = new FakeCommand(route->get_verb(), route->get_uri());
        made->m_body = body;
        made->m_cloned = true;
        made->m_clientOriginated = m_clientOriginated;
        return made;
    }
    const std::string& getRequestBodyInString() const override { return m_empty; }
    void setQuery(std::string) override {}
    const std::string& getResponseBodyInString() const override { return m_empty; }
    bool isClientOriginated() const override { return m_clientOriginated; }
    void setClientOriginated(bool fromClient) override { m_clientOriginated = fromClient; }

private:
    FakeCommand* cloneFor(const http::RestApi* route, const json::Object* body, const json::Object* answer) const
    {
        FakeCommand* made = new FakeCommand(route->get_verb(), route->get_uri());
        made->m_cloned = true;
        made->m_clientOriginated = m_clientOriginated;
        if (body != nullptr) made->m_body = *body;
        if (answer != nullptr) made->m_response = *answer;
        for (http::Cookie* cookie : m_cookies) {
            http::Cookie* copy = http::Cookie::create(cookie->to_string());
            if (copy != nullptr) made->m_cookies.push_back(copy);
        }
        return made;
    }

    http::RestApi* m_route;
    std::string m_uri;
    std::string m_empty;
    std::vector<http::Cookie*> m_cookies;
    json::Object m_body;
    json::Object m_response;
    HTTPStatus_ m_status = HTTP_CLIENT_ERROR_BAD_REQUEST;
    std::map<std::string, std::string> m_headers;
    bool m_cloned = false;
    bool m_clientOriginated = true;
};
