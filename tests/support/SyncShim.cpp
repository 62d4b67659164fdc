// Preloaded into a process under test in place of the C library's fsync
// and fdatasync, and beside its open, rename, unlink and remove: each sync
// names its file on standard error ("sync: PATH") before it is done, and so
// does each change of a folder's names ("create: PATH" for a file that an
// open made, "rename: FROM -> TO", "unlink: PATH"), every path absolute, so
// that a test sees what reached which file and folder, and in what order,
// with the process's own output.
//
// SYNC_SHIM_ERRNO set to an error number makes every sync fail with it;
// SYNC_SHIM_FAIL_AT set to N makes only the N-th sync fail (with that
// error, else EIO). SYNC_SHIM_RAISE set to "SIG@K" makes the K-th sync
// first raise signal SIG in the process, as an interrupt that comes at
// that moment.
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

template <class Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The absolute path of what `fd` has open.
std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// `path` made absolute, its folder's links followed: as PathOf names a file.
std::string Absolute(const char* path) {
    const std::string text = path;
    const auto slash = text.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return text;
    const std::string base = std::string(resolved) == "/" ? "" : resolved;
    return base + "/" + (slash == std::string::npos ? text : text.substr(slash + 1));
}

// Whether the sync about to be made fails, and with which error.
int Failing(int sync) {
    const char* error = std::getenv("SYNC_SHIM_ERRNO");
    const char* at = std::getenv("SYNC_SHIM_FAIL_AT");
    if (at) return std::atoi(at) == sync ? (error ? std::atoi(error) : EIO) : 0;
    return error ? std::atoi(error) : 0;
}

int Sync(int fd, const char* realName) {
    dprintf(2, "sync: %s\n", PathOf(fd).c_str());
    static std::atomic<int> syncs{0};
    const int sync = ++syncs;
    if (const char* raise = std::getenv("SYNC_SHIM_RAISE")) {
        int signal = 0, at = 0;
        if (std::sscanf(raise, "%d@%d", &signal, &at) == 2 && at == sync) std::raise(signal);
    }
    if (const int error = Failing(sync)) {
        errno = error;
        return -1;
    }
    return Real<int (*)(int)>(realName)(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return Sync(fd, "fsync"); }
extern "C" int fdatasync(int fd) { return Sync(fd, "fdatasync"); }

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    const bool existed = (flags & O_CREAT) != 0 && access(path, F_OK) == 0;
    const int fd = Real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) != 0 && !existed) dprintf(2, "create: %s\n", PathOf(fd).c_str());
    return fd;
}

extern "C" int rename(const char* from, const char* to) {
    const std::string source = Absolute(from), target = Absolute(to);
    const int result = Real<int (*)(const char*, const char*)>("rename")(from, to);
    if (result == 0) dprintf(2, "rename: %s -> %s\n", source.c_str(), target.c_str());
    return result;
}

extern "C" int unlink(const char* path) {
    const std::string name = Absolute(path);
    const int result = Real<int (*)(const char*)>("unlink")(path);
    if (result == 0) dprintf(2, "unlink: %s\n", name.c_str());
    return result;
}

extern "C" int remove(const char* path) {
    const std::string name = Absolute(path);
    const int result = Real<int (*)(const char*)>("remove")(path);
    if (result == 0) dprintf(2, "unlink: %s\n", name.c_str());
    return result;
}
