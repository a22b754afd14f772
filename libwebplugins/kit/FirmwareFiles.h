#pragma once
// The firmware folder both controller generations share: images lie in
// its subfolders "0" to "9", one file per image, the file name being its
// id. The upload routes write there, the flash routes of either
// generation read there, and their pre-checks list what is there.

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "libsysbase/Json.h"

namespace plugins {

namespace firmware {

// The firmware folder: the two standard settings lie below the home
// path, any other is the folder as it is set. "FW_DIR" is only read.
std::string folder();

// The multipart boundary of a content type: the whole token after
// "boundary=", up to ";" or the end, blanks and one pair of quotes
// removed. False when the content type names none.
bool boundaryOf(const std::string& contentType, std::string& boundary);

// The id of a stored image: its path made canonical must lie directly in
// a subfolder "0" to "9" of the canonical firmware folder; the id is the
// subfolder's digit followed by the file's name.
bool storedImageId(const std::string& storedPath, const std::string& firmwareFolder, std::string& fileId);

// Where an image id's file lies: the subfolder of the id's last character
// below the firmware folder, the id as its name. Empty for an empty id;
// the caller checks the id holds digits only.
std::string imagePath(const std::string& imageId);

// The images a numbered subfolder holds: its files, less the temporary
// files of uploads still being written (or left by a crash).
void imageNames(const std::string& directory, std::set<std::string>& names);

// The prefix of an upload's temporary file; the start-up removes those left.
extern const char* const UPLOAD_TEMPORARY_PREFIX;

// The images of the numbered subfolders as the pre-checks list them:
// "id", "name" and "time" of each, and the "imageComponents" that
// components reads from its file when it finds any. The newest file so far
// goes first, the others keep the order found; only files of their own,
// never links, are listed.
json::Array availableFiles(const std::function<void(const std::string& path, json::Array& components)>& components);

// Removes what uploads left half-written in the numbered subfolders of the
// firmware folder, wherever it is set; the images stay.
void removeStaleUploads();

// Opens the image at path for reading when it is a file of its own, never
// a link; read is what the open file is (its size, and device and inode
// for removeIfStillRead). Null when it is not there or is no plain file.
std::FILE* openImage(const std::string& path, struct stat& read);

// Removes the image at path only while it is still the file that was read
// (device and inode as read): an upload that replaced it since stays.
bool removeIfStillRead(const std::string& path, const struct stat& read);

}  // namespace firmware

}  // namespace plugins
