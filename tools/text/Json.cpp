/*
 * Builds JSON by appending to strings, with no tree in between. Quoted walks the text one decoded
 * character at a time and copies or escapes each. CObject gathers its fields in m_fields: each
 * adder goes through Key, which writes the comma, the quoted key and the colon, and then appends
 * the value, so calls can be chained and the fields keep their order.
 */
#include "tools/text/Json.h"

#include <cmath>
#include <cstdio>

#include "tools/text/Utf8.h"

namespace tool::json {

namespace {

void Escaped(std::string& out, const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

}  // namespace

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        char32_t point = 0;
        const std::size_t length = utf8::Decode(text, at, point);
        if (length == 0) {
            // The backslash is itself escaped: byte 0xFF is written as \\xff, which a reader
            // decodes to the four characters \xff.
            Escaped(out, "\\\\x%02x", byte);
            ++at;
            continue;
        }
        if (point == '"' || point == '\\') {
            out += '\\';
            out += static_cast<char>(point);
        } else if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) {
            Escaped(out, "\\u%04x", static_cast<unsigned>(point));
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

std::string Array(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t k = 0; k < values.size(); ++k) out += (k == 0 ? "" : ",") + values[k];
    return out + "]";
}

CObject& CObject::Key(const char* key) {
    // Only the first field finds m_fields empty and goes without a comma. A key given twice is
    // written twice.
    if (!m_fields.empty()) m_fields += ',';
    m_fields += Quoted(key) + ':';
    return *this;
}

CObject& CObject::Text(const char* key, const std::string& value) {
    Key(key).m_fields += Quoted(value);
    return *this;
}

CObject& CObject::Number(const char* key, std::int64_t value) {
    Key(key).m_fields += std::to_string(value);
    return *this;
}

CObject& CObject::Unsigned(const char* key, std::uint64_t value) {
    Key(key).m_fields += std::to_string(value);
    return *this;
}

CObject& CObject::Decimal(const char* key, double value, int decimals) {
    if (!std::isfinite(value)) return Null(key);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    Key(key).m_fields += text;
    return *this;
}

CObject& CObject::Flag(const char* key, bool value) {
    Key(key).m_fields += value ? "true" : "false";
    return *this;
}

CObject& CObject::Null(const char* key) {
    Key(key).m_fields += "null";
    return *this;
}

CObject& CObject::Json(const char* key, const std::string& value) {
    // Put in as it is, neither quoted nor checked, so the caller must pass complete JSON.
    Key(key).m_fields += value;
    return *this;
}

}  // namespace tool::json
