#pragma once
// The table of error texts that failure reports put into answers (the Gen8
// failure report, and the drive mixes both generations name): the "en-US"
// error text file, read once per process on first use. A text is looked up
// by key; a key the file lacks, or a file that could not be read, shows the
// key itself, so a report never fails for want of a text.

#include <atomic>
#include <mutex>
#include <string>

#include "libsysbase/Json.h"

namespace utils {
class KeyValueParser;
}

namespace plugins {

class ErrorSpecification {
public:
    virtual ~ErrorSpecification();

    // Loads the table first whenever it is not loaded.
    static ErrorSpecification* get_instance();
    // Null while loading has failed.
    utils::KeyValueParser* getErrorSpecData() const;
    void loadErrorSpecification();
    void unloadErrorSpecification();

    // The text of a key, or the key itself.
    static std::string text(const std::string& key);
    // A text with its placeholders {0}, {1}, ... replaced by the arguments
    // of those numbers; a placeholder without a text argument becomes empty.
    static std::string fill(const json::Array& arguments, std::string text);

    // Request threads find the table at the same time: the check and the
    // load happen under m_loadLock, and a table once installed is only read.
    static std::atomic<utils::KeyValueParser*> m_pErrorSpecData;

private:
    ErrorSpecification() = default;
    static std::mutex m_loadLock;
};

}  // namespace plugins
