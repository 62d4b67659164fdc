// JSON for programs that read the tool's answers: an object's fields in the
// order they are written, on one line. Text is written as UTF-8; a control
// character is escaped, and a byte that is not UTF-8 (a file's own bytes, a
// name in no encoding) becomes the four characters \xNN, as the tool's
// lines show it, so that every object is valid JSON whatever it names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool::json {

// `text` as a JSON string, its quotes included.
std::string Quoted(const std::string& text);

// The values, each already JSON, as an array.
std::string Array(const std::vector<std::string>& values);

class CObject {
public:
    CObject& Text(const char* key, const std::string& value);
    CObject& Number(const char* key, std::int64_t value);
    CObject& Unsigned(const char* key, std::uint64_t value);
    // A number with `decimals` digits after the point; null when it is none (NaN, infinite).
    CObject& Decimal(const char* key, double value, int decimals);
    CObject& Flag(const char* key, bool value);
    CObject& Null(const char* key);
    // A value written already: an object, an array.
    CObject& Json(const char* key, const std::string& value);

    // The object, "{...}".
    std::string Text() const { return "{" + m_fields + "}"; }

private:
    CObject& Key(const char* key);

    std::string m_fields;
};

}  // namespace tool::json
