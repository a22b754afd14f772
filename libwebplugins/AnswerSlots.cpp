#include "libwebplugins/AnswerSlots.h"

#include <algorithm>
#include <thread>

namespace launcher {

namespace {

constexpr unsigned int FEWEST_SLOTS = 4;

// The slots the calling thread holds a place of, while it holds one.
thread_local AnswerSlots* t_holding = nullptr;

}  // namespace

AnswerSlots::AnswerSlots(unsigned int count) : m_count(std::max(count, 1u)) {}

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
    return static_cast<unsigned int>(m_drawn - m_served);
}

void AnswerSlots::take()
{
    std::unique_lock<std::mutex> hold(m_guard);
    const std::uint64_t ticket = m_drawn++;
    m_freed.wait(hold, [&] { return ticket == m_served && m_inUse < m_count; });
    ++m_served;
    ++m_inUse;
    // The next in line may find a slot free as well.
    hold.unlock();
    m_freed.notify_all();
}

void AnswerSlots::giveBack()
{
    {
        std::lock_guard<std::mutex> hold(m_guard);
        --m_inUse;
    }
    m_freed.notify_all();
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
    // Given up already when the request went to wait.
    if (m_taken == nullptr || t_holding != m_taken) return;
    t_holding = nullptr;
    m_taken->giveBack();
}

void AnswerSlots::giveUpForWait()
{
    AnswerSlots* holding = t_holding;
    if (holding == nullptr) return;
    t_holding = nullptr;
    holding->giveBack();
}

}  // namespace launcher
