#pragma once
// The web server as the main program sees it:
//
//   http::WebServer::get_instance()->start();   // blocks until stopped
//   http::WebServer::get_instance()->stop();    // from a signal handler or
//                                               // another thread
//
// start() opens the FastCGI socket on "127.0.0.1:" + "listening_port",
// starts the plugin framework, serves until stop(), then waits for the
// requests in flight and shuts sessions and plugins down before it returns.

namespace http {

class WebServer {
public:
    static WebServer* get_instance();

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual ~WebServer() {}
};

}  // namespace http
