#pragma once
// Decodes the argument area of one older-generation controller event into
// the message parameters (in the order of the message's placeholders) and
// the affected elements (REST paths of the controller, drives, slots and
// running operations the event concerns). The event builder constructs
// one per event, copies the two lists and deletes it.
//
// Each argument type lays its 96 bytes out in its own way; most types are
// a row of the table in QXJsonEvent.cpp (the elements and the parameters
// they make), the few with conditions or command-table reads have code of
// their own.

#include <cstdint>
#include <ctime>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"

namespace plugins {

class QXJsonEvent {
public:
    QXJsonEvent(unsigned int controllerId, const _QX_EVT_DETAIL& event, const _COMMAND_HELPER_INFO* commands,
                const char* serverId);
    virtual ~QXJsonEvent();

    json::Array m_parameters;
    json::Array m_affectedElements;

    void populateJson(unsigned int controllerId, const _QX_EVT_DETAIL& event, const _COMMAND_HELPER_INFO* commands,
                      const char* serverId);

    // The display text of a drive or of an enclosure named by a drive
    // reference (4 bytes) and its extension byte.
    std::string getPDString(int controllerId, const unsigned char* drive, const unsigned char* extension,
                            const _COMMAND_HELPER_INFO* commands, unsigned short locale, std::string serverId);
    std::string getJBODAffectedElement(unsigned int targetId, unsigned int controllerId, std::string serverId);
    bool getPhysicalDeviceDetails(std::string& connector, int& position, bool enclosure, unsigned int deviceId,
                                  unsigned int controllerId, std::string serverId, json::Object& element);
    static unsigned int getAdditionalSenseCodeDescription(unsigned int key);
    static void to_json(const struct tm* time, json::Object& out);
    // Logical-drive properties (32 bytes) as the event carries them.
    static void to_json(const unsigned char* properties, json::Object& out);

    QXJsonEvent(const QXJsonEvent&) = delete;
    QXJsonEvent& operator=(const QXJsonEvent&) = delete;

private:
    struct Decoding;
    void decodeSpecial(Decoding& d, int argType);
};

}  // namespace plugins
