#include "libfcgicmd/HTTPCommand.h"

#include "libsysbase/Logger.h"

#include <boost/format.hpp>

#include <exception>

namespace http {

HTTPCommand::HTTPCommand() { utils::formatted_log_t(EVERYTHING, "HTTPCommand"); }

HTTPCommand::~HTTPCommand()
{
    // A destructor must not throw, whatever the log statement does.
    try {
        utils::formatted_log_t(EVERYTHING, "~HTTPCommand");
    } catch (const boost::io::bad_format_string&) {
        try {
            utils::formatted_log_t(ERROR, "Destructor HTTPCommand exception caught:= bad_format_string ");
        } catch (...) {
        }
    } catch (const std::exception&) {
        try {
            utils::formatted_log_t(ERROR, "error in destructor ~HTTPCommand");
        } catch (...) {
        }
    }
}

}  // namespace http
