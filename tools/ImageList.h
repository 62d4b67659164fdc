// The images that `encode` is given, without a shell's help: an argument is
// a file; a wildcard (* and ? in its file part) when no file has that exact
// name; "@LIST", a text file of paths, one a line; or a folder, for its
// images. Wildcards and folders are taken in natural order (f2 before f10).
#pragma once

#include <string>
#include <vector>

namespace tool {

// The images that `arguments` name, in order; false with one line that
// names the argument and the reason.
bool ExpandImageArguments(const std::vector<std::string>& arguments, std::vector<std::string>& images,
                          std::string& error);

// Whether `a` comes before `b` when runs of digits are compared as numbers.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace tool
