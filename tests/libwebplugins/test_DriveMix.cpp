// Which two drives of an older controller its controller information lets
// share a drive group, and the mix it names when it does not.

#include <gtest/gtest.h>

#include "libctlstore/Records.h"
#include "libwebplugins/kit/DriveMix.h"

namespace {

using namespace plugins::drivemix;
namespace ci = records::qx_ctrl_info;
namespace pd = records::qx_pd_info;

// The three properties of a drive that decide whether it may share a group; the block size is in
// bytes.
struct DriveKind {
    std::uint64_t interface;
    bool ssd;
    unsigned blockSize;
};
const DriveKind SAS_HDD{pd::INTERFACE_SAS, false, 512}, SATA_HDD{pd::INTERFACE_SATA, false, 512},
    SAS_SSD{pd::INTERFACE_SAS, true, 512}, SATA_SSD{pd::INTERFACE_SATA, true, 512},
    NVME_SSD{pd::INTERFACE_NVME, true, 512}, SAS_HDD_4K{pd::INTERFACE_SAS, false, 4096};

// Only the fields the comparison needs are filled. A media type of 1 stands for a solid-state
// drive and 0 for a hard disk.
_QX_PD_INFO drive(const DriveKind& kind)
{
    _QX_PD_INFO d = {};
    records::put(&d, pd::ddfInterface, kind.interface);
    records::put(&d, pd::mediaType, kind.ssd ? 1 : 0);
    records::put(&d, pd::userDataBlockSize, kind.blockSize);
    return d;
}

// Each pair is tried in both orders, because the answer must not depend on which drive was chosen
// first.
TEST(DriveMix, AnOlderControllerNamesTheMixItsInformationDoesNotAllow)
{
    // What the controller permits, one flag each for media, hard disk interfaces and solid-state
    // interfaces. No flag covers NVMe or the block size, so those rows expect a mix even with all
    // three set.
    struct Allowed {
        bool media, hddInterfaces, ssdInterfaces;
    };
    const Allowed NONE_ALLOWED{false, false, false}, ALL{true, true, true}, SSD_INTERFACES{false, false, true};
    // The solid-state flag helps only when both drives are solid-state. A SAS hard disk beside a
    // SATA solid-state drive is judged by the hard disk flag, so {true, false, true} still gives
    // HDD_SAS_SATA although the media may mix.
    const struct {
        const char* name;
        Allowed allowed;
        DriveKind a, b;
        unsigned mix;
    } cases[] = {
        {"one kind", NONE_ALLOWED, SAS_HDD, SAS_HDD, NONE},
        {"hard disk and solid-state drive", NONE_ALLOWED, SAS_HDD, SAS_SSD, HDD_SSD},
        {"the same, media mixing allowed", ALL, SAS_HDD, SAS_SSD, NONE},
        {"SAS and SATA hard disks", NONE_ALLOWED, SAS_HDD, SATA_HDD, HDD_SAS_SATA},
        {"SAS and SATA solid-state drives", NONE_ALLOWED, SAS_SSD, SATA_SSD, SSD_SAS_SATA},
        {"SAS and SATA solid-state drives, allowed", SSD_INTERFACES, SAS_SSD, SATA_SSD, NONE},
        {"SAS and SATA hard disks, only SSDs may mix", SSD_INTERFACES, SAS_HDD, SATA_HDD, HDD_SAS_SATA},
        {"a SAS hard disk and a SATA solid-state drive, only SSDs may mix", {true, false, true}, SAS_HDD, SATA_SSD,
         HDD_SAS_SATA},
        {"NVMe beside anything else, whatever is allowed", ALL, NVME_SSD, SAS_SSD, NVME},
        {"two NVMe drives", NONE_ALLOWED, NVME_SSD, NVME_SSD, NONE},
        {"512-byte and 4K sectors", ALL, SAS_HDD, SAS_HDD_4K, BLOCK_SIZE},
    };
    for (const auto& c : cases) {
        _QX_CTRL_INFO controller = {};
        // The flags go into three separate fields of the controller information; swapping two of
        // them here would still compile.
        records::put(&controller, ci::groupIgnoresMedia, c.allowed.media ? 1 : 0);
        records::put(&controller, ci::groupIgnoresInterface, c.allowed.hddInterfaces ? 1 : 0);
        records::put(&controller, ci::allowSSDMixInLD, c.allowed.ssdInterfaces ? 1 : 0);
        EXPECT_EQ(olderMix(controller, drive(c.a), drive(c.b)), c.mix) << c.name;
        EXPECT_EQ(olderMix(controller, drive(c.b), drive(c.a)), c.mix) << c.name << ", the other way round";
    }
}

}  // namespace
