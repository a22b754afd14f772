// The Gen8 event properties object, in the member order of the older
// generation's, with Gen8's label, time and locale.

#include "libeventwatch/MonitorGen8JsonEvent.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "libctlstore/Records.h"
#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/MonitorJsonEvent.h"
#include "libeventwatch/QX8JsonEvent.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"

namespace plugins {

namespace JC = constants::JsonConstants;

namespace {

const char* const SESSION_ZERO = "0";
// Time stamps up to this count milliseconds since the controller started.
const std::uint64_t LAST_BOOT_RELATIVE = 946079999999ull;
const std::uint32_t RESULT_BUFFERS = 8;
// A controller named by its host slot carries no label of its own here.
const std::uint8_t NAMED_BY_HOST_SLOT = 3;

std::string eventTime(std::uint64_t stamp)
{
    std::string text;
    if (stamp > LAST_BOOT_RELATIVE) {
        text = utils::DateTime::getGen8RFC3339Time(static_cast<long>(stamp / 1000));
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned int>(stamp));
        text = std::string(buffer) + " seconds from Reboot";
    }
    return text.empty() ? std::string(JC::STRING_UNKNOWN) : text;
}

std::string controllerLabel(std::uint32_t controllerId, const _COMMAND_HELPER_INFO_8* commands,
                            const std::string& serverId)
{
    if (commands == nullptr || commands->getGen8ControllerInfo == nullptr) return std::string();
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block(new _COMMAND_HELPER_8_PARAMETERS());
    std::memset(block.get(), 0, sizeof *block);
    block->controllerId = controllerId;
    std::snprintf(block->serverId, sizeof block->serverId, "%s", serverId.c_str());
    std::snprintf(block->session, sizeof block->session, "%s", SESSION_ZERO);
    const int status = commands->getGen8ControllerInfo(block.get());
    utils::formatted_log_t(DEBUG, "MonitorG8JSonEVT:getMonitorG8:ReturnValue of ControllerInfo: %1%") % status;
    std::string label;
    const unsigned char* info = static_cast<const unsigned char*>(block->results[0]);
    if (status == 0 && info != nullptr &&
        records::get(info, records::qx8_ctrl_static_info::naming) != NAMED_BY_HOST_SLOT)
        label = "Controller ID: " + std::to_string(controllerId) + " ";
    if (commands->freeHelperAllocatedMemory != nullptr)
        commands->freeHelperAllocatedMemory(block.get(), RESULT_BUFFERS);
    return label;
}

}  // namespace

MonitorGen8JsonEvent::MonitorGen8JsonEvent() { utils::formatted_log_t(FUNCTION_ENTRY, "MonitorGen8JsonEvent"); }

MonitorGen8JsonEvent::~MonitorGen8JsonEvent() { utils::formatted_log_t(FUNCTION_ENTRY, "~MonitorGen8JsonEvent"); }

MonitorGen8JsonEvent* MonitorGen8JsonEvent::get_instance()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "get_instance");
    static MonitorGen8JsonEvent instance;
    return &instance;
}

void MonitorGen8JsonEvent::getMonitorGen8JsonEvent(std::uint32_t controllerId, const _ZALTRA_GEN8_EVENT& event,
                                                   bool duringBoot, json::Object& properties,
                                                   const _COMMAND_HELPER_INFO_8* commands, json::Object alertSettings,
                                                   const char* serverId, bool rawParameters)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getMonitorGen8JsonEvent");
    namespace R = records::qx8_evt_record;
    const unsigned char* record = event.record;
    const std::uint32_t sequence = static_cast<std::uint32_t>(records::get(record, R::sequenceNumber));
    const std::uint16_t code = static_cast<std::uint16_t>(records::get(record, R::code));
    const std::string server = serverId == nullptr ? std::string() : std::string(serverId);
    const std::string codeText = std::to_string(code);

    properties[JC::DISPLAY_ID] = std::to_string(sequence);
    properties[JC::CLIENT_PROCESS_REQ] = true;
    properties[JC::CONTROLLER_ID] = controllerId;
    properties[JC::SEQ_NUM] = sequence;
    properties[JC::TYPE_ID] = static_cast<unsigned int>(code);
    AlertGen8Specification* tables = AlertGen8Specification::get_instance();
    const TextTable codes = tables->getEventCodeGen8Data();
    if (codes) properties[JC::TYPE] = codes->get_resource_key_value(codeText, utils::KeyValueParser::MissedKey::EventCode);
    properties[JC::ARG_TYPE] = static_cast<unsigned int>(records::get(record, R::argType));
    properties[JC::DATE_TIME] = eventTime(records::get(record, R::timeStamp));

    std::unique_ptr<QX8JsonEvent> decoder(new QX8JsonEvent(controllerId, event, commands, server.c_str()));
    const std::string label = controllerLabel(controllerId, commands, server);
    const TextTable templates = tables->getEventSpecGen8Data();
    if (templates) properties[JC::MESSAGE_FORMAT] = label + templates->get_resource_key_value(codeText, utils::KeyValueParser::MissedKey::EventCode);
    std::string description;
    if (event.description != nullptr) {
        namespace D = records::qx8_evt_description;
        const char* text = reinterpret_cast<const char*>(event.description + D::text.offset);
        const void* nul = std::memchr(text, 0, D::text.width);
        description.assign(text, nul == nullptr ? D::text.width : static_cast<const char*>(nul) - text);
    }
    properties[JC::MESSAGE] = label + description;
    properties[JC::SLOT_NUMBER] = controllerId;
    if (rawParameters) {
        properties[JC::PARAMETERS] = decoder->m_parameters;
    } else {
        json::Array shown;
        shown.Insert(std::to_string(controllerId));
        properties[JC::PARAMETERS] = shown;
    }
    properties[JC::IS_PRESISTENT] = records::get(record, R::notPersistent) == 0;
    properties[JC::IS_DURING_BOOT] = duringBoot;
    if (duringBoot) properties[JC::CLIENT_PROCESS_REQ] = false;
    properties[JC::ORIGINATOR] = records::get(record, R::madeByLibrary) ? "VX" : "FW";
    properties[JC::LOCALE] = gen8LocaleKinds(static_cast<unsigned int>(records::get(record, R::locale)));
    setAlertMembers(properties, alertSettings);
    properties[JC::AFFECTED_ELEMENTS] = decoder->m_affectedElements;
    properties[JC::SERVER_ID] = server;
}

}  // namespace plugins
