#include "io/PathText.h"

#include <windows.h>

#include "io/WideName.h"

namespace io {

namespace {

// Narrow text of the code page `page` as a path.
std::filesystem::path WidePath(UINT page, const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return std::filesystem::path(LongForm(wide));
}

// `wide` in the process's code page; false when a character is not in it.
bool InCodePage(const std::wstring& wide, std::string& narrow) {
    const UINT page = GetACP();
    // UTF-8 holds every character; the other pages say when one was replaced.
    const DWORD flags = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL replaced = FALSE;
    BOOL* replacedOut = page == CP_UTF8 ? nullptr : &replaced;
    const int length =
        WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    narrow.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()), narrow.data(), length, nullptr,
                        replacedOut);
    return !replaced;
}

}  // namespace

std::wstring LongForm(const std::wstring& wide) {
    const CWideName form = CWideName::LongForm(wide.data(), wide.size());
    return std::wstring(form.c_str(), form.size());
}

std::wstring PlainForm(std::wstring wide) {
    if (wide.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + wide.substr(8);
    if (wide.starts_with(L"\\\\?\\")) return wide.substr(4);
    return wide;
}

std::filesystem::path NativePath(const std::string& path) { return WidePath(CP_ACP, path); }

std::filesystem::path Utf8Path(const std::string& text) { return WidePath(CP_UTF8, text); }

std::string NarrowPath(const std::filesystem::path& path) {
    const std::wstring wide = PlainForm(path.native());
    if (wide.empty()) return {};
    std::string narrow;
    if (InCodePage(wide, narrow)) return narrow;
    // Where the code page is not UTF-8 (Windows before 10 1903, or a system
    // that ignores the program's manifest), a name outside it is reached by
    // the short name that the file system gives it, which is plain ASCII.
    const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (length == 0) return narrow;
    std::wstring shortName(length, L'\0');
    const DWORD written = GetShortPathNameW(wide.c_str(), shortName.data(), length);
    if (written == 0 || written >= length) return narrow;
    shortName.resize(written);
    std::string shortNarrow;
    return InCodePage(shortName, shortNarrow) ? shortNarrow : narrow;
}

}  // namespace io
