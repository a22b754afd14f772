#pragma once
// The controller entries of a server report's JSON: each controller of the
// list with the lists it names, as their own routes answer them. Both
// server report routes write them alike, each with its own log lines.

#include <string>

#include "libsysbase/Json.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/kit/InProcess.h"

namespace plugins {
namespace reportentries {

typedef http::HTTPCommand::HTTPStatus_ Status;

// Which report writes the log lines: the plugin's short name that begins
// them ("CtrlsPl", "ServerPl"), and the level of a list that failed.
struct LogLines {
    const char* plugin;
    log_level_t failedListLevel;
    // Whether an energy pack that fails is kept as it answered.
    bool keepsFailedEnergyPack;
};

// "controller" (the list element), then each of "physicalDisks",
// "logicalDrives", "driveGroups", "enclosures" and "energypack" whose URI
// the element names. 200, or the status of a drive, virtual-drive,
// drive-group or enclosure list that failed (the entry is then not
// whole). A controller that the list, read under `watch`, found late is
// not read again: its entry is the last one built for it, or none (200
// with the entry empty: the report leaves it out).
Status controllerEntry(const BasePlugin& plugin, const json::UnknownElement& controller, const LogLines& logs,
                       const inprocess::LateWatch& watch, json::Object& entry);

// The alert configuration without its e-mail actions, whose settings name
// the mail server and its account.
void withoutMailActions(json::Object& alerts);

}  // namespace reportentries
}  // namespace plugins
