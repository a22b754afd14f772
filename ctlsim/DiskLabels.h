#pragma once
// Disk contents of simulated drives and logical drives: the blocks a label
// kind gives (none, an MBR with or without a boot entry, a GPT with an EFI
// system partition, a data partition or only reserved entries), so that the
// operating-system probes can be tried on both kinds of disk.

#include <cstdint>
#include <string>

#include "ctlsim/Builders.h"

namespace ctlsim {

// Topology names: "", "mbr", "mbr-boot", "gpt", "gpt-efi", "gpt-reserved".
bool knownLabel(const std::string& label);

// `count` blocks of `blockSize` bytes from `first` of a disk of `size` blocks.
Bytes diskBlocks(const std::string& label, std::uint64_t size, std::uint32_t blockSize, std::uint64_t first,
                 std::uint32_t count);

}  // namespace ctlsim
