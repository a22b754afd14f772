// The wrapper members of an event as the command library reports them;
// the decoder runs with the host's MAC address as the server id.

#include "libeventwatch/VXJsonEvent.h"

#include <cstring>
#include <memory>

#include "libctlstore/Records.h"
#include "libeventwatch/QXJsonEvent.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libsysbase/System.h"

namespace plugins {

namespace JC = constants::JsonConstants;

VXJsonEvent::VXJsonEvent() { utils::formatted_log_t(FUNCTION_ENTRY, "VXJsonEvent"); }

VXJsonEvent::~VXJsonEvent() { utils::formatted_log_t(FUNCTION_ENTRY, "~VXJsonEvent"); }

void VXJsonEvent::getVXJsonEvent(const _VX_EVENT_DETAIL_T& event, json::Object& properties,
                                 json::Array& parameterList, const _COMMAND_HELPER_INFO* commands)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVXJsonEvent");
    namespace W = records::vx_event_detail;
    const struct {
        const char* member;
        records::Field field;
    } MEMBERS[] = {{JC::STATUS, W::status},
                   {JC::IS_NON_PRESISTENT, W::notPersistent},
                   {JC::IS_VX_GENERATED, W::madeByLibrary},
                   {JC::CONTROLLER_ID, W::controllerId},
                   {JC::REGISTRATION_ID, W::registrationId}};
    for (const auto& member : MEMBERS)
        properties[member.member] = static_cast<double>(records::get(event.bytes, member.field));

    const std::string mac = utils::System::get_instance()->getMACAddress();
    _QX_EVT_DETAIL record;
    std::memcpy(record.bytes, event.bytes + W::DETAIL_OFFSET, sizeof record.bytes);
    std::unique_ptr<QXJsonEvent> decoder(new QXJsonEvent(
        static_cast<unsigned int>(records::get(event.bytes, W::controllerId)), record, commands, mac.c_str()));
    parameterList = decoder->m_parameters;
}

}  // namespace plugins
