#pragma once
// What the handler groups of the Gen8 drive-group operations share: the
// group's number read from the path, the group found in the array scan,
// the drive group a request URI names, and its first virtual drive.

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/gen8/ControllerAccess8.h"

namespace plugins {
namespace dgoperations {

// The controller as open() checks it, then "{drivegroup_id}" as a group
// number of the scan (69633, 404 otherwise). A path that asks for a
// foreign group ("?foreign=1") names no group whose operations run: it is
// not found (400), unless `foreign` is given, which is then set.
bool openGroup(gen8::ControllerAccess8& access, const RestParams& params, std::uint32_t& number,
               bool* foreign = nullptr);

// The scan's group whose "name" is number, or null.
const json::Object* groupNamed(const json::Object& scan, std::uint32_t number);

// Whether the scan lists a group by exactly this text: "02" is not group 2.
bool groupListed(const json::Object& scan, const std::string& groupText);

// The request URI up to the operation's own segments ("/operations/MIGRATION"),
// the whole URI when it has none of them.
std::string uponUri(const std::string& requestUri, const char* operation);

// The target id of the group's first virtual drive as the group's
// virtual-drive list answers it; false when the list failed or is empty,
// so that no command goes to a logical drive the group does not hold.
bool firstVirtualDrive(const BasePlugin& plugin, const std::string& groupPath, std::uint16_t& targetId,
                       bool authenticated);

}  // namespace dgoperations
}  // namespace plugins
