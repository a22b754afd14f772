#pragma once
// The files the server hands out through its download route. Only files
// that the server itself wrote into its report folder, under names it
// chose, are offered; a client's text never becomes a path of its own,
// and each offer serves one download: the route takes it back, and the
// command layer removes the file once it has sent it.
//
//   downloads::writeOffered("controller_0_report.log", text);   // a writer
//   std::string path;
//   if (downloads::take(downloadId, path)) ...                   // the route

#include <string>

namespace plugins {
namespace downloads {

// The home's report folder with its final "/": home + "/report/", or
// "../report/" when the home path is empty.
std::string reportFolder();

// A name a file may have in the report folder: not empty, not "." or
// "..", without "/" or NUL.
bool isPlainName(const std::string& name);

// Writes content to the report folder under name (replacing a file of
// that name) and offers it. False when the name is not plain or the file
// could not be written; nothing is offered then.
bool writeOffered(const std::string& name, const std::string& content);

// Offers a file the server has written into the report folder by other
// means. False for a name that is not plain.
bool offer(const std::string& name);

// Takes the offer of name back and gives the file's path, when name was
// offered and is still a regular file directly in the report folder;
// false otherwise (the offer is gone either way).
bool take(const std::string& name, std::string& path);

}  // namespace downloads
}  // namespace plugins
