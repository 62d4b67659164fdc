// Preloaded into a process under test in place of the C library's fsync:
// each sync names its file on standard error ("sync: PATH") before it is
// done, so a test sees which files were synced and in what order with the
// process's own output; with SYNC_SHIM_ERRNO set to an error number, every
// sync fails with that error instead. With SYNC_SHIM_RAISE set to "SIG@K",
// the K-th sync first raises signal SIG in the process, as an interrupt
// that comes at that moment.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target);
    dprintf(2, "sync: %.*s\n", length > 0 ? static_cast<int>(length) : 0, target);
    static std::atomic<int> syncs{0};
    const int sync = ++syncs;
    if (const char* raise = std::getenv("SYNC_SHIM_RAISE")) {
        int signal = 0, at = 0;
        if (std::sscanf(raise, "%d@%d", &signal, &at) == 2 && at == sync) std::raise(signal);
    }
    if (const char* error = std::getenv("SYNC_SHIM_ERRNO")) {
        errno = std::atoi(error);
        return -1;
    }
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
