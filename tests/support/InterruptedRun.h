// A program run as a user interrupts it: a signal sent once its output
// reaches a size, as a scheduler's SIGTERM or a Ctrl+C comes at any moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Files.h"
#include "Readers.h"

// Runs `program` with `args` and sends it `signal` once `file` holds
// `bytes`; with `env`, that before the program. The status as a shell gives
// it (128 + a signal that ended it), with standard output and error.
inline CommandResult InterruptedRunOf(const std::string& program, const std::string& args, const std::string& file,
                                      std::uintmax_t bytes, int signal, const std::string& env = {}) {
    const std::string log = file + ".log";
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        const std::string command = env + " exec " + Quoted(program) + " " + args;
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child) break;  // done before: no interrupt
        std::error_code ignored;
        if (std::filesystem::exists(file, ignored) && std::filesystem::file_size(file, ignored) >= bytes) {
            kill(child, signal);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    CommandResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const Bytes said = ReadFile(log);
    result.output.assign(said.begin(), said.end());
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    return result;
}
