// The Gen8 controller's function profiles: listed, and one chosen.

#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

using namespace gen8ops;

namespace {
namespace ah = records::vx8_array_header;
namespace JC = constants::JsonConstants;
}  // namespace

// ------------------------------------------------------------ function profile

namespace {

namespace pr = records::qx8_function_profile;

// A null record counts as not supported. The listing then still answers but does not allow CHANGE,
// while the change request is refused.
bool profilesManaged(const void* staticInfo)
{
    return staticInfo != nullptr &&
           records::get(staticInfo, records::qx8_ctrl_static_info::supportFunctionProfile) != 0;
}

using namespace recordjson;
// Drives writeMembers: JSON name, field and the way it is written. The fields are relative to the
// start of one profile entry, so this table fits only pointers from ProfileList::entries.
const Member PROFILE_FLAGS[] = {{"isSelectable", pr::isSelectable, flag},
                                {"isSelectableWithForce", pr::isSelectableWithForce, flag},
                                {"isCurrent", pr::isCurrent, flag},
                                {"isRequested", pr::isRequested, flag},
                                {"dmhi", pr::dmhi, number},
                                {"isDefault", pr::isDefault, flag}};
// These fields are relative to the start of one group inside a profile, not to the profile, and
// must be used with a group pointer.
const Member GROUP_MEMBERS[] = {{"minCtrlFuncs", pr::group::minCtrlFuncs, number},
                                {"maxCtrlFuncs", pr::group::maxCtrlFuncs, number},
                                {"queues", pr::group::queues, number},
                                {"vector", pr::group::vector, number},
                                {"startCtrlFuncId", pr::group::startCtrlFuncId, number}};

// The profile list of slot 172, freed on every path.
class ProfileList {
public:
    // Runs the command at once and takes the list out of the block. Both callers have static
    // controller information in results[0] at this point, so whatever they need from it must be
    // read before the object is created.
    ProfileList(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block) : m_table(table)
    {
        // Cleared first so that, if the command fails without writing the slot, the earlier record
        // is not mistaken for a list and freed.
        block.results[0] = nullptr;
        m_status = table.getGen8ControllerFunctionProfile(&block);
        m_list = block.results[0];
        // The object is now the list's only holder; the block must not keep a pointer that the
        // destructor will free.
        block.results[0] = nullptr;
    }
    ~ProfileList()
    {
        // Depends on the pointer and not on the status, so a list handed back along with an error
        // is freed too.
        if (m_list != nullptr) m_table.freeGen8HelperMem(m_list);
    }
    int status() const { return m_status; }
    // The pointers lead into the list itself and are valid only while this object lives. A failed
    // command gives an empty vector, so callers check status() to tell failure from an empty list.
    std::vector<const unsigned char*> entries() const
    {
        std::vector<const unsigned char*> out;
        if (m_status != 0 || m_list == nullptr) return out;
        const std::uint32_t count = records::get(m_list, ah::count);
        const std::uint32_t size = records::get(m_list, ah::elementSize);
        // Entries are stepped by the size the header states, not by pr::SIZE, so longer entries
        // are still walked correctly: with size 64, entry 2 starts 128 bytes after the header. If
        // the stated size is shorter than pr::SIZE, no entry is returned, since reading its fields
        // could run past it.
        for (std::uint32_t i = 0; i < count && size >= pr::SIZE; ++i)
            out.push_back(static_cast<const unsigned char*>(m_list) + ah::SIZE + size * i);
        return out;
    }

private:
    _COMMAND_HELPER_INFO_8& m_table;
    void* m_list = nullptr;
    int m_status = 0;
};

}  // namespace

// An unknown code becomes an empty text and does not fail the listing.
static std::string getControllerFunctionType(std::uint8_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerFunctionType");
    switch (code) {
    case 0:
        return "NONE";
    case 1:
        return "MPI";
    case 2:
        return "NVMe";
    default:
        return "";
    }
}

// Lists the profiles for any caller who can open the controller; rights and support decide only
// whether CHANGE is allowed.
Status ControllerGen8OperationsPlugin::getGen8ControllerFunctionProfile(const RestParams& params, const json::Object&,
                                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::getCtrlFuncProfile::getGen8CtrlInfo:failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // Has to come before the ProfileList below, which empties results[0].
        const bool managed = profilesManaged(block.results[0]);
        const ProfileList profiles(table, block);
        if (profiles.status() != 0)
            return access.commandFailed(profiles.status(),
                                        "CtrlG8Ops::getCtrlFuncProfile::getGen8CtrlFuncProfile:failed:nRetValue:%1%");
        json::Object parameters;
        json::Array allowed;
        for (const unsigned char* e : profiles.entries()) {
            // The current profile's id is repeated at the top level. If no entry is marked
            // current, "id" is left out.
            if (records::get(e, pr::isCurrent) != 0) parameters["id"] = records::get(e, pr::id);
            json::Object profile;
            profile["id"] = records::get(e, pr::id);
            writeMembers(profile, e, pr::SIZE, PROFILE_FLAGS);
            json::Array groups;
            for (std::uint32_t g = 0; g < pr::groups.count; ++g) {
                const unsigned char* group = e + pr::groups.entry(g);
                const std::uint8_t type = std::uint8_t(records::get(group, pr::group::functionType));
                // Group 0 is written even when its type is 0, as "NONE"; later groups of type 0
                // are skipped. Types 1, 0, 2 give two groups, MPI and NVMe, and types 0, 0, 0 give
                // the single group "NONE".
                if (g != 0 && type == 0) continue;
                json::Object params;
                params["funcType"] = getControllerFunctionType(type);
                writeMembers(params, group, pr::groups.stride, GROUP_MEMBERS);
                groups.Insert(params);
            }
            profile["params"] = groups;
            allowed.Insert(profile);
        }
        // Taken before the placeholder goes in; afterwards the array is never empty and could no
        // longer tell whether a profile was found.
        const bool any = !allowed.Empty();
        if (!any) allowed.Insert(noChoice());
        parameters["allowed"] = allowed;
        OperationDescriptor change(access.requestUri(), controllerBase(access), "CONTROLLER", "PROFILE");
        // CHANGE carries two separate conditions: support together with full access, and whether
        // any real profile was listed.
        change.actions = {{"CHANGE", managed && fullAccess(*this), any}};
        json::Object value = change.value(
            {"type", "subType", "state", "action", "isAllowed", "isProgressAvailable", "isRebootRequired"});
        // Added to the finished value by hand here, not handed to the descriptor as its
        // parameters.
        value["parameters"] = parameters;
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

// Checks rights, action and id in turn, then sends the one command that changes the profile. The
// id must be in a list read freshly from the controller, so one remembered from an earlier listing
// is refused if it is no longer offered.
Status ControllerGen8OperationsPlugin::postGen8ControllerFunctionProfile(const RestParams& params,
                                                                         const json::Object& request,
                                                                         json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        const Status refused = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops::postCtrlFuncProfile::getGen8CtrlInfo:failed:nRetValue:%1%"))
            return access.refusal();
        if (!profilesManaged(block.results[0]) || !fullAccess(*this))
            return answers::invalidId(response, refused, JC::INVALID_ACTION);
        // Saved now because both the ProfileList and the memset below clear results[0]; it is
        // needed afterwards to address the set command.
        const std::uint32_t reference =
            std::uint32_t(records::get(block.results[0], records::qx8_ctrl_static_info::reference));
        const std::string& action = static_cast<const json::String&>(request["action"]).Value();
        const json::Object& parameters = request["parameters"];
        if (action != JC::ACTION_CHANGE) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        // Only a profile the controller offers is asked for.
        auto id = parameters.Find("id");
        std::uint32_t profile = 0;
        // The limit of 255 keeps the id within the single byte it is sent in. Without it, 256
        // would be cut to 0 and could select another profile.
        if (id == parameters.End() || !wholeNumber(id->element, 255, profile))
            return answers::schemaValidation(response);
        // Stays false for an empty list as well, so a controller that offers nothing refuses every
        // id.
        bool offered = false;
        {
            // The inner block ends the list's life before the set command runs, and also frees it
            // on the early return.
            const ProfileList profiles(table, block);
            if (profiles.status() != 0)
                return access.commandFailed(
                    profiles.status(), "CtrlG8Ops::postCtrlFuncProfile::getGen8CtrlFuncProfile:failed:nRetValue:%1%");
            for (const unsigned char* e : profiles.entries()) offered = offered || records::get(e, pr::id) == profile;
        }
        if (!offered) return answers::schemaValidation(response);
        // Clears only the result slots, so the set command starts without pointers from the
        // earlier reads. The inputs are filled after it.
        std::memset(block.results, 0, sizeof block.results);
        setFunctionNumber(block, reference);
        // The cast loses nothing, as the id was limited to 255 above.
        block.inputs[4] = std::uint8_t(profile);
        block.inputs[5] = 1;
        int status = table.setGen8ControllerFunctionProfile(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "CtrlG8Ops::postCtrlFuncProfile::setGen8CtrlFuncProfile:failed:nRetValue:%1%");
        return answers::success(response);
    });
}

}  // namespace plugins
