// The corpus walk: a table of the server-level routes, one of the walks of
// a controller's elements, and one writer that saves an answer and lists
// it in the index.

#include "libwebplugins/kit/SchemaCorpus.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

#include "libsysbase/AtomicFile.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {
namespace corpus {

const Generation OLDER = {"gen7", "GEN7", "schemaList7_GET"};
const Generation NEWER = {"gen8", "GEN8", "schemaList_GET"};

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

// The roots the index names are those of the front web server's publishing
// of the report folder, not this server's own prefix or port.
const char* const PUBLISHED_HOST_PORT = ":2463";
const char* const PUBLISHED_TREE = "orvane/storage/qx/api/1.0";
const char* const PUBLISHED_SCHEMAS = "/orvane/storage/qx/api-schemas/1.0";

// A server-level route: "/1.0/" root "/" server leaf, saved as "/" root "/"
// folder leaf ".json".
struct ServerStep {
    const char* root;
    const char* leaf;
    const char* description;
    const char* schema;
    const char* failed;
};
const ServerStep SERVER_STEPS[] = {
    {"servers", "", "GET system", "/system-schema.json",
     "CtrlsPl:getServerCorpus:Server response failed. Server ID: %1%"},
    {"serverdetail", "", "GET systemdetail", "/systemdetail-schema.json",
     "CtrlsPl:getServerCorpus:ServerDetail response failed. Server ID: %1%"},
    {"servers", "/login", "GET login-info", "/login-info-schema.json",
     "CtrlsPl:getServerCorpus:Login response failed. Server ID: %1%"},
    {"servers", "/session", "GET session", "/session-schema.json",
     "CtrlsPl:getServerCorpus:SESSION response failed. Server ID: %1%"},
    {"servers", "/version", "GET version", "/version-schema.json",
     "CtrlsPl:getServerCorpus:Version response failed. Server ID: %1%"},
    {"servers", "/versions", "GET versions", "/versions-schema.json",
     "CtrlsPl:getServerCorpus:Versions response failed. Server ID: %1%"},
    {"servers", "/users", "GET users", "/users-schema.json",
     "CtrlsPl:getServerCorpus:USERS response failed. Server ID: %1%"},
    {"servers", "/alertConfiguration", "GET alertConfiguration", "/alertConfiguration-schema.json",
     "CtrlsPl:getServerCorpus:MONITOR_CONFIG response failed. Server ID: %1%"},
};

// How deep a walk of a controller's element goes: the one answer, a list
// and its items, or also each item's operation list and operations.
enum Shape { SINGLE, LIST, LIST_WITH_OPERATIONS };

// Which descriptors of an item's operation list are the item's own.
enum KindMember { UPON_TYPE, OPERATION_TYPE };

struct ElementWalk {
    const char* name;
    const char* uriKey;  // the controller's "uris" member that must name it; none: always walked
    const char* word;    // the route's last segment, and the file's and folder's name
    Shape shape;
    const char* listDescription;
    const char* listSchema;
    const char* itemDescription;
    const char* itemSchema;
    KindMember kindMember;
    const char* kind;
    const char* listFailed;
    const char* itemFailed;
    const char* operationsFailed;
    const char* operationFailed;
};

// In the order they run. The lanes' descriptors name the lane (not the
// element kind) as what they act on, so they are told by their type.
const ElementWalk ELEMENT_WALKS[] = {
    {"dumpPhysicalDiskDetails", nullptr, "physicalDevices", LIST_WITH_OPERATIONS, "GET physicalDevices",
     "/physicalDevices-schema.json", "GET physicalDevice", "/physicalDevice-schema.json", UPON_TYPE, "PHYSICAL-DEVICE",
     "CtrlsPl:dumpPDDetails:PDs response failed. controllerID: %1%",
     "CtrlsPl:dumpPDDetails:PD response failed. PD ID: %1%",
     "CtrlsPl:dumpPDDetails:PD Operations response failed. PD ID: %1%",
     "CtrlsPl:dumpPDDetails:PD Operation response failed. operation: %1%"},
    {"dumpVirtualDiskDetails", "virtualDrives", "virtualDrives", LIST_WITH_OPERATIONS, "GET virtualDrives",
     "/virtualDrives-schema.json", "GET virtualDrive", "/virtualDrive-schema.json", UPON_TYPE, "VIRTUAL-DRIVE",
     "CtrlsPl:dumpVDDetails:VDs response failed. controllerID: %1%",
     "CtrlsPl:dumpVDDetails:Ctrl response failed.CtrlID: %1%",
     "CtrlsPl:dumpVDDetails:Ctrl Operations response failed. CtrlID: %1%",
     "CtrlsPl:dumpVDDetails:VD Operation response failed. operation: %1%"},
    {"dumpDriveGroupsDetails", "driveGroups", "driveGroups", LIST_WITH_OPERATIONS, "GET driveGroups",
     "/driveGroups-schema.json", "GET driveGroup", "/driveGroup-schema.json", UPON_TYPE, "DRIVE-GROUP",
     "CtrlsPl:dumpDGsDetails:DGs response failed. controllerID: %1%",
     "CtrlsPl:dumpDGsDetails:Ctrl response failed. CtrlID: %1%",
     "CtrlsPl:dumpDGsDetails:Ctrl Operations response failed. CtrlID: %1%",
     "CtrlsPl:dumpDGsDetails:DG Operation response failed. operation: %1%"},
    {"dumpEnclosuresDetails", "enclosures", "enclosures", LIST, "GET enclosures", "/enclosures-schema.json",
     "GET enclosure", "/enclosure-schema.json", UPON_TYPE, nullptr,
     "CtrlsPl:dumpEnclsDetails:enclosures response failed. ControllerID: %1%",
     "CtrlsPl:dumpEnclsDetails:Ctrl response failed. Ctrl ID: %1%", nullptr, nullptr},
    {"dumpEnergyPackDetails", "energypack", "energypack", SINGLE, "GET energypack", "/energypack-schema.json", nullptr,
     nullptr, UPON_TYPE, nullptr, "CtrlsPl:dumpEnergyPackDetails:response failed. ControllerID: %1%", nullptr, nullptr,
     nullptr},
    {"dumpFreeSpacesDetails", "freeSpaces", "freeSpaces", LIST, "GET freeSpaces", "/freeSpaces-schema.json",
     "GET freeSpace", "/freeSpace-schema.json", UPON_TYPE, nullptr,
     "CtrlsPl:dumpFreeSpacesDetails:freespace response failed.for ControllerID: %1%",
     "CtrlsPl:dumpFreeSpacesDetails:Controller response failed. FreeSpaces ID: %1%", nullptr, nullptr},
    {"dumpConfigurationDetails", "configuration", "configuration", SINGLE, "GET configuration",
     "/configuration-schema.json", nullptr, nullptr, UPON_TYPE, nullptr,
     "CtrlsPl:dumpConfigDetails:configuration response failed. ControllerID: %1%", nullptr, nullptr, nullptr},
    {"dumpConfigurationServiceDetails", "configurationService", "configurationService", SINGLE,
     "GET controllerConfigurationService", "/controllerConfigurationService-schema.json", nullptr, nullptr, UPON_TYPE,
     nullptr, "CtrlsPl:dumpConfigServiceDetails:CONFIGURATION_SERVICE response failed for ControllerID: %1%", nullptr,
     nullptr, nullptr},
    {"dumpForeignConfigurationDetails", "foreignConfiguration", "foreignConfiguration", SINGLE,
     "GET foreign-configuration", "/configuration-schema.json", nullptr, nullptr, UPON_TYPE, nullptr,
     "CtrlsPl:dumpForeignConfigDetails:FOREIGN_CONFIGURATION response failed. ControllerID: %1%", nullptr, nullptr,
     nullptr},
    {"dumpSparesDetails", "spares", "spares", LIST, "GET spares", "/spares-schema.json", "GET spare",
     "/spare-schema.json", UPON_TYPE, nullptr, "CtrlsPl:dumpSparesDetails:SPARES response failed. ControllerID: %1%",
     "CtrlsPl:dumpSparesDetails:Ctrl response failed for CtrlID: %1%", nullptr, nullptr},
    {"dumpEventsDetails", "events", "eventhistory", SINGLE, "GET event-history", "/events-schema.json", nullptr,
     nullptr, UPON_TYPE, nullptr, "CtrlsPl:dumpEventsDetails:EVENT_HISTORY response failed for CtrlID: %1%", nullptr,
     nullptr, nullptr},
    {"dumpConnectorsDetails", "connectors", "connectors", LIST, "GET connectors", "/connectors-schema.json",
     "GET connector", "/connector-schema.json", UPON_TYPE, nullptr,
     "CtrlsPl:dumpConnectorsDetails:CONNECTORS response failed for CtrlID: %1%",
     "CtrlsPl:dumpConnectorsDetails:Ctrl response failed. CtrlID: %1%", nullptr, nullptr},
    {"dumpPhysDetails", "phys", "phys", LIST_WITH_OPERATIONS, "GET phys", "/phys-schema.json", "GET phy",
     "/phy-schema.json", UPON_TYPE, "PHY", "CtrlsPl:dumpPhysDetails:PHYS response failed for CtrlID: %1%",
     "CtrlsPl:dumpPhysDetails:Ctrl response failed. for CtrlID: %1%",
     "CtrlsPl:dumpPhysDetails:Ctrl Operations response failed for CtrlID: %1%",
     "CtrlsPl:dumpPhysDetails:PHYS Operation response failed: %1%"},
    {"dumpAlarmDetails", "alarm", "alarm", SINGLE, "GET alarm", "/alarm-schema.json", nullptr, nullptr, UPON_TYPE,
     nullptr, "CtrlsPl:dumpAlarmDetails:ALARM response failed for ControllerID: %1%", nullptr, nullptr, nullptr},
    {"dumpLanesDetails", "lanes", "lanes", LIST_WITH_OPERATIONS, "GET lanes", "/lanes-schema.json", "GET lane",
     "/lane-schema.json", OPERATION_TYPE, "LANE-SPEED",
     "CtrlsPl:dumpLanesDetails:LANES response failed for controllerID: %1%",
     "CtrlsPl:dumpLanesDetails:Ctrl response failed for CtrlID: %1%",
     "CtrlsPl:dumpLanesDetails:Ctrl Opers response failed CtrlID: %1%",
     "CtrlsPl:dumpLanesDetails:LANES Operation response failed: %1%"},
};

// An id or type taken from an answer names a file or folder of the tree:
// one that would lead out of its folder is not written.
bool isPathPiece(const std::string& text)
{
    return text != "." && text != ".." && text.find('/') == std::string::npos && text.find('\0') == std::string::npos;
}

// Whether an item has an operation list to walk: one whose operations link
// names a single operation instead (an older controller's lane names only
// its LANE-SPEED) has none, and asking for it is no failure to log. An
// item that names no link is asked all the same.
bool namesOperationList(const json::Object& item)
{
    std::string link = answerMembers::text(item, {"value", "uris", "operations"});
    link = link.substr(0, link.find('?'));
    if (link.empty() || utils::StringHelper::ends_with(link, "/operations")) return true;
    utils::formatted_log_t(DEBUG, "CtrlsPl:getServerCorpus:no operation list below %1%") % link;
    return false;
}

// Whether the plain file at path holds exactly text.
bool holds(const std::string& path, const std::string& text)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) != text.size())
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string held(text.size(), '\0');
    if (!text.empty()) in.read(&held[0], static_cast<std::streamsize>(held.size()));
    return in && held == text;
}

// One run: the tree's root, the index's entries, and the writer.
class Walk {
public:
    Walk(const BasePlugin& plugin, const Generation& generation, const std::string& server)
        : m_plugin(plugin),
          m_generation(generation),
          m_server(server),
          m_folder(utils::StringHelper::SetFolderName(server))
    {
        std::string home;
        utils::System::get_instance()->getZaltraHomePath(home);
        if (!home.empty())
            utils::formatted_log_t(DEBUG, "CtrlsPl:getServerCorpus:using standared location %1%") % home;
        else
            utils::formatted_log_t(DEBUG, "CtrlsPl:getServerCorpus:using defalut location %1%") % "../report/";
        std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        if (!prefix.empty() && prefix[0] != '/') prefix = "/" + prefix;
        m_root = downloads::reportFolder() + generation.baseFolder + prefix + "/1.0";
    }

    const std::string& folder() const { return m_folder; }
    json::Array& apis() { return m_apis; }
    const std::string& root() const { return m_root; }

    void run()
    {
        for (const ServerStep& step : SERVER_STEPS) {
            json::Object answer;
            if (!fetched("/1.0/" + std::string(step.root) + "/" + m_server + step.leaf, answer, step.failed,
                         m_folder))
                continue;
            save("/" + std::string(step.root) + "/" + m_folder + step.leaf + ".json", answer, step.description,
                 step.schema);
        }
        json::Object list;
        if (get("/1.0/servers/" + m_server + "/controllers", list) == OK)
            save(serverFolder() + "/controllers/" + m_generation.segment + ".json", list, "GET controllers",
                 "/controllers-schema.json");
        else
            utils::formatted_log_t(ERROR, "CtrlsPl:getServerCorpus:Controllers response failed. Server ID: %1%") %
                m_folder;
        const std::string ofGeneration = std::string("/controllers/") + m_generation.segment + "/";
        for (const json::UnknownElement& controller : answerMembers::array(list, {"values"}))
            if (answerMembers::text(controller, {"self", "uri"}).find(ofGeneration) != std::string::npos)
                walkController(controller);
    }

    std::string serverFolder() const { return "/servers/" + m_folder; }

    // Saves an answer below the root and lists it; false, and nothing
    // listed, when it could not be written.
    bool save(const std::string& relative, const json::Object& answer, const std::string& description,
              const char* schema)
    {
        if (!writeTree(relative, answer)) return false;
        json::Object entry;
        entry["uri"] = "/1.0" + relative;
        entry["verb"] = "GET";
        entry["description"] = description;
        entry["schema"] = schema;
        m_apis.Insert(std::move(entry));
        return true;
    }

    bool writeTree(const std::string& relative, const json::Object& answer) const
    {
        utils::formatted_log_t(FUNCTION_ENTRY, "writeServerDump");
        const std::string path = m_root + relative;
        const std::string folder = path.substr(0, path.rfind('/'));
        try {
            // Hundreds of files share a few folders: each is made once a run.
            if (m_madeFolders.count(folder) == 0) {
                utils::FileHelper::createDirectory(folder);
                m_madeFolders.insert(folder);
            }
        } catch (const std::exception& e) {
            utils::formatted_log_t(ERROR, "CtrlsPl:writeServerDump:Standared log file may not generated. %1%") %
                e.what();
            return false;
        }
        std::string text;
        json::Writer::Append(answer, text);
        // Most answers are the same as the last run's: a file that holds
        // the text already is left as it is, since replacing a file costs
        // the file system more than reading it.
        if (holds(path, text)) return true;
        // Every run writes the tree again: a file a crash left short is
        // written whole by the next, so the files are not flushed one by one.
        if (utils::replaceFile(path, text, utils::currentMode(path, 0644))) return true;
        utils::formatted_log_t(ERROR, "CtrlsPl:writeServerDump:Standared log file may not generated. %1%") % path;
        return false;
    }

private:
    Status get(const std::string& path, json::Object& answer) const { return inprocess::get(m_plugin, path, answer); }

    // Whether the read answered; a failed one is logged with its line. A
    // route the server has no read for (405: a kind of element this
    // controller's generation only acts on) is not in the tree, and that
    // is no failure.
    bool fetched(const std::string& path, json::Object& answer, const char* failedLine, const std::string& id) const
    {
        const Status status = get(path, answer);
        if (status == OK) return true;
        if (status == http::HTTPCommand::HTTP_CLIENT_ERROR_METHOD_NOT_ALLOWED)
            utils::formatted_log_t(DEBUG, "CtrlsPl:getServerCorpus:no read of %1%") % path;
        else
            utils::formatted_log_t(ERROR, failedLine) % id;
        return false;
    }

    void walkController(const json::UnknownElement& controller)
    {
        const std::string id = answerMembers::text(controller, {"properties", "displayId"});
        if (!isPathPiece(id)) return;
        const std::string path = "/1.0/servers/" + m_server + "/controllers/" + m_generation.segment + "/" + id;
        const std::string folder = serverFolder() + "/controllers/" + m_generation.segment + "/";
        json::Object answer;
        if (get(path, answer) != OK) {
            utils::formatted_log_t(ERROR, "CtrlsPl:getServerCorpus:Controller response failed. Controller ID: %1%") %
                id;
            return;
        }
        save(folder + id + ".json", answer, "GET controller", "/controller-schema.json");
        json::Object operations;
        if (get(path + "/operations", operations) != OK) {
            utils::formatted_log_t(
                ERROR, "CtrlsPl:getServerCorpus:Controller Operations response failed. Controller ID: %1%") %
                id;
            return;
        }
        save(folder + id + "/operations.json", operations, "GET controller-operations", "/operations-schema.json");
        saveOperations(operations, UPON_TYPE, "CONTROLLER", folder + id + "/operations/", "GET controller-operations-",
                       "CtrlsPl:getServerCorpus:Controller Operation response failed. operation: %1%");
        for (const ElementWalk& walk : ELEMENT_WALKS)
            if (walk.uriKey == nullptr || !answerMembers::text(controller, {"uris", walk.uriKey}).empty())
                walkElement(walk, path + "/" + walk.word, folder + id + "/", id);
    }

    // The descriptors of an operation list that act on its element, each
    // asked by its link and saved by its type and subtype.
    void saveOperations(const json::Object& list, KindMember kindMember, const char* kind, const std::string& folder,
                        const std::string& descriptionPrefix, const char* failed)
    {
        const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        for (const json::UnknownElement& descriptor : answerMembers::array(list, {"values"})) {
            const std::string owner = kindMember == UPON_TYPE ? answerMembers::text(descriptor, {"upon", "type"})
                                                              : answerMembers::text(descriptor, {"properties", "type"});
            if (owner != kind) continue;
            std::string link = answerMembers::text(descriptor, {"self", "uri"});
            if (!prefix.empty() && link.compare(0, prefix.size(), prefix) == 0) link.erase(0, prefix.size());
            const std::string type = answerMembers::text(descriptor, {"properties", "type"});
            const std::string subType = answerMembers::text(descriptor, {"properties", "subType"});
            json::Object answer;
            if (!fetched(link, answer, failed, link)) continue;
            const bool plain = subType == "NONE";
            const std::string file = plain ? type : type + "_subType=" + subType;
            if (!isPathPiece(file)) continue;
            save(folder + file + ".json", answer, descriptionPrefix + (plain ? type : type + "-" + subType),
                 "/operation-schema.json");
        }
    }

    void walkElement(const ElementWalk& walk, const std::string& path, const std::string& folder,
                     const std::string& controllerId)
    {
        utils::formatted_log_t(FUNCTION_ENTRY, walk.name);
        json::Object list;
        if (fetched(path, list, walk.listFailed, controllerId))
            save(folder + walk.word + ".json", list, walk.listDescription, walk.listSchema);
        if (walk.shape == SINGLE) return;
        // A list that failed may still name its items.
        for (const json::UnknownElement& element : answerMembers::array(list, {"values"})) {
            const std::string id = answerMembers::text(element, {"properties", "displayId"});
            if (!isPathPiece(id)) continue;
            const std::string itemFolder = folder + walk.word + "/";
            json::Object item;
            if (!fetched(path + "/" + id, item, walk.itemFailed, id)) continue;
            save(itemFolder + id + ".json", item, walk.itemDescription, walk.itemSchema);
            if (walk.shape != LIST_WITH_OPERATIONS || !namesOperationList(item)) continue;
            json::Object operations;
            if (!fetched(path + "/" + id + "/operations", operations, walk.operationsFailed, id)) continue;
            const std::string operationsDescription = std::string(walk.itemDescription) + "-operations";
            save(itemFolder + id + "/operations.json", operations, operationsDescription, "/operations-schema.json");
            saveOperations(operations, walk.kindMember, walk.kind, itemFolder + id + "/operations/",
                           operationsDescription + "-", walk.operationFailed);
        }
    }

    const BasePlugin& m_plugin;
    const Generation& m_generation;
    std::string m_server;
    std::string m_folder;
    std::string m_root;
    json::Array m_apis;
    mutable std::set<std::string> m_madeFolders;
};

std::mutex& runLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

Status write(const BasePlugin& plugin, const Generation& generation, const std::string& serverId,
             const std::string& requestUri, json::Object& response)
{
    const utils::WaitingLock<std::mutex> serialised(runLock());
    Walk walk(plugin, generation, serverId);
    walk.run();

    std::string ip;
    utils::System::get_instance()->getServerIp(ip);
    json::Object index;
    index["uriroot"] = "http://" + ip + PUBLISHED_HOST_PORT + "/report/" + PUBLISHED_TREE;
    index["schemaroot"] = "http://" + ip + PUBLISHED_HOST_PORT + PUBLISHED_SCHEMAS;
    index["apis"] = std::move(walk.apis());
    const std::string indexFile = walk.serverFolder() + "/" + generation.indexName + ".json";
    if (!walk.writeTree(indexFile, index)) return answers::failure(response);
    std::string indexPath = walk.root() + indexFile;

    const std::string location = std::string("/report/") + generation.baseFolder + "/" + PUBLISHED_TREE + indexFile;
    plugin.getHTTPCommand()->setResponseHeader("Location", location);
    answers::success(response);
    unsigned short shown = 0;
    std::string unit;
    utils::Conversion::convertSizeFromBytes(static_cast<unsigned long long>(utils::FileHelper::getFileSize(indexPath)),
                                            shown, unit);
    json::Object size;
    size["value"] = json::Number(shown);
    size["unit"] = unit;
    json::Object value;
    value["self"] = elementLink(requestUri, "SERVER-CORPUS");
    value["properties"]["size"] = size;
    value["properties"]["path"] = "http://" + ip + PUBLISHED_HOST_PORT + location;
    response["value"] = value;
    return OK;
}

}  // namespace corpus
}  // namespace plugins
