#include "libwebplugins/framework/AnswerSlots.h"

#include <algorithm>
#include <thread>

#include "libsysbase/OutsideWait.h"

namespace launcher {

namespace {

constexpr unsigned int FEWEST_SLOTS = 4;

// The slots the calling thread holds a place of, while it holds one.
thread_local AnswerSlots* t_holding = nullptr;
// The slots the calling thread lent its place of, while it waits.
thread_local AnswerSlots* t_lent = nullptr;

}  // namespace

AnswerSlots::AnswerSlots(unsigned int count) : m_count(std::max(count, 1u))
{
    utils::OutsideWait::setSteps(&AnswerSlots::lendForWait, &AnswerSlots::takeBackAfterWait);
}

unsigned int AnswerSlots::defaultCount()
{
    return std::max(std::thread::hardware_concurrency(), FEWEST_SLOTS);
}

unsigned int AnswerSlots::inUse() const
{
    std::lock_guard<std::mutex> hold(m_guard);
    return m_inUse;
}

unsigned int AnswerSlots::waiting() const
{
    std::lock_guard<std::mutex> hold(m_guard);
    return static_cast<unsigned int>(m_line.size());
}

void AnswerSlots::take()
{
    std::unique_lock<std::mutex> hold(m_guard);
    // Nobody may pass those already in line.
    if (m_line.empty() && m_inUse < m_count) {
        ++m_inUse;
        return;
    }
    Waiter me;
    m_line.push_back(&me);
    // The slot is counted in use by whoever hands it over.
    me.granted.wait(hold, [&] { return me.ready; });
}

void AnswerSlots::giveBack()
{
    std::lock_guard<std::mutex> hold(m_guard);
    if (m_line.empty()) {
        --m_inUse;
        return;
    }
    Waiter* next = m_line.front();
    m_line.pop_front();
    next->ready = true;
    // Told under the lock: the waiter, and its condition with it, cannot
    // be gone before the lock is given up.
    next->granted.notify_one();
}

AnswerSlots::Held::Held(AnswerSlots& slots)
{
    if (t_holding != nullptr) return;
    slots.take();
    t_holding = &slots;
    m_taken = &slots;
}

AnswerSlots::Held::~Held()
{
    // A request that ends inside a wait has nothing to take back.
    if (m_taken != nullptr && t_lent == m_taken) t_lent = nullptr;
    // Given up already when the request went to wait.
    if (m_taken == nullptr || t_holding != m_taken) return;
    t_holding = nullptr;
    m_taken->giveBack();
}

void AnswerSlots::giveUpForWait()
{
    t_lent = nullptr;
    AnswerSlots* holding = t_holding;
    if (holding == nullptr) return;
    t_holding = nullptr;
    holding->giveBack();
}

void AnswerSlots::lendForWait()
{
    AnswerSlots* holding = t_holding;
    if (holding == nullptr) return;
    t_holding = nullptr;
    t_lent = holding;
    holding->giveBack();
}

void AnswerSlots::takeBackAfterWait()
{
    AnswerSlots* lent = t_lent;
    if (lent == nullptr) return;
    t_lent = nullptr;
    lent->take();
    t_holding = lent;
}

}  // namespace launcher
