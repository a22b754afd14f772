#include "libwebplugins/core/BatchPlugin.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/SessionCookie.h"
#include "libjsonkeys/JsonConstants.h"
#include "libjsonkeys/ZaltraStatusCode.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StopBound.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/Thread.h"
#include "libwebplugins/framework/Authenticator.h"
#include "libwebplugins/framework/BackgroundJobs.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/RestApiStatistics.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"

namespace plugins {

namespace JC = constants::JsonConstants;

namespace {

typedef BatchPlugin::Status Status;
typedef BatchPlugin::scheduledJobs Job;

Status status(int code) { return static_cast<Status>(code); }

const unsigned int JOB_IN_PROGRESS = 0x12004;
const unsigned int JOB_NOT_PRESENT = 0x12005;
// Completed GET and report jobs stand for their repeats this long; others
// only within the second of their completion.
const long long READ_REPEAT_WINDOW_SECONDS = 20;
const std::size_t SWEEP_ABOVE_JOBS = 500;
const long long SWEEP_AGE_SECONDS = 120;

const char* const BATCH_PATTERN = "/1.0/servers/{server_id}/batch";
const char* const SCHEDULE_PATTERN = "/1.0/servers/{server_id}/schedule";

using answers::NO_LOWER_CODE;

std::string serverBase(const std::string& serverId)
{
    return launcher::Preferences::get_instance()->get_uri_prefix() + "/" + JC::API_VERSION_1 + "/" + JC::SERVERS + "/" +
           serverId;
}

std::string jobAddress(const std::string& serverId, unsigned long long id)
{
    return serverBase(serverId) + "/" + JC::JOBS + "/" + utils::Conversion::to_string(id);
}

std::string serverIdOf(const RestParams& params)
{
    auto found = params.find("{server_id}");
    return found == params.end() ? std::string() : found->second;
}

std::string sessionOf(const http::HTTPCommand* command)
{
    const http::SessionCookie* cookie = command->getSessionCookie();
    return cookie == nullptr ? std::string() : static_cast<std::string>(cookie->getSessionId());
}

// Age in seconds, unsigned: a job in progress, or one completed "later"
// than now, is older than any window.
unsigned long long ageOf(const Job* job, long long now)
{
    return static_cast<unsigned long long>(now - job->completionTime);
}

// The jobs that may stand for a repeat, by their request's key, in id
// order: a job leaves it when it is swept, or once it has completed past
// its window. Guarded by the table's mutex, never destroyed (as the table).
std::unordered_map<std::string, std::set<unsigned long long>>& repeatIndex()
{
    static auto* index = new std::unordered_map<std::string, std::set<unsigned long long>>();
    return *index;
}

// The completed jobs in the order they completed, for the sweep to take
// the oldest first; guarded by the table's mutex.
std::deque<unsigned long long>& completedInOrder()
{
    static auto* completed = new std::deque<unsigned long long>();
    return *completed;
}

// Told, with the table's mutex, each time a job completes.
utils::Condition& jobCompleted()
{
    static auto* condition = new utils::Condition();
    return *condition;
}

// How often a job that waits for an earlier one looks whether the stop has
// begun, which nobody tells it.
const std::chrono::seconds STOP_LOOK(1);

// Each text led by its length, so that no two requests share a key.
std::string repeatKeyOf(const Job& job)
{
    std::string key;
    for (const std::string* part : {&job.session, &job.method, &job.uri}) {
        key += std::to_string(part->size());
        key += ':';
        key += *part;
    }
    key += json::Writer::ToString(job.request);
    return key;
}

void forgetRepeat(const std::string& key, unsigned long long id)
{
    auto& index = repeatIndex();
    auto listed = index.find(key);
    if (listed == index.end()) return;
    listed->second.erase(id);
    if (listed->second.empty()) index.erase(listed);
}

void removeJob(std::map<unsigned long long, Job*>::iterator where, std::map<unsigned long long, Job*>& table)
{
    forgetRepeat(where->second->repeatKey, where->first);
    delete where->second->thread;
    delete where->second;
    table.erase(where);
}

// Completed GET and report jobs stand for their repeats for a window;
// others only within the second of their completion.
unsigned long long repeatWindowOf(const Job& job)
{
    return (job.method == "GET" || job.uri.find("REPORT") != std::string::npos) ? READ_REPEAT_WINDOW_SECONDS : 0;
}

bool findScheduledJob(unsigned long long id, Job& copy)
{
    auto& table = BatchPlugin::m_jobsTable();
    auto found = table.find(id);
    if (found == table.end()) return false;
    copy = *found->second;
    copy.thread = nullptr;
    return true;
}

// A route that itself carries sub-requests.
bool carriesSubRequests(const http::RestApi& route)
{
    return route.get_verb() == http::RestApi::POST &&
           (utils::StringHelper::compare_ignore_case(route.get_uri(), BATCH_PATTERN) ||
            utils::StringHelper::compare_ignore_case(route.get_uri(), SCHEDULE_PATTERN));
}

// One request of a batch or a schedule, read before any of them runs.
struct Entry {
    std::string uri;   // as the client wrote it
    std::string path;  // the route path, the prefix cut off
    std::string verb;
    json::Object header;  // a batch's; a schedule reads none
    std::string contentType;
    json::Object body;
};

// The verbs the registered routes take: a verb none takes (or one of no
// name) makes a request that cannot be run, which a client would only
// learn from a job that fails later.
std::set<http::RestApi::RestVerb_> verbsOfTheRoutes()
{
    std::set<http::RestApi::RestVerb_> verbs;
    for (const auto& route : launcher::PluginManager::get_instance()->getApiList())
        verbs.insert(route.first.get_verb());
    return verbs;
}

bool someRouteTakes(const std::set<http::RestApi::RestVerb_>& verbs, const std::string& verb)
{
    for (const http::RestApi::VerbEntry& known : http::RestApi::RestVerbStrings)
        if (verb == known.name) return known.code != http::RestApi::UNKNOWN && verbs.count(known.code) != 0;
    return false;
}

// A text member an entry needs; false with the refusal naming it.
bool readText(const json::Object& entry, const char* key, const std::string& name, std::string& value,
              json::Object& response, Status& refusal)
{
    const body::Result read = body::read(entry, key, value);
    if (read == body::READ) return true;
    refusal = answers::memberNotRead(response, name + "." + key, read == body::WRONG_TYPE);
    return false;
}

// Every entry of "requests", read before anything runs: the request as a
// whole is refused, naming the entry and its member ("requests[1].header"),
// where one cannot be read, so that a refusal means that nothing ran. A
// batch needs each entry's header (its content type says whether the body
// is sent); a schedule sends the body always and reads no header.
bool readEntries(const json::Object& request, bool withHeader, std::vector<Entry>& entries, json::Object& response,
                 Status& refusal)
{
    json::Array requests;
    const body::Result listed = body::read(request, JC::REQUESTS, requests);
    if (listed != body::READ) {
        refusal = answers::memberNotRead(response, JC::REQUESTS, listed == body::WRONG_TYPE);
        return false;
    }
    if (requests.Size() > BatchPlugin::MAX_SUB_REQUESTS) {
        refusal = answers::schemaValidation(response);
        return false;
    }
    const std::set<http::RestApi::RestVerb_> verbs = verbsOfTheRoutes();
    for (std::size_t i = 0; i < requests.Size(); ++i) {
        const std::string name = std::string(JC::REQUESTS) + "[" + std::to_string(i) + "]";
        if (requests[i].type() != json::Type::Object) {
            refusal = answers::memberNotTaken(response, name);
            return false;
        }
        const json::Object& element = requests[i];
        Entry entry;
        if (!readText(element, JC::URI, name, entry.uri, response, refusal)) return false;
        if (!readText(element, JC::VERB, name, entry.verb, response, refusal)) return false;
        if (!someRouteTakes(verbs, entry.verb)) {
            refusal = answers::memberValueNotTaken(response, name + "." + JC::VERB);
            return false;
        }
        if (withHeader) {
            const body::Result header = body::read(element, JC::HEADER, entry.header);
            if (header != body::READ) {
                refusal = answers::memberNotRead(response, name + "." + JC::HEADER, header == body::WRONG_TYPE);
                return false;
            }
            if (!readText(entry.header, JC::CONTENT_TYPE, name + "." + JC::HEADER, entry.contentType, response,
                          refusal))
                return false;
        }
        // A request without a body sends none; one of another type than
        // an object is no body a route takes.
        if (body::read(element, JC::BODY, entry.body) == body::WRONG_TYPE) {
            refusal = answers::memberNotTaken(response, name + "." + JC::BODY);
            return false;
        }
        // A path of another prefix is no request of this server's, even
        // where its prefix is as long as this one.
        if (!utils::Conversion::pathBelowPrefix(entry.uri, entry.path)) {
            refusal = answers::memberValueNotTaken(response, name + "." + JC::URI,
                                                   "it does not begin with the server's prefix " +
                                                       launcher::Preferences::get_instance()->get_uri_prefix());
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

json::Object jobEvent(const std::string& serverId, const char* eventNumber, const char* typeId, const char* message,
                      const json::Array& affected)
{
    json::Object self;
    self[JC::URI] = serverBase(serverId) + "/" + JC::EVENTS + "/" + eventNumber;
    self[JC::TYPE] = "EVENT";
    json::Object properties;
    properties[JC::DISPLAY_ID] = typeId;
    properties[JC::CLIENT_PROCESS_REQ] = true;
    properties[JC::CONTROLLER_ID] = 0;
    properties[JC::SEQ_NUM] = 255;
    properties[JC::TYPE_ID] = std::atoi(typeId);
    properties[JC::TYPE] = JC::ACTION_SCHEDULE;
    properties[JC::SERVER_ID] = serverId;
    properties[JC::MESSAGE] = message;
    properties[JC::IS_DURING_BOOT] = false;
    properties[JC::ORIGINATOR] = "APP";
    properties[JC::AFFECTED_ELEMENTS] = affected;
    json::Object uris;
    uris[JC::CONTROLLER] = serverBase(serverId) + "/";
    json::Object event;
    event[JC::SELF] = self;
    event[JC::PROPERTIES] = properties;
    event[JC::URIS] = uris;
    return event;
}

bool publish(const BasePlugin& plugin, const json::Object& event)
{
    const http::RestApi route(http::RestApi::PUT, std::string("/") + JC::API_VERSION_1 + "/" + "event_", false);
    json::Object body;
    body[JC::EVENT] = event;
    json::Object scratch;
    return plugin.executePlugin(&route, body, scratch) == 200;
}

// The jobs' events still to be published, in the order they were made: a
// schedule's creation before its jobs' completions, and the completion of
// a job before that of one that ran after it. Guarded by the table's
// mutex. Whichever thread finds nobody publishing publishes them all, so
// that no job waits for an event: a publication that hangs holds up only
// the events after it, still in their order, and a job after a repeat
// runs as soon as the repeated job has completed.
struct JobEvents {
    struct Waiting {
        json::Object event;
        const char* what;  // named in the log where its publication fails
    };
    std::deque<Waiting> waiting;
    bool publishing = false;
};

JobEvents& jobEvents()
{
    static auto* events = new JobEvents();
    return *events;
}

// With the table's mutex held.
void announce(json::Object event, const char* what)
{
    jobEvents().waiting.push_back(JobEvents::Waiting{std::move(event), what});
}

// Without the table's mutex: publishes through the plugin the events that
// wait, unless another thread is at it.
void publishWaiting(const BasePlugin& plugin)
{
    utils::Lock lock(&BatchPlugin::m_jobsMutex(), false);
    JobEvents& events = jobEvents();
    if (events.publishing) return;
    events.publishing = true;
    while (!events.waiting.empty()) {
        const JobEvents::Waiting next = std::move(events.waiting.front());
        events.waiting.pop_front();
        lock.getLock()->unlock();
        bool published = false;
        try {
            published = publish(plugin, next.event);
        } catch (const std::exception& e) {
            utils::formatted_log_t(ERROR, "BatchPlugin: publishing the %1% event: %2%") % next.what % e.what();
        } catch (...) {
        }
        if (!published)
            utils::formatted_log_t(ERROR, "BatchPlugin: the %1% event could not be published to the event hub") %
                next.what;
        lock.getLock()->lock();
    }
    events.publishing = false;
}

}  // namespace

unsigned long long BatchPlugin::m_jobCounter = 1;

// Job threads are detached and may still run while the process exits, so
// the table and its mutex are never destroyed.
std::map<unsigned long long, BatchPlugin::scheduledJobs*>& BatchPlugin::m_jobsTable()
{
    static auto* table = new std::map<unsigned long long, scheduledJobs*>();
    return *table;
}

utils::Mutex& BatchPlugin::m_jobsMutex()
{
    static auto* mutex = new utils::Mutex();
    return *mutex;
}

BatchPlugin::BatchPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "BatchPlugin");
}

BatchPlugin::~BatchPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~BatchPlugin"); }

BatchPlugin::Status BatchPlugin::forwardClientRequest(const http::HTTPCommand* base, const http::RestApi& route,
                                                      const json::Object& body, json::Object& answer)
{
    const launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    // The clone keeps the client's cookies and the client origin, so the
    // dispatcher refuses in-process routes and checks the access level.
    std::unique_ptr<http::HTTPCommand> clone(base->clone(&route, body));
    const http::RestApi* request = clone->getRestApi();
    const launcher::PluginManager::RouteRegistry& routes = manager->getApiList();
    auto found = request != nullptr ? routes.find(*request) : routes.end();
    if (found != routes.end()) {
        if (carriesSubRequests(found->first)) {
            utils::formatted_log_t(INFO, "SECURITY_INFO: URI=%1% may not be a sub-request") % request->get_uri();
            return answers::notASubRequest(answer);
        }
        // The dispatcher skips the session check for clones; a client's
        // sub-request gets the one its own request would get, after the
        // refusal of an in-process route, as on its own.
        if (found->first.isAuthenticationRequired() && !found->second->isInProcessOnly() &&
            !loginformation::bypassMode()) {
            const Status verdict = manager->authenticate(clone.get());
            if (verdict != 200) {
                answer = clone->getResponseBody();
                return verdict;
            }
        }
    }
    const Status dispatched = manager->execute(clone.get());
    answer = clone->getResponseBody();
    return dispatched != 200 ? dispatched : clone->getResponseStatus();
}

BatchPlugin::Status BatchPlugin::batchEndPoint(const RestParams& params, const json::Object& request,
                                               json::Object& response)
{
    try {
        if (serverIdOf(params).empty()) return answers::schemaValidation(response);
        if (request.Empty()) return status(200);

        std::vector<Entry> entries;
        Status refusal = status(400);
        if (!readEntries(request, true, entries, response, refusal)) return refusal;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& entry = entries[i];
            const json::Object subBody = entry.contentType == "application/json" ? entry.body : json::Object();

            const http::RestApi route(entry.verb, entry.path, true);
            json::Object answer;
            const Status answered = forwardClientRequest(m_Command, route, subBody, answer);

            json::Array& written = response[JC::RESPONSES];
            json::Object& done = written[i];
            json::Object& result = done[JC::RESPONSE];
            result[JC::BODY] = answer;
            result[JC::STATUS] = static_cast<int>(answered);
            json::Object echo;
            echo[JC::HEADER] = entry.header;
            echo[JC::ID] = static_cast<unsigned long long>(i);
            echo[JC::VERB] = entry.verb;
            echo[JC::URI] = entry.uri;
            echo[JC::BODY] = entry.body;
            done[JC::REQUEST] = echo;
        }
        return status(200);
    } catch (const utils::PluginException& e) {
        utils::formatted_log_t(ERROR, "%1%") % e.what();
        return answers::failure(response);
    }
}

BatchPlugin::Status BatchPlugin::scheduleEndPoint(const RestParams& params, const json::Object& request,
                                                  json::Object& response)
{
    try {
        const std::string serverId = serverIdOf(params);
        const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        if (request.Empty()) return status(201);

        std::vector<Entry> entries;
        Status refusal = status(400);
        if (!readEntries(request, false, entries, response, refusal)) return refusal;
        const std::string session = sessionOf(m_Command);
        json::Array affected;
        std::unique_ptr<std::vector<Job*>> toRun(new std::vector<Job*>());
        std::vector<unsigned long long> ids;
        {
            utils::Lock lock(&m_jobsMutex(), false);
            // A repeat is the client's request sent again: a job of an
            // earlier schedule, which runs once. No entry stands for an
            // earlier one of its own schedule, and no earlier job for two
            // entries of it: each runs as the client asked it. The entries
            // after a repeat of a job still running run once it has
            // completed, as they would have after the entry it stands for.
            std::set<unsigned long long> passedOver;
            std::vector<unsigned long long> running;
            for (const Entry& entry : entries) {
                std::unique_ptr<Job> job(new Job());
                job->uri = entry.path;
                job->method = entry.verb;
                job->request = entry.body;
                job->uriParameters = params;
                job->session = session;
                unsigned long long id = isJobExist(job.get(), passedOver);
                if (id != 0 && m_jobsTable().at(id)->status == 0) running.push_back(id);
                if (id == 0) {
                    id = job->id = m_jobCounter++;
                    job->after.swap(running);
                    toRun->push_back(job.get());
                    insertJob(job.release());
                    json::Object element_uri;
                    element_uri[JC::URI] = prefix + entry.path;
                    element_uri[JC::TYPE] = JC::TYPE_OPERATION;
                    affected.Insert(element_uri);
                }
                passedOver.insert(id);
                ids.push_back(id);
            }
            // Before any of its jobs can complete, so that its creation
            // comes first.
            announce(jobEvent(serverId, "10016", "20011", "scheduled job is created", affected), "job creation");
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            json::Array& responses = response[JC::RESPONSES];
            json::Object& entry = responses[i];
            json::Object requestEcho;
            requestEcho[JC::URI] = prefix + entries[i].path;
            requestEcho[JC::METHOD] = entries[i].verb;
            entry[JC::REQUEST] = requestEcho;
            json::Object jobs;
            jobs[JC::URI] = jobAddress(serverId, ids[i]);
            entry[JC::JOBS] = jobs;
        }
        if (!toRun->empty()) startJobs(toRun.release());
        publishWaiting(*this);
        return answers::success(response, http::HTTPCommand::HTTP_SUCCESS_CREATED);
    } catch (const utils::PluginException& e) {
        utils::formatted_log_t(ERROR, "%1%") % e.what();
        return answers::failure(response);
    }
}

void BatchPlugin::startJobs(std::vector<scheduledJobs*>* jobs)
{
    const unsigned long long first = jobs->front()->id;
    http::HTTPCommand* clone = m_Command->clone(m_Command->getRestApi());
    BasePlugin* plugin = static_cast<const BatchPluginProxy*>(m_Proxy)->create(clone);
    utils::Thread* thread = nullptr;
    launcher::BackgroundJobs::get_instance().started();
    try {
        thread = new utils::Thread("performJobInBG", &BatchPlugin::performJobInBackGround, plugin, jobs);
    } catch (const std::exception& e) {
        launcher::BackgroundJobs::get_instance().finished();
        utils::formatted_log_t(ERROR, "BatchPlugin:scheduleEndPoint:%1%") % e.what();
        delete plugin;
        delete clone;
        utils::Lock lock(&m_jobsMutex(), false);
        for (Job* job : *jobs) {
            job->failed = true;
            answers::failure(job->response);
            complete(job);
        }
        delete jobs;
        return;
    }
    // The handle is kept by the first job; the record may be gone already
    // when the jobs ran and a later schedule swept them.
    utils::Lock lock(&m_jobsMutex(), false);
    auto& table = m_jobsTable();
    auto found = table.find(first);
    if (found != table.end())
        found->second->thread = thread;
    else
        delete thread;
}

unsigned long long BatchPlugin::isJobExist(scheduledJobs* job, const std::set<unsigned long long>& passedOver)
{
    job->repeatKey = repeatKeyOf(*job);
    auto& index = repeatIndex();
    auto listed = index.find(job->repeatKey);
    if (listed == index.end()) return 0;
    const auto& table = m_jobsTable();
    const long long now = utils::DateTime::getCurrentTimeInSec();
    const unsigned long long window = repeatWindowOf(*job);
    std::set<unsigned long long>& ids = listed->second;
    unsigned long long found = 0;
    for (auto it = ids.begin(); it != ids.end() && found == 0;) {
        const auto kept = table.find(*it);
        // A completed job past its window is done with, and its record
        // stays for its client to read: a later one of the same request
        // runs again.
        if (kept == table.end() || (kept->second->status != 0 && ageOf(kept->second, now) > window)) {
            it = ids.erase(it);
            continue;
        }
        if (passedOver.count(*it) == 0) found = *it;
        ++it;
    }
    if (ids.empty()) index.erase(listed);
    return found;
}

bool BatchPlugin::insertJob(scheduledJobs* job)
{
    auto& table = m_jobsTable();
    if (table.size() > SWEEP_ABOVE_JOBS) {
        const long long now = utils::DateTime::getCurrentTimeInSec();
        auto& completed = completedInOrder();
        while (!completed.empty()) {
            const auto oldest = table.find(completed.front());
            if (oldest != table.end() &&
                ageOf(oldest->second, now) <= static_cast<unsigned long long>(SWEEP_AGE_SECONDS))
                break;
            if (oldest != table.end()) removeJob(oldest, table);
            completed.pop_front();
        }
    }
    table[job->id] = job;
    if (job->repeatKey.empty()) job->repeatKey = repeatKeyOf(*job);
    repeatIndex()[job->repeatKey].insert(job->id);
    return true;
}

void BatchPlugin::complete(scheduledJobs* job)
{
    job->status = 1;
    job->completionTime = utils::DateTime::getCurrentTimeInSec();
    completedInOrder().push_back(job->id);
    jobCompleted().notifyAll();
}

bool BatchPlugin::waitForEarlierJobs(const scheduledJobs* job, unsigned long long& waitedFor)
{
    utils::Lock lock(&m_jobsMutex(), false);
    const auto& table = m_jobsTable();
    const auto stopPassed = [] {
        return utils::stopbound::begun() && std::chrono::steady_clock::now() >= utils::stopbound::deadline();
    };
    waitedFor = 0;
    for (const unsigned long long id : job->after) {
        for (;;) {
            const auto kept = table.find(id);
            if (kept == table.end() || kept->second->status != 0) break;
            waitedFor = id;
            if (stopPassed()) return false;
            auto until = std::chrono::steady_clock::now() + STOP_LOOK;
            if (utils::stopbound::begun()) until = std::min(until, utils::stopbound::deadline());
            jobCompleted().timed_wait_for(
                &lock, std::chrono::ceil<std::chrono::microseconds>(until - std::chrono::steady_clock::now()));
        }
    }
    waitedFor = 0;
    return !stopPassed();
}

void BatchPlugin::notRun(const BatchPlugin& plugin, scheduledJobs* job, unsigned long long waitedFor)
{
    std::string why = "The server stopped before the job ran";
    if (waitedFor != 0) why += ", while it waited for job " + std::to_string(waitedFor);
    why += ".";
    json::Object answer;
    answers::failure(answer);
    answers::additionalInfo(answer, why);
    unsigned long long id = 0;
    {
        utils::Lock lock(&m_jobsMutex(), false);
        id = job->id;
    }
    utils::formatted_log_t(ERROR, "BatchPlugin: scheduled job %1% did not run: the stop's bound passed before it "
                                  "could%2%") %
        id % (waitedFor != 0 ? " (it waited for job " + std::to_string(waitedFor) + ")" : std::string());
    // A scheduled job the stop cut: the stop ends in a failure, as it does
    // when it cuts one that runs.
    utils::stopbound::failing("scheduled job " + std::to_string(id) + " did not run before the stop's bound");
    finish(plugin, job, answer, true);
}

void BatchPlugin::performJobInBackGround(void* pluginArgument, void* jobsArgument)
{
    const launcher::BackgroundJobs::FinishedOnReturn finishing(utils::DrainedWork::CHANGE);
    BatchPlugin* made = static_cast<BatchPlugin*>(pluginArgument);
    const std::unique_ptr<http::HTTPCommand> command(made->getHTTPCommand());
    const std::unique_ptr<BatchPlugin> plugin(made);
    const std::unique_ptr<std::vector<Job*>> jobs(static_cast<std::vector<Job*>*>(jobsArgument));
    // A job still to run is in progress, which no sweep removes; once
    // completed, its record is not touched here again. A job begins only
    // before the stop's deadline, and waits for an earlier one only while
    // that one runs: the stop then ends every wait of this thread.
    for (Job* job : *jobs) {
        unsigned long long waitedFor = 0;
        if (waitForEarlierJobs(job, waitedFor))
            runJob(*plugin, *command, job);
        else
            notRun(*plugin, job, waitedFor);
    }
}

void BatchPlugin::runJob(const BatchPlugin& plugin, const http::HTTPCommand& command, scheduledJobs* job)
{
    std::string method;
    std::string uri;
    json::Object request;
    {
        utils::Lock lock(&m_jobsMutex(), false);
        method = job->method;
        uri = job->uri;
        request = job->request;
    }

    json::Object answer;
    int result = 400;
    try {
        const http::RestApi route(method, uri, true);
        result = forwardClientRequest(&command, route, request, answer);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "BatchPlugin:performJobInBackGround:%1%") % e.what();
        answers::nameLeftRequest(answer, e);
        result = 400;
    }

    const json::Array& statuses = answerMembers::array(answer, {JC::STATUS});
    const long long code = statuses.Size() == 0 ? 0 : answerMembers::integer(statuses[0], {JC::CODE}, 0);
    // A refused or failed request fails the job, and its answer says so
    // even when the refusal carries no status of its own.
    const bool failed = code != 0 || result < 200 || result >= 300;
    // The route look-up refuses a path no route serves with its status
    // alone; the job says so by name.
    if (failed && code == 0 && result == http::HTTPCommand::HTTP_CLIENT_ERROR_METHOD_NOT_ALLOWED)
        answers::noRoute(answer);
    else if (failed && code == 0)
        answers::failure(answer);

    finish(plugin, job, answer, failed);
}

void BatchPlugin::finish(const BatchPlugin& plugin, scheduledJobs* job, const json::Object& answer, bool failed)
{
    unsigned long long id = 0;
    std::string serverId;
    {
        utils::Lock lock(&m_jobsMutex(), false);
        id = job->id;
        serverId = serverIdOf(job->uriParameters);
    }
    json::Array affected;
    json::Object jobElement;
    jobElement[JC::URI] = jobAddress(serverId, id);
    jobElement[JC::TYPE] = JC::JOB_T;
    affected.Insert(jobElement);
    json::Object event = jobEvent(serverId, "10015", "20010", "scheduled job is completed", affected);
    json::Object& properties = event[JC::PROPERTIES];
    const json::Array& told = answerMembers::array(answer, {JC::STATUS});
    if (told.Size() != 0) {
        properties[JC::STATUS] = told;
    } else {
        json::Array& none = properties[JC::STATUS];
        static_cast<json::Object&>(none[0])[JC::CODE] = 0;
    }
    json::Array parameters;
    parameters.Insert(json::UnknownElement(failed ? "1" : "0"));
    properties[JC::PARAMETERS] = parameters;
    {
        // Its completion goes out before that of any job that waits for
        // it, whenever its publication comes.
        utils::Lock lock(&m_jobsMutex(), false);
        job->response = answer;
        job->failed = failed;
        complete(job);
        announce(std::move(event), "job completion");
    }
    publishWaiting(plugin);
}

BatchPlugin::Status BatchPlugin::getJobItemInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    auto found = params.find("{job_id}");
    const std::string text = found == params.end() ? std::string() : found->second;
    // Ids are parsed strictly: a text that is not a whole number in range
    // names no job.
    unsigned long long id = 0;
    bool valid = !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
    if (valid) {
        errno = 0;
        id = std::strtoull(text.c_str(), nullptr, 10);
        valid = errno == 0;
    }

    Job copy;
    bool present = false;
    if (valid) {
        utils::Lock lock(&m_jobsMutex(), false);
        present = findScheduledJob(id, copy) && copy.session == sessionOf(m_Command);
    }
    if (!present) {
        ZaltraStatusCode::getCollectiveStatusDesc(JOB_NOT_PRESENT, NO_LOWER_CODE, response, m_Command->getRequestURI());
        return status(200);
    }
    response[JC::RESPONSE] = copy.response;
    if (copy.status == 1) {
        json::Object& stored = response[JC::RESPONSE];
        json::Object& value = stored[JC::VALUE];
        json::Object& properties = value[JC::PROPERTIES];
        const std::string location = static_cast<json::String&>(properties[JC::LOCATION]).Value();
        m_Command->setResponseHeader("Location", location);
        json::Object& topValue = response[JC::VALUE];
        json::Object& topProperties = topValue[JC::PROPERTIES];
        topProperties[JC::LOCATION] = location;
        // A job whose request was refused or failed reads as its refusal.
        if (copy.failed) {
            response[JC::STATUS] = answerMembers::array(copy.response, {JC::STATUS});
            return status(200);
        }
        return answers::success(response);
    }
    ZaltraStatusCode::getCollectiveStatusDesc(JOB_IN_PROGRESS, NO_LOWER_CODE, response, m_Command->getRequestURI());
    return status(200);
}

BatchPlugin::Status BatchPlugin::getJobsCollection(const RestParams&, const json::Object&, json::Object& response)
{
    const std::string session = sessionOf(m_Command);
    utils::Lock lock(&m_jobsMutex(), false);
    std::size_t k = 0;
    for (const auto& entry : m_jobsTable()) {
        const Job* job = entry.second;
        if (job->session != session) continue;
        json::Object item;
        item[JC::RESPONSE] = job->response;
        item[JC::STATUS] = static_cast<unsigned int>(job->status);
        item["completionTime"] = job->completionTime;
        item[JC::REQUEST] = job->request;
        item[JC::URI] = job->uri;
        item[JC::METHOD] = job->method;
        item[JC::ID] = job->id;
        json::Array& values = response[JC::VALUE_S];
        values[k++] = item;
    }
    return status(200);
}

namespace {

using namespace routes;

// Batch and schedule requests pass at every access level: each of their
// sub-requests gets the access check of its own route.
const Route<BatchPlugin> BATCH_ROUTES[] = {
    {POST, BATCH_PATTERN, SESSION | ANY_LEVEL, PLUGIN_HANDLER(BatchPlugin, batchEndPoint)},
    {POST, SCHEDULE_PATTERN, SESSION | ANY_LEVEL, PLUGIN_HANDLER(BatchPlugin, scheduleEndPoint)},
    {GET, "/1.0/servers/{server_id}/jobs/{job_id}", SESSION, PLUGIN_HANDLER(BatchPlugin, getJobItemInfo)},
    {GET, "/1.0/servers/{server_id}/jobs", SESSION, PLUGIN_HANDLER(BatchPlugin, getJobsCollection)},
};

}  // namespace

BatchPluginProxy::BatchPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, BATCH_ROUTES) {}

static PluginRegistration<BatchPluginProxy> batchRegistration;

}  // namespace plugins
