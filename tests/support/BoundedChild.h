// Work run in a child process whose bounds are what the code controls: the
// address space it may use (where the build can limit it) and the bytes it
// reads and writes, which the kernel counts for the process whatever else
// runs on the machine. Processor time is no bound: it grows with the
// machine's load. A generous processor-time ceiling only ends a child that
// never stops.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Sanitizers.h"

struct ChildEnd {
    bool finished = false;      // the work returned and its counts were taken
    int status = 0;             // the child's exit status otherwise
    int signal = 0;             // or the signal that ended it
    std::uint64_t read = 0;     // bytes, by the work
    std::uint64_t written = 0;  // bytes, by the work
    std::string said;           // what the work returned

    std::string How() const {
        if (finished) return "finished";
        if (signal) return "killed by signal " + std::to_string(signal);
        return status == kThrew ? "the work threw (out of memory)" : "no byte counts in /proc/self/io";
    }
    static constexpr int kThrew = 2;
};

namespace bounded_child {

// Bytes this process has read and written through system calls, from
// /proc/self/io; false where the kernel does not count them.
inline bool Counts(std::uint64_t& read, std::uint64_t& written) {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    int found = 0;
    while (io >> name >> value) {
        if (name == "rchar:") read = value, ++found;
        if (name == "wchar:") written = value, ++found;
    }
    return found == 2;
}

// The address space this process has now.
inline rlim_t AddressSpace() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
}

inline void WriteAll(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

}  // namespace bounded_child

// Runs `work` in a child whose address space may grow by `memory` bytes past
// what it starts with (unlimited where the build cannot limit it), and
// returns how it ended, what it read and wrote (less what a sanitizer's
// runtime writes of its own), and what it said.
inline ChildEnd RunBounded(rlim_t memory, const std::function<std::string()>& work) {
    ChildEnd end;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return end;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const rlim_t kNeverStops = 120 * Slowdown();  // seconds of processor time
        const rlimit cpu{kNeverStops, kNeverStops};
        setrlimit(RLIMIT_CPU, &cpu);
        if (CanLimitMemory()) {
            const rlim_t space = bounded_child::AddressSpace() + memory;
            const rlimit limit{space, space};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::uint64_t read0 = 0, written0 = 0, read1 = 0, written1 = 0;
        if (!bounded_child::Counts(read0, written0)) _exit(1);
        std::string said;
        try {  // the test's own process goes on in the parent only
            said = work();
        } catch (...) {
            _exit(ChildEnd::kThrew);
        }
        if (!bounded_child::Counts(read1, written1)) _exit(1);
        const std::uint64_t written = written1 - written0;
        const std::uint64_t own = written > RuntimeWrites() ? written - RuntimeWrites() : 0;
        bounded_child::WriteAll(pipeEnds[1], std::to_string(read1 - read0) + " " + std::to_string(own) + "\n" + said);
        _exit(0);
    }
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        ADD_FAILURE() << "no child process";
        return end;
    }
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "the child was lost";
        return end;
    }
    end.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::istringstream counts(text);
    counts >> end.read >> end.written;
    const std::size_t line = text.find('\n');
    end.said = line == std::string::npos ? std::string() : text.substr(line + 1);
    return end;
}
