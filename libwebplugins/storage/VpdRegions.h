#pragma once
// The custom serial numbers of a controller's PCI vital product data, in
// the resource-tag and keyword layout: a fixed layout of eight V keywords
// (V2 and V3 carry serials) and a walk of large resources whose S1 and S2
// keywords carry them. Neither reads outside the region: a length that
// reaches past it fails the parse.

#include <cstddef>
#include <string>
#include <vector>

namespace plugins {
namespace vpd {

// Each appends the serials it finds to serials, also when it fails later
// on, and answers whether the region parsed.
bool parseFixedLayout(const unsigned char* region, std::size_t length, std::vector<std::string>& serials);
bool parseResources(const unsigned char* region, std::size_t length, std::vector<std::string>& serials);

// The S1 and S2 values of one resource's keyword entries, white space
// removed.
void parseKeywords(const unsigned char* data, std::size_t length, std::vector<std::string>& serials);

}  // namespace vpd
}  // namespace plugins
