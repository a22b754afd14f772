// The Gen8 patrol-read, consistency-check schedule, link-speed and
// lock-key slots against the simulated library: cached and bypassed reads,
// the bitmaps' re-read, the lengths the property writes send, failures
// with their record, a patrol read and a scheduled consistency check run
// to their end, and the lock key's life, never traced in the clear.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>

#include "Gen8Rig.h"
#include "libctlstore/Records.h"

namespace {

using namespace gen8rig;
using namespace records;
namespace op = opcodes::gen8;

// Given to simrig::failNext, and then expected back unchanged as the slot's own return value.
constexpr unsigned FW_FAILURE = 0x2D;
constexpr unsigned FW_INVALID = 0x03;
constexpr unsigned FW_CTRL_UNSUPPORTED = 0x0D;  // not now, for the controller
constexpr unsigned FW_LOCK_KEY_PRESENT = 129, FW_NO_LOCK_KEY = 130;
// Below 0x80000000, so the int casts in the expectations keep it positive and equal.
constexpr unsigned LIBRARY_FAILURE = 0x10000005;

class Gen8BackgroundTasks : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the bodies can call through
    // table() without testing it again.
    void SetUp() override { ASSERT_NE(table(), nullptr); }
};

// Names an opcode to simrig::failNext as eight zero-padded digits: 0x2D would give "0x0000002d",
// ten characters and a terminator in the 16 bytes.
std::string hex(uint32_t opcode)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", opcode);
    return text;
}

// The simulated library's own view of the controller the tests address as FIRST; the one behind
// SECOND is model 6.
nlohmann::json dumped() { return simrig::modelController(5); }

// A lock-key record with a key id, a key and a passphrase.
std::vector<unsigned char> keyRecord(const std::string& id, const std::string& key, const std::string& passphrase)
{
    namespace lk = qx8_lock_key_record;
    // Zeroed, so what follows a text in its field is zero whatever the length of the value.
    std::vector<unsigned char> record(lk::SIZE, 0);
    // Fills one text of the record: its taken flag, its length and its bytes, without a
    // terminator. "KEY-ONE" gives length 7. The value must fit its field, since memcpy copies all
    // of it.
    const auto text = [&](const Field& taken, const Field& length, const Field& field, const std::string& value) {
        put(record.data(), taken, 1);
        put(record.data(), length, value.size());
        std::memcpy(record.data() + field.offset, value.data(), value.size());
    };
    text(lk::keyIdTaken, lk::keyIdLength, lk::keyId, id);
    text(lk::keyTaken, lk::keyLength, lk::key, key);
    text(lk::passphraseTaken, lk::passphraseLength, lk::passphrase, passphrase);
    put(record.data(), lk::binding, 2);
    return record;
}

// The current key a change names.
std::vector<unsigned char> verification(const std::string& key)
{
    namespace v = qx8_lock_key_verification;
    std::vector<unsigned char> record(v::SIZE, 0);
    put(record.data(), v::length, key.size());
    std::memcpy(record.data() + v::text.offset, key.data(), key.size());
    return record;
}

using Slot = int (*)(_COMMAND_HELPER_8_PARAMETERS*);

// One read slot with what its success and its failure should show, so that the cached and the
// failing test run over the same list.
struct ReadCase {
    const char* name;
    uint32_t opcode;
    Slot slot;
    // How many leading entries of results the slot fills. It is also the count handed to
    // freeHelperAllocatedMemory after a bypassed read, and 7 marks the reads whose replies include
    // bitmaps.
    uint32_t replies;
    // The value requestWords[2] should hold after the read has failed.
    uint64_t failedWord2;
};
// Built once the table is: the cases name its slots.
std::vector<ReadCase> reads()
{
    return {
        {"patrol-read status", op::GET_PATROL_READ_STATUS, table()->getGen8PatrolReadStatus, 1, 0},
        {"patrol-read properties", op::GET_PATROL_READ_PROPS, table()->getGen8PatrolReadProperties, 7, 0},
        {"schedule status", op::GET_CC_SCHEDULE_STATUS, table()->getGen8CCScheduleStatus, 1, 0},
        {"schedule properties", op::GET_CC_SCHEDULE_PROPS, table()->getGen8CCScheduleProperties, 7, 0},
        {"lock-key id", op::GET_CTRL_LOCK_KEY_KEY_ID, table()->getGen8ControllerLockKeyKeyID, 1, 512},
    };
}

// Warms the entry, shows that one more read adds no send, then shows that two bypassed reads add
// exactly two. The counts are compared with the warm-up's, as the number of sends that takes is
// not fixed here.
TEST_F(Gen8BackgroundTasks, ReadsComeFromTheCacheUnlessBypassed)
{
    for (const ReadCase& c : reads()) {
        SCOPED_TRACE(c.name);
        resetCache();
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        // An entry can still be dirty after its first read and be clean after the second, so two
        // rounds are needed before the cache is sure to answer.
        for (int round = 0; round < 2; ++round) ASSERT_EQ(c.slot(&block), 0);
        const int fetched = sendsOf(c.opcode);
        EXPECT_GE(fetched, 1);
        ASSERT_EQ(c.slot(&block), 0);
        for (uint32_t i = 0; i < c.replies; ++i) EXPECT_NE(block.results[i], nullptr) << i;
        EXPECT_EQ(sendsOf(c.opcode), fetched);  // answered by the cache
        block.bypassCache = 1;
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(c.slot(&block), 0);
            // The replies of a bypassed read belong to the caller and must go before the next
            // round overwrites their pointers. Those of the cached reads above are the cache's and
            // are not freed here.
            table()->freeHelperAllocatedMemory(&block, c.replies);
        }
        EXPECT_EQ(sendsOf(c.opcode), fetched + 2);
        EXPECT_EQ(dirtyOf(FIRST, c.opcode, 0), 0);  // the bypass left the cached entry as it was
    }
}

TEST_F(Gen8BackgroundTasks, AFailedReadLeavesItsRecordAndNoResult)
{
    for (const ReadCase& c : reads()) {
        SCOPED_TRACE(c.name);
        // The cached and the bypassed route must leave the same record behind.
        for (bool bypass : {false, true}) {
            simrig::failNext(hex(c.opcode), FW_FAILURE, 5);
            _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
            block.bypassCache = bypass;
            // Any non-null pointer will do: finding null afterwards proves that the slot cleared
            // the entry, not that it was empty from the start.
            block.results[0] = &block;
            EXPECT_EQ(c.slot(&block), int(FW_FAILURE));
            EXPECT_EQ(block.results[0], nullptr);
            EXPECT_EQ(block.failedCommand, 0x0202);
            EXPECT_EQ(block.requestWords[2], c.failedWord2);
            if (c.replies == 7) {
                EXPECT_EQ(block.requestWords[3], 128u);  // a bitmap's length
            }
        }
    }
}

// Sets the patrol-read properties with an excluded bitmap of `count` bits.
int setExcluded(_COMMAND_HELPER_8_PARAMETERS& block, int count)
{
    // Static, because block.results still points at both buffers after the return and the callers
    // read them there. The next call overwrites them.
    static unsigned char properties[40];
    static std::vector<unsigned char> bitmap;
    std::memset(properties, 0, sizeof properties);
    // Four bytes of count, one 32-bit word for each 32 bits begun, and 8 spare bytes: 40 bits take
    // 4 + 8 + 8 = 20. With a count of 0 there are no words, and the spare bytes keep the 8 bytes
    // that are sent inside the buffer.
    bitmap.assign(4 + 4 * ((count + 31) / 32) + 8, 0);
    block.results[0] = properties;
    block.results[1] = nullptr;
    // A negative count means no bitmap at all, which is not the same as a bitmap of 0 bits: the
    // first is sent with length 0, the second with length 8.
    if (count >= 0) {
        put(bitmap.data(), qx8_bitmap::validBits, count);
        block.results[1] = bitmap.data();
    }
    return table()->setGen8PatrolReadProperties(&block);
}

TEST_F(Gen8BackgroundTasks, PropertyWritesSendTheBitmapAtTheLengthItsCountGives)
{
    // The length is 4 bytes of count plus whole 32-bit words, at least one: 0 and 1 bits give 4 +
    // 4 = 8, 40 bits need two words and give 12, 1024 bits need 32 and give 132.
    const struct {
        int count;  // -1: no bitmap
        uint64_t length;
    } cases[] = {{-1, 0}, {0, 8}, {1, 8}, {40, 12}, {1024, 132}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // The write is made to fail because the failed-command record is where the lengths it sent
        // can be read.
        simrig::failNext(hex(op::SET_PATROL_READ_PROPS), FW_FAILURE, 5);
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        EXPECT_EQ(setExcluded(block, c.count), int(FW_FAILURE));
        EXPECT_EQ(block.requestWords[3], c.length);
        EXPECT_EQ(block.requestWords[2], 0u);  // (40 - 8) / 40
        // setExcluded zeroed the properties, so the 40 was written by the slot into the caller's
        // buffer.
        EXPECT_EQ(get(block.results[0], vx8_array_header::recordSize), 40u);
    }
    // A block without properties is answered with 1047 instead of a firmware status.
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    EXPECT_EQ(table()->setGen8PatrolReadProperties(&block), 1047);
}

TEST_F(Gen8BackgroundTasks, BitmapsThatOutgrowTheirFirstBufferAreReadAgain)
{
    // The first buffer is 128 bytes, 4 of count and 31 words, which holds 31 * 32 = 992 bits. At
    // 1024 bits the bitmap needs 132 bytes, so the command is sent a second time.
    const struct {
        int count;
        int sends;
    } cases[] = {{0, 1}, {992, 1}, {1024, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        ASSERT_EQ(setExcluded(block, c.count), 0);
        // Drops the sends of the write and what went with it, so that the count below is the
        // read's alone.
        simrig::clearTrace();
        block = params(FIRST);
        block.bypassCache = 1;
        ASSERT_EQ(table()->getGen8PatrolReadProperties(&block), 0);
        EXPECT_EQ(sendsOf(op::GET_PATROL_READ_PROPS), c.sends);
        EXPECT_EQ(get(block.results[1], qx8_bitmap::validBits), unsigned(c.count));
        table()->freeHelperAllocatedMemory(&block, 7);
        // Through the cache, the grown bitmap is kept at its full size.
        resetCache();
        block = params(FIRST);
        ASSERT_EQ(table()->getGen8PatrolReadProperties(&block), 0);
        EXPECT_EQ(get(block.results[1], qx8_bitmap::validBits), unsigned(c.count));
    }
}

struct WriteCase {
    const char* name;
    uint32_t opcode;
    // Whether the slot first reads the controller's reference to put it in the command. If that
    // read fails, the command itself must not be sent.
    bool carriesReference;
    // Runs the slot with the buffers of its case already placed in the block.
    std::function<int(_COMMAND_HELPER_8_PARAMETERS&)> call;
};

std::vector<WriteCase> writeCases()
{
    // Static, as the calls returned below keep plain pointers to these buffers and run after this
    // function has ended.
    static unsigned char speeds[24], block[1568], change[520], key[512];
    auto with = [](unsigned char* first, unsigned char* second, Slot slot) {
        // Captures by value: the two pointers and the slot are parameters of the outer lambda and
        // are gone once it returns.
        return [=](_COMMAND_HELPER_8_PARAMETERS& b) {
            b.results[0] = first;
            b.results[1] = second;
            return slot(&b);
        };
    };
    return {
        {"start patrol read", op::START_PATROL_READ, true,
         with(nullptr, nullptr, table()->startGen8PatrolReadOperation)},
        {"stop patrol read", op::STOP_PATROL_READ, true, with(nullptr, nullptr, table()->stopGen8PatrolReadOperation)},
        {"phy speed", op::SET_PHY_LINK_SPEED, true, with(speeds, nullptr, table()->setGen8PhyLinkSpeed)},
        {"lane speed", op::SET_PCI_LANE_SPEED, true, with(speeds, nullptr, table()->setGen8PCILaneSpeed)},
        {"create key", op::CREATE_CTRL_LOCK_KEY, false, with(block, nullptr, table()->createGen8ControllerLockKey)},
        {"suggest key", op::SUGGEST_CTRL_LOCK_KEY, false, with(key, nullptr, table()->suggestGen8ControllerLockKey)},
        {"suggest key id", op::SUGGEST_CTRL_LOCK_KEY_KEY_ID, false,
         with(key, nullptr, table()->suggestGen8ControllerLockKeyKeyID)},
        {"change key", op::CHANGE_CTRL_LOCK_KEY, false, with(block, change, table()->changeGen8ControllerLockKey)},
        {"apply secret key", op::APPLY_CTRL_SECRET_KEY, true,
         with(key, nullptr, table()->applyGen8ControllerSecretKey)},
        {"delete key", op::DELETE_CTRL_LOCK_KEY, true, with(nullptr, nullptr, table()->deleteGen8ControllerLockKey)},
        {"delete escrow keys", op::DELETE_CTRL_ESCROW_KEYS, true,
         with(nullptr, nullptr, table()->deleteGen8ControllerEscrowKeys)},
    };
}

// Each command fails twice: first by its own opcode, then through the first library command the
// slot sends, which for some slots is the reference read and for the others the command itself.
TEST_F(Gen8BackgroundTasks, FailuresOfTheFirmwareAndOfTheReferenceRead)
{
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.name);
        simrig::failNext(hex(c.opcode), FW_FAILURE, 5);
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        EXPECT_EQ(c.call(block), int(FW_FAILURE));
        EXPECT_EQ(block.failedCommand, 0x0202);
        // requestWords[0] holds the address of the request frame. Its opcode shows that the
        // recorded failure is that of the write and not of the read before it.
        EXPECT_EQ(get(reinterpret_cast<void*>(uintptr_t(block.requestWords[0])), vx8_request_frame::opcode), c.opcode);

        simrig::clearTrace();
        // This pattern names no opcode, so it catches whichever such command comes first. Where
        // that is the reference read, failedCommand stays 0 and the write never appears in the
        // trace.
        simrig::failNext("2/2", LIBRARY_FAILURE, 5);
        block = params(FIRST);
        EXPECT_EQ(c.call(block), int(LIBRARY_FAILURE));
        EXPECT_EQ(block.failedCommand, c.carriesReference ? 0 : 0x0202);
        if (c.carriesReference) {
            EXPECT_EQ(sendsOf(c.opcode), 0);
        }
        // A failure still armed would otherwise hit the next case.
        simrig::control("clear");
    }
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    EXPECT_EQ(table()->setGen8PhyLinkSpeed(&block), 1047);
    EXPECT_EQ(table()->changeGen8ControllerLockKey(&block), 1047);
}

TEST_F(Gen8BackgroundTasks, APatrolReadRunsOnTickToItsEndAndTheCachedStatusFollows)
{
    // The callback does nothing; registering a client is what registers the controllers for
    // events, and the cached status below depends on those to be marked.
    ASSERT_GE(table()->registerGen8EvtCallback([](_VX8_AEN_CALLBACK_DETAIL, _VX8_CB_PARAMS, const char*,
                                                  unsigned char) { return 0; },
                                               simrig::LOCAL),
              0);
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    // Reads without the bypass, so a new state is seen here once the cache has been told to fetch
    // again, not as soon as the library changes.
    auto state = [&] {
        EXPECT_EQ(table()->getGen8PatrolReadStatus(&block), 0);
        return std::make_pair(unsigned(get(block.results[0], qx8_background_status::state)),
                              unsigned(get(block.results[0], qx8_background_status::cyclesCompleted)));
    };
    EXPECT_EQ(state(), std::make_pair(0u, 0u));
    ASSERT_EQ(table()->startGen8PatrolReadOperation(&block), 0);
    // While one patrol read is under way another start is refused, and so is the stop at the end,
    // when none is running any more.
    EXPECT_EQ(table()->startGen8PatrolReadOperation(&block), int(FW_CTRL_UNSUPPORTED));
    // The event reaches the cache on its own time, so the state is polled and not read once.
    EXPECT_TRUE(simrig::eventually([&] { return state().first == qx8_background_status::RUNNING; }));
    EXPECT_EQ(dumped()["gen8"]["patrolRead"]["current"], nlohmann::json::array({0, 1, 2, 3, 4}));
    simrig::control("tick 200");
    EXPECT_TRUE(simrig::eventually([&] { return state() == std::make_pair(0u, 1u); }));
    const nlohmann::json model = dumped();
    EXPECT_EQ(model["gen8"]["patrolRead"]["running"], false);
    EXPECT_EQ(model["gen8"]["patrolRead"]["cycles"], 1);
    for (const auto& d : model["drives"]) EXPECT_TRUE(d["operations"].empty());
    EXPECT_EQ(table()->stopGen8PatrolReadOperation(&block), int(FW_CTRL_UNSUPPORTED));
}

// A daily consistency-check schedule that started an hour ago, in
// milliseconds since 1970: due at once, and due again a day after it. A
// start at 0 would be due again at the next midnight, which the 200 ticks
// of a run (over half an hour) reach late in the day. The drives of the
// bitmap, when given, are left out.
int scheduleChecksFromAnHourAgo(uint32_t controller, std::uint64_t& start, unsigned char* excluded = nullptr)
{
    static unsigned char properties[40];
    std::memset(properties, 0, sizeof properties);
    put(properties, qx8_schedule::mode, 1);
    // Widened to 64 bits before the arithmetic, as milliseconds since 1970 do not fit in 32. The
    // value also goes back to the caller, who compares the next start with it.
    start = (static_cast<std::uint64_t>(std::time(nullptr)) - 3600) * 1000;
    put(properties, qx8_schedule::startTime, start);
    put(properties, qx8_schedule::daily, 1);
    put(properties, qx8_schedule::interval, 1);
    _COMMAND_HELPER_8_PARAMETERS block = params(controller);
    block.results[0] = properties;
    block.results[1] = excluded;
    return table()->setGen8CCScheduleProperties(&block);
}

TEST_F(Gen8BackgroundTasks, AScheduledConsistencyCheckRunsOnEveryOptimalLogicalDriveToItsEnd)
{
    std::uint64_t start = 0;
    ASSERT_EQ(scheduleChecksFromAnHourAgo(FIRST, start), 0);
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    // The start lies an hour back, so a single tick is enough to set the checks going.
    simrig::control("tick 1");
    nlohmann::json model = dumped();
    EXPECT_TRUE(model["virtualDrives"][0]["operations"].contains("cc")) << model["virtualDrives"][0];
    EXPECT_EQ(model["gen8"]["consistencyCheckSchedule"]["running"], true);
    simrig::control("tick 200");
    model = dumped();
    // Only the checks are asked after: in one process, an operation an
    // earlier test started on these drives may still be running.
    for (const auto& v : model["virtualDrives"]) EXPECT_FALSE(v["operations"].contains("cc")) << v;
    EXPECT_EQ(model["gen8"]["consistencyCheckSchedule"]["cycles"], 1);

    block = params(FIRST);
    block.bypassCache = 1;
    ASSERT_EQ(table()->getGen8CCScheduleStatus(&block), 0);
    EXPECT_EQ(get(block.results[0], qx8_background_status::state), 0u);
    EXPECT_EQ(get(block.results[0], qx8_background_status::cyclesCompleted), 1u);
    table()->freeHelperAllocatedMemory(&block, 1);
    ASSERT_EQ(table()->getGen8CCScheduleProperties(&block), 0);
    EXPECT_EQ(get(block.results[3], qx8_bitmap::validBits), 2u);  // the last run: logical drives 0 and 1
    EXPECT_EQ(static_cast<unsigned char*>(block.results[3])[4], 0x03);
    // Due again a day after now, not at once.
    EXPECT_EQ(get(block.results[0], qx8_schedule::mode), 1u);
    EXPECT_GT(get(block.results[0], qx8_schedule::startTime), start);
    // 86400000 is a day in milliseconds: a next start of start + 86400000 leaves 0. The values are
    // unsigned, so the check above that the new start is the later one is what rules out a
    // difference that wrapped.
    EXPECT_EQ((get(block.results[0], qx8_schedule::startTime) - start) % 86400000, 0u);
    table()->freeHelperAllocatedMemory(&block, 7);
}

// The second controller's drives: RAID 5 (0 and 1), RAID 1 (2), RAID 0 (3)
// and RAID 6 (4). Drive 1 is excluded, and a stripe has no redundancy to
// check: the run takes 0, 2 and 4.
TEST_F(Gen8BackgroundTasks, AScheduledConsistencyCheckLeavesOutTheExcludedDrivesAndThoseWithoutRedundancy)
{
    // Room for the count and one word, which covers the 32 bits declared below.
    std::vector<unsigned char> excluded(qx8_bitmap::WORDS + 4, 0);
    put(excluded.data(), qx8_bitmap::validBits, 32);
    // Bit n stands for logical drive n, so 0x02 excludes drive 1.
    excluded[qx8_bitmap::WORDS] = 0x02;
    std::uint64_t start = 0;
    ASSERT_EQ(scheduleChecksFromAnHourAgo(SECOND, start, excluded.data()), 0);
    simrig::control("tick 1");
    const nlohmann::json model = simrig::modelController(6);
    std::vector<int> checked;
    for (const auto& v : model["virtualDrives"])
        if (v["operations"].contains("cc")) checked.push_back(v["targetId"].get<int>());
    EXPECT_EQ(checked, (std::vector<int>{0, 2, 4})) << model["virtualDrives"];
}

// The steps build on one another: a key must exist to be applied, changed or deleted, and each
// refusal must leave the state as it was for the step after it.
TEST_F(Gen8BackgroundTasks, TheLockKeyIsCreatedAppliedChangedAndDeletedWithoutTracingItsSecret)
{
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    // Bypasses the cache to get the id the library holds now. The text is taken by its length
    // field, and copied out before the reply is freed.
    auto keyId = [&] {
        _COMMAND_HELPER_8_PARAMETERS read = params(FIRST);
        read.bypassCache = 1;
        EXPECT_EQ(table()->getGen8ControllerLockKeyKeyID(&read), 0);
        const unsigned char* record = static_cast<const unsigned char*>(read.results[0]);
        std::string id(reinterpret_cast<const char*>(record + qx8_lock_key_id::keyId.offset),
                       std::size_t(get(record, qx8_lock_key_id::length)));
        table()->freeHelperAllocatedMemory(&read, 1);
        return id;
    };
    std::vector<unsigned char> first = keyRecord("KEY-ONE", "Secret#Key-One1", "Secret#One1");
    block.results[0] = first.data();
    ASSERT_EQ(table()->createGen8ControllerLockKey(&block), 0);
    EXPECT_EQ(get(first.data(), vx8_array_header::recordSize), 1568u);
    EXPECT_EQ(table()->createGen8ControllerLockKey(&block), int(FW_LOCK_KEY_PRESENT));
    EXPECT_EQ(keyId(), "KEY-ONE");

    unsigned char secret[512] = {};
    std::memcpy(secret, "Wrong#Guess1", 12);
    block.results[0] = secret;
    EXPECT_EQ(table()->applyGen8ControllerSecretKey(&block), int(FW_INVALID));
    // The right passphrase is a byte shorter than the wrong one. Without the clearing, the last
    // character of "Wrong#Guess1" would stay behind it and make "Secret#One11".
    std::memset(secret, 0, sizeof secret);
    std::memcpy(secret, "Secret#One1", 11);
    EXPECT_EQ(table()->applyGen8ControllerSecretKey(&block), 0);

    std::vector<unsigned char> second = keyRecord("KEY-TWO", "Secret#Key-Two2", "Secret#Two2");
    std::vector<unsigned char> wrong = verification("Wrong#Guess1");
    block.results[0] = second.data();
    block.results[1] = wrong.data();
    EXPECT_EQ(table()->changeGen8ControllerLockKey(&block), int(FW_INVALID));
    // A change is checked against the current key, "Secret#Key-One1", while the apply above took
    // the passphrase.
    std::vector<unsigned char> current = verification("Secret#Key-One1");
    block.results[0] = second.data();
    block.results[1] = current.data();
    ASSERT_EQ(table()->changeGen8ControllerLockKey(&block), 0);
    EXPECT_EQ(get(current.data(), vx8_array_header::recordSize), 520u);
    EXPECT_EQ(keyId(), "KEY-TWO");

    // Zeroed, so that a text found in it afterwards can have come from the slot alone.
    unsigned char suggestion[512] = {};
    block.results[0] = suggestion;
    ASSERT_EQ(table()->suggestGen8ControllerLockKey(&block), 0);
    EXPECT_STRNE(reinterpret_cast<char*>(suggestion), "");
    ASSERT_EQ(table()->deleteGen8ControllerLockKey(&block), 0);
    EXPECT_EQ(table()->deleteGen8ControllerLockKey(&block), int(FW_NO_LOCK_KEY));
    EXPECT_EQ(dumped()["gen8"]["lockKey"], false);

    // The keys and passphrases created here share the prefix "Secret#", so one search finds any of
    // them. The key ids and wrong guesses lack it and do not disturb the result.
    for (const std::string& line : simrig::traceLines()) {
        EXPECT_EQ(line.find("Secret#"), std::string::npos) << line;
    }
    EXPECT_EQ(simrig::modelState().dump().find("Secret#"), std::string::npos);
}

TEST_F(Gen8BackgroundTasks, LinkSpeedsGoAsAnArrayOfSixteenByteElements)
{
    // An 8-byte array header and one element of 16 bytes.
    unsigned char speeds[24] = {};
    // The count is all the caller supplies; the slot writes the kind, the element size and the
    // second count into the header.
    put(speeds, vx8_array_header::count, 1);
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    block.results[0] = speeds;
    ASSERT_EQ(table()->setGen8PhyLinkSpeed(&block), 0);
    EXPECT_EQ(get(speeds, vx8_array_header::kind), vx8_array_header::ARRAY);
    EXPECT_EQ(get(speeds, vx8_array_header::elementSize), 16u);
    EXPECT_EQ(get(speeds, vx8_array_header::countCopy), 1u);
    ASSERT_EQ(table()->setGen8PCILaneSpeed(&block), 0);
}

}  // namespace
