// XML log configuration: replacing the file with a text the log viewer sends.
// The text is loaded from beside the file first, so a good file is never lost
// to a bad one. Everything runs under the process-wide log mutex.
#include "runtime/logcfgx.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h> // close

#include "runtime/glbsem.h"
#include "runtime/logcfgx_internal.h"
#include "runtime/mem_chks.h"

static const char* const thisFileName = __FILE__;

using namespace logcfgx_internal;

// ---------------------------------------------------------------- replacing the file
namespace {

// A file beside another (same directory, so a rename replaces the other in one
// step), created empty with a unique name; removed again unless kept.
class FileAside {
public:
    explicit FileAside(const char* beside)
    {
        std::string name = std::string(beside) + ".XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            return;
        ::close(fd);
        name_ = std::move(name);
        // The replacement keeps the access rights of the file it replaces.
        std::error_code ec;
        const auto st = std::filesystem::status(beside, ec);
        if (!ec && std::filesystem::exists(st))
            std::filesystem::permissions(name_, st.permissions(), ec);
    }
    ~FileAside()
    {
        if (!name_.empty())
            std::remove(name_.c_str());
    }
    FileAside(const FileAside&) = delete;
    FileAside& operator=(const FileAside&) = delete;

    bool made() const { return !name_.empty(); }
    const char* name() const { return name_.c_str(); }
    // Renames it over target; it is no longer removed. 0 success.
    int replace(const char* target)
    {
        if (std::rename(name_.c_str(), target) != 0)
            return 1;
        name_.clear();
        return 0;
    }

private:
    std::string name_;
};

} // namespace

int32_t logcfgx_replace_cfg(log_ctrl* lc, const char* path, const char* prefix, const char* maskSet, const char* text,
                            int32_t len, logcfgx_reload_fun reloadFun)
{
    SLOG_GUARD();
    if (path == nullptr || len < 0 || len > LOGCFGX_MAX_FILE_SIZE || (text == nullptr && len > 0))
        return LOGCFGX_NOT_WRITTEN;
    // The text is written beside the file and loaded from there; only a text
    // that loads replaces the file, so a good file is never lost to a bad one.
    std::unique_ptr<FileAside> aside;
    int written;
    try {
        aside = std::make_unique<FileAside>(path);
        // The keys of the file being replaced stay where the new text leaves them empty.
        char* old = nullptr;
        int32_t oldLen = 0;
        const std::string_view t(text != nullptr ? text : "", static_cast<size_t>(len));
        std::string kept;
        if (read_whole(path, &old, &oldLen) == 0) {
            try {
                kept = keep_secrets(t, std::string_view(old, static_cast<size_t>(oldLen)));
            } catch (...) {
                chk_free(old, thisFileName, __LINE__);
                throw;
            }
            chk_free(old, thisFileName, __LINE__);
        } else {
            kept.assign(t);
        }
        written =
            aside->made() ? logcfgx_write_cfg_text(aside->name(), kept.data(), static_cast<int32_t>(kept.size())) : 1;
    } catch (const std::bad_alloc&) {
        written = 1;
    }
    if (written != 0) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s' not replaced: the new text could not be written beside it", path);
        return LOGCFGX_NOT_WRITTEN;
    }
    const int32_t rc =
        reloadFun != nullptr ? reloadFun(lc, aside->name()) : logcfgx_exx(lc, aside->name(), prefix, 1, 1, maskSet);
    if (rc != 0) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s' kept: the new text does not load (%" PRId32 ")", path, rc);
        return rc;
    }
    if (aside->replace(path) != 0) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s' not replaced: rename failed (errno=%d)", path, errno);
        return LOGCFGX_NOT_WRITTEN;
    }
    return 0;
}
