#pragma once
// The configuration file that every start writes anew: each setting of the
// fixed layout once, under its comment, with the value the getters answer
// now. The file is assembled first and then put in place through a
// temporary file, so a getter that throws or a failed write leaves the
// previous file as it was.

#include <string>

namespace launcher {

class Preferences;

class ConfigFileWriter {
public:
    // The file is home + relativePath. Throws utils::AppException when the
    // file cannot be written, and passes on any exception of a getter.
    static void write(const Preferences& preferences, const std::string& relativePath);

    // The text that write() puts into the file.
    static std::string render(const Preferences& preferences);
};

}  // namespace launcher
