#pragma once
// Routes one request; shared by every request thread, so it keeps no state.

namespace http {

class HTTPCommand;

class HTTPCommandHandler {
public:
    virtual ~HTTPCommandHandler() {}
    virtual void process(HTTPCommand* command) = 0;
};

}  // namespace http
