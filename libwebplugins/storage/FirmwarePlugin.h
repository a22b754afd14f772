#pragma once
// Firmware image files of the older-generation controllers brought onto
// the server: a form of the front-end web server naming a file it stored,
// or a multipart/form-data upload the client posts itself, and the upload
// operation's descriptor. Images lie in the subfolders "0" to "9" of the
// firmware folder (the "FW_DIR" setting), one file per image, the file
// name being its id; the controller flash routes read them there.

#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/PluginRoutes.h"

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

// Removes the image at path only while it is still the file that was read
// (device and inode as read): an upload that replaced it since stays.
bool removeIfStillRead(const std::string& path, const struct stat& read);

}  // namespace firmware

class FirmwarePlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    FirmwarePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~FirmwarePlugin() override;

    // POST /1.0/controllers/gen7/firmwares: the front-end's form
    Status uploadEndpoint(const RestParams& params, const json::Object& request, json::Object& response);
    // PUT /1.0/controller/gen7/{controller_id}/firmware/{file_id}
    Status flashFirmware(const RestParams& params, const json::Object& request, json::Object& response);
    // GET /1.0/servers/{server_id}/operations/uploadfile
    Status getUploadFileInfo(const RestParams& params, const json::Object& request, json::Object& response);
    // POST /1.0/servers/{server_id}/operations/upload-file: the multipart body
    Status postUploadResponse(const RestParams& params, const json::Object& request, json::Object& response);

    // GET /1.0/servers/{server_id}/controllers/gen7/{controller_id}/operations/fw-flash:
    // the images of the firmware folder and what flashing each would change.
    Status getFirmwareFlashInfo(const RestParams& params, const json::Object& request, json::Object& response);

    // Whether the form's ".name" field ends in ".rom" or ".bin".
    static bool isValidFileExtension(const std::string& form);
};

class FirmwarePluginProxy : public PluginProxy<FirmwarePlugin> {
public:
    explicit FirmwarePluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
