#pragma once
// The files the server hands out through its download route. Only files
// that the server itself wrote into its report folder, under names it
// chose, are offered; a client's text never becomes a path of its own,
// and each offer serves one download: the route takes it back, and the
// command layer removes the file it sent. Each report written keeps its
// own file, so that two reports written under one name are two downloads
// of their own contents: the newest lies under the name, an older one
// still owed is kept aside under a private name. Each offer is one run of
// its report and has a token of its own; the run's download address
// carries it ("?run=" after the file name, which stays the name the
// client sees), and a download with it serves that run's file alone,
// whichever run is fetched first. A download without a token is served
// the oldest run still owed. At most ten runs of one name stay owed: an
// eleventh withdraws the oldest, and its file with it.
//
// Each run keeps the access level of the session that made it: a session
// of a lower level can neither fetch it nor use it up, by its address or
// by the name alone. By the name alone a session is served the oldest run
// it may have.
//
// A file is written to a temporary name in the report folder and renamed
// into place, so a download never reads a half-written file and a failed
// write leaves neither the temporary nor an offer behind.
//
//   std::string run;
//   downloads::writeOffered("controller_0_report.log", text, &run);   // a writer
//   location = downloads::forRun(uris::download(server, name), run);
//   std::string path;
//   if (downloads::take(downloadId, run, path)) ...                   // the route
//
// A route that writes a report answers through offerReport, so that every
// report of both generations tells its client the same way where to fetch
// the file and how large it is.

#include <cstddef>
#include <string>
#include <utility>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"

namespace plugins {
namespace downloads {

// The home's report folder with its final "/": home + "/report/", or
// "../report/" when the home path is empty.
std::string reportFolder();

// A name a file may have in the report folder: not empty, not "." or
// "..", without "/" or NUL.
bool isPlainName(const std::string& name);
// A plain name that the download route can reach. The route sees the
// request path lower-cased and finds an offer by its name in lower case,
// so the name may have capitals (the server report's does), but it may
// not differ only in case from another offer still open.
bool isOfferableName(const std::string& name);

// The query member of a download address that names one run's offer.
extern const char* const RUN_QUERY;  // "run"

// Every function that offers a file gives the new offer's run token in
// *run when run is not null (left as it was when nothing is offered).

// Writes content to the report folder under name (replacing a file of
// that name) and offers it. False when the name is not offerable or the
// file could not be written (no report folder, a full disk); nothing is
// offered then, and a file of that name is left as it was.
bool writeOffered(const std::string& name, const std::string& content, std::string* run = nullptr);

// Offers a file the server has written into the report folder by other
// means. False for a name that is not offerable.
bool offer(const std::string& name, std::string* run = nullptr);

// For a file written piece by piece: a path of the report folder that no
// offer and no other writer uses, to fill before offerWritten gives it
// its name.
std::string temporaryPath(const std::string& name);
// Renames the file at temporary (from temporaryPath) to name and offers
// it, in one step. False when the name is not offerable or the rename
// fails; the temporary is removed then and nothing is offered.
bool offerWritten(const std::string& temporary, const std::string& name, std::string* run = nullptr);
// Takes the offer of name's run back without a download, and its file
// with it (the newest offer when run is empty). For a file that went into
// an archive in place of being fetched. False when name had no such offer.
bool withdraw(const std::string& name, const std::string& run = std::string());

// Removes the files directly in the report folder that no offer owes and
// the folders of packing runs (at start, every report an earlier run left
// and the pieces of a packing it stopped in); other folders stay.
void removeUnoffered();

// Takes one offer of name (in any case) back and gives the path to serve,
// when name was offered and is still a regular file directly in the
// report folder (SERVED); NOT_OFFERED otherwise (the offer is gone either
// way). The offer of run is served, or the oldest offer of the name that
// the session served on this thread may have when run is empty; a run
// that is not an open offer of the name is refused, never served another
// run's file. A run of a higher access level than the session's, or a
// name whose every run is, answers NOT_ALLOWED and stays on offer. The
// path is one of the download's own, which it removes once served: the
// offer's file is moved there (a link to it when another offer still owes
// the same file).
enum class Taken { SERVED, NOT_OFFERED, NOT_ALLOWED };
Taken fetch(const std::string& name, const std::string& run, std::string& path);
// fetch, true when SERVED.
bool take(const std::string& name, const std::string& run, std::string& path);
bool take(const std::string& name, std::string& path);

// The download address of one run: address (the download route's, ending
// in the file's name) with the run's token as its query; address itself
// for an empty run.
std::string forRun(const std::string& address, const std::string& run);
// The file name and run token of a download address that starts with
// address (the download route's address before the name): false when it
// does not, or names no plain file.
bool fromAddress(const std::string& location, const std::string& address, std::string& name, std::string& run);

// What a report route's answer names besides the file's size.
struct ReportAnswer {
    ReportAnswer(std::string server, std::string name, std::string selfUri, std::string controllersUri)
        : server(std::move(server)),
          name(std::move(name)),
          selfUri(std::move(selfUri)),
          controllersUri(std::move(controllersUri))
    {
    }
    std::string server;  // the request's server id, as the client wrote it
    std::string name;    // the file's name in the report folder
    // The member beside "value" that describes the report: its "self"
    // link, its "size" and its "controllers" link; "value" puts them in
    // "value" itself, its "size" beside the location.
    const char* member = "controller";
    std::string selfUri;
    const char* selfType = "OPERATION";
    std::string controllersUri;
};

// Writes content under report.name and offers it (writeOffered), then
// answers: the Location header, "value" with the same location (the
// address the download route serves for this run), the success
// entry, and the member of report.member with the size in the largest unit
// that keeps it below 1024 ("B" up to "GB"). False, with the response and
// header left as they were, when the report was not written: the caller
// answers its failure.
bool offerReport(http::HTTPCommand& command, const ReportAnswer& report, const std::string& content,
                 json::Object& response);

}  // namespace downloads
}  // namespace plugins
