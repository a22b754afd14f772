// A Gen8 controller's snapdumps: their list with the actions offered, and
// their download (chosen ones, all of them after a new one is made, or a
// new one alone) into one file each, several of them also in one archive;
// and clearing them.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ArchiveRun.h"
#include "libwebplugins/kit/DiagnosticFileWriters.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace se = records::qx8_snapdump_entry;
namespace ch = records::qx8_snapdump_chunk;
namespace sp = records::qx8_snapdump_properties;
typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const char* const SNAPDUMP_TAIL = "/snapdump/operations/REPORT";
const std::uint64_t SINCE_START_UP_TO = 946079999999ULL;
const std::uint32_t CHUNK = 32768;
const int NOT_AVAILABLE = 149;
// A request names at most this many snapdumps.
const std::size_t MOST_IDS = 255;
const std::uint32_t NO_FUNCTION = 500;
const std::uint8_t EXTENDED_TTY = 2;

struct Entry {
    std::uint32_t id;
    std::uint32_t size;
    std::uint64_t time;
    std::uint8_t trigger;
};

std::string listTime(std::uint64_t t)
{
    if (t > SINCE_START_UP_TO) return utils::DateTime::getGen8RFC3339Time(long(t / 1000));
    char text[32];
    std::snprintf(text, sizeof text, "0x%x", unsigned(t & 0xFFFFFFFFu));
    return std::string(text) + " seconds from Reboot";
}

std::string digitsOf(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c != '-' && c != 'T' && c != ':') digits += c;
    return digits;
}

std::string fileTime(std::uint64_t t)
{
    if (t <= SINCE_START_UP_TO) return listTime(t);
    const struct tm* when = utils::Conversion::rtcToTimePtr1970(t / 1000);
    if (when == nullptr) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", when->tm_year + 1900, when->tm_mon + 1, when->tm_mday,
                  when->tm_hour, when->tm_min, when->tm_sec);
    return text;
}

// The stored snapdumps; false when the list cannot be read.
bool readList(gen8::ControllerAccess8& access, std::vector<Entry>& entries)
{
    entries.clear();
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block = gen8::blockLike(access.parameters());
    const int status = access.table().readGen8ControllerSnapdumpInfo(block.get());
    void* list = block->results[0];
    if (status == 0 && list != nullptr) {
        const records::ListView view = records::gen8List(list, se::SIZE);
        for (std::uint32_t i = 0; i < view.size(); ++i)
            entries.push_back({std::uint32_t(records::get(view[i], se::id)), std::uint32_t(records::get(view[i], se::size)),
                               records::get(view[i], se::time), std::uint8_t(records::get(view[i], se::trigger))});
    }
    if (list != nullptr) access.table().freeGen8HelperMem(list);
    return status == 0;
}

json::Object sizeInBytes(double bytes)
{
    json::Object size;
    size["value"] = bytes;
    size["unit"] = "BYTES";
    return size;
}

// "info" and "latestId" of the stored snapdumps, for a download of all.
void snapDumpList(const std::vector<Entry>& entries, json::Object& out)
{
    if (entries.empty()) return;
    json::Array info;
    double latest = 0;
    for (const Entry& e : entries) {
        json::Object item;
        item["id"] = double(e.id);
        item["size"] = sizeInBytes(e.size);
        item["time"] = listTime(e.time);
        info.Insert(item);
        if (e.time >= 1000) latest = e.id;
    }
    out["info"] = info;
    out["latestId"] = latest;
}

// The snapdumps of ids, each into a file of its own, several also into one
// archive; the answer names the last file, or the archive. A failure is
// raised as the plugin's exception, or answered (false) when a file
// cannot be made.
bool downloadSnapDump(gen8::ControllerAccess8& access, const std::vector<std::uint32_t>& ids, const std::string& tag,
                      http::HTTPCommand& command, json::Object& response)
{
    if (ids.empty()) return true;
    std::vector<Entry> catalogue;
    readList(access, catalogue);
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block = gen8::blockLike(access.parameters());
    std::vector<unsigned char> request(ch::SIZE), data(ch::DATA + CHUNK);
    std::vector<std::string> names;
    std::vector<std::string> runs;  // the offers' runs of names
    // Dump files already offered go again when the download ends early.
    struct Withdrawn {
        std::vector<std::string>& names;
        std::vector<std::string>& runs;
        ~Withdrawn()
        {
            for (std::size_t i = 0; i < names.size(); ++i) downloads::withdraw(names[i], runs[i]);
        }
    } written{names, runs};
    json::Object value;
    std::string location;
    for (std::uint32_t id : ids) {
        auto found = std::find_if(catalogue.begin(), catalogue.end(), [&](const Entry& e) { return e.id == id; });
        const std::uint32_t size = found == catalogue.end() ? 0 : found->size;
        const std::string time =
            found == catalogue.end() ? digitsOf(utils::DateTime::getCurrentDateTime()) : fileTime(found->time);
        std::string name = "snapdump_" + tag + "_id" + std::to_string(id) + "_" + digitsOf(time) + ".zip";
        utils::StringHelper::to_lower(name);
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        BinaryReportFile file;
        if (!DiagnosticFileWriter::gen8().createBinaryFile(name, file)) return false;
        std::uint32_t offset = 0;
        do {
            std::fill(request.begin(), request.end(), 0);
            std::fill(data.begin(), data.end(), 0);
            records::put(request.data(), ch::offset, offset);
            records::put(request.data(), ch::length, CHUNK);
            records::put(request.data(), ch::id, id);
            for (int i = 2; i < 16; ++i) block->results[i] = nullptr;
            block->results[0] = request.data();
            block->results[1] = data.data();
            const int status = access.table().readGen8ControllerSnapdumpData(block.get());
            block->results[0] = block->results[1] = nullptr;
            if (status == NOT_AVAILABLE) {
                utils::formatted_log_t(DEBUG, "QFI_STAT_SNAPDUMP_NOT_AVAILABLE");
                throw utils::PluginException(ZSRC, __LINE__, "Snap Dump not available ", NOT_AVAILABLE);
            }
            const std::uint32_t answered = std::uint32_t(records::get(data.data(), ch::answered));
            const std::uint32_t got = std::min(answered > ch::DATA ? answered - ch::DATA : 0, CHUNK);
            // A chunk that brings nothing while bytes remain would be asked
            // for again without end.
            if (status != 0 || (got == 0 && offset < size))
                throw utils::PluginException(ZSRC, __LINE__, "readSnapDumpData failed ", status != 0 ? unsigned(status) : 1u);
            file.stream().write(reinterpret_cast<const char*>(data.data() + ch::DATA), got);
            offset += got;
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::downloadSnapDump: offset:%1% size:%2%") % offset % size;
        } while (offset < size);
        utils::formatted_log_t(DEBUG, "Closing snapdump file after writes are over");
        unsigned int written = 0;
        if (!file.offer(written)) return false;
        pauseAfterDump(5);
        unsigned short shown = 0;
        std::string unit;
        utils::Conversion::convertSizeFromBytes(written, shown, unit);
        value = json::Object();
        value["self"] = elementLink(access.requestUri(), "SNAP-DUMP");
        value["properties"]["size"]["value"] = double(shown);
        value["properties"]["size"]["unit"] = unit;
        location = downloads::forRun(uris::download(access.serverId(), file.name()), file.run());
        names.push_back(file.name());
        runs.push_back(file.run());
    }
    if (names.size() < 2) {
        // The one dump is the download: it stays on offer.
        names.clear();
        runs.clear();
    } else {
        const std::string archive = tag + "_reports.zip";
        std::string run;
        const bool packed = downloads::packOffers(names, runs, archive, &run);
        names.clear();
        runs.clear();
        if (!packed) return false;
        location = downloads::forRun(uris::download(access.serverId(), archive), run);
    }
    value["properties"]["location"] = location;
    command.setResponseHeader("Location", location);
    response["value"] = value;
    return true;
}

std::vector<std::uint32_t> idsOfInfo(const json::UnknownElement& info)
{
    std::vector<std::uint32_t> ids;
    if (info.type() != json::Type::Array) return ids;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(info)) {
        double id = 0;
        if (e.type() == json::Type::Object) {
            const json::Object& o = e;
            auto found = o.Find("id");
            if (found != o.End() && found->element.type() == json::Type::Number)
                id = static_cast<const json::Number&>(found->element).Value();
        }
        ids.push_back(id >= 0 && id < 4294967296.0 ? std::uint32_t(id) : 0);
    }
    return ids;
}

// What the controller's snapshot-dump properties offer; nothing where
// they cannot be read.
struct Offers {
    bool clear = false, onDemand = false, extendedTty = false;
};
Offers readOffers(gen8::ControllerAccess8& access)
{
    unsigned char properties[3][sp::SIZE] = {};
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    void* kept[3] = {block.results[0], block.results[1], block.results[2]};
    for (int i = 0; i < 3; ++i) block.results[i] = properties[i];
    const bool read = access.table().getGen8ControllerSnapdumpProperties(&block) == 0;
    for (int i = 0; i < 3; ++i) block.results[i] = kept[i];
    Offers offers;
    if (!read) return offers;
    offers.clear = records::get(properties[0], sp::clearOffered) != 0;
    offers.onDemand = records::get(properties[0], sp::onDemand) != 0;
    offers.extendedTty = records::get(properties[0], sp::extendedTty) != 0;
    return offers;
}

}  // namespace

Status ControllerGen8OperationsPlugin::getgen8SnapDumpReportInfo(const RestParams& params, const json::Object&,
                                                                 json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::getGen8SnapDumpReportInfo::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        const bool supported =
            records::get(access.parameters().results[0], records::qx8_ctrl_static_info::supportSnapDump) != 0;
        std::vector<Entry> entries;
        if (supported) readList(access, entries);
        json::Array info;
        for (const Entry& e : entries) {
            json::Object item;
            item["id"] = double(e.id);
            item["size"] = sizeInBytes(e.size);
            item["time"] = listTime(e.time);
            item["triggerType"] = e.trigger == 0 ? "UNKNOWN" : e.trigger == 1 ? "FW" : e.trigger == 2 ? "onDemand" : "hostDiag";
            info.Insert(item);
        }
        const Offers offers = readOffers(access);
        OperationDescriptor report(access.requestUri(), uriCutAt(access.requestUri(), SNAPDUMP_TAIL), "SNAP-DUMP",
                                   "REPORT");
        report.actions = rules::gen8SnapDumps(offers.clear, offers.onDemand, !info.Empty());
        report.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        if (!info.Empty()) report.parameters["info"] = info;
        json::Object value = report.value();
        static_cast<json::Object&>(value["properties"])["extendedtty"] = offers.extendedTty;
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

Status ControllerGen8OperationsPlugin::postgen8SnapDumpReportInfo(const RestParams& params, const json::Object& request,
                                                                  json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::postGen8SnapDumpReportInfo::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const void* staticInfo = block.results[0];
        const bool prepared = block.results[1] != nullptr &&
                              records::get(block.results[1], records::qx8_ctrl_dynamic_info::snapdumpPrepareReady) != 0;
        const std::string tag =
            utils::Conversion::U64ToHexString(records::get(staticInfo, records::qx8_ctrl_static_info::sasAddress));
        std::uint32_t function = NO_FUNCTION;
        double extended = 0;
        if (records::get(staticInfo, records::qx8_ctrl_static_info::supportMultiFunction) != 0) {
            const json::UnknownElement* f = answerMembers::find(request, {"physicalFunction"});
            if (f != nullptr && f->type() == json::Type::Number) {
                const double n = static_cast<const json::Number&>(*f).Value();
                if (!(n >= 0 && n <= 0xFF) && n != NO_FUNCTION) return answers::invalidUriParameter(response);
                function = std::uint32_t(n);
            }
            const json::UnknownElement* e = answerMembers::find(request, {"extendedtty"});
            if (e != nullptr && e->type() == json::Type::Number) extended = static_cast<const json::Number&>(*e).Value();
        }
        const json::UnknownElement* action = answerMembers::find(request, {"action"});
        const std::string name =
            action != nullptr && action->type() == json::Type::String ? static_cast<const json::String&>(*action).Value() : "";
        // What the descriptor does not offer is not asked of the controller.
        {
            std::vector<Entry> kept;
            if (records::get(staticInfo, records::qx8_ctrl_static_info::supportSnapDump) != 0) readList(access, kept);
            const Offers offers = readOffers(access);
            if (!rules::allows(rules::gen8SnapDumps(offers.clear, offers.onDemand, !kept.empty()),
                               rules::snapDumpRuleOf(name)))
                return answers::actionNotTaken(response);
        }

        auto download = [&](const std::vector<std::uint32_t>& ids) -> Status {
            if (ids.size() > MOST_IDS) return answers::invalidUriParameter(response);
            if (!downloadSnapDump(access, ids, tag, *getHTTPCommand(), response)) return answers::operationFailed(response);
            answers::successFirst(response);
            return OK;
        };
        // A made dump's record, released on every path.
        auto make = [&](bool withFunction) -> int {
            for (void*& r : block.results) r = nullptr;
            block.inputs[4] = extended != 0 ? EXTENDED_TTY : 0;
            const int status = withFunction ? table.generateGen8OnDemandSnapDumpDataWithPF(&block)
                                            : table.generateGen8OnDemandSnapDumpData(&block);
            return status;
        };
        auto madeId = [&](std::uint32_t& id) {
            void* record = block.results[0];
            block.results[0] = nullptr;
            const bool made = record != nullptr && records::get(record, records::qx8_snapdump_made::count) != 0;
            if (made) id = std::uint32_t(records::get(record, records::qx8_snapdump_made::id));
            if (record != nullptr) table.freeGen8HelperMem(record);
            return made;
        };

        if (name == "DOWNLOAD-ALL") {
            utils::formatted_log_t(DEBUG, "CtrlOperPl:postSnapDumpReport:snapdump-download - all");
            const int status = make(false);
            std::uint32_t id = 0;
            madeId(id);
            if (status != 0) {
                utils::formatted_log_t(DEBUG, "CtrlOperPl:postSnapDumpReport:snapdump-download - failed generate");
                return access.commandFailed(status, "CtrlG8Ops::postGen8SnapDumpReportInfo::generate failed:nRetValue:%1%");
            }
            std::vector<Entry> entries;
            readList(access, entries);
            json::Object list;
            snapDumpList(entries, list);
            return download(list.Has("info") ? idsOfInfo(list["info"]) : std::vector<std::uint32_t>());
        }
        if (name == "CREATE") {
            unsigned char properties[3][sp::SIZE] = {};
            for (int i = 0; i < 3; ++i) block.results[i] = properties[i];
            const int read = table.getGen8ControllerSnapdumpProperties(&block);
            for (int i = 0; i < 3; ++i) block.results[i] = nullptr;
            utils::formatted_log_t(DEBUG, "CtrlOperPl:postSnapDumpReport:- create getGen8ControllerSnapdumpProperties "
                                          "returned  %1%") %
                read;
            const bool prepare =
                read == 0 && records::get(properties[1], sp::prepare) != 0 && records::get(properties[0], sp::prepare) != 0;
            if (prepare && !prepared) {
                block.inputs[4] = 0;
                if (table.prepareGen8OnDemandSnapDumpData(&block) != 0) {
                    block.inputs[4] = 1;
                    table.prepareGen8OnDemandSnapDumpData(&block);
                }
            }
            const int status = make(function != NO_FUNCTION);
            std::uint32_t id = 0;
            const bool made = madeId(id);
            if (status != 0 || !made)
                return access.commandFailed(status != 0 ? status : 1,
                                            "CtrlG8Ops::postGen8SnapDumpReportInfo::generate failed:nRetValue:%1%");
            return download({id});
        }
        if (name == "DOWNLOAD") {
            const json::UnknownElement* p = answerMembers::find(request, {"parameters"});
            std::vector<std::uint32_t> ids;
            if (p != nullptr && p->type() == json::Type::Object) {
                const json::UnknownElement* info = answerMembers::find(static_cast<const json::Object&>(*p), {"info"});
                if (info != nullptr) ids = idsOfInfo(*info);
            }
            return download(ids);
        }
        if (name == "CLEAR") {
            block.results[0] = nullptr;
            const int status = table.clearGen8ControllerSnapdumpData(&block);
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops::postGen8SnapDumpReportInfo::clear failed:nRetValue:%1%");
            return answers::success(response);
        }
        return answers::actionNotTaken(response);
    });
}

}  // namespace plugins
