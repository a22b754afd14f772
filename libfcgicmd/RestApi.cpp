#include "libfcgicmd/RestApi.h"

#include "libfcgicmd/PathSegments.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"


namespace http {

// The source lines are part of the exceptions' texts that callers match.
static const unsigned int INVALID_VERB_LINE = 81;
static const unsigned int INVALID_PARAMETER_LINE = 185;

const std::array<RestApi::VerbEntry, RestApi::VERB_COUNT> RestApi::RestVerbStrings = {{
    {"UNKNOWN", UNKNOWN},
    {"GET", GET},
    {"POST", POST},
    {"PUT", PUT},
    {"DELETE", DELETE},
    {"HEAD", HEAD},
    {"OPTIONS", OPTIONS},
    {"PATCH", PATCH},
    {"COPY", COPY},
    {"LINK", LINK},
    {"UNLINK", UNLINK},
    {"PURGE", PURGE},
    {"LOCK", LOCK},
    {"UNLOCK", UNLOCK},
    {"PROPFIND", PROPFIND},
    {"VIEW", VIEW},
}};

RestApi::RestApi() : m_verb(UNKNOWN), m_authenticationRequired(true)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "RestApi");
}

RestApi::RestApi(RestVerb_ verb, const std::string& uri, bool authenticationRequired)
    : m_verb(verb >= 0 && verb < VERB_COUNT ? verb : UNKNOWN),
      m_uri(uri),
      m_authenticationRequired(authenticationRequired)
{
    // Every look-up by code indexes the verb table, so no other code is
    // ever stored.
}

RestApi::RestApi(const std::string& verb, const std::string& uri, bool authenticationRequired)
    : m_verb(UNKNOWN), m_uri(uri), m_authenticationRequired(authenticationRequired)
{
    for (const VerbEntry& entry : RestVerbStrings) {
        if (verb == entry.name) {
            m_verb = entry.code;
            return;
        }
    }
    throw utils::AppException(ZSRC, INVALID_VERB_LINE, "Invalid REST verb " + verb);
}

RestApi::~RestApi() = default;

RestApi::operator std::string() const
{
    utils::formatted_log_t(EVERYTHING, "operator std::string");
    return to_string();
}

std::string RestApi::to_string() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "to_string");
    return RestVerbStrings[static_cast<std::size_t>(m_verb)].name + std::string(" ") + m_uri;
}

std::string RestApi::get_verb_str() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "get_verb_str");
    return RestVerbStrings[static_cast<std::size_t>(m_verb)].name;
}

const std::string& RestApi::get_uri() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "get_uri");
    return m_uri;
}

bool RestApi::isAuthenticationRequired() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isAuthenticationRequired");
    return m_authenticationRequired;
}

bool RestApi::isVariable(const std::string& segment) const { return isVariableSegment(segment); }

bool RestApi::isVariableSegment(std::string_view segment) { return path::isVariable(segment); }

int RestApi::compareURI(const std::string& uri, std::map<std::string, std::string>& params) const
{
    if (m_uri == uri) return 0;

    // Every request that reaches a handler passes through here once for its
    // parameters, in-process requests included, so the walk works on views
    // of both paths and only the bound values become strings.
    path::SegmentCursor left(m_uri);
    path::SegmentCursor right(uri);
    std::string_view a;
    std::string_view b;
    for (;;) {
        const bool hasMine = left.next(a);
        const bool hasTheirs = right.next(b);
        if (!hasMine || !hasTheirs) {
            if (hasMine == hasTheirs) return 0;
            return hasMine ? 1 : -1;
        }
        if (a == b) continue;
        const bool aVariable = path::isVariable(a);
        const bool bVariable = path::isVariable(b);
        if (aVariable && bVariable) {
            throw utils::InputException(ZSRC, INVALID_PARAMETER_LINE, "invalid parameter in request uri");
        }
        if (aVariable) {
            params.emplace(std::string(a), std::string(b));
            continue;
        }
        if (bVariable) {
            params.emplace(std::string(b), std::string(a));
            continue;
        }
        const int order = path::compareLower(a, b);
        if (order != 0) return order;
    }
}

int RestApi::compareURI(const std::string& uri) const
{
    std::map<std::string, std::string> discarded;
    return compareURI(uri, discarded);
}

bool RestApi::get_parameter_values(const RestApi& request, std::map<std::string, std::string>& params) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "get_parameter_values");
    const int result = compareURI(request.m_uri, params);
    return m_verb == request.m_verb && result == 0 && m_authenticationRequired == request.m_authenticationRequired;
}

bool RestApi::operator==(const RestApi& other) const
{
    utils::formatted_log_t(EVERYTHING, "operator==");
    const int result = compareURI(other.m_uri);
    return m_verb == other.m_verb && result == 0 && m_authenticationRequired == other.m_authenticationRequired;
}

bool RestApi::operator<(const RestApi& other) const
{
    utils::formatted_log_t(EVERYTHING, "operator<");
    return compareShape(*this, other) < 0;
}

int RestApi::compareShape(const RestApi& a, const RestApi& b)
{
    if (a.m_verb != b.m_verb) return a.m_verb < b.m_verb ? -1 : 1;

    path::SegmentCursor left(a.m_uri);
    path::SegmentCursor right(b.m_uri);
    std::string_view x;
    std::string_view y;
    for (;;) {
        const bool hasLeft = left.next(x);
        const bool hasRight = right.next(y);
        if (!hasLeft || !hasRight) {
            if (hasLeft == hasRight) return 0;
            return hasLeft ? 1 : -1;
        }
        const bool xVariable = path::isVariable(x);
        const bool yVariable = path::isVariable(y);
        if (xVariable != yVariable) return xVariable ? 1 : -1;
        if (xVariable) continue;
        const int order = path::compareLower(x, y);
        if (order != 0) return order;
    }
}

}  // namespace http
