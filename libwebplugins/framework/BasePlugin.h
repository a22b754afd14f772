#pragma once
// The base of every plugin: runs the handler that its proxy binds to the
// request's route (see PluginRoutes.h for how a plugin declares its
// routes), and lets a handler reach any other route in-process through the
// plugin manager (internal requests).
//
// A plugin object lives for one request on one thread.

#include <map>
#include <string>

#include "libfcgicmd/HTTPCommand.h"
#include "libfcgicmd/RestApi.h"
#include "libsysbase/Json.h"

namespace plugins {

class BasePluginProxy;

typedef std::map<std::string, std::string> RestParams;

class BasePlugin {
public:
    BasePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);

    virtual void doGET();
    virtual void doPOST();
    virtual void doPUT();
    virtual void doDELETE();
    virtual ~BasePlugin();

    BasePlugin(const BasePlugin&) = delete;
    BasePlugin& operator=(const BasePlugin&) = delete;

    http::HTTPCommand* getHTTPCommand() const;
    const BasePluginProxy* getProxy() const;

    void executeHttpcommand();
    http::HTTPCommand::HTTPStatus_ executeRestApi(const json::Object& request, json::Object& response);

    // Internal requests. Each clones the current command for the route (a
    // record with the values filled in), runs the clone through the plugin
    // manager and answers the dispatcher's refusal, else the handler's
    // status; an exception out of the dispatch answers 400. These requests
    // are the server's own: the clone does not count as coming from a
    // client. Code that forwards a client's own sub-requests (batch,
    // schedule) clones and dispatches them itself, keeping their origin.
    http::HTTPCommand::HTTPStatus_ executePlugin(const http::RestApi* route) const;
    http::HTTPCommand::HTTPStatus_ executePlugin(const http::RestApi* route, json::Object& response) const;
    http::HTTPCommand::HTTPStatus_ executePlugin(const http::RestApi* route, json::Object& response,
                                                 http::HTTPCommand*& clone) const;
    http::HTTPCommand::HTTPStatus_ executePlugin(const http::RestApi* route, const json::Object& request,
                                                 json::Object& response, http::HTTPCommand*& clone) const;
    http::HTTPCommand::HTTPStatus_ executePlugin(const http::RestApi* route, const json::Object& request,
                                                 json::Object& response) const;
    http::HTTPCommand::HTTPStatus_ executePluginWithResponse(const http::RestApi* route, const json::Object& request,
                                                             json::Object& response) const;
    // As executePlugin, with or without a request body: the clone's answer
    // is moved into the response, never copied.
    http::HTTPCommand::HTTPStatus_ executePluginMoving(const http::RestApi* route, const json::Object* request,
                                                       json::Object& response) const;

    static void registerPluginProxys(const http::RestApi& route, BasePluginProxy* proxy);
    static std::map<http::RestApi, BasePluginProxy*>* getRegisteredRestApis();
    // A function-local static: libraries read it while they load.
    static std::map<http::RestApi, BasePluginProxy*>& RestApiMap();

    // The process's handler for segmentation faults: completes the log
    // where no thread is writing it and ends the process with the signal's
    // default action. It waits for no lock: the fault may have come while
    // the faulting thread held the log's, or was inside the allocator.
    static void handler(int signal);

protected:
    http::HTTPCommand* m_Command;
    const BasePluginProxy* m_Proxy;

private:
    enum CloneKind { CLONE_ROUTE, CLONE_WITH_BODY, CLONE_WITH_RESPONSE };
    // Runs one internal request; the clone is handed out when keep is set.
    http::HTTPCommand::HTTPStatus_ runInternal(const http::RestApi* route, CloneKind kind, const json::Object* request,
                                               json::Object* response, bool keep, http::HTTPCommand** handedOut,
                                               const char* logText) const;
};

}  // namespace plugins
