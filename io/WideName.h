// A file's name as Windows' wide file functions take it: the narrow text in
// the process's code page, as the narrow functions read it, and, when it is
// too long for the plain form (MAX_PATH), made absolute with the prefix
// "\\?\", which takes names of up to 32,767 characters on every Windows
// version. Held without the C++ library's containers, whose failures would
// bring its exceptions into the module.
#pragma once

#if defined(_WIN32)
#include <cstddef>
#include <memory>

namespace io {

class CWideName {
public:
    explicit CWideName(const char* narrow);
    // The long form of the wide name `name` (`length` characters) when it
    // needs it; `name` as it is otherwise.
    static CWideName LongForm(const wchar_t* name, std::size_t length);

    // Empty when memory could not hold it, which no file is called.
    const wchar_t* c_str() const { return m_text ? m_text.get() : L""; }
    std::size_t size() const { return m_length; }

private:
    CWideName() = default;
    // `first` then `second`, ending in a zero.
    void Assign(const wchar_t* first, std::size_t firstLength, const wchar_t* second = L"", std::size_t secondLength = 0);

    std::unique_ptr<wchar_t[]> m_text;
    std::size_t m_length = 0;
};

}  // namespace io
#endif
