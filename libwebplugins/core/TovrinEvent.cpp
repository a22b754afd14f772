#include "libwebplugins/core/TovrinEvent.h"

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"

namespace plugins {

std::uint64_t TovrinEvent::m_LastEventSequenceNumber = 0;

// A function-local static: events may be made while plugin libraries load,
// and while the process exits.
utils::Mutex& TovrinEvent::m_LastEventSequenceNumberMutex()
{
    static auto* mutex = new utils::Mutex();
    return *mutex;
}

TovrinEvent::TovrinEvent(const json::Object& event) : m_SequenceNumber(getNextEventSequenceNumber())
{
    utils::DateTime::get_current_time(m_TimeStamp);
    auto wrapped = std::make_shared<json::Object>();
    (*wrapped)[constants::JsonConstants::TOVRIN_EVENT] = event;
    m_Json = std::move(wrapped);
    utils::formatted_log_t(FUNCTION_ENTRY, "TovrinEvent");
}

TovrinEvent::~TovrinEvent() { utils::formatted_log_t(FUNCTION_ENTRY, "~TovrinEvent"); }

// The getters log nothing: polls call them for every queued event they
// look at, with the queue's lock held.
TovrinEvent::operator json::Object() const { return *m_Json; }

std::uint64_t TovrinEvent::getEventSequenceNumber() const { return m_SequenceNumber; }

const utils::DateTime& TovrinEvent::getEventTimeStamp() { return m_TimeStamp; }

json::Object TovrinEvent::getJsonEvent() { return *m_Json; }

std::shared_ptr<const json::Object> TovrinEvent::sharedJsonEvent() const { return m_Json; }

std::uint64_t TovrinEvent::getNextEventSequenceNumber()
{
    utils::Lock lock(&m_LastEventSequenceNumberMutex(), false);
    return ++m_LastEventSequenceNumber;
}

std::uint64_t TovrinEvent::getLastEventSequenceNumber()
{
    utils::Lock lock(&m_LastEventSequenceNumberMutex(), false);
    return m_LastEventSequenceNumber;
}

}  // namespace plugins
