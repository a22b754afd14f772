// An older controller's certificate slots: the list of a group's slots and
// one slot's state, read from the controller's extended manufacturing
// pages.

#include "libwebplugins/storage/CertificateSlots.h"

#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

namespace {

typedef CertificateSlots::Status Status;
namespace p50 = records::spdm_page50;
namespace page = records::certificate_page;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
// The security-protocol flag under which a slot shows its details.
const unsigned SLOT_DETAILS_FLAG = 0x04;
const char* const UNKNOWN_ALGORITHM = "Unknown";

const char* const ASYMMETRIC_NAMES[] = {
    "TPM_ALG_RSASSA_2048",         "TPM_ALG_RSAPSS_2048", "TPM_ALG_RSASSA_3072", "TPM_ALG_RSAPSS_3072",
    "TPM_ALG_ECDSA_ECC_NIST_P256", "TPM_ALG_RSASSA_4096", "TPM_ALG_RSAPSS_4096", "TPM_ALG_ECDSA_ECC_NIST_P384",
};
const char* const HASH_NAMES[] = {
    "TPM_ALG_SHA_256", "TPM_ALG_SHA_384", "TPM_ALG_SHA_512", "TPM_ALG_SHA3_256", "TPM_ALG_SHA3_384", "TPM_ALG_SHA3_512",
};

// The name of the one bit set in value; Unknown for none, several or a bit
// past the table.
template <std::size_t N>
std::string nameOfBit(std::uint8_t value, const char* const (&names)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (value == (1u << i)) return names[i];
    return UNKNOWN_ALGORITHM;
}

// The path a request names without its query: the base of the paths and
// links built from it.

// Slot 2 (only whether the controller answers), then slot 225's flags.
Status readSecurityFlags(ControllerAccess& access, std::uint8_t& flags)
{
    _QX_CTRL_INFO info = {};
    int status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "CtrlPlugin:getCtrlInfo:getCtrlInfo:nRetValue:  %1% ");
    flags = 0;
    status = access.table().getSecurityProtocol(access.controllerId(), &flags, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "CtrlPlugin:getCtrlInfo:getSecurityProtocol:nRetValue:  %1% ");
    return OK;
}

// Page 50 as slot 227 leaves it; a failed read leaves it zero, which names
// no slots and no algorithms.
void readPage50(ControllerAccess& access, unsigned char (&page50)[p50::SIZE])
{
    access.table().getExtenedManPage(access.controllerId(), page50, p50::SIZE, p50::PAGE_NUMBER, access.server(),
                                     access.session());
}

}  // namespace

int readCertificatePage(ControllerAccess& access, std::uint8_t group, std::uint8_t slot,
                        std::vector<unsigned char>& request)
{
    request.assign(page::SIZE, 0);
    namespace header = records::ext_mfg_page_request;
    records::put(request.data(), header::action, page::ACTION);
    records::put(request.data(), header::extPageLength, page::PAGE_WORDS);
    records::put(request.data(), header::extPageType, page::EXT_PAGE_TYPE);
    records::put(request.data(), header::pageNumber, page::PAGE_NUMBER);
    records::put(request.data(), header::pageType, page::PAGE_TYPE);
    records::put(request.data(), header::pageAddress, page::ADDRESS_BASE + group * 256u + slot);
    return access.table().getConfigPage(access.controllerId(), request.data(), page::SIZE, access.server(),
                                        access.session());
}

bool certificateSlotPresent(ControllerAccess& access, std::uint8_t group, std::uint8_t slot)
{
    if (group >= p50::groups.count) return false;
    unsigned char page50[p50::SIZE] = {};
    readPage50(access, page50);
    return slot < records::get(page50, p50::slotCount);
}

CertificateSlots::CertificateSlots(const BasePlugin* plugin)
    : m_plugin(*plugin), m_tableSource(&ControllerAccess::commandLayerTable)
{
}

std::string CertificateSlots::getAsymmetricAlgorithmName(std::uint8_t bit) { return nameOfBit(bit, ASYMMETRIC_NAMES); }

std::string CertificateSlots::getHashAlgorithmName(std::uint8_t bit) { return nameOfBit(bit, HASH_NAMES); }

Status CertificateSlots::getSlots(const RestParams& params, const json::Object&, json::Object& response)
{
    answers::success(response);
    OpenSteps steps;
    steps.badController = BAD_REQUEST;
    steps.listed = false;
    ControllerAccess access(m_plugin, params, response, m_tableSource);
    std::uint32_t group = 0;
    if (!access.readElementId("{group_id}", idwidth::CERTIFICATE_GROUP, group, BAD_REQUEST) || !access.open(steps))
        return access.refusal();
    std::uint8_t flags = 0;
    const Status read = readSecurityFlags(access, flags);
    if (read != OK) return read;

    unsigned char page50[p50::SIZE] = {};
    readPage50(access, page50);
    const unsigned slots = unsigned(records::get(page50, p50::slotCount));
    utils::formatted_log_t(DEBUG, "SPDM: CtrlPlugin:getSlots: page50.NumSlots  %1% ") % slots;

    const std::string itemBase = utils::Conversion::trimPrefixURI(uris::withoutQuery(access.requestUri())) + "/";
    json::Array values;
    for (unsigned i = 0; i < slots; ++i) {
        utils::formatted_log_t(DEBUG, "SPDM: calling  slot at  %1% ") % i;
        json::UnknownElement value;
        if (inprocess::getValue(m_plugin, itemBase + std::to_string(i), value) == OK)
            *values.Insert(json::UnknownElement()) = std::move(value);
    }
    answers::success(response);
    response["count"] = static_cast<double>(values.Size());
    response["values"] = std::move(values);
    return OK;
}

Status CertificateSlots::getSlotsItem(const RestParams& params, const json::Object&, json::Object& response)
{
    answers::success(response);
    // An empty server id is passed on as it is: the command layer answers it.
    OpenSteps steps;
    steps.emptyServer = true;
    steps.badController = BAD_REQUEST;
    steps.listed = false;
    ControllerAccess access(m_plugin, params, response, m_tableSource);
    std::uint32_t group = 0;
    std::uint32_t slot = 0;
    // Group and slot are the page address's two bytes: a wider id would
    // read another group's slot.
    if (!access.readControllerId(BAD_REQUEST) ||
        !access.readElementId("{group_id}", idwidth::CERTIFICATE_GROUP, group, BAD_REQUEST) ||
        !access.readElementId("{slot_id}", idwidth::CERTIFICATE_SLOT, slot, BAD_REQUEST))
        return access.refusal();

    json::Object value;
    value["self"] = elementLink(access.requestUri(), "CERT-SLOT");
    json::Object properties;
    properties["displayId"] = pathParameter(params, "{slot_id}");
    properties["controllerId"] = static_cast<double>(access.controllerId());
    value["properties"] = properties;
    // From here on the value stays in the answer, beside any failure.
    response["value"] = value;

    if (!access.open(steps)) return access.refusal();
    std::uint8_t flags = 0;
    const Status read = readSecurityFlags(access, flags);
    if (read != OK || (flags & SLOT_DETAILS_FLAG) == 0) return read;

    unsigned char page50[p50::SIZE] = {};
    readPage50(access, page50);

    std::vector<unsigned char> request;
    const int status = readCertificatePage(access, std::uint8_t(group), std::uint8_t(slot), request);
    // A slot that was never written reads as its zeroed page: empty.
    if (status != 0 && status != page::NOT_YET_WRITTEN)
        return access.commandFailed(status, "CtrlPlugin:getCtrlInfo:getConfigPage:nRetValue:  %1% ");

    const std::uint64_t state = records::get(request.data(), page::state);
    const bool holdsCertificate = records::get(request.data(), page::holdsCertificate) != 0;
    properties["groupId"] = static_cast<double>(group);
    properties["id"] = static_cast<double>(slot);
    properties["isEmpty"] = state == 0;
    properties["hasCertificate"] = holdsCertificate;
    properties["isSealed"] = records::get(request.data(), page::sealed) != 0;
    if (holdsCertificate) {
        // Page 50 holds the algorithms of groups 0 to 7 only; a later
        // group's are not known, and nothing past the page is read.
        std::uint8_t asymmetric = 0;
        std::uint8_t hash = 0;
        if (group < p50::groups.count) {
            asymmetric = std::uint8_t(records::get(page50, p50::groups.at(group, p50::group::baseAsymAlgo)));
            hash = std::uint8_t(records::get(page50, p50::groups.at(group, p50::group::baseHashAlgo)));
        }
        json::Object algorithm;
        algorithm["asymetric"] = getAsymmetricAlgorithmName(asymmetric);
        algorithm["hash"] = getHashAlgorithmName(hash);
        properties["algorithm"] = algorithm;
    }
    value["properties"] = properties;
    json::Object links;
    links["operations"] = uris::withoutQuery(access.requestUri()) + "/operations";
    value["uris"] = links;
    response["value"] = value;
    return OK;
}

}  // namespace plugins
