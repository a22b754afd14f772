// The DCMD reads of the simulated Gen8 library (library command 0x0202):
// the controller record with its reference and SAS address, the controller
// properties, the query lists (bitmaps of persistent ids), the enclosure
// list with an enclosure's reference, drive and logical-drive records, and
// the other cached answers as zero records with valid headers. A request
// names its object by the persistent id at byte 16 of the request frame.

#include <cstring>

#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
namespace op = opcodes::gen8;

namespace {

constexpr std::uint32_t FIRST_REPLY = 2;  // descriptors 0 and 1 carry the request
constexpr std::uint16_t FW_INVALID_PARAMETER = 0x03;

std::uint16_t objectId(const Gen8Request& r)
{
    const unsigned char* frame = requestFrame(r);
    return frame ? std::uint16_t(get(frame, vx8_request_frame::parameterWord)) : 0;
}

// Zero records for every reply buffer: the answer of an opcode the
// simulator knows but models no fields of.
void zeroReplies(const Gen8Request& r)
{
    for (std::uint32_t i = FIRST_REPLY; i < r.buffers; ++i) reply(r, i, Bytes());
}

std::uint32_t zeroAnswer(Simulator&, Gen8Request& r)
{
    zeroReplies(r);
    return 0;
}

std::uint32_t controllerInfo(Simulator&, Gen8Request& r)
{
    Bytes info(qx8_ctrl_static_info::SIZE, 0);
    put(info.data(), qx8_ctrl_static_info::reference, controllerReference(*r.controller));
    put(info.data(), qx8_ctrl_static_info::sasAddress, r.controller->sasAddress);
    put(info.data(), qx8_ctrl_static_info::naming, r.controller->gen8Naming);
    zeroReplies(r);
    reply(r, FIRST_REPLY, info);
    return 0;
}

std::uint32_t controllerProperties(Simulator&, Gen8Request& r)
{
    zeroReplies(r);
    reply(r, FIRST_REPLY, Bytes(r.controller->properties.begin(), r.controller->properties.end()));
    return 0;
}

Bytes bitmapOf(const std::vector<std::uint16_t>& ids, std::uint16_t validBits)
{
    Bytes bitmap(qx8_bitmap::WORDS + 4 * qx8_bitmap::words(validBits), 0);
    put(bitmap.data(), qx8_bitmap::validBits, validBits);
    for (std::uint16_t id : ids)
        if (id < validBits) bitmap[qx8_bitmap::WORDS + id / 8] |= std::uint8_t(1u << (id % 8));
    return bitmap;
}

// Query kinds: 0 drives, 1 logical drives, 2 enclosures.
std::uint32_t queryList(Simulator&, Gen8Request& r)
{
    const unsigned char* frame = requestFrame(r);
    const std::uint8_t kind = frame ? std::uint8_t(get(frame, vx8_request_frame::parameterByte)) : 0xFF;
    std::vector<std::uint16_t> ids;
    const Controller& c = *r.controller;
    if (kind == 0) {
        for (const Drive& d : c.drives)
            if (d.present) ids.push_back(d.persistentId);
    } else if (kind == 1) {
        for (const VirtualDrive& v : c.virtualDrives) ids.push_back(v.persistentId);
    } else if (kind == 2) {
        for (const Enclosure& e : c.enclosures) ids.push_back(e.persistentId);
    } else {
        setFirmwareStatus(r, FW_INVALID_PARAMETER);
        return 0;
    }
    std::uint16_t valid = 0;
    for (std::uint16_t id : ids) valid = std::max<std::uint16_t>(valid, std::uint16_t(id + 1));
    reply(r, FIRST_REPLY, bitmapOf(ids, valid));
    return 0;
}

std::uint32_t enclosureInfo(Simulator& s, Gen8Request& r)
{
    const std::uint16_t id = objectId(r);
    if (id == 0xFFFF) return enclosureLists(s, r);
    zeroReplies(r);
    constexpr std::uint32_t REFERENCE_REPLY = 8;
    for (const Enclosure& e : r.controller->enclosures) {
        if (e.deviceId != id && e.persistentId != id) continue;
        Bytes reference(qx8_encl_reference::SIZE, 0);
        put(reference.data(), qx8_encl_reference::count, 1);
        put(reference.data(), qx8_encl_reference::reference, enclosureReference(e));
        reply(r, REFERENCE_REPLY, reference);
        return 0;
    }
    return 0;
}

std::uint32_t driveInfo(Simulator&, Gen8Request& r)
{
    const std::uint16_t id = objectId(r);
    for (const Drive& d : r.controller->drives) {
        if (d.persistentId != id || !d.present) continue;
        zeroReplies(r);
        Bytes dynamic(qx8_pd_dynamic_info::SIZE, 0);
        put(dynamic.data(), qx8_pd_dynamic_info::reference, gen8Reference(d));
        put(dynamic.data(), qx8_pd_dynamic_info::state, d.state);
        reply(r, FIRST_REPLY, Bytes(dynamic.begin(), dynamic.begin() + 4));
        reply(r, FIRST_REPLY + 2, dynamic);
        return 0;
    }
    setFirmwareStatus(r, FW_INVALID_PARAMETER);
    return 0;
}

}  // namespace

const std::vector<Gen8Row>& dcmdCommands()
{
    constexpr std::uint16_t DCMD = opcodes::gen8::lib::DCMD;
    static const std::vector<Gen8Row> rows = [] {
        std::vector<Gen8Row> out = {
            {DCMD, op::GET_QUERY_LIST, false, queryList},
            {DCMD, op::GET_CTRL_INFO, false, controllerInfo},
            {DCMD, op::GET_CTRL_PROPS, false, controllerProperties},
            {DCMD, op::GET_ENCL_INFO, false, enclosureInfo},
            {DCMD, op::GET_PD_INFO, false, driveInfo},
        };
        // The other answers the cache keeps, as zero records.
        for (opcodes::Opcode opcode : {
                 op::GET_PD_LUNS_INFO,
                 op::GET_PD_ERASE_INFO,
                 op::GET_NVME_RECONFIGURE_INFO,
                 op::GET_LD_ERASE_INFO,
             })
            out.push_back({DCMD, opcode, false, zeroAnswer});
        return out;
    }();
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
