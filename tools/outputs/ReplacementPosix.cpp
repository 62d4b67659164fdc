/*
 * Carries out the file-system steps of a replacement with POSIX calls, each reporting failure
 * through the system's own error text or code where it has one to give.
 */
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/FileHold.h"
#include "tools/outputs/Replacement.h"

namespace tool::replace {

std::filesystem::path Target(const std::filesystem::path& named, std::error_code& failure) {
    return std::filesystem::weakly_canonical(named, failure);
}

bool CreateNew(const std::filesystem::path& path, bool& exists, std::string& error) {
    // O_EXCL makes the test for an existing name and the creation one step, so two runs cannot
    // both believe they made the file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    exists = fd < 0 && errno == EEXIST;
    if (fd < 0) return error = std::strerror(errno), false;
    close(fd);
    return true;
}

void TakeModeOf(const std::filesystem::path& from, const std::filesystem::path& like) {
    struct stat old {};
    if (stat(like.c_str(), &old) == 0) chmod(from.c_str(), old.st_mode & 07777);
}

Moved PutInPlace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    if (rename(from.c_str(), to.c_str()) != 0) return error = std::strerror(errno), Moved::Not;
    // The rename has already taken effect here, so a failed sync must not be answered as
    // Moved::Not.
    return io::SyncFolderOf(to.c_str()) ? Moved::Done : Moved::Unconfirmed;
}

}  // namespace tool::replace
