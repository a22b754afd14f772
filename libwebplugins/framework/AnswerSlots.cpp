#include "libwebplugins/framework/AnswerSlots.h"

#include <algorithm>
#include <thread>

#include "libsysbase/OutsideWait.h"

namespace launcher {

namespace {

constexpr unsigned int FEWEST_SLOTS = 4;

// The slots the calling thread holds a place of, while it holds one.
thread_local AnswerSlots* t_holding = nullptr;
// The slots the calling thread offered its place of, while it waits, and
// the offer.
thread_local AnswerSlots* t_lent = nullptr;
thread_local AnswerSlots::Lender t_lender;

}  // namespace

AnswerSlots::AnswerSlots(unsigned int count, std::size_t unsentBound)
    : m_count(std::max(count, 1u)), m_unsentBound(unsentBound)
{
    utils::OutsideWait::setSteps(&AnswerSlots::lendForWait, &AnswerSlots::takeBackAfterWait,
                                 &AnswerSlots::reclaimAfterWait);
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
    const auto queued = std::chrono::steady_clock::now();
    m_line.push_back(&me);
    // The slot is counted in use by whoever hands it over, or by the
    // lender whose wait this request takes it over from.
    while (!me.ready) {
        if (m_line.front() != &me || m_lenders.empty()) {
            me.granted.wait(hold);
            continue;
        }
        // Due once either has waited LEND_AFTER: requests that wait for a
        // busy controller a few milliseconds at a time, command after
        // command, would otherwise never lend, and hold every slot.
        const auto due = std::min(m_lenders.front()->since, queued) + LEND_AFTER;
        if (std::chrono::steady_clock::now() < due) {
            me.granted.wait_until(hold, due);
            continue;
        }
        m_lenders.front()->lent = true;
        m_lenders.pop_front();
        m_line.pop_front();
        wakeFirst();
        return;
    }
}

void AnswerSlots::wakeFirst()
{
    if (!m_line.empty() && !m_lenders.empty()) m_line.front()->granted.notify_one();
}

void AnswerSlots::offer(Lender& lender)
{
    std::lock_guard<std::mutex> hold(m_guard);
    lender.since = std::chrono::steady_clock::now();
    lender.lent = false;
    m_lenders.push_back(&lender);
    wakeFirst();
}

bool AnswerSlots::withdraw(Lender& lender)
{
    std::lock_guard<std::mutex> hold(m_guard);
    if (lender.lent) return false;
    for (auto it = m_lenders.begin(); it != m_lenders.end(); ++it)
        if (*it == &lender) {
            m_lenders.erase(it);
            break;
        }
    return true;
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
    wakeFirst();
}

AnswerSlots::Unsent::Unsent(AnswerSlots& slots, std::size_t bytes)
{
    const std::size_t bound = slots.m_unsentBound;
    std::size_t held = slots.m_unsent.load();
    do {
        if (bytes > bound || held > bound - bytes) {
            // A bound of 0 sends every answer inside its slot, as asked:
            // no answer is past it.
            m_first = bound > 0 && !slots.m_pastTheBound.exchange(true);
            return;
        }
    } while (!slots.m_unsent.compare_exchange_weak(held, held + bytes));
    if (slots.m_pastTheBound.load(std::memory_order_relaxed)) slots.m_pastTheBound = false;
    m_counted = &slots;
    m_bytes = bytes;
}

AnswerSlots::Unsent::~Unsent()
{
    if (m_counted != nullptr) m_counted->m_unsent -= m_bytes;
}

AnswerSlots::Held::Held(AnswerSlots& slots)
{
    // A thread whose slot is lent out runs inside its own request still.
    if (t_holding != nullptr || t_lent != nullptr) return;
    slots.take();
    t_holding = &slots;
    m_taken = &slots;
}

AnswerSlots::Held::~Held()
{
    // A request that ends inside a wait has nothing to take back, and gives
    // its slot back if nobody took it over.
    if (m_taken != nullptr && t_lent == m_taken) {
        t_lent = nullptr;
        if (m_taken->withdraw(t_lender)) m_taken->giveBack();
        return;
    }
    // Given up already when the request went to wait.
    if (m_taken == nullptr || t_holding != m_taken) return;
    t_holding = nullptr;
    m_taken->giveBack();
}

void AnswerSlots::giveUpForWait()
{
    if (AnswerSlots* offered = t_lent) {
        t_lent = nullptr;
        if (offered->withdraw(t_lender)) offered->giveBack();
    }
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
    holding->offer(t_lender);
}

bool AnswerSlots::reclaimAfterWait()
{
    AnswerSlots* lent = t_lent;
    if (lent == nullptr) return true;
    if (!lent->withdraw(t_lender)) return false;
    t_lent = nullptr;
    t_holding = lent;
    return true;
}

void AnswerSlots::takeBackAfterWait()
{
    AnswerSlots* lent = t_lent;
    if (lent == nullptr) return;
    t_lent = nullptr;
    if (!lent->withdraw(t_lender)) lent->take();
    t_holding = lent;
}

}  // namespace launcher
