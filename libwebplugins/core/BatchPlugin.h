#pragma once
// Several REST requests in one: a batch runs its sub-requests one after
// another on the request's thread and answers every sub-request's status
// and body; a schedule request makes each of its requests a job, run one
// after another in the request's order on a background thread, whose
// answer is read later through the jobs routes.
//
// Sub-requests are the client's own requests: each passes the session and
// access checks that it would pass on its own, may not reach in-process
// routes, may not be a batch or schedule request itself, and there are at
// most MAX_SUB_REQUESTS of them in one request. A batch and a schedule are
// read whole before anything runs: one entry that cannot be read refuses
// the request, naming the entry, and nothing runs. A job belongs to the
// session that scheduled it: only that session sees it. A schedule's entry
// that repeats a job of an earlier schedule (the client sending again)
// names that job, and the entries after it run once that job has
// completed, so that the schedule's order holds (they wait for no
// publication of its event, and for nothing past the stop's deadline, at
// which a job not yet run fails instead); no entry is taken for
// another of its own schedule. A repeat is found by its request's key in
// an index kept beside the jobs, and the completed jobs are swept oldest
// first, so that a schedule costs the same however many jobs are kept.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libsysbase/Locks.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace utils {
class Thread;
}

namespace plugins {

class BatchPluginProxy;

class BatchPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    struct scheduledJobs {
        unsigned long long id = 0;
        std::string uri;
        std::string method;
        unsigned char status = 0;  // 0 in progress, 1 completed
        // Completed with a refusal or a failure: its response says which.
        bool failed = false;
        json::Object request;
        json::Object response;
        std::map<std::string, std::string> uriParameters;
        long long completionTime = 0;
        utils::Thread* thread = nullptr;
        // The session of the schedule request; empty without a cookie.
        std::string session;
        // Its request's key among the repeats: session, method, path and body.
        std::string repeatKey;
        // The running jobs of earlier schedules that entries of its own
        // schedule before it repeat: it runs once they have completed.
        std::vector<unsigned long long> after;
    };

    static const std::size_t MAX_SUB_REQUESTS = 100;

    BatchPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~BatchPlugin() override;

    Status batchEndPoint(const RestParams& params, const json::Object& request, json::Object& response);
    Status scheduleEndPoint(const RestParams& params, const json::Object& request, json::Object& response);
    Status getJobItemInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getJobsCollection(const RestParams& params, const json::Object& request, json::Object& response);

    // The jobs (a std::vector<scheduledJobs*>, which it deletes) in order.
    static void performJobInBackGround(void* plugin, void* jobs);
    // With the table mutex held: the id of a job that the given one
    // repeats (the same key, running or completed within its window), or
    // 0; the jobs passed over (those of the same schedule, and those its
    // earlier entries repeat) are none. The job's key is set here.
    static unsigned long long isJobExist(scheduledJobs* job, const std::set<unsigned long long>& passedOver);
    // With the table mutex held: keeps the job and its key, first sweeping
    // the completed jobs past their age where many are kept.
    static bool insertJob(scheduledJobs* job);

    // Runs a client's sub-request through the dispatcher as a request of
    // its own, made from base: the status and the body it would answer
    // alone, the framework's refusals included.
    static Status forwardClientRequest(const http::HTTPCommand* base, const http::RestApi& route,
                                       const json::Object& body, json::Object& answer);

    static std::map<unsigned long long, scheduledJobs*>& m_jobsTable();
    static unsigned long long m_jobCounter;
    static utils::Mutex& m_jobsMutex();

private:
    // Starts the thread that runs the jobs (which it takes) in order; where
    // it cannot start, every one of them fails.
    void startJobs(std::vector<scheduledJobs*>* jobs);
    static void runJob(const BatchPlugin& plugin, const http::HTTPCommand& command, scheduledJobs* job);
    // The job did not run: the stop's deadline came first (while it waited
    // for the job waitedFor, where not 0). It fails, naming the stop.
    static void notRun(const BatchPlugin& plugin, scheduledJobs* job, unsigned long long waitedFor);
    // Without the table mutex: the job's answer is in, and its completion
    // is published after the events made before it.
    static void finish(const BatchPlugin& plugin, scheduledJobs* job, const json::Object& answer, bool failed);
    // With the table mutex held: the job has completed; its waiters go on.
    static void complete(scheduledJobs* job);
    // Waits, without the table mutex, while a job the given one runs after
    // is still running, at most until the stop's deadline. True when the
    // job may run: those have completed and the deadline has not passed;
    // otherwise waitedFor names the job still running (0 for none).
    static bool waitForEarlierJobs(const scheduledJobs* job, unsigned long long& waitedFor);
};

class BatchPluginProxy : public PluginProxy<BatchPlugin> {
public:
    explicit BatchPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
