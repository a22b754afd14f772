// The reads one Gen8 controller answer shares between its health and its
// counts: inside a scope each record is read once and given back once, at
// the scope's end; outside it, or for another controller or session, each
// read is a call of its own, given back when the read goes.

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libwebplugins/gen8/AnswerReads.h"

namespace {

using plugins::gen8::AnswerReads;
using plugins::gen8::DeviceRead;

std::map<std::uint32_t, int> gInfoCalls;  // by element id
std::vector<void*> gHandedOut;
std::vector<void*> gReleased;
unsigned char gRequestOfTheCall[8];
int gFailStatus = 0;

void* handOut()
{
    void* p = std::malloc(16);
    gHandedOut.push_back(p);
    return p;
}

int fakeDriveInfo(_COMMAND_HELPER_8_PARAMETERS* block)
{
    ++gInfoCalls[block->secondId];
    block->results[0] = handOut();
    block->results[2] = handOut();
    // One buffer handed out twice by the same call.
    block->results[6] = block->results[2];
    if (gFailStatus != 0) {
        block->failedCommand = 0x202;
        block->statusCopy[0] = 0x5A;
    }
    return gFailStatus;
}

int fakeUnits(_COMMAND_HELPER_8_PARAMETERS* block)
{
    block->results[1] = handOut();
    // The call's own request, which is not the caller's to give back.
    block->results[2] = gRequestOfTheCall;
    return 0;
}

int fakeRelease(void* p)
{
    gReleased.push_back(p);
    std::free(p);
    return 0;
}

class AnswerReadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gInfoCalls.clear();
        gHandedOut.clear();
        gReleased.clear();
        gFailStatus = 0;
        table = {};
        table.getGen8PhysicalDriveInfo = fakeDriveInfo;
        table.getGen8PhysicalDriveLunsInfo = fakeUnits;
        table.freeGen8HelperMem = fakeRelease;
        std::memset(&request, 0, sizeof request);
        request.controllerId = 1;
        std::strcpy(request.serverId, "0");
        std::strcpy(request.session, "s1");
    }
    // Every buffer handed out was given back exactly once, and nothing else
    // (an address the allocator hands out again counts once per hand-out).
    void expectEachGivenBackOnce() const
    {
        EXPECT_EQ(std::multiset<void*>(gReleased.begin(), gReleased.end()),
                  std::multiset<void*>(gHandedOut.begin(), gHandedOut.end()));
    }

    _COMMAND_HELPER_INFO_8 table;
    _COMMAND_HELPER_8_PARAMETERS request;
};

TEST_F(AnswerReadsTest, InsideAScopeEachRecordIsReadOnceAndGivenBackAtItsEnd)
{
    {
        AnswerReads scope(table, request);
        const void* first = nullptr;
        {
            DeviceRead health(table, request, AnswerReads::DRIVE_INFO, 3);
            first = health.result(0);
            DeviceRead other(table, request, AnswerReads::DRIVE_INFO, 4);
        }
        // Many later reads grow the scope's records; an earlier read keeps its results.
        DeviceRead held(table, request, AnswerReads::DRIVE_INFO, 3);
        for (std::uint32_t id = 10; id < 60; ++id) {
            const DeviceRead later(table, request, AnswerReads::DRIVE_INFO, id);
        }
        EXPECT_EQ(held.result(0), first);
        EXPECT_EQ(gInfoCalls[3], 1);
        EXPECT_EQ(gInfoCalls[4], 1);
        EXPECT_TRUE(gReleased.empty());
    }
    expectEachGivenBackOnce();
}

TEST_F(AnswerReadsTest, ReadsOutsideAScopeOrForAnotherRequestAreCallsOfTheirOwn)
{
    {
        DeviceRead a(table, request, AnswerReads::DRIVE_INFO, 3);
        DeviceRead b(table, request, AnswerReads::DRIVE_INFO, 3);
    }
    EXPECT_EQ(gInfoCalls[3], 2);
    expectEachGivenBackOnce();

    gInfoCalls.clear();
    AnswerReads scope(table, request);
    _COMMAND_HELPER_8_PARAMETERS otherController = request, otherSession = request;
    otherController.controllerId = 2;
    std::strcpy(otherSession.session, "s2");
    {
        DeviceRead a(table, otherController, AnswerReads::DRIVE_INFO, 3);
        DeviceRead b(table, otherSession, AnswerReads::DRIVE_INFO, 3);
    }
    EXPECT_EQ(gInfoCalls[3], 2);
    // Their results are given back as they go, before the scope ends.
    EXPECT_EQ(gReleased.size(), gHandedOut.size());
}

TEST_F(AnswerReadsTest, TheUnitsReadGivesBackItsAnswersButNotTheRequestOfTheCall)
{
    {
        AnswerReads scope(table, request);
        DeviceRead units(table, request, AnswerReads::DRIVE_UNITS, 5);
        EXPECT_EQ(units.result(2), nullptr);
        EXPECT_NE(units.result(1), nullptr);
    }
    {
        DeviceRead units(table, request, AnswerReads::DRIVE_UNITS, 5);
        EXPECT_EQ(units.result(2), nullptr);
    }
    expectEachGivenBackOnce();
}

TEST_F(AnswerReadsTest, AFailedReadKeepsItsStatusWordsAndTheNextReadStartsClean)
{
    AnswerReads scope(table, request);
    gFailStatus = 12;
    DeviceRead failed(table, request, AnswerReads::DRIVE_INFO, 7);
    ASSERT_EQ(failed.status(), 12);
    ASSERT_NE(failed.block(), nullptr);
    EXPECT_EQ(failed.block()->failedCommand, 0x202);
    EXPECT_EQ(failed.block()->statusCopy[0], 0x5A);
    EXPECT_EQ(failed.block()->controllerId, 1u);
    // Asked again within the answer, the same failure, not a second call.
    DeviceRead again(table, request, AnswerReads::DRIVE_INFO, 7);
    EXPECT_EQ(again.status(), 12);
    EXPECT_EQ(gInfoCalls[7], 1);

    gFailStatus = 0;
    table.getGen8PhysicalDriveLunsInfo = [](_COMMAND_HELPER_8_PARAMETERS* block) {
        EXPECT_EQ(block->failedCommand, 0);
        EXPECT_EQ(block->statusCopy[0], 0);
        EXPECT_EQ(std::string(block->session), "s1");
        return 0;
    };
    DeviceRead next(table, request, AnswerReads::DRIVE_UNITS, 8);
    EXPECT_EQ(next.status(), 0);
}

TEST_F(AnswerReadsTest, AnInnerScopeGivesTheThreadBackToTheOuterOne)
{
    AnswerReads outer(table, request);
    {
        _COMMAND_HELPER_8_PARAMETERS other = request;
        other.controllerId = 2;
        AnswerReads inner(table, other);
        EXPECT_EQ(AnswerReads::serving(table, request), nullptr);
        EXPECT_EQ(AnswerReads::serving(table, other), &inner);
    }
    EXPECT_EQ(AnswerReads::serving(table, request), &outer);
}

}  // namespace
