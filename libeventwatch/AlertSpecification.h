#pragma once
// The key-value text tables that turn event codes into event types and
// message templates, and label names into display texts: three for the
// older controller generation, three for Gen8. The event producer loads
// them when it registers for controller events and unloads them when it
// unregisters; every other user only reads them.
//
// Decoders read the tables on several threads while the producer may
// unload them, so a reader gets a shared reference: an unload drops only
// the holder's reference, the last reader frees the table, and a later
// load reads the file again.

#include <memory>
#include <mutex>
#include <string>

#include "libsysbase/KeyValueParser.h"

namespace plugins {

typedef std::shared_ptr<const utils::KeyValueParser> TextTable;

// The looked-up text of a key: the table's entry, the key itself when the
// table lacks it or when there is no table.
std::string tableText(const TextTable& table, const std::string& key);

// One table slot: loaded from its file once, handed out by reference.
class TextTableSlot {
public:
    TextTableSlot(const char* nameLog, const char* failureLog) : m_nameLog(nameLog), m_failureLog(failureLog) {}
    void load(const std::string& path);
    void unload();
    TextTable get() const;

private:
    const char* m_nameLog;
    const char* m_failureLog;
    mutable std::mutex m_mutex;
    TextTable m_table;
};

class AlertSpecification {
public:
    static AlertSpecification* get_instance();
    virtual ~AlertSpecification();

    void loadAlertParamLoc();
    void loadEventCode();
    void loadEventSpecification();
    TextTable getAlertParamsLocaData();
    TextTable getEventCodeData();
    TextTable getEventSpecData();
    void unloadAlertSpecification();

    AlertSpecification(const AlertSpecification&) = delete;
    AlertSpecification& operator=(const AlertSpecification&) = delete;

    static TextTableSlot m_pParamLocData;
    static TextTableSlot m_pEventCodeData;
    static TextTableSlot m_pEventSpecData;

private:
    AlertSpecification();
};

class AlertGen8Specification {
public:
    static AlertGen8Specification* get_instance();
    virtual ~AlertGen8Specification();

    void loadAlertGen8ParamLoc();
    void loadEventGen8Code();
    void loadEventGen8Specification();
    TextTable getAlertParamsLocaGen8Data();
    TextTable getEventCodeGen8Data();
    TextTable getEventSpecGen8Data();
    void unloadAlertGen8Specification();

    AlertGen8Specification(const AlertGen8Specification&) = delete;
    AlertGen8Specification& operator=(const AlertGen8Specification&) = delete;

    static TextTableSlot m_pParamLocGen8Data;
    static TextTableSlot m_pEventCodeGen8Data;
    static TextTableSlot m_pEventSpecGen8Data;

private:
    AlertGen8Specification();
};

}  // namespace plugins
