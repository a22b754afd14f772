#pragma once
// Where the older library commands carry their parameters in the packet,
// and where the DCMD form of the same command carries them in the mailbox:
// the parameter mappings of the registry rows.

#include "ctlsim/Model.h"
#include "ctlsim/Registry.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

namespace param {

using namespace records;

// Device id at 8 to mailbox word 0.
inline void deviceAt8(const unsigned char* p, Request& r) { r.setWord(0, std::uint16_t(get(p, vx_packet::word8))); }
// Drive reference: device id at 8, sequence number at 10, to mailbox words 0 and 1.
inline void driveRef(const unsigned char* p, Request& r)
{
    r.setWord(0, std::uint16_t(get(p, vx_packet::word8)));
    r.setWord(1, std::uint16_t(get(p, vx_packet::word10)));
}
// Logical-drive reference: target id at 10, sequence number at 8, to
// mailbox byte 0 and word 1.
inline void ldRef(const unsigned char* p, Request& r)
{
    r.mailbox[0] = std::uint8_t(get(p, vx_packet::byte10));
    r.setWord(1, std::uint16_t(get(p, vx_packet::word8)));
}
// Logical-drive locate: target id at 10, duration at 16, to words 0 and 1.
inline void ldLocate(const unsigned char* p, Request& r)
{
    r.setWord(0, std::uint8_t(get(p, vx_packet::byte10)));
    r.setWord(1, std::uint8_t(get(p, vx_packet::byte16)));
}
inline void ldTargetAt10(const unsigned char* p, Request& r) { r.setWord(0, std::uint8_t(get(p, vx_packet::byte10))); }
inline void extendedFlag(const unsigned char* p, Request& r) { r.mailbox[0] = get(p, vx_packet::byte16) == 2 ? 2 : 0; }
inline void foreignIndex(const unsigned char* p, Request& r) { r.mailbox[0] = std::uint8_t(get(p, vx_packet::byte8)); }
// The after-import read: the foreign index to byte 0, the extended-layout
// flag to byte 1, where its DCMD carries it.
inline void foreignIndexExtended(const unsigned char* p, Request& r)
{
    foreignIndex(p, r);
    r.mailbox[1] = get(p, vx_packet::byte16) == 2 ? 2 : 0;
}
inline void selector(const unsigned char* p, Request& r) { r.mailbox[0] = std::uint8_t(get(p, vx_packet::byte16)); }
inline void stateOnline(const unsigned char* p, Request& r)
{
    driveRef(p, r);
    r.setWord(2, pd_state::ONLINE);
}
inline void stateOffline(const unsigned char* p, Request& r)
{
    driveRef(p, r);
    r.setWord(2, pd_state::OFFLINE);
}
inline void stateAt16(const unsigned char* p, Request& r)
{
    driveRef(p, r);
    r.setWord(2, std::uint16_t(get(p, vx_packet::byte16)));
}
inline void initType(const unsigned char* p, Request& r)
{
    ldRef(p, r);
    r.mailbox[4] = std::uint8_t(get(p, vx_packet::byte16));
}
inline void propertiesSize(const unsigned char* p, Request& r)
{
    r.mailbox[0] = get(p, vx_packet::dataLength) > qx_ctrl_prop::SIZE ? 1 : 0;
}

}  // namespace param
}  // namespace qx
}  // namespace ctlsim
