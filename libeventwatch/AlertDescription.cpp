// The event builders' message making: the shared conversion rules with
// the builders' options, on the tables held for the call.

#include "libeventwatch/AlertDescription.h"

#include "libsysbase/Logger.h"
#include "libwebplugins/core/AlertLocalization.h"

namespace plugins {

AlertDescription::AlertDescription() { utils::formatted_log_t(EVERYTHING, "AlertDescription"); }

AlertDescription::~AlertDescription() { utils::formatted_log_t(FUNCTION_ENTRY, "~AlertDescription"); }

std::string AlertDescription::createGenericAlertString(unsigned int templateNumber, unsigned int eventCode,
                                                       unsigned char argType, json::Array& rawParameters,
                                                       json::Array& texts)
{
    AlertSpecification* tables = AlertSpecification::get_instance();
    m_paramTable = tables->getAlertParamsLocaData();
    m_specTable = tables->getEventSpecData();
    AlertLocalization rules(AlertTextOptions::description(), m_paramTable.get(), m_specTable.get());
    return rules.createGenericAlertString(static_cast<int>(templateNumber), static_cast<int>(eventCode), argType,
                                          rawParameters, texts);
}

}  // namespace plugins
