// The settings objects of a Gen8 controller's configuration service: the
// defaults and choices of a new virtual drive of each setting type, from
// the controller's static information and properties.

#include <string>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"

namespace {

using plugins::ControllerGen8RaidPlugin;
using jsonpath::compact;
namespace si = records::qx8_ctrl_static_info;
namespace cp = records::qx8_ctrl_properties;

// Both records start zeroed, so a test sets just the fields it is about and the rest read as 0.
// The bytes stay as they are between calls, so a field put for one check still holds in the next.
struct Records {
    unsigned char staticInfo[si::SIZE] = {};
    unsigned char properties[cp::SIZE] = {};
    // Fills a new object from the current bytes on each call, so nothing of an earlier answer is
    // carried over and several types can be read from the same records.
    json::Object settings(std::uint8_t type) const
    {
        json::Object o;
        ControllerGen8RaidPlugin::populateSettings(type, staticInfo, properties, o);
        return o;
    }
};

// Type 1 is checked member by member; the table further down checks just the id and the encryption
// and protection defaults of each type it lists.
TEST(Gen8Settings, EachTypeGivesItsIdStripeSizesAndFixedChoices)
{
    Records r;
    // Bits 1, 2 and 3 of the mask are set, which gives the choices 64, 128 and 256 KiB below: each
    // bit up doubles the size.
    records::put(r.staticInfo, si::stripeSizesHdd, 0x0E);
    // The stripe code is a shift of 512 bytes: 512 << 11 is 1 MiB, and 512 << 8 in the NVMe field
    // is 128 KiB. The default does not have to be in the mask: 1 MiB is given here although it is
    // not among the allowed sizes.
    records::put(r.properties, cp::hddStripeSize, 11);
    records::put(r.properties, cp::nvmeStripeSize, 8);
    const json::Object plain = r.settings(1);
    std::vector<std::string> keys;
    for (const json::Object::Member& m : plain) keys.push_back(m.name);
    // Compares the names as an ordered list, so a member added, dropped or moved by
    // populateSettings fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"settingId", "stripeSize", "initialization", "encryption", "protection",
                                              "readPolicy", "writePolicy", "ioCachePolicy", "diskCachePolicy", "accessPolicy",
                                              "clusterAccess", "emulation", "powerSavingPolicy", "scsiUnmap",
                                              "scsiWsUnmap"}));
    EXPECT_EQ(compact(plain["stripeSize"]),
              R"({"default" : {"value" : 1,"unit" : "MiB"},"allowed" : [{"value" : 64,"unit" : "KiB"},)"
              R"({"value" : 128,"unit" : "KiB"},{"value" : 256,"unit" : "KiB"}]})");
    // What a Gen8 drive is built with: the access and emulation it keeps
    // no other of, and direct or cached I/O.
    EXPECT_EQ(compact(plain["accessPolicy"]), R"({"default" : "READ-WRITE","allowed" : ["READ-WRITE"]})");
    EXPECT_EQ(compact(plain["emulation"]), R"({"default" : "DEFAULT","allowed" : ["DEFAULT"]})");
    EXPECT_EQ(compact(plain["ioCachePolicy"]), R"({"default" : "DIRECT-IO","allowed" : ["DIRECT-IO","CACHED-IO"]})");
    // The default is itself a list here, unlike the single text of the access, emulation and I/O
    // cache policies.
    EXPECT_EQ(compact(plain["powerSavingPolicy"]),
              R"({"default" : ["DEFAULT"],"allowed" : ["DEFAULT","T10","NONE"]})");
    // The controller supports neither kind of unmap: no choice offered.
    EXPECT_EQ(compact(plain["scsiUnmap"]), R"({"default" : "DISABLED"})");
    // Type 8 takes its default from the NVMe field, not the HDD one. Only the HDD mask was set,
    // and the member then has no allowed list at all rather than an empty one.
    EXPECT_EQ(compact(r.settings(8)["stripeSize"]), R"({"default" : {"value" : 128,"unit" : "KiB"}})");

    // Types 1 and 40 give their own number as the id, while the others are mapped: type 2 gives
    // 101 and type 10 gives 504.
    const struct {
        std::uint8_t type;
        double id;
        const char* encryption;
        const char* protection;
    } types[] = {{1, 1, "NONE", "NONE"},     {2, 101, "NONE", "PROPRIETARY"}, {3, 104, "FDE", "NONE"},
                 {5, 103, "NONE", "NONE"},   {6, 105, "NONE", "NONE"},        {7, 106, "NONE", "NONE"},
                 {8, 500, "NONE", "NONE"},   {9, 600, "NONE", "NONE"},        {10, 504, "FDE", "NONE"},
                 {11, 700, "FDE", "NONE"},   {12, 800, "FDE", "NONE"},        {40, 40, "NONE", "NONE"}};
    for (const auto& c : types) {
        json::Object s = r.settings(c.type);
        EXPECT_EQ(static_cast<const json::Number&>(s["settingId"]).Value(), c.id) << int(c.type);
        EXPECT_EQ(jsonpath::str(s, "encryption.default"), c.encryption) << int(c.type);
        EXPECT_EQ(jsonpath::str(s, "protection.default"), c.protection) << int(c.type);
    }
    // Set only after the loop, because the checks of type 1 above describe a controller without
    // unmap support.
    records::put(r.staticInfo, si::supportScsiWsUnmap, 1);
    EXPECT_EQ(compact(r.settings(6)["scsiWsUnmap"]), R"({"default" : "ENABLED","allowed" : ["ENABLED","DISABLED"]})");
    EXPECT_EQ(compact(r.settings(11)["scsiUnmap"]), R"({"default" : "ENABLED"})");
}

TEST(Gen8Settings, CachePoliciesFollowTheDefaultsAndWhatTheControllerLetsChoose)
{
    // The policy byte holds two codes: 0x04 is read-ahead, and the low two bits are the write
    // policy, 0 for WRITE-THRU, 1 for WRITE-BACK and 3 for FORCED-WRITE-BACK. With choose at 0 the
    // allowed lists hold the plain policy and the default. With 0x03 they follow the supported
    // byte instead, so the row of policy 0x05 and supported 0 has defaults that its allowed lists
    // lack.
    const struct {
        std::uint8_t policy, choose, supported;
        const char* read;
        const char* write;
    } cases[] = {
        {0x05, 0, 0, R"({"default" : "READ-AHEAD","allowed" : ["NO-READ-AHEAD","READ-AHEAD"]})",
         R"({"default" : "WRITE-BACK","allowed" : ["WRITE-THRU","WRITE-BACK"]})"},
        {0x00, 0, 0, R"({"default" : "NO-READ-AHEAD","allowed" : ["NO-READ-AHEAD"]})",
         R"({"default" : "WRITE-THRU","allowed" : ["WRITE-THRU"]})"},
        {0x00, 0x03, 0x05, R"({"default" : "NO-READ-AHEAD","allowed" : ["NO-READ-AHEAD","READ-AHEAD"]})",
         R"({"default" : "WRITE-THRU","allowed" : ["WRITE-THRU","FORCED-WRITE-BACK","WRITE-BACK"]})"},
        {0x05, 0x03, 0, R"({"default" : "READ-AHEAD","allowed" : ["NO-READ-AHEAD"]})",
         R"({"default" : "WRITE-BACK","allowed" : ["WRITE-THRU"]})"},
        {0x03, 0, 0, R"({"default" : "NO-READ-AHEAD","allowed" : ["NO-READ-AHEAD"]})",
         R"({"default" : "FORCED-WRITE-BACK","allowed" : ["WRITE-THRU","FORCED-WRITE-BACK"]})"},
        // A write-policy code the table lacks is neither offered nor the
        // default: the first choice is.
        {0x02, 0, 0, R"({"default" : "NO-READ-AHEAD","allowed" : ["NO-READ-AHEAD"]})",
         R"({"default" : "WRITE-THRU","allowed" : ["WRITE-THRU"]})"},
    };
    for (const auto& c : cases) {
        // New records for each row, so that no byte of the row before is left in them.
        Records r;
        records::put(r.properties, cp::defaultCachePolicy, c.policy);
        records::put(r.staticInfo, si::ldOperations144, c.choose);
        records::put(r.staticInfo, si::ldCachePolicySupport, c.supported);
        json::Object s = r.settings(1);
        EXPECT_EQ(compact(s["readPolicy"]), c.read) << int(c.policy) << " " << int(c.choose);
        EXPECT_EQ(compact(s["writePolicy"]), c.write) << int(c.policy) << " " << int(c.choose);
    }
}

TEST(Gen8Settings, DiskCacheChoicesOfSolidStateTypesDependOnTheController)
{
    Records r;
    // Code 2 is DISABLED and code 1 is ENABLED. The two fields differ so that the answer shows
    // which one a type reads: 9 the SSD field, 8 the NVMe field.
    records::put(r.properties, cp::ssdDiskCache, 2);
    records::put(r.properties, cp::nvmeDiskCache, 1);
    EXPECT_EQ(compact(r.settings(9)["diskCachePolicy"]), R"({"default" : "DISABLED","allowed" : ["DISABLED"]})");
    // The selectable flag is about the SSD field: type 8 offers all three choices while it is
    // still 0.
    EXPECT_EQ(compact(r.settings(8)["diskCachePolicy"]),
              R"({"default" : "ENABLED","allowed" : ["UNCHANGED","ENABLED","DISABLED"]})");
    records::put(r.staticInfo, si::ssdDiskCacheSelectable, 1);
    EXPECT_EQ(compact(r.settings(9)["diskCachePolicy"]),
              R"({"default" : "DISABLED","allowed" : ["UNCHANGED","ENABLED","DISABLED"]})");
    // A code the table lacks gives the first choice as the default.
    records::put(r.properties, cp::ssdDiskCache, 7);
    // Cleared again because the record still has the flag from the check above. The NVMe code is
    // still 1, so UNCHANGED rather than ENABLED also shows that type 7 reads the SSD field.
    records::put(r.staticInfo, si::ssdDiskCacheSelectable, 0);
    EXPECT_EQ(compact(r.settings(7)["diskCachePolicy"]), R"({"default" : "UNCHANGED","allowed" : ["UNCHANGED"]})");
}

}  // namespace
