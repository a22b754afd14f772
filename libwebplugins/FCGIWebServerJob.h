#pragma once
// One accepted request on its own thread: route it, then answer it. The
// job owns the command; deleting the job finishes the FastCGI request.

#include "libsysbase/ThreadPool.h"

namespace http {
class HTTPCommand;
class HTTPCommandHandler;
}  // namespace http

namespace launcher {

class FCGIWebServerJob : public utils::ThreadPoolJob {
public:
    FCGIWebServerJob(http::HTTPCommandHandler* handler, http::HTTPCommand* command);
    ~FCGIWebServerJob() override;

    FCGIWebServerJob(const FCGIWebServerJob&) = delete;
    FCGIWebServerJob& operator=(const FCGIWebServerJob&) = delete;

    void execute() override;

private:
    http::HTTPCommandHandler* m_Handler;
    http::HTTPCommand* m_Command;
};

}  // namespace launcher
