// Which drives may take data, and why the others may not: the rule every
// request that puts data on a drive decides by, over drives as the two
// generations' records describe them.

#include <gtest/gtest.h>

#include <cstring>

#include "libctlstore/Records.h"
#include "libwebplugins/kit/DriveFit.h"

namespace {

using namespace plugins;
using namespace plugins::drivefit;
namespace pd = records::qx_pd_info;

// Each of the other three kinds differs from SAS_HDD in one property: the interface, the medium or
// the block size. A refusal for KIND beside SAS_HDD can therefore be traced to that one property.
const drivemix::DriveKind SAS_HDD{drivemix::SAS, false, 512}, SATA_HDD{drivemix::SATA, false, 512},
    SAS_SSD{drivemix::SAS, true, 512}, SAS_HDD_4K{drivemix::SAS, false, 4096};

// Gives the baseline drive that every rule here accepts. A test spoils one field of it to get one
// refusal, or two fields to learn which fault is named first. Fields not set here keep the
// defaults of Drive, so those defaults have to describe an acceptable drive; a new field that
// defaulted to a fault would break the cases that expect NONE.
Drive freeDrive(const drivemix::DriveKind& kind = SAS_HDD, std::uint64_t blocks = 1000)
{
    Drive d;
    // The refusal texts checked further down name "Physical drive 13", which comes from this
    // number.
    d.deviceId = 13;
    // Clearing any one of these four flags makes judge() refuse the drive: as UNLISTED,
    // NOT_A_DISK, NOT_UNCONFIGURED_GOOD or BUSY.
    d.listed = d.disk = d.unconfiguredGood = d.idle = true;
    d.kind = kind;
    d.blocks = blocks;
    return d;
}

// Besides one case for each fault, the table fixes the order in which judge() looks for them,
// through drives with two faults. UNLISTED comes before NOT_A_DISK, FOREIGN and BUSY before
// NOT_UNCONFIGURED_GOOD, READIED_FOR_REMOVAL before LOCKED, and LOCKED before MAY_NOT_JOIN.
// Reordering the checks in judge() changes which reason a user reads, and these rows catch it.
TEST(DriveFit, AFreeDiskOfTheArraysKindFitsAndEveryOtherDriveIsRefusedForItsFirstFault)
{
    Place besideSas;
    besideSas.hasKind = true;
    besideSas.kind = SAS_HDD;
    // The floor lies below the 1000 blocks freeDrive() gives by default, so size decides only in
    // the rows that set the blocks themselves.
    besideSas.leastBlocks = 900;
    // The places below are copied once besideSas is complete, so each differs from it only in what
    // is set next. A later change to besideSas would not reach them.
    Place erasing = besideSas;
    erasing.erasesLocked = true;
    Place mixing = besideSas;
    mixing.leave.media = true;
    // A default Place has no kind to match and no least size, which is why a solid-state drive of
    // a single block fits it.
    const Place newGroup;
    Place cache;
    cache.solidStateOnly = true;
    // Copied from mixing, so the leave to mix media is already set. It shows that this leave lifts
    // the match with the array's medium but not the demand of solidStateOnly.
    Place cacheMixing = mixing;
    cacheMixing.solidStateOnly = true;

    struct Case {
        const char* name;
        // Held by value, so the one variable d below can be changed and pushed again without
        // altering the rows already in the table.
        Drive drive;
        Place place;
        Unfit why;
    };
    // The size limit is tested on both sides: 900 blocks fit a place that needs 900, and 899 are
    // TOO_SMALL.
    std::vector<Case> cases = {
        {"a free SAS disk beside SAS disks", freeDrive(), besideSas, Unfit::NONE},
        {"a new group's first drive, of any kind", freeDrive(SAS_SSD, 1), newGroup, Unfit::NONE},
        {"exactly the blocks it must hold", freeDrive(SAS_HDD, 900), besideSas, Unfit::NONE},
        {"fewer blocks", freeDrive(SAS_HDD, 899), besideSas, Unfit::TOO_SMALL},
        {"a solid-state drive beside hard disks", freeDrive(SAS_SSD), besideSas, Unfit::KIND},
        {"the same where the controller mixes media", freeDrive(SAS_SSD), mixing, Unfit::NONE},
        {"a SATA disk beside SAS disks", freeDrive(SATA_HDD), besideSas, Unfit::KIND},
        {"another block size", freeDrive(SAS_HDD_4K), besideSas, Unfit::KIND},
        {"a solid-state drive as an SSD cache's first", freeDrive(SAS_SSD), cache, Unfit::NONE},
        {"a hard disk as an SSD cache's first", freeDrive(), cache, Unfit::NOT_SOLID_STATE},
        {"a hard disk beside one, where the controller mixes media", freeDrive(), cacheMixing,
         Unfit::NOT_SOLID_STATE},
    };
    // From here d is set back to freeDrive() wherever an earlier fault must not carry over. Where
    // it is not set back, the faults add up on purpose and the row tests which of them is named.
    Drive d = freeDrive();
    d.listed = false;
    d.disk = false;  // an unlisted drive is refused as such, whatever else it is
    cases.push_back({"a drive the controller does not list", d, newGroup, Unfit::UNLISTED});
    d = freeDrive();
    d.disk = false;
    cases.push_back({"a tape or an enclosure device", d, newGroup, Unfit::NOT_A_DISK});
    d = freeDrive();
    d.foreign = true;  // unconfigured as its state reads, yet foreign
    cases.push_back({"a drive that holds a foreign configuration", d, newGroup, Unfit::FOREIGN});
    // The foreign flag is still set, so the drive now has two faults, and FOREIGN must win over
    // the state.
    d.unconfiguredGood = false;
    cases.push_back({"the same, also in another state", d, newGroup, Unfit::FOREIGN});
    d = freeDrive();
    d.unconfiguredGood = false;
    cases.push_back({"a member, a spare or a failed drive", d, newGroup, Unfit::NOT_UNCONFIGURED_GOOD});
    d = freeDrive();
    d.idle = false;
    cases.push_back({"a drive being cleared or erased", d, newGroup, Unfit::BUSY});
    // The drive is still not idle. BUSY has to be found before the state is looked at, or this row
    // would read NOT_UNCONFIGURED_GOOD.
    d.unconfiguredGood = false;
    cases.push_back({"a drive rebuilt, or added by a running reconstruction, busy before its state", d, newGroup,
                     Unfit::BUSY});
    d = freeDrive();
    d.usable = false;
    cases.push_back({"a drive its controller marks unusable", d, newGroup, Unfit::UNUSABLE});
    d = freeDrive();
    d.readiedForRemoval = true;
    cases.push_back({"a drive readied for removal", d, newGroup, Unfit::READIED_FOR_REMOVAL});
    // Still readied for removal: the lock is added to show that it does not displace the earlier
    // reason.
    d.locked = true;
    cases.push_back({"the same, also locked", d, newGroup, Unfit::READIED_FOR_REMOVAL});
    d = freeDrive();
    d.mayJoin = false;
    cases.push_back({"a drive its firmware keeps from joining", d, newGroup, Unfit::MAY_NOT_JOIN});
    // mayJoin is still false, so this row holds only if the lock is looked at before the
    // firmware's word on joining.
    d.locked = true;
    cases.push_back({"the same, locked, named by its lock", d, newGroup, Unfit::LOCKED});
    d = freeDrive();
    d.foreign = true;
    d.mayJoin = false;
    Place importing;
    // This one flag lifts two refusals at once, FOREIGN and MAY_NOT_JOIN. With a default Place the
    // same drive would be refused.
    importing.importsForeign = true;
    cases.push_back({"a foreign drive its import joins, whatever the firmware says of new ones", d, importing,
                     Unfit::NONE});
    d = freeDrive();
    d.locked = true;
    cases.push_back({"a locked drive", d, besideSas, Unfit::LOCKED});
    // The same locked drive as in the row before. Only the place differs, so the answer changes
    // from LOCKED to NONE through erasesLocked alone.
    cases.push_back({"a locked drive the request erases", d, erasing, Unfit::NONE});
    // Changed after the two rows above took their copies. Erasing lifts the lock but not the match
    // of kind, so the solid-state drive is still refused beside hard disks.
    d.kind = SAS_SSD;
    cases.push_back({"a locked drive the request erases, of another kind", d, erasing, Unfit::KIND});

    // The name is printed on a mismatch, since all rows share this one line. EXPECT rather than
    // ASSERT lets the remaining rows run after a failure.
    for (const Case& c : cases) EXPECT_EQ(judge(c.drive, c.place).why, c.why) << c.name;
}

// Being readied for removal counts only when the new state puts data on the drive, while a busy or
// a foreign drive is refused for either kind of state. The readied drive appears with both values
// of takesData to show the difference.
TEST(DriveFit, AStateChangeKeepsABusyDriveAndPutsNoDataOnOneReadiedForRemoval)
{
    Drive readied = freeDrive(), busy = freeDrive(), foreign = freeDrive();
    readied.readiedForRemoval = true;
    busy.idle = false;
    // The busy drive is in no free state either. A state change does not ask for a free drive, so
    // the only ground for refusal left is BUSY.
    busy.unconfiguredGood = false;
    foreign.foreign = true;
    const struct {
        const char* name;
        Drive drive;
        bool takesData;  // JBOD, EPD or ONLINE
        Unfit why;
    } cases[] = {
        {"a free drive to the host", freeDrive(), true, Unfit::NONE},
        {"a readied drive to the host or back into its array", readied, true, Unfit::READIED_FOR_REMOVAL},
        {"a readied drive marked bad", readied, false, Unfit::NONE},
        {"a busy drive taken offline", busy, false, Unfit::BUSY},
        {"a busy drive to the host", busy, true, Unfit::BUSY},
        {"a foreign drive in any state", foreign, false, Unfit::FOREIGN},
    };
    for (const auto& c : cases) EXPECT_EQ(judgeStateChange(c.drive, c.takesData).why, c.why) << c.name;
}

// A member rebuilt in its own place is neither free nor of a kind to
// match. A locked drive is rebuilt by no request.
TEST(DriveFit, ARebuildTakesNoDriveTheRuleKeepsFromData)
{
    // The four copies are taken while member is still a free drive, so each carries just the fault
    // set on it below. Moving the changes to member above this line would give every copy its
    // state too.
    Drive member = freeDrive(), readied = member, busy = member, locked = member, foreign = member;
    // Both of these would make judge() refuse the drive for a new array. judgeRebuild() must pass
    // over them, as a member put back in its own place is neither free nor newly joining.
    member.unconfiguredGood = false;
    member.mayJoin = false;
    readied.readiedForRemoval = true;
    busy.idle = false;
    locked.locked = true;
    foreign.foreign = true;
    const struct {
        const char* name;
        Drive drive;
        Unfit why;
    } cases[] = {
        {"a drive in no free state (an offline member)", member, Unfit::NONE},
        {"a readied drive", readied, Unfit::READIED_FOR_REMOVAL},
        {"a busy drive", busy, Unfit::BUSY},
        {"a locked drive", locked, Unfit::LOCKED},
        {"a foreign drive", foreign, Unfit::FOREIGN},
    };
    for (const auto& c : cases) EXPECT_EQ(judgeRebuild(c.drive).why, c.why) << c.name;
    // The lock matters to a state change only when that state puts data on the drive, so the same
    // locked drive is refused with true and accepted with false.
    EXPECT_EQ(judgeStateChange(locked, true).why, Unfit::LOCKED);
    EXPECT_EQ(judgeStateChange(locked, false).why, Unfit::NONE);
}

// A member whose rebuild or copy stopped before its end, by each
// generation's record: it takes every state but one that puts data on it,
// and its refusal says why.
TEST(DriveFit, AMemberWhoseRebuildOrCopyDidNotFinishIsNotHandedBackOnline)
{
    namespace dyn = records::qx8_pd_dynamic_info;
    // The last row sets both marks and expects the rebuild to be named, so the rebuild is looked
    // at before the copy. The texts are fragments that the description must contain, not the whole
    // of it.
    const struct {
        bool rebuild, copy;
        Unfit why;
        const char* text;
    } cases[] = {
        {false, false, Unfit::NONE, ""},
        {true, false, Unfit::REBUILD_UNFINISHED,
         "Physical drive 12 holds only part of its array's data: its rebuild did not finish."},
        {false, true, Unfit::COPY_UNFINISHED,
         "Physical drive 12 holds only part of its array's data: its copy did not finish."},
        {true, true, Unfit::REBUILD_UNFINISHED, "its rebuild did not finish."},
    };
    for (const auto& c : cases) {
        // The rows have no name, so the expected text labels a failure; for the first row that
        // label is empty.
        SCOPED_TRACE(c.text);
        _QX_PD_INFO info = {};
        records::put(&info, pd::fwState, 0x10);
        records::put(&info, pd::rebuildUnfinished, c.rebuild);
        records::put(&info, pd::copyUnfinished, c.copy);
        // Declared inside the loop so that each row starts from zeroed records and no mark set by
        // an earlier row remains.
        unsigned char staticInfo[records::qx8_pd_static_info::SIZE] = {}, dynamic[dyn::SIZE] = {};
        records::put(dynamic, dyn::state, dyn::STATE_CONFIGURED);
        records::put(dynamic, dyn::rebuildUnfinished, c.rebuild);
        records::put(dynamic, dyn::copyUnfinished, c.copy);
        // The same facts go through both readers, and every check below must hold for both drives.
        // The older record is given no device id; this does no harm, as the refusal below is
        // handed the number 12 itself.
        const Drive drives[] = {olderDrive(info, true),
                                gen8Drive(12, staticInfo, dynamic, nullptr, nullptr, Gen8Unit(), true, true)};
        for (const Drive& d : drives) {
            const Verdict online = judgeStateChange(d, true);
            EXPECT_EQ(online.why, c.why);
            // The unfinished marks block only a state that puts data to use. The drive can still
            // be given another state, and it can be rebuilt, whichever of the two marks is set.
            EXPECT_EQ(judgeStateChange(d, false).why, Unfit::NONE);
            EXPECT_EQ(judgeRebuild(d).why, Unfit::NONE);
            // The row without marks fits and so has no refusal to read. Everything after this line
            // is about the response.
            if (online.fits()) continue;
            json::Object response;
            EXPECT_EQ(refuse(response, 12, online, Place()), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
            // These casts are not checked at run time. They rely on refuse() having written
            // "status" as an array whose first entry is an object with a numeric "code" and a
            // string "description"; if that shape changes, this code must change with it.
            const json::Object& entry =
                static_cast<const json::Object&>(static_cast<const json::Array&>(response["status"])[0]);
            EXPECT_EQ(static_cast<const json::Number&>(entry["code"]).Value(), 69633);
            const std::string text = static_cast<const json::String&>(entry["description"]).Value();
            EXPECT_NE(text.find(c.text), std::string::npos) << text;
        }
    }
}

// A drive mapped to a host holds no one else's data: a free good drive or
// one the host sees on its own already, either taken as a state that puts
// data on it; never an array's member or a spare.
TEST(DriveFit, AnExposureTakesAFreeDriveOrTheHostsOwnAndNoOtherData)
{
    // Host and member are both out of the free state and both kept from joining; what sets them
    // apart is hostSees. As the host drive is expected to pass, the test also shows that an
    // exposure does not ask mayJoin.
    Drive host = freeDrive();
    host.unconfiguredGood = false;
    host.hostSees = true;
    host.mayJoin = false;
    Drive member = freeDrive();
    member.unconfiguredGood = false;
    member.mayJoin = false;
    // The copies of host and member are taken after those two are complete, so each variant has
    // its base's state plus the one fault set below.
    Drive bad = freeDrive(), readied = freeDrive(), readiedHost = host, busy = freeDrive(), locked = freeDrive(),
          lockedHost = host, foreign = freeDrive(), foreignHost = host, busyMember = member;
    bad.usable = false;
    readied.readiedForRemoval = true;
    readiedHost.readiedForRemoval = true;
    busy.idle = false;
    // Both not free and busy. The expected answer is NOT_FREE_NOR_HOSTS, so an exposure asks whose
    // drive it is before it asks whether an operation writes it.
    busyMember.idle = false;
    locked.locked = true;
    lockedHost.locked = true;
    foreign.foreign = true;
    foreignHost.foreign = true;
    const struct {
        const char* name;
        Drive drive;
        Unfit why;
    } cases[] = {
        {"a free good drive", freeDrive(), Unfit::NONE},
        {"a host drive (JBOD, host, advanced host)", host, Unfit::NONE},
        {"an array's member or a spare", member, Unfit::NOT_FREE_NOR_HOSTS},
        {"a member a running operation writes", busyMember, Unfit::NOT_FREE_NOR_HOSTS},
        {"a free drive its controller marks unusable", bad, Unfit::UNUSABLE},
        {"a readied free drive", readied, Unfit::READIED_FOR_REMOVAL},
        {"a readied host drive", readiedHost, Unfit::READIED_FOR_REMOVAL},
        {"a busy free drive", busy, Unfit::BUSY},
        {"a locked free drive", locked, Unfit::LOCKED},
        {"a locked host drive", lockedHost, Unfit::LOCKED},
        {"a foreign free drive", foreign, Unfit::FOREIGN},
        {"a foreign host drive", foreignHost, Unfit::FOREIGN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judgeExposure(c.drive).why, c.why) << c.name;
        // A request over every waiting drive passes over what no request
        // exposes, and is refused for a drive that only waits its turn.
        const bool passedOver = c.why == Unfit::NOT_FREE_NOR_HOSTS || c.why == Unfit::UNUSABLE;
        // For example, a member is passed over and the request goes on with the other drives,
        // while a busy free drive gives false here, so the request is refused instead of silently
        // leaving that drive out.
        EXPECT_EQ(outsideExposure(judgeExposure(c.drive)), passedOver) << c.name;
    }
    // The verdict is filled in by hand because only the wording is tested here. This reason takes
    // nothing from the place, so a default one will do.
    Verdict held;
    held.why = Unfit::NOT_FREE_NOR_HOSTS;
    EXPECT_EQ(reason(held, Place()), "it is neither unconfigured and good nor a drive the host sees on its own: an "
                                     "array's member or a spare holds data of its array");
}

// A drive a host function's map holds is that host's, whatever its state
// reads: no array, spare, copy or rebuild takes it, no function is given
// it again, and it keeps its state but for a move to the host, each
// refusal naming the function. What the host may do with its own drive
// (overwrite it) it still may.
TEST(DriveFit, ADriveAHostFunctionsMapHoldsIsTheHostsForEveryRule)
{
    // All three start as free drives and get the same map entry. The first keeps its free state,
    // which shows that the map decides even where the state alone would let the drive be taken.
    Drive mapped = freeDrive(), mappedHost = freeDrive(), mappedBusy = freeDrive();
    mapped.mappedTo = mappedHost.mappedTo = mappedBusy.mappedTo = 1;
    mapped.hostSees = mappedHost.hostSees = mappedBusy.hostSees = true;
    mappedHost.unconfiguredGood = false;
    mappedHost.mayJoin = false;
    mappedBusy.idle = false;
    // A place that an unmapped free drive fits, as the last row confirms: its kind is the same and
    // its 1000 blocks exceed the 900 needed. A refusal in the other rows therefore comes from the
    // drive and not from the place.
    const Place beside = placeLike(freeDrive(), drivemix::Leave(), 900);
    // The busy row shows that the rules differ in their order. Joining, changing state and
    // overwriting name BUSY before MAPPED, while an exposure names MAPPED first.
    const struct {
        const char* name;
        Drive drive;
        Unfit join, exposure, leaveHost, toHost, overwrite;
    } cases[] = {
        {"a free drive the map holds", mapped, Unfit::MAPPED, Unfit::MAPPED, Unfit::MAPPED, Unfit::NONE, Unfit::NONE},
        {"a host drive the map holds", mappedHost, Unfit::MAPPED, Unfit::MAPPED, Unfit::MAPPED, Unfit::NONE,
         Unfit::NONE},
        // What writes the drive now says more of why it takes nothing.
        {"a mapped drive a running operation writes", mappedBusy, Unfit::BUSY, Unfit::MAPPED, Unfit::BUSY, Unfit::BUSY,
         Unfit::BUSY},
        {"a free drive no map holds", freeDrive(), Unfit::NONE, Unfit::NONE, Unfit::NONE, Unfit::NONE, Unfit::NONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge(c.drive, beside).why, c.join) << c.name;
        // Judged again with nothing to match, to show that the map refuses the drive for a new
        // group as well as beside an existing member.
        EXPECT_EQ(judge(c.drive, Place()).why, c.join) << c.name;
        EXPECT_EQ(judgeSpare(c.drive, beside).why, c.join) << c.name;
        EXPECT_EQ(judgeExposure(c.drive).why, c.exposure) << c.name;
        // A request over every waiting drive is refused for one, never
        // passes it over.
        EXPECT_FALSE(outsideExposure(judgeExposure(c.drive))) << c.name;
        // These two calls are the two sides of one rule: a mapped drive is refused a state that
        // takes it from the host and accepted for a move to the host, unless an operation is
        // writing it.
        EXPECT_EQ(judgeStateChange(c.drive, false, false, false).why, c.leaveHost) << c.name;
        EXPECT_EQ(judgeStateChange(c.drive, true, false, true).why, c.toHost) << c.name;
        EXPECT_EQ(judgeOverwrite(c.drive, true).why, c.overwrite) << c.name;
    }
    EXPECT_EQ(judgeRebuild(mapped).why, Unfit::MAPPED);
    // The verdict carries the number of the function as well as the reason, so that the refusal
    // can name it.
    EXPECT_EQ(judge(mapped, beside).function, 1);
}

// A request that overwrites a drive whatever it holds (a reformat, a
// revert) takes one that holds no one else's data: free, or the host's
// own, read from a Gen8 drive's state word and an older drive's state.
TEST(DriveFit, AnOverwriteTakesOnlyADriveThatHoldsNoOneElsesData)
{
    namespace si = records::qx8_pd_static_info;
    namespace dyn = records::qx8_pd_dynamic_info;
    // No row writes the static record, so one zeroed buffer serves them all. What varies lies in
    // the dynamic record, the unit and the idle argument.
    unsigned char staticInfo[si::SIZE] = {};
    // The two expected results differ in the last row alone: a reformat is refused for a locked
    // drive and a revert is not. All other faults stop both.
    const struct {
        const char* name;
        std::uint16_t state;
        bool readied, idle, foreign, locked;
        Unfit reformat, revert;  // the locked drive refused, and not
    } cases[] = {
        {"a free drive", dyn::STATE_UNCONFIGURED, false, true, false, false, Unfit::NONE, Unfit::NONE},
        {"a host drive", dyn::STATE_JBOD, false, true, false, false, Unfit::NONE, Unfit::NONE},
        {"an advanced host drive", dyn::STATE_ADVANCED_HOST, false, true, false, false, Unfit::NONE, Unfit::NONE},
        {"an array member", dyn::STATE_CONFIGURED, false, true, false, false, Unfit::NOT_FREE_NOR_HOSTS,
         Unfit::NOT_FREE_NOR_HOSTS},
        {"a spare", dyn::STATE_SPARE, false, true, false, false, Unfit::NOT_FREE_NOR_HOSTS, Unfit::NOT_FREE_NOR_HOSTS},
        {"a host drive readied for removal", dyn::STATE_JBOD, true, true, false, false, Unfit::READIED_FOR_REMOVAL,
         Unfit::READIED_FOR_REMOVAL},
        {"a free drive being written", dyn::STATE_UNCONFIGURED, false, false, false, false, Unfit::BUSY, Unfit::BUSY},
        {"a foreign drive", dyn::STATE_UNCONFIGURED, false, true, true, false, Unfit::FOREIGN, Unfit::FOREIGN},
        {"a locked free drive", dyn::STATE_UNCONFIGURED, false, true, false, true, Unfit::LOCKED, Unfit::NONE},
    };
    for (const auto& c : cases) {
        // Zeroed anew for each row, so a flag such as foreign cannot leak into the next one.
        unsigned char dynamic[dyn::SIZE] = {};
        records::put(dynamic, dyn::state, c.state);
        records::put(dynamic, dyn::transportReady, c.readied ? 1 : 0);
        records::put(dynamic, dyn::foreign, c.foreign ? 1 : 0);
        Gen8Unit unit;
        // The lock reaches gen8Drive() through the unit, and whether the drive is idle through the
        // last argument; neither is read from the dynamic record filled above.
        unit.locked = c.locked;
        const Drive d = gen8Drive(6, staticInfo, dynamic, nullptr, nullptr, unit, true, c.idle);
        // The second argument says whether a lock refuses the drive. For the locked free drive,
        // true gives LOCKED and false gives NONE.
        EXPECT_EQ(judgeOverwrite(d, true).why, c.reformat) << c.name;
        EXPECT_EQ(judgeOverwrite(d, false).why, c.revert) << c.name;
    }
    _QX_PD_INFO jbod = {};
    records::put(&jbod, pd::fwState, pd::STATE_JBOD);
    EXPECT_EQ(judgeOverwrite(olderDrive(jbod, true), true).why, Unfit::NONE);
    // The record is used again with only its state rewritten, so the change from NONE to a refusal
    // is due to the state alone.
    records::put(&jbod, pd::fwState, pd::STATE_HOT_SPARE);
    EXPECT_EQ(judgeOverwrite(olderDrive(jbod, true), true).why, Unfit::NOT_FREE_NOR_HOSTS);
}

TEST(DriveFit, ARefusalNamesTheDriveAndWhy)
{
    Place besideSas;
    besideSas.hasKind = true;
    besideSas.kind = SAS_HDD;
    besideSas.leastBlocks = 900;
    // The first text stops at a comma because only the start of that sentence is fixed here; what
    // follows it is left to the code that words the kinds.
    const struct {
        Drive drive;
        const char* text;
    } cases[] = {
        {freeDrive(SAS_SSD), "Physical drive 13 cannot take data: it is not of the array's kind, "},
        {freeDrive(SAS_HDD, 10),
         "Physical drive 13 cannot take data: it holds fewer than the 900 blocks it must hold."},
        {[] {
             // freeDrive() has no parameter for the map, so the drive is built in place. Setting
             // mappedTo is enough: hostSees is not set here, and judge() still names the function.
             Drive d = freeDrive();
             d.mappedTo = 1;
             return d;
         }(),
         "Physical drive 13 cannot take data: host function 1 exposes it."},
    };
    for (const auto& c : cases) {
        json::Object response;
        // The place is handed over again along with the verdict. The second row depends on its
        // leastBlocks, as the text states the 900 blocks the drive must hold, not the 10 it has.
        EXPECT_EQ(refuse(response, c.drive.deviceId, judge(c.drive, besideSas), besideSas),
                  http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
        const json::Object& entry = static_cast<const json::Object&>(static_cast<const json::Array&>(response["status"])[0]);
        EXPECT_EQ(static_cast<const json::Number&>(entry["code"]).Value(), 69633);
        const std::string text = static_cast<const json::String&>(entry["description"]).Value();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    // These three refusals need no verdict and no place. They are for faults found in the request
    // itself, in the controller's list or in a running operation, and they use the same sentence
    // form as a judged drive.
    json::Object twice;
    refuseNamedTwice(twice, 13);
    json::Object unlisted;
    refuseUnlisted(unlisted, 99);
    json::Object busy;
    refuseBusy(busy, 13);
    // Returns the description of the first status entry. The casts are unchecked, so it may be
    // called only on a response that a refusal has already filled.
    const auto text = [](json::Object& r) {
        return static_cast<const json::String&>(
                   static_cast<const json::Object&>(static_cast<const json::Array&>(r["status"])[0])["description"])
            .Value();
    };
    EXPECT_NE(text(twice).find("Physical drive 13 cannot take data: the request names it more than once."),
              std::string::npos);
    EXPECT_NE(text(unlisted).find("Physical drive 99 cannot take data: the controller lists no such drive."),
              std::string::npos);
    EXPECT_NE(text(busy).find("Physical drive 13 cannot take data: a running operation writes it."), std::string::npos);
    // A function's map change names the device and the function.
    json::Object held, unmapped, unmappedVirtual;
    EXPECT_EQ(refuseMappedVirtualDrive(held, 0, 1), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
    // The device number comes before the function number, and the flag chooses between "Physical
    // drive" and "Virtual drive". The two numbers differ in each call, so swapping them would show
    // in the text. Zero is a real number for a virtual drive and for a function, not a mark for
    // none.
    refuseUnmapped(unmapped, false, 13, 1);
    refuseUnmapped(unmappedVirtual, true, 2, 0);
    // Compared as a whole, unlike the texts above, so a change to the common prefix also shows
    // here.
    EXPECT_EQ(text(held),
              "Schema validation error Additional Info: Virtual drive 0 cannot be mapped: host function 1 "
              "exposes it.");
    EXPECT_EQ(text(unmapped),
              "Schema validation error Additional Info: Physical drive 13 is not exposed by host "
              "function 1.");
    EXPECT_EQ(text(unmappedVirtual),
              "Schema validation error Additional Info: Virtual drive 2 is not exposed by host "
              "function 0.");
}

// claim() returns true the first time it is given a number and false when that number comes again,
// which is how a request learns that it names a drive twice. named() answers whether a number has
// been claimed.
TEST(DriveFit, ADriveNamedTwiceInOneRequestIsClaimedOnce)
{
    Claims claims;
    EXPECT_TRUE(claims.claim(13));
    EXPECT_TRUE(claims.claim(14));
    // Another drive was claimed in between, so a repeat is found anywhere in the request and not
    // only next to its first mention.
    EXPECT_FALSE(claims.claim(13));
    EXPECT_TRUE(claims.named(14));
    EXPECT_FALSE(claims.named(10));
}

TEST(DriveFit, AnOlderDriveIsReadFromItsRecord)
{
    // The state is not set, and the drive is still expected to read as unconfigured and good, so a
    // zero state has to mean just that. The other fields left at zero likewise stand for no fault.
    _QX_PD_INFO info = {};
    records::put(&info, pd::deviceId, 31);
    records::put(&info, pd::ddfInterface, pd::INTERFACE_SAS);
    records::put(&info, pd::userDataBlockSize, 512);
    records::put(&info, pd::coercedBlocks, 1000);
    Drive d = olderDrive(info, true);
    EXPECT_EQ(d.deviceId, 31);
    EXPECT_TRUE(d.listed && d.disk && d.unconfiguredGood && d.idle);
    EXPECT_FALSE(d.foreign || d.locked);
    EXPECT_EQ(d.kind.interface, drivemix::SAS);
    EXPECT_EQ(d.blocks, 1000u);

    // Each row changes one field of the free record and names the fault that olderDrive() and
    // judge() together must make of it. The patrol row is the counterpart of the other progress
    // rows: it is activity too, but must leave the drive idle.
    const struct {
        const char* name;
        const records::Field& field;
        std::uint64_t value;
        Unfit why;
    } cases[] = {
        {"foreign", pd::ddfForeign, 1, Unfit::FOREIGN},
        {"a hot spare", pd::fwState, pd::STATE_HOT_SPARE, Unfit::NOT_UNCONFIGURED_GOOD},
        {"locked", pd::locked, 1, Unfit::LOCKED},
        {"a tape", pd::deviceType, 1, Unfit::NOT_A_DISK},
        {"being cleared", pd::progressClearing, 1, Unfit::BUSY},
        {"being copied to", pd::progressCopyback, 1, Unfit::BUSY},
        {"being erased", pd::progressActive, 0x10, Unfit::BUSY},
        {"patrolled, which leaves it free", pd::progressPatrolActive, 1, Unfit::NONE},
        {"not supported by its controller", pd::notSupported, 1, Unfit::UNUSABLE},
        {"readied for removal", pd::disabledForRemoval, 1, Unfit::READIED_FOR_REMOVAL},
        {"ineligible for a virtual drive", pd::ineligibleForLd, 1, Unfit::MAY_NOT_JOIN},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps the changes apart; writing to info itself would pile up
        // the faults and spoil the checks after the loop.
        _QX_PD_INFO changed = info;
        records::put(&changed, c.field, c.value);
        EXPECT_EQ(judge(olderDrive(changed, true), Place()).why, c.why) << c.name;
    }
    // The record still describes a free drive. The second argument alone makes it unlisted.
    EXPECT_EQ(judge(olderDrive(info, false), Place()).why, Unfit::UNLISTED);
    // A copyback shows on its source too, which it only reads: a member.
    _QX_PD_INFO source = info;
    // The same copyback mark on a free drive gives BUSY in the table above. As BUSY is named
    // before the state, getting NOT_UNCONFIGURED_GOOD here proves that the reader left this online
    // drive idle.
    records::put(&source, pd::fwState, pd::STATE_ONLINE);
    records::put(&source, pd::progressCopyback, 1);
    EXPECT_EQ(judge(olderDrive(source, true), Place()).why, Unfit::NOT_UNCONFIGURED_GOOD);
    // Exposed, a JBOD drive is the host's own already; a member or a spare is no one's to expose.
    const struct {
        std::uint64_t state;
        Unfit why;
    } exposures[] = {{pd::STATE_UNCONFIGURED_GOOD, Unfit::NONE},
                     {pd::STATE_JBOD, Unfit::NONE},
                     {pd::STATE_ONLINE, Unfit::NOT_FREE_NOR_HOSTS},
                     {pd::STATE_HOT_SPARE, Unfit::NOT_FREE_NOR_HOSTS}};
    for (const auto& e : exposures) {
        _QX_PD_INFO changed = info;
        records::put(&changed, pd::fwState, e.state);
        // The rows have no name, so the state's number labels a failure.
        EXPECT_EQ(judgeExposure(olderDrive(changed, true)).why, e.why) << e.state;
    }
}

TEST(DriveFit, AGen8DriveIsReadFromItsRecords)
{
    namespace si = records::qx8_pd_static_info;
    namespace dyn = records::qx8_pd_dynamic_info;
    unsigned char staticInfo[si::SIZE] = {}, dynamic[dyn::SIZE] = {};
    records::put(staticInfo, si::interfaceType, si::INTERFACE_SAS);
    records::put(staticInfo, si::mediaType, si::MEDIA_ROTATIONAL);
    records::put(dynamic, dyn::state, dyn::STATE_UNCONFIGURED);
    // Zero in this field means unusable, so a zeroed record does not describe a free drive until
    // it is set. The same holds for joinConfiguration below, where zero denies the join.
    records::put(dynamic, dyn::usable, 1);
    unsigned char allowed[records::qx8_pd_allowed_ops::SIZE] = {};
    records::put(allowed, records::qx8_pd_allowed_ops::joinConfiguration, 1);
    Gen8Unit unit;
    // The block size and the number of blocks come from the unit and not from the two records.
    unit.blockSize = 512;
    unit.blocks = 1000;
    Drive d = gen8Drive(5, staticInfo, dynamic, nullptr, allowed, unit, true, true);
    EXPECT_EQ(judge(d, Place()).why, Unfit::NONE);
    EXPECT_EQ(d.kind.interface, drivemix::SAS);
    EXPECT_FALSE(d.kind.ssd);
    EXPECT_EQ(d.kind.blockSize, 512u);

    // From here the shared records are changed in place, so each step has to undo its change
    // before the next fault is tested.
    records::put(dynamic, dyn::foreign, 1);
    EXPECT_EQ(judge(gen8Drive(5, staticInfo, dynamic, nullptr, allowed, unit, true, true), Place()).why, Unfit::FOREIGN);
    // Cleared before the state changes: FOREIGN is named before the state and would hide the
    // answer expected next.
    records::put(dynamic, dyn::foreign, 0);
    records::put(dynamic, dyn::state, dyn::STATE_SPARE);
    EXPECT_EQ(judge(gen8Drive(5, staticInfo, dynamic, nullptr, allowed, unit, true, true), Place()).why,
              Unfit::NOT_UNCONFIGURED_GOOD);
    // The same spare gets a different reason from each rule: for an array it is not unconfigured
    // and good, for an exposure it is neither free nor the host's own.
    EXPECT_EQ(judgeExposure(gen8Drive(5, staticInfo, dynamic, nullptr, allowed, unit, true, true)).why,
              Unfit::NOT_FREE_NOR_HOSTS);
    // A host drive, plain or advanced, is the host's own already.
    for (std::uint16_t hosted : {dyn::STATE_JBOD, dyn::STATE_ADVANCED_HOST}) {
        records::put(dynamic, dyn::state, hosted);
        EXPECT_EQ(judgeExposure(gen8Drive(5, staticInfo, dynamic, nullptr, allowed, unit, true, true)).why, Unfit::NONE)
            << hosted;
    }
    records::put(dynamic, dyn::state, dyn::STATE_CONFIGURED);
    EXPECT_EQ(judgeExposure(gen8Drive(5, staticInfo, dynamic, nullptr, allowed, unit, true, true)).why,
              Unfit::NOT_FREE_NOR_HOSTS);
    // Back to the free state. The exposure is checked once more, and the joins judged below start
    // from it.
    records::put(dynamic, dyn::state, dyn::STATE_UNCONFIGURED);
    EXPECT_EQ(judgeExposure(gen8Drive(5, staticInfo, dynamic, nullptr, allowed, unit, true, true)).why, Unfit::NONE);
    records::put(staticInfo, si::deviceType, 13);
    EXPECT_EQ(judge(gen8Drive(5, staticInfo, dynamic, nullptr, allowed, unit, true, true), Place()).why, Unfit::NOT_A_DISK);
    // Zero reads as a disk, and it is put back so that the next checks get as far as the lock.
    records::put(staticInfo, si::deviceType, 0);
    unit.locked = true;
    EXPECT_EQ(judge(gen8Drive(5, staticInfo, dynamic, nullptr, allowed, unit, true, true), Place()).why, Unfit::LOCKED);
    // The unit is still locked. With the last argument false the drive is not idle either, and
    // BUSY is named before LOCKED.
    EXPECT_EQ(judge(gen8Drive(5, staticInfo, dynamic, nullptr, allowed, unit, true, false), Place()).why, Unfit::BUSY);
    // Without its records the drive is unlisted, and that is named even though the unit still says
    // locked.
    EXPECT_EQ(judge(gen8Drive(5, nullptr, nullptr, nullptr, nullptr, unit, true, true), Place()).why, Unfit::UNLISTED);
    // Cleared so that each row below has one fault only.
    unit.locked = false;

    // What the controller and the firmware say of a free drive.
    const struct {
        const char* name;
        // The fields lie in two different records, so each row points to its own. The pointer must
        // lead to one of the buffers handed to gen8Drive() below, or the change would never be
        // read.
        unsigned char* record;
        const records::Field& field;
        std::uint64_t value;
        Unfit why;
    } cases[] = {
        {"marked unusable", dynamic, dyn::usable, 0, Unfit::UNUSABLE},
        {"readied for removal", dynamic, dyn::transportReady, 1, Unfit::READIED_FOR_REMOVAL},
        {"denied the join by its firmware", allowed, records::qx8_pd_allowed_ops::joinConfiguration, 0,
         Unfit::MAY_NOT_JOIN},
    };
    for (const auto& c : cases) {
        // The old value is kept and written back after the check. For example, usable goes from 1
        // to 0 and back to 1, so the next row judges a drive that is readied for removal but not
        // also unusable.
        const std::uint64_t was = records::get(c.record, c.field);
        records::put(c.record, c.field, c.value);
        EXPECT_EQ(judge(gen8Drive(5, staticInfo, dynamic, nullptr, allowed, unit, true, true), Place()).why, c.why)
            << c.name;
        records::put(c.record, c.field, was);
    }
}

}  // namespace
