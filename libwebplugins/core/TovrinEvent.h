#pragma once
// One event as the queue holds it: a process-wide sequence number, the time
// it was queued and the published event wrapped as {"event": ...}.

#include <cstdint>
#include <memory>

#include "libsysbase/DateTime.h"
#include "libsysbase/Json.h"
#include "libsysbase/Locks.h"

namespace plugins {

class TovrinEvent {
public:
    explicit TovrinEvent(const json::Object& event);
    virtual ~TovrinEvent();

    TovrinEvent(const TovrinEvent&) = delete;
    TovrinEvent& operator=(const TovrinEvent&) = delete;

    virtual operator json::Object() const;

    std::uint64_t getEventSequenceNumber() const;
    const utils::DateTime& getEventTimeStamp();
    json::Object getJsonEvent();
    // The queued event itself, which never changes once queued: a poll holds
    // it past the queue's lock (a cleanup may delete this object meanwhile)
    // and copies it only then.
    std::shared_ptr<const json::Object> sharedJsonEvent() const;

    static std::uint64_t getNextEventSequenceNumber();
    // The number of the newest event made so far; 0 before the first.
    static std::uint64_t getLastEventSequenceNumber();

private:
    // Tests start the numbering far along, where a long-running server's
    // numbers are.
    friend class EventNumbering;

    std::uint64_t m_SequenceNumber;
    utils::DateTime m_TimeStamp;
    std::shared_ptr<const json::Object> m_Json;

    static std::uint64_t m_LastEventSequenceNumber;
    static utils::Mutex& m_LastEventSequenceNumberMutex();
};

}  // namespace plugins
