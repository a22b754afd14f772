// Configuration records of any shape through the free-space computation,
// the storage summary and the free target ids. Built with
// -fsanitize=fuzzer,address: a read outside the record is a finding.

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/storage/RaidUtility.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int answerDriveQuery(std::uint32_t, std::uint16_t, _QX_PD_INFO* info, const char*, const char*)
{
    records::put(info->bytes, records::qx_pd_info::userDataBlockSize, 4096);
    return 0;
}

struct CommandTable {
    _COMMAND_HELPER_INFO slots{};
    CommandTable() { slots.getPhysicalDeviceInfo = &answerDriveQuery; }
};

void examine(plugins::RaidUtility& util)
{
    std::vector<int> ids;
    util.getDriveGroupFreeSpaceId(ids);
    for (int id : ids) {
        util.getFreeHoleSize(static_cast<unsigned short>(id));
        util.getRaidSpecificSize(static_cast<unsigned short>(id));
    }
    util.getFreeHoleSize(40);
    util.getDriveGroupLastHoleBlock();
    static const CommandTable table;
    json::Object out;
    util.getStorageInfo(out, &table.slots, 0, "s", "t");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) return 0;
    const unsigned short arrayRef = static_cast<unsigned short>(data[0] | (data[1] << 8));
    const unsigned int sectorSize = (data[2] & 1) ? 4096 : 512;
    data += 3;
    size -= 3;

    // An exact-size copy, so that the sanitizer sees any read past it.
    std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[size ? size : 1]);
    if (size) std::memcpy(record.get(), data, size);

    plugins::RaidUtility bounded;
    bounded.setExistingArrayInfoFromBuffer(arrayRef, record.get(), size, sectorSize);
    examine(bounded);

    // The pointer-only form trusts the record's own total size: hold it to
    // the buffer, as the command layer does when it allocates the record.
    if (size >= records::qx_config_data::HEADER_SIZE) {
        if (records::get(record.get(), records::qx_config_data::totalSize) > size)
            records::put(record.get(), records::qx_config_data::totalSize, size);
        plugins::RaidUtility trusted(arrayRef, reinterpret_cast<_QX_CONFIG_DATA*>(record.get()), sectorSize, 0);
        examine(trusted);

        const records::ConfigDataView view(record.get(), size);
        if (view.ldCount() > 0) {
            std::vector<unsigned short> ids(64);
            plugins::ConfigurationUtility util("QX");
            util.getFreeTargetIds(reinterpret_cast<const _QX_LD_CONFIG*>(view.ld(0)),
                                  static_cast<unsigned short>(view.ldCount()), ids, 64);
        }
    }
    return 0;
}
