/*
 * Hashes a whole file through CMd5 in blocks of 1 MiB, so memory use does not grow with the file,
 * and writes a digest and a file name as one text line.
 */
#include "tools/hashes/Checksums.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "tools/hashes/Md5.h"
#include "tools/system/FileSystem.h"
#include "tools/words/Words.h"

namespace tool {

bool FileMd5(const std::string& path, std::string& md5, std::string& error) {
    std::string why;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenToRead(path, why), &std::fclose);
    if (!file) return error = words::CannotRead(path, why), false;
    std::vector<unsigned char> block(std::size_t{1} << 20);
    CMd5 sum;
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file.get())) > 0;) sum.Add(block.data(), got);
    // fread returns 0 at the end and on an error alike; without this test a file cut short by an
    // error would still yield a digest.
    if (std::ferror(file.get())) return error = words::CannotRead(path), false;
    md5 = sum.Hex();
    return true;
}

std::string Md5SumLine(const std::string& md5, const std::string& name) {
    std::string escaped;
    bool marked = false;
    for (const char c : name) {
        // The name a\b becomes a\\b after the digest, with one more backslash before the digest.
        if (c == '\\' || c == '\n' || c == '\r') marked = true;
        escaped += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r")
                                                                                             : std::string(1, c);
    }
    return (marked ? "\\" : "") + md5 + "  " + escaped + "\n";
}

}  // namespace tool
