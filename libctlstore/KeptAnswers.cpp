// The store of kept answers that both generations' plain reads go through
// (KeptAnswers.h says when an answer is kept and when it goes).

#include "libctlstore/KeptAnswers.h"

#include <mutex>
#include <utility>

#include "libsysbase/AnswerInputs.h"

namespace ctlstore {

namespace {

// The widening comes before the shift, so the controller fills the high half and the drive the low
// one, and no two pairs share a scope: controller 1, drive 5 gives 0x100000005.
uint64_t scopeOf(uint32_t controllerId, uint32_t driveId) { return uint64_t(controllerId) << 32 | driveId; }

}  // namespace

int KeptAnswers::read(const std::string& key, uint32_t controllerId, uint32_t driveId, const std::function<int()>& send,
                      const std::function<bool(int, Buffers&)>& record,
                      const std::function<void(const Buffers&)>& replay)
{
    uint64_t before = 0;
    uint64_t scopeBefore = 0;
    {
        std::shared_lock<std::shared_mutex> reading(m_guard);
        const auto found = m_answers.find(key);
        if (found != m_answers.end()) {
            // Replayed under the shared lock, so no drop can erase the buffers meanwhile; `replay`
            // must not call a forget function of this store, which would wait for that lock.
            replay(found->second.buffers);
            return 0;
        }
        // Both counts are read under the lock of the failed lookup, so a drop from here on shows
        // as a difference below.
        before = m_generation.load();
        scopeBefore = dropsOf(controllerId, driveId);
    }
    // Sent with no lock held, so a slow command blocks neither other reads nor drops; two callers
    // missing one key both send.
    const int status = send();
    Answer answer{controllerId, driveId, {}};
    if (!record(status, answer.buffers)) return status;
    std::unique_lock<std::shared_mutex> writing(m_guard);
    // If the scope's count was 3 and a drop made it 4 during the send, the caller still gets the
    // answer but it is not stored.
    if (m_generation.load() == before && dropsOf(controllerId, driveId) == scopeBefore)
        m_answers[key] = std::move(answer);
    return status;
}

uint64_t KeptAnswers::dropsOf(uint32_t controllerId, uint32_t driveId) const
{
    const auto controller = m_controllerDrops.find(controllerId);
    const auto scope = m_scopeDrops.find(scopeOf(controllerId, driveId));
    // Both counts only rise, so their sum changes whenever either does.
    return (controller == m_controllerDrops.end() ? 0 : controller->second) +
           (scope == m_scopeDrops.end() ? 0 : scope->second);
}

template <typename Count, typename Match>
void KeptAnswers::forgetWhere(Count count, Match match)
{
    {
        std::unique_lock<std::shared_mutex> writing(m_guard);
        // Counted under the same lock as the erasing, so no read can store an old answer between
        // the two.
        count();
        for (auto it = m_answers.begin(); it != m_answers.end();) {
            if (match(it->second))
                it = m_answers.erase(it);
            else
                ++it;
        }
    }
    // Whatever the firmware answers next may differ, and so may the
    // server's answers built from it.
    utils::AnswerInputs::changed();
}

void KeptAnswers::forgetController(uint32_t controllerId)
{
    forgetWhere([&] { ++m_controllerDrops[controllerId]; },
                [&](const Answer& a) { return a.controllerId == controllerId; });
}

void KeptAnswers::forgetControllerOwn(uint32_t controllerId) { forgetDrive(controllerId, WHOLE_CONTROLLER); }

void KeptAnswers::forgetDrive(uint32_t controllerId, uint32_t driveId)
{
    forgetWhere([&] { ++m_scopeDrops[scopeOf(controllerId, driveId)]; },
                [&](const Answer& a) { return a.controllerId == controllerId && a.driveId == driveId; });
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
