// The one expansion of a Gen8 device bitmap into ids.

#include "libwebplugins/gen8/PersistentIds.h"

#include "libctlstore/Records.h"

namespace plugins {
namespace gen8 {

std::vector<std::uint32_t> persistentIds(const _COMMAND_HELPER_INFO_8& table, const void* bitmap,
                                         std::size_t length, int* status)
{
    std::vector<std::uint32_t> ids;
    // Cleared ahead of the early returns, so a nonzero status can come only from the expansion
    // call itself.
    if (status != nullptr) *status = 0;
    if (bitmap == nullptr || table.getPersistentIdsList == nullptr) return ids;
    const std::uint32_t valid = std::uint32_t(records::get(bitmap, records::qx8_bitmap::validBits));
    if (valid == 0) return ids;
    if (length != HANDED_OUT && !records::bitmapWhole(bitmap, length)) return ids;
    // 33 valid bits need two words, which makes room for 64 ids.
    ids.resize(std::size_t(records::qx8_bitmap::words(valid)) * 32);
    std::uint32_t count = 0;
    const int expanded = table.getPersistentIdsList(const_cast<void*>(bitmap), ids.data(), &count);
    if (status != nullptr) *status = expanded;
    // Success keeps the reported count, capped at the room made: with room for 64, a count of 5
    // keeps 5 and 70 keeps 64. Failure drops everything, even ids already written.
    ids.resize(expanded == 0 && count < ids.size() ? count : (expanded == 0 ? ids.size() : 0));
    return ids;
}

}  // namespace gen8
}  // namespace plugins
