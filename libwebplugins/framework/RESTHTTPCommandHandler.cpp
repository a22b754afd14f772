/*
 * Ties the life of the plugin framework to one handler object and passes web requests on to a
 * manager. Construction starts the plugin manager, process hands it a command, or hands the
 * command to its gateway manager when the installation type is 0, and destruction shuts the
 * framework down through shutdown. The object holds no state of its own, as all work goes through
 * the plugin manager's single instance.
 */
#include "libwebplugins/framework/RESTHTTPCommandHandler.h"

#include <boost/exception/exception.hpp>
#include <boost/format/exceptions.hpp>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/framework/GatewayManager.h"
#include "libwebplugins/framework/PluginManager.h"

namespace launcher {

RESTHTTPCommandHandler::RESTHTTPCommandHandler()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "RESTHTTPCommandHandler");
    PluginManager::get_instance()->startup();
}

RESTHTTPCommandHandler::~RESTHTTPCommandHandler()
{
    // An exception that leaves a destructor ends the process, so a formatting or boost failure in
    // the log line or the shutdown stops here.
    try {
        utils::formatted_log_t(FUNCTION_ENTRY, "~RESTHTTPCommandHandler");
        shutdown();
    } catch (const boost::io::bad_format_string&) {
        utils::formatted_log_t(ERROR, "Destructor RESTHTTPCommandHandler exception caught:= bad_format_string ");
    } catch (const boost::exception&) {
        utils::formatted_log_t(ERROR, "Destructor RESTHTTPCommandHandler exception caught:= Destructor ");
    }
}

void RESTHTTPCommandHandler::shutdown()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "shutdown");
    PluginManager::get_instance()->shutdown();
}

void RESTHTTPCommandHandler::process(http::HTTPCommand* command)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "process");
    try {
        if (Preferences::get_instance()->getInstallationType() != 0) {
            const http::HTTPCommand::HTTPStatus_ status = PluginManager::get_instance()->execute(command);
            // Only a status other than 200 is copied to the command; after a 200 the command keeps
            // whatever status the call left on it.
            if (status != 200) command->setResponseStatus(status);
            return;
        }
        GatewayManager* gateway = PluginManager::get_instance()->getGatewayManagerInstance();
        if (gateway == nullptr) throw utils::PluginException(ZSRC, __LINE__, "Gateway error", 5066);
        const http::HTTPCommand::HTTPStatus_ status = gateway->process(command);
        if (status != 200) command->setResponseStatus(status);
    } catch (const boost::exception&) {
        utils::formatted_log_t(ERROR, "Destructor RESTHTTPCommandHandler boost exception caught ");
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "error while processing HTTP command='%1%' error:%2%") %
            (command != nullptr ? command->getRequestURI() : std::string()) % e.what();
    }
}

}  // namespace launcher
