// The independent readers that check the files: ffprobe and ffmpeg.
#pragma once

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "Files.h"

struct CommandResult {
    int status = -1;
    std::string output;  // standard output, or standard output and error when asked
};

#if defined(_WIN32)
// The readers are Linux programs: under Windows the files are written here
// and read back by the Linux side of the test run.
inline bool ReadersAvailable() { return false; }
inline CommandResult RunCommand(const std::string&) { return {}; }
#else
inline bool ReadersAvailable() { return true; }
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.output.append(chunk, n);
    const int status = pclose(pipe);
    // As a shell gives it: 128 + the signal that ended the command.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return result;
}
#endif

#define REQUIRE_READERS() \
    if (!ReadersAvailable()) GTEST_SKIP() << "ffprobe and ffmpeg are read on the Linux side"


inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// What ffprobe says of the first video stream: width, height, r_frame_rate,
// nb_read_frames (counted by decoding), codec_name, pix_fmt.
inline std::map<std::string, std::string> Probe(const std::string& path) {
    const CommandResult r = RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=width,height,r_frame_rate,nb_read_frames,codec_name,pix_fmt -of default=nw=1 " +
        Quoted(path));
    std::map<std::string, std::string> fields;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (r.status != 0) fields["error"] = "ffprobe exit " + std::to_string(r.status);
    return fields;
}

// Everything `ffmpeg -v error` says while decoding the whole file; empty for
// a clean decode.
inline std::string DecodeMessages(const std::string& path) {
    const CommandResult r = RunCommand("ffmpeg -nostdin -v error -i " + Quoted(path) + " -f null - 2>&1");
    return r.status == 0 ? r.output : "exit " + std::to_string(r.status) + ": " + r.output;
}

// Every frame decoded by ffmpeg as top-down RGB24 rows, frame after frame.
inline Bytes DecodeRgb24(const std::string& path) {
    const CommandResult r =
        RunCommand("ffmpeg -nostdin -v error -i " + Quoted(path) + " -f rawvideo -pix_fmt rgb24 -");
    return Bytes(r.output.begin(), r.output.end());
}
