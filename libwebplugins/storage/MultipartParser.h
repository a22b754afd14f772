#pragma once
// The one file of a multipart/form-data body, copied into an open file.
// A byte-driven reading of the framing (the opening delimiter line, the
// part's header lines, the part's data and the closing delimiter), cut to
// the one job the firmware upload needs: nothing is handed to callbacks,
// no header is kept, and the data is written once, when the closing
// delimiter is complete.
//
// Firmware images are large and come in one buffer, so the part's data
// is never scanned: once its headers end, the search for the closing
// delimiter starts at the last 50 bytes of the buffer.
//
//   MultipartParser parser;
//   parser.sinkFile = std::fopen(path, "wb");
//   parser.setBoundary(boundary);
//   parser.feed(body.data(), body.size());
//   if (!parser.complete()) ... the body broke the framing

#include <cstddef>
#include <cstdio>
#include <string>

class MultipartParser {
public:
    enum State {
        Idle,
        Begin,
        FirstBoundary,
        HeaderLineStart,
        HeaderName,
        HeaderValueStart,
        HeaderValue,
        HeaderLineEnd,
        HeadersEnd,
        BodyStart,
        Body,
        Closing,
        Done
    };

    // How far before the buffer's end the search for the closing
    // delimiter starts.
    static const std::size_t TAIL = 50;

    MultipartParser();
    ~MultipartParser();
    MultipartParser(const MultipartParser&) = delete;
    MultipartParser& operator=(const MultipartParser&) = delete;

    // Back to Idle, without a boundary; the sink stays.
    void reset();
    // The delimiter becomes CR LF "--" + boundary, and the parser waits
    // for the opening delimiter line.
    void setBoundary(const std::string& boundary);

    // Reads the bytes; answers length when every byte was taken, else the
    // index of the byte that broke the framing or of the byte after the
    // data was written. 0 for no bytes or without a boundary.
    std::size_t feed(const char* buffer, std::size_t length);

    // Whether the closing delimiter was read and the data written.
    bool complete() const { return state == Done; }
    // Whether the one write of the data succeeded whole.
    bool written() const { return m_written; }
    State currentState() const { return state; }

    // Receives the data; may be none, and then nothing is written. Closed
    // by the destructor.
    std::FILE* sinkFile = nullptr;

private:
    enum Flags { CrAfterDelimiter = 1, DashAfterDelimiter = 2 };

    std::string delimiter;
    bool boundaryBytes[256];
    State state;
    int flags;
    std::size_t matchPos;
    std::size_t delimiterStart;
    bool m_written = false;
};
