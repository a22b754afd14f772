// The multipart reading against hand-made bodies: what lands in the file
// for each framing, the index a broken framing stops at, and the firmware
// upload's boundary and stored-file checks.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "libwebplugins/kit/FirmwareFiles.h"
#include "libwebplugins/storage/MultipartParser.h"

namespace {

// The body writes this with two more dashes in front, so a delimiter line opens with six. The text
// is 33 bytes long, a figure the index checks below depend on.
const std::string BOUNDARY = "----ZaltraBoundary7MA4YWxkTrZu0gW";

// Builds the opening delimiter, the headers, the blank line and the data. Each header in the
// argument must bring its own CR LF, because only the blank line's is added here. Nothing follows
// the data, so the caller appends the closing delimiter, whose leading CR LF ends the part.
std::string part(const std::string& data, const std::string& headers = "Content-Disposition: form-data; "
                                                                         "name=\"file\"; filename=\"fw.rom\"\r\n"
                                                                         "Content-Type: application/octet-stream\r\n")
{
    return "--" + BOUNDARY + "\r\n" + headers + "\r\n" + data;
}

struct Outcome {
    std::size_t returned;
    bool complete;
    std::string written;
};

// Feeds the whole body in one call and reads the sink back, so a case can compare the stop index,
// the completion flag and the stored bytes together.
Outcome parse(const std::string& body, const std::string& boundary = BOUNDARY)
{
    std::FILE* sink = std::tmpfile();
    MultipartParser parser;
    parser.sinkFile = sink;
    parser.setBoundary(boundary);
    // Braced initialisers run left to right, so feed() has finished before complete() is asked.
    Outcome out{parser.feed(body.data(), body.size()), parser.complete(), std::string()};
    // The stream was last written to. It must be flushed and repositioned before the same handle
    // may be read.
    std::fflush(sink);
    std::rewind(sink);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0) out.written.append(buffer, n);
    return out;  // the parser closes the sink
}

TEST(MultipartParser, TheFilesBytesLandExactlyWhateverTheyHold)
{
    // Data with CR LF, dashes and a NUL: never mistaken for a delimiter.
    const std::string data = std::string("MZ\r\n--not-the-boundary\r\n\0\x01\xff--", 30) + std::string(200, 'x');
    // These are 41 bytes: CR LF, two dashes, 33 of boundary, two dashes, CR LF. The expected stop
    // lies 39 bytes into them, which leaves the last CR LF unread.
    const std::string closing = "\r\n--" + BOUNDARY + "--\r\n";
    const Outcome o = parse(part(data) + closing);
    EXPECT_TRUE(o.complete);
    // Both sides are std::string, so the comparison runs past the NUL in the data instead of
    // ending there.
    EXPECT_EQ(o.written, data);
    // Written on the second dash: the call stops at the byte after it.
    EXPECT_EQ(o.returned, part(data).size() + closing.size() - 2);
}

TEST(MultipartParser, FramingCasesTable)
{
    const std::string closing = "\r\n--" + BOUNDARY + "--";
    // In the rows that do not complete, the sink stays empty as well: data with no closing
    // delimiter, such as the 300 bytes of d, must not reach the file. An empty file completes with
    // nothing written, so empty output alone does not mean failure. The filename parameter counts
    // in any letter case and without quotes, but a field whose name is "filename" does not name a
    // file.
    const struct {
        const char* name;
        std::string body;
        bool complete;
        std::string written;
    } cases[] = {
        // A closing delimiter with nothing after it is whole.
        {"closing at the end", part("abc") + closing, true, "abc"},
        {"short data: no jump", part("12") + closing + "\r\n", true, "12"},
        {"no closing delimiter", part(std::string(300, 'd')), false, ""},
        {"preamble", "x" + part("abc") + closing, false, ""},
        {"header name with a digit", part("abc", "X-1: y\r\n") + closing, false, ""},
        {"header line opening with a colon", part("abc", ": y\r\n") + closing, false, ""},
        {"header name of letters and dashes",
         part("abc", "X-Any-Thing:  v:1\r\ncontent-disposition: form-data; name=f; FILENAME=a\r\n") + closing, true,
         "abc"},
        {"an empty file", part("") + closing, true, ""},
        {"no part names a file", part("abc", "Content-Disposition: form-data; name=\"filename\"\r\n") + closing, false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = parse(c.body);
        EXPECT_EQ(o.complete, c.complete);
        EXPECT_EQ(o.written, c.written);
    }
    // The stop is the byte that broke the framing.
    EXPECT_EQ(parse("x" + part("abc") + closing).returned, 0u);
    // That is 2 + 33 + 2 + 2 = 39: the dashes, the boundary, CR LF, then "X-". Index 39 holds the
    // digit 1, the first byte a header name may not contain.
    EXPECT_EQ(parse(part("abc", "X-1: y\r\n") + closing).returned, 2 + BOUNDARY.size() + 2 + 2);
    // The parser expects one byte more than the body's delimiter has, so the opening line already
    // fails to match.
    EXPECT_EQ(parse(part("abc"), BOUNDARY + "x").complete, false);
}

TEST(MultipartParser, OnlyThePartNamingAFileIsStoredWhateverFieldsSurroundIt)
{
    // Each piece starts with the CR LF that ends the part before it and has none after its value,
    // so pieces can be joined in any order.
    const auto field = [](const std::string& name, const std::string& value) {
        return "\r\n--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
    };
    // The stored data ends in a full delimiter followed by x. Neither CR LF nor two dashes follow
    // the boundary, so the parser has to take those bytes back as data and go on looking.
    const std::string file = "\r\n--" + BOUNDARY +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.rom\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\nIMAGE\r\n--" + BOUNDARY + "x";
    const std::string closing = "\r\n--" + BOUNDARY + "--\r\n";
    // The opening delimiter carries no CR LF before it.
    const std::string body = (field("before", "one") + file + field("after", "two") + closing).substr(2);
    const Outcome o = parse(body);
    EXPECT_TRUE(o.complete);
    EXPECT_EQ(o.written, "IMAGE\r\n--" + BOUNDARY + "x");
    // A form of fields only is no upload.
    const Outcome fields = parse((field("before", "one") + field("after", "two") + closing).substr(2));
    // The closing delimiter is present here, so completion depends on a file part having been
    // found and not on the framing alone.
    EXPECT_FALSE(fields.complete);
    EXPECT_EQ(fields.written, "");
}

TEST(MultipartParser, BoundariesUpToTheLongestAllowedAreFound)
{
    // Multipart boundaries may have at most 70 characters. With CR LF and two dashes in front, the
    // longest delimiter searched for is 74 bytes.
    for (std::size_t size : {1u, 40u, 43u, 56u, 70u}) {
        SCOPED_TRACE(size);
        // The dashes make the boundary look like its own prefix: size 1 gives "z", size 40 gives
        // 39 dashes and "z". A search that skips too far after a partial match would miss it.
        const std::string boundary = std::string(size - 1, '-') + "z";
        // This is more than the 4096 bytes parse() reads at a time, so its loop needs two rounds,
        // 4096 and 904.
        const std::string data(5000, 'd');
        // The body is spelled out because part() can only write the fixed boundary.
        const std::string body = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\n" + data +
                                 "\r\n--" + boundary + "--\r\n";
        const Outcome o = parse(body, boundary);
        EXPECT_TRUE(o.complete);
        EXPECT_EQ(o.written, data);
    }
}

TEST(MultipartParser, ABodyReadOnceIsNotReadAgain)
{
    MultipartParser parser;
    parser.setBoundary(BOUNDARY);
    const std::string body = part("abc") + "\r\n--" + BOUNDARY + "--\r\n";
    EXPECT_EQ(parser.feed(body.data(), body.size()), body.size() - 2);
    EXPECT_TRUE(parser.complete());
    // A finished parser consumes nothing, so a second body cannot be added to the first result,
    // and the completion flag stays set.
    EXPECT_EQ(parser.feed(body.data(), body.size()), 0u);
    EXPECT_TRUE(parser.complete());
}

TEST(MultipartParser, NothingIsReadWithoutBytesOrBoundaryOrWrittenWithoutASink)
{
    MultipartParser idle;
    // No boundary has been set, so the five bytes are left unread even though they look like a
    // delimiter line.
    EXPECT_EQ(idle.feed("--a\r\n", 5), 0u);
    MultipartParser empty;
    empty.setBoundary(BOUNDARY);
    EXPECT_EQ(empty.feed("", 0), 0u);
    MultipartParser noSink;
    noSink.setBoundary(BOUNDARY);
    const std::string body = part("abc") + "\r\n--" + BOUNDARY + "--\r\n";
    noSink.feed(body.data(), body.size());
    // complete() reports the framing and written() the storing. A caller that needs the file on
    // disk has to ask for both.
    EXPECT_TRUE(noSink.complete());
    EXPECT_FALSE(noSink.written());
}

TEST(FirmwareUpload, TheBoundaryIsTheWholeTokenAfterItsName)
{
    // The value runs to the next semicolon, even one inside quotes, and a space does not end it.
    // Quotes are dropped when they enclose the whole value, so "a b;c" keeps its opening quote. A
    // parameter with no value still counts as found and gives an empty text.
    const struct {
        const char* contentType;
        bool found;
        const char* boundary;
    } cases[] = {
        {"multipart/form-data; boundary=abc", true, "abc"},
        {"multipart/form-data; boundary=\"a b;c\"", true, "\"a b"},
        {"multipart/form-data; boundary=\"quoted\"; charset=utf-8", true, "quoted"},
        {"multipart/form-data; boundary=0123456789012345678901234567890123456789xyz", true,
         "0123456789012345678901234567890123456789xyz"},
        {"multipart/form-data; boundary=", true, ""},
        {"multipart/form-data", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        std::string boundary;
        EXPECT_EQ(plugins::firmware::boundaryOf(c.contentType, boundary), c.found);
        if (c.found) {
            EXPECT_EQ(boundary, c.boundary);
        }
    }
}

TEST(FirmwareUpload, OnlyAStoredFileInASubfolderOfTheFirmwareFolderIsTaken)
{
    // mkdtemp() replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zaltra-fw-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string folder = root + "/upload_files";
    // Parents come before their children, since mkdir() creates one level only.
    for (const std::string& d : {folder, folder + "/3", folder + "/3/deep", root + "/other"})
        ASSERT_EQ(::mkdir(d.c_str(), 0700), 0) << d;
    for (const std::string& f : {folder + "/3/0000000003", folder + "/3/deep/x", root + "/other/0000000001",
                                 folder + "/loose"})
        std::ofstream(f) << "image";
    // The link lies in an accepted subfolder but leads to a file outside the firmware folder, so a
    // check of the path's text alone would let it through.
    ASSERT_EQ(::symlink((root + "/other/0000000001").c_str(), (folder + "/3/link").c_str()), 0);

    std::string id;
    EXPECT_TRUE(plugins::firmware::storedImageId(folder + "/3/0000000003", folder, id));
    // The id is the subfolder's name followed by the file's: "3" and "0000000003".
    EXPECT_EQ(id, "30000000003");
    // Dots in the path are no reason to refuse it. What counts is where it resolves, and this one
    // ends in the same subfolder.
    EXPECT_TRUE(plugins::firmware::storedImageId(folder + "/3/../3/0000000003", folder, id));
    for (const std::string& refused :
         {folder + "/3/../../other/0000000001", root + "/other/0000000001", folder + "/3/deep/x",
          folder + "/loose", folder + "/3", folder + "/3/link", folder + "/3/missing", std::string()}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(plugins::firmware::storedImageId(refused, folder, id));
    }
    const std::string cleanup = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cleanup.c_str()), 0);
}

TEST(FirmwareUpload, AFlashedImageIsRemovedOnlyWhileItIsStillTheFileRead)
{
    char pattern[] = "/tmp/zaltra-fw-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string image = std::string(pattern) + "/0000000001";
    std::ofstream(image) << "read";
    struct stat read;
    ASSERT_EQ(::stat(image.c_str(), &read), 0);
    // An upload of the same name renames its file over the one read.
    const std::string upload = std::string(pattern) + "/.upload-Xy12Zw";
    std::ofstream(upload) << "newer";
    // The path stays the same but now leads to another file, so the stat taken earlier no longer
    // describes it.
    ASSERT_EQ(std::rename(upload.c_str(), image.c_str()), 0);
    EXPECT_FALSE(plugins::firmware::removeIfStillRead(image, read));
    struct stat now;
    ASSERT_EQ(::stat(image.c_str(), &now), 0);
    // With a stat of the file now in place the check matches, and the removal goes ahead.
    EXPECT_TRUE(plugins::firmware::removeIfStillRead(image, now));
    EXPECT_NE(::stat(image.c_str(), &now), 0);

    // The images of a folder leave out the uploads being written.
    std::ofstream(std::string(pattern) + "/0000000002") << "image";
    std::ofstream(std::string(pattern) + "/.upload-Ab34Cd") << "half";
    std::set<std::string> names;
    plugins::firmware::imageNames(pattern, names);
    // 0000000001 was removed above, so one finished image is left.
    EXPECT_EQ(names, std::set<std::string>{"0000000002"});
    const std::string cleanup = "rm -rf '" + std::string(pattern) + "'";
    ASSERT_EQ(std::system(cleanup.c_str()), 0);
}

}  // namespace
