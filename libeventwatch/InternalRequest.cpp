// In-process GETs of the event decoders, run through the plugin manager on
// a command carrying the monitor's session.

#include "libeventwatch/InternalRequest.h"

#include <memory>

#include "libfcgicmd/HTTPCommand.h"
#include "libfcgicmd/RestApi.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/PluginManager.h"

namespace eventwatch {

int internalGet(const std::string& path, json::Object& body)
{
    launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    std::unique_ptr<http::HTTPCommand> seed(manager->getDummyHTTPCommand());
    if (!seed) return 0;
    // The route is found by the path alone; a query travels beside it.
    const std::size_t mark = path.find('?');
    const std::string routePath = path.substr(0, mark);
    seed->setRequestURI(routePath);
    const http::RestApi route(http::RestApi::GET, routePath, false);
    std::unique_ptr<http::HTTPCommand> request(seed->clone(&route));
    if (!request) return 0;
    if (mark != std::string::npos) request->setQuery(path.substr(mark + 1));
    request->setClientOriginated(false);
    const int dispatched = manager->execute(request.get());
    const int status = dispatched != 200 ? dispatched : static_cast<int>(request->getResponseStatus());
    if (status == 200) body = request->getResponseBody();
    return status;
}

std::string lowerCased(std::string text)
{
    utils::StringHelper::to_lower(text);
    return text;
}

}  // namespace eventwatch
