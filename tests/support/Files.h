// Temporary files and little-endian reads of the files the module writes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A directory of its own for each test, removed afterwards. Its name carries
// the test's name and a random part, made with create_directory (which fails
// on an existing name), so that two runs of the suite on one machine (another
// checkout, a benchmark) never share or remove each other's files.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("mireltio-") + (info ? info->test_suite_name() + std::string("-") + info->name() : "test");
        for (char& c : name)
            if (c == '/' || c == '\\') c = '_';
        std::random_device seed;
        std::mt19937_64 random(seed() ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            m_path = base / (name + "-" + std::to_string(random() % 1000000));
            if (std::filesystem::create_directory(m_path)) break;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 | std::uint32_t{b.at(at + 2)} << 16 |
           std::uint32_t{b.at(at + 3)} << 24;
}

inline std::uint16_t Le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

inline std::uint64_t Le64(const Bytes& b, std::size_t at) {
    return std::uint64_t{Le32(b, at)} | std::uint64_t{Le32(b, at + 4)} << 32;
}

inline std::string FourCC(const Bytes& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(&b.at(at)), 4);
}
