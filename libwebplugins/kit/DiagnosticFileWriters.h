#pragma once
// The files that the controller-operation plugins of both generations
// write for download: a list of log texts, a raw image, a JSON document,
// or a binary file the caller fills piece by piece. Every file goes into
// the report folder under a bare name through the download offers
// (ReportDownloads.h): it is written under a temporary name and takes its
// own name, and its offer, only when it is whole, so a failed write leaves
// neither a file nor an offer, and the caller answers the failure.
//
// The two generations differ only in the facts of their writer (which
// names are lower-cased, which files get the stored-data mode, where the
// request's thread pauses, what the log lines say); both sit side by side
// in DiagnosticFileWriters.cpp.
//
//   unsigned int size = 0;
//   if (!DiagnosticFileWriter::older().writeServerDiag(texts, name, size)) ... 500
//
//   BinaryReportFile dump;
//   if (!DiagnosticFileWriter::gen8().createBinaryFile(name, dump)) ... 500
//   dump.stream().write(chunk, length);                      // as often as needed
//   if (!dump.offer(size)) ... 500

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "libsysbase/Json.h"
#include "libsysbase/Logger.h"

namespace plugins {

class DiagnosticFileWriter;

// The seconds a controller needs after it handed out a dump, waited on the
// request's thread as a wait for that controller (utils::OutsideWait): the
// request holds no answer slot meanwhile, and the stop takes a request that
// only pauses so as one that waits for a controller.
void pauseAfterDump(int seconds);

// A binary report file being filled. Until offer() it is a temporary of
// the report folder, removed if the object goes away without offering it.
class BinaryReportFile {
public:
    BinaryReportFile() = default;
    ~BinaryReportFile();
    BinaryReportFile(const BinaryReportFile&) = delete;
    BinaryReportFile& operator=(const BinaryReportFile&) = delete;

    std::ofstream& stream() { return m_stream; }
    bool isOpen() const { return m_stream.is_open(); }
    // The name the file is offered under (lower-cased where its writer
    // lower-cases), and the path it is being written at.
    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_temporary; }
    // The run token of its offer, once offered.
    const std::string& run() const { return m_run; }

    // Closes the stream and gives the file its name and its offer; filesize
    // is its size. False when a write failed or the name cannot be offered:
    // the file is removed then and filesize is 0.
    bool offer(unsigned int& filesize);
    // Closes and removes the file; nothing is offered.
    void discard();

private:
    friend class DiagnosticFileWriter;
    std::ofstream m_stream;
    std::string m_name;
    std::string m_temporary;
    std::string m_run;
    bool m_storedDataMode = false;
};

class DiagnosticFileWriter {
public:
    // The older generation's writer and the newer one's.
    static const DiagnosticFileWriter& older();
    static const DiagnosticFileWriter& gen8();

    // Every member takes a bare file name (no folder) and answers whether
    // the file was written and offered; filesize is the size of the file
    // offered, 0 when none was, and *run (when run is not null) the run
    // token of the offer, for its download address.

    // The texts one after another, each up to its first NUL byte, with no
    // separator.
    bool writeServerDiag(const std::vector<std::string>& records, std::string filename, unsigned int& filesize,
                         std::string* run = nullptr) const;
    // Exactly datasize bytes of logs, unchanged.
    bool writeServerDiag(const char* logs, std::size_t datasize, std::string filename, unsigned int& filesize,
                         std::string* run = nullptr) const;
    // The document as the JSON writer serialises it.
    bool writeServerDiag(const json::Object& resp, std::string filename, unsigned int& filesize,
                         std::string* run = nullptr) const;
    // Opens file for the caller to fill and offer. False when it could not
    // be opened: file stays closed then.
    bool createBinaryFile(std::string filename, BinaryReportFile& file) const;

    // The facts that tell the two generations' writers apart.
    struct Facts {
        const char* listPrefix;
        const char* rawPrefix;
        const char* jsonPrefix;
        const char* binaryPrefix;
        bool lowerCasesJsonAndBinary;  // the list and raw writers always lower-case
        bool storedDataMode;           // mode 0640 on JSON documents and binary files
        int pauseAfterJson;            // seconds the request waits after a JSON document
        int pauseAfterBinaryFailure;   // seconds it waits after a binary file failed to open
        log_level_t jsonFailureLevel;
    };
    explicit DiagnosticFileWriter(const Facts& facts) : m_facts(facts) {}

private:
    std::string reportName(std::string filename, bool lowerCase, const char* prefix) const;
    bool place(const std::string& name, const std::string& content, bool storedDataMode, const char* prefix,
               log_level_t failureLevel, unsigned int& filesize, std::string* run) const;

    Facts m_facts;
};

}  // namespace plugins
