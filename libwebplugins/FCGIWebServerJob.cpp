#include "libwebplugins/FCGIWebServerJob.h"

#include <boost/exception/exception.hpp>
#include <boost/format/exceptions.hpp>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/HTTPCommandHandler.h"

namespace launcher {

FCGIWebServerJob::FCGIWebServerJob(http::HTTPCommandHandler* handler, http::HTTPCommand* command,
                                   std::atomic<unsigned int>* budget)
    : m_Handler(handler), m_Command(command), m_Budget(budget)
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
}

void FCGIWebServerJob::releaseBudget()
{
    if (m_Budget != nullptr) --*m_Budget;
    m_Budget = nullptr;
}

void FCGIWebServerJob::execute()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "execute");
    // The request handler catches what the framework throws; anything else
    // must still not end the process, and the client still gets an answer.
    try {
        m_Handler->process(m_Command);
    } catch (...) {
        utils::formatted_log_t(ERROR, "error while processing HTTP command='%1%' error:%2%") %
            m_Command->getRequestURI() % "unknown exception";
    }
    // The budget is given back before the answer goes out: a client that
    // has its answer may send its next request at once, and with as many
    // connections as the budget allows, that request must find room.
    releaseBudget();
    try {
        m_Command->sendResponse();
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "error while sending the response of '%1%' error:%2%") %
            m_Command->getRequestURI() % e.what();
    } catch (...) {
        utils::formatted_log_t(ERROR, "error while sending the response of '%1%' error:%2%") %
            m_Command->getRequestURI() % "unknown exception";
    }
}

}  // namespace launcher
