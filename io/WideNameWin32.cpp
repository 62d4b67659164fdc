#include "io/WideName.h"

#include <windows.h>

namespace io {

namespace {

// The longest name of a folder that the plain form takes (MAX_PATH less
// room for a file name of 8.3 characters), and so of any name kept plain.
constexpr std::size_t kPlainLength = 248;

bool HasPrefix(const std::wstring& wide) { return wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\"); }

}  // namespace

std::wstring WideName(const char* narrow) {
    const int length = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    if (length <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide.data(), length);
    wide.pop_back();  // its terminating zero
    return LongForm(std::move(wide));
}

std::wstring LongForm(std::wstring wide) {
    if (wide.size() < kPlainLength || HasPrefix(wide)) return wide;
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return wide;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return wide;
    full.resize(written);
    // \\server\share\... becomes \\?\UNC\server\share\...
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring PlainForm(std::wstring wide) {
    if (wide.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + wide.substr(8);
    if (wide.starts_with(L"\\\\?\\")) return wide.substr(4);
    return wide;
}

}  // namespace io
