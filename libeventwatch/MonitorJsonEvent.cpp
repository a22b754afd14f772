// The older generation's event properties object, member by member in the
// order clients and the alert handling rely on.

#include "libeventwatch/MonitorJsonEvent.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "libctlstore/Records.h"
#include "libeventwatch/AlertDescription.h"
#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/QXJsonEvent.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"

namespace plugins {

namespace JC = constants::JsonConstants;

namespace {

const char* const SESSION_ZERO = "0";
const std::uint8_t OEM_HOST_SLOT = 3;
const int ARGS_LD = 2;
const int ARGS_LD_PROG = 7;

struct LocaleKinds {
    unsigned int locale;
    std::vector<const char*> kinds;
};

// The two tables are never destroyed: a controller's lane may still read
// them while the process exits.
const std::vector<LocaleKinds>& GEN7_LOCALES = *new std::vector<LocaleKinds>{
    {1, {"VIRTUALDRIVE"}},
    {2, {"PHYSICALDEVICE"}},
    {4, {"ENCLOSURE"}},
    {8, {"ENERGYPACK"}},
    {16, {"SAS"}},
    {18, {"PHYSICALDEVICE", "SAS"}},
    {32, {"CONTROLLER"}},
    {33, {"CONTROLLER", "VIRTUALDRIVE"}},
    {64, {"CONFIGURATION"}},
    {65, {"VIRTUALDRIVE", "CONFIGURATION"}},
    {66, {"PHYSICALDEVICE", "CONFIGURATION"}},
    {128, {"CLUSTER"}},
    {0xFFFF,
     {"VIRTUALDRIVE", "PHYSICALDEVICE", "ENCLOSURE", "ENERGYPACK", "SAS", "CONTROLLER", "CONFIGURATION", "CLUSTER"}},
};

const std::vector<LocaleKinds>& GEN8_LOCALES = *new std::vector<LocaleKinds>{
    {1, {"VIRTUALDRIVE"}},
    {2, {"PHYSICALDEVICE"}},
    {4, {"ENCLOSURE"}},
    {8, {"ENERGYPACK"}},
    {16, {"SAS"}},
    {18, {"PHYSICALDEVICE", "SAS"}},
    {32, {"CONTROLLER"}},
    {33, {"CONTROLLER", "VIRTUALDRIVE"}},
    {64, {"CONFIGURATION"}},
    {65, {"VIRTUALDRIVE", "CONFIGURATION"}},
    {66, {"PHYSICALDEVICE", "CONFIGURATION"}},
    {128, {"PCIE"}},
    {256, {"BLOCK_BOOT_EVT"}},
    {512, {"NON_BLOCK_BOOT_EVT"}},
    {0x8000, {"VORLEX"}},
    {0xFFFF,
     {"VORLEX", "NON_BLOCK_BOOT_EVT", "BLOCK_BOOT_EVT", "PCIE", "VIRTUALDRIVE", "PHYSICALDEVICE", "ENCLOSURE",
      "ENERGYPACK", "SAS", "CONTROLLER", "CONFIGURATION"}},
};

json::Array kindsOf(const std::vector<LocaleKinds>& table, unsigned int locale)
{
    json::Array kinds;
    for (const LocaleKinds& row : table)
        if (row.locale == locale) {
            for (const char* kind : row.kinds) kinds.Insert(kind);
            return kinds;
        }
    kinds.Insert("SAS");
    return kinds;
}

// Controller seconds since 2000 as local calendar time; boot-relative
// seconds when the top byte is 0xFF.
std::string eventTime(std::uint32_t stamp)
{
    const std::uint32_t BOOT_RELATIVE = 0xFF000000u;
    if ((stamp & BOOT_RELATIVE) == BOOT_RELATIVE) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2lu", static_cast<unsigned long>(stamp & 0x00FFFFFFu));
        return std::string(text) + " seconds from Reboot";
    }
    const struct tm* converted = utils::Conversion::rtcToTimePtr(static_cast<long>(stamp));
    if (converted == nullptr) return "1970-01-01T00:00:00";
    const struct tm time = *converted;
    return std::to_string(time.tm_year + 1900) + "-" + std::to_string(time.tm_mon + 1) + "-" +
           std::to_string(time.tm_mday) + "T" + std::to_string(time.tm_hour) + ":" + std::to_string(time.tm_min) +
           ":" + std::to_string(time.tm_sec);
}

}  // namespace

json::Array gen7LocaleKinds(unsigned int locale) { return kindsOf(GEN7_LOCALES, locale); }

json::Array gen8LocaleKinds(unsigned int locale) { return kindsOf(GEN8_LOCALES, locale); }

void setAlertMembers(json::Object& properties, json::Object& alertSettings)
{
    auto severity = alertSettings.Find(JC::SEVERITY);
    properties[JC::SEVERITY] = severity != alertSettings.End() ? severity->element : json::UnknownElement(json::Null());
    auto delivery = alertSettings.Find(JC::ALERT_DELIVERY);
    properties[JC::ACTIONS] = delivery != alertSettings.End() && delivery->element.is<json::Array>()
                                  ? delivery->element
                                  : json::UnknownElement(json::Array());
}

MonitorJsonEvent::MonitorJsonEvent() { utils::formatted_log_t(EVERYTHING, "MonitorJsonEvent"); }

MonitorJsonEvent::~MonitorJsonEvent() { utils::formatted_log_t(FUNCTION_ENTRY, "~MonitorJsonEvent"); }

MonitorJsonEvent* MonitorJsonEvent::get_instance()
{
    utils::formatted_log_t(EVERYTHING, "get_instance");
    static MonitorJsonEvent instance;
    return &instance;
}

void MonitorJsonEvent::getMonitorJsonEvent(const _VX_EVENT_DETAIL_T& event, bool duringBoot,
                                           json::Object& properties, const _COMMAND_HELPER_INFO* commands,
                                           json::Object alertSettings, const char* serverId, bool rawParameters)
{
    utils::formatted_log_t(EVERYTHING, "getMonitorJsonEvent");
    namespace W = records::vx_event_detail;
    namespace R = records::qx_evt_detail;
    _QX_EVT_DETAIL record;
    std::memcpy(record.bytes, event.bytes + W::DETAIL_OFFSET, sizeof record.bytes);
    const std::uint32_t controllerId = static_cast<std::uint32_t>(records::get(event.bytes, W::controllerId));
    const std::uint32_t sequence = static_cast<std::uint32_t>(records::get(record.bytes, R::sequenceNumber));
    const std::uint32_t code = static_cast<std::uint32_t>(records::get(record.bytes, R::code));
    const std::uint8_t argType = static_cast<std::uint8_t>(records::get(record.bytes, R::argType));
    const std::string server = serverId == nullptr ? std::string() : std::string(serverId);

    properties[JC::DISPLAY_ID] = std::to_string(sequence);
    properties[JC::CLIENT_PROCESS_REQ] = true;
    properties[JC::CONTROLLER_ID] = controllerId;
    properties[JC::SEQ_NUM] = sequence;
    properties[JC::TYPE_ID] = code;
    const std::string codeText = std::to_string(code);
    AlertSpecification* tables = AlertSpecification::get_instance();
    const TextTable codes = tables->getEventCodeData();
    if (codes) properties[JC::TYPE] = codes->get_resource_key_value(codeText, utils::KeyValueParser::MissedKey::EventCode);
    properties[JC::ARG_TYPE] = static_cast<unsigned int>(argType);
    properties[JC::DATE_TIME] = eventTime(static_cast<std::uint32_t>(records::get(record.bytes, R::timeStamp)));

    std::unique_ptr<QXJsonEvent> decoder(new QXJsonEvent(controllerId, record, commands, server.c_str()));
    json::Array parameters = decoder->m_parameters;
    AlertDescription description;
    const TextTable templates = tables->getEventSpecData();
    if (templates) properties[JC::MESSAGE_FORMAT] = templates->get_resource_key_value(codeText, utils::KeyValueParser::MissedKey::EventCode);

    // The controller's label: its host slot when the controller is named
    // that way, else its id.
    std::string label = std::to_string(controllerId);
    unsigned int templateNumber = controllerId;
    unsigned int slotNumber = controllerId;
    std::string prefix = "Controller ID: ";
    unsigned char oem[records::qx_pci_oem_info::SIZE] = {};
    if (commands != nullptr && commands->getControllerPCIOEMInfo != nullptr &&
        commands->getControllerPCIOEMInfo(controllerId, oem, server.c_str(), SESSION_ZERO) == 0 &&
        records::get(oem, records::qx_pci_oem_info::oemType) == OEM_HOST_SLOT) {
        unsigned char host[records::qx_host_info::SIZE] = {};
        prefix = "PCI Slot: ";
        const unsigned int hostSlot = static_cast<unsigned int>(records::get(host, records::qx_host_info::slot));
        if (commands->getHostInformation != nullptr &&
            commands->getHostInformation(controllerId, host, server.c_str(), SESSION_ZERO) == 0) {
            const unsigned int slot = static_cast<unsigned int>(records::get(host, records::qx_host_info::slot));
            label = std::to_string(slot);
            templateNumber = slot;
            slotNumber = slot;
        } else {
            label = "0";
            templateNumber = controllerId;
            slotNumber = hostSlot;
        }
    }

    json::Array texts;
    const unsigned char* area = record.bytes + R::ARGS_OFFSET;
    const bool jbodDrive = (argType == ARGS_LD || argType == ARGS_LD_PROG) &&
                           records::get(area, records::qx_evt_arg_ld::jbod) != 0;
    if (jbodDrive) {
        const char* text = reinterpret_cast<const char*>(record.bytes + R::description.offset);
        const void* nul = std::memchr(text, 0, R::description.width);
        const std::string shown(text, nul == nullptr ? R::description.width : static_cast<const char*>(nul) - text);
        properties[JC::MESSAGE] = prefix + label + " " + shown;
        properties[JC::SLOT_NUMBER] = slotNumber;
        properties[JC::EPD] = 1;
    } else {
        properties[JC::MESSAGE] = description.createGenericAlertString(templateNumber, code, argType, parameters, texts);
        properties[JC::SLOT_NUMBER] = slotNumber;
        properties[JC::EPD] = 0;
    }

    if (rawParameters) {
        properties[JC::PARAMETERS] = decoder->m_parameters;
    } else {
        json::Array shown;
        shown.Insert(label);
        for (const auto& element : texts) {
            std::string text =
                element.is<json::String>() ? static_cast<const json::String&>(element).Value() : std::string();
            utils::StringHelper::to_upper(text);
            shown.Insert(text);
        }
        properties[JC::PARAMETERS] = shown;
    }

    properties[JC::IS_PRESISTENT] = records::get(event.bytes, W::notPersistent) == 0;
    properties[JC::IS_DURING_BOOT] = duringBoot;
    if (duringBoot) properties[JC::CLIENT_PROCESS_REQ] = false;
    properties[JC::ORIGINATOR] = "FW";
    properties[JC::LOCALE] = gen7LocaleKinds(static_cast<unsigned int>(records::get(record.bytes, R::locale)));
    setAlertMembers(properties, alertSettings);
    properties[JC::AFFECTED_ELEMENTS] = decoder->m_affectedElements;
    properties[JC::SERVER_ID] = server;
}

}  // namespace plugins
