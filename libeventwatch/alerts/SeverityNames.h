#pragma once
// The severity names of the alert configuration: its rules, the event
// JSON and the monitor's severity codes all use them. An older
// controller's codes 0 to 4 and a Gen8 controller's codes 2 to 6 have a
// name each; every other code is PROGRESS.

#include <algorithm>
#include <iterator>
#include <string>

namespace plugins {
namespace severities {

constexpr const char* const OLDER[] = {"INFO", "WARNING", "CRITICAL", "FATAL", "DEAD"};
constexpr const char* const NEWER[] = {"INFO", "WARNING", "CRITICAL", "FATAL", "FAULT"};
static_assert(std::size(OLDER) == std::size(NEWER), "each generation names five codes");
constexpr int NEWER_FIRST_CODE = 2;
constexpr const char* const OTHER = "PROGRESS";

// Whether name is one of the seven names a rule may have.
inline bool isKnown(const std::string& name)
{
    const auto is = [&](const char* known) { return name == known; };
    return name == OTHER || std::any_of(std::begin(OLDER), std::end(OLDER), is) ||
           std::any_of(std::begin(NEWER), std::end(NEWER), is);
}

}  // namespace severities
}  // namespace plugins
