// XML log configuration: the configuration dump, the mask template and the
// file helpers of the viewer commands, with the secrets kept out of what they
// show. Everything runs under the process-wide log mutex.
#include "runtime/logcfgx.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unistd.h> // close

#include "runtime/gensock2.h"
#include "runtime/glbsem.h"
#include "runtime/logcfgx_internal.h"
#include "runtime/mem_chks.h"
#include "runtime/qv_dec.h"
#include "runtime/qv_enc.h"
#include "runtime/slogfil.h"
#include "runtime/slogmem.h"
#include "runtime/str_util.h"

static const char* const thisFileName = __FILE__;

namespace logcfgx_internal {

// ---------------------------------------------------------------- secrets in configuration texts
// The seal keys are the one secret of the file. Texts that leave the process
// or go into the log carry "LogIpcSealKeys" elements with their values taken out.
constexpr std::string_view SECRET_OPEN = "<LogIpcSealKeys";
constexpr std::string_view SECRET_CLOSE = "</LogIpcSealKeys";

// One "LogIpcSealKeys" element of a text: start tag [begin, valueBegin), value
// [valueBegin, valueEnd), end behind its end tag. A self-closing element has an
// empty value; one without an end tag runs to the end of the text.
struct SecretElem {
    size_t begin = 0;
    size_t valueBegin = 0;
    size_t valueEnd = 0;
    size_t end = 0;
    bool selfClosing = false;
    bool complete = false; // self-closing or with its end tag
};

bool is_xml_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_blank(std::string_view v)
{
    for (char c : v)
        if (!is_xml_space(c))
            return false;
    return true;
}

bool next_secret(std::string_view t, size_t from, SecretElem& e)
{
    for (size_t at = t.find(SECRET_OPEN, from); at != std::string_view::npos; at = t.find(SECRET_OPEN, at + 1)) {
        const size_t p = at + SECRET_OPEN.size();
        if (p < t.size() && t[p] != '>' && t[p] != '/' && !is_xml_space(t[p]))
            continue; // another element whose name begins the same
        e = SecretElem{};
        e.begin = at;
        const size_t gt = t.find('>', p);
        if (gt == std::string_view::npos) {
            e.valueBegin = e.valueEnd = e.end = t.size();
            return true;
        }
        e.valueBegin = gt + 1;
        if (t[gt - 1] == '/') {
            e.selfClosing = e.complete = true;
            e.valueEnd = e.end = gt + 1;
            return true;
        }
        const size_t close = t.find(SECRET_CLOSE, e.valueBegin);
        if (close == std::string_view::npos) {
            e.valueEnd = e.end = t.size();
            return true;
        }
        e.valueEnd = close;
        const size_t closeGt = t.find('>', close);
        e.end = closeGt != std::string_view::npos ? closeGt + 1 : t.size();
        e.complete = closeGt != std::string_view::npos;
        return true;
    }
    return false;
}

// The text with every secret value taken out.
std::string hide_secrets(std::string_view t)
{
    std::string out;
    out.reserve(t.size());
    size_t pos = 0;
    SecretElem e;
    while (next_secret(t, pos, e)) {
        out.append(t.substr(pos, e.valueBegin - pos));
        out.append(t.substr(e.valueEnd, e.end - e.valueEnd));
        pos = e.end;
    }
    out.append(t.substr(pos));
    return out;
}

// The text with every empty secret element given the value in force in the
// old text (that of its last complete element).
std::string keep_secrets(std::string_view t, std::string_view old)
{
    std::string_view keys;
    SecretElem e;
    for (size_t pos = 0; next_secret(old, pos, e); pos = e.end)
        if (e.complete)
            keys = old.substr(e.valueBegin, e.valueEnd - e.valueBegin);
    if (is_blank(keys))
        return std::string(t);
    std::string out;
    out.reserve(t.size() + keys.size());
    size_t pos = 0;
    while (next_secret(t, pos, e)) {
        if (e.selfClosing) {
            out.append(t.substr(pos, e.begin - pos));
            out.append(SECRET_OPEN).append(">").append(keys).append(SECRET_CLOSE).append(">");
        } else if (e.complete && is_blank(t.substr(e.valueBegin, e.valueEnd - e.valueBegin))) {
            out.append(t.substr(pos, e.valueBegin - pos));
            out.append(keys);
            out.append(t.substr(e.valueEnd, e.end - e.valueEnd));
        } else {
            out.append(t.substr(pos, e.end - pos));
        }
        pos = e.end;
    }
    out.append(t.substr(pos));
    return out;
}

const char* on_off(bool on)
{
    return on ? "On" : "Off";
}

bool in_template(const logcfg_table* t)
{
    return t->name != nullptr && std::strcmp(t->name, "LOGCFG") != 0 && std::strcmp(t->name, "MemAllocDbgCtrl") != 0;
}

bool has_desc(const logcfg_entry& e)
{
    return e.desc != nullptr && e.desc[0] != '\0';
}

void write_masks(QV_ENC_CTRL* ctrl)
{
    ctrl->indent = true;
    qv_write_element(ctrl, "LogMasks", 0, nullptr, false, false);
    for (logcfg_table* t = maskTables; t != nullptr; t = next_table(maskTables, t)) {
        if (!in_template(t))
            continue;
        qv_write_element(ctrl, t->name, 0, nullptr, false, false);
        for (int32_t i = 0; t->entries != nullptr && i < t->numEntries; ++i) {
            const logcfg_entry& e = t->entries[i];
            if (e.name == nullptr)
                continue;
            bool on = std::strstr(e.name, "_ERR") != nullptr || std::strstr(e.name, "_NERR") != nullptr;
            QV_ATTR_PAIR attr{"desc", e.desc};
            qv_wr_string_el(ctrl, e.name, on ? "On" : "Off", has_desc(e) ? 1 : 0, &attr);
        }
        qv_wr_end_element(ctrl);
    }
    qv_wr_end_element(ctrl);
}

} // namespace logcfgx_internal

using namespace logcfgx_internal;

// ---------------------------------------------------------------- dump
void logcfg_dump(log_ctrl* lc, int includeMasks)
{
    SLOG_GUARD();
    if (!(LogCfgLogMask & LOGCFG_CFG_MASK))
        return;
    log_ctrl* out = sLogCtrl;
    slog(out, LOGCFG_CFG, thisFileName, __LINE__, "Logging configuration:");
    if (lc != nullptr && lc->configured) {
        const uint32_t c = lc->logCtrl;
        const uint32_t f = lc->fileCtrl;
        slogc(out, "Log Control");
        slogc(out, "  Log Common");
        slogc(out, "    Timestamps           : %s", on_off(c & LOG_TIME_EN));
        slogc(out, "    LogElapsedTime       : %s", on_off(c & LOG_ELAPSEDTIME_EN));
        slogc(out, "%s", "");
        slogc(out, "  LogFileAttributes");
        slogc(out, "    LogFileEnable        : %s", on_off(c & LOG_FILE_EN));
        if (c & LOG_FILE_EN) {
            slogc(out, "    LogFileName          :'%s'", lc->fileName != nullptr ? lc->fileName : "");
            slogc(out, "    LogFileSize          : %" PRIu32, lc->fileSize);
            slogc(out, "    DestroyOldFile       : %s", on_off(f & FIL_CTRL_NO_APPEND));
            slogc(out, "    HardFlush            : %s", on_off(f & FIL_CTRL_HARD_FLUSH));
            slogc(out, "    Wipe                 : %s", on_off(f & FIL_CTRL_WIPE_EN));
            slogc(out, "    Wrap                 : %s", on_off(f & FIL_CTRL_WRAP_EN));
            slogc(out, "    Header               : %s", on_off(f & FIL_CTRL_MSG_HDR_EN));
            slogc(out, "    Setbuf               : %s", on_off(f & FIL_CTRL_SETBUF_EN));
        }
        if (c & LOG_MEM_EN) {
            slogc(out, "%s", "");
            slogc(out, "  LogMemoryAttributes");
            slogc(out, "    LogMemoryEnable      : %s", on_off(c & LOG_MEM_EN));
            slogc(out, "    MemoryFileDump       : %s", on_off(lc->memCtrl & MEM_CTRL_AUTODUMP));
            slogc(out, "    MemoryFileName       :'%s'", lc->memFileName != nullptr ? lc->memFileName : "");
            slogc(out, "    LogMemoryItems       : %" PRId32, lc->memItems);
        }
        slogc(out, "%s", "");
        slogc(out, "  LogIpcAttributes");
        slogc(out, "    LogIpcAppId          :'%s'", lc->ipcAppId != nullptr ? lc->ipcAppId : "");
        slogc(out, "    LogIpcMaxQueCount    : %" PRIu32, lc->ipcMaxQueCount);
        slogc(out, "    LogIpcListenEnable   : %s", on_off(c & LOG_IPC_LISTEN_EN));
        slogc(out, "    LogIpcListenPort     : %u", static_cast<unsigned>(lc->ipcListenPort));
        slogc(out, "    LogIpcNumListenPorts : %d", static_cast<int>(lc->ipcNumListenPorts));
        slogc(out, "    LogIpcMaxListenConn  : %" PRIu32, lc->ipcMaxListenConn);
        slogc(out, "    LogIpcCallEnable     : %s", on_off(c & LOG_IPC_CALL_EN));
        slogc(out, "    LogIpcCallingPort    : %u", static_cast<unsigned>(lc->ipcCallingPort));
        slogc(out, "    LogIpcCallingIp      : %s", lc->ipcCallingIp != nullptr ? lc->ipcCallingIp : "");
        slogc(out, "    LogIpcCallingBackoff : %" PRIu32, lc->ipcCallingBackoff);
        slogc(out, "    LogIpcSmartMode      : %s", on_off(c & LOG_IPC_SMART));
        slogc(out, "    LogIpcEditLogCfg     : %s", on_off(lc->ipcEditLogCfg & 0x1));
        slogc(out, "    LogIpcSealMode       : %" PRId32, lc->ipcSealMode);
        slogc(out, "    LogIpcTimeWindow     : %" PRId32 " secs", lc->ipcSealTimeWindow);
    }
    if (includeMasks) {
        slogc(out, "LogMasks");
        for (logcfg_saved* s = savedList; s != nullptr; s = next_saved(s)) {
            if (s->kind == LOGCFG_KIND_STRING || s->kind == LOGCFG_KIND_BUFFER || s->kind == LOGCFG_KIND_FILE_PATH)
                slogc(out, "%s", "");
            else
                slogc(out, "  %-20.20s\t%s", s->name,
                      on_off(s->kind == LOGCFG_KIND_DOUBLE ? s->dvalue != 0 : s->value != 0));
        }
    }
    slogc(out, "Logging configuration complete");
}

// ---------------------------------------------------------------- mask template
int32_t logcfg_masks_xml_size()
{
    SLOG_GUARD();
    int64_t size = 23;
    for (logcfg_table* t = maskTables; t != nullptr; t = next_table(maskTables, t)) {
        if (!in_template(t))
            continue;
        size += 2 * static_cast<int64_t>(std::strlen(t->name)) + 9;
        for (int32_t i = 0; t->entries != nullptr && i < t->numEntries; ++i) {
            const logcfg_entry& e = t->entries[i];
            if (e.name == nullptr)
                continue;
            size += 2 * static_cast<int64_t>(std::strlen(e.name)) + 11;
            if (has_desc(e))
                size += static_cast<int64_t>(std::strlen(e.desc)) + 8;
        }
    }
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

int logcfg_masks_xml(char* buf, int32_t* size)
{
    if (buf == nullptr || size == nullptr || *size <= 0)
        return QV_XML_BUFFER_OVER_MAX;
    SLOG_GUARD();
    QV_ENC_CTRL* ctrl = qv_start_encode(buf, *size);
    if (ctrl == nullptr)
        return QV_ENC_ERROR;
    write_masks(ctrl);
    int32_t len = static_cast<int32_t>(ctrl->wrPtr - ctrl->bufStart);
    int32_t rc = qv_end_encode(ctrl);
    *size = rc == 0 ? len : 0;
    return rc;
}

int logcfg_write_masks_file(const char* path)
{
    if (path == nullptr)
        return 1;
    SLOG_GUARD();
    QV_ENC_CTRL* ctrl = qv_start_encode_file(path);
    if (ctrl == nullptr)
        return 1;
    write_masks(ctrl);
    return qv_end_encode(ctrl) == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- viewer commands
int logcfgx_read_cfg_text(const char* path, char** text, int32_t* len)
{
    if (text == nullptr || len == nullptr)
        return 1;
    SLOG_GUARD();
    int rc = read_whole(path, text, len);
    if (rc == 2)
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s' is larger than %" PRId32 " bytes", path, LOGCFGX_MAX_FILE_SIZE);
    return rc == 0 ? 0 : 1;
}

int logcfgx_write_cfg_text(const char* path, const char* text, int32_t len)
{
    if (path == nullptr || len < 0 || len > LOGCFGX_MAX_FILE_SIZE || (text == nullptr && len > 0))
        return 1;
    SLOG_GUARD();
    FILE* fp = std::fopen(path, "w");
    if (fp == nullptr) {
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s' can't be opened for writing (errno=%d)", path, errno);
        return 1;
    }
    size_t n = len > 0 ? std::fwrite(text, 1, static_cast<size_t>(len), fp) : 0;
    bool ok = n == static_cast<size_t>(len);
    if (std::fclose(fp) != 0)
        ok = false;
    if (!ok)
        SLOG_BIT(LogCfgLogMask, LOGCFG_ERR_MASK, LOGCFG_ERR,
                 "Log configuration file '%s': only %zu of %" PRId32 " bytes written", path, n, len);
    return ok ? 0 : 1;
}

int logcfgx_read_cfg_for_viewer(const char* path, char** text, int32_t* len)
{
    if (logcfgx_read_cfg_text(path, text, len) != 0)
        return 1;
    try {
        const std::string shown = hide_secrets(std::string_view(*text, static_cast<size_t>(*len)));
        // Never longer than the file's text: it fits the buffer.
        std::memcpy(*text, shown.data(), shown.size());
        (*text)[shown.size()] = '\0';
        *len = static_cast<int32_t>(shown.size());
        return 0;
    } catch (const std::bad_alloc&) {
        chk_free(*text, thisFileName, __LINE__);
        *text = nullptr;
        *len = 0;
        return 1;
    }
}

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

char* logcfgx_masks_template(int32_t* len)
{
    if (len == nullptr)
        return nullptr;
    *len = 0;
    SLOG_GUARD();
    int64_t size = static_cast<int64_t>(logcfg_masks_xml_size()) + 20;
    // Descriptions with characters that must be escaped need more than the estimate.
    for (int attempt = 0; attempt < 8 && size < INT32_MAX; ++attempt, size *= 2) {
        auto* buf = static_cast<char*>(chk_malloc(static_cast<size_t>(size), thisFileName, __LINE__));
        if (buf == nullptr)
            return nullptr;
        int32_t n = static_cast<int32_t>(size);
        int rc = logcfg_masks_xml(buf, &n);
        if (rc == 0) {
            *len = n;
            return buf;
        }
        chk_free(buf, thisFileName, __LINE__);
        if (rc != QV_XML_BUFFER_OVER_MAX)
            return nullptr;
    }
    return nullptr;
}
