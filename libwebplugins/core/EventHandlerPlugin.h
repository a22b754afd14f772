#pragma once
// The event hub: producers publish events into the event queue with an
// in-process PUT, web clients and the monitor register as event clients,
// long-poll the queue for the events after their mark and unregister. The
// hub also keeps the registry of event clients: one entry per session that
// receives events, with its mark, the sequence number of the newest event
// the client has received.
//
// Lock order: EventQ's mutex before m_ClientProcessedEventsMutex(), both
// before the session manager's.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libfcgicmd/SessionID.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Json.h"
#include "libsysbase/Locks.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class TovrinEvent;

class EventHandlerPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    EventHandlerPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~EventHandlerPlugin() override;

    // Routes.
    Status getEvent(const RestParams& params, const json::Object& request, json::Object& response);
    Status getNextEventSubscriptionUri(const RestParams& params, const json::Object& request, json::Object& response);
    Status addEventInQ(const RestParams& params, const json::Object& request, json::Object& response);
    Status getEventHistory(const RestParams& params, const json::Object& request, json::Object& response);
    Status addUser(const RestParams& params, const json::Object& request, json::Object& response);
    Status deleteUser(const RestParams& params, const json::Object& request, json::Object& response);

    // The long poll's steps; each runs with the queue's mutex held by `lock`.
    Status getEventsFromQ(utils::Lock& lock, TovrinEvent* newest, const unsigned long& mark, int timeInHand,
                          const json::Object& request, json::Object& response, std::string serverId);
    // Answers the queued events numbered from start to end, both included,
    // and names the poll after end in the "Location" header.
    Status sendEvents(const utils::DateTime& time, const unsigned long& start, const unsigned long& end,
                      const json::Object& request, json::Object& response, std::string serverId);
    // Takes the queued events numbered from start to end, both included,
    // and for the monitor the ends of the gaps the queue dropped; under
    // the queue's mutex.
    void takeQueued(unsigned long start, unsigned long end,
                    std::vector<std::shared_ptr<const json::Object>>& taken) const;
    // Answers what takeQueued took, without the queue's mutex.
    Status answerTaken(const std::vector<std::shared_ptr<const json::Object>>& taken, unsigned long start,
                       unsigned long end, json::Object& response, const std::string& serverId);
    static void getGroupEvent(int eventType, int controllerId, json::Array affectedElements, json::Object& event,
                              std::string serverId);

    // Removes the clients whose session no longer verifies; answers how
    // many were removed.
    int deleteIdleUser();
    void updateClientProcessedEvents(const http::SessionID& session, unsigned long mark);

    static int getClientCount();
    // The smallest mark of all clients: the newest event every client has
    // received. 0 without clients.
    static unsigned long getMaxProcessedEventId();
    // A new client starts after the newest queued event; a registered one
    // keeps its mark.
    static bool addUserToClientMap(const http::SessionID& session);
    // Whether several programs poll under one registered session: two of
    // its polls ran at once, one named an event older than the session's
    // mark, or its poll address was asked for after it had polled. That
    // mark is then only where its latest poll stands.
    static bool aSessionHasSeveralPollers();
    // The smallest mark of the polls of registered sessions under way;
    // false when none runs. A poll under way has received nothing beyond
    // its mark, whatever a later poll of its session made the mark.
    static bool lowestPollUnderWay(unsigned long& mark);

    // Function-local statics: plugin libraries may touch the registry while
    // they load.
    static std::map<http::SessionID, unsigned long>& m_ClientProcessedEvents();
    static utils::Mutex& m_ClientProcessedEventsMutex();
    // The newest event a registered session has received: the end of the
    // latest answer built for it, which its next poll's address names,
    // where that is beyond its mark. A session several programs poll under
    // has received only what its mark says. Under the registry's mutex.
    static unsigned long receivedBy(const http::SessionID& session, unsigned long mark);

    // The member of a replayed event that only the monitor's history keeps:
    // answers hand it to the monitor's session alone.
    static constexpr const char* HISTORY_ONLY = "_historyOnly_";
    // The kind of an older event's controller, which the producer read
    // with its SAS address, so that the monitor's history step reads
    // nothing of the controller: answers hand it to the monitor alone.
    static constexpr const char* CONTROLLER_KIND = "_controllerKind_";
    // Not an event but the end of a gap an older controller's event lane
    // dropped, in its place among the controller's events, as its newest
    // dropped one: the monitor gives the gap back to the controller's
    // history from the controller's log. Answers hand it to the monitor
    // alone.
    static constexpr const char* GAP_END = "_gapEnd_";
    // Beside GAP_END, where the gap knows where it begins: the number of
    // the first event it dropped (the queue's drops of the monitor's
    // events name it; a lane's gap begins after what its lane ran before).
    static constexpr const char* GAP_FIRST = "_gapFirst_";
    // Beside GAP_END from the queue: the numbers its drops stand for, as
    // runs of first and last, so that only those are named where they
    // cannot be given back.
    static constexpr const char* GAP_RUNS = "_gapRuns_";

    // The stop's first step: the monitor is to take the events queued now
    // before the plugins stop (what comes later is not waited for; the next
    // start replays what the older controllers logged since), and polls
    // answer what they hold at once, without waiting for a burst to settle.
    static void beginStopDrain();
    // Whether the monitor has handled every event queued at that step;
    // true when it does not poll.
    static bool monitorHasTakenTheQueue();

    static std::atomic<bool> bShutdownInitiated;
    // Whether the monitor's consumer polls: a stop then waits for it to
    // take what is queued.
    static std::atomic<bool> monitorPolls;
    // Set while a stop lets the monitor take what is queued.
    static std::atomic<bool> bDraining;
    static bool bGroupEvtInitiated;

private:
    // The session of the request's cookie; false without one.
    bool pollingSession(http::SessionID& session) const;
    // Whether the request's session may see the events of a server.
    bool maySee(const std::string& systemId) const;
    // 410: the hub is shutting down and has nothing newer, or the poll's
    // session has ended.
    static Status notAlive(json::Object& response);
    Status answerWithoutEvents(const unsigned long& mark, const json::Object& request, json::Object& response,
                               const std::string& serverId);
};

class EventHandlerPluginProxy : public PluginProxy<EventHandlerPlugin> {
public:
    explicit EventHandlerPluginProxy(const launcher::PluginManager* manager);
    // Waits for the monitor to take the events queued when the stop began,
    // within the stop's bound, then wakes every waiting long poll; a poll
    // that starts afterwards and finds nothing newer is answered 410.
    void shutdown() override;
};

}  // namespace plugins
