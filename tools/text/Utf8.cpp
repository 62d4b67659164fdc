/*
 * Converts between UTF-8 bytes and code points. Decode does the checking, and Valid steps through
 * a text by the lengths it returns; Append encodes the point it is given without checking it.
 */
#include "tools/text/Utf8.h"

namespace tool::utf8 {

// `at` must lie inside `text`. `point` is written only on success, so a caller's earlier value
// survives a result of 0.
std::size_t Decode(const std::string& text, std::size_t at, char32_t& point) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return point = lead, 1;
    // C0 and C1 could only start overlong forms and F5 upward would pass U+10FFFF, so they are no
    // leads, and neither are the continuation bytes 80 to BF.
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xC2 && lead < 0xE0                   ? 2
                                                                             : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // Keeps the lead's payload: 5, 4 or 3 bits for lengths 2, 3 and 4. E2 82 AC gives 2, then
    // 0x82, then U+20AC.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = value << 6 | (next & 0x3F);
    }
    // Two bytes need no overlong test, since their leads start at C2.
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    const bool invalid = value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
    if (overlong || invalid) return 0;
    point = value;
    return length;
}

bool Valid(const std::string& text) {
    char32_t point = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Decode(text, at, point);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void Append(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | point >> 18);
        out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace tool::utf8
