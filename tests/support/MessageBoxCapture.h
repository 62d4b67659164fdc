// Reads the message boxes that the module shows while the object lives, so
// that tests can compare their texts: "caption: text\n" for each, in order.
//
// Elsewhere than on Windows the module's boxes arrive on standard error,
// which the capture collects (file descriptor 2). On Windows a hook on the
// tests' thread reads each box as it is made and ends it before it shows,
// with or without a capture; a box that is not an error box, or that has an owner
// window, is marked in its line so that the comparison fails. A headless Wine shows no box at all
// (MessageBoxA returns at once): there the texts cannot be read, and tests
// skip their comparison; the test command runs Wine under a virtual display.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

// The text a message box of the module leaves in the capture.
inline std::string MessageBoxText(const std::string& caption, const std::string& text) {
    return caption + ": " + text + "\n";
}

#if defined(_WIN32)

// Whether message boxes can be read here: always on Windows, under Wine only
// with a display.
inline bool MessageBoxesReadable() {
    const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    return !wine || std::getenv("DISPLAY") != nullptr;
}

namespace message_boxes {

struct Contents {
    std::string text;
    bool errorIcon = false;
};

// Where the boxes go while a capture lives; null otherwise.
inline std::string* g_sink = nullptr;

inline BOOL CALLBACK ReadChild(HWND child, LPARAM into) {
    auto& contents = *reinterpret_cast<Contents*>(into);
    char kind[32] = {};
    GetClassNameA(child, kind, sizeof kind);
    if (lstrcmpiA(kind, "Static") != 0) return TRUE;
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        const auto icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        contents.errorIcon = contents.errorIcon || icon == LoadIconA(nullptr, IDI_HAND);
        return TRUE;
    }
    char text[2048] = {};
    GetWindowTextA(child, text, sizeof text);
    if (text[0] != '\0') contents.text = text;
    return TRUE;
}

// A dialog of the message-box class that has just handled WM_INITDIALOG,
// its caption, text and icon set: read it and end it before it is shown, so
// that no test ever waits for a user (nor for the display to map it).
inline LRESULT CALLBACK AfterMessage(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_INITDIALOG) {
        const HWND box = call->hwnd;
        char kind[32] = {};
        GetClassNameA(box, kind, sizeof kind);
        if (lstrcmpA(kind, "#32770") == 0) {
            char caption[256] = {};
            GetWindowTextA(box, caption, sizeof caption);
            Contents contents;
            EnumChildWindows(box, &ReadChild, reinterpret_cast<LPARAM>(&contents));
            std::string line = MessageBoxText(caption, contents.text);
            if (!contents.errorIcon) line.insert(line.size() - 1, " [not the error icon]");
            if (GetWindow(box, GW_OWNER) != nullptr) line.insert(line.size() - 1, " [has an owner window]");
            if (g_sink)
                *g_sink += line;
            else
                std::fprintf(stderr, "message box outside a capture: %s", line.c_str());
            EndDialog(box, IDOK);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Installed once, on the thread that runs the tests (see MessageBoxHookWin32.cpp).
inline HHOOK InstallHook() {
    static const HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, &AfterMessage, nullptr, GetCurrentThreadId());
    return hook;
}

}  // namespace message_boxes

class MessageBoxCapture {
public:
    MessageBoxCapture() {
        message_boxes::InstallHook();
        message_boxes::g_sink = &m_text;
    }
    ~MessageBoxCapture() { Stop(); }
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    // Every box seen so far; stops the capture.
    std::string Text() {
        Stop();
        return m_text;
    }

private:
    void Stop() {
        if (message_boxes::g_sink == &m_text) message_boxes::g_sink = nullptr;
    }

    std::string m_text;
};

#else

inline bool MessageBoxesReadable() { return true; }

class MessageBoxCapture {
public:
    MessageBoxCapture() : m_file(std::tmpfile()) {
        std::fflush(stderr);
        m_saved = dup(2);
        dup2(fileno(m_file), 2);
    }
    ~MessageBoxCapture() {
        Stop();
        if (m_file) std::fclose(m_file);
    }
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    // Everything written to standard error so far; stops the capture.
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
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }

    std::FILE* m_file;
    int m_saved = -1;
};

#endif

#define EXPECT_MESSAGE_BOXES(capture, expected)        \
    do {                                                \
        if (MessageBoxesReadable()) {                   \
            EXPECT_EQ((capture).Text(), (expected));    \
        }                                               \
    } while (0)
