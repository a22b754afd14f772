#pragma once
// Firmware records built from the model. Every builder returns the whole
// record (lists with their full header); the caller copies what fits the
// caller's buffer, so a short first read already sees the full size.

#include <cstdint>
#include <vector>

#include "ctlsim/Model.h"

namespace ctlsim {

using Bytes = std::vector<unsigned char>;

// The progress bit and word of each operation, in the drive's and the
// logical drive's progress blocks.
struct ProgressPlace {
    std::uint8_t bit;
    std::uint32_t word;  // offset of the progress word inside the block
};
ProgressPlace progressPlace(PdOp op);
ProgressPlace progressPlace(LdOp op);

// `overclaim`: the list header claims more entries than the list carries.
Bytes buildControllerInfo(const Controller& c);
Bytes buildControllerProperties(const Controller& c, bool extended);
Bytes buildMfcDefaults(const Controller& c);
Bytes buildPciInfo(const Controller& c);
Bytes buildPdList(const Controller& c, bool overclaim);
Bytes buildPdInfo(const Controller& c, const Drive& d);
Bytes buildPdProgress(const Drive& d);
Bytes buildLdList(const Controller& c, bool overclaim);
Bytes buildLdInfo(const Controller& c, const VirtualDrive& vd);
Bytes buildLdProgress(const VirtualDrive& vd);
// The configuration record; `arrays`/`vds` default to the controller's own.
Bytes buildConfig(const Controller& c, bool extended, bool overclaim);
Bytes buildConfig(const Controller& c, const std::vector<Array>& arrays,
                  const std::vector<VirtualDrive>& vds, const std::vector<Spare>& spares, bool extended,
                  bool overclaim);
Bytes buildEnclosureList(const Controller& c, bool overclaim);
Bytes buildEnclosureListExt(const Controller& c);
Bytes buildBbuStatus(const Controller& c);
Bytes buildForeignScan(const Controller& c);
Bytes buildEventSequenceInfo(const Controller& c);
Bytes buildEventList(const Controller& c, std::uint32_t firstSequence, bool overclaim);

// The drive-reference argument (device id, enclosure index, slot).
void putDriveReference(unsigned char* args, const Controller& c, const Drive& d);

}  // namespace ctlsim
