#pragma once
// Entries of the health answers, built from the health texts file:
// per reason code a description with numbered placeholders ({0}, {1} ...),
// the number of parameters, a recommendation and the operations that may
// help. The older generation's drives, virtual drives and drive groups read
// the file on each request; the newer generation's health route keeps one
// parsed copy for the life of the process (cachedHealthSpec).

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plugins {

// An element a reason names: its URI and its kind.
struct AffectedElement {
    std::string uri;
    std::string type;
};

// A recommendation's operation descriptor that the caller holds already:
// given the action's name, writes the descriptor's "value" and answers
// true, or answers false for the descriptor route to be asked.
typedef std::function<bool(const std::string& action, json::UnknownElement& value)> KnownDescriptor;

class HealthUtility {
public:
    HealthUtility();
    // With the plugin whose request the recommendations' in-process
    // requests are made for.
    explicit HealthUtility(const BasePlugin& plugin);
    ~HealthUtility();

    // Reads the health texts file into texts; the one file serves
    // every locale. Returns 1. A file that cannot be read or is not JSON
    // throws the JSON reader's exception.
    int getHealthSpecbyLocale(std::string locale, json::Object& texts);

    // Fills entry with what texts[errorId] says. params holds the parameter texts in
    // placeholder order; it is grown with empty texts to the health entry's
    // parameter count, and non-text elements become empty texts. An error id
    // or member missing from the health texts file throws json::Exception and
    // leaves entry and params as they were.
    void formJsonForErrorInfo(const json::Object& texts, json::Object& entry, std::string errorId, json::Array& params,
                              std::string uri, std::string type, json::Object operation);

    // A copy of the health texts the process keeps: the en-US file, parsed
    // by the first caller into an object of its own and kept from then on
    // only when it holds the reason "0". Concurrent first callers read the
    // file once. A file that cannot be opened, or that holds no reason "0",
    // throws utils::PluginException (status 1) on every call until it is
    // mended; a file that is not JSON throws the JSON reader's exception.
    static int getHealthSpecByLocale(const std::string& locale, json::Object& texts);
    // The kept health texts themselves, read as getHealthSpecByLocale reads
    // them, for a caller that only reads them: they stay whole for as long
    // as the caller holds the pointer, whatever is forgotten meanwhile.
    static std::shared_ptr<const json::Object> keptHealthTexts();
    // Forgets the kept health texts, so that the next caller reads the
    // file again: for tests of the first reading.
    static void forgetCachedHealthSpec();

    // The description of the reason code with its placeholders filled in
    // order from values (a value past the end, or one that is no text,
    // counts as empty text; each placeholder is filled once). A code or
    // member missing from texts throws json::Exception.
    static std::string describeReason(const json::Object& texts, const std::string& code, const json::Array& values);

    // Appends one reason object to reasons: the affected elements, the
    // description and the recommendation. The recommendation's operations
    // are asked of the descriptor routes of the element at operationsPath
    // (a path of this server without prefix, built by the caller from ids
    // it has checked), never of a URI the client gave; those that known
    // writes are not asked.
    void formHealthJsonObject(const json::Object& texts, json::Array& reasons, const std::string& code,
                              const AffectedElement& affected, const json::Array& values,
                              const std::string& operationsPath, const KnownDescriptor& known = nullptr) const;
    void formVDHealthJsonObject(const json::Object& texts, json::Array& reasons, const std::string& code,
                                const std::vector<AffectedElement>& affected, const json::Array& values,
                                const std::string& operationsPath, const KnownDescriptor& known = nullptr) const;

    // "message" the code's recommendation text; "operations" the "value"
    // of GET operationsPath + "/operations/" + name + "?health=1" in
    // process for each of the code's actions, whatever the route answered
    // (null when it gave no "value"), unless known writes it.
    void getHealthSpecRecommendation(const json::Object& texts, json::Object& recommendation,
                                     const std::string& operationsPath, const std::string& code,
                                     const KnownDescriptor& known = nullptr) const;

private:
    const BasePlugin* m_plugin;
};

}  // namespace plugins
