#pragma once
// What the Gen8 command families of the simulator share: reading a Gen8
// request (its descriptors and request frame), answering into its reply
// buffers with the per-buffer status entries, and the event registrations
// through which Gen8 events reach the command layer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ctlsim/Builders.h"
#include "ctlsim/Model.h"
#include "ctlsim/Registry.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

// The data and length of descriptor `index`; null past the packet's count.
unsigned char* bufferOf(const Gen8Request& r, std::uint32_t index, std::uint32_t* length = nullptr);

// Fills reply buffer `index` with what fits of `bytes` (supplying it with
// malloc when the caller left it null, as the real library does) and marks
// it as carrying data. A buffer of the other direction is left alone, and
// the request noted as sent the wrong way (a DCMD request is then refused).
void reply(const Gen8Request& r, std::uint32_t index, const Bytes& bytes);

// Whether descriptor `index` was handed for an answer (from the controller).
bool answerBuffer(const Gen8Request& r, std::uint32_t index);

// The request frame of a DCMD request (descriptor 0), or null when it is
// shorter than a frame.
const unsigned char* requestFrame(const Gen8Request& r);

// Sets the firmware status of a DCMD answer.
void setFirmwareStatus(const Gen8Request& r, std::uint16_t status);

// Makes a DCMD answer's reply buffers claim more than they hold: every
// array counts one element past its buffer, a device bitmap (`bitmap`)
// counts bits past its words; or, with `shortElements`, every array keeps
// its count with elements half as long as they were.
void overclaimReplies(const Gen8Request& r, bool bitmap, bool shortElements);

// Event registrations of the Gen8 library. Called with the simulator's lock held.
std::uint32_t registerEvents(Simulator& s, Gen8Request& r);
std::uint32_t removeEvents(Simulator& s, Gen8Request& r);
void forgetRegistrations();
std::size_t activeRegistrations();
// The event's time stamp (milliseconds since 1970, or up to 946079999999
// since the controller started), flags and severity.
struct Gen8Stamp {
    std::uint64_t timeStamp;
    std::uint8_t flags;
    std::uint8_t severity = 0;  // Gen8 severities run from 2 (INFO) to 6 (FAULT)
};
// The Gen8 severity of an event of the older generation's class (0 INFO to
// 4 DEAD); other classes keep their byte.
inline std::uint8_t gen8Severity(std::int8_t eventClass)
{
    return eventClass >= 0 && eventClass <= 4 ? std::uint8_t(eventClass + 2) : std::uint8_t(eventClass);
}

// A Gen8 controller's entry of Controller::log: the sequence number at 0,
// as in every controller's log, then the event as the Gen8 firmware keeps
// it: its record (qx8_evt_record) from RECORD, its argument data from
// ARGUMENTS and its text, NUL-ended, from TEXT. The live delivery and the
// log read both hand out what the entry holds, so that an event read back
// from the log is the event that was delivered.
namespace logged_event {
constexpr std::uint32_t RECORD = 8;
constexpr std::uint32_t ARGUMENTS = records::qx_evt_detail::ARGS_OFFSET;
constexpr std::uint32_t ARGUMENTS_SIZE = records::qx_evt_detail::ARGS_SIZE;
constexpr std::uint32_t TEXT = records::qx_evt_detail::description.offset;
constexpr std::uint32_t TEXT_SIZE = records::qx_evt_detail::description.width;
// Where the first entry of each event area (records, arguments,
// descriptions, print strings) starts, behind the area's header.
constexpr std::size_t AREA_FIRST = 8;
static_assert(AREA_FIRST == records::vx8_event_record::FIRST && AREA_FIRST == records::vx8_argument_record::FIRST,
              "the event areas' first entries");
static_assert(RECORD + records::vx8_event_record::SIZE <= ARGUMENTS && ARGUMENTS + ARGUMENTS_SIZE <= TEXT &&
                  TEXT + TEXT_SIZE == records::qx_evt_detail::SIZE,
              "a Gen8 log entry's parts");
}  // namespace logged_event
using LogEntry = std::array<std::uint8_t, records::qx_evt_detail::SIZE>;

// The event the model raised (in the older numbering its changes use), as
// a Gen8 controller logs and delivers it: the Gen8 code and argument type,
// the object named by its persistent id (a drive with its place), a
// progress in the Gen8 places, the time stamp, severity and flags, and the
// text. Objects are looked up now, so that the entry names them as they
// were when the event was raised.
LogEntry buildEvent(const Controller& c, std::uint32_t sequence, std::uint32_t code, std::uint16_t locale,
                    std::uint8_t argType, const unsigned char* args, std::size_t argsLength, const Gen8Stamp& stamp,
                    const std::string& text);
// The event's text as its entry holds it.
std::string eventText(const LogEntry& entry);

// The entries of a logged event in the Gen8 event areas, appended to an
// area (whose entries start at byte 8): the argument record (its length
// at 4, its data from 8), the description (a 16-bit text length, two
// bytes, the text) and the print string (its own length in byte 0, the
// text from 4, NUL-ended).
void appendArgument(Bytes& area, const LogEntry& entry);
void appendDescription(Bytes& area, const LogEntry& entry);
void appendPrintString(Bytes& area, const LogEntry& entry);
// Event codes as the command layer's clients know them: the controller's
// own, 0x2000 above. The log read hands out logged events in this
// numbering (the live ones are raised by the command layer).
inline std::uint16_t clientCode(std::uint16_t code) { return std::uint16_t(code + 0x2000); }

// Delivers a logged event to every registration of its controller, from
// the simulator's event thread.
void deliverEvent(Simulator& s, const Controller& c, const LogEntry& entry);
// The control line "gen8 <controller> catchup <seq>[,<seq>...]": the
// controller's next event reaches its newest registration in one batch
// behind those logged events, as a library catches up a registration made
// from an earlier sequence number; its other registrations get the event
// alone. Called with the simulator's lock held.
std::string controlCatchUp(Controller& c, const std::string& sequences);
// The control line "gen8 <controller> renumber <first>": the controller's
// log begins anew and its next event is numbered <first>, under the
// registrations it has, as firmware whose numbers began again. Called with
// the simulator's lock held.
std::string controlRenumber(Simulator& s, Controller& c, const std::string& first);

const std::vector<Gen8Row>& dcmdCommands();

// The control line "gen8 <controller> remove|insert": the library stops
// listing the controller (as when it is pulled) or lists it again under
// its id. Called with the simulator's lock held.
std::string controlPresence(Controller& c, const std::string& action);

// The control line "gen8 <controller> state <n>": the state byte of the
// controller's entry in the library's list, which a refresh compares.
// Called with the simulator's lock held.
std::string controlListedState(Controller& c, const std::string& value);

// An NVMe device in the unusable state: one that failed its
// initialisation, which the firmware offers to recover.
bool failedNvme(const Controller& c, const Drive& d);

}  // namespace gen8
}  // namespace ctlsim
