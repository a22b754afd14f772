// Stands in for the monitor's event producer in the end-to-end tests: it
// registers for the controller events of both generations with the
// command layer, builds each event's properties with the event library
// and publishes them to the event hub in-process, as the producer will.
// One route tells how many events it has published.

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/MonitorGen8JsonEvent.h"
#include "libeventwatch/MonitorJsonEvent.h"
#include "libfcgicmd/HTTPCommand.h"
#include "libfcgicmd/RestApi.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Json.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/PluginManager.h"
#include "libwebplugins/PluginRegistration.h"
#include "libwebplugins/PluginRoutes.h"

namespace plugins {
namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;

const unsigned int STAND_IN_LIBRARY_ID = 960;
const unsigned int COMMAND_LAYER_ID = 100;
const char* const LOCAL_SERVER = "0";

std::atomic<int>& published()
{
    static std::atomic<int> count{0};
    return count;
}

const _COMMAND_HELPER_INFO*& olderTable()
{
    static const _COMMAND_HELPER_INFO* table = nullptr;
    return table;
}
const _COMMAND_HELPER_INFO_8*& gen8Table()
{
    static const _COMMAND_HELPER_INFO_8* table = nullptr;
    return table;
}
std::atomic<bool>& stopping()
{
    static std::atomic<bool> flag{false};
    return flag;
}

// What the hub's publication route takes: the event's own address (here
// its first affected element's), its properties and its links.
void publish(const json::Object& properties)
{
    const launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    std::unique_ptr<http::HTTPCommand> seed(manager->getDummyHTTPCommand());
    const http::RestApi route(http::RestApi::PUT, "/1.0/event_", true);
    json::Object event;
    json::Object self;
    const json::Array& elements = properties["affectedElements"];
    self["uri"] = elements.Empty() ? std::string()
                                   : static_cast<const json::String&>(
                                         static_cast<const json::Object&>(elements[0])["uri"])
                                         .Value();
    event["self"] = self;
    event["properties"] = properties;
    event["uris"] = json::Object();
    json::Object body;
    body["event"] = event;
    std::unique_ptr<http::HTTPCommand> request(seed->clone(&route, body));
    request->setClientOriginated(false);
    manager->execute(request.get());
    ++published();
}

int olderEvent(_VX_EVENT_DETAIL_T* event, const char* serverName, int, unsigned char)
{
    if (event == nullptr || stopping()) return 0;
    try {
        json::Object properties;
        MonitorJsonEvent::get_instance()->getMonitorJsonEvent(*event, false, properties, olderTable(),
                                                              json::Object(), LOCAL_SERVER, true);
        publish(properties);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "EventProducerStandIn: %1%") % e.what();
    }
    return 0;
}

// Each of the block's events with its argument record; the description
// record is the print buffer's, when it has room for one.
int gen8Events(_VX8_AEN_CALLBACK_DETAIL detail, _VX8_CB_PARAMS params, const char* serverName, unsigned char)
{
    namespace B = records::vx8_event_block;
    if (stopping()) return 0;
    const unsigned char* buffers[4] = {};
    std::uint32_t sizes[4] = {};
    for (std::uint32_t i = 0; i < 4; ++i) {
        buffers[i] = reinterpret_cast<const unsigned char*>(
            static_cast<std::uintptr_t>(records::get(params.bytes, B::buffers.at(i, B::pointer))));
        sizes[i] = static_cast<std::uint32_t>(records::get(params.bytes, B::buffers.at(i, B::size)));
    }
    if (buffers[B::EVENT_BUFFER] == nullptr || buffers[B::ARGUMENT_BUFFER] == nullptr) return 0;
    static const unsigned char NO_DESCRIPTION[records::qx8_evt_description::SIZE] = {};
    const unsigned char* description =
        buffers[B::PRINT_BUFFER] != nullptr && sizes[B::PRINT_BUFFER] >= records::qx8_evt_description::SIZE
            ? buffers[B::PRINT_BUFFER]
            : NO_DESCRIPTION;
    const std::uint32_t count = static_cast<std::uint32_t>(detail.countWord & 0xFFFF);
    std::uint32_t argumentAt = records::vx8_argument_record::FIRST;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t eventAt = records::vx8_event_record::FIRST + i * records::vx8_event_record::SIZE;
        if (eventAt + records::vx8_event_record::SIZE > sizes[B::EVENT_BUFFER] ||
            argumentAt + records::vx8_argument_record::DATA > sizes[B::ARGUMENT_BUFFER])
            break;
        const unsigned char* arguments = buffers[B::ARGUMENT_BUFFER] + argumentAt - records::vx8_argument_record::FIRST;
        const _ZALTRA_GEN8_EVENT event{buffers[B::EVENT_BUFFER] + eventAt, description, arguments};
        try {
            json::Object properties;
            MonitorGen8JsonEvent::get_instance()->getMonitorGen8JsonEvent(
                detail.controllerId, event, false, properties, gen8Table(), json::Object(), LOCAL_SERVER, true);
            publish(properties);
        } catch (const std::exception& e) {
            utils::formatted_log_t(ERROR, "EventProducerStandIn: %1%") % e.what();
        }
        const std::uint32_t length =
            static_cast<std::uint32_t>(records::get(arguments, records::vx8_argument_record::length));
        if (length < records::vx8_argument_record::DATA) break;
        argumentAt += length;
    }
    return 0;
}

}  // namespace

class EventProducerStandIn : public BasePlugin {
public:
    using BasePlugin::BasePlugin;

    Status getPublished(const RestParams&, const json::Object&, json::Object& response)
    {
        response["published"] = published().load();
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

namespace {
using namespace routes;
const Route<EventProducerStandIn> PRODUCER_ROUTES[] = {
    {GET, "/1.0/e2e/producer", NO_SESSION, PLUGIN_HANDLER(EventProducerStandIn, getPublished)},
};
}  // namespace

class EventProducerStandInProxy : public PluginProxy<EventProducerStandIn> {
public:
    explicit EventProducerStandInProxy(const launcher::PluginManager* manager) : PluginProxy(manager, PRODUCER_ROUTES)
    {
    }
    std::string getPluginName() const override { return "EventProducerStandIn"; }
    PluginLoadOrder_ getPluginLoadOrder() const override
    {
        return static_cast<PluginLoadOrder_>(STAND_IN_LIBRARY_ID);
    }

    void startup(launcher::Preferences*, const launcher::PluginManager* manager) override
    {
        AlertSpecification* tables = AlertSpecification::get_instance();
        tables->loadAlertParamLoc();
        tables->loadEventSpecification();
        tables->loadEventCode();
        AlertGen8Specification* tables8 = AlertGen8Specification::get_instance();
        tables8->loadAlertGen8ParamLoc();
        tables8->loadEventGen8Specification();
        tables8->loadEventGen8Code();
        void* layer = manager->getLibPtr(COMMAND_LAYER_ID);
        utils::CacheHelper* binder = utils::CacheHelper::get_instance();
        if (layer == nullptr || binder == nullptr) return;
        olderTable() = binder->getCommandHelperInstance(layer);
        gen8Table() = binder->getGen8CommandHelperInstance(layer);
        if (olderTable() != nullptr && olderTable()->registerEvtCallback != nullptr)
            m_registration = olderTable()->registerEvtCallback(&olderEvent, LOCAL_SERVER);
        if (gen8Table() != nullptr && gen8Table()->registerGen8EvtCallback != nullptr)
            gen8Table()->registerGen8EvtCallback(&gen8Events, LOCAL_SERVER);
    }

    void shutdown() override
    {
        stopping() = true;
        if (olderTable() != nullptr && olderTable()->unRegisterEventCallBack != nullptr && m_registration > 0)
            olderTable()->unRegisterEventCallBack(static_cast<std::uint16_t>(m_registration));
    }

private:
    int m_registration = 0;
};

static PluginRegistration<EventProducerStandInProxy> registration;

}  // namespace plugins

extern "C" unsigned int getID() { return plugins::STAND_IN_LIBRARY_ID; }

extern "C" std::map<http::RestApi, plugins::BasePluginProxy*> getRegisteredRestApis()
{
    return *plugins::BasePlugin::getRegisteredRestApis();
}
