// XML log configuration: the configuration dump and the mask template.
// Everything runs under the process-wide log mutex.
#include "runtime/logcfgx.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "runtime/gensock2.h"
#include "runtime/glbsem.h"
#include "runtime/logcfgx_internal.h"
#include "runtime/mem_chks.h"
#include "runtime/qv_dec.h"
#include "runtime/qv_enc.h"
#include "runtime/slogfil.h"
#include "runtime/slogmem.h"
#include "runtime/str_util.h"

// Passed as the source file to slog, chk_malloc and chk_free, so their reports name this file.
static const char* const thisFileName = __FILE__;

namespace logcfgx_internal {

// A masked flag test converts to bool, so callers pass expressions such as c & LOG_TIME_EN
// directly: any set bit gives "On", no set bit gives "Off".
const char* on_off(bool on)
{
    return on ? "On" : "Off";
}

// Picks the tables the mask template carries: any named table except LOGCFG and MemAllocDbgCtrl.
// write_masks and logcfg_masks_xml_size both use this test, so the size estimate counts exactly
// the tables that are written.
bool in_template(const logcfg_table* t)
{
    return t->name != nullptr && std::strcmp(t->name, "LOGCFG") != 0 && std::strcmp(t->name, "MemAllocDbgCtrl") != 0;
}

// A null or empty description counts as none. Then the desc attribute is left out of the element
// and out of the size estimate.
bool has_desc(const logcfg_entry& e)
{
    return e.desc != nullptr && e.desc[0] != '\0';
}

// Emits one LogMasks element with a child element per template table and, inside each, one string
// element per named entry. Every start element is closed by qv_wr_end_element in reverse order.
// The buffer output and the file output both go through here.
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
            // Sets the template's default: an entry starts On when its name contains _ERR or
            // _NERR, and Off otherwise. For example MEM_LOG_ERR and MEM_LOG_NERR give On and
            // MEM_LOG_FREE gives Off. The _NERR test is needed because MEM_LOG_NERR has no "_ERR"
            // in it.
            bool on = std::strstr(e.name, "_ERR") != nullptr || std::strstr(e.name, "_NERR") != nullptr;
            QV_ATTR_PAIR attr{"desc", e.desc};
            // The attribute count is 1 only when there is a description, so a null desc in attr is
            // never written.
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
    // Without the LOGCFG_CFG mask bit, nothing is written: no header and no trailer.
    if (!(LogCfgLogMask & LOGCFG_CFG_MASK))
        return;
    log_ctrl* out = sLogCtrl;
    slog(out, LOGCFG_CFG, thisFileName, __LINE__, "Logging configuration:");
    // A null or unconfigured lc skips the control section. Only the header, the masks when asked
    // for, and the trailer remain. The lines always go to sLogCtrl, whichever lc is passed.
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
        // This section appears only when memory logging is enabled, so its enable line below
        // always reads On.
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
        // Each saved setting gives one line. String, buffer and file-path kinds print an empty
        // line. A double reads On when dvalue is nonzero, and any other kind when value is
        // nonzero. %-20.20s pads or cuts the name to 20 characters.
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
    // Walks the tables the same way write_masks does and returns an estimate.
    // logcfgx_masks_template pads this estimate and retries when it falls short.
    SLOG_GUARD();
    int64_t size = 23;
    for (logcfg_table* t = maskTables; t != nullptr; t = next_table(maskTables, t)) {
        if (!in_template(t))
            continue;
        // Each table name and entry name is counted twice, plus a fixed amount per element. A
        // description adds its length once. Example: table "AB" with one entry "X" and no
        // description gives 23 + (2*2+9) + (2*1+11) = 49.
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
    // The sum is kept in 64 bits and clamped, so a huge set of tables yields INT32_MAX, never a
    // wrapped negative length.
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// *size is the buffer capacity on entry and the written length on return. A missing buffer or a
// capacity of zero or less is answered with QV_XML_BUFFER_OVER_MAX before the lock is taken.
int logcfg_masks_xml(char* buf, int32_t* size)
{
    if (buf == nullptr || size == nullptr || *size <= 0)
        return QV_XML_BUFFER_OVER_MAX;
    SLOG_GUARD();
    QV_ENC_CTRL* ctrl = qv_start_encode(buf, *size);
    if (ctrl == nullptr)
        return QV_ENC_ERROR;
    write_masks(ctrl);
    // The length is read from the write pointer before qv_end_encode is called. It is reported
    // only when encoding ends with 0; otherwise *size becomes 0.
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
    // Any encoder error is folded into 1, so callers see only 0 or 1.
    return qv_end_encode(ctrl) == 0 ? 0 : 1;
}

// Returns a chk_malloc buffer holding the template, which the caller releases with chk_free, or
// null on failure. *len is zeroed first, so every failure path leaves it at 0.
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
        // Only a full buffer is retried. Any other encoder error, or a failed allocation, ends
        // with null.
        if (rc != QV_XML_BUFFER_OVER_MAX)
            return nullptr;
    }
    return nullptr;
}
