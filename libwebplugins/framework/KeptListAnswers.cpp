// The store of kept list answers (KeptListAnswers.h says when one is kept
// and for how long).

#include "libwebplugins/framework/KeptListAnswers.h"

#include <mutex>
#include <utility>

#include "libfcgicmd/HTTPCommand.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/AnswerInputs.h"

namespace plugins {

KeptListAnswers& KeptListAnswers::instance()
{
    // Never destroyed: a request thread may still look while the process
    // ends.
    static KeptListAnswers* kept = new KeptListAnswers;
    return *kept;
}

KeptListAnswers::Build KeptListAnswers::startBuild()
{
    // The second last: whatever clock the build reads, it reads later.
    const std::uint64_t changes = utils::AnswerInputs::changes();
    const std::uint64_t liveReads = utils::AnswerInputs::liveReads();
    const std::uint64_t clockReads = utils::AnswerInputs::clockReads();
    return Build{changes, liveReads, clockReads, utils::AnswerInputs::clockSecond()};
}

std::string KeptListAnswers::keyOf(const http::HTTPCommand& command, int accessLevel)
{
    const http::SessionCookie* cookie = command.getSessionCookie();
    if (cookie == nullptr || !command.getRequestBodyInString().empty()) return std::string();
    std::string key = static_cast<std::string>(cookie->getSessionId());
    key += '\n';
    key += std::to_string(accessLevel);
    key += '\n';
    // REQUEST_URI as the client sent it, its query included.
    key += command.getURI();
    key += '\n';
    key += command.getQuery();
    return key;
}

std::shared_ptr<const std::string> KeptListAnswers::find(const std::string& key) const
{
    const std::uint64_t now = utils::AnswerInputs::changes();
    const std::time_t second = utils::AnswerInputs::clockSecond();
    std::shared_lock<std::shared_mutex> reading(m_guard);
    const auto found = m_kept.find(key);
    if (found == m_kept.end() || !found->second.validAt(now, second)) return nullptr;
    return found->second.answer;
}

void KeptListAnswers::keep(const std::string& key, const Build& build, std::shared_ptr<const std::string> answer)
{
    if (!answer || key.empty()) return;
    const std::size_t size = key.size() + answer->size();
    if (size > BUDGET) return;
    // An answer written by appends holds up to twice its bytes; what is
    // kept holds its bytes alone, so that the budget is what it costs.
    if (answer->capacity() > answer->size() + answer->size() / 16)
        answer = std::make_shared<const std::string>(*answer);
    std::unique_lock<std::shared_mutex> writing(m_guard);
    // Checked with the store held, so that no older answer replaces one
    // kept after a change.
    if (utils::AnswerInputs::changes() != build.changes || utils::AnswerInputs::liveReads() != build.liveReads)
        return;
    // Every clock read of the build fell between the two readings of the
    // second; when they differ, the answer may show either.
    const bool showsClock = utils::AnswerInputs::clockReads() != build.clockReads;
    const std::time_t second = utils::AnswerInputs::clockSecond();
    if (showsClock && second != build.second) return;
    // What no longer holds is only memory.
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (!it->second.validAt(build.changes, second) || it->first == key) {
            m_bytes -= it->first.size() + it->second.answer->size();
            it = m_kept.erase(it);
        } else {
            ++it;
        }
    }
    if (m_bytes + size > BUDGET) {
        m_kept.clear();
        m_bytes = 0;
    }
    m_kept.emplace(key, Kept{build.changes, showsClock, second, std::move(answer)});
    m_bytes += size;
}

std::size_t KeptListAnswers::size() const
{
    std::shared_lock<std::shared_mutex> reading(m_guard);
    return m_kept.size();
}

std::size_t KeptListAnswers::bytes() const
{
    std::shared_lock<std::shared_mutex> reading(m_guard);
    return m_bytes;
}

}  // namespace plugins
