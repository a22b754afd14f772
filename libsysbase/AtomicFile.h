#pragma once
// Replacing a file so that a reader sees either the old or the new content,
// and a failure midway leaves the old file in place; and moving a stored
// file that cannot be read out of the way instead of writing over it.

#include <string>
#include <sys/types.h>

namespace utils {

// The permission bits `path` has now; `fallback` when it does not exist.
mode_t currentMode(const std::string& path, mode_t fallback);

// Writes `content` to a new file of mode `mode` in the folder of `path` and
// flushes it to disk. Without `temporary` the new file then takes the place
// of `path`; with it, the new file's name is handed back there and the
// caller renames it later. On failure the new file is gone and `path` is
// untouched.
bool writeFileAtomically(const std::string& path, const std::string& content, mode_t mode,
                         std::string* temporary = nullptr);

// The same replacement, without forcing the new content to disk first:
// for a file that is written again whenever it is wanted (a report's
// tree), where a file a crash left short costs nothing but flushing each
// of hundreds of files holds the writer up for seconds. A reader still
// sees the old or the new content whole.
bool replaceFile(const std::string& path, const std::string& content, mode_t mode);

// Removes what writes of `path` left behind when the process ended between
// making the temporary file and renaming it: the files beside it named
// `path` followed by ".tmp-" and six characters. With `everyName` every
// such file of the folder `path` names goes, whatever it was written for.
void removeTemporaryLeftovers(const std::string& path, bool everyName = false);

// Moves a stored file that the server cannot read to a name of its own
// beside it, the first of "<path>.unreadable", "<path>.unreadable.1", ...
// that is not taken, so that no later write lands on it and what it holds
// may still be recovered. `aside` is set to the name chosen. False when
// `path` is no regular file (it is left where it is and `aside` is empty)
// or when it could not be moved (`aside` names the name tried).
bool setAsideUnreadable(const std::string& path, std::string& aside);

}  // namespace utils
