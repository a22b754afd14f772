#include "SimRig.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "libctlstore/Records.h"
#include "tests/common/SimControl.h"

namespace simrig {
namespace {

const char* const SCRATCH_PREFIX = "/tmp/ctlstore-test-";

void removeFolder(const std::string& dir)
{
    unlink((dir + "/topology.json").c_str());
    unlink((dir + "/control").c_str());
    unlink((dir + "/trace").c_str());
    rmdir(dir.c_str());
}

// The simulator's threads may still write while a test process exits, so
// each process also clears the folders of processes that have ended.
void removeFoldersOfEndedProcesses()
{
    DIR* tmp = opendir("/tmp");
    if (tmp == nullptr) return;
    const std::string prefix = std::string(SCRATCH_PREFIX).substr(5);
    while (dirent* entry = readdir(tmp)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) removeFolder("/tmp/" + name);
    }
    closedir(tmp);
}

std::string scratchDir()
{
    static const std::string dir = [] {
        removeFoldersOfEndedProcesses();
        const std::string made = SCRATCH_PREFIX + std::to_string(getpid());
        mkdir(made.c_str(), 0700);
        return made;
    }();
    return dir;
}

void removeScratch() { removeFolder(scratchDir()); }

// The shipped topology, with a clock that moves only when a test ticks it:
// its wall clock moved progress on while a test waited for the cache to
// agree with what it had read of the model a moment before. The first Gen8
// controller (place 5) mixes hard disks and solid-state drives, so that
// its free solid-state drive 5 may join, serve or receive a copy of its
// hard-disk array 0 as the commands' tests ask.
void useTheShippedTopologyOnAManualClock()
{
    std::ifstream shipped(ZALTRA_HOME_DIR "/data/sim/topology.json");
    if (!shipped) return;
    nlohmann::json topology = nlohmann::json::parse(shipped, nullptr, false);
    if (topology.is_discarded() || !topology.is_object()) return;
    topology["clock"] = "manual";
    if (topology["controllers"].is_array() && topology["controllers"].size() > 5)
        topology["controllers"][5]["ssdHddMix"] = true;
    const std::string path = scratchDir() + "/topology.json";
    std::ofstream(path) << topology.dump();
    setenv("ZALTRA_SIM_TOPOLOGY", path.c_str(), 1);
}

const bool configured = [] {
    useTheShippedTopologyOnAManualClock();
    setenv("ZALTRA_SIM_CONTROL", (scratchDir() + "/control").c_str(), 1);
    setenv("ZALTRA_SIM_TRACE", (scratchDir() + "/trace").c_str(), 1);
    std::atexit(removeScratch);
    return true;
}();

}  // namespace

void usleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

std::string control(const std::string& line) { return testsupport::simControl(scratchDir() + "/control", line); }

std::vector<std::string> traceLines()
{
    std::vector<std::string> lines;
    std::ifstream in(scratchDir() + "/trace");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int traced(const std::string& needle)
{
    int count = 0;
    for (const std::string& line : traceLines())
        if (needle.empty() || line.find(needle) != std::string::npos) ++count;
    return count;
}

void clearTrace() { std::ofstream(scratchDir() + "/trace", std::ios::trunc); }

_COMMAND_HELPER_INFO* freshTable()
{
    if (repoMutexExists()) {
        _COMMAND_HELPER_INFO* old = getCommandHelperInstance();
        if (old != nullptr) old->cleanUp(LOCAL);
    }
    clearEventClients();
    _COMMAND_HELPER_INFO* table = getCommandHelperInstance();
    control("clear");
    return table;
}

nlohmann::json modelState() { return nlohmann::json::parse(control("state")); }

nlohmann::json modelController(unsigned index) { return modelState()["controllers"][index]; }

void failNext(const std::string& what, unsigned status, int index, unsigned count)
{
    control("fail * " + (index < 0 ? std::string("*") : std::to_string(index)) + " " + what +
            " status=" + std::to_string(status) + " count=" + std::to_string(count));
}

namespace {

// A DCMD read's packet and frame.
struct DcmdRead {
    unsigned char frame[records::dcmd_frame::SIZE] = {};
    unsigned char packet[records::vx_packet::SIZE] = {};
    DcmdRead(uint32_t controller, uint32_t opcode, uint16_t mailboxWord, void* out, uint32_t length);
};

DcmdRead::DcmdRead(uint32_t controller, uint32_t opcode, uint16_t mailboxWord, void* out, uint32_t length)
{
    using namespace records;
    put(frame, dcmd_frame::dataLength, length);
    put(frame, dcmd_frame::opcode, opcode);
    put(frame, dcmd_frame::direction, 2);
    put(frame, dcmd_frame::mailboxWord0, mailboxWord);
    put(frame, dcmd_frame::dataPointer, reinterpret_cast<uintptr_t>(out));
    put(packet, vx_packet::type, 6);
    put(packet, vx_packet::command, 3);
    put(packet, vx_packet::controllerId, controller);
    put(packet, vx_packet::dataLength, dcmd_frame::SIZE);
    put(packet, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(frame));
}

}  // namespace

int readDcmd(uint32_t controller, uint32_t opcode, uint16_t mailboxWord, void* out, uint32_t length)
{
    DcmdRead read(controller, opcode, mailboxWord, out, length);
    uint8_t mailbox[12] = {};
    std::memcpy(mailbox, &mailboxWord, sizeof mailboxWord);
    return getTovrinRepoInfo()->getVXDPassthruCmd(read.packet, opcode, mailbox, getServerId(LOCAL), SESSION);
}

int readDcmdFresh(uint32_t controller, uint32_t opcode, uint16_t mailboxWord, void* out, uint32_t length)
{
    DcmdRead read(controller, opcode, mailboxWord, out, length);
    return getTovrinRepoInfo()->getVXCmd(read.packet, getServerId(LOCAL), SESSION);
}

}  // namespace simrig
