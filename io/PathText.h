// A path's text as the system's narrow file functions take it (fopen,
// CreateFileA), and as std::filesystem takes it: for the tool and the
// checks of files, never for the module, which takes its file name as the
// host gives it.
#pragma once

#include <filesystem>
#include <string>

namespace io {

// A narrow path as the system's narrow file functions take it, for
// std::filesystem: on Windows text in the process's code page (UTF-8 where
// the program's manifest asks for it), elsewhere bytes. On Windows a path
// too long for the plain form is given in the long one (see WideName.h).
std::filesystem::path NativePath(const std::string& path);
// The other way: a path as the narrow file functions take it, and as a user
// writes it. On Windows a name outside the process's code page (where that
// page is not UTF-8) is given as the existing file's short name, which the
// narrow functions open; a long one without its prefix, which this
// project's file functions add again.
std::string NarrowPath(const std::filesystem::path& path);
// A path written in UTF-8 (a list of files, say), whatever the code page.
std::filesystem::path Utf8Path(const std::string& text);

#if defined(_WIN32)
// `wide` in Windows' long form when it needs it (see WideName.h), and the
// other way, as a user writes it.
std::wstring LongForm(const std::wstring& wide);
std::wstring PlainForm(std::wstring wide);
#endif

}  // namespace io
