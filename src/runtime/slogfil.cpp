// Log file sink.
#include "runtime/slogfil.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <unistd.h> // ftruncate

namespace {

// A row of 59 stars frames the start banner, the wrap banner and the end marker, each time as a
// line of its own.
constexpr char STARS[] = "***********************************************************";
constexpr char OLDEST_TEXT[] = "          OLDEST DATA STARTS BELOW";
// Marker lines are compared over this length only, so the line break that fgets keeps after the
// text does not stop a match.
constexpr size_t OLDEST_TEXT_LEN = sizeof OLDEST_TEXT - 1;
// fgets reads at most 200 characters at a time, so a longer line reaches the marker checks as
// several pieces, each compared on its own.
constexpr int LINE_BUF = 201; // lines of at most 200 characters
constexpr size_t COPY_BLOCK = 1000;

static_assert(sizeof STARS - 1 == 59, "a row of stars is 59 characters");

// A block without a name gives an empty path, so fopen and remove fail on it instead of reading
// through a null pointer.
const char* file_name(const log_ctrl* lc)
{
    return lc->fileName != nullptr ? lc->fileName : "";
}

// "\n*** LOG FILE <op> ERROR (<file>) : " and the text of the current error number.
void report_error(const log_ctrl* lc, const char* op)
{
    // The error number is taken before any other library call can overwrite it.
    int err = errno;
    std::fprintf(stderr, "\n*** LOG FILE %s ERROR (%s) : %s\n", op, file_name(lc), os::error_text(err).c_str());
}

void write_start_banner(FILE* fp)
{
    // 64 bytes is more than enough for the 25 characters of banner time text and the terminator.
    char when[64];
    slogfil_banner_time(when, sizeof when);
    // The time text ends with its own line break, so the closing row of stars starts a new line.
    std::fprintf(fp, "\n\n%s\n          LOGGING STARTED %s%s", STARS, when, STARS);
}

void write_wrap_banner(FILE* fp)
{
    char when[64];
    slogfil_banner_time(when, sizeof when);
    std::fprintf(fp, "\n%s\n          FILE WRAPPED %s%s", STARS, when, STARS);
}

void write_end_marker(FILE* fp)
{
    // Seen from where the block starts, the marker line is the fourth line read: blank, blank,
    // stars, marker. slogfil_find_oldest counts on this when it checks a saved position.
    std::fprintf(fp, "\n\n%s\n%s\n%s\n\n", STARS, OLDEST_TEXT, STARS);
}

bool is_marker_line(const char* line)
{
    return std::strncmp(line, OLDEST_TEXT, OLDEST_TEXT_LEN) == 0;
}

void make_unbuffered(const log_ctrl* lc, FILE* fp)
{
    // setvbuf has to come before any other operation on the stream, which is why it runs right
    // after each fopen.
    if (lc->fileCtrl & FIL_CTRL_SETBUF_EN)
        std::setvbuf(fp, nullptr, _IONBF, 0);
}

// Opens the file for the first line (or again after a failure).
bool open_file(log_ctrl* lc)
{
    // "r+" keeps an existing file so writing can go on inside it, but it fails when the file does
    // not exist, and then "w+" creates it. With FIL_CTRL_NO_APPEND only "w+" is used, so the file
    // starts empty.
    FILE* fp = nullptr;
    if (!(lc->fileCtrl & FIL_CTRL_NO_APPEND))
        fp = std::fopen(file_name(lc), "r+");
    if (fp == nullptr)
        fp = std::fopen(file_name(lc), "w+");
    if (fp == nullptr) {
        report_error(lc, "OPEN");
        return false;
    }
    lc->fp = fp;
    lc->fileState = FIL_STATE_OPEN;
    make_unbuffered(lc, fp);

    if (!(lc->fileCtrl & FIL_CTRL_NO_APPEND)) {
        if (std::fseek(fp, 0, SEEK_END) != 0) {
            report_error(lc, "SEEK");
            return false;
        }
        int64_t size = std::ftell(fp);
        if (size < 0) {
            report_error(lc, "SEEK");
            return false;
        }
        int64_t at = size;
        // Example: fileSize 100000 and an existing file of 100400 bytes means the file is full, so
        // writing resumes at the oldest data and the file counts as wrapped. A file of 60000 bytes
        // is continued at its end.
        if (size >= static_cast<int64_t>(lc->fileSize)) {
            at = slogfil_find_oldest(lc, fp);
            lc->fileState |= FIL_STATE_WRAPPED;
        }
        // A negative value here means slogfil_find_oldest could not seek or tell.
        if (at < 0 || std::fseek(fp, static_cast<long>(at), SEEK_SET) != 0) {
            report_error(lc, "SEEK");
            return false;
        }
    }
    if (!(lc->fileCtrl & FIL_CTRL_NO_LOG_HDR))
        write_start_banner(fp);
    return true;
}

// Goes back to the start of the file once the position has passed fileSize.
bool wrap_if_full(log_ctrl* lc)
{
    // The check runs before a line is written, so the file can grow past fileSize by one line and
    // its marker. Example: fileSize 1000 and position 1003 wraps, while position 1000 does not
    // wrap yet.
    FILE* fp = lc->fp;
    int64_t pos = std::ftell(fp);
    if (pos < 0) {
        report_error(lc, "TELL");
        return false;
    }
    if (pos <= static_cast<int64_t>(lc->fileSize))
        return true;
    // Cutting the file at the current position removes the tail left over from an earlier, longer
    // pass. The flush puts buffered bytes in the file first. A failure here is only reported, and
    // the wrap still goes ahead.
    if (std::fflush(fp) != 0 || ::ftruncate(fileno(fp), static_cast<off_t>(pos)) != 0)
        report_error(lc, "CHSIZE");
    if (std::fseek(fp, 0, SEEK_SET) != 0) {
        report_error(lc, "SEEK");
        return false;
    }
    write_wrap_banner(fp);
    // The wrapped state makes write_line put the end marker behind each following line when wiping
    // is on.
    lc->fileState |= FIL_STATE_WRAPPED;
    return true;
}

// Closes the live file for a copy and remembers where writing stood; -1 when
// the file was not open (or its position is unknown, in which case it stays open).
int64_t suspend_file(log_ctrl* lc)
{
    // When the position is unknown the stream is flushed but kept open, and -1 makes resume_file
    // do nothing.
    if (lc->fp == nullptr)
        return -1;
    int64_t pos = std::ftell(lc->fp);
    if (pos < 0) {
        report_error(lc, "TELL");
        std::fflush(lc->fp);
        return -1;
    }
    std::fclose(lc->fp);
    lc->fp = nullptr;
    return pos;
}

// Opens the live file again "r+" at the remembered position.
void resume_file(log_ctrl* lc, int64_t pos)
{
    if (pos < 0)
        return;
    // "r+" does not truncate. If the file cannot be opened, the open state is cleared, so the next
    // line goes through open_file.
    lc->fp = std::fopen(file_name(lc), "r+");
    if (lc->fp == nullptr) {
        report_error(lc, "OPEN");
        lc->fileState &= ~FIL_STATE_OPEN;
        return;
    }
    make_unbuffered(lc, lc->fp);
    // After a failed seek the stream stays at its start, so writing would go on from the beginning
    // of the file.
    if (std::fseek(lc->fp, static_cast<long>(pos), SEEK_SET) != 0)
        report_error(lc, "SEEK");
}

void write_line(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line, const char* msg)
{
    if ((lc->fileState & FIL_STATE_OPEN) && lc->fp != nullptr) {
        // A false result means the position could not be read or set, and this line is dropped.
        if ((lc->fileCtrl & FIL_CTRL_WRAP_EN) && !wrap_if_full(lc))
            return;
    } else if (!open_file(lc)) {
        return;
    }
    FILE* fp = lc->fp;

    char prefix[SLOG_PREFIX_SIZE];
    int n =
        slog_build_prefix(lc, logType, logTypeText, srcFile, line, "\n", slog_time_text(), prefix, SLOG_PREFIX_SIZE);
    std::fwrite(prefix, 1, static_cast<size_t>(n), fp);
    if (msg != nullptr)
        std::fputs(msg, fp);

    // In a wrapped file with wiping on, the end marker is written behind the new line and the
    // stream is moved back to the line's end. The next line then overwrites the marker, so the
    // marker always follows the newest data. wrapPos records where it starts, for slogfil_end.
    if ((lc->fileState & FIL_STATE_WRAPPED) && (lc->fileCtrl & FIL_CTRL_WIPE_EN)) {
        int64_t pos = std::ftell(fp);
        if (pos < 0) {
            report_error(lc, "TELL");
            return;
        }
        lc->wrapPos = static_cast<int32_t>(pos);
        write_end_marker(fp);
        if (std::fseek(fp, static_cast<long>(pos), SEEK_SET) != 0) {
            report_error(lc, "SEEK");
            return;
        }
    }
    std::fflush(fp);

    // Hard flush: close and open again at the same place after every line.
    if (lc->fileCtrl & FIL_CTRL_HARD_FLUSH)
        resume_file(lc, suspend_file(lc));
}

// Copies from the read position of in to out, up to `limit` bytes (-1: to the end).
bool copy_bytes(FILE* in, FILE* out, int64_t limit)
{
    char buf[COPY_BLOCK];
    while (limit != 0) {
        // Example: limit 2500 reads 1000, then 1000, then 500, and then stops at zero. A limit of
        // -1 reads blocks of 1000 until fread returns nothing.
        size_t want = (limit < 0 || limit > static_cast<int64_t>(sizeof buf)) ? sizeof buf : static_cast<size_t>(limit);
        size_t got = std::fread(buf, 1, want, in);
        if (got == 0)
            break;
        if (std::fwrite(buf, 1, got, out) != got)
            return false;
        if (limit > 0)
            limit -= static_cast<int64_t>(got);
    }
    // A zero read ends the loop both at end of file and on an error, and ferror tells the two
    // apart.
    return std::ferror(in) == 0;
}

int copy_plain(log_ctrl* lc, const char* dest)
{
    FILE* in = std::fopen(file_name(lc), "rb");
    if (in == nullptr)
        return 1;
    FILE* out = std::fopen(dest, "wb");
    if (out == nullptr) {
        std::fclose(in);
        return 1;
    }
    bool ok = copy_bytes(in, out, -1);
    if (std::fclose(in) != 0)
        ok = false;
    // Closing the output can fail when buffered bytes cannot be written, so that result counts
    // toward success.
    if (std::fclose(out) != 0)
        ok = false;
    return ok ? 0 : 1;
}

int copy_ordered(log_ctrl* lc, const char* dest)
{
    FILE* in = std::fopen(file_name(lc), "rb");
    if (in == nullptr)
        return 1;
    // Example: a 5000-byte file with its oldest data at 3000 gives bytes 3000 to 4999 first, then
    // 0 to 2999. When there is no marker, the offset is the end of the file, so the first pass
    // copies nothing and the second copies the whole file in order.
    int64_t oldest = slogfil_find_oldest(lc, in);
    if (oldest < 0 || std::fseek(in, static_cast<long>(oldest), SEEK_SET) != 0) {
        report_error(lc, "SEEK");
        std::fclose(in);
        return 1;
    }
    FILE* out = std::fopen(dest, "wb");
    if (out == nullptr) {
        std::fclose(in);
        return 1;
    }
    // The oldest data to the end of the file, then the start up to the oldest data.
    bool ok = copy_bytes(in, out, -1);
    std::fclose(in);
    // With oldest at 0 the first pass has already copied everything. Otherwise the file is opened
    // again to read from its start.
    if (ok && oldest > 0) {
        in = std::fopen(file_name(lc), "rb");
        if (in == nullptr) {
            ok = false;
        } else {
            ok = copy_bytes(in, out, oldest);
            std::fclose(in);
        }
    }
    if (std::fclose(out) != 0)
        ok = false;
    return ok ? 0 : 1;
}

} // namespace

// Example: "logs/app.log" (12 characters) becomes "logs/app_log.sli" (16 characters), which needs
// a buffer of at least 17.
int slogfil_sli_name(const log_ctrl* lc, char* buf, size_t bufSize)
{
    if (lc == nullptr || lc->fileName == nullptr || lc->fileName[0] == '\0' || buf == nullptr)
        return 1;
    size_t n = std::strlen(lc->fileName);
    static const char ext[] = ".sli";
    size_t total = n + sizeof ext - 1;
    if (total > SLOGFIL_MAX_PATH || total + 1 > bufSize)
        return 1;
    for (size_t i = 0; i < n; ++i)
        buf[i] = lc->fileName[i] == '.' ? '_' : lc->fileName[i];
    // sizeof ext includes the terminator, so the name comes out terminated.
    std::memcpy(buf + n, ext, sizeof ext);
    return 0;
}

// The saved position is trusted only when the fourth line read from it is the marker. It then
// returns that saved offset, the start of the marker block. A scan returns the start of the marker
// line itself.
int64_t slogfil_find_oldest(log_ctrl* lc, FILE* fp)
{
    if (lc == nullptr || fp == nullptr)
        return -1;
    SLOG_GUARD();
    char line[LINE_BUF];

    char sliName[SLOGFIL_MAX_PATH + 1];
    if (slogfil_sli_name(lc, sliName, sizeof sliName) == 0) {
        if (FILE* sli = std::fopen(sliName, "r")) {
            int64_t offset = -1;
            // The position file holds a single decimal number, as slogfil_end writes it.
            int got = std::fscanf(sli, "%" SCNd64, &offset);
            std::fclose(sli);
            if (got == 1 && offset >= 0 && std::fseek(fp, static_cast<long>(offset), SEEK_SET) == 0) {
                bool ok = true;
                for (int i = 0; i < 4 && ok; ++i)
                    ok = std::fgets(line, sizeof line, fp) != nullptr;
                if (ok && is_marker_line(line))
                    return offset;
            }
        }
    }

    // Scan for the marker line.
    if (std::fseek(fp, 0, SEEK_SET) != 0)
        return -1;
    for (;;) {
        // The start of each line is taken before reading it, so a match can return where that line
        // begins.
        int64_t start = std::ftell(fp);
        if (start < 0)
            return -1;
        if (std::fgets(line, sizeof line, fp) == nullptr)
            break;
        if (is_marker_line(line))
            return start;
    }
    // Without a marker the data is in write order, and the end of the file is returned as the
    // place where writing continues.
    if (std::fseek(fp, 0, SEEK_END) != 0)
        return -1;
    return std::ftell(fp);
}

// The length is ignored, so msg must be terminated, and a null msg writes the prefix alone.
void slogfil_write(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line,
                   int32_t /*len: the text is terminated*/, const char* msg)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    write_line(lc, logType, logTypeText, srcFile, line, msg);
}

void slogfil_close(log_ctrl* lc)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    if (lc->fp != nullptr) {
        if (std::fclose(lc->fp) != 0) {
            int err = errno;
            std::fprintf(stderr, "\n *** LOG FILE CLOSE PROBLEM (%s) : %s\n", file_name(lc),
                         os::error_text(err).c_str());
        }
        // The stream is gone even when closing failed; the next line opens the file anew.
        lc->fp = nullptr;
    }
    // The open state is cleared even when no stream existed, so the next line reopens the file.
    lc->fileState &= ~FIL_STATE_OPEN;
}

namespace {
// Runs a copy with the live file closed, then reopens it where writing stood.
int copy_suspended(log_ctrl* lc, const char* dest, int (*copy)(log_ctrl*, const char*))
{
    // The copy reads the file by its name while the live stream is closed, so everything written
    // so far is in the file. Writing resumes at the same position afterwards.
    if (lc == nullptr || dest == nullptr)
        return 1;
    SLOG_GUARD();
    int64_t pos = suspend_file(lc);
    int rc = copy(lc, dest);
    resume_file(lc, pos);
    return rc;
}
} // namespace

int slogfil_copy(log_ctrl* lc, const char* dest)
{
    return copy_suspended(lc, dest, copy_plain);
}

int slogfil_copy_ordered(log_ctrl* lc, const char* dest)
{
    return copy_suspended(lc, dest, copy_ordered);
}

int slogfil_delete(log_ctrl* lc)
{
    if (lc == nullptr)
        return 1;
    SLOG_GUARD();
    // Closing first clears the open state, so a later line creates the file anew.
    slogfil_close(lc);
    return std::remove(file_name(lc)) == 0 ? 0 : 1;
}

// The 24-character local date and time text and a line break, as "Mon Dec 14 09:01:30 2026\n".
// Written by hand so the names stay English whatever the process locale.
void slogfil_banner_time(char* buf, size_t size)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    int millis = 0;
    os::local_time(tm, millis);
    // The modulo keeps out-of-range fields inside the name tables: a tm_wday of -1 gives (-1 + 7)
    // % 7 = 6, "Sat". "%3d" pads the day, for example "Dec  9".
    std::snprintf(buf, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[(tm.tm_wday % 7 + 7) % 7],
                  months[(tm.tm_mon % 12 + 12) % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
}

int slogfil_end(log_ctrl* lc)
{
    char sliName[SLOGFIL_MAX_PATH + 1];
    if (slogfil_sli_name(lc, sliName, sizeof sliName) != 0)
        return 1;
    // "w+" replaces any earlier content. wrapPos changes only while wiping in a wrapped file, so
    // otherwise the block's current value is written.
    FILE* fp = std::fopen(sliName, "w+");
    if (fp == nullptr)
        return 1;
    std::fprintf(fp, "%" PRId32, lc->wrapPos);
    return std::fclose(fp) != 0 ? 1 : 0;
}

void slogfil_register()
{
    // The object is static, so the registered pointer stays valid, and registering again passes
    // the same object.
    static constexpr slog_sink sink{slogfil_write, nullptr, nullptr, slogfil_end, nullptr};
    slog_register_sink(SLOG_SINK_FILE, &sink);
}
