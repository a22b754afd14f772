#pragma once
// Layouts of the controller firmware records, shared by the command layer,
// the plugins and the simulated command libraries: every record family in
// its own header under records/, this one includes them all.

#include "libctlstore/records/Field.h"
#include "libctlstore/records/Packets.h"
#include "libctlstore/records/Controller.h"
#include "libctlstore/records/Drives.h"
#include "libctlstore/records/LogicalDrives.h"
#include "libctlstore/records/Configuration.h"
#include "libctlstore/records/BackgroundTasks.h"
#include "libctlstore/records/Enclosures.h"
#include "libctlstore/records/Events.h"
#include "libctlstore/records/EventArguments.h"
#include "libctlstore/records/Firmware.h"
#include "libctlstore/records/Gen8.h"
#include "libctlstore/records/Gen8LogicalDrives.h"
#include "libctlstore/records/Lists.h"
