#pragma once
// The one file of a multipart/form-data body, copied into an open file.
// The body is read whole in one call: the opening delimiter line, each
// part's header lines and data, and the closing delimiter. Of the parts,
// only the first whose Content-Disposition names a file is kept; the form's
// other fields are read past. Nothing is handed to callbacks, no header is
// kept, and the data is written once, when the closing delimiter is found.
//
// A part's data ends at the first delimiter line in it: a CR LF, "--" and
// the boundary, followed by "--" (the end) or by CR LF (the next part). The
// search skips through the data by the delimiter's length, so a large image
// costs a fraction of its bytes, and a boundary of any length is found.
//
//   MultipartParser parser;
//   parser.sinkFile = std::fopen(path, "wb");
//   parser.setBoundary(boundary);
//   parser.feed(body.data(), body.size());
//   if (!parser.complete()) ... the body broke the framing or held no file

#include <cstddef>
#include <cstdio>
#include <string>

class MultipartParser {
public:
    enum State { Idle, Begin, Done };

    MultipartParser();
    ~MultipartParser();
    MultipartParser(const MultipartParser&) = delete;
    MultipartParser& operator=(const MultipartParser&) = delete;

    // Back to Idle, without a boundary; the sink stays.
    void reset();
    // The delimiter becomes CR LF "--" + boundary, and the parser waits
    // for a body.
    void setBoundary(const std::string& boundary);

    // Reads one whole body. Answers the index of the byte after the closing
    // delimiter, the index of the byte that broke the framing, or length
    // when the body ended before its closing delimiter. 0 for no bytes,
    // without a boundary, or once a body was read.
    std::size_t feed(const char* buffer, std::size_t length);

    // Whether the closing delimiter was read after a part naming a file.
    bool complete() const { return state == Done && m_fileFound; }
    // Whether the one write of the file's data succeeded whole.
    bool written() const { return m_written; }
    State currentState() const { return state; }

    // Receives the data; may be none, and then nothing is written. Closed
    // by the destructor.
    std::FILE* sinkFile = nullptr;

private:
    std::string delimiter;
    State state;
    bool m_fileFound = false;
    bool m_written = false;
};
