#pragma once
// What the walks of the write-route table share: which row of the table a
// request the walk sends stands for, by its verb and path.

#include <cctype>
#include <string>
#include <vector>

#include "libfcgicmd/RestApi.h"

namespace e2e {

// Whether a request's path is one the pattern serves: as many segments,
// literals equal without case, a braced segment any.
inline bool serves(const char* pattern, const std::string& path)
{
    const auto segments = [](const std::string& text) {
        std::vector<std::string> out;
        std::string part;
        for (char c : text + "/") {
            if (c != '/') {
                part += char(std::tolower(static_cast<unsigned char>(c)));
                continue;
            }
            if (!part.empty()) out.push_back(part);
            part.clear();
        }
        return out;
    };
    const std::vector<std::string> p = segments(pattern), r = segments(path);
    if (p.size() != r.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!(p[i].front() == '{' && p[i].back() == '}') && p[i] != r[i]) return false;
    return true;
}

// A writing verb by its name, and its name.
inline http::RestApi::RestVerb_ verbOf(const std::string& method)
{
    return method == "POST" ? http::RestApi::POST : method == "PUT" ? http::RestApi::PUT : http::RestApi::DELETE;
}
inline const char* verbName(http::RestApi::RestVerb_ verb)
{
    return verb == http::RestApi::POST ? "POST" : verb == http::RestApi::PUT ? "PUT" : "DELETE";
}

}  // namespace e2e
