#pragma once
// The schema corpus of a server: the answers of its server-level routes and
// of every controller of one generation with its operations and elements,
// each saved as a JSON file in a tree below the report folder that mirrors
// the routes' paths, and an index that names every saved answer with its
// verb, a description and the name of the schema that describes it. Both
// generations walk the same tree of routes; their trees and index files
// differ only in names.
//
//   return corpus::write(*this, corpus::OLDER, access.serverId(), access.requestUri(), response);

#include <string>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"

namespace plugins {
namespace corpus {

struct Generation {
    const char* segment;     // the generation's path segment: "gen7"
    const char* baseFolder;  // the tree's folder in the report folder: "GEN7"
    const char* indexName;   // the index file's name without ".json"
};
extern const Generation OLDER;
extern const Generation NEWER;

// Walks the server's routes and the generation's controllers, writes the
// tree and the index, and answers the index's place and size (200). Only
// controllers of the generation are walked, so that controllers of the two
// generations with the same id do not share files. An index that cannot be
// written is a failure (500). Runs are serialised: they write the same
// files.
http::HTTPCommand::HTTPStatus_ write(const BasePlugin& plugin, const Generation& generation,
                                     const std::string& serverId, const std::string& requestUri,
                                     json::Object& response);

}  // namespace corpus
}  // namespace plugins
