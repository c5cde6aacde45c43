// Set-up shared by the fuzz targets: the input as a file of the process's
// own (for readers that take a path), and a reader that turns the input into
// a stream of small choices (for targets whose input drives a simulated peer).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

namespace holtar_fuzz {

// A file of this process's own, named after the target, removed again when
// the process ends.
class InputFile {
public:
    explicit InputFile(const std::string& name, const std::string& suffix = ".txt")
        : m_path((std::filesystem::temp_directory_path() /
                  ("holtar_" + name + "_fuzz_" + std::to_string(::getpid()) + suffix))
                     .string())
    {
    }
    // A file at path (removed again like the others).
    static InputFile At(std::string path) { return InputFile(std::move(path), 0); }
    ~InputFile() { std::remove(m_path.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return m_path; }

    // Replaces the file's contents; false when it could not be written.
    bool Write(const uint8_t* data, size_t size) const
    {
        std::FILE* fp = std::fopen(m_path.c_str(), "wb");
        if (fp == nullptr)
            return false;
        const bool written = size == 0 || std::fwrite(data, 1, size, fp) == size;
        return std::fclose(fp) == 0 && written;
    }

private:
    InputFile(std::string path, int) : m_path(std::move(path)) {}

    std::string m_path;
};

// Reads the input front to back; past its end every read gives zero and an
// empty text, so that a peer driven by it always comes to an end.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // A number below n (n > 0).
    uint32_t Below(uint32_t n) { return Byte() % n; }
    bool Flag() { return (Byte() & 1) != 0; }
    uint32_t Word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | Byte();
        return v;
    }
    // Up to maxLength raw bytes, the length read first.
    std::string Bytes(size_t maxLength)
    {
        size_t n = Byte() % (maxLength + 1);
        if (n > m_size - std::min(m_pos, m_size))
            n = m_size - std::min(m_pos, m_size);
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace holtar_fuzz
