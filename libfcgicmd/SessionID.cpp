#include "libfcgicmd/SessionID.h"

#include "libsysbase/Logger.h"
#include "libsysbase/RandomGenerator.h"

#include <exception>

namespace http {

const char* const SessionID::INVALID_ID = "00000000-0000-0000-0000-000000000000";

SessionID::SessionID()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "SessionID");
    m_id = utils::RandomGenerator().generate();
}

SessionID::SessionID(const std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "SessionID");
    // Cookie texts come from clients: a malformed id must not fail the
    // request, it only has to match no session.
    try {
        m_id = utils::RandomGenerator().generate(text);
    } catch (const std::exception&) {
        m_id = INVALID_ID;
    }
}

SessionID::operator std::string() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "operator std::string");
    return m_id;
}

// The comparisons log nothing: every lookup in a map of sessions makes
// several, the event hub's for each client at each poll.
bool SessionID::operator==(const SessionID& other) const
{
    return m_id.size() == other.m_id.size() && m_id == other.m_id;
}

bool SessionID::operator<(const SessionID& other) const { return m_id < other.m_id; }

}  // namespace http
