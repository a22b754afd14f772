// The decoders of a Gen8 drive's codes: device, media, interface, link
// speed, power and drive states, protection types, LUN states, the
// enclosure's type and place, the days of life left, and the unit number
// of a logical unit.

#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"

#include "libwebplugins/gen8/PersistentIds.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <memory>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Kit.h"

namespace plugins {
namespace gen8 {

using namespace pd8;

// Codes 0 and 20 both give "DISK", so the text cannot be turned back into the code. Code that must
// tell the two apart has to keep the number.
std::string getDeviceType(std::uint8_t type)
{
    static const Code CODES[] = {{0, "DISK"}, {1, "TAPE"}, {5, "CDROM"}, {13, "ENCLOSURE"}, {20, "DISK"}};
    return textOf(CODES, type);
}

std::string getMediaType(std::uint8_t media)
{
    static const Code CODES[] = {{0, "UNKNOWN"}, {1, "ROTATIONAL"}, {2, "SSD"}};
    return textOf(CODES, media);
}

// Takes the whole static record and reads the field itself, without asking whether it is filled
// in; the caller checks that first. A code outside the table gives "UNKNOWN".
std::string getInterfaceType(const void* staticInfo)
{
    static const Code CODES[] = {{1, "SAS"}, {2, "SATA"}, {3, "NVMe"}};
    return textOf(CODES, unsigned(get(staticInfo, qx8_pd_static_info::interfaceType)), "UNKNOWN");
}

// Codes up to 5 are rates in Gb and codes from 128 on are PCI Express rates in GT. One table
// therefore serves a path's negotiated speed and the drive's maximum speed, whatever the
// interface.
std::string getLinkSpeed(std::uint8_t code)
{
    static const Code CODES[] = {{0, "UNKNOWN"}, {1, "1.5Gb"},  {2, "3.0Gb"}, {3, "6.0Gb"},
                                 {4, "12.0Gb"},  {5, "22.5Gb"}, {128, "2.5GT"}, {129, "5GT"},
                                 {130, "8GT"},   {131, "16GT"}, {132, "32GT"}};
    return textOf(CODES, code);
}

std::string getPDPowerState(std::uint8_t state)
{
    static const Code CODES[] = {{0, "SPIN-UP"}, {1, "SPIN-DOWN"}, {255, "TRANSITIONING"}};
    return textOf(CODES, state);
}

// The whole state word is looked up, with no mark bits removed, which is why the words with bit
// 0x2000 have entries of their own: 0x2004 gives "JBOD" just as 4 does. getUpliftedPDStateText
// masks the word instead.
std::string getPDExposedBehavior(std::uint16_t stateWord)
{
    static const Code CODES[] = {{1, "PHYSICAL-DEVICE"},      {2, "PHYSICAL-DEVICE"},      {3, "PHYSICAL-DEVICE"},
                                 {6, "PHYSICAL-DEVICE"},      {0x2001, "PHYSICAL-DEVICE"}, {0x2002, "PHYSICAL-DEVICE"},
                                 {0x2003, "PHYSICAL-DEVICE"}, {4, "JBOD"},                 {5, "JBOD"},
                                 {0x2004, "JBOD"},            {0x2005, "JBOD"}};
    return textOf(CODES, stateWord);
}

// The value is compared as a whole, not bit by bit, so 6 gives "NONE" although it has the bits of
// both 2 and 4.
void getNVMEDataTransferMode(std::string& text, std::uint8_t mode)
{
    text = mode == 2 ? "PRP" : mode == 4 ? "SGL" : "NONE";
}

// Joins the drive's state with its first unit's state, whose numbers are those of getLUNState (1
// unusable, 3 good, 4 bad). The result is empty for a state without a case and for state 3 when
// neither spare flag is set.
std::string getUpliftedPDStateText(std::uint16_t stateWord, std::uint16_t unit, bool globalSpare, bool dedicatedSpare)
{
    // The mask drops bits 8, 12, 13 and 14 before the choice: 0x2003 is handled as 3, and 0x1000
    // becomes 0 and reads "UNKNOWN".
    const std::uint16_t state = stateWord & 0x8EFF;
    switch (state) {
    case 0:
        return "UNKNOWN";
    case 1:
        return unit == 4 ? "UNCONFIGURED-BAD" : unit == 1 ? "UNCONFIGURED-UNUSABLE" : "UNCONFIGURED-GOOD";
    case 2: {
        static const Code CODES[] = {{9, "ONLINE"}, {7, "OFFLINE"}, {8, "FAILED"},
                                     {6, "REPLACE"}, {5, "REBUILD"}, {2, "MISSING"}};
        return textOf(CODES, unit);
    }
    case 3:
        // The global flag is tested first, so a drive with both flags set is shown as a global
        // spare.
        if (globalSpare) return unit == 4 ? "GLOBAL-HOT-SPARE-BAD" : "GLOBAL-HOT-SPARE";
        if (dedicatedSpare) return unit == 4 ? "DEDICATED-HOT-SPARE-BAD" : "DEDICATED-HOT-SPARE";
        return std::string();
    case 4:
    case 5:
        return unit == 4 ? "JBOD-BAD" : unit == 1 ? "JBOD-UNUSABLE" : "JBOD";
    case 6:
        return unit == 3 ? "UNUSABLE-GOOD" : unit == 4 ? "UNUSABLE-BAD" : "UNUSABLE";
    default:
        return std::string();
    }
}

std::string getPIType(std::uint8_t type)
{
    if (type >= 1 && type <= 7) return "TYPE" + std::to_string(type);
    return type == 8 ? "PROPRIETARY" : "NONE";
}

std::string getLUNState(std::uint16_t state)
{
    static const Code CODES[] = {{0, "Unknown"}, {1, "Unusable"}, {2, "Missing"}, {3, "Good"},   {4, "Bad"},
                                 {5, "Rebuild"}, {6, "Replace"},  {7, "Offline"}, {8, "Failed"}, {9, "Online"}};
    return textOf(CODES, state);
}

std::string getEnclosureType(std::uint8_t type)
{
    static const Code CODES[] = {{0, "UNKNOWN"}, {1, "Virtual SES"}, {2, "SAS Expander"}, {3, "Managed PCIe Switch"}};
    return textOf(CODES, type);
}

std::string getEnclosureLocation(std::uint8_t proximity)
{
    static const Code CODES[] = {{0, "UNKNOWN"}, {1, "INTERNAL"}, {2, "EXTERNAL"}, {3, "ONBOARD"}};
    return textOf(CODES, proximity);
}

// Example: 2400 hours with 90 percent left means 10 percent used, so the whole life is 240000 / 10
// = 24000 hours and 21600 hours, or 900 days, remain, subject to the cap. With 0 percent left the
// result is 0.
std::uint32_t calculateRemainingDays(std::uint32_t hours, std::uint8_t lifeLeft)
{
    // Wear is taken as proportional to the hours the drive has been on.
    if (hours == 0 || lifeLeft >= 100) return LONGEST_LIFE_DAYS;
    // The guard above keeps the divisor at 1 or more. The product needs 64 bits because hours *
    // 100 passes 32 bits from 42949673 hours on.
    const std::uint32_t total = std::uint32_t((std::uint64_t(hours) * 100) / (100u - lifeLeft));
    const std::uint32_t days = (total - hours) / 24;
    return days > LONGEST_LIFE_DAYS ? LONGEST_LIFE_DAYS : days;
}

// Turns the eight-byte SCSI unit number into a plain number; a unit without one is known by its
// namespace id, where 0 counts as none. Bytes 00 05 give 5, and bytes 41 02 give 1 * 256 + 2 =
// 258.
std::uint64_t logicalUnitId(const void* unit, std::uint32_t position)
{
    namespace au = qx8_pd_au_info::entry;
    const std::uint64_t lun = get(unit, au::lun);
    if (lun == NO_UNIT_ID) {
        const std::uint64_t ns = get(unit, au::namespaceId);
        return ns != 0 ? ns : NO_UNIT_ID;
    }
    // Byte 0 first: the address method in its top two bits.
    const unsigned byte0 = unsigned(lun & 0xFF), byte1 = unsigned((lun >> 8) & 0xFF);
    const bool singleLevel = (lun >> 16) == 0;
    const unsigned method = byte0 >> 6;
    if (singleLevel && method == 0 && byte0 == 0) return byte1;
    if (singleLevel && method == 1) return (byte0 & 0x3F) * 256u + byte1;
    // Other forms are numbered by position from 65536 up, out of reach of the two forms above,
    // whose largest result is 16383.
    return 65536u + position;
}

}  // namespace gen8
}  // namespace plugins
