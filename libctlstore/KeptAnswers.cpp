// The store of kept answers that both generations' plain reads go through
// (KeptAnswers.h says when an answer is kept and when it goes).

#include "libctlstore/KeptAnswers.h"

#include <mutex>
#include <utility>

namespace ctlstore {

int KeptAnswers::read(const std::string& key, uint32_t controllerId,
                      const std::function<int()>& send, const std::function<bool(int, Buffers&)>& record,
                      const std::function<void(const Buffers&)>& replay)
{
    uint64_t before = 0;
    uint64_t controllerBefore = 0;
    {
        std::shared_lock<std::shared_mutex> reading(m_guard);
        const auto found = m_answers.find(key);
        if (found != m_answers.end()) {
            replay(found->second.buffers);
            return 0;
        }
        before = m_generation.load();
        controllerBefore = dropsOf(controllerId);
    }
    const int status = send();
    Answer answer{controllerId, {}};
    if (!record(status, answer.buffers)) return status;
    std::unique_lock<std::shared_mutex> writing(m_guard);
    if (m_generation.load() == before && dropsOf(controllerId) == controllerBefore)
        m_answers[key] = std::move(answer);
    return status;
}

uint64_t KeptAnswers::dropsOf(uint32_t controllerId) const
{
    const auto found = m_controllerDrops.find(controllerId);
    return found == m_controllerDrops.end() ? 0 : found->second;
}

template <typename Count, typename Match>
void KeptAnswers::forgetWhere(Count count, Match match)
{
    std::unique_lock<std::shared_mutex> writing(m_guard);
    count();
    for (auto it = m_answers.begin(); it != m_answers.end();) {
        if (match(it->second))
            it = m_answers.erase(it);
        else
            ++it;
    }
}

void KeptAnswers::forgetController(uint32_t controllerId)
{
    forgetWhere([&] { ++m_controllerDrops[controllerId]; },
                [&](const Answer& a) { return a.controllerId == controllerId; });
}

void KeptAnswers::forgetAll()
{
    forgetWhere([&] { m_generation.fetch_add(1); }, [](const Answer&) { return true; });
}

KeptAnswers& olderKeptAnswers()
{
    static KeptAnswers* kept = new KeptAnswers;
    return *kept;
}

KeptAnswers& gen8KeptAnswers()
{
    static KeptAnswers* kept = new KeptAnswers;
    return *kept;
}

}  // namespace ctlstore
