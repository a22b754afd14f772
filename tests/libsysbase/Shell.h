#pragma once
// Runs a command line through the shell and collects what it writes to
// stdout.

#include <cstdio>
#include <string>

namespace testing_shell {

// `status` as pclose() reports it; -1 when the shell could not start.
inline std::string shell(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

}  // namespace testing_shell
