/*
 * Makes text fit for one line of output: printable ASCII and well-formed UTF-8 characters pass
 * unchanged, and other bytes become \xNN. Printable walks the text and asks Utf8Character how many
 * bytes it may copy at once.
 */
#include "Printable.h"

#include <cstdio>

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
    const auto lead = static_cast<unsigned char>(text[at]);
    // 0xC0 and 0xC1 could only begin overlong forms and get 0. Leads above 0xF4 fall into the
    // 3-byte case and are refused on the next line.
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
    // The mask keeps the lead's payload bits: 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
    std::uint32_t point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        point = point << 6 | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is an overlong form and is refused.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    const bool invalid = point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF);
    const bool c1 = point >= 0x80 && point <= 0x9F;
    return overlong || invalid || c1 ? 0 : length;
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
            // Only this one byte is escaped, so a valid character right after a broken lead is
            // still found.
            Escape(out, byte);
            ++at;
        }
    }
    return out;
}

}  // namespace tool
