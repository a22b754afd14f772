#pragma once
// What the enclosure route families of a Gen8 controller share: the arrays
// of one enclosure-list read kept by value, and the walks over a drive's
// paths and the controller's drives that the enclosure's answer, its
// drive list and its report all count by.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libwebplugins/kit/ControllerRequest.h"

namespace plugins {

namespace gen8 {

namespace enclosure8 {

const std::uint16_t EVERY_ENCLOSURE = 0xFFFF;
const std::uint16_t NO_ID = 0xFFFF;
const std::uint8_t DEVICE_DISK = 0, DEVICE_TAPE = 1, DEVICE_ZONED = 20;

// A Gen8 array kept by value: the header and the elements it announces.
// Elements narrower than `least` bytes are not read at all.
class ArrayCopy {
public:
    ArrayCopy() {}
    ArrayCopy(const void* array, std::uint16_t least)
    {
        if (array == nullptr) return;
        m_present = true;
        const std::uint16_t stride = std::uint16_t(records::get(array, records::vx8_array_header::elementSize));
        if (stride < least || stride == 0) return;
        const records::ListView list = records::gen8List(array, least);
        m_stride = stride;
        m_count = std::uint16_t(list.size());
        m_bytes.assign(list.data(), list.data() + list.usedBytes());
    }
    bool present() const { return m_present; }
    std::uint16_t count() const { return m_count; }
    std::uint16_t stride() const { return m_stride; }
    const unsigned char* at(std::uint32_t i) const
    {
        return m_bytes.data() + records::vx8_array_header::SIZE + m_stride * i;
    }
    const unsigned char* header() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }

private:
    bool m_present = false;
    std::uint16_t m_count = 0;
    std::uint16_t m_stride = 0;
    std::vector<unsigned char> m_bytes;
};

// The arrays of one enclosure-list read.
struct EnclosureLists {
    ArrayCopy enclosures, slots, partners, receptacles, oems;

    explicit EnclosureLists(const _COMMAND_HELPER_8_PARAMETERS& block) : EnclosureLists(block.results) {}
    explicit EnclosureLists(void* const* results)
        : enclosures(results[0], std::uint16_t(records::qx8_encl_entry::SIZE)),
          slots(results[1], std::uint16_t(records::qx8_encl_slot_map::SIZE)),
          partners(results[2], std::uint16_t(records::qx8_encl_partner::FIRST_ID)),
          receptacles(results[3], std::uint16_t(records::qx8_encl_connectors::FIRST_INDEX)),
          oems(results[4], std::uint16_t(records::qx8_encl_oem_info::SIZE))
    {
    }

    bool slotMapComplete() const
    {
        return slots.header() != nullptr && records::get(slots.header(), records::qx8_encl_slot_map::bufferStatus) ==
                                                records::qx8_encl_slot_map::COMPLETE;
    }

    // The valid ids of partner group g, as many as its element holds.
    std::vector<std::uint16_t> group(std::uint32_t g) const
    {
        const unsigned char* e = partners.at(g);
        const std::uint32_t room = (partners.stride() - records::qx8_encl_partner::FIRST_ID) / 2;
        const std::uint32_t n =
            std::min<std::uint32_t>(std::uint32_t(records::get(e, records::qx8_encl_partner::count)), room);
        std::vector<std::uint16_t> ids;
        for (std::uint32_t k = 0; k < n; ++k)
            ids.push_back(
                std::uint16_t(records::get(e, records::u16(records::qx8_encl_partner::FIRST_ID + 2 * k, "id"))));
        return ids;
    }

    // The receptacle indices of receptacle-map entry r, as many as it holds.
    std::vector<std::uint8_t> receptaclesOf(std::uint32_t r) const
    {
        const unsigned char* e = receptacles.at(r);
        const std::uint32_t room = receptacles.stride() - records::qx8_encl_connectors::FIRST_INDEX;
        const std::uint32_t n =
            std::min<std::uint32_t>(std::uint32_t(records::get(e, records::qx8_encl_connectors::count)), room);
        return std::vector<std::uint8_t>(e + records::qx8_encl_connectors::FIRST_INDEX,
                                         e + records::qx8_encl_connectors::FIRST_INDEX + n);
    }
};

// The first valid path's enclosure when it runs through one as a path
// with a role; otherwise none.
std::uint16_t primaryEnclosure(const void* paths);

// The paths of a drive's path array that run through an enclosure, one
// entry per such path.
std::uint32_t pathsThrough(const void* paths, std::uint32_t enclosureId);

// The controller's drives by their ids: slot 46 (every drive), expanded by
// slot 158; the bitmap is released at once. The slot's status.
int driveIds(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::vector<std::uint32_t>& ids);

// The drives in an enclosure: the occupied slots of its slot map, or, for
// a faulty enclosure, the paths of every drive of the kinds a slot holds
// that run through it. The status of the last drive read (0 without any).
int getPhysicalDeviceCountinEnclosure(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                                      std::uint32_t enclosureId, const EnclosureLists& lists, std::uint32_t& count,
                                      bool faulty);

// The in-process routes of one enclosure and one drive of the controller.
std::string enclosurePath(const ControllerRequest& access, std::uint32_t id);
std::string drivePath(const ControllerRequest& access, std::uint32_t id);

}  // namespace enclosure8

}  // namespace gen8

}  // namespace plugins
