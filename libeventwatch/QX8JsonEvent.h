#pragma once
// Decodes the argument area of one Gen8 controller event into the message
// parameters and the affected elements, as QXJsonEvent does for the older
// generation. The area is read through a copy bounded by the argument
// record's own length: a layout that reaches past a short record reads
// zeros there, and texts and byte lists stop at the record's end.

#include <cstdint>
#include <ctime>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"

namespace plugins {

class QX8JsonEvent {
public:
    QX8JsonEvent(unsigned int controllerId, const _ZALTRA_GEN8_EVENT& event, const _COMMAND_HELPER_INFO_8* commands,
                 const char* serverId);
    virtual ~QX8JsonEvent();

    json::Array m_parameters;
    json::Array m_affectedElements;

    void populateJson(unsigned int controllerId, const _ZALTRA_GEN8_EVENT& event,
                      const _COMMAND_HELPER_INFO_8* commands, const char* serverId);

    // The texts of a drive, a drive's allocation unit and an enclosure
    // argument, read from the argument alone.
    std::string getPDString(const unsigned char* drive, unsigned short locale);
    std::string getAUString(const unsigned char* unit);
    std::string getEnclString(const unsigned char* enclosure);
    static void to_json(const struct tm* time, json::Object& out);
    // Logical-drive properties (16 bytes) as the event carries them.
    static void to_json(const unsigned char* properties, json::Object& out);

    QX8JsonEvent(const QX8JsonEvent&) = delete;
    QX8JsonEvent& operator=(const QX8JsonEvent&) = delete;

private:
    struct Decoding;
    void decode(Decoding& d, int argType);
};

}  // namespace plugins
