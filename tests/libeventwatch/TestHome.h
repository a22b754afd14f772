#pragma once
// The whole test run works in a throw-away home of its own, made before
// the first test: the settings, the text tables and the log file are
// read from and written below it.

#include <string>

namespace testhome {

// Absolute path of a file below the home.
std::string path(const std::string& relative);
// Writes a file below the home; removes it for a null content.
void write(const std::string& relative, const char* content);

}  // namespace testhome
