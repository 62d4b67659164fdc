// UTF-8, character by character: the tool's names and lists are UTF-8
// where the system's are (Linux, Windows with the manifest's code page),
// and lists may come in UTF-16.
#pragma once

#include <cstddef>
#include <string>

namespace tool::utf8 {

// The length of the well-formed sequence at `at` (1 to 4), with its
// character in `point`; 0 when the bytes there are not UTF-8.
std::size_t Decode(const std::string& text, std::size_t at, char32_t& point);
// Whether all of `text` is UTF-8.
bool Valid(const std::string& text);
// `point` appended to `out` in UTF-8.
void Append(std::string& out, char32_t point);

}  // namespace tool::utf8
