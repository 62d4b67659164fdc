/*
 * Turns bytes of unknown content into text for a terminal, and a file's name into one shell
 * argument. Printable copies printable ASCII and well-formed characters outside C1, and escapes
 * the rest a byte at a time; ShellWord quotes but does not escape control characters.
 */
#include "tools/text/Printable.h"

#include <cstdio>

#include "tools/text/Utf8.h"

namespace tool {

namespace {

void Escape(std::string& out, unsigned char byte) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

// The length of the UTF-8 sequence at `at` that encodes one character other
// than a C1 control; 0 when there is none.
std::size_t Utf8Character(const std::string& text, std::size_t at) {
    char32_t point = 0;
    const std::size_t length = utf8::Decode(text, at, point);
    // Decode leaves `point` at 0 when it fails, so its length of 0 passes through. C2 85 decodes
    // to U+0085, gives 0 here, and comes out as \xc2\x85 in two rounds of the loop.
    return point >= 0x80 && point <= 0x9F ? 0 : length;
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++at;
        } else if (const std::size_t length = byte >= 0x80 ? Utf8Character(text, at) : 0; length > 0) {
            out.append(text, at, length);
            at += length;
        } else {
            Escape(out, byte);
            ++at;
        }
    }
    return out;
}

std::string ShellWord(const std::string& name) {
    const bool plain = name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/\\:") ==
                       std::string::npos;
    // An empty name also counts as plain, yet needs the quotes to remain an argument.
    if (plain && !name.empty()) return name;
#if defined(_WIN32)
    return "\"" + name + "\"";
#else
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

}  // namespace tool
