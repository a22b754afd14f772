// The free drives of an older controller by the kit's rule: see FreeDrives.h.

#include "libwebplugins/kit/FreeDrives.h"

#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/CommandLists.h"

namespace plugins {
namespace freedrives {

bool takesData(const _QX_PD_INFO& info)
{
    return drivefit::judge(drivefit::olderDrive(info, true), drivefit::Place()).fits();
}

int olderFree(ControllerAccess& access, std::vector<drivefit::Drive>& out)
{
    out.clear();
    DriveList list(access.table());
    int status = list.read(access.controllerId(), access.server(), access.session());
    if (status != 0) return status;
    std::vector<std::uint16_t> disks;
    list.forEachDisk([&](std::uint16_t deviceId) { disks.push_back(deviceId); });
    for (const std::uint16_t id : disks) {
        drivefit::Drive drive;
        status = drivefit::scanOlderDrive(access, list, id, drive);
        if (status != 0) {
            out.clear();
            return status;
        }
        if (drivefit::judge(drive, drivefit::Place()).fits()) out.push_back(drive);
    }
    return 0;
}

int keepDrivesThatTakeData(ControllerAccess& access, json::Object& drives, const ReadTexts& texts,
                           const char*& failed)
{
    DriveList list(access.table());
    int status = list.read(access.controllerId(), access.server(), access.session());
    if (status != 0) {
        failed = texts.list;
        return status;
    }
    json::Array kept;
    for (const json::UnknownElement& element : answerMembers::array(drives, {"values"})) {
        if (element.type() == json::Type::Object) {
            const json::Object& properties = answerMembers::object(element, {"properties"});
            if (answerMembers::text(properties, {"state"}) == "UNCONFIGURED-GOOD") {
                const json::UnknownElement* id = answerMembers::find(properties, {"deviceId"});
                if (id == nullptr || id->type() != json::Type::Number) continue;
                drivefit::Drive facts;
                status = drivefit::readOlderDrive(
                    access, list, std::uint16_t(static_cast<const json::Number&>(*id).Value()), facts);
                if (status != 0) {
                    failed = texts.drive;
                    return status;
                }
                if (!drivefit::judge(facts, drivefit::Place()).fits()) continue;
            }
        }
        kept.Insert(element);
    }
    drives["values"] = kept;
    return 0;
}

}  // namespace freedrives
}  // namespace plugins
