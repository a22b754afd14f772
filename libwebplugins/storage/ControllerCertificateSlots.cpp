// The operations of one certificate slot of an older controller: MANAGE
// (export a signing request or the certificate for download, invalidate
// the slot), the upload of a certificate and its IMPORT-CERT, and the
// slot's list of both descriptors. Group and slot ids are the two bytes of
// the slot's page address and are read strictly, never cut. An uploaded
// certificate is kept under a name of the uploading session's own, for
// that controller and slot only, with owner-only access; IMPORT-CERT sends
// that file alone and removes it whatever the outcome.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DiagnosticFileWriters.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/CertificateSlots.h"
#include "libwebplugins/kit/FirmwareFiles.h"
#include "libwebplugins/storage/MultipartParser.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"
#include "libwebplugins/storage/ControllerOperationsPlugin.h"

namespace plugins {

namespace {

using namespace records;
using namespace operations;
typedef ControllerOperationsPlugin::Status Status;
namespace page = certificate_page;
namespace p50 = spdm_page50;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
const char* const SLOT_TYPE = "CERT-SLOT";
const char* const SIGNING_REQUEST_FILE = "Cert_.der";
const char* const CERTIFICATE_FILE = "Cert_.crt";
const std::size_t MAX_CERTIFICATE = qx_cert_import::certificate.width;

// The slot's group and slot ids of the path: digits up to 255 each.
bool readSlot(ControllerAccess& access, std::uint8_t& group, std::uint8_t& slot, Status& refusal)
{
    std::uint32_t g = 0, s = 0;
    if (!access.readElementId("{group_id}", idwidth::CERTIFICATE_GROUP, g, NOT_FOUND) ||
        !access.readElementId("{slot_id}", idwidth::CERTIFICATE_SLOT, s, NOT_FOUND)) {
        refusal = access.refusal();
        return false;
    }
    group = std::uint8_t(g);
    slot = std::uint8_t(s);
    return true;
}

// A write to a slot: full access first, then the ids of the path; an
// upload also needs the controller listed (69634, 404) and the slot one it
// has (69634, 404), so that nothing is kept for a slot no import can reach.
bool openSlotWrite(const BasePlugin& plugin, ControllerAccess& access, std::uint8_t& group, std::uint8_t& slot,
                   Status& refusal, bool upload = false)
{
    if (!fullAccess(plugin)) {
        refusal = answers::insufficientPermission(access.response());
        return false;
    }
    OpenSteps steps;
    steps.listed = upload;
    if (access.open(steps) && readSlot(access, group, slot, refusal)) {
        if (!upload || certificateSlotPresent(access, group, slot)) return true;
        refusal = answers::notFound(access.response(), access.requestUri());
        return false;
    }
    refusal = access.refusal();
    return false;
}

// The slot's state byte, through the page read every slot descriptor makes.
bool readSlotState(ControllerAccess& access, std::uint8_t group, std::uint8_t slot, const char* infoFailed,
                   const char* pageFailed, std::uint8_t& state, Status& refusal)
{
    _QX_CTRL_INFO info;
    if (!readControllerInfo(access, info, infoFailed, refusal)) return false;
    std::vector<unsigned char> request;
    const int status = readCertificatePage(access, group, slot, request);
    if (status != 0 && status != page::NOT_YET_WRITTEN) {
        refusal = access.commandFailed(status, pageFailed);
        return false;
    }
    state = std::uint8_t(get(request.data(), page::state));
    return true;
}

// Where uploaded certificates wait for their import, created owner-only.
std::string uploadFolder()
{
    std::string home;
    utils::System::get_instance()->getZaltraHomePath(home);
    const std::string folder = (home.empty() ? std::string("..") : home) + "/server/upload_certs";
    ::mkdir(folder.c_str(), S_IRWXU);
    return folder;
}

// The upload of one session for one slot of one controller. The session id
// itself is not written into a name anyone listing the folder can read.
std::string uploadPath(const ControllerAccess& access, std::uint8_t group, std::uint8_t slot)
{
    char session[32];
    std::snprintf(session, sizeof session, "%016zx", std::hash<std::string>()(access.session()));
    return uploadFolder() + "/cert_" + std::to_string(access.controllerId()) + "_" + std::to_string(group) + "_" +
           std::to_string(slot) + "_" + session;
}

// Written to a temporary of the folder with mode 0600, then renamed into
// place: an import never reads half an upload. A multipart body gives its
// one file; any other body is taken as it came. False, with nothing left
// behind, when the content is empty, longer than a slot takes, or could
// not be written; written says whether the folder took what it was given.
bool storeUpload(const std::string& path, const std::string& body, const std::string& contentType, bool& written)
{
    written = false;
    const std::string temporary = path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    std::FILE* sink = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (sink == nullptr) {
        if (fd >= 0) ::close(fd);
        std::remove(temporary.c_str());
        return false;
    }
    bool io = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    bool framed = true;
    std::string boundary;
    if (contentType.rfind("multipart/", 0) == 0) {
        MultipartParser parser;
        parser.sinkFile = sink;
        framed = firmware::boundaryOf(contentType, boundary) && !boundary.empty();
        if (framed) {
            parser.setBoundary(boundary);
            parser.feed(body.data(), body.size());
            framed = parser.complete();
            io = io && (!framed || parser.written());
        }
        parser.sinkFile = nullptr;
    } else {
        io = io && std::fwrite(body.data(), 1, body.size(), sink) == body.size();
    }
    written = std::fclose(sink) == 0 && io;
    struct stat status;
    const bool fits = framed && written && ::stat(temporary.c_str(), &status) == 0 && status.st_size > 0 &&
                      std::size_t(status.st_size) <= MAX_CERTIFICATE;
    if (fits && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

json::Object slotDescriptor(const std::string& requestUri, const char* tail, const char* type,
                            std::vector<OperationAction> actions, json::Object parameters)
{
    OperationDescriptor d{requestUri, withoutTail(requestUri, tail), SLOT_TYPE, type};
    d.actions = std::move(actions);
    d.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
    d.parameters = std::move(parameters);
    return d.value({"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable", "state"});
}

}  // namespace

Status ControllerOperationsPlugin::getSlotManageInfo(const RestParams& params, const json::Object&,
                                                     json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSlotManageInfo");
    ControllerAccess access(*this, params, response);
    Status refusal;
    std::uint8_t group = 0, slot = 0;
    if (!openForDescriptor(access, refusal) || !readSlot(access, group, slot, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        std::uint8_t state = 0;
        if (!readSlotState(access, group, slot, "CtrlOpersPl:getSlotManageInfo:getCtrlInfo:nRetValue:  %1% ",
                           "CtrlPluginOperation:getSlotManageInfo:getConfigPage:nRetValue:  %1% ", state, refusal))
            return refusal;
        const bool holds = (state & 0x04) != 0;
        json::Object parameters;
        parameters["subject"] = launcher::Preferences::get_instance()->get_subject_name();
        answers::success(response);
        response["value"] =
            slotDescriptor(access.requestUri(), "/operations/MANAGE", "MANAGE",
                           {{"EXPORT-CSR", state == 0}, {"EXPORT-CERT", holds}, {"INVALIDATE", holds}}, parameters);
        return OK;
    });
}

Status ControllerOperationsPlugin::postSlotManageInfo(const RestParams& params, const json::Object& request,
                                                      json::Object& response)
{
    ControllerAccess access(*this, params, response);
    Status refusal;
    std::uint8_t group = 0, slot = 0;
    if (!openSlotWrite(*this, access, group, slot, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postSlotManageInfo:input slot_id %1%slot_group_id %2%") %
            unsigned(slot) % unsigned(group);
        unsigned char page50[p50::SIZE] = {};
        access.table().getExtenedManPage(access.controllerId(), page50, p50::SIZE, p50::PAGE_NUMBER, access.server(),
                                         access.session());
        if (action == "INVALIDATE") {
            unsigned char record[qx_cert_slot_request::SIZE] = {};
            put(record, qx_cert_slot_request::group, group);
            put(record, qx_cert_slot_request::slot, slot);
            put(record, qx_cert_slot_request::action, qx_cert_slot_request::ACTION_INVALIDATE);
            const int status =
                access.table().manageSlot(access.controllerId(), record, 0, access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "CtrlOpersPl::Invalidate::manageSlot:nRetValue:  %1% ");
            return answers::success(response);
        }
        if (action == "EXPORT-CSR") {
            json::Object parameters;
            std::string subject;
            if (body::read(request, "parameters", parameters) != body::READ ||
                body::read(parameters, "subject", subject) != body::READ)
                return answers::invalidUriParameter(response);
            if (subject.empty()) subject = launcher::Preferences::get_instance()->get_subject_name();
            // The field holds the subject with its NUL.
            if (subject.size() >= qx_csr_exchange::subject.width) return answers::invalidUriParameter(response);
            std::vector<unsigned char> record(qx_csr_exchange::SIZE, 0);
            put(record.data(), qx_csr_exchange::group, group);
            put(record.data(), qx_csr_exchange::slot, slot);
            // The group table has eight entries; a later group sends zeros.
            if (group < p50::groups.count)
                std::memcpy(record.data() + qx_csr_exchange::groupData.offset, page50 + p50::groups.entry(group),
                            qx_csr_exchange::groupData.width);
            put(record.data(), qx_csr_exchange::subjectLength, subject.size() + 1);
            std::memcpy(record.data() + qx_csr_exchange::subject.offset, subject.data(), subject.size());
            const int status =
                access.table().exportCSR(access.controllerId(), record.data(), 0, access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "CtrlOpersPl::Invalidate::manageSlot:nRetValue:  %1% ");
            const std::uint64_t length = get(record.data(), qx_csr_exchange::requestLength);
            if (length > qx_csr_exchange::request.width) return answers::operationFailed(response);
            utils::formatted_log_t(DEBUG, "CtrlOpersPl:postSlotManageInfo:write to file %1%") % SIGNING_REQUEST_FILE;
            unsigned int size = 0;
            std::string run;
            if (!DiagnosticFileWriter::older().writeServerDiag(reinterpret_cast<const char*>(
                                                                   record.data() + qx_csr_exchange::request.offset),
                                                               length, SIGNING_REQUEST_FILE, size, &run))
                return answers::operationFailed(response);
            announceDownload(access, SIGNING_REQUEST_FILE, run);
            return answers::success(response);
        }
        // EXPORT-CERT, the last word the route takes.
        std::vector<unsigned char> certificatePage;
        const int status = readCertificatePage(access, group, slot, certificatePage);
        if (status != 0 && status != page::NOT_YET_WRITTEN)
            return access.commandFailed(status,
                                        "CtrlOpersPl:getCtrlInfo:getSecurityProtocolDetails:nRetValue:  %1% ");
        const std::uint64_t length = get(certificatePage.data(), page::certificateLength);
        if (length > page::certificate.width) return answers::operationFailed(response);
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postSlotManageInfo:write to file %1%") % CERTIFICATE_FILE;
        unsigned int size = 0;
        std::string run;
        if (!DiagnosticFileWriter::older().writeServerDiag(
                reinterpret_cast<const char*>(certificatePage.data() + page::certificate.offset), length,
                CERTIFICATE_FILE, size, &run))
            return answers::operationFailed(response);
        announceDownload(access, CERTIFICATE_FILE, run);
        return answers::success(response);
    });
}

Status ControllerOperationsPlugin::postImportCertEndPoint(const RestParams& params, const json::Object&,
                                                          json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postImportCertEndPoint");
    ControllerAccess access(*this, params, response);
    Status refusal;
    std::uint8_t group = 0, slot = 0;
    if (!openSlotWrite(*this, access, group, slot, refusal, true)) return refusal;
    const std::string& body = getHTTPCommand()->getRequestBodyInString();
    bool written = false;
    if (!storeUpload(uploadPath(access, group, slot), body, getHTTPCommand()->getRequestHeader("CONTENT_TYPE"),
                     written))
        return written ? answers::invalidUriParameter(response) : answers::operationFailed(response);
    return answers::success(response);
}

Status ControllerOperationsPlugin::getImportCert(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getImportCert");
    ControllerAccess access(*this, params, response);
    Status refusal;
    std::uint8_t group = 0, slot = 0;
    if (!openForDescriptor(access, refusal) || !readSlot(access, group, slot, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        std::uint8_t state = 0;
        if (!readSlotState(access, group, slot, "CtrlOpersPl:getPLLOGReportInfo:getCtrlInfo:nRetValue:  %1% ",
                           "CtrlPluginIT:getCtrlInfo:getConfigPage:nRetValue:  %1% ", state, refusal))
            return refusal;
        json::Object parameters;
        parameters["uploadEndPoint"] =
            withoutTail(access.requestUri(), "/operations/IMPORT-CERT") + "/operations/IMPORT";
        answers::success(response);
        response["value"] = slotDescriptor(access.requestUri(), "/operations/IMPORT-CERT", "IMPORT-CERT",
                                           {{"IMPORT", state == 0}}, parameters);
        return OK;
    });
}

Status ControllerOperationsPlugin::postImportCert(const RestParams& params, const json::Object& request,
                                                  json::Object& response)
{
    ControllerAccess access(*this, params, response);
    Status refusal;
    std::uint8_t group = 0, slot = 0;
    if (!openSlotWrite(*this, access, group, slot, refusal)) return refusal;
    const std::string path = uploadPath(access, group, slot);
    // Whatever the request says, the upload it would have taken is gone
    // afterwards: a failed import needs a new upload.
    struct RemovedAfterwards {
        const std::string& path;
        ~RemovedAfterwards() { std::remove(path.c_str()); }
    } removed{path};
    return answers::exceptionsAnswered(response, [&]() -> Status {
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postImportCert:input slot_id %1%slot_group_id %2%") %
            unsigned(slot) % unsigned(group);
        json::Object parameters;
        bool sealed = false;
        if (body::read(request, "parameters", parameters) != body::READ ||
            body::read(parameters, "Issealed", sealed) != body::READ)
            return answers::invalidUriParameter(response);

        std::ifstream in(path, std::ios::binary);
        if (!in) {
            utils::formatted_log_t(DEBUG, "CtrlPluginOperation:postImportCert:reading failed %1%") % path;
            return answers::failure(response);
        }
        const std::string certificate((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (certificate.size() > MAX_CERTIFICATE) {
            utils::formatted_log_t(ERROR, "CtrlPluginOperation:postImportCert:importCert:exceeds limit size:  %1% ") %
                certificate.size();
            return answers::invalidAction(response);
        }
        std::vector<unsigned char> record(qx_cert_import::SIZE, 0);
        put(record.data(), qx_cert_import::group, group);
        put(record.data(), qx_cert_import::slot, slot);
        put(record.data(), qx_cert_import::seal, sealed ? 1 : 0);
        std::memcpy(record.data() + qx_cert_import::certificate.offset, certificate.data(), certificate.size());
        const int status =
            access.table().importCert(access.controllerId(), record.data(), access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlPluginOperation:postImportCert:importCert:nRetValue:  %1% ");
        return answers::success(response);
    });
}

Status ControllerOperationsPlugin::getSlotOperations(const RestParams& params, const json::Object& request,
                                                     json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSlotOperations");
    ControllerAccess access(*this, params, response);
    Status refusal;
    std::uint8_t group = 0, slot = 0;
    if (!access.readServerId() || !access.readControllerId()) return access.refusal();
    if (!readSlot(access, group, slot, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string base = utils::Conversion::trimPrefixURI(uris::withoutQuery(access.requestUri()));
        json::Array values;
        typedef Status (ControllerOperationsPlugin::*Descriptor)(const RestParams&, const json::Object&, json::Object&);
        const struct {
            const char* tail;
            Descriptor handler;
        } descriptors[] = {{"/MANAGE", &ControllerOperationsPlugin::getSlotManageInfo},
                           {"/IMPORT-CERT", &ControllerOperationsPlugin::getImportCert}};
        for (const auto& d : descriptors) {
            getHTTPCommand()->setRequestURI(base + d.tail);
            json::Object answer;
            if ((this->*d.handler)(params, request, answer) == OK) values.Insert(answer["value"]);
        }
        answers::success(response);
        response["count"] = json::Number(values.Size());
        response["values"] = values;
        return OK;
    });
}

}  // namespace plugins
