// The Gen8 controller preamble and command-failure report. A failed Gen8
// command is put into words from what the command layer left in the
// parameter block (ErrorHandler.h).

#include "libwebplugins/gen8/ControllerAccess8.h"

#include <cstdio>
#include <cstring>

#include "libctlstore/Records.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/EnclosureGen8Lists.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/kit/Answers.h"

namespace plugins {
namespace gen8 {

namespace {

// The drive information's results: its static record, its paths and the
// static record's validity.
const int DRIVE_STATIC = 0, DRIVE_PATHS = 4, DRIVE_STATIC_VALID = 5;

// The query types of every drive and every logical drive of a controller.
const std::uint8_t ALL_DRIVES = 16;
const std::uint8_t ALL_LOGICAL_DRIVES = 64;
// The list slots' status for a controller that has none of the kind.
const int NONE_OF_THE_KIND = 134;

// Whether a query list's bitmap (a count of valid bits, then 32-bit words
// from byte 4) has the id's bit set.
bool bitmapHas(const void* bitmap, std::uint32_t id)
{
    namespace bm = records::qx8_bitmap;
    // A null bitmap lists nothing, and the bound on the valid-bit count comes before the index
    // below, so an id past the bitmap's end is answered as not listed instead of being read from
    // beyond it.
    if (bitmap == nullptr || id >= records::get(bitmap, bm::validBits)) return false;
    const unsigned char* words = static_cast<const unsigned char*>(bitmap) + bm::WORDS;
    // The words are read bytewise: id 37 is bit 5 (37 % 8) of byte 4 (37 / 8), which is the same
    // bit as bit 5 of the second 32-bit word when the words are little-endian.
    return (words[id / 8] >> (id % 8)) & 1;
}

// N is deduced from the array itself, so the cut follows the field's declared size; a pointer
// would not compile here.
template <std::size_t N>
void copyText(char (&field)[N], const std::string& text)
{
    // One byte is kept for the NUL: a field of 8 takes at most 7 characters, and a longer text is
    // cut without notice.
    const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

}  // namespace

// Null when either the library or its binder is missing; openServer and open turn that into the
// repositoryMissing answer.
_COMMAND_HELPER_INFO_8* ControllerAccess8::commandLayerTable(const ControllerRequest& request)
{
    void* library = commandLayerLibrary(request.plugin());
    if (library == nullptr) return nullptr;
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    return binder == nullptr ? nullptr : binder->getGen8CommandHelperInstance(library);
}

// No table is looked up here: m_table stays null until openServer, open or readControllers asks
// the source, so table(), which dereferences it, is for use after one of them has succeeded.
ControllerAccess8::ControllerAccess8(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                                     TableSource source)
    : ControllerRequest(plugin, params, response), m_source(source), m_table(nullptr)
{
    std::memset(&m_parameters, 0, sizeof m_parameters);
}

// Only the three ids are written, and results already in the block stay. After openServer alone
// the controller id may not have been read yet; controllerIdRead puts it into the block once it
// is.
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

std::string ControllerAccess8::controllerPath() const
{
    return "/1.0/servers/" + serverId() + "/controllers/gen8/" + controllerText();
}

bool ControllerAccess8::open()
{
    // The ids are read before the table is asked for, so a bad id is refused as such even when the
    // command layer is missing as well.
    if (!readServerId() || !readControllerId()) return false;
    m_table = m_source(*this);
    if (m_table == nullptr || m_table->getGen8ControllersList == nullptr) return repositoryMissing();

    // controllerIdRead sets only the controller id; the server id and the session reach the block
    // here.
    fillParameters();
    return findListed("ControllerAccess8:open:getGen8ControllersList:nRetValue:%1%");
}

bool ControllerAccess8::readControllers(ListedControllers& listed)
{
    // The id may be read before the table is looked for.
    if (m_table == nullptr) m_table = m_source(*this);
    // False means that no list could be asked for. A list call that fails still answers true, with
    // its status in listed.status, so a caller has to look at both.
    if (m_table == nullptr || m_table->getGen8ControllersList == nullptr) return false;
    uint8_t count = 0;
    listed.status = m_table->getGen8ControllersList(nullptr, listed.ids, &count);
    listed.count = count;
    return true;
}

bool ControllerAccess8::open(const char* name, unsigned bits, std::uint32_t& id, Status badId)
{
    return open() && readElementId(name, bits, id, badId);
}

// Answers the list's status and sets listed apart from it, so that the caller can tell a failed
// query from an id that is simply absent.
int ControllerAccess8::queryListed(QueryList query, std::uint8_t queryType, std::uint16_t id, bool& listed)
{
    listed = false;
    // A block of its own: the caller's keeps the results it read before.
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> own = blockLike(m_parameters);
    int status = query(own.get(), queryType, 0);
    void* bitmap = own->results[0];
    listed = status == 0 && bitmapHas(bitmap, id);
    // The bitmap is the caller's, on every path.
    if (bitmap != nullptr && m_table->freeGen8HelperMem != nullptr) m_table->freeGen8HelperMem(bitmap);
    // A controller with no element of the kind answers 134. Turned into 0 with listed false, it
    // leads findInList to the not-found answer; left as 134 it would be treated as a failed query.
    return status == NONE_OF_THE_KIND ? 0 : status;
}

bool ControllerAccess8::openListed(const char* name, unsigned bits, QueryList query, std::uint8_t queryType,
                                   std::uint16_t& id, Status badId, const char* logText)
{
    std::uint32_t value = 0;
    if (!readElementId(name, bits, value, badId)) return false;
    // The cast keeps the whole value only while bits is at most 16; a wider width would have
    // another id looked up.
    id = static_cast<std::uint16_t>(value);
    return findInList(query, queryType, id, logText);
}

bool ControllerAccess8::findInList(QueryList query, std::uint8_t queryType, std::uint16_t id, const char* logText,
                                   const std::function<Status()>& absent)
{
    if (query == nullptr) return repositoryMissing();
    bool listed = false;
    const int status = queryListed(query, queryType, id, listed);
    // A non-zero status goes to elementListed even when absent is given, so absent answers only
    // for a list that was read and does not hold the id.
    if (status != 0 || !absent) return elementListed(status, listed, logText);
    return listed || refuse(absent());
}

bool ControllerAccess8::openDrive(const char* name, std::uint16_t& deviceId, Status badId)
{
    const bool opened =
        openListed(name, idwidth::GEN8_DEVICE, m_table->getGen8PhysicalDrivesList, ALL_DRIVES, deviceId, badId,
                   "ControllerAccess8:openDrive:getGen8PhysicalDrivesList:nRetValue:%1%");
    // Recorded only once the drive is found; from then on commandFailed hands it to the error
    // report as the element concerned.
    if (opened) names(NamedElement::PHYSICAL_DRIVE, deviceId);
    return opened;
}

bool ControllerAccess8::openLogicalDrive(const char* name, std::uint16_t& targetId, Status badId)
{
    const bool opened =
        openListed(name, idwidth::GEN8_TARGET, m_table->getGen8LogicalDriveList, ALL_LOGICAL_DRIVES, targetId,
                   badId, "ControllerAccess8:openLogicalDrive:getGen8LogicalDriveList:nRetValue:%1%");
    if (opened) names(NamedElement::VIRTUAL_DRIVE, targetId);
    return opened;
}

// Three tests in turn: the controller's drive list, the kind of device, and the enclosure named in
// the query. The later ones can only narrow what the list allowed.
bool ControllerAccess8::listsDrive(std::uint16_t deviceId)
{
    // Kept as a function because it is given the response to answer in: it must run only when the
    // drive is in fact refused.
    const auto absent = [this] {
        return answers::notFound(response(), requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
    };
    if (!findInList(m_table->getGen8PhysicalDrivesList, ALL_DRIVES, deviceId,
                    "ControllerAccess8:listsDrive:getGen8PhysicalDrivesList:nRetValue:%1%", absent))
        return false;
    if (m_table->getGen8PhysicalDriveInfo == nullptr) return true;
    // A block of its own: the caller's keeps the results it read before.
    // A read that fails decides nothing here; the route's own read of the
    // drive reports it.
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> own = blockLike(m_parameters);
    own->secondId = deviceId;
    const int status = m_table->getGen8PhysicalDriveInfo(own.get());
    const void* info = own->results[DRIVE_STATIC];
    // Statuses 0 and 1 both go on to the checks below; with 2 or more, or without a static record,
    // being in the list is enough.
    if (status > 1 || info == nullptr) return true;
    if (!shownAsDrive(info, own->results[DRIVE_STATIC_VALID])) return refuse(absent());
    std::uint32_t enclosure = NO_ENCLOSURE_CONTEXT;
    // The refusal is already set by readEnclosureContext, so nothing is added to it here.
    if (!readEnclosureContext(enclosure)) return false;
    return enclosure == NO_ENCLOSURE_CONTEXT || pathThrough(own->results[DRIVE_PATHS], enclosure) ||
           refuse(absent());
}

bool ControllerAccess8::readEnclosureContext(std::uint32_t& enclosure)
{
    enclosure = NO_ENCLOSURE_CONTEXT;
    const http::HTTPCommand* command = plugin().getHTTPCommand();
    // True here does not mean that an enclosure was named: callers compare the value with
    // NO_ENCLOSURE_CONTEXT, as listsDrive does.
    if (command == nullptr || !queryHas(command, "enclid")) return true;
    return parseElementId(queryText(command, "enclid"), idwidth::GEN8_ENCLOSURE_CONTEXT, enclosure) ||
           refuse(answers::invalidQueryParameter(response()));
}

bool ControllerAccess8::listsLogicalDrive(std::uint16_t targetId)
{
    return findInList(m_table->getGen8LogicalDriveList, ALL_LOGICAL_DRIVES, targetId,
                      "ControllerAccess8:listsLogicalDrive:getGen8LogicalDriveList:nRetValue:%1%",
                      [this] { return answers::elementNotFound(response(), "Logical Drive"); });
}

bool ControllerAccess8::openEnclosureSlot(std::uint16_t enclosureId, const char* name, std::uint32_t& slot)
{
    // The order matters: the slot id is filled by the first call before the second compares it
    // with the enclosure's slot count.
    return readElementId(name, idwidth::SLOT, slot) && listsEnclosureSlot(enclosureId, &slot);
}

bool ControllerAccess8::listsEnclosure(std::uint16_t enclosureId) { return listsEnclosureSlot(enclosureId, nullptr); }

bool ControllerAccess8::listsEnclosureSlot(std::uint16_t enclosureId, const std::uint32_t* slot)
{
    namespace en = records::qx8_encl_entry;
    if (enclosureId == NO_ENCLOSURE_ID) return true;
    if (m_table->genGen8EnclosureList == nullptr) return repositoryMissing();
    // A block of its own: the caller's keeps the results it read before.
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> own = blockLike(m_parameters);
    // Every enclosure is asked for and the wanted one is searched for below by its persistent id.
    own->secondId = enclosure8::EVERY_ENCLOSURE;
    const int status = m_table->genGen8EnclosureList(own.get());
    if (status != 0) {
        // A failed list is first checked against the controller list: a controller that is not
        // there gets the not-found answer, and only a listed one gets the command's failure
        // report.
        if (!controllerListed()) return refuse(answers::notFound(response(), requestUri()));
        return refuse(commandFailed(status, "ControllerAccess8:listsEnclosureSlot:genGen8EnclList:nRetValue:%1%",
                                    own.get()));
    }
    const enclosure8::EnclosureLists lists(*own);
    for (std::uint32_t i = 0; i < lists.enclosures.count(); ++i) {
        const unsigned char* e = lists.enclosures.at(i);
        if (records::get(e, en::persistentId) != enclosureId) continue;
        const std::uint64_t count = records::get(e, en::slotCount);
        // Slot ids count from 0: with a count of 24, slot 23 is found and slot 24 is not. An
        // unknown count accepts whatever slot id was read.
        if (slot == nullptr || count == en::COUNT_UNKNOWN || *slot < count) return true;
        // The first entry with the id decides; later entries are not looked at, and the request
        // ends in the not-found answer.
        break;
    }
    return refuse(answers::notFound(response(), requestUri()));
}

bool ControllerAccess8::readControllerInfo(const char* logText)
{
    // Only 0 passes here, unlike the drive read in listsDrive, which also goes on with 1.
    const int status = m_table->getGen8ControllerInfo(&m_parameters);
    return status == 0 || refuse(commandFailed(status, logText));
}

ControllerAccess8::Status ControllerAccess8::commandFailed(int status, const char* logText)
{
    return commandFailed(status, logText, &m_parameters);
}

ControllerAccess8::Status ControllerAccess8::commandFailed(int status, const char* logText,
                                                         _COMMAND_HELPER_8_PARAMETERS* block)
{
    utils::formatted_log_t(ERROR, logText) % status;
    // The block has to be as the failing call left it: clearing it or making another call on it
    // first would change what the report is built from.
    const ErrorHandler::Report report = ErrorHandler::failureReport(block, status, m_element);
    answers::setStatus(response(), report.code, report.text);
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

void fillBlock(_COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t controllerId, const std::string& server,
               const std::string& session)
{
    std::memset(&block, 0, sizeof block);
    block.controllerId = controllerId;
    copyText(block.serverId, server);
    copyText(block.session, session);
}

std::string functionAddress(const void* functionInfo)
{
    namespace fi = records::qx8_ctrl_func_info;
    const auto field = [&](const records::Field& f) { return unsigned(records::get(functionInfo, f)); };
    char text[32];
    // Segment 0, bus 0x3b, device 0, function 1 gives "0x0000:3b:00:1"; the function is not
    // padded. The fields are cast to unsigned above because %x takes that type.
    std::snprintf(text, sizeof text, "0x%04x:%02x:%02x:%0x", field(fi::pciSegment), field(fi::bus), field(fi::device),
                  field(fi::function));
    return text;
}

bool multifunction(const void* staticInfo)
{
    return staticInfo != nullptr && records::get(staticInfo, records::qx8_ctrl_static_info::supportMultiFunction) != 0;
}

void fillLike(_COMMAND_HELPER_8_PARAMETERS& block, const _COMMAND_HELPER_8_PARAMETERS& request)
{
    // Zeroing comes first, so request must be a different block or its ids would be lost. It also
    // drops the result pointers in block: buffers still needed have to be copied out before, as
    // AnswerReads::read does.
    std::memset(&block, 0, sizeof block);
    block.controllerId = request.controllerId;
    std::memcpy(block.serverId, request.serverId, sizeof block.serverId);
    std::memcpy(block.session, request.session, sizeof block.session);
}

bool shownAsDrive(const void* staticInfo, const void* staticValid)
{
    namespace si = records::qx8_pd_static_info;
    // The device type counts only when the validity record marks it as filled in; otherwise the
    // device is shown, so listsDrive does not refuse a drive for lack of information.
    if (staticInfo == nullptr || staticValid == nullptr || records::get(staticValid, si::deviceType) == 0) return true;
    const auto type = std::uint8_t(records::get(staticInfo, si::deviceType));
    return type == enclosure8::DEVICE_DISK || type == enclosure8::DEVICE_TAPE || type == enclosure8::DEVICE_ZONED;
}

// NO_ENCLOSURE_CONTEXT also answers false here, which is why listsDrive tests for it before
// calling.
bool pathThrough(const void* paths, std::uint32_t enclosure)
{
    namespace path = records::qx8_pd_path_info;
    // A path outside every enclosure names none.
    if (paths == nullptr || enclosure >= NO_ENCLOSURE_ID) return false;
    const records::ListView list(paths, path::SIZE, records::lists::GEN8_ARRAY, path::entry::SIZE);
    // One matching path is enough, so a drive reached through two enclosures is found under
    // either; entries not marked valid are passed over.
    for (std::uint32_t i = 0; i < records::gen8Present(list); ++i)
        if (records::get(list[i], path::entry::valid) != 0 && records::get(list[i], path::entry::enclosure) == enclosure)
            return true;
    return false;
}

std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> blockLike(const _COMMAND_HELPER_8_PARAMETERS& request)
{
    // The caller owns the block but the pointer frees only the block itself, not the buffers in
    // its results; queryListed gives its bitmap back separately.
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> own(new _COMMAND_HELPER_8_PARAMETERS());
    fillLike(*own, request);
    return own;
}

}  // namespace gen8
}  // namespace plugins
