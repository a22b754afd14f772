// The Gen8 controller preamble and command-failure report. A failed Gen8
// command is put into words from what the command layer left in the
// parameter block (ErrorHandler.h).

#include "libwebplugins/gen8/ControllerAccess8.h"

#include <cstring>

#include "libsysbase/CacheHelper.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/gen8/ErrorHandler.h"

namespace plugins {
namespace gen8 {

namespace {

const int MAX_LISTED_CONTROLLERS = 256;

template <std::size_t N>
void copyText(char (&field)[N], const std::string& text)
{
    const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

}  // namespace

_COMMAND_HELPER_INFO_8* ControllerAccess8::commandLayerTable(const ControllerRequest& request)
{
    void* library = commandLayerLibrary(request.plugin());
    if (library == nullptr) return nullptr;
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    return binder == nullptr ? nullptr : binder->getGen8CommandHelperInstance(library);
}

ControllerAccess8::ControllerAccess8(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                                     TableSource source)
    : ControllerRequest(plugin, params, response), m_source(source), m_table(nullptr)
{
    std::memset(&m_parameters, 0, sizeof m_parameters);
}

void ControllerAccess8::fillParameters()
{
    m_parameters.controllerId = controllerId();
    copyText(m_parameters.serverId, serverId());
    copyText(m_parameters.session, session());
}

bool ControllerAccess8::openServer()
{
    if (!readServerId()) return false;
    m_table = m_source(*this);
    if (m_table == nullptr) return repositoryMissing();
    fillParameters();
    return true;
}

bool ControllerAccess8::open()
{
    if (!readServerId() || !readControllerId()) return false;
    m_table = m_source(*this);
    if (m_table == nullptr || m_table->getGen8ControllersList == nullptr) return repositoryMissing();

    uint16_t ids[MAX_LISTED_CONTROLLERS] = {};
    uint8_t count = 0;
    const int status = m_table->getGen8ControllersList(nullptr, ids, &count);
    fillParameters();
    return findListed(status, ids, count, "ControllerAccess8:open:getGen8ControllersList:nRetValue:%1%");
}

ControllerAccess8::Status ControllerAccess8::commandFailed(int status, const char* logText)
{
    utils::formatted_log_t(ERROR, logText) % status;
    const ErrorHandler::Report report = ErrorHandler::failureReport(&m_parameters, status);
    answers::setStatus(response(), report.code, report.text);
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

}  // namespace gen8
}  // namespace plugins
