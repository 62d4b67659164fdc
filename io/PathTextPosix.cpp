/*
 * Passes a path's bytes between std::string and std::filesystem::path unchanged, with no
 * conversion for any encoding.
 */
#include "io/PathText.h"

namespace io {

std::filesystem::path NativePath(const std::string& path) { return std::filesystem::path(path); }

std::string NarrowPath(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path Utf8Path(const std::string& text) { return std::filesystem::path(text); }

}  // namespace io
