// The open of an existing file, apart from the rest of CFile: its check of
// what the name names asks the file system's library, which the module,
// which only creates its exports, does not link.
#include <filesystem>

#include "io/File.h"
#include "io/PathText.h"

namespace {

// What an existing file's name names, when it is not a regular file's.
std::optional<io::HoldOutcome> NotAFile(const std::string& path) {
    std::error_code failure;
    const auto status = std::filesystem::status(io::NativePath(path), failure);
    if (failure == std::errc::too_many_symbolic_link_levels) return io::HoldOutcome::LinkLoop;
    if (failure || !std::filesystem::exists(status)) return io::HoldOutcome::Missing;
    if (std::filesystem::is_directory(status)) return io::HoldOutcome::Directory;
    if (!std::filesystem::is_regular_file(status)) return io::HoldOutcome::NotRegular;
    return std::nullopt;
}

}  // namespace

std::unique_ptr<CFile> CFile::Open(const std::string& path, io::HoldMode mode, io::Holder as, Refusal* refusal) {
    if (!io::Creates(mode) && !path.empty()) {
        if (const std::optional<io::HoldOutcome> notAFile = NotAFile(path)) {
            if (refusal) *refusal = {*notAFile, io::Holder::None};
            return nullptr;
        }
    }
    return OpenNew(path.c_str(), mode, as, refusal);
}
