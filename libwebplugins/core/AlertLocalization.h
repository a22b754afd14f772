#pragma once
// Rebuilds the message and the display parameters of queued events from one
// language's text tables before the event hub hands them to a long-polling
// client. An older-generation event's raw "parameters" are turned into texts
// by a fixed rule per argument type (states, policies and device types
// become words of the alert-parameter table, dates are formatted); a Gen8
// event's are texts and numbers its decoder made for the message already,
// checked against what its own argument type brings. The message template
// of the event's type id is filled with them.
//
// The two tables are loaded for the language of the first call and kept
// for the life of the process. Calls come from long polls, which run one at
// a time under the event queue's mutex, so the tables take no lock.
//
// The event builders make their messages with the same rules (the event
// description's message builder): they construct an instance with the
// description options and the tables they hold for the call, and the hub's
// static tables stay untouched.

#include <sstream>
#include <string>

#include "libsysbase/Json.h"

namespace utils {
class KeyValueParser;
}

namespace plugins {

// Where the hub's rebuilding of messages and the event builders' first
// making of them differ.
struct AlertTextOptions {
    const char* logPrefix;        // "AlertLoc" or "AlertDPl"
    bool upperCaseTexts;          // display texts handed back upper-cased
    bool passThroughNoArguments;  // argument type 0 copies the raw list
    bool guardWholeMessage;       // an exception while filling the template keeps what was built
    bool builderLogs;             // the builder's entry and message log lines and levels

    static AlertTextOptions localisation();
    static AlertTextOptions description();
};

// Whose argument types an event's "argType" and "parameters" follow.
enum class EventGeneration { OLDER, GEN8 };

class AlertLocalization {
public:
    // The hub's form: its process-wide tables.
    AlertLocalization();
    // Another user's form: its options and the tables it holds for the
    // object's life (either may be null: a lookup then yields its key).
    AlertLocalization(const AlertTextOptions& options, const utils::KeyValueParser* paramTable,
                      const utils::KeyValueParser* specTable);
    virtual ~AlertLocalization();

    // Rewrites each {"event": {"properties": ...}} entry in place; an entry
    // that cannot be handled stays as it was.
    void convertLocalizedEventArray(std::string language, json::Array& events);

    static void loadAlertParamLoc(std::string language);
    static void loadEventSpecificationLoc(std::string language);
    static void unloadAlertParamLoc();
    static void unloadEventSpecificationLoc();

    // The message of one event; its display texts, upper-cased, are appended
    // to `texts`.
    std::string createGenericAlertString(int templateNumber, int eventCode, int argType, json::Array& rawParameters,
                                         json::Array& texts, EventGeneration generation = EventGeneration::OLDER);
    void convertParamsToLocalization(int argType, json::Array rawParameters, json::Array& texts,
                                     EventGeneration generation = EventGeneration::OLDER);
    // Whether a Gen8 argument type brings this many parameters: the Gen8
    // decoder's lists are the values of the message as they are.
    static bool fitsGen8Arguments(int argType, std::size_t count);

    // A number of an event's texts: whole values in all their digits (ids,
    // counts, readings up to 64 bits), others as the stream writes them.
    // Both generations' texts, and so the messages and alert actions made
    // of them, write their numbers with it.
    static std::string numberText(double value);

    std::string getLDStateLocFormat(int value);
    std::string getPDStateLocFormat(int value);
    std::string getPowerStateLocFormat(int value);
    std::string getDevicetypeLocFormat(int value);
    std::string getKeyTypeLocFormat(int value);
    std::string getControllerMode(int value);
    std::string getAutoConfigOption(int value);
    std::string getDateStandardFormat(json::Object& value);

    // Logical-drive property changes: each appends the change of one policy
    // to the texts of the old and of the new property object.
    void checkDefaultReadCachePolicy(int first, int second, std::stringstream& firstText,
                                     std::stringstream& secondText);
    void checkDefaultWriteCachePolicy(int first, int second, std::stringstream& firstText,
                                      std::stringstream& secondText);
    void checkDefaultIoCachePolicy(int first, int second, std::stringstream& firstText, std::stringstream& secondText);
    void checkCurrentReadCachePolicy(int first, int second, std::stringstream& firstText,
                                     std::stringstream& secondText);
    void checkCurrentWriteCachePolicy(int first, int second, std::stringstream& firstText,
                                      std::stringstream& secondText);
    void checkCurrentIoCachePolicy(int first, int second, std::stringstream& firstText, std::stringstream& secondText);
    void checkAccessPolicy(int first, int second, std::stringstream& firstText, std::stringstream& secondText);
    void checkDiskCachePolicy(int first, int second, std::stringstream& firstText, std::stringstream& secondText);
    void checkBgi(int first, int second, std::stringstream& firstText, std::stringstream& secondText);
    void checkAutoSnapshot(int first, int second, std::stringstream& firstText, std::stringstream& secondText);
    void checkDisableAutoDeleteOldestPIT(int first, int second, std::stringstream& firstText,
                                         std::stringstream& secondText);
    void checkHAVDPolicy(int first, int second, std::stringstream& firstText, std::stringstream& secondText);
    void checkscsiUnmapEnabled(int first, int second, std::stringstream& firstText, std::stringstream& secondText);

    AlertLocalization(const AlertLocalization&) = delete;
    AlertLocalization& operator=(const AlertLocalization&) = delete;

    static utils::KeyValueParser* m_pAlertParamLoc;
    static utils::KeyValueParser* m_pEventSpec;

private:
    // The alert-parameter text of a key; the key itself without a table.
    std::string paramText(const std::string& key) const;
    const utils::KeyValueParser* paramTable() const;
    const utils::KeyValueParser* specTable() const;
    void countLog(const char* name, std::size_t count) const;
    void typeLog(int argType) const;
    void logicalDriveChanges(json::Object& before, json::Object& after, json::Array& texts);
    void convertGen8Params(int argType, const json::Array& raw, json::Array& texts);

    AlertTextOptions m_options;
    bool m_ownTables = false;
    const utils::KeyValueParser* m_paramTable = nullptr;
    const utils::KeyValueParser* m_specTable = nullptr;
};

}  // namespace plugins
