#pragma once
// A route record: verb, path and whether the operation needs a session.
// Proxies declare patterns ("/1.0/servers/{server_id}"); every request
// carries a record of its own with the concrete path.
//
// Ordering. operator< is a strict weak ordering over the shape of a path:
// verb first, then segment by segment, where a literal segment is keyed by
// its trimmed, lower-cased bytes and every braced segment is the same key
// whatever its name (literals sort before braces at one position, and a
// path that is a segment-wise prefix of another sorts first). Two patterns
// are equivalent exactly when they would serve the same requests, so a
// std::map keyed by records refuses the second of two conflicting routes.
// Finding the pattern that serves a request is http::RouteTable's job: a
// request is not equivalent to the pattern it matches under this order.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace http {

class RestApi {
public:
    typedef int RestVerb_;

    static constexpr RestVerb_ UNKNOWN = 0;
    static constexpr RestVerb_ GET = 1;
    static constexpr RestVerb_ POST = 2;
    static constexpr RestVerb_ PUT = 3;
    static constexpr RestVerb_ DELETE = 4;
    static constexpr RestVerb_ HEAD = 5;
    static constexpr RestVerb_ OPTIONS = 6;
    static constexpr RestVerb_ PATCH = 7;
    static constexpr RestVerb_ COPY = 8;
    static constexpr RestVerb_ LINK = 9;
    static constexpr RestVerb_ UNLINK = 10;
    static constexpr RestVerb_ PURGE = 11;
    static constexpr RestVerb_ LOCK = 12;
    static constexpr RestVerb_ UNLOCK = 13;
    static constexpr RestVerb_ PROPFIND = 14;
    static constexpr RestVerb_ VIEW = 15;
    static constexpr int VERB_COUNT = 16;

    struct VerbEntry {
        const char* name;
        RestVerb_ code;
    };
    // Index i holds code i.
    static const std::array<VerbEntry, VERB_COUNT> RestVerbStrings;

    RestApi();
    // A code outside the table is stored as UNKNOWN.
    RestApi(RestVerb_ verb, const std::string& uri, bool authenticationRequired);
    // Throws utils::AppException "Invalid REST verb <name>" for a name that
    // is not in the verb table (exact, case-sensitive).
    RestApi(const std::string& verb, const std::string& uri, bool authenticationRequired);
    virtual ~RestApi();

    RestApi(const RestApi&) = default;
    RestApi& operator=(const RestApi&) = default;

    virtual operator std::string() const;
    virtual std::string to_string() const;

    RestVerb_ get_verb() const { return m_verb; }
    std::string get_verb_str() const;
    const std::string& get_uri() const;
    bool isAuthenticationRequired() const;

    bool isVariable(const std::string& segment) const;
    static bool isVariableSegment(std::string_view segment);

    // 0 when the paths match segment by segment, 1 when this path sorts
    // after uri, -1 before; binds braced segments into params on the way
    // (first binding of a name wins). Throws utils::InputException when two
    // different braced names meet at one position.
    int compareURI(const std::string& uri, std::map<std::string, std::string>& params) const;
    int compareURI(const std::string& uri) const;

    // Called on a pattern with a request's record: binds the request's
    // values to the pattern's braced names, then tells whether verb, path
    // and authentication flag all agree.
    bool get_parameter_values(const RestApi& request, std::map<std::string, std::string>& params) const;

    bool operator==(const RestApi& other) const;
    bool operator<(const RestApi& other) const;

    // The shape order without the trace line, for containers that compare
    // often.
    static int compareShape(const RestApi& a, const RestApi& b);

private:
    friend class RouteIndex;

    RestVerb_ m_verb;
    std::string m_uri;
    bool m_authenticationRequired;
};

}  // namespace http
