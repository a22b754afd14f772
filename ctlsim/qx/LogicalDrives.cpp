// Logical-drive commands of the older libraries: the list, information and
// progress, settings, consistency check, initialization, reconstruction,
// deletion, locate, pinned cache, SSD caching and erase.

#include <algorithm>

#include "ctlsim/Changes.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/qx/Parameters.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;

namespace {

std::uint32_t ldList(const Request& r, Bytes& record)
{
    record = buildLdList(*r.controller, r.overclaim);
    return 0;
}

const VirtualDrive* target(const Request& r)
{
    return r.word(0) > 255 ? nullptr : r.controller->virtualDrive(std::uint8_t(r.word(0)));
}

std::uint32_t ldInfo(const Request& r, Bytes& record)
{
    const VirtualDrive* v = target(r);
    if (v == nullptr) return sim_status::INVALID_PARAMETER;
    record = buildLdInfo(*r.controller, *v);
    return 0;
}

std::uint32_t ldProgress(const Request& r, Bytes& record)
{
    const VirtualDrive* v = target(r);
    if (v == nullptr) return sim_status::INVALID_PARAMETER;
    record = buildLdProgress(*v);
    return 0;
}

std::uint32_t startOp(Simulator& s, Request& r, LdOp op)
{
    std::uint32_t status = 0;
    VirtualDrive* v = referencedLd(r, status);
    if (v == nullptr) return status;
    if (v->operations.count(op) || v->state == ld_state::OFFLINE) return sim_status::WRONG_STATE;
    if (op == LdOp::CC && (v->state != ld_state::OPTIMAL || v->raid == 0)) return sim_status::WRONG_STATE;
    startOperation(s, *r.controller, *v, op);
    return 0;
}

std::uint32_t stopOp(Simulator& s, Request& r, LdOp op)
{
    std::uint32_t status = 0;
    VirtualDrive* v = referencedLd(r, status);
    if (v == nullptr) return status;
    return stopOperation(s, *r.controller, *v, op) ? 0 : sim_status::WRONG_STATE;
}

std::uint32_t startCC(Simulator& s, Request& r) { return startOp(s, r, LdOp::CC); }
std::uint32_t stopCC(Simulator& s, Request& r) { return stopOp(s, r, LdOp::CC); }
std::uint32_t startInit(Simulator& s, Request& r) { return startOp(s, r, LdOp::Init); }
std::uint32_t stopInit(Simulator& s, Request& r) { return stopOp(s, r, LdOp::Init); }

std::uint32_t pauseCC(Simulator& s, Request& r)
{
    std::uint32_t status = 0;
    VirtualDrive* v = referencedLd(r, status);
    if (v == nullptr) return status;
    return pauseOperation(s, r, *v, LdOp::CC);
}

// Drives of arrays no logical drive uses any more return to the pool.
void dropUnusedArrays(Simulator& s, Controller& c)
{
    for (auto it = c.arrays.begin(); it != c.arrays.end();) {
        const std::uint16_t ref = it->ref;
        const bool used = std::any_of(c.virtualDrives.begin(), c.virtualDrives.end(), [&](const VirtualDrive& v) {
            return std::find(v.arrays.begin(), v.arrays.end(), ref) != v.arrays.end();
        });
        if (used) {
            ++it;
            continue;
        }
        const std::vector<std::uint16_t> drives = it->drives;
        it = c.arrays.erase(it);
        for (Spare& sp : c.spares)
            sp.arrays.erase(std::remove(sp.arrays.begin(), sp.arrays.end(), ref), sp.arrays.end());
        for (std::uint16_t id : drives)
            if (Drive* d = c.drive(id)) {
                d->operations.clear();
                setDriveState(s, c, *d, pd_state::UNCONFIGURED_GOOD, false);
            }
    }
}

std::uint32_t deleteLd(Simulator& s, Request& r)
{
    std::uint32_t status = 0;
    VirtualDrive* v = referencedLd(r, status);
    if (v == nullptr) return status;
    Controller& c = *r.controller;
    const VirtualDrive gone = *v;
    c.virtualDrives.erase(c.virtualDrives.begin() + (v - c.virtualDrives.data()));
    ldEvent(s, c, gone, event_code::LD_DELETED, event_args::LD, 0, 0, 0, "Deleted " + vdName(gone));
    dropUnusedArrays(s, c);
    return 0;
}

}  // namespace

const std::vector<CommandRow>& logicalDriveCommands()
{
    static const std::vector<CommandRow> rows = {
        read(0x03010000, ldList).as(1, 13),
        read(0x03010100),  // query list
        read(0x03020000, ldInfo).as(3, 0, param::ldTargetAt10),
        read(0x03030000),
        writeData(0x03040000),  // modify settings
        write(0x03040010),  // remove blocked access
        write(0x03040020),  // hide
        write(0x03040030),  // unhide
        write(0x03040070),  // transport ready
        write(0x03040080),  // clear transport ready
        write(0x03050100, startCC).as(3, 6, param::ldRef),
        write(0x03050200, stopCC).as(3, 7, param::ldRef),
        write(0x03060100, startInit).as(3, 9, param::initType),
        write(0x03060200, stopInit).as(3, 10, param::ldRef),
        writeData(0x03070100),  // reconstruction
        read(0x03070200),
        read(0x03080000, ldProgress).as(3, 8, param::deviceAt8),
        write(0x03090000, deleteLd).as(3, 3, param::ldRef),
        write(0x030A0100),  // start locate
        write(0x030A0200),  // stop locate
        read(0x030B0000),
        read(0x030B0100),
        write(0x030C0000),  // secure JBOD drive group
        read(0x030D0000),   // pinned cache list
        write(0x030D0100),  // discard pinned cache
        read(0x030E0100),
        read(0x030E0200),
        read(0x030F0800),
        read(0x030F0900),
        read(0x030F0A00),
        read(0x030F0B00),
        read(0x030F0C00),
        read(0x030F0E00),
        writeData(0x03100100),  // SSD-cached logical drives
        read(0x03100200),
        read(0x03100300),
        write(0x03120200, pauseCC),
        write(0x03130100),  // start erase
        write(0x03130200),  // stop erase
        write(0x03140100),  // disable protection
        read(0x03150100),
        read(0x03150200),
        libraryRead(3, 2),   // settings and properties
        libraryWrite(3, 4),  // start locate
        libraryWrite(3, 5),  // stop locate
        libraryRead(3, 11),  // drives of a logical drive
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
