// A file's name as Windows' wide file functions take it: the narrow text in
// the process's code page, as the narrow functions read it, and, when it is
// too long for the plain form (MAX_PATH), made absolute with the prefix
// "\\?\", which takes names of up to 32,767 characters on every Windows
// version.
#pragma once

#if defined(_WIN32)
#include <string>

namespace io {

std::wstring WideName(const char* narrow);
// `wide` in the long form when it needs it; as it is otherwise.
std::wstring LongForm(std::wstring wide);
// `wide` without the prefix of the long form, as a user writes it.
std::wstring PlainForm(std::wstring wide);

}  // namespace io
#endif
