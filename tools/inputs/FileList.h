// A list of files as Windows programs write it (the "@LIST" of encode, join
// and verify): UTF-16 with its mark, UTF-8 with or without one, else the
// system's code page; one path a line, a line's quotes and the spaces
// around it dropped, empty lines skipped.
#pragma once

#include <string>
#include <vector>

namespace tool {

// The paths of the list `list`, appended to `files` in its order, a
// relative one taken from the list's folder; false with one line when the
// list cannot be read.
bool ReadFileList(const std::string& list, std::vector<std::string>& files, std::string& error);

}  // namespace tool
