#pragma once
// The log lines the libraries write while a test runs: this executable's
// own syslog takes the C library's place and keeps them in memory.

#include <string>
#include <vector>

namespace loglines {

// Starts keeping lines afresh.
void clear();
std::vector<std::string> taken();
// How many kept lines contain the text.
int count(const std::string& text);

// A kept line as the system log would receive it: the priority with the
// facility of the ident the line was written under.
struct Entry {
    int priority;
    std::string ident;
    std::string text;
};
std::vector<Entry> entries();

}  // namespace loglines
