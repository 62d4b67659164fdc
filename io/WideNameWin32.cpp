/*
 * Builds the wide name in two steps: the narrow text is converted from the process's code page,
 * then LongForm prefixes it if it is long. Allocations do not throw; a failed one leaves an empty
 * name or, while the long form is being worked out, the name as given.
 */
#include "io/WideName.h"

#include <windows.h>

#include <cwchar>
#include <new>

namespace io {

namespace {

// The longest name of a folder that the plain form takes (MAX_PATH less
// room for a file name of 8.3 characters), and so of any name kept plain.
constexpr std::size_t kPlainLength = 248;

bool StartsWith(const wchar_t* text, std::size_t length, const wchar_t* prefix) {
    const std::size_t n = std::wcslen(prefix);
    return length >= n && std::wmemcmp(text, prefix, n) == 0;
}

}  // namespace

// The old buffer goes before the copy, so neither argument may point into this object's own text.
void CWideName::Assign(const wchar_t* first, std::size_t firstLength, const wchar_t* second, std::size_t secondLength) {
    m_text.reset(new (std::nothrow) wchar_t[firstLength + secondLength + 1]);
    m_length = m_text ? firstLength + secondLength : 0;
    if (!m_text) return;
    std::wmemcpy(m_text.get(), first, firstLength);
    std::wmemcpy(m_text.get() + firstLength, second, secondLength);
    m_text[m_length] = L'\0';
}

CWideName::CWideName(const char* narrow) {
    // The count includes the closing zero: 0 is a failure and 1 an empty name, and both leave
    // `plain` empty.
    const int length = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    CWideName plain;
    plain.Assign(L"", 0);
    if (length > 1) {
        plain.m_text.reset(new (std::nothrow) wchar_t[static_cast<std::size_t>(length)]);
        plain.m_length = plain.m_text ? static_cast<std::size_t>(length) - 1 : 0;
        if (plain.m_text) MultiByteToWideChar(CP_ACP, 0, narrow, -1, plain.m_text.get(), length);
    }
    *this = LongForm(plain.c_str(), plain.size());
}

CWideName CWideName::LongForm(const wchar_t* name, std::size_t length) {
    CWideName form;
    form.Assign(name, length);
    // 247 characters stay plain, 248 do not; a name that already has a prefix is never given a
    // second one.
    if (length < kPlainLength || StartsWith(name, length, L"\\\\?\\") || StartsWith(name, length, L"\\\\.\\"))
        return form;
    // Made absolute first, because Windows does not resolve relative parts such as ".." behind the
    // prefix.
    const DWORD needed = GetFullPathNameW(form.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return form;
    CWideName full;
    full.m_text.reset(new (std::nothrow) wchar_t[needed]);
    const DWORD written = full.m_text ? GetFullPathNameW(form.c_str(), needed, full.m_text.get(), nullptr) : 0;
    // Success returns the length without the zero, so it is below `needed`; anything else means
    // the buffer was too small.
    if (written == 0 || written >= needed) return form;
    // \\server\share\... becomes \\?\UNC\server\share\...
    if (StartsWith(full.m_text.get(), written, L"\\\\")) {
        // Skips one of the two leading backslashes: "\\?\UNC" and "\server\share" join with a
        // single one between them.
        form.Assign(L"\\\\?\\UNC", 7, full.m_text.get() + 1, written - 1);
    } else {
        form.Assign(L"\\\\?\\", 4, full.m_text.get(), written);
    }
    return form;
}

}  // namespace io
