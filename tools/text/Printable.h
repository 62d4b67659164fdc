// Text that may hold a user's names, made safe for a terminal: control
// characters (C0, DEL, C1) and bytes that are not UTF-8 are shown as \xNN,
// as the probe shows a file's own bytes, so that no name can move the
// cursor, retitle the window or ring the bell; any other character, a
// name's letters in any script among them, is shown as it is.
#pragma once

#include <string>

namespace tool {

std::string Printable(const std::string& text);

// A file's name as the platform's shell takes it back, quoted when it must be.
std::string ShellWord(const std::string& name);

}  // namespace tool
