// XML log configuration: reading and writing the configuration file's text,
// with the secrets kept out of the texts that leave the process or go into the
// log. Loading, the viewer commands and the replacement of the file share
// these. Everything runs under the process-wide log mutex.
#include "runtime/logcfgx.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "runtime/glbsem.h"
#include "runtime/logcfgx_internal.h"
#include "runtime/mem_chks.h"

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

// ---------------------------------------------------------------- file text
// Reads a whole file into a chk_malloc'd, terminated buffer. 0 success; 1 when
// it cannot be opened or read; 2 when it is larger than LOGCFGX_MAX_FILE_SIZE.
int read_whole(const char* path, char** text, int32_t* len)
{
    *text = nullptr;
    *len = 0;
    if (path == nullptr)
        return 1;
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr)
        return 1;
    size_t cap = 4096;
    size_t used = 0;
    auto* buf = static_cast<char*>(chk_malloc(cap + 1, thisFileName, __LINE__));
    int rc = buf != nullptr ? 0 : 1;
    while (rc == 0) {
        size_t n = std::fread(buf + used, 1, cap - used, fp);
        used += n;
        if (used > static_cast<size_t>(LOGCFGX_MAX_FILE_SIZE)) {
            rc = 2;
        } else if (used < cap) {
            if (std::ferror(fp))
                rc = 1;
            break;
        } else {
            size_t bigger = cap * 2 > static_cast<size_t>(LOGCFGX_MAX_FILE_SIZE) + 1
                                ? static_cast<size_t>(LOGCFGX_MAX_FILE_SIZE) + 1
                                : cap * 2;
            auto* grown = static_cast<char*>(chk_realloc(buf, bigger + 1, thisFileName, __LINE__));
            if (grown == nullptr) {
                rc = 1;
            } else {
                buf = grown;
                cap = bigger;
            }
        }
    }
    std::fclose(fp);
    if (rc != 0) {
        if (buf != nullptr)
            chk_free(buf, thisFileName, __LINE__);
        return rc;
    }
    buf[used] = '\0';
    *text = buf;
    *len = static_cast<int32_t>(used);
    return 0;
}

} // namespace logcfgx_internal

using namespace logcfgx_internal;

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
