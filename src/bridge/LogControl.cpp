/*
 * Starts the library's logging once per process and carries out the log-control requests: log
 * masks, the file targets of sJNILogCtrl, sLogCtrl and sErrLogCtrl, and a text describing both.
 * InitLogging hands the error logger to the bus configuration, writes the banner, applies nonzero
 * masks from the ini file and starts the event service from "./HoltarSev.cfg". InitFileLog checks
 * a file name and copies it into a heap buffer whose ownership passes to SetFileControl, which
 * installs it in the block and then probes the file. Changes to the blocks' fields, and
 * GetLogInfo's reading of them, happen inside SLOG_GUARD scopes.
 */
#include "bridge/LogControl.h"

#include <atomic>
#include <cinttypes>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <memory>
#include <stdexcept>

#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBLog.h"
#include "bridge/IniFile.h"
#include "bridge/JNILog.h"
#include "bridge/ObjectRegister.h"
#include "platform/os.h"
#include "runtime/mem_chks.h"
#include "runtime/sev.h"
#include "runtime/slogfil.h"
#include "zebutil/Logging.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {
namespace {

const char* const BANNER = "HOLTAR.dll (586 204 V5.0000 B 33)";

// Cleared by the one run of the start-up.
std::atomic<bool> loggingPending{true};

const char* nameOf(const log_ctrl* block)
{
    // Gives "" for a null block or an unset name, so the "%s" in the log formats never receives
    // null.
    return block != nullptr && block->fileName != nullptr ? block->fileName : "";
}

// "compiled on %x %X UTC" of the library image's link time: the time its file
// was written, read at run time so that a build that changes nothing writes
// nothing.
bool FormatCompiled(char* buf, size_t size)
{
    std::time_t linked = 0;
    std::tm t{};
    // The address of this function locates the image file that contains it. If its time cannot be
    // read or converted to UTC, the date is left out of the banner.
    if (!os::image_file_time(reinterpret_cast<const void*>(&FormatCompiled), linked) || ::gmtime_r(&linked, &t) == nullptr)
        return false;
    // Formatting under a "C" locale object keeps %x and %X independent of the process locale. The
    // locale object is made once and reused by later calls.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strftime_l returns 0 when the text does not fit in size bytes, and that also gives false.
    return cLocale != static_cast<locale_t>(nullptr) && ::strftime_l(buf, size, "compiled on %x %X UTC", &t, cLocale) != 0;
}

void SetMaskFromIni(const char* key, const char* maskName, uint32_t& word)
{
    const int32_t value = GetInitParam(key, 0);
    // A mask of 0 in the ini file, or a missing key read as the default 0, leaves the current mask
    // as it is.
    if (value == 0)
        return;
    word = static_cast<uint32_t>(value);
    JNI_LOG_FLOW("Log Mask for %s is set to %08" PRIx32 " (from ini file)", maskName, word);
}

void AppendFormat(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first pass uses up args to measure the text, so a copy is kept for the second pass that
    // writes it.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    if (n > 0) {
        const size_t at = out.size();
        // The extra byte gives vsnprintf room for its terminator, and the next resize drops it
        // again, so out grows by exactly n characters. An empty result (n of 0) or a format error
        // (negative n) leaves out unchanged.
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, fmt, again);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

}  // namespace

ZEB::ZEBErrorLogger* BridgeErrorLogger()
{
    // The logger is made on the first call and released from its unique_ptr, so no destructor runs
    // at exit; later calls return the same pointer.
    static ZEB::ZEBErrorLogger* const errorLogger = std::make_unique<ZEB::ZEBErrorLogger>().release();
    return errorLogger;
}

void InitLogging()
{
    // Called before the once-check, so the logger exists for every caller, including those that
    // return early.
    ZEB::ZEBErrorLogger* const errorLogger = BridgeErrorLogger();
    if (!loggingPending.exchange(false))
        return;

    ZEB::GetZEBConfig()->SetErrorLogger(errorLogger);

    char compiled[64];
    if (FormatCompiled(compiled, sizeof compiled)) {
        JNI_LOG_FLOW("%s %s", BANNER, compiled);
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s %s", BANNER, compiled);
    } else {
        JNI_LOG_FLOW("%s", BANNER);
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s", BANNER);
    }

    // JNILogMask is atomic, so it is set here directly and not through SetMaskFromIni, which takes
    // a plain word.
    const int32_t jniMask = GetInitParam(INI_JNI_LOG_MASK, 0);
    if (jniMask != 0) {
        JNILogMask.store(static_cast<uint32_t>(jniMask));
        JNI_LOG_FLOW("Log Mask for JNILogMask is set to %08" PRIx32 " (from ini file)", static_cast<uint32_t>(jniMask));
    }
    SetMaskFromIni(INI_HSDAAG_LOG_MASK, "HSDAagLogMask", HSDAagLogMask);
    SetMaskFromIni(INI_TSDAAG_LOG_MASK, "TSDAagLogMask", TSDAagLogMask);
    SetMaskFromIni(INI_ZEBCOMM_LOG_MASK, "zebCommLogMask", zebCommLogMask);

    SEV_SETTINGS settings{};
    // A missing or unreadable config ends the start-up here, after the masks have been applied;
    // event logging then stays off.
    int rc = sev_read_config("./HoltarSev.cfg", "./", &settings);
    if (rc != 0) {
        JNI_LOG_ERR("Failure to load 'HoltarSev.cfg' error code: %d", rc);
        return;
    }
    rc = sev_init(&settings);
    if (rc != 0)
        JNI_LOG_ERR("Detected presence of 'HoltarSev.cfg' but failed to start event logging : error code: %d", rc);
    else
        JNI_LOG_FLOW("Detected presence of 'HoltarSev.cfg' : starting event logging");
}

bool SetFileControl(log_ctrl* block, char* fileName, uint32_t size, uint32_t fileCtrl)
{
    const char* const name = fileName != nullptr ? fileName : "";
    try {
        if (block == nullptr)
            throw std::runtime_error("no log control block");
        // Logs the block's previous settings before they are replaced.
        JNI_LOG_FLOW("Current sJNILogCtrl log parameters  File name: %s,file size: %" PRId32 ",fileCtrl: %08" PRIx32,
                     nameOf(block), static_cast<int32_t>(block->fileSize), block->fileCtrl);
        slogfil_register();
        slog_start(block, 5000);
        slogfil_close(block);
        {
            SLOG_GUARD();
            // Replaces all of the block's control bits with file output and time stamps. The old
            // name buffer is freed and the block takes fileName, which is then nulled so the catch
            // clause does not free it a second time.
            block->logCtrl = LOG_FILE_EN | LOG_TIME_EN;
            std::free(block->fileName);
            block->fileName = fileName;
            fileName = nullptr;
            block->fileSize = size;
            block->fileCtrl = fileCtrl;
            block->fileState = 0;
            block->wrapPos = 0;
        }
        // The file sink opens the file at the block's next line; open it once
        // here so that a file that cannot be written is reported now.
        FILE* probe = std::fopen(name, "a");
        if (probe == nullptr) {
            {
                SLOG_GUARD();
                // The settings stay in place but file output is switched off, so the block writes
                // no file until a later call succeeds.
                block->logCtrl &= ~LOG_FILE_EN;
            }
            JNI_LOG_ERR("SetFileControl failed: unable to open file for input parameters FileName: '%s', file "
                        "size:%" PRId32 ", file Ctrl:%" PRId32 " ",
                        name, static_cast<int32_t>(size), static_cast<int32_t>(fileCtrl));
            return false;
        }
        std::fclose(probe);
        return true;
    } catch (const std::exception& e) {
        // Frees the name when the block was never given it (a null block). After the hand-over
        // fileName is null, and freeing null does nothing.
        std::free(fileName);
        JNI_LOG_ERR("SetFileControl failed with exception: '%s' for input parameters FileName: '%s', file size:%" PRId32
                    ", file Ctrl:%" PRId32 " ",
                    e.what(), name, static_cast<int32_t>(size), static_cast<int32_t>(fileCtrl));
        return false;
    }
}

bool SetLogMask(int32_t which, uint32_t mask)
{
    switch (which) {
    case 0:
        HSDAagLogMask = mask;
        JNI_LOG_FLOW("Log Mask for HSDAagLogMask is set to %08" PRIx32, mask);
        return true;
    case 1:
        TSDAagLogMask = mask;
        JNI_LOG_FLOW("Log Mask for TSDAagLogMask is set to %08" PRIx32, mask);
        return true;
    case 3:
        zebCommLogMask = mask;
        JNI_LOG_FLOW("Log Mask for zebCommLogMask is set to %08" PRIx32, mask);
        return true;
    case 4:
        JNILogMask.store(mask);
        JNI_LOG_FLOW("Log Mask for JNILogMask is set to %08" PRIx32, mask);
        return true;
    case 5:
        // For 5, a mask of 0 only clears the memory bit of JNILogMask. A mask of 1 sets the bit
        // and logs the object statistics, and any other value sets it and dumps the objects. Both
        // nonzero cases then walk the heap.
        if (mask == 0) {
            JNILogMask.fetch_and(~JNI_LOG_MEMORY_MASK);
        } else {
            JNILogMask.fetch_or(JNI_LOG_MEMORY_MASK);
            if (mask == 1)
                LogObjectStats();
            else
                DumpObjects();
            chk_heap_walk();
        }
        return true;
    default:
        // Which-values not listed, 2 among them, are refused with false.
        return false;
    }
}

bool InitFileLog(int32_t which, const char* fileName, uint32_t size, uint32_t fileCtrl)
{
    const char* const name = fileName != nullptr ? fileName : "";
    // The limit keeps the name and its terminator within the LOG_FILE_NAME_CAPACITY-byte buffer
    // below: a 249-byte name is accepted and a 250-byte one refused.
    if (std::strlen(name) >= LOG_FILE_NAME_CAPACITY)
        throw std::invalid_argument("fileName is longer than " + std::to_string(LOG_FILE_NAME_CAPACITY - 1) + " bytes");
    struct Target {
        log_ctrl* block;
        const char* label;
    };
    Target target{};
    switch (which) {
    case 0:
        target = {sJNILogCtrl, "sJNILogCtrl"};
        break;
    case 1:
        target = {sLogCtrl, "sLogCtrl"};
        break;
    case 2:
        target = {sErrLogCtrl, "sErrLogCtrl"};
        break;
    default:
        return false;
    }
    // calloc zeroes the buffer, so copying strlen(name) bytes without the terminator still leaves
    // it terminated. SetFileControl takes ownership of the buffer whether it succeeds or not.
    char* buffer = static_cast<char*>(std::calloc(LOG_FILE_NAME_CAPACITY, 1));
    if (buffer == nullptr)
        throw std::bad_alloc();
    std::memcpy(buffer, name, std::strlen(name));
    if (SetFileControl(target.block, buffer, size, fileCtrl)) {
        JNI_LOG_FLOW("Init Log file set for %s:File name: %s,file size: %" PRId32 ",fileCtrl: 0x%08" PRIx32,
                     target.label, name, static_cast<int32_t>(size), fileCtrl);
        return true;
    }
    JNI_LOG_ERR("Init Log file set FAILED for %s:File name: %s,file size: %" PRId32 ",fileCtrl: 0x%08" PRIx32,
                target.label, name, static_cast<int32_t>(size), fileCtrl);
    return false;
}

std::string GetLogInfo()
{
    std::string info;
    // The guard is held across the reads of all three blocks, so no block's fields change while
    // they are formatted.
    SLOG_GUARD();
    const struct {
        const log_ctrl* block;
        const char* label;
    } blocks[] = {{sJNILogCtrl, "sJNILogCtrl"}, {sLogCtrl, "sLogCtrl"}, {sErrLogCtrl, "sErrLogCtrl"}};
    for (const auto& b : blocks) {
        AppendFormat(info,
                     "<< %s File name: %s,%s file size: %" PRId32 ",%s fileCtrl: %08" PRIx32 " >>", b.label,
                     nameOf(b.block), b.label, static_cast<int32_t>(b.block != nullptr ? b.block->fileSize : 0),
                     b.label, b.block != nullptr ? b.block->fileCtrl : 0);
    }
    AppendFormat(info,
                 "<< HSDAagLogMask %08" PRIx32 ">>  <<TSDAagLogMask %08" PRIx32 ">> << zebCommLogMask %08" PRIx32
                 ">> <<JNILogMask %08" PRIx32 ">>",
                 HSDAagLogMask, TSDAagLogMask, zebCommLogMask, JNILogMask.load());
    return info;
}

}  // namespace HOLTAR
