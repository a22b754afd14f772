// The six event text tables: where each is read from, and the shared
// references through which decoders on other threads read them while the
// event producer loads and unloads them.

#include "libeventwatch/AlertSpecification.h"

#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"

namespace plugins {

namespace {

const char* const PARAM_NAME_LOG = "AlertSpecPl:LoadAlertparam file name:  %1%";
const char* const PARAM_FAILURE_LOG = "AlertSpecPl:LoadAlertparam - Problem in loading %1%";
const char* const CODE_NAME_LOG = "AlertSpecPl:LoadEvtCode - file name:  %1%";
const char* const CODE_FAILURE_LOG = "AlertSpecPl:LoadEvtCode - Problem in loading %1%";
const char* const SPEC_NAME_LOG = "AlertSpecPl:LoadEventSpec - file name:  %1%";
const char* const SPEC_FAILURE_LOG = "AlertSpecPl:LoadEventSpec - Problem in loading %1%";

launcher::Preferences* preferences() { return launcher::Preferences::get_instance(); }

}  // namespace

std::string tableText(const TextTable& table, const std::string& key)
{
    return table ? table->get_resource_key_value(key) : key;
}

void TextTableSlot::load(const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_table) return;
    try {
        utils::formatted_log_t(DEBUG, m_nameLog) % path;
        m_table = std::make_shared<const utils::KeyValueParser>(
            path, utils::KeyValueParser::getDefaultKeyValueSeperator());
    } catch (const std::exception&) {
        utils::formatted_log_t(CRITICAL, m_failureLog) % path;
    }
}

void TextTableSlot::unload()
{
    TextTable dropped;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        dropped.swap(m_table);
    }
    // A reader still holding the table frees it when it lets go.
}

TextTable TextTableSlot::get() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_table;
}

TextTableSlot AlertSpecification::m_pParamLocData(PARAM_NAME_LOG, PARAM_FAILURE_LOG);
TextTableSlot AlertSpecification::m_pEventCodeData(CODE_NAME_LOG, CODE_FAILURE_LOG);
TextTableSlot AlertSpecification::m_pEventSpecData(SPEC_NAME_LOG, SPEC_FAILURE_LOG);
TextTableSlot AlertGen8Specification::m_pParamLocGen8Data(PARAM_NAME_LOG, PARAM_FAILURE_LOG);
TextTableSlot AlertGen8Specification::m_pEventCodeGen8Data(CODE_NAME_LOG, CODE_FAILURE_LOG);
TextTableSlot AlertGen8Specification::m_pEventSpecGen8Data(SPEC_NAME_LOG, SPEC_FAILURE_LOG);

AlertSpecification::AlertSpecification() { utils::formatted_log_t(EVERYTHING, "AlertSpecification"); }

AlertSpecification::~AlertSpecification() { utils::formatted_log_t(FUNCTION_ENTRY, "~AlertSpecification"); }

AlertSpecification* AlertSpecification::get_instance()
{
    utils::formatted_log_t(EVERYTHING, "get_instance");
    static AlertSpecification instance;
    return &instance;
}

void AlertSpecification::loadAlertParamLoc()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "loadAlertParamLoc");
    if (m_pParamLocData.get()) return;
    m_pParamLocData.load(preferences()->get_alert_param_loc());
}

void AlertSpecification::loadEventCode()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "loadEventCode");
    if (m_pEventCodeData.get()) return;
    m_pEventCodeData.load(preferences()->get_event_code_loc());
}

void AlertSpecification::loadEventSpecification()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "loadEventSpecification");
    if (m_pEventSpecData.get()) return;
    m_pEventSpecData.load(preferences()->get_event_spec_loc());
}

TextTable AlertSpecification::getAlertParamsLocaData()
{
    utils::formatted_log_t(EVERYTHING, "getAlertParamsLocaData");
    return m_pParamLocData.get();
}

TextTable AlertSpecification::getEventCodeData()
{
    utils::formatted_log_t(EVERYTHING, "getEventCodeData");
    return m_pEventCodeData.get();
}

TextTable AlertSpecification::getEventSpecData()
{
    utils::formatted_log_t(EVERYTHING, "getEventSpecData");
    return m_pEventSpecData.get();
}

void AlertSpecification::unloadAlertSpecification()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "unloadAlertSpecification");
    m_pParamLocData.unload();
    m_pEventCodeData.unload();
    m_pEventSpecData.unload();
}

AlertGen8Specification::AlertGen8Specification() { utils::formatted_log_t(EVERYTHING, "AlertGen8Specification"); }

AlertGen8Specification::~AlertGen8Specification()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~AlertGen8Specification");
}

AlertGen8Specification* AlertGen8Specification::get_instance()
{
    utils::formatted_log_t(EVERYTHING, "get_instance");
    static AlertGen8Specification instance;
    return &instance;
}

void AlertGen8Specification::loadAlertGen8ParamLoc()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "loadAlertGen8ParamLoc");
    if (m_pParamLocGen8Data.get()) return;
    m_pParamLocGen8Data.load(preferences()->get_alert_param_loc());
}

void AlertGen8Specification::loadEventGen8Code()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "loadEventGen8Code");
    if (m_pEventCodeGen8Data.get()) return;
    m_pEventCodeGen8Data.load(preferences()->get_event_code_loc8());
}

void AlertGen8Specification::loadEventGen8Specification()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "loadEventGen8Specification");
    if (m_pEventSpecGen8Data.get()) return;
    m_pEventSpecGen8Data.load(preferences()->get_event_spec_loc8());
}

TextTable AlertGen8Specification::getAlertParamsLocaGen8Data()
{
    utils::formatted_log_t(EVERYTHING, "getAlertParamsLocaGen8Data");
    return m_pParamLocGen8Data.get();
}

TextTable AlertGen8Specification::getEventCodeGen8Data()
{
    utils::formatted_log_t(EVERYTHING, "getEventCodeGen8Data");
    return m_pEventCodeGen8Data.get();
}

TextTable AlertGen8Specification::getEventSpecGen8Data()
{
    utils::formatted_log_t(EVERYTHING, "getEventSpecGen8Data");
    return m_pEventSpecGen8Data.get();
}

void AlertGen8Specification::unloadAlertGen8Specification()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "unloadAlertGen8Specification");
    m_pParamLocGen8Data.unload();
    m_pEventCodeGen8Data.unload();
    m_pEventSpecGen8Data.unload();
}

}  // namespace plugins
