// Disk labels laid out from the same field definitions the probes read.

#include "ctlsim/DiskLabels.h"

#include <cstring>

#include "libctlstore/Records.h"

namespace ctlsim {

using namespace records;

namespace {

const unsigned char RESERVED_TYPE[16] = {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,
                                         0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};
const unsigned char EFI_SYSTEM_TYPE[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                           0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
const unsigned char DATA_TYPE[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                     0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr std::uint64_t GPT_ENTRIES_BLOCK = 2;
constexpr std::uint32_t GPT_ENTRIES = 128;

void mbrEntry(unsigned char* block, unsigned index, std::uint8_t status, std::uint8_t type, std::uint32_t start,
              std::uint32_t count)
{
    namespace label = disk_label;
    unsigned char* e = block + label::MBR_ENTRIES_OFFSET + index * label::MBR_ENTRY_SIZE;
    put(e, label::mbr_entry::status, status);
    put(e, label::mbr_entry::type, type);
    put(e, label::mbr_entry::startBlock, start);
    put(e, label::mbr_entry::blockCount, count);
}

// One byte of the disk, by its position.
void fillBlock(const std::string& label, std::uint64_t size, std::uint32_t blockSize, std::uint64_t block,
               unsigned char* out)
{
    namespace l = disk_label;
    const bool gpt = label.rfind("gpt", 0) == 0;
    const std::uint32_t used = std::uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size) - 2048;
    if (block == 0) {
        if (gpt) {
            mbrEntry(out, 0, 0, l::MBR_PROTECTIVE, 1, used);
        } else {
            mbrEntry(out, 0, label == "mbr-boot" ? l::MBR_BOOTABLE : 0, 0x83, 2048, used);
        }
        put(out, l::mbrSignature, l::MBR_SIGNATURE);
        return;
    }
    if (!gpt) return;
    if (block == 1) {
        std::memcpy(out, "EFI PART", 8);
        put(out, l::gptEntriesBlock, GPT_ENTRIES_BLOCK);
        put(out, l::gptEntryCount, GPT_ENTRIES);
        return;
    }
    const std::uint64_t arrayBytes = std::uint64_t(GPT_ENTRIES) * l::GPT_ENTRY_SIZE;
    if (block < GPT_ENTRIES_BLOCK || (block - GPT_ENTRIES_BLOCK) * blockSize >= arrayBytes) return;
    // The first entry lies at the start of the array's first block.
    if (block != GPT_ENTRIES_BLOCK) return;
    const unsigned char* type = label == "gpt-efi"        ? EFI_SYSTEM_TYPE
                                : label == "gpt-reserved" ? RESERVED_TYPE
                                                          : DATA_TYPE;
    std::memcpy(out + l::gpt_entry::typeGuid.offset, type, 16);
    put(out, l::gpt_entry::firstBlock, 2048);
    put(out, l::gpt_entry::lastBlock, size - 34);
}

}  // namespace

bool knownLabel(const std::string& label)
{
    return label.empty() || label == "mbr" || label == "mbr-boot" || label == "gpt" || label == "gpt-efi" ||
           label == "gpt-reserved";
}

Bytes diskBlocks(const std::string& label, std::uint64_t size, std::uint32_t blockSize, std::uint64_t first,
                 std::uint32_t count)
{
    Bytes out(std::size_t(count) * blockSize, 0);
    if (label.empty() || size < 4096) return out;
    for (std::uint32_t i = 0; i < count; ++i) fillBlock(label, size, blockSize, first + i, out.data() + i * blockSize);
    return out;
}

}  // namespace ctlsim
