// Test helper: a log control block of the test's own that writes to a file in
// the test's working directory, and reading files back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/slog.h"
#include "runtime/slogfil.h"

namespace holtar_test {

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Occurrences of needle in text.
inline size_t count_of(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// By default: file logging only, no time stamp, message headers on, no start
// banner, so the file holds exactly the lines written.
class FileLog {
public:
    explicit FileLog(const std::string& fileName, uint32_t logCtrl = LOG_FILE_EN,
                     uint32_t fileCtrl = FIL_CTRL_MSG_HDR_EN | FIL_CTRL_NO_LOG_HDR, uint32_t fileSize = 0,
                     int32_t maxMsgSize = 1000)
    {
        lc_.logCtrl = logCtrl;
        lc_.fileCtrl = fileCtrl;
        lc_.fileSize = fileSize;
        lc_.fileName = ::strdup(fileName.c_str());
        slogfil_register();
        slog_start(&lc_, maxMsgSize);
    }
    ~FileLog()
    {
        slogfil_close(&lc_);
        slog_free_buffers(&lc_);
        std::free(lc_.fileName);
    }
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;

    log_ctrl* lc() { return &lc_; }
    std::string name() const { return lc_.fileName; }
    std::string contents() const { return read_file(lc_.fileName); }

private:
    log_ctrl lc_{};
};

} // namespace holtar_test
