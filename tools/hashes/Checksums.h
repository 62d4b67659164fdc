// A whole file's MD5, as md5sum prints and checks it (md5sum -c):
//   d41d8cd98f00b204e9800998ecf8427e  out.avi
#pragma once

#include <string>

namespace tool {

// The MD5 of every byte of `path`, in hexadecimal; false with one line.
bool FileMd5(const std::string& path, std::string& md5, std::string& error);
// md5sum's line for `name`: a name with a backslash or a line break is
// escaped, and the line marked with a leading backslash, as md5sum does.
std::string Md5SumLine(const std::string& md5, const std::string& name);

}  // namespace tool
