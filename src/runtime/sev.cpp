// Software event trace: the binary ring trace file, trace points and
// triggers, and stopping.
#include "runtime/sev.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "runtime/sev_internal.h"

namespace sev_detail {
// Cleared by stop_locked before the trace file is closed; trace points read it through
// sev_trace_enabled() without taking the SEV lock.
std::atomic<bool> trace_on{false};
std::atomic<bool> watch_on{false};
} // namespace sev_detail

namespace sev_internal {

// Feature bits; stop_locked swaps them to 0 in one exchange and tests F_SERIALIZE on the old value
// it gets back.
std::atomic<uint32_t> g_features{0};
// Starts with every bit set; sev_read_config replaces it only when the file holds a valid
// TraceMask line.
std::atomic<uint32_t> g_traceMask{0xFFFFFFFFu};

// Mirrors State::enabled for readers that do not take the lock; sev_enabled() returns it and
// stop_locked clears it.
std::atomic<bool> g_sevEnabled{false};

State& st()
{
    // Made on first use and never destroyed: the watcher thread and trace points
    // on other threads may still run while the process ends.
    alignas(State) static unsigned char storage[sizeof(State)];
    // This local static is initialised once, even when several threads make the first call
    // together.
    static State* const s = ::new (static_cast<void*>(storage)) State();
    return *s;
}

namespace {
// Counts the Guards alive on this thread; it is raised only after the lock is taken and lowered
// before it is released, so a value above 0 means this thread holds the SEV lock.
thread_local int tl_sevDepth = 0;
}

Guard::Guard()
{
    st().sevLock.lock();
    ++tl_sevDepth;
}

Guard::~Guard()
{
    --tl_sevDepth;
    st().sevLock.unlock();
}

// finish_watcher uses this so it does not wait for the watcher while the caller holds the lock the
// watcher needs.
bool holds_sev_lock()
{
    return tl_sevDepth > 0;
}

// Returns the text after the last '/', ':', '\\' or ']': "src/runtime/sev.cpp" gives "sev.cpp" and
// "C:\\x\\y.c" gives "y.c"; a path ending in a separator gives "", and null gives "".
const char* base_name(const char* path)
{
    if (path == nullptr)
        return "";
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == ':' || *p == '\\' || *p == ']')
            base = p + 1;
    return base;
}

// Copies at most size - 1 characters and always terminates dst unless size is 0; a null src gives
// an empty string. With size 4 and "abcdef", dst becomes "abc".
void copy_cut(char* dst, size_t size, const char* src)
{
    if (size == 0)
        return;
    size_t n = 0;
    if (src != nullptr)
        while (n + 1 < size && src[n] != '\0')
            ++n;
    if (n > 0)
        std::memcpy(dst, src, n);
    dst[n] = '\0';
}

namespace {

// Source file named in the pause and resume marker records that pause_locked writes.
const char* const thisFileName = __FILE__;

// ---------------------------------------------------------------- trace file layout
constexpr int32_t RECORD_SIZE = 224;
// header_bytes fills 24 of these 32 bytes; the rest stay zero.
constexpr int32_t HEADER_SIZE = 32;
// Each description entry is a 4-byte code followed by this many text bytes, so DESC_SIZE = 4 + 260
// * 36 = 9364 for the 36 entries below.
constexpr int32_t DESC_TEXT_SIZE = 256;

struct Description {
    uint32_t code;
    const char* text;
};

// The record codes and their format texts, in file order; the last is the end entry.
constexpr Description descriptions[] = {
    {0x1, "Exception, %d"},
    {0x80000002, "Enter, %d"},
    {0x40000003, "Exit, %d"},
    {0x40000005, "Exit Success, %d"},
    {0x40000004, "Exit Failure, %d"},
    {0x6, "Call, %d"},
    {0x7, "Back, %d"},
    {0x8, "Started Thread, 0x%08x"},
    {0x80000009, "Start Wait, %d"},
    {0x4000000a, "Wait Done, %d"},
    {0x8000000b, "Start, %d"},
    {0xc, "Middle, %d"},
    {0x4000000d, "End, %d"},
    {0xe, "Started Thread Watcher, 0x%08x"},
    {0xf, "Started Thread Watch, 0x%08x"},
    {0x10, "Stopped Thread Watch, 0x%08x"},
    {0x11, "Started Mutex Watch, 0x%08x"},
    {0x12, "Stopped Mutex Watch, 0x%08x"},
    {0x80000013, "Get Mutex Start, 0x%08x"},
    {0x40000014, "Release Mutex Done, 0x%08x"},
    {0x15, "Start Serial Mutex access,"},
    {0x16, "End Serial Mutex access,"},
    {0x17, "Started Event Watch, 0x%08x"},
    {0x18, "Stopped Event Watch, 0x%08x"},
    {0x80000019, "Wait Event Start, 0x%08x"},
    {0x4000001a, "Wait Event End, 0x%08x"},
    {0x1b, "Thread Heartbeat, 0x%08x"},
    {0x1c, "Thread Terminate Issue, 0x%08x"},
    {0x1d, "Thread Terminate with Mutex Issue, 0x%08x"},
    {0x1e, "Thread Hang Issue, 0x%08x"},
    {0x1f, "Thread Deadlock Issue,Peer: 0x%08x"},
    {0x20, "Text, %d"},
    {0x22, ">>> TRIGGER <<<, %d"},
    {0x23, "Timing, %d"},
    {0x64, "Other, %d"},
    {0x0, ""},
};
constexpr int32_t DESC_ENTRIES = static_cast<int32_t>(sizeof descriptions / sizeof descriptions[0]);
constexpr int32_t DESC_SIZE = 4 + (4 + DESC_TEXT_SIZE) * DESC_ENTRIES;
// Offset of the first ring slot: 32 + 9364 = 9396; slot k starts at 9396 + 224 * k.
constexpr int32_t FIRST_RECORD = HEADER_SIZE + DESC_SIZE;
// The largest ring that keeps the file under 2^31 - 1 bytes.
constexpr int32_t MAX_CAPACITY = (2147483647 - DESC_SIZE - HEADER_SIZE) / RECORD_SIZE;
static_assert(DESC_SIZE == 9364);
static_assert(MAX_CAPACITY == 9586938);

// Header error flags.
constexpr int32_t ERR_REOPEN = 0x1;
// These bits accumulate in TraceFile::flags and are written into every header; only
// create_trace_locked resets them.
constexpr int32_t ERR_SEEK = 0x2;
constexpr int32_t ERR_WRITE = 0x8;
constexpr int32_t ERR_CLOSE = 0x10;

// Low byte first, so the file is little-endian whatever the host's byte order.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Header layout, all 32-bit little-endian: record size at 0, description block size at 4, ring
// capacity at 8, records stored at 12, file offset of the oldest record at 16 and error flags at
// 20.
void header_bytes(const TraceFile& t, uint8_t* out)
{
    std::memset(out, 0, HEADER_SIZE);
    put32(out + 0, RECORD_SIZE);
    put32(out + 4, DESC_SIZE);
    put32(out + 8, static_cast<uint32_t>(t.capacity));
    put32(out + 12, static_cast<uint32_t>(t.stored));
    put32(out + 16, static_cast<uint32_t>(t.oldest));
    put32(out + 20, static_cast<uint32_t>(t.flags));
}

struct Stamp {
    uint16_t fields[8]; // year, month, day of week, day, hour, minute, second, ms
};

Stamp now_stamp()
{
    std::tm tm{};
    int ms = 0;
    // os::local_time fills tm and the milliseconds; tm_year counts from 1900 and tm_mon from 0,
    // hence the +1900 and +1 below.
    os::local_time(tm, ms);
    return Stamp{{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
                  static_cast<uint16_t>(tm.tm_wday), static_cast<uint16_t>(tm.tm_mday),
                  static_cast<uint16_t>(tm.tm_hour), static_cast<uint16_t>(tm.tm_min), static_cast<uint16_t>(tm.tm_sec),
                  static_cast<uint16_t>(ms)}};
}

// fileBase is already a base name.
void build_record(uint8_t* rec, int32_t code, int32_t value, const Stamp& stamp, const char* text, int32_t line,
                  const char* fileBase, uint32_t threadId)
{
    // Record layout: code at 0, value at 4, the eight 16-bit stamp fields at 8 to 23, text in 128
    // bytes at 24 (127 characters at most), line at 152, file base name in 64 bytes at 156 and
    // thread id at 220; the memset leaves unused bytes zero.
    std::memset(rec, 0, RECORD_SIZE);
    put32(rec + 0, static_cast<uint32_t>(code));
    put32(rec + 4, static_cast<uint32_t>(value));
    for (int i = 0; i < 8; ++i)
        put16(rec + 8 + 2 * i, stamp.fields[i]);
    copy_cut(reinterpret_cast<char*>(rec + 24), 128, text);
    put32(rec + 152, static_cast<uint32_t>(line));
    copy_cut(reinterpret_cast<char*>(rec + 156), 64, fileBase);
    put32(rec + 220, threadId);
}

// Rewrites the header; a failure sets its flag. False on failure.
bool write_header(TraceFile& t)
{
    // The header sits at offset 0, so the position must move back from the record just written;
    // the next record write seeks to writePos again.
    if (std::fseek(t.fp, 0, SEEK_SET) != 0) {
        t.flags |= ERR_SEEK;
        return false;
    }
    uint8_t hdr[HEADER_SIZE];
    header_bytes(t, hdr);
    if (std::fwrite(hdr, HEADER_SIZE, 1, t.fp) != 1) {
        t.flags |= ERR_WRITE;
        return false;
    }
    return true;
}

bool open_for_update(TraceFile& t)
{
    // "r+b" keeps the existing contents, unlike the "w+b" used at creation, so reopening after a
    // close keeps the records already written.
    t.fp = std::fopen(t.path.c_str(), "r+b");
    if (t.fp == nullptr)
        return false;
    // Unbuffered, so each fwrite is passed on at once rather than held in a stdio buffer.
    std::setvbuf(t.fp, nullptr, _IONBF, 0);
    return true;
}

int64_t ring_end(const TraceFile& t)
{
    return FIRST_RECORD + static_cast<int64_t>(t.capacity) * RECORD_SIZE;
}

// Moves on by one record and wraps to the first slot at the ring's end. With capacity 2 the ring
// ends at 9396 + 448 = 9844, so from 9620 the next offset is 9844, which is not below the end, and
// wraps to 9396.
int32_t next_slot(const TraceFile& t, int32_t pos)
{
    int64_t next = static_cast<int64_t>(pos) + RECORD_SIZE;
    return next >= ring_end(t) ? FIRST_RECORD : static_cast<int32_t>(next);
}

// Caller holds the SEV lock. force: written even while paused.
int write_record_locked(const uint8_t* rec, bool force)
{
    State& s = st();
    TraceFile& t = s.trace;
    // Returns 1 once tracing has stopped; a paused trace, or one without a file, returns 0: the
    // record is dropped but this does not count as a failure.
    if (!s.tracing || t.closedForGood)
        return 1;
    if (s.paused && !force)
        return 0;
    if (t.noFile)
        return 0;
    // fp is null only after an earlier close (closeAfterWrite, clone, close_trace_locked or a
    // failed creation), and the file is then reopened here.
    if (t.fp == nullptr && !open_for_update(t)) {
        t.flags |= ERR_REOPEN;
        return 1;
    }
    int rc = 0;
    if (std::fseek(t.fp, t.writePos, SEEK_SET) != 0) {
        t.flags |= ERR_SEEK;
        rc = 1;
    } else if (std::fwrite(rec, RECORD_SIZE, 1, t.fp) != 1) {
        t.flags |= ERR_WRITE;
        rc = 1;
    } else {
        // While the ring fills, stored grows; once it is full, each new record overwrites the
        // oldest slot, so oldest moves along behind writePos. With capacity 3, the fourth record
        // goes to 9396 and oldest moves from 9396 to 9620.
        t.writePos = next_slot(t, t.writePos);
        if (t.stored < t.capacity)
            ++t.stored;
        else
            t.oldest = next_slot(t, t.oldest);
    }
    // The header is rewritten even after a failed seek or write, so the error flags set above
    // reach the file.
    if (!write_header(t))
        rc = 1;
    if (t.flush && std::fflush(t.fp) != 0) {
        t.flags |= ERR_WRITE;
        rc = 1;
    }
    // Closing after each record leaves the file complete on disk between records; the next write
    // reopens it.
    if (t.closeAfterWrite) {
        if (std::fclose(t.fp) != 0) {
            t.flags |= ERR_CLOSE;
            rc = 1;
        }
        t.fp = nullptr;
    }
    return rc;
}

} // namespace

// Caller holds the SEV lock. Sets up the ring and, unless no file is wanted,
// creates the file with its header and description block.
int create_trace_locked(const std::string& path)
{
    State& s = st();
    TraceFile& t = s.trace;
    // Resetting the whole TraceFile clears stored, flags and closedForGood left over from any
    // earlier trace.
    t = TraceFile{};
    t.path = path;
    t.noFile = s.set.traceNoFile;
    t.closeAfterWrite = s.set.traceCloseAfterWrite;
    t.flush = s.set.traceFlush;
    // A limit of 0 or below, or one at or above MAX_CAPACITY, gives the largest ring: 1000 stays
    // 1000, and 0 becomes 9586938.
    t.capacity =
        (s.set.traceMaxEvents > 0 && s.set.traceMaxEvents < MAX_CAPACITY) ? s.set.traceMaxEvents : MAX_CAPACITY;
    t.oldest = FIRST_RECORD;
    t.writePos = FIRST_RECORD;
    // Without a file the ring values are still set, but write_record_locked drops every record.
    if (t.noFile)
        return 0;

    // "w+b" truncates any earlier file of that name; the ring area is not written here but grows
    // as records land in their slots.
    t.fp = std::fopen(path.c_str(), "w+b");
    if (t.fp == nullptr)
        return 1;
    std::setvbuf(t.fp, nullptr, _IONBF, 0);
    // Header and description block are built in one 9396-byte buffer and written with one fwrite;
    // the header written now says 0 records stored.
    uint8_t block[HEADER_SIZE + DESC_SIZE] = {};
    header_bytes(t, block);
    uint8_t* p = block + HEADER_SIZE;
    // Description block: the entry count, then each code and its text, cut to 255 characters and
    // zero-padded to 256 bytes.
    put32(p, static_cast<uint32_t>(DESC_ENTRIES));
    p += 4;
    for (const Description& d : descriptions) {
        put32(p, d.code);
        copy_cut(reinterpret_cast<char*>(p + 4), DESC_TEXT_SIZE, d.text);
        p += 4 + DESC_TEXT_SIZE;
    }
    bool ok = std::fwrite(block, sizeof block, 1, t.fp) == 1;
    if (ok && t.flush)
        ok = std::fflush(t.fp) == 0;
    // On failure the file is closed and fp left null, so a later record write tries to reopen it
    // with "r+b".
    if (!ok || t.closeAfterWrite) {
        ok = std::fclose(t.fp) == 0 && ok;
        t.fp = nullptr;
    }
    return ok ? 0 : 1;
}

void close_trace_locked()
{
    // The fclose result is not checked and closedForGood stays false, so a later record write can
    // reopen the file.
    TraceFile& t = st().trace;
    if (t.fp != nullptr) {
        std::fclose(t.fp);
        t.fp = nullptr;
    }
}

// Caller holds the SEV lock.
int clone_locked()
{
    State& s = st();
    TraceFile& t = s.trace;
    // Cloning needs a running trace that has a file; with TraceMaxClones at 0 or below the number
    // of clones is unlimited.
    if (!s.tracing || t.closedForGood || t.noFile)
        return 1;
    if (s.set.traceMaxClones > 0 && s.clones >= s.set.traceMaxClones)
        return 1;
    char suffix[16];
    // Clone numbers start at 01: for the path "trace.sev", the first clone is "trace.sev_01" and
    // the second "trace.sev_02".
    std::snprintf(suffix, sizeof suffix, "_%02d", s.clones + 1);
    std::string dest = t.path + suffix;
    if (dest.size() > static_cast<size_t>(SEV_MAX_PATH))
        return 1;
    // The counter rises before the copy, so a copy that fails still uses up its number and counts
    // against the limit.
    ++s.clones;

    int rc = 0;
    // The trace handle is closed first, so the copy reads the file from the start through its own
    // handle.
    if (t.fp != nullptr) {
        if (std::fclose(t.fp) != 0) {
            t.flags |= ERR_CLOSE;
            rc = 1;
        }
        t.fp = nullptr;
    }
    std::FILE* in = std::fopen(t.path.c_str(), "rb");
    std::FILE* out = in ? std::fopen(dest.c_str(), "wb") : nullptr;
    if (in == nullptr || out == nullptr) {
        rc = 1;
    } else {
        // Copies in 1000-byte chunks until fread returns 0; a short write ends the copy early with
        // result 1.
        char buf[1000];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
            if (std::fwrite(buf, 1, n, out) != n) {
                rc = 1;
                break;
            }
        if (std::ferror(in))
            rc = 1;
    }
    if (out != nullptr && std::fclose(out) != 0)
        rc = 1;
    if (in != nullptr)
        std::fclose(in);

    // The trace starts again empty.
    if (!open_for_update(t)) {
        t.flags |= ERR_REOPEN;
        return 1;
    }
    // Only the header is reset: the old records stay in the file's bytes, but with stored at 0 a
    // reader sees an empty ring, and new records overwrite them from the first slot.
    t.stored = 0;
    t.oldest = FIRST_RECORD;
    t.writePos = FIRST_RECORD;
    if (!write_header(t))
        rc = 1;
    // The file is left closed; the next record write reopens it.
    if (std::fclose(t.fp) != 0) {
        t.flags |= ERR_CLOSE;
        rc = 1;
    }
    t.fp = nullptr;
    return rc;
}

// A field at 0 or below, or an empty file name, matches anything, so a limit of exactly 0 cannot
// be set. Code 32 with minValue 5 and maxValue 0 matches code-32 records with value 7 from any
// file and line, but not those with value 3. The file is compared case-sensitively with the
// record's base name.
bool trigger_matches(const SEV_TRIGGER& t, int32_t code, int32_t value, int32_t line, const char* fileBase)
{
    if (t.code > 0 && t.code != code)
        return false;
    if (t.maxValue > 0 && value > t.maxValue)
        return false;
    if (t.minValue > 0 && value < t.minValue)
        return false;
    if (t.line > 0 && t.line != line)
        return false;
    if (t.file[0] != '\0' && std::strcmp(t.file, fileBase) != 0)
        return false;
    return true;
}

// The pause marker is written before paused is set, and the resume marker after it is cleared,
// because a non-forced write is dropped while paused; this way both markers reach the file.
void pause_locked(bool pause)
{
    State& s = st();
    if (!s.tracing)
        return;
    if (pause) {
        trace_locked(REC_TEXT, 5, ">>> PAUSE TRACE <<<", thisFileName, __LINE__);
        s.paused = true;
    } else {
        s.paused = false;
        trace_locked(REC_TEXT, 5, ">>> RESUME TRACE <<<", thisFileName, __LINE__);
    }
}

int trace_locked(int32_t code, int32_t value, const char* text, const char* srcFile, int line)
{
    State& s = st();
    if (!s.tracing)
        return 1;
    // One stamp and one thread id serve the record and every trigger record it causes, so they all
    // carry the same time.
    const Stamp stamp = now_stamp();
    const uint32_t tid = os::current_thread_id();
    char fileBase[64];
    copy_cut(fileBase, sizeof fileBase, base_name(srcFile));
    uint8_t rec[RECORD_SIZE];
    build_record(rec, code, value, stamp, text, line, fileBase, tid);
    // Written before the triggers are checked, so the record that fires a trigger comes before its
    // trigger record; the result returned is this write's, whatever the trigger writes do.
    const int rc = write_record_locked(rec, false);

    bool stop = false;
    bool crash = false;
    int32_t cloneBy = -1;
    // Triggers are checked in table order against the record's own fields; PAUSE and RESUME take
    // effect at once, so the last matching one decides the paused state.
    for (int32_t i = 0; i < s.triggerCount; ++i) {
        const SEV_TRIGGER& t = s.triggers[i];
        if (!trigger_matches(t, code, value, line, fileBase))
            continue;
        build_record(rec, REC_TRIGGER, i, stamp, "", 0, "", tid);
        // Trigger records go straight to write_record_locked, not through trace_locked, so they
        // cannot fire triggers themselves; force makes them appear even while paused.
        write_record_locked(rec, true);
        switch (t.action) {
        case SEV_TRIGGER_PAUSE:
            s.paused = true;
            break;
        case SEV_TRIGGER_RESUME:
            s.paused = false;
            break;
        case SEV_TRIGGER_STOP:
            // Stop is skipped once a crash trigger has matched; the crash path stops the trace
            // anyway.
            if (!crash)
                stop = true;
            break;
        case SEV_TRIGGER_CRASH:
            crash = true;
            break;
        default:
            break;
        }
        // Only the last matching trigger with clone set is recorded, and the copy happens once,
        // after the loop.
        if (t.clone != 0)
            cloneBy = i;
    }
    if (cloneBy >= 0) {
        build_record(rec, REC_TRIGGER, cloneBy, stamp, ">>> CLONED <<<", 0, "", tid);
        write_record_locked(rec, true);
        // The clone marker is written before the copy, so it is the last record in the cloned
        // file; the live trace then starts empty.
        clone_locked();
    }
    if (stop || crash) {
        os::ThreadHandle watcher;
        uint32_t watcherId = 0;
        // This thread holds the SEV lock, so finish_watcher does not wait for the watcher here; it
        // only closes the handle.
        stop_locked(false, watcher, watcherId);
        finish_watcher(watcher, watcherId);
        // abort comes after stop_locked, so the trace file is already closed when the process
        // ends.
        if (crash)
            std::abort();
    }
    return rc;
}

int tracef_locked(int32_t code, int32_t value, const char* srcFile, int line, const char* fmt, ...)
{
    // Tested first so nothing is formatted while tracing is off; vsnprintf cuts the text to 127
    // characters.
    if (!st().tracing)
        return 1;
    char text[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return trace_locked(code, value, text, srcFile, line);
}

int stop_locked(bool remove, os::ThreadHandle& watcher, uint32_t& watcherId)
{
    State& s = st();
    // A second stop returns 1 and changes nothing.
    if (!s.enabled)
        return 1;
    // The flags are cleared first, so trace points and hooks that test them without the lock stop
    // coming in.
    s.enabled = false;
    g_sevEnabled.store(false, std::memory_order_relaxed);
    const uint32_t features = g_features.exchange(0, std::memory_order_acq_rel);
    sev_detail::trace_on.store(false, std::memory_order_relaxed);
    // With serialised locking, threads inside traced locks must still reach the
    // release hooks to leave the serialising lock, so those stay called.
    if ((features & F_SERIALIZE) == 0)
        sev_detail::watch_on.store(false, std::memory_order_relaxed);

    int rc = 0;
    // The watcher is told to stop, and its handle moves to the caller, who must wait for it
    // through finish_watcher after releasing the SEV lock.
    if (s.watcherRunning) {
        s.watcherRunning = false;
        s.watcherStop = true;
        s.wake->set();
        watcher = s.watcher;
        watcherId = s.watcherId;
        s.watcher = os::ThreadHandle();
    }
    if (s.tracing) {
        TraceFile& t = s.trace;
        if (t.fp != nullptr) {
            if (std::fclose(t.fp) != 0)
                rc = 1;
            t.fp = nullptr;
        }
        // With no file there is nothing to remove; a failed close or remove makes the result 1,
        // but the trace is shut either way.
        if (remove && !t.noFile && std::remove(t.path.c_str()) != 0)
            rc = 1;
        // closedForGood makes write_record_locked and clone_locked refuse from now on instead of
        // reopening the file.
        t.closedForGood = true;
        s.tracing = false;
        s.paused = false;
    }
    return rc;
}

void finish_watcher(os::ThreadHandle& watcher, uint32_t watcherId)
{
    if (watcher.is_null())
        return;
    // The watcher takes the SEV lock in its pass, and cannot wait for itself:
    // in those cases it is let go and ends after its current pass.
    if (!holds_sev_lock() && os::current_thread_id() != watcherId)
        watcher.wait(os::INFINITE_WAIT);
    // The handle is closed in every case, including the ones where the thread was not waited for.
    watcher.close();
}

} // namespace sev_internal

using namespace sev_internal;

// ---------------------------------------------------------------- entry points
int sev_stop(bool remove)
{
    os::ThreadHandle watcher;
    uint32_t watcherId = 0;
    int rc;
    {
        Guard g;
        rc = stop_locked(remove, watcher, watcherId);
    }
    // The wait happens after the Guard's scope ends; waiting inside it would block the watcher,
    // which takes the lock in its pass.
    finish_watcher(watcher, watcherId);
    return rc;
}

void sev_pause_trace(bool pause)
{
    Guard g;
    pause_locked(pause);
}

int sev_clone_trace()
{
    Guard g;
    return clone_locked();
}

int sev_trace(int32_t code, int32_t value, const char* text, const char* srcFile, int line)
{
    Guard g;
    return trace_locked(code, value, text, srcFile, line);
}

bool sev_enabled()
{
    // A relaxed load without the lock, so it may briefly show the old value while sev_stop runs on
    // another thread.
    return g_sevEnabled.load(std::memory_order_relaxed);
}

uint32_t sev_trace_mask()
{
    return g_traceMask.load(std::memory_order_relaxed);
}

int sev_trigger_count()
{
    Guard g;
    return st().triggerCount;
}

bool sev_get_trigger(int index, SEV_TRIGGER* out)
{
    Guard g;
    State& s = st();
    // Returns false for a null out or an index outside 0 to triggerCount - 1; the copy is made
    // under the lock, so sev_read_config cannot replace the table during it.
    if (out == nullptr || index < 0 || index >= s.triggerCount)
        return false;
    *out = s.triggers[index];
    return true;
}
