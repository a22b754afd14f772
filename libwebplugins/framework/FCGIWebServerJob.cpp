#include "libwebplugins/framework/FCGIWebServerJob.h"

#include <boost/exception/exception.hpp>
#include <boost/format/exceptions.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "libfcgicmd/HTTPCommand.h"
#include "libfcgicmd/RestApi.h"
#include "libsysbase/Logger.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/RequestScratch.h"
#include "libwebplugins/framework/AnswerSlots.h"
#include "libwebplugins/framework/DelayedAnswers.h"
#include "libwebplugins/framework/HTTPCommandHandler.h"
#include "libwebplugins/framework/IdleHeapTrim.h"

namespace launcher {

FCGIWebServerJob::FCGIWebServerJob(http::HTTPCommandHandler* handler, http::HTTPCommand* command,
                                   std::atomic<unsigned int>* inFlight, std::atomic<unsigned int>* budget,
                                   IdleHeapTrim* trim, AnswerSlots* slots, std::function<void(bool)> answering,
                                   std::function<void()> progressed)
    : m_Handler(handler),
      m_Command(command),
      m_InFlight(inFlight),
      m_Budget(budget),
      m_Trim(trim),
      m_Slots(slots),
      m_Answering(std::move(answering)),
      m_Progressed(std::move(progressed))
{
    utils::formatted_log_t(FUNCTION_ENTRY, "FCGIWebServerJob");
    utils::formatted_log_t(DEBUG, "creating a job");
}

FCGIWebServerJob::~FCGIWebServerJob()
{
    try {
        utils::formatted_log_t(FUNCTION_ENTRY, "~FCGIWebServerJob");
        utils::formatted_log_t(DEBUG, "deleting the job");
    } catch (const boost::io::bad_format_string&) {
        utils::formatted_log_t(ERROR, "Destructor HTTPCommand exception caught:= bad_format_string ");
    } catch (const boost::exception&) {
        utils::formatted_log_t(ERROR, "Destructor FCGIWebServerJob boost exception caught ");
    }
    releaseBudget();
    delete m_Command;
    if (m_Trim != nullptr) m_Trim->noteRequest();
}

void FCGIWebServerJob::releaseBudget()
{
    if (m_InFlight != nullptr) --*m_InFlight;
    m_InFlight = nullptr;
    if (m_Budget != nullptr) --*m_Budget;
    m_Budget = nullptr;
}

void FCGIWebServerJob::execute()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "execute");
    // The request handler catches what the framework throws; anything else
    // must still not end the process, and the client still gets an answer.
    AnswerPauseScope pause;
    // The stop cannot tell what a request other than a read had changed
    // when it had to cut it: its exit status reports such a cut.
    const http::RestApi* route = m_Command->getRestApi();
    const bool read =
        route != nullptr && (route->get_verb() == http::RestApi::GET || route->get_verb() == http::RestApi::HEAD);
    const utils::DrainedWork work(read ? utils::DrainedWork::READ : utils::DrainedWork::CHANGE);
    std::optional<AnswerSlots::Held> slot;
    if (m_Slots != nullptr) slot.emplace(*m_Slots);
    try {
        m_Handler->process(m_Command);
    } catch (...) {
        utils::formatted_log_t(ERROR, "error while processing HTTP command='%1%' error:%2%") %
            m_Command->getRequestURI() % "unknown exception";
    }
    if (pause.asked()) {
        slot.reset();
        // A paused answer waits in the queue, holding neither this thread
        // nor the request's place; with the queue full, here.
        std::unique_ptr<http::HTTPCommand> command(m_Command);
        if (DelayedAnswers::instance().hold(command, std::chrono::steady_clock::now() + pause.pause())) {
            m_Command = nullptr;
            releaseBudget();
            utils::dropRequestScratch();
            return;
        }
        command.release();
        std::this_thread::sleep_for(pause.pause());
    }
    // The places are given back before the answer goes out: a client that
    // has its answer may send its next request at once, and with as many
    // connections as the bounds allow, that request must find room.
    releaseBudget();
    // The answer's bytes are made inside the slot, beside the tree they are
    // made from, which is when the request takes the most memory; then the
    // tree goes and the slot with it, so that a peer that reads its answer
    // slowly, or not at all, holds no slot until its answer's deadline
    // cuts it. Only where the answers sent so already hold as much as
    // their bound allows is this one sent inside its slot, and its peer
    // then keeps the slot only while it takes the answer: the connection's
    // watch cuts a peer that takes nothing of it for a second. The
    // connection's close comes with the command's end, after either.
    std::optional<AnswerSlots::Unsent> unsent;
    if (slot) {
        const std::size_t bytes = makeAnswer(*m_Command);
        if (bytes > 0) unsent.emplace(*m_Slots, bytes);
        if (unsent && unsent->outside()) {
            slot.reset();
            utils::dropRequestScratch();
        } else if (unsent && unsent->firstPastTheBound()) {
            utils::formatted_log_t(WARNING, "answers waiting for their peers to read them hold %1% bytes: the "
                                            "answer of '%2%' (%3% bytes), and those after it while the bound is "
                                            "full, are sent inside their answer slots") %
                m_Slots->unsentBytes() % m_Command->getRequestURI() % bytes;
        }
    }
    if (m_Answering) m_Answering(slot.has_value());
    m_Command->setSendProgress(m_Progressed);
    sendAnswer(*m_Command);
    utils::dropRequestScratch();
}

}  // namespace launcher
