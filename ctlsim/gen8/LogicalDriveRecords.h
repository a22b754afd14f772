#pragma once
// The records of one logical drive as the simulated Gen8 firmware gives
// them, shared by the logical-drive commands and the configuration lists
// so that a drive reads the same through either: its information (size,
// reference), its parameters (layout, state, policies in force) and its
// properties, which the controller keeps as they were last written.

#include <cstdint>

#include "ctlsim/Builders.h"
#include "ctlsim/Model.h"

namespace ctlsim {
namespace gen8 {

// Each writes the record's fields into `record` (a zeroed record or list
// element of its size), then the patches of the drive. The information's
// first word is left to the caller: the configuration list keeps the
// drive's ids there.
void writeLdInfo(unsigned char* record, const Controller& c, const VirtualDrive& v);
void writeLdParameters(unsigned char* record, const Controller& c, const VirtualDrive& v);
void writeLdProperties(unsigned char* record, const Controller& c, const VirtualDrive& v);

// A properties record written to the drive (40 bytes): the drive keeps it
// and reads it from then on; a drive never written reads its defaults.
void keepLdProperties(const Controller& c, VirtualDrive& v, const unsigned char* record);
// Forgets what a deleted drive kept.
void forgetLdProperties(const Controller& c, const VirtualDrive& v);
// A drive new under its target id (created or imported) keeps nothing of
// a drive that held the id before, however that one went: no properties
// written to it, no pinned cache, no host function.
void forgetEarlierHolder(const Controller& c, const VirtualDrive& v);

}  // namespace gen8
}  // namespace ctlsim
