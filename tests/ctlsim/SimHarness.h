/*
 * Calls the command libraries in this process and captures the events they send back. A request is
 * laid out by Packet, or by Dcmd for a framed opcode, and handed to an entry pointer held by the
 * shared Harness; the result is a status word plus whatever lands in the caller's buffer. Events
 * travel the other way: a registered callback stores each record in the shared EventSink, and the
 * test drains it with take(). The harness must exist before the simulator is used, because
 * building it writes the topology and sets the environment. SimTest ties these together and
 * reloads the shared model before each test.
 */
#pragma once
// Drives the simulated command libraries the way the command layer does:
// each entry library is loaded with dlopen from the home's lib64 and called
// with VX packets. The simulator is pointed at a small topology, a control
// socket and a trace file of the tests' own before it is first used.

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ctlsim/Simulator.h"
#include "libctlstore/Records.h"

namespace simtest {

using Entry = std::uint32_t (*)(void*);
using Entry8 = std::uint32_t (*)(void*, std::uint32_t);

// Controller positions in the test topology, and the ids the libraries use.
constexpr int QX = 0, IT = 1, IR3 = 2, IR2 = 3, SWR = 4, GEN8 = 5;
// These must agree with the libId values in topologyText(). The IT controller has two ids there:
// 0x05000000 as its own and 0x04000000 where the IR3 library lists it as well, which is why the
// real IR3 controller is 0x04000001.
constexpr std::uint32_t QX_ID = 0x00000000, SWR_ID = 0x00000001, IT_ID = 0x05000000, IT_AS_IR3_ID = 0x04000000,
                        IR3_ID = 0x04000001, IR2_ID = 0x02000000;

// The order of the "controllers" list is what the position constants above count: QX is entry 0
// and GEN8 entry 5. Inserting or moving a controller means renumbering them.
inline const char* topologyText()
{
    return R"({
  "clock": "manual", "progressPerTick": 16384, "secondsPerTick": 5,
  "controllers": [
    {"kind": "QX", "product": "TEST-QX", "serial": "TQX1", "sasAddress": "0x50000000000000a1",
     "pci": {"bus": 3, "device": 0, "function": 0}, "package": "9.9.9-1",
     "energyPack": {"type": "supercap"},
     "naming": {"pciOemType": 3, "hostSlot": 7}, "connectors": ["P0", "P1"],
     "enclosures": [{"id": 252, "slots": 8}],
     "drives": [
       {"deviceId": 10, "enclosure": 252, "slot": 0, "state": "online", "serial": "PD10", "temperature": 41},
       {"deviceId": 11, "enclosure": 252, "slot": 1, "state": "online"},
       {"deviceId": 12, "enclosure": 252, "slot": 2, "state": "online"},
       {"deviceId": 13, "enclosure": 252, "slot": 3},
       {"deviceId": 14, "enclosure": 252, "slot": 4},
       {"deviceId": 15, "enclosure": 252, "slot": 5},
       {"deviceId": 16, "enclosure": 252, "slot": 6},
       {"deviceId": 17, "enclosure": 252, "slot": 7}],
     "arrays": [{"ref": 0, "drives": [10, 11, 12]}],
     "virtualDrives": [{"targetId": 0, "raid": 5, "arrays": [0], "blocksPerDrive": 1000000, "name": "first"},
                       {"targetId": 1, "raid": 5, "arrays": [0], "name": "second"}],
     "spares": [{"deviceId": 13}],
     "foreign": [{"arrays": [{"ref": 5, "drives": [16, 17]}],
                  "virtualDrives": [{"targetId": 7, "raid": 1, "arrays": [5]}]}],
     "events": {"seqBase": 100}},
    {"kind": "IT", "libId": "0x05000000", "pci": {"bus": 4, "device": 0, "function": 0},
     "alsoListedBy": {"library": "IR3", "libId": "0x04000000"},
     "drives": [{"deviceId": 2, "slot": 0}]},
    {"kind": "IR3", "libId": "0x04000001", "pci": {"bus": 5, "device": 0, "function": 0},
     "drives": [{"deviceId": 3, "slot": 0}]},
    {"kind": "IR2", "libId": "0x02000000", "pci": {"bus": 6, "device": 0, "function": 0}},
    {"kind": "SWR", "libId": "0x00000001", "product": "Vorlex HostMirror 5",
     "drives": [{"deviceId": 0, "state": "online"}, {"deviceId": 1, "state": "online"}],
     "arrays": [{"ref": 0, "drives": [0, 1]}],
     "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0]}]},
    {"kind": "GEN8", "sasAddress": "0x50000000000000b1",
     "drives": [{"deviceId": 40, "state": "online"}, {"deviceId": 41, "state": "online"}, {"deviceId": 42}],
     "arrays": [{"ref": 3, "drives": [40, 41]}],
     "virtualDrives": [{"targetId": 4, "raid": 1, "arrays": [3]}]}
  ]
})";
}

// One instance serves the whole test process, so tests share the loaded libraries, the temporary
// folder and the simulator behind them.
class Harness {
public:
    // Built on the first call, which therefore does all the set-up: folder, topology file,
    // environment, then the libraries.
    static Harness& get()
    {
        static Harness harness;
        return harness;
    }

    std::string dir;
    std::string topology;
    std::string control;
    std::string trace;
    // Null when the library or its symbol was not found; the constructor does not report it,
    // SimTest::SetUp does.
    Entry qx = nullptr, it = nullptr, ir3 = nullptr, ir2 = nullptr;
    // Kept apart from the others because this entry takes a second, 32-bit argument, so it cannot
    // be passed where an Entry is expected.
    Entry8 gen8 = nullptr;

    ctlsim::Simulator& sim() { return ctlsim::Simulator::instance(); }

    // The folder can be removed only once it is empty, so a test that puts a further file in dir
    // must delete it or add it to this list. Names that were never created just make unlink fail,
    // which is ignored.
    ~Harness()
    {
        for (const std::string& file : {topology, control, trace, dir + "/bad.json"}) ::unlink(file.c_str());
        ::rmdir(dir.c_str());
    }

private:
    Harness()
    {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/ctlsim-test-XXXXXX";
        dir = ::mkdtemp(pattern);
        topology = dir + "/topology.json";
        control = dir + "/control.sock";
        trace = dir + "/trace.txt";
        // The temporary stream is closed at the end of this statement, so the file is complete,
        // and the variables below are set, before the first library is loaded.
        std::ofstream(topology) << topologyText();
        ::setenv("ZALTRA_SIM_TOPOLOGY", topology.c_str(), 1);
        ::setenv("ZALTRA_SIM_CONTROL", control.c_str(), 1);
        ::setenv("ZALTRA_SIM_TRACE", trace.c_str(), 1);
        qx = reinterpret_cast<Entry>(symbol("libvorlex.so", "ProcessLibCommand"));
        it = reinterpret_cast<Entry>(symbol("libvorlexit.so", "ProcessLibCommandIT"));
        ir3 = reinterpret_cast<Entry>(symbol("libvorlexir-3.so", "ProcessLibCommandIR3"));
        ir2 = reinterpret_cast<Entry>(symbol("libvorlexir-2.so", "ProcessLibCommandIR2"));
        gen8 = reinterpret_cast<Entry8>(symbol("libvorlex8.so", "ProcessLibCommand8"));
    }

    // The handle is never closed: the entry pointers taken from it must stay valid until the
    // process ends. RTLD_LAZY leaves function symbols unresolved until they are first called.
    static void* symbol(const std::string& library, const char* name)
    {
        const std::string path = std::string(ZALTRA_HOME_DIR) + "/lib64/" + library;
        void* handle = ::dlopen(path.c_str(), RTLD_LAZY);
        if (handle == nullptr) return nullptr;
        return ::dlsym(handle, name);
    }
};

// A VX packet under construction.
struct Packet {
    // Zeroed, so a field that no setter touches reaches the library as 0.
    unsigned char bytes[records::vx_packet::SIZE] = {};

    Packet(std::uint8_t type, std::uint8_t command, std::uint32_t controller = 0)
    {
        bytes[0] = type;
        bytes[1] = command;
        records::put(bytes, records::vx_packet::controllerId, controller);
    }
    // Stores the buffer's address, not its content: the buffer must outlive the call that sends
    // the packet. Returns the packet so that calls can be chained.
    Packet& data(void* pointer, std::uint32_t length)
    {
        records::put(bytes, records::vx_packet::dataPointer, reinterpret_cast<std::uintptr_t>(pointer));
        records::put(bytes, records::vx_packet::dataLength, length);
        return *this;
    }
    Packet& set(const records::Field& field, std::uint64_t value)
    {
        records::put(bytes, field, value);
        return *this;
    }
};

// The DCMD frame of a 6/3 packet, pointing at the reply buffer.
struct Dcmd {
    // The packet below carries this array's address, so a Dcmd has to be used where it was built;
    // a copy's packet would still point at the first object's frame.
    unsigned char frame[records::dcmd_frame::SIZE] = {};
    Packet packet;

    // Two levels of pointers: the frame describes the reply buffer (data, length), while the
    // packet describes the frame. For a 64-byte reply the frame's dataLength is 64 and the
    // packet's is the size of the frame.
    Dcmd(std::uint32_t controller, std::uint32_t opcode, void* data, std::uint32_t length, std::uint8_t direction = 2)
        : packet(6, 3, controller)
    {
        using namespace records;
        put(frame, dcmd_frame::opcode, opcode);
        put(frame, dcmd_frame::dataLength, length);
        put(frame, dcmd_frame::direction, direction);
        put(frame, dcmd_frame::dataPointer, reinterpret_cast<std::uintptr_t>(data));
        packet.data(frame, sizeof frame);
    }
    Dcmd& mailbox(unsigned byte, std::uint8_t value)
    {
        frame[records::dcmd_frame::mailbox.offset + byte] = value;
        return *this;
    }
    // The index counts 16-bit words, not bytes: index 3 writes mailbox bytes 6 and 7. Mixing this
    // with mailbox() on the same bytes overwrites the earlier value.
    Dcmd& mailboxWord(unsigned index, std::uint16_t value)
    {
        records::put(frame, records::u16(records::dcmd_frame::mailbox.offset + 2 * index, "w"), value);
        return *this;
    }
    std::uint32_t send(Entry entry) { return entry(packet.bytes); }
};

inline std::uint64_t at(const std::vector<unsigned char>& record, const records::Field& field)
{
    return records::get(record.data(), field);
}

// Stops at the first NUL or at the field's width, so a text that fills its field without a
// terminator is still read correctly. The record must be long enough to hold the whole field.
inline std::string textAt(const std::vector<unsigned char>& record, const records::Field& field)
{
    const char* start = reinterpret_cast<const char*>(record.data() + field.offset);
    return std::string(start, strnlen(start, field.width));
}

// One control line over the control socket; the answer without its new line.
inline std::string controlLine(const std::string& line)
{
    // Tries to connect once, without waiting for the socket to appear. Failures come back as text,
    // so a test comparing the answer sees them.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Asking for the harness here also builds it if need be, so the libraries are loaded before
    // the connection is tried. The address was zeroed and one byte is held back, which keeps the
    // path terminated.
    std::strncpy(address.sun_path, Harness::get().control.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "connect failed";
    }
    const std::string request = line + "\n";
    if (::write(fd, request.data(), request.size()) < 0) {
        ::close(fd);
        return "write failed";
    }
    std::string reply;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
    ::close(fd);
    return reply;
}

// Reads the file afresh on each call; a trace that does not exist yet gives an empty list.
inline std::vector<std::string> traceLines()
{
    std::ifstream in(Harness::get().trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Events delivered to the test's callback, with the thread they came on.
struct Received {
    // A copy of the whole event record, which the test can examine after the callback has
    // returned.
    std::vector<unsigned char> record;
    std::thread::id thread;
    // What the library answered to the call made from inside the callback; 0 shows that calling
    // back in worked.
    std::uint32_t reentryStatus;
};

// Filled on the simulator's event thread and emptied on the test's, so m_events is touched only
// under m_lock.
class EventSink {
public:
    // The fixture obtains the harness before it first calls this, so at exit the sink is destroyed
    // first and its destructor can still reach the harness.
    static EventSink& get()
    {
        static EventSink sink;
        return sink;
    }
    static int callback(void* record)
    {
        // Calls back into the library from the event thread, as the
        // command layer's clients do.
        unsigned char seq[records::qx_evt_seq_info::SIZE] = {};
        // Asks about the controller the event came from, through the QX entry whichever library
        // the callback was registered with.
        Packet packet(7, 0, std::uint32_t(records::get(record, records::vx_event_detail::controllerId)));
        packet.data(seq, sizeof seq);
        const std::uint32_t status = Harness::get().qx(packet.bytes);
        // Taken only after the library call has returned, so no lock of the sink is held while
        // library code runs.
        std::lock_guard<std::mutex> guard(get().m_lock);
        get().m_events.push_back(
            {std::vector<unsigned char>(static_cast<unsigned char*>(record),
                                        static_cast<unsigned char*>(record) + records::vx_event_detail::SIZE),
             std::this_thread::get_id(), status});
        return 0;
    }
    // Hands over the events gathered so far and leaves the sink empty, so a second call returns
    // only what arrived in between.
    std::vector<Received> take()
    {
        // Flushed before locking: a callback delivered meanwhile needs m_lock, and would be
        // blocked if it were already held here.
        Harness::get().sim().flushEvents();
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<Received> events;
        events.swap(m_events);
        return events;
    }

    // The simulator's event thread calls back into the sink: it delivers
    // nothing more before the sink goes at the program's exit.
    ~EventSink() { Harness::get().sim().endDeliveries(); }

private:
    EventSink() = default;
    std::mutex m_lock;
    std::vector<Received> m_events;
};

// The detail is embedded in the delivered record, and the qx_evt_detail offsets count from its
// start, hence the added DETAIL_OFFSET.
inline std::uint32_t eventCode(const Received& e)
{
    return std::uint32_t(
        records::get(e.record.data() + records::vx_event_detail::DETAIL_OFFSET, records::qx_evt_detail::code));
}
inline std::uint64_t eventField(const Received& e, const records::Field& field)
{
    return records::get(e.record.data() + records::vx_event_detail::DETAIL_OFFSET, field);
}
// Keeps the order in which the callbacks stored the events, so a test can compare whole sequences.
inline std::vector<std::uint32_t> codes(const std::vector<Received>& events)
{
    std::vector<std::uint32_t> out;
    for (const Received& e : events) out.push_back(eventCode(e));
    return out;
}

// Fresh model, trace and event sink for every test.
class SimTest : public ::testing::Test {
public:
    // Initialised with the fixture object, before SetUp runs, so the libraries are already loaded
    // there.
    Harness& h = Harness::get();

protected:
    // A failed ASSERT ends SetUp, and GoogleTest then skips the test body, so tests may call the
    // entries without checking for null.
    void SetUp() override
    {
        ASSERT_NE(h.qx, nullptr) << "libvorlex.so not loadable from " << ZALTRA_HOME_DIR;
        ASSERT_NE(h.it, nullptr);
        ASSERT_NE(h.ir3, nullptr);
        ASSERT_NE(h.ir2, nullptr);
        ASSERT_NE(h.gen8, nullptr);
        // An empty string means success; anything else is shown in the failure message.
        ASSERT_EQ(h.sim().reload(), "");
        // Comes after the reload so that events left from the previous test, or raised by
        // reloading, are discarded.
        EventSink::get().take();
    }

    // Registers the test's callback for a controller, as the layer does.
    std::uint32_t registerEvents(Entry entry, std::uint32_t controller)
    {
        using namespace records;
        // Two calls: 7/0 fetches the sequence numbers, then 0/1 registers. A failure of the first
        // is returned at once and nothing is registered.
        unsigned char seq[qx_evt_seq_info::SIZE] = {};
        Packet info(7, 0, controller);
        info.data(seq, sizeof seq);
        if (std::uint32_t status = entry(info.bytes)) return status;
        unsigned char input[vx_event_registration::SIZE] = {};
        put(input, vx_event_registration::count, 1);
        put(input, vx_event_registration::controllerId, controller);
        put(input, vx_event_registration::localeMask, 0xFFFF);
        put(input, vx_event_registration::classMask, 0xFF);
        // Starts just past the newest event, so older ones are not asked for: with newest at 120,
        // delivery is requested from 121.
        put(input, vx_event_registration::firstSequence, get(seq, qx_evt_seq_info::newest) + 1);
        put(input, vx_event_registration::callback, reinterpret_cast<std::uintptr_t>(&EventSink::callback));
        unsigned char data[vx_event_registration::DATA_SIZE] = {};
        Packet reg(0, 1, controller);
        // The registration input travels by address in param16, while the packet's data pointer
        // names a separate buffer. Both are locals, valid only until this method returns.
        reg.set(vx_packet::param16, reinterpret_cast<std::uintptr_t>(input));
        reg.data(data, sizeof data);
        return entry(reg.bytes);
    }

public:
    // Without a status pointer, a non-zero status fails the test but the buffer is still returned;
    // with one, the caller judges the status, as a test of an expected error must.
    std::vector<unsigned char> read(Entry entry, std::uint32_t controller, std::uint8_t type, std::uint8_t command,
                                    std::uint32_t length, std::uint32_t* status = nullptr)
    {
        // Filled with 0xEE rather than zeros, so bytes the library left alone can be told from
        // zeros it wrote.
        std::vector<unsigned char> buffer(length, 0xEE);
        Packet p(type, command, controller);
        p.data(buffer.data(), length);
        const std::uint32_t s = entry(p.bytes);
        if (status)
            *status = s;
        else
            EXPECT_EQ(s, 0u) << "command " << int(type) << "/" << int(command);
        return buffer;
    }

    // Follows the same status rule as read(). A null entry means the QX library; a test of another
    // library must pass both its entry and a matching controller id.
    std::vector<unsigned char> dcmd(std::uint32_t opcode, std::uint32_t length, std::uint16_t word0 = 0,
                                    std::uint32_t* status = nullptr, Entry entry = nullptr,
                                    std::uint32_t controller = QX_ID)
    {
        std::vector<unsigned char> buffer(length, 0xEE);
        Dcmd d(controller, opcode, buffer.data(), length);
        d.mailboxWord(0, word0);
        const std::uint32_t s = d.send(entry ? entry : h.qx);
        if (status)
            *status = s;
        else
            EXPECT_EQ(s, 0u) << std::hex << "opcode 0x" << opcode;
        return buffer;
    }
};

}  // namespace simtest
