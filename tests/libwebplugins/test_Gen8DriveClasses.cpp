// How a Gen8 controller's configuration service sorts the unconfigured
// drives into drive classes: the controller's mix policy picks the
// classes, and within a class each drive joins the groups its security
// and unmap capabilities admit it to. Also which NVMe drives it may use
// and which RAID levels an unmap group may take.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"

namespace {

using plugins::ControllerGen8RaidPlugin;
namespace si = records::qx8_ctrl_static_info;
namespace di = records::qx8_ctrl_dynamic_info;

// The texts are plain pointers, so they have to outlive the drive; the tests pass string literals.
// The first four fields have no useful default and are given by position.
struct Drive {
    const char* name;
    const char* interfaceType;
    const char* media;
    double blockSize;
    // Capability and enabled security are separate here because the grouping treats them
    // differently: a drive that is capable but not enabled may still join the plain groups.
    bool capable = false, enabled = false;
    const char* securityType = "";
    bool unmapR0 = false, unmapSdr0 = false;
};

json::Object driveObject(const Drive& d)
{
    json::Object drive, p, type, emulation, security;
    drive["name"] = std::string(d.name);
    type["interface"] = std::string(d.interfaceType);
    type["media"] = std::string(d.media);
    type["isSecurityCapable"] = json::Boolean(d.capable);
    p["type"] = type;
    emulation["blockSize"] = json::Number(d.blockSize);
    p["emulation"] = emulation;
    security["isEnabled"] = json::Boolean(d.enabled);
    security["type"] = std::string(d.securityType);
    p["security"] = security;
    // Derived from the two RAID 0 flags, so a drive built here supports unmap exactly when it
    // claims one of them. A claim without general support can't be built with this helper.
    p["supportScsiUnmap"] = json::Boolean(d.unmapR0 || d.unmapSdr0);
    p["unmapCapableFor_R0"] = json::Boolean(d.unmapR0);
    p["unmapCapableForSingleDrive_R0"] = json::Boolean(d.unmapSdr0);
    drive["properties"] = p;
    return drive;
}

// The ids and names cover every group in the order formed, including empty ones, while members has
// an entry only for groups that got drives. A name absent from members may therefore still be in
// names.
struct Formed {
    std::vector<double> ids;
    std::vector<std::string> names;
    std::map<std::string, std::string> members;  // group name: its drives' names, joined
    bool fde = false;
};

// Runs the sorting once and flattens the JSON groups into something easy to compare. The mix
// policy goes in through the static record and the FDE state through the dynamic one, as an
// assigned lock key; all else in both records is zero.
Formed form(const std::vector<Drive>& drives, std::uint8_t mix, bool fdeMode)
{
    unsigned char staticInfo[si::SIZE] = {}, dynamicInfo[di::SIZE] = {};
    records::put(staticInfo, si::pdSupport180, mix);
    records::put(dynamicInfo, di::lockKeyAssigned, fdeMode ? 1 : 0);
    json::Array unconfigured, groups;
    for (const Drive& d : drives) unconfigured.Insert(driveObject(d));
    Formed f;
    f.fde = ControllerGen8RaidPlugin::formDriveClasses(unconfigured, staticInfo, dynamicInfo, groups);
    for (const json::UnknownElement& e : groups) {
        const json::Object& g = e;
        f.ids.push_back(static_cast<const json::Number&>(g["groupId"]).Value());
        const std::string name = static_cast<const json::String&>(g["groupName"]).Value();
        f.names.push_back(name);
        std::string joined;
        for (const json::UnknownElement& m : static_cast<const json::Array&>(g["physicalDevices"]))
            joined += (joined.empty() ? "" : " ") +
                      static_cast<const json::String&>(static_cast<const json::Object&>(m)["name"]).Value();
        // Empty groups are skipped so that a test can compare the whole map without naming the
        // many groups that no drive joined.
        if (!joined.empty()) f.members[name] = joined;
    }
    return f;
}

// Bits of the mix byte, combined with |: both mixes allowed is 0x28, and 0 allows neither.
const std::uint8_t SAS_SATA_MIX = 0x08, SSD_HDD_MIX = 0x20, OPAL_AS_FDE = 0x40;

TEST(Gen8DriveClasses, TheMixPolicyPicksTheClassesAndTheirIds)
{
    // With both mixes allowed only the block size separates drives, so there are two classes of
    // fifteen groups each: first the 4096-byte one, from id 1, then the 512-byte one, from id 2.
    // Running without drives shows that groups are formed even when empty.
    const Formed both = form({}, SAS_SATA_MIX | SSD_HDD_MIX, false);
    EXPECT_EQ(both.ids, (std::vector<double>{1,   101, 103, 105, 106, 107, 108, 109, 110, 111, 102, 112, 113, 114, 115,
                                             2,   201, 203, 205, 206, 207, 213, 214, 215, 216, 202, 217, 218, 219, 220}));
    EXPECT_EQ(both.names[7], "UNMAP-FDE-4KiB");  // the 4096-byte classes name position 8 as position 7
    EXPECT_EQ(both.names[22], "WSUNMAP-FDE-512B");
    EXPECT_TRUE(both.members.empty());

    // HDDs and SSDs may not mix here, which doubles the classes to four, or 60 groups. Indexes 0,
    // 15, 30 and 45 are the first groups of the classes, and their ids run 1, 3, 2, 4, not in
    // ascending order.
    const Formed hddOrSsd = form({}, SAS_SATA_MIX, false);
    ASSERT_EQ(hddOrSsd.ids.size(), 60u);
    EXPECT_EQ((std::vector<double>{hddOrSsd.ids[0], hddOrSsd.ids[15], hddOrSsd.ids[30], hddOrSsd.ids[45]}),
              (std::vector<double>{1, 3, 2, 4}));
    EXPECT_EQ(hddOrSsd.names[15], "SSD-4KiB");

    // Splitting by both media and interface gives eight classes, or 120 groups. Index 47 is 3 * 15
    // + 2, the third group of the fourth class, which is the one for unmap.
    const Formed neither = form({}, 0, false);
    ASSERT_EQ(neither.ids.size(), 120u);
    EXPECT_EQ(neither.names[47], "SSD-SATA-UNMAP-4KB");
    EXPECT_EQ(form({}, SSD_HDD_MIX, false).names[45], "SATA-512B");
    // OPAL drives counting as FDE drives leave out each class's OPAL groups.
    EXPECT_EQ(form({}, 0, false).ids.size() - form({}, OPAL_AS_FDE, false).ids.size(), 40u);
}

TEST(Gen8DriveClasses, EachDriveJoinsTheGroupsItsSecurityAndUnmapAdmit)
{
    // Each drive is set up to differ in what admits it: two kinds of unmap, OPAL capability
    // without enabled security, enabled ENTERPRISE security, a foreign interface, and unusual
    // block sizes.
    Drive plain{"plain", "SAS", "SSD", 512};
    plain.unmapR0 = true;
    Drive singleOnly{"single", "SAS", "SSD", 512};
    singleOnly.unmapSdr0 = true;
    Drive opal{"opal", "SAS", "SSD", 512, true, false, "OPAL"};
    Drive locked{"locked", "SAS", "SSD", 512, true, true, "ENTERPRISE"};
    const Drive nvme{"nvme", "NVMe", "SSD", 512};
    // 520 is neither 512 nor 4096, so this drive belongs to no class.
    const Drive odd{"odd", "SAS", "SSD", 520};
    // The fraction is dropped before comparing: 4096.9 counts as 4096 and the drive lands in a
    // 4KiB group. ROTATIONAL media shows up as HDD in the group name.
    const Drive large{"large", "SATA", "ROTATIONAL", 4096.9};
    const std::vector<Drive> drives = {plain, singleOnly, opal, locked, nvme, odd, large};

    const Formed f = form(drives, 0, true);
    EXPECT_TRUE(f.fde);
    // Comparing the whole map also proves absences: nvme and odd are in no group. The opal drive
    // is in two, the plain one since its security is not enabled and the OPAL one since it is
    // capable. The locked drive is in the FDE group only.
    EXPECT_EQ(f.members, (std::map<std::string, std::string>{
                             {"SSD-SAS-512B", "plain single opal"},
                             {"SSD-SAS-UNMAP-512B", "plain"},
                             {"SSD-SAS-UNMAP-SDR0-512B", "single"},
                             {"SSD-SAS-FDE-512B", "locked"},
                             {"SSD-SAS-FDE-OPAL-512B", "opal"},
                             {"HDD-SATA-4KiB", "large"},
                         }));

    // With OPAL drives counted as FDE drives the OPAL drive is an FDE one.
    Formed asFde = form(drives, OPAL_AS_FDE, true);
    // The names come in the order of the drive list, not by kind, so opal stands before locked.
    EXPECT_EQ(asFde.members["SSD-SAS-FDE-512B"], "opal locked");
    // Without FDE in the controller a drive whose security is enabled
    // joins nothing.
    Formed noFde = form(drives, 0, false);
    EXPECT_FALSE(noFde.fde);
    // Uses count and not operator[], which would insert an empty entry for a missing name. The
    // next line may use operator[] because the group is expected to exist.
    EXPECT_EQ(noFde.members.count("SSD-SAS-FDE-512B"), 0u);
    EXPECT_EQ(noFde.members["SSD-SAS-512B"], "plain single opal");
}

json::Object nvme(const char* name, const char* state, bool usable, bool foreign = false,
                  const char* interfaceType = "NVMe", const char* media = "SSD")
{
    json::Object d, p, type;
    d["name"] = std::string(name);
    type["interface"] = std::string(interfaceType);
    type["media"] = std::string(media);
    p["type"] = type;
    p["state"] = std::string(state);
    p["isUsable"] = json::Boolean(usable);
    p["isForeign"] = json::Boolean(foreign);
    d["properties"] = p;
    return d;
}

TEST(Gen8DriveClasses, OnlyUsableNvmeSsdsAreOfferedOrCounted)
{
    json::Array values;
    // Each entry departs from one that qualifies, either in state, usability, foreignness,
    // interface or media. The lower-case "nvme" is among them because the interface text is
    // compared exactly.
    for (const json::Object& d :
         {nvme("free", "UNCONFIGURED-GOOD", true), nvme("unusable", "UNCONFIGURED-GOOD", false),
          nvme("online", "ONLINE", true), nvme("onlineUnusable", "ONLINE", false), nvme("bad", "UNCONFIGURED-BAD", true),
          nvme("foreign", "UNCONFIGURED-GOOD", true, true), nvme("lower", "UNCONFIGURED-GOOD", true, false, "nvme"),
          nvme("sas", "UNCONFIGURED-GOOD", true, false, "SAS"),
          nvme("disk", "UNCONFIGURED-GOOD", true, false, "NVMe", "ROTATIONAL")})
        values.Insert(d);
    json::Object listing;
    listing["values"] = values;
    json::Array selected;
    // Both counts start above zero to show that the filter adds to what the caller holds: 2
    // becomes 3 through "free", and 5 becomes 6 through "online". The online drive that is not
    // usable raises neither.
    std::uint16_t available = 2, configured = 5;
    ControllerGen8RaidPlugin::filterOutNonConfigurableNvmeDrives(listing, selected, available, configured);
    ASSERT_EQ(selected.Size(), 1u);
    EXPECT_EQ(static_cast<const json::String&>(static_cast<const json::Object&>(selected[0])["name"]).Value(), "free");
    EXPECT_EQ(available, 3);
    EXPECT_EQ(configured, 6);
    // A listing without values offers nothing.
    ControllerGen8RaidPlugin::filterOutNonConfigurableNvmeDrives(json::Object(), selected, available, configured);
    // Still 3: an empty listing leaves the counts as they were and doesn't reset them.
    EXPECT_EQ(available, 3);
}

TEST(Gen8DriveClasses, TheFirstDriveThatSupportsUnmapDecidesForTheLevel)
{
    // The write-same claim is set on every drive, but supportScsiWsUnmap never is; that is what
    // the write-same check at the end relies on.
    const auto unmapDrive = [](bool support, bool r1, bool r5r6, bool single) {
        json::Object d, p;
        p["supportScsiUnmap"] = json::Boolean(support);
        p["unmapCapableFor_R1"] = json::Boolean(r1);
        p["unmapCapableFor_R5_R6"] = json::Boolean(r5r6);
        p["unmapCapableForSingleDrive_R0"] = json::Boolean(single);
        p["wsUnmapCapableFor_R1"] = json::Boolean(true);
        d["properties"] = p;
        return d;
    };
    json::Array drives;
    // Three drives with conflicting claims. The first allows RAID 5 but doesn't support unmap, so
    // it is passed over; the second supports it and decides; the third would allow RAID 5 too but
    // comes too late.
    drives.Insert(unmapDrive(false, false, true, true));
    drives.Insert(unmapDrive(true, true, false, true));
    drives.Insert(unmapDrive(true, true, true, false));
    json::Object group;
    group["physicalDevices"] = drives;
    // Levels 1 and 10 read the R1 claim, 5 and 60 the joint R5/R6 claim, and SDR0 the single-drive
    // one. Level 0 is refused because no drive here claims it, and the last three texts are
    // refused as well.
    const struct {
        const char* level;
        bool takes;
    } cases[] = {{"1", true}, {"10", true}, {"5", false}, {"60", false}, {"SDR0", true},
                 {"0", false}, {"1E", false}, {"00", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ControllerGen8RaidPlugin::validateUnmapDrivesCapability(c.level, group), c.takes) << c.level;
    // No drive supports write-same unmap, whatever its capabilities say.
    EXPECT_FALSE(ControllerGen8RaidPlugin::validateWSUnmapDrivesCapability("1", group));
    // A group without a physicalDevices member has no drive to decide, and the answer is no.
    EXPECT_FALSE(ControllerGen8RaidPlugin::validateUnmapDrivesCapability("1", json::Object()));
}

}  // namespace
