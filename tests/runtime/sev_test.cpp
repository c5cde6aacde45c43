// Software event trace: the configuration file, the binary ring trace file,
// triggers, pause and resume, cloning and stopping. SEV starts once per
// process; every test case runs in a process and directory of its own.
#include "runtime/sev.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_sev_test {

namespace {

// ---------------------------------------------------------------- helpers
void write_file(const std::string& name, const std::string& text)
{
    // Truncates, so each configuration written by read_cfg replaces the previous one.
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << text;
}

std::vector<uint8_t> read_bytes(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Writes the text under SEV_CONFIG_FILE but reads "./HoltarSev.cfg", so the two names must match.
// The "./" argument is the prefix the reader puts before the trace file name.
int read_cfg(const std::string& text, SEV_SETTINGS& s)
{
    write_file(SEV_CONFIG_FILE, text);
    return sev_read_config("./HoltarSev.cfg", "./", &s);
}

// Every field, so that a comparison shows what differs.
std::string describe(const SEV_SETTINGS& s)
{
    std::ostringstream o;
    o << "sev=" << s.sevEnabled << " trace=" << s.traceEnabled << " paused=" << s.tracePaused
      << " unique=" << s.traceMakeUnique << " file='" << s.traceFile << "' maxEvents=" << s.traceMaxEvents
      << " maxClones=" << s.traceMaxClones << " noFile=" << s.traceNoFile << " closeAfter=" << s.traceCloseAfterWrite
      << " flush=" << s.traceFlush << " removeOnStop=" << s.traceRemoveOnStop << " watcher=" << s.threadWatcherEnabled
      << " maxThreads=" << s.threadWatcherMaxThreads << " sleep=" << s.threadWatcherSleepTime
      << " detector=" << s.deadlockDetectorEnabled << " serialize=" << s.deadlockDetectorSerialize
      << " predictor=" << s.deadlockPredictor << " maxMutex=" << s.deadlockPredictorMaxMutex
      << " maxPairs=" << s.deadlockPredictorMaxPairs << " noMutexHold=" << s.eventNoMutexHold
      << " events=" << s.eventWatcherEnabled << " maxEvents=" << s.eventWatcherMaxEvents
      << " eventTimeout=" << s.eventWatcherEventTimeout << " aTerminated=" << s.actionThreadTerminated
      << " aTimeout=" << s.actionThreadTimeout << " aDeadlock=" << s.actionDeadlockDetected
      << " aDangerous=" << s.actionDangerousMutex
      << " builtinResolver=" << (s.issueResolver == sev_builtin_issue_resolver);
    return o.str();
}

// Baseline for the expected settings: a fresh SEV_SETTINGS with the built-in resolver, which is
// the state the reader must leave before it applies any line.
SEV_SETTINGS zeroed()
{
    SEV_SETTINGS s;
    s.issueResolver = sev_builtin_issue_resolver;
    return s;
}

// Little-endian read. at() throws on a short file, so a read past the end fails the test instead
// of reading stray memory.
uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

uint16_t get16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// Reads a zero-padded fixed-width field up to its first zero, or all size bytes if it has none.
std::string get_text(const std::vector<uint8_t>& b, size_t at, size_t size)
{
    std::string s;
    for (size_t i = 0; i < size && b.at(at + i) != 0; ++i)
        s += static_cast<char>(b.at(at + i));
    return s;
}

// Offset of the first record: a 32-byte header, then a description block of a 4-byte count plus 36
// entries of 260 bytes (4 for the code and 256 for the text), which is 9364 bytes.
constexpr size_t FIRST_RECORD = 32 + 9364;

struct Record {
    uint32_t code;
    int32_t value;
    uint16_t time[8];
    std::string text;
    int32_t line;
    std::string file;
    uint32_t thread;
};

Record record_at(const std::vector<uint8_t>& b, size_t at)
{
    Record r{};
    r.code = get32(b, at);
    r.value = static_cast<int32_t>(get32(b, at + 4));
    for (int i = 0; i < 8; ++i)
        r.time[i] = get16(b, at + 8 + 2 * i);
    r.text = get_text(b, at + 24, 128);
    r.line = static_cast<int32_t>(get32(b, at + 152));
    r.file = get_text(b, at + 156, 64);
    r.thread = get32(b, at + 220);
    return r;
}

struct Trace {
    std::vector<uint8_t> bytes;
    uint32_t capacity = 0, stored = 0, oldest = 0, flags = 0;
    std::vector<Record> records; // oldest first
};

// Header words at offsets 8 to 20 hold the capacity, the stored count, the byte offset of the
// oldest record and the flags. Records are read from the oldest onward, wrapping at the ring's
// end. For example, with capacity 3 and the oldest at FIRST_RECORD+448, the next offset
// FIRST_RECORD+672 reaches the end and wraps to FIRST_RECORD.
Trace read_trace(const std::string& name)
{
    Trace t;
    t.bytes = read_bytes(name);
    // A missing or truncated file yields an empty Trace, so size checks fail instead of throwing.
    if (t.bytes.size() < FIRST_RECORD)
        return t;
    t.capacity = get32(t.bytes, 8);
    t.stored = get32(t.bytes, 12);
    t.oldest = get32(t.bytes, 16);
    t.flags = get32(t.bytes, 20);
    size_t at = t.oldest;
    for (uint32_t i = 0; i < t.stored; ++i) {
        t.records.push_back(record_at(t.bytes, at));
        at += 224;
        if (at >= FIRST_RECORD + static_cast<size_t>(t.capacity) * 224)
            at = FIRST_RECORD;
    }
    return t;
}

// In a void helper a failed ASSERT returns only from the helper, and the calling test goes on.
void start_sev(const std::string& cfg)
{
    SEV_SETTINGS s;
    ASSERT_EQ(read_cfg(cfg, s), 0);
    ASSERT_EQ(sev_init(&s), 0);
}

const std::string baseCfg = "SevEnable=On\nTraceEnable=On\nTraceFile=trace.sev\n";

// ---------------------------------------------------------------- configuration file
struct CfgCase {
    const char* name;
    std::string text;
    int rc;
    // A null expect means every field keeps its zeroed value, which is what a failed file must
    // leave.
    std::function<void(SEV_SETTINGS&)> expect; // fills the expected settings (from zeroed)
};

TEST(SevConfig, Cases)
{
    // The return code is that of the last line: a failing earlier line does not change it, while a
    // failing last line fails the file and zeroes everything. Switches that depend on SevEnable or
    // the thread watcher only take effect when those are already on at that point in the file.
    const CfgCase cases[] = {
        {"only SevEnable", "SevEnable=On\n", 0, [](SEV_SETTINGS& e) { e.sevEnabled = true; }},
        {"last line invalid switch zeroes all", "SevEnable=On\nTraceFile=x.sev\nTraceEnable=Yes\n", 1, nullptr},
        {"trace before SevEnable stays off", "TraceEnable=On\nSevEnable=On\n", 0,
         [](SEV_SETTINGS& e) { e.sevEnabled = true; }},
        {"SevEnable Off clears trace and watcher",
         "SevEnable=On\nTraceEnable=On\nThreadWatcherEnable=On\nEventWatcherEnable=On\nSevEnable=Off\n", 0,
         [](SEV_SETTINGS& e) { e.eventWatcherEnabled = true; }},
        {"watchers need SevEnable", "ThreadWatcherEnable=On\nEventWatcherEnable=On\nSevEnable=On\n", 0,
         [](SEV_SETTINGS& e) { e.sevEnabled = true; }},
        {"detector needs the thread watcher", "SevEnable=On\nDeadlockDetectorEnable=On\n", 0,
         [](SEV_SETTINGS& e) { e.sevEnabled = true; }},
        {"detector after the thread watcher", "SevEnable=On\nThreadWatcherEnable=On\nDeadlockDetectorEnable=On\n", 0,
         [](SEV_SETTINGS& e) {
             e.sevEnabled = true;
             e.threadWatcherEnabled = true;
             e.deadlockDetectorEnabled = true;
         }},
        {"other switches and integers",
         "TracePaused=On\nTraceMakeUnique=On\nTraceNoFile=On\nTraceCloseAfterWrite=On\nTraceFlush=On\n"
         "TraceRemoveOnStop=On\nDeadlockDetectorSerialize=On\nDeadlockPredictor=On\n"
         "DeadlockDetectorEventNoMutexHold=On\nTraceMaxEvents=12\nTraceMaxClones=3\nThreadWatcherMaxThreads=-4\n"
         "ThreadWatcherSleepTime=250\nDeadlockPredictorMaxMutex=7\nDeadlockPredictorMaxPairs=9\n"
         "EventWatcherMaxEvents=11\nEventWatcherEventTimeout=99999999999\n",
         0,
         [](SEV_SETTINGS& e) {
             e.tracePaused = e.traceMakeUnique = e.traceNoFile = e.traceCloseAfterWrite = e.traceFlush = true;
             e.traceRemoveOnStop = e.deadlockDetectorSerialize = e.deadlockPredictor = e.eventNoMutexHold = true;
             e.traceMaxEvents = 12;
             e.traceMaxClones = 3;
             e.threadWatcherMaxThreads = -4;
             e.threadWatcherSleepTime = 250;
             e.deadlockPredictorMaxMutex = 7;
             e.deadlockPredictorMaxPairs = 9;
             e.eventWatcherMaxEvents = 11;
             // 99999999999 does not fit in 32 bits and is clamped to INT32_MAX.
             e.eventWatcherEventTimeout = INT32_MAX;
         }},
        {"action words, unknown word is crash",
         "IssueActionThreadTerminated=StopWatch\nIssueActionThreadTimeout=None\n"
         "IssueActionDeadlockDetected=Abort\nIssueActionDangerousMutex=Exit\n",
         0,
         [](SEV_SETTINGS& e) {
             e.actionThreadTerminated = SEV_ACTION_STOP_WATCH;
             e.actionThreadTimeout = SEV_ACTION_NONE;
             // Besides "Crash", any word the reader does not know, such as "Abort", maps to the
             // crash action.
             e.actionDeadlockDetected = SEV_ACTION_CRASH;
             e.actionDangerousMutex = SEV_ACTION_EXIT;
         }},
        {"Crash action word", "IssueActionDeadlockDetected=Crash\n", 0,
         [](SEV_SETTINGS& e) { e.actionDeadlockDetected = SEV_ACTION_CRASH; }},
        {"trace file gets the directory prefix", "TraceFile=t.sev\n", 0,
         [](SEV_SETTINGS& e) { std::snprintf(e.traceFile, sizeof e.traceFile, "./t.sev"); }},
        {"trace file too long", "TraceFile=" + std::string(499, 'f') + "\n", 1, nullptr},
        {"unknown key on the last line", "SevEnable=On\nSevEnabled=On\n", 1, nullptr},
        {"a failing line before a good last line", "SevEnabled=On\nSevEnable=On\n", 0,
         [](SEV_SETTINGS& e) { e.sevEnabled = true; }},
        {"line without '='", "SevEnable=On\nSevEnable\n", 1, nullptr},
        {"values are not trimmed", "SevEnable= On\n", 1, nullptr},
        {"comment line", "SevEnable=On\n* a comment\n", 0, [](SEV_SETTINGS& e) { e.sevEnabled = true; }},
        {"CR LF line ends", "SevEnable=On\r\nTraceEnable=On\r\n", 0,
         [](SEV_SETTINGS& e) { e.sevEnabled = e.traceEnabled = true; }},
        {"no line at all", "", 0, [](SEV_SETTINGS&) {}},
    };
    for (const CfgCase& c : cases) {
        SCOPED_TRACE(c.name);
        SEV_SETTINGS got;
        // Set beforehand to prove the reader clears fields it is not told to set.
        got.sevEnabled = true; // must be zeroed by the reader
        EXPECT_EQ(read_cfg(c.text, got), c.rc);
        SEV_SETTINGS want = zeroed();
        if (c.expect)
            c.expect(want);
        // Comparing the full descriptions makes a failure show exactly which field differs.
        EXPECT_EQ(describe(got), describe(want));
    }
}

TEST(SevConfig, MissingFileFails)
{
    SEV_SETTINGS s;
    s.sevEnabled = true;
    // A missing file fails and still zeroes the settings, and a null path or null settings also
    // fail.
    EXPECT_EQ(sev_read_config("./NoSuchFile.cfg", "./", &s), 1);
    EXPECT_FALSE(s.sevEnabled);
    EXPECT_EQ(sev_read_config(nullptr, "./", &s), 1);
    EXPECT_EQ(sev_read_config("./NoSuchFile.cfg", "./", nullptr), 1);
}

// The mask is process-wide and starts at all ones. A value is applied only with an "0x" prefix and
// only when the whole file succeeds, so a failing later line discards the earlier valid mask line.
TEST(SevConfig, TraceMaskReadOnlyInHexWithPrefix)
{
    SEV_SETTINGS s;
    EXPECT_EQ(sev_trace_mask(), 0xFFFFFFFFu);
    EXPECT_EQ(read_cfg("TraceMask=0x0000ffff\n", s), 0);
    EXPECT_EQ(sev_trace_mask(), 0x0000FFFFu);
    EXPECT_EQ(read_cfg("TraceMask=ffff0000\n", s), 0); // the line succeeds, the mask stays
    EXPECT_EQ(sev_trace_mask(), 0x0000FFFFu);
    EXPECT_EQ(read_cfg("TraceMask=0x80000000\nBadKey=1\n", s), 1); // a failed file changes nothing
    EXPECT_EQ(sev_trace_mask(), 0x0000FFFFu);
}

// Trigger fields are file, line, code, min value, max value, action and an optional clone count.
// Spaces around the action are tolerated, an unknown action becomes SEV_TRIGGER_NONE, and a file
// name of 80 characters is cut to 63.
TEST(SevConfig, TriggerFieldsAndLimit)
{
    SEV_SETTINGS s;
    ASSERT_EQ(read_cfg("TraceTrigger=net.cpp, 12, 100, 1, 9, PAUSE_TRACE, 2\n"
                       "TraceTrigger=,0,0,0,0,RESUME_TRACE\n"
                       "TraceTrigger=a.cpp,1,-5,0,0, STOP_TRACE \n"
                       "TraceTrigger=b.cpp,1,2,3,4,CRASH,0\n"
                       "TraceTrigger=" +
                           std::string(80, 'n') + ",0,0,0,0,KILL\n",
                       s),
              0);
    ASSERT_EQ(sev_trigger_count(), 5);
    SEV_TRIGGER t;
    ASSERT_TRUE(sev_get_trigger(0, &t));
    EXPECT_STREQ(t.file, "net.cpp");
    EXPECT_EQ(t.line, 12);
    EXPECT_EQ(t.code, 100);
    EXPECT_EQ(t.minValue, 1);
    EXPECT_EQ(t.maxValue, 9);
    EXPECT_EQ(t.action, SEV_TRIGGER_PAUSE);
    EXPECT_EQ(t.clone, 2);
    ASSERT_TRUE(sev_get_trigger(1, &t));
    EXPECT_STREQ(t.file, "");
    EXPECT_EQ(t.action, SEV_TRIGGER_RESUME);
    EXPECT_EQ(t.clone, 0);
    ASSERT_TRUE(sev_get_trigger(2, &t));
    EXPECT_EQ(t.code, -5);
    EXPECT_EQ(t.action, SEV_TRIGGER_STOP);
    ASSERT_TRUE(sev_get_trigger(3, &t));
    EXPECT_EQ(t.action, SEV_TRIGGER_CRASH);
    ASSERT_TRUE(sev_get_trigger(4, &t));
    EXPECT_EQ(std::string(t.file), std::string(63, 'n'));
    EXPECT_EQ(t.action, SEV_TRIGGER_NONE); // unknown action word
    EXPECT_FALSE(sev_get_trigger(5, &t));

    // Fewer than six fields fail the line.
    EXPECT_EQ(read_cfg("TraceTrigger=a.cpp,1,2,3\n", s), 1);
    EXPECT_EQ(read_cfg("TraceTrigger=a.cpp\n", s), 1);

    // Twenty triggers are accepted, a twenty-first fails its line.
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += "TraceTrigger=,0," + std::to_string(i + 1) + ",0,0,NONE\n";
    // Each read starts a new trigger list, so the count is 20 and not added to the five above.
    EXPECT_EQ(read_cfg("SevEnable=On\n" + twenty, s), 0);
    EXPECT_EQ(sev_trigger_count(), 20);
    EXPECT_EQ(read_cfg("SevEnable=On\n" + twenty + "TraceTrigger=,0,21,0,0,NONE\n", s), 1);
    // The twenty-first trigger fails the last line, which zeroes all settings, SevEnable included.
    EXPECT_FALSE(s.sevEnabled);
}

// ---------------------------------------------------------------- start
TEST(SevInit, NothingWithoutSevEnable)
{
    // Starting with null settings is a no-op that returns 0. Without SevEnable nothing starts and
    // no file is created, while stop and the report calls return 1 because nothing is running.
    EXPECT_EQ(sev_init(nullptr), 0);
    SEV_SETTINGS s;
    ASSERT_EQ(read_cfg("TraceEnable=On\nTraceFile=trace.sev\n", s), 0);
    EXPECT_EQ(sev_init(&s), 0);
    EXPECT_FALSE(sev_enabled());
    EXPECT_FALSE(sev_trace_enabled());
    EXPECT_FALSE(sev_watch_enabled());
    EXPECT_FALSE(std::filesystem::exists("trace.sev"));
    EXPECT_EQ(sev_stop(false), 1);
    EXPECT_EQ(sev_report_and_stop(false), 1);
    EXPECT_EQ(sev_report_threads(), 1);
}

TEST(SevInit, TraceFileThatCannotBeCreatedFails)
{
    SEV_SETTINGS s;
    ASSERT_EQ(read_cfg("SevEnable=On\nTraceEnable=On\nTraceFile=no/such/dir/trace.sev\n", s), 0);
    // An uncreatable trace file makes sev_init fail and leaves tracing off.
    EXPECT_EQ(sev_init(&s), 1);
    EXPECT_FALSE(sev_trace_enabled());
}

TEST(SevInit, InitialisedOnlyOnce)
{
    start_sev(baseCfg + "TraceMaxEvents=5\n");
    SEV_SETTINGS other;
    ASSERT_EQ(read_cfg("SevEnable=On\nTraceEnable=On\nTraceFile=other.sev\n", other), 0);
    // A second start returns 0 but changes nothing: no second file appears, and the first trace
    // keeps capacity 5.
    EXPECT_EQ(sev_init(&other), 0);
    EXPECT_FALSE(std::filesystem::exists("other.sev"));
    EXPECT_EQ(read_trace("trace.sev").capacity, 5u);
}

TEST(SevInit, UniqueNameCarriesTimeAndCounter)
{
    start_sev(baseCfg + "TraceMakeUnique=On\n");
    EXPECT_FALSE(std::filesystem::exists("trace.sev"));
    int found = 0;
    // A unique name appends ten digits and "_00.sev" to the configured name, and the plain name
    // itself is never created.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (std::regex_match(entry.path().filename().string(), std::regex(R"(trace\.sev\d{10}_00\.sev)")))
            ++found;
    EXPECT_EQ(found, 1);
}

// ---------------------------------------------------------------- trace file
struct DescEntry {
    uint32_t code;
    const char* text;
};

// The description block as the file format defines it.
const DescEntry expectedDescriptions[] = {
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

TEST(SevTraceFile, HeaderDescriptionsAndRecordLayout)
{
    start_sev(baseCfg + "TraceMaxEvents=10\n");
    ASSERT_TRUE(sev_trace_enabled());
    // The file name is stored by base name, so backslash directories are stripped as well.
    EXPECT_EQ(sev_trace(SEV_METHOD_ENTRY, -7, "hello", "C:\\src\\dir\\net.cpp", 321), 0);
    const std::string longText(200, 't');
    // The file field keeps only what follows the last separator; here that is ':', and ']' counts
    // as one too. The rest is cut to 63 characters, as the text is cut to 127.
    const std::string longFile = "/a/b]c:" + std::string(100, 'f') + ".cpp";
    EXPECT_EQ(sev_trace(SEV_METHOD_EXIT, 0, longText.c_str(), longFile.c_str(), 5), 0);
    EXPECT_EQ(sev_trace(0x64, 1, nullptr, "dir/sub]y.c", 0), 0);

    Trace t = read_trace("trace.sev");
    ASSERT_EQ(t.bytes.size(), FIRST_RECORD + 3 * 224);
    // The header starts with the record size and the description block size.
    EXPECT_EQ(get32(t.bytes, 0), 224u);
    EXPECT_EQ(get32(t.bytes, 4), 9364u);
    EXPECT_EQ(t.capacity, 10u);
    EXPECT_EQ(t.stored, 3u);
    EXPECT_EQ(t.oldest, FIRST_RECORD);
    EXPECT_EQ(t.flags, 0u);
    EXPECT_EQ(get32(t.bytes, 24), 0u);
    EXPECT_EQ(get32(t.bytes, 28), 0u);

    // The description block holds a count of 36, then fixed 260-byte entries whose text is
    // zero-padded to 256 bytes.
    ASSERT_EQ(get32(t.bytes, 32), 36u);
    for (size_t i = 0; i < 36; ++i) {
        size_t at = 36 + 260 * i;
        EXPECT_EQ(get32(t.bytes, at), expectedDescriptions[i].code) << i;
        EXPECT_EQ(get_text(t.bytes, at + 4, 256), expectedDescriptions[i].text) << i;
        for (size_t k = std::strlen(expectedDescriptions[i].text); k < 256; ++k)
            ASSERT_EQ(t.bytes[at + 4 + k], 0) << "padding of entry " << i;
    }

    ASSERT_EQ(t.records.size(), 3u);
    const Record& r = t.records[0];
    EXPECT_EQ(r.code, 0x80000002u);
    EXPECT_EQ(r.value, -7);
    EXPECT_GE(r.time[0], 2020); // year
    EXPECT_TRUE(r.time[1] >= 1 && r.time[1] <= 12);
    EXPECT_LE(r.time[2], 6); // day of week
    EXPECT_TRUE(r.time[3] >= 1 && r.time[3] <= 31);
    EXPECT_LE(r.time[4], 23);
    EXPECT_LE(r.time[5], 59);
    EXPECT_LE(r.time[6], 60);
    EXPECT_LE(r.time[7], 999);
    EXPECT_EQ(r.text, "hello");
    EXPECT_EQ(r.line, 321);
    EXPECT_EQ(r.file, "net.cpp");
    // Each record carries the id of the thread that called sev_trace.
    EXPECT_EQ(r.thread, os::current_thread_id());

    EXPECT_EQ(t.records[1].code, 0x40000003u);
    EXPECT_EQ(t.records[1].text, std::string(127, 't'));
    EXPECT_EQ(t.records[1].file, std::string(63, 'f'));
    EXPECT_EQ(t.records[2].text, "");
    EXPECT_EQ(t.records[2].file, "y.c");
}

// The parameter is true to close the file after each write, false to keep it open with flushing.
class SevRing : public ::testing::TestWithParam<bool> {};

TEST_P(SevRing, SmallRingOverwritesItsOldestRecords)
{
    start_sev(baseCfg + "TraceMaxEvents=3\n" + (GetParam() ? "TraceCloseAfterWrite=On\n" : "TraceFlush=On\n"));
    for (int v = 1; v <= 5; ++v)
        ASSERT_EQ(sev_trace(0x23, v, "ring", __FILE__, __LINE__), 0);
    Trace t = read_trace("trace.sev");
    EXPECT_EQ(t.bytes.size(), FIRST_RECORD + 3 * 224);
    EXPECT_EQ(t.capacity, 3u);
    EXPECT_EQ(t.stored, 3u);
    // With capacity 3, records 1 to 3 fill slots 0 to 2, and 4 and 5 overwrite slots 0 and 1. The
    // oldest is therefore slot 2, at FIRST_RECORD+448, holding value 3.
    EXPECT_EQ(t.oldest, FIRST_RECORD + 2 * 224); // the third record written
    EXPECT_EQ(t.flags, 0u);
    ASSERT_EQ(t.records.size(), 3u);
    EXPECT_EQ(t.records[0].value, 3);
    EXPECT_EQ(t.records[1].value, 4);
    EXPECT_EQ(t.records[2].value, 5);
    EXPECT_EQ(record_at(t.bytes, FIRST_RECORD).value, 4); // slot 0 overwritten by the fourth
}

INSTANTIATE_TEST_SUITE_P(KeptOpenOrClosedAfterWrite, SevRing, ::testing::Bool());

TEST(SevTraceFile, MaxEventsZeroTakesTheLargestCapacity)
{
    start_sev(baseCfg + "TraceMaxEvents=0\n");
    Trace t = read_trace("trace.sev");
    EXPECT_EQ(t.capacity, 9586938u);
    // Creating the trace writes only the header and the descriptions; ring slots are added as
    // records arrive.
    EXPECT_EQ(t.bytes.size(), FIRST_RECORD); // the ring is written as records come
}

TEST(SevTraceFile, NoFileStoresNothing)
{
    start_sev(baseCfg + "TraceNoFile=On\n");
    EXPECT_TRUE(sev_trace_enabled());
    // With TraceNoFile, tracing reports as enabled and calls succeed, but no file is kept, so
    // cloning fails.
    EXPECT_EQ(sev_trace(1, 1, "x", __FILE__, __LINE__), 0);
    EXPECT_FALSE(std::filesystem::exists("trace.sev"));
    EXPECT_EQ(sev_clone_trace(), 1);
}

// ---------------------------------------------------------------- triggers
TEST(SevTrigger, CodeZeroTriggerFiresOnEveryRecord)
{
    // A trigger with all conditions zero matches every record. Each match appends a 0x22 record
    // whose value is the trigger index, with the same time and thread as the matching record and
    // an empty text, file and line.
    start_sev(baseCfg + "TraceTrigger=,0,0,0,0,NONE\n");
    sev_trace(0x6, 10, "a", "x/one.cpp", 1);
    sev_trace(0x7, 20, "b", "two.cpp", 2);
    Trace t = read_trace("trace.sev");
    ASSERT_EQ(t.records.size(), 4u);
    for (size_t i = 0; i < 4; i += 2) {
        const Record& rec = t.records[i];
        const Record& trig = t.records[i + 1];
        EXPECT_EQ(trig.code, 0x22u);
        EXPECT_EQ(trig.value, 0); // trigger index
        EXPECT_EQ(trig.text, "");
        EXPECT_EQ(trig.line, 0);
        EXPECT_EQ(trig.file, "");
        EXPECT_EQ(trig.thread, rec.thread);
        EXPECT_EQ(0, std::memcmp(trig.time, rec.time, sizeof rec.time));
    }
    EXPECT_EQ(t.records[0].file, "one.cpp");
    EXPECT_EQ(t.records[2].value, 20);
}

TEST(SevTrigger, ConditionsSelectRecords)
{
    // Triggers are checked in list order, and each one that fires appends its own 0x22 record. A
    // file matches by base name and is case-sensitive. A zero line or code matches any, and the
    // value range 5 to 9 includes both ends.
    start_sev(baseCfg + "TraceTrigger=net.cpp,0,0,0,0,NONE\n" // 0: file
                        "TraceTrigger=,10,0,0,0,NONE\n"       // 1: line
                        "TraceTrigger=,0,100,5,9,NONE\n");    // 2: code and value range
    struct Case {
        int32_t code, value;
        const char* file;
        int line;
        std::vector<int32_t> fired;
    };
    const Case cases[] = {
        {100, 7, "src/net.cpp", 10, {0, 1, 2}},
        {100, 5, "a.cpp", 11, {2}},
        {100, 9, "a.cpp", 11, {2}},
        {100, 4, "a.cpp", 11, {}},
        {100, 10, "a.cpp", 11, {}},
        {101, 7, "net.cpp", 11, {0}},
        {101, 7, "Net.cpp", 10, {1}},
    };
    for (const Case& c : cases)
        sev_trace(c.code, c.value, nullptr, c.file, c.line);
    Trace t = read_trace("trace.sev");
    size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.value) + "/" + c.file);
        ASSERT_LT(at, t.records.size());
        EXPECT_EQ(t.records[at].value, c.value);
        ++at;
        for (int32_t index : c.fired) {
            ASSERT_LT(at, t.records.size());
            EXPECT_EQ(t.records[at].code, 0x22u);
            EXPECT_EQ(t.records[at].value, index);
            ++at;
        }
    }
    EXPECT_EQ(at, t.records.size());
}

TEST(SevTrigger, PauseAndResumeFromCallsAndTriggers)
{
    // Pausing and resuming each add a text-code marker record. A record that fires a pause trigger
    // is stored, followed by its trigger record. A record that fires a resume trigger is dropped,
    // but its trigger record is kept. Records traced while paused return 0 and are dropped.
    start_sev(baseCfg + "TracePaused=On\n"
                        "TraceTrigger=,0,100,0,0,PAUSE_TRACE\n"
                        "TraceTrigger=,0,101,0,0,RESUME_TRACE\n");
    EXPECT_EQ(sev_trace(1, 1, "dropped while paused", __FILE__, __LINE__), 0);
    sev_pause_trace(false);
    sev_trace(1, 2, "kept", __FILE__, __LINE__);
    sev_pause_trace(true);
    sev_trace(1, 3, "dropped", __FILE__, __LINE__);
    sev_pause_trace(false);
    sev_trace(100, 4, "pauses", __FILE__, __LINE__);
    sev_trace(1, 5, "dropped", __FILE__, __LINE__);
    sev_trace(101, 6, "resumes, itself dropped", __FILE__, __LINE__);
    sev_trace(1, 7, "kept", __FILE__, __LINE__);

    Trace t = read_trace("trace.sev");
    std::vector<std::pair<uint32_t, std::string>> got;
    for (const Record& r : t.records)
        got.emplace_back(r.code, r.code == 0x22 ? std::to_string(r.value) : r.text);
    const std::vector<std::pair<uint32_t, std::string>> want = {
        {0x20, ">>> PAUSE TRACE <<<"},
        {0x20, ">>> RESUME TRACE <<<"},
        {1, "kept"},
        {0x20, ">>> PAUSE TRACE <<<"},
        {0x20, ">>> RESUME TRACE <<<"},
        {100, "pauses"},
        {0x22, "0"},
        {0x22, "1"},
        {1, "kept"},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(t.records[0].value, 5);
}

TEST(SevTrigger, StopTriggerEndsTheTraceAndKeepsTheFile)
{
    // A stop trigger stores its record and the trigger record, then turns tracing off, keeps the
    // file, and makes later traces return 1.
    start_sev(baseCfg + "TraceTrigger=,0,7,0,0,STOP_TRACE\n");
    sev_trace(6, 0, "before", __FILE__, __LINE__);
    EXPECT_EQ(sev_trace(7, 0, "stop", __FILE__, __LINE__), 0);
    EXPECT_FALSE(sev_trace_enabled());
    EXPECT_EQ(sev_trace(6, 0, "after", __FILE__, __LINE__), 1);
    Trace t = read_trace("trace.sev");
    ASSERT_EQ(t.records.size(), 3u);
    EXPECT_EQ(t.records[2].code, 0x22u);
    EXPECT_EQ(sev_stop(false), 1); // already stopped
}

TEST(SevTrigger, CloneTriggerCopiesTheTraceAsideAndEmptiesIt)
{
    // The seventh field 1 asks for a clone into "trace.sev_01". The clone holds the records up to
    // the trigger plus a 0x22 ">>> CLONED <<<" marker, while the live ring is emptied and its
    // oldest offset reset.
    start_sev(baseCfg + "TraceTrigger=,0,500,0,0,NONE,1\n");
    sev_trace(6, 1, "one", __FILE__, __LINE__);
    sev_trace(500, 2, "clone", __FILE__, __LINE__);
    Trace clone = read_trace("trace.sev_01");
    ASSERT_EQ(clone.records.size(), 4u);
    EXPECT_EQ(clone.records[1].value, 2);
    EXPECT_EQ(clone.records[2].code, 0x22u);
    EXPECT_EQ(clone.records[3].code, 0x22u);
    EXPECT_EQ(clone.records[3].text, ">>> CLONED <<<");
    Trace t = read_trace("trace.sev");
    EXPECT_EQ(t.stored, 0u);
    EXPECT_EQ(t.oldest, FIRST_RECORD);
    sev_trace(6, 3, "after", __FILE__, __LINE__);
    t = read_trace("trace.sev");
    ASSERT_EQ(t.records.size(), 1u);
    EXPECT_EQ(t.records[0].value, 3);
}

TEST(SevTrigger, CrashTriggerEndsTheProcessAbnormally)
{
    // The threadsafe style re-runs the test binary for the death case, so this statement block
    // starts SEV afresh in the child. Only the second record matches the trigger's file, and that
    // one ends the process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            start_sev(baseCfg + "TraceTrigger=crash.cpp,0,0,0,0,CRASH\n");
            sev_trace(6, 0, "harmless", "other.cpp", 1);
            sev_trace(6, 0, "fatal", "crash.cpp", 1);
        },
        "");
}

// ---------------------------------------------------------------- clone and stop
TEST(SevControl, CloneCountsAgainstTheLimit)
{
    // The first clone is a byte-for-byte copy and empties the live ring. With TraceMaxClones=1 the
    // second clone fails and creates no "_02" file.
    start_sev(baseCfg + "TraceMaxClones=1\n");
    sev_trace(6, 1, "one", __FILE__, __LINE__);
    sev_trace(6, 2, "two", __FILE__, __LINE__);
    const std::vector<uint8_t> before = read_bytes("trace.sev");
    EXPECT_EQ(sev_clone_trace(), 0);
    EXPECT_EQ(read_bytes("trace.sev_01"), before);
    EXPECT_EQ(read_trace("trace.sev").stored, 0u);
    EXPECT_EQ(sev_clone_trace(), 1);
    EXPECT_FALSE(std::filesystem::exists("trace.sev_02"));
}

TEST(SevControl, StopWithRemoveDeletesTheFile)
{
    start_sev(baseCfg);
    sev_trace(6, 1, "one", __FILE__, __LINE__);
    ASSERT_TRUE(std::filesystem::exists("trace.sev"));
    EXPECT_TRUE(sev_enabled());
    // Stopping with remove deletes the file and turns everything off, so every later call returns
    // 1.
    EXPECT_EQ(sev_stop(true), 0);
    EXPECT_FALSE(sev_enabled());
    EXPECT_FALSE(std::filesystem::exists("trace.sev"));
    EXPECT_FALSE(sev_trace_enabled());
    EXPECT_EQ(sev_trace(6, 2, "late", __FILE__, __LINE__), 1);
    EXPECT_EQ(sev_clone_trace(), 1);
    EXPECT_EQ(sev_stop(false), 1);
}

TEST(SevControl, StopWithoutRemoveKeepsTheFileClosedForGood)
{
    start_sev(baseCfg);
    sev_trace(6, 1, "one", __FILE__, __LINE__);
    // Stopping without remove keeps the file as written, and a later sev_init does not restart
    // tracing.
    EXPECT_EQ(sev_stop(false), 0);
    EXPECT_EQ(sev_trace(6, 2, "late", __FILE__, __LINE__), 1);
    EXPECT_EQ(read_trace("trace.sev").records.size(), 1u);
    SEV_SETTINGS s;
    ASSERT_EQ(read_cfg(baseCfg, s), 0);
    EXPECT_EQ(sev_init(&s), 0); // a stopped trace is not restarted
    EXPECT_FALSE(sev_trace_enabled());
}

} // namespace

}  // namespace file_sev_test
