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
using namespace opcodes;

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
    return onReferencedLd(r, [&](VirtualDrive& v) -> std::uint32_t {
        if (v.operations.count(op) || v.state == ld_state::OFFLINE) return sim_status::WRONG_STATE;
        if (op == LdOp::CC && (v.state != ld_state::OPTIMAL || v.raid == 0)) return sim_status::WRONG_STATE;
        startOperation(s, *r.controller, v, op);
        return 0;
    });
}

std::uint32_t stopOp(Simulator& s, Request& r, LdOp op)
{
    return onReferencedLd(r, [&](VirtualDrive& v) -> std::uint32_t {
        return stopOperation(s, *r.controller, v, op) ? 0 : sim_status::WRONG_STATE;
    });
}

std::uint32_t startCC(Simulator& s, Request& r) { return startOp(s, r, LdOp::CC); }
std::uint32_t stopCC(Simulator& s, Request& r) { return stopOp(s, r, LdOp::CC); }
std::uint32_t startInit(Simulator& s, Request& r) { return startOp(s, r, LdOp::Init); }
std::uint32_t stopInit(Simulator& s, Request& r) { return stopOp(s, r, LdOp::Init); }

std::uint32_t pauseCC(Simulator& s, Request& r)
{
    return onReferencedLd(r, [&](VirtualDrive& v) { return pauseOperation(s, r, v, LdOp::CC); });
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
        read(GET_LD_LIST, ldList).as(lib::CTRL_LD_LIST),
        read(GET_LD_QUERY_LIST),
        read(LD_CATALOGUED_0102),
        read(GET_LD_INFO, ldInfo).as(lib::LD_INFO, param::ldTargetAt10),
        read(LD_CATALOGUED_0202),
        read(GET_LD_PROPS),
        writeData(MODIFY_LD_SETTINGS),
        write(REMOVE_BLOCKED_ACCESS),
        write(SET_LD_HIDDEN),
        write(CLEAR_LD_HIDDEN),
        write(SET_LD_TRANSPORT_READY),
        write(CLEAR_LD_TRANSPORT_READY),
        write(START_LD_CONSISTENCY_CHECK, startCC).as(lib::LD_CC_START, param::ldRef),
        write(STOP_LD_CONSISTENCY_CHECK, stopCC).as(lib::LD_CC_STOP, param::ldRef),
        write(START_LD_INIT, startInit).as(lib::LD_INIT_START, param::initType),
        write(STOP_LD_INIT, stopInit).as(lib::LD_INIT_STOP, param::ldRef),
        writeData(START_LD_RECONSTRUCTION),
        read(LD_CATALOGUED_0702),
        read(GET_LD_PROGRESS, ldProgress).as(lib::LD_PROGRESS, param::deviceAt8),
        write(DELETE_LD, deleteLd).as(lib::LD_DELETE, param::ldRef),
        write(START_LD_LOCATE),
        write(STOP_LD_LOCATE),
        read(LD_CATALOGUED_0B00),
        read(LD_CATALOGUED_0B01),
        write(SECURE_DRIVE_GROUP),
        read(GET_PINNED_CACHE_LIST),
        write(DISCARD_PINNED_CACHE),
        read(LD_CATALOGUED_0E01),
        read(LD_CATALOGUED_0E02),
        read(LD_CATALOGUED_0F08),
        read(LD_CATALOGUED_0F09),
        read(LD_CATALOGUED_0F0A),
        read(LD_CATALOGUED_0F0B),
        read(LD_CATALOGUED_0F0C),
        read(LD_CATALOGUED_0F0E),
        writeData(SET_SSCD_LDS),
        read(GET_SSCD_LDS),
        read(LD_CATALOGUED_1003),
        write(PAUSE_RESUME_LD_CONSISTENCY_CHECK, pauseCC),
        write(START_LD_ERASE),
        write(STOP_LD_ERASE),
        write(DISABLE_LD_PROTECTION),
        read(LD_CATALOGUED_1501),
        read(GET_LD_ALL_VF_MAP),
        libraryRead(lib::LD_PROPS),
        libraryWrite(lib::LD_LOCATE_START),
        libraryWrite(lib::LD_LOCATE_STOP),
        libraryRead(lib::LD_PDS),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
