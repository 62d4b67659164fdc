// Collects what is written to the process's standard error (file descriptor
// 2) while the object lives, so that tests can read the message boxes that
// the module shows where there is no window system.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#if defined(_WIN32)
#include <io.h>
#define CAPTURE_DUP _dup
#define CAPTURE_DUP2 _dup2
#define CAPTURE_CLOSE _close
#define CAPTURE_FILENO _fileno
#else
#include <unistd.h>
#define CAPTURE_DUP dup
#define CAPTURE_DUP2 dup2
#define CAPTURE_CLOSE close
#define CAPTURE_FILENO fileno
#endif

class StderrCapture {
public:
    StderrCapture() : m_file(std::tmpfile()) {
        std::fflush(stderr);
        m_saved = CAPTURE_DUP(2);
        CAPTURE_DUP2(CAPTURE_FILENO(m_file), 2);
    }
    ~StderrCapture() { Stop(); if (m_file) std::fclose(m_file); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far; stops the capture.
    std::string Text() {
        Stop();
        std::string text;
        std::rewind(m_file);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, m_file)) > 0;) text.append(chunk, n);
        return text;
    }

private:
    void Stop() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        CAPTURE_DUP2(m_saved, 2);
        CAPTURE_CLOSE(m_saved);
        m_saved = -1;
    }

    std::FILE* m_file;
    int m_saved = -1;
};

// On Windows the module shows real message boxes, which a headless run cannot
// read (and which return at once there); their texts are checked on the
// other platforms, where they arrive on standard error.
#if defined(_WIN32)
constexpr bool kMessageBoxesOnStderr = false;
#else
constexpr bool kMessageBoxesOnStderr = true;
#endif

#define EXPECT_MESSAGE_BOXES(capture, expected)        \
    do {                                                \
        if (kMessageBoxesOnStderr) {                    \
            EXPECT_EQ((capture).Text(), (expected));    \
        }                                               \
    } while (0)

// The text a message box of the module leaves on standard error.
inline std::string MessageBoxText(const std::string& caption, const std::string& text) {
    return caption + ": " + text + "\n";
}
