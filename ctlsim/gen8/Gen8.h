#pragma once
// What the Gen8 command families of the simulator share: reading a Gen8
// request (its descriptors and request frame), answering into its reply
// buffers with the per-buffer status entries, and the event registrations
// through which Gen8 events reach the command layer.

#include <cstdint>
#include <string>

#include "ctlsim/Builders.h"
#include "ctlsim/Model.h"
#include "ctlsim/Registry.h"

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
// Delivers an event the model raised on a Gen8 controller to every
// registration of that controller, from the simulator's event thread.
// The event's time stamp (milliseconds since 1970) and flags.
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
void deliverEvent(Simulator& s, const Controller& c, std::uint32_t sequence, std::uint32_t code, std::uint16_t locale,
                  std::uint8_t argType, const unsigned char* args, std::size_t argsLength, const Gen8Stamp& stamp);

const std::vector<Gen8Row>& dcmdCommands();

// The control line "gen8 <controller> remove|insert": the library stops
// listing the controller (as when it is pulled) or lists it again under
// its id. Called with the simulator's lock held.
std::string controlPresence(Controller& c, const std::string& action);

// An NVMe device in the unusable state: one that failed its
// initialisation, which the firmware offers to recover.
bool failedNvme(const Controller& c, const Drive& d);

}  // namespace gen8
}  // namespace ctlsim
