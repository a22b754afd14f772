#pragma once
// The request handler of the web server. Constructing it starts the plugin
// framework (plugin libraries, routes, special sessions, proxies);
// destroying it shuts the framework down.

#include "libwebplugins/framework/HTTPCommandHandler.h"

namespace launcher {

class RESTHTTPCommandHandler : public http::HTTPCommandHandler {
public:
    RESTHTTPCommandHandler();
    ~RESTHTTPCommandHandler() override;

    RESTHTTPCommandHandler(const RESTHTTPCommandHandler&) = delete;
    RESTHTTPCommandHandler& operator=(const RESTHTTPCommandHandler&) = delete;

    // Dispatches through the plugin manager, or the gateway manager in a
    // Gateway installation; a refusal becomes the answer's status. Never
    // lets an exception out.
    void process(http::HTTPCommand* command) override;
    void shutdown();
};

}  // namespace launcher
