// Whether a file that the user named as an output may be written, decided
// in one place for every command and every output option (-o, --hashes):
// what may never be written over (an input, the module, a read-only file or
// disk, a video under a list), what only with -y (a finished or unfinished
// video, any other file that holds something), and what is written as it
// is (a new name, an empty file, a list of frames' hashes replaced by a new
// one). Each refusal is one line, and leaves the file as it was.
#pragma once

#include <string>
#include <vector>

namespace tool {

enum class OutputKind {
    Video,     // a video of the module (demo, encode, join)
    HashList,  // frames' lines, as framemd5 writes them (verify --hashes, and the lists written with an export)
};

struct OutputCheck {
    std::string path;                 // as the user named it
    const char* option = "-o";        // that named it, for "-o names no file"
    OutputKind kind = OutputKind::Video;
    std::vector<std::string> reads;   // the files that the command reads: never written over
    const char* readKind = "input";   // what the refusal calls one of them
    std::string module;               // the module's file: never written over
    bool overwrite = false;           // -y: an existing file may be written over, unless it never may
    bool rewritten = false;           // written at places and read back (join): a regular file or none
};

struct OutputRefusal {
    std::string line;  // without "error:"; empty when the output may be written
    int status = 0;    // 1, or 2 where the command line asked for what it may not (no -y, an input)
    explicit operator bool() const { return !line.empty(); }
};

// Why `check.path` may not be written now; nothing when it may.
OutputRefusal RefuseOutput(const OutputCheck& check);

// Whether `path` holds frames' hashes and nothing else: framemd5's lines
// (verify's own or ffmpeg's), or the one line of ffmpeg's md5 ("MD5=...").
bool IsHashFile(const std::string& path);

// The cause of a failed write of `path`, after "cannot write PATH: ": the
// disk named as full when it is (whatever error number the C library
// chose for it), else the system's words for `error`.
std::string WriteCause(int error, const std::string& path);

}  // namespace tool
