// Software event trace: reading the configuration file into the settings and
// the trigger table.
#include "runtime/sev.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/sev_internal.h"

using namespace sev_internal;

namespace {

// ---------------------------------------------------------------- configuration
// Decimal value as atoi reads it, clamped to 32 bits.
int32_t parse_int(const char* text)
{
    // strtoll skips leading blanks, reads an optional sign and digits, and stops at anything else:
    // "12abc" gives 12, "abc" gives 0 and "99999999999" gives INT32_MAX. No input is rejected.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t parse_int(const char* begin, const char* end)
{
    // The field is copied into a terminated buffer so the parse ends at the field's end; a field
    // longer than 31 characters is cut to its first 31.
    char buf[32];
    size_t n = static_cast<size_t>(end - begin);
    if (n >= sizeof buf)
        n = sizeof buf - 1;
    std::memcpy(buf, begin, n);
    buf[n] = '\0';
    return parse_int(buf);
}

bool parse_switch(const char* value, bool& out)
{
    // An exact, case-sensitive match: "on" or "On " fails and leaves out unchanged.
    if (std::strcmp(value, "On") == 0) {
        out = true;
        return true;
    }
    if (std::strcmp(value, "Off") == 0) {
        out = false;
        return true;
    }
    return false;
}

// An exact, case-sensitive match, so "exit" does not match "Exit" and gives crash.
int32_t parse_action(const char* value)
{
    if (std::strcmp(value, "None") == 0)
        return SEV_ACTION_NONE;
    if (std::strcmp(value, "StopWatch") == 0)
        return SEV_ACTION_STOP_WATCH;
    if (std::strcmp(value, "Exit") == 0)
        return SEV_ACTION_EXIT;
    return SEV_ACTION_CRASH; // "Crash" and anything else
}

void skip_blanks(const char*& p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
}

// A decimal field that ends at the next ","; p moves past the ",".
bool next_int_field(const char*& p, int32_t& out)
{
    skip_blanks(p);
    // The field must be followed by a comma: " 42, 7" gives 42 and leaves p at " 7", while a final
    // field with no comma fails.
    const char* comma = std::strchr(p, ',');
    if (comma == nullptr)
        return false;
    out = parse_int(p, comma);
    p = comma + 1;
    return true;
}

// "file, line, code, minimum, maximum, ACTION[, clone]".
bool parse_trigger(const char* value, SEV_TRIGGER& t)
{
    t = SEV_TRIGGER{};
    const char* p = value;
    // The file name is everything before the first comma, blanks included, cut to 63 characters;
    // "main.cpp , ..." stores "main.cpp ", with the blank.
    const char* comma = std::strchr(p, ',');
    if (comma == nullptr)
        return false;
    size_t n = static_cast<size_t>(comma - p);
    if (n > sizeof t.file - 1)
        n = sizeof t.file - 1;
    std::memcpy(t.file, p, n);
    t.file[n] = '\0';
    p = comma + 1;
    // For "sev.cpp, 0, 32, 5, 0, PAUSE_TRACE, 1" this gives file "sev.cpp", any line, code 32,
    // minimum 5, no maximum, action pause and clone 1.
    if (!next_int_field(p, t.line) || !next_int_field(p, t.code) || !next_int_field(p, t.minValue) ||
        !next_int_field(p, t.maxValue))
        return false;

    // The action word runs to the next comma or the end and is trimmed of blanks at both ends; an
    // unknown word gives SEV_TRIGGER_NONE, a trigger that writes its record but changes nothing.
    skip_blanks(p);
    const char* end = std::strchr(p, ',');
    const char* wordEnd = end ? end : p + std::strlen(p);
    while (wordEnd > p && (wordEnd[-1] == ' ' || wordEnd[-1] == '\t'))
        --wordEnd;
    std::string word(p, wordEnd);
    if (word == "STOP_TRACE")
        t.action = SEV_TRIGGER_STOP;
    else if (word == "CRASH")
        t.action = SEV_TRIGGER_CRASH;
    else if (word == "PAUSE_TRACE")
        t.action = SEV_TRIGGER_PAUSE;
    else if (word == "RESUME_TRACE")
        t.action = SEV_TRIGGER_RESUME;
    else
        t.action = SEV_TRIGGER_NONE;
    if (end != nullptr) {
        int32_t clone = parse_int(end + 1);
        // Anything after the word's comma is read as the clone count and clamped to 0 to 255:
        // "300" gives 255, while "-1" and "x" give 0.
        t.clone = static_cast<uint8_t>(clone <= 0 ? 0 : (clone > 255 ? 255 : clone));
    }
    return true;
}

// Holds the triggers and the mask apart from the shared state until sev_read_config accepts the
// file; switches and numbers go straight into *s.
struct ConfigReader {
    SEV_SETTINGS* s;
    std::string prefix;
    SEV_TRIGGER triggers[SEV_MAX_TRIGGERS];
    int32_t triggerCount = 0;
    bool maskRead = false;
    uint32_t mask = 0;

    // 0 when the line is good, 1 when it fails.
    int line(char* text)
    {
        // A line starting with '*' is a comment and always succeeds.
        if (text[0] == '*')
            return 0;
        // fgets keeps the newline; a line longer than 999 characters arrives in pieces, and a
        // piece without '=' fails.
        if (char* nl = std::strchr(text, '\n')) {
            *nl = '\0';
            if (nl > text && nl[-1] == '\r') // a file written with CR LF line ends
                nl[-1] = '\0';
        }
        char* eq = std::strchr(text, '=');
        if (eq == nullptr)
            return 1;
        *eq = '\0';
        const char* key = text;
        const char* value = eq + 1;
        auto is = [key](const char* k) { return std::strcmp(key, k) == 0; };
        bool on = false;

        // Switches; some depend on those read before them.
        if (is("SevEnable")) {
            if (!parse_switch(value, on))
                return 1;
            s->sevEnabled = on;
            // Turning SEV off also turns off the switches read before it that depend on it.
            if (!on) {
                s->traceEnabled = false;
                s->threadWatcherEnabled = false;
            }
            return 0;
        }
        struct SwitchKey {
            const char* key;
            bool SEV_SETTINGS::*field;
            int needs; // 0 nothing, 1 SEV enabled, 2 SEV and thread watcher enabled
        };
        static const SwitchKey switches[] = {
            {"TraceEnable", &SEV_SETTINGS::traceEnabled, 1},
            {"TracePaused", &SEV_SETTINGS::tracePaused, 0},
            {"TraceMakeUnique", &SEV_SETTINGS::traceMakeUnique, 0},
            {"TraceNoFile", &SEV_SETTINGS::traceNoFile, 0},
            {"TraceCloseAfterWrite", &SEV_SETTINGS::traceCloseAfterWrite, 0},
            {"TraceFlush", &SEV_SETTINGS::traceFlush, 0},
            {"TraceRemoveOnStop", &SEV_SETTINGS::traceRemoveOnStop, 0},
            {"ThreadWatcherEnable", &SEV_SETTINGS::threadWatcherEnabled, 1},
            {"DeadlockDetectorEnable", &SEV_SETTINGS::deadlockDetectorEnabled, 2},
            {"DeadlockDetectorSerialize", &SEV_SETTINGS::deadlockDetectorSerialize, 0},
            {"DeadlockPredictor", &SEV_SETTINGS::deadlockPredictor, 0},
            {"DeadlockDetectorEventNoMutexHold", &SEV_SETTINGS::eventNoMutexHold, 0},
            {"EventWatcherEnable", &SEV_SETTINGS::eventWatcherEnabled, 1},
        };
        for (const SwitchKey& k : switches) {
            if (!is(k.key))
                continue;
            if (!parse_switch(value, on))
                return 1;
            // Dependencies are checked against the settings read so far, so order matters:
            // "TraceEnable=On" before "SevEnable=On" leaves tracing off.
            if (k.needs >= 1 && !s->sevEnabled)
                on = false;
            if (k.needs >= 2 && !s->threadWatcherEnabled)
                on = false;
            s->*k.field = on;
            return 0;
        }

        struct IntKey {
            const char* key;
            int32_t SEV_SETTINGS::*field;
        };
        static const IntKey ints[] = {
            {"TraceMaxEvents", &SEV_SETTINGS::traceMaxEvents},
            {"TraceMaxClones", &SEV_SETTINGS::traceMaxClones},
            {"ThreadWatcherMaxThreads", &SEV_SETTINGS::threadWatcherMaxThreads},
            {"ThreadWatcherSleepTime", &SEV_SETTINGS::threadWatcherSleepTime},
            {"DeadlockPredictorMaxMutex", &SEV_SETTINGS::deadlockPredictorMaxMutex},
            {"DeadlockPredictorMaxPairs", &SEV_SETTINGS::deadlockPredictorMaxPairs},
            {"EventWatcherMaxEvents", &SEV_SETTINGS::eventWatcherMaxEvents},
            {"EventWatcherEventTimeout", &SEV_SETTINGS::eventWatcherEventTimeout},
        };
        for (const IntKey& k : ints)
            if (is(k.key)) {
                // A number never fails its line: a value that does not parse reads as 0.
                s->*k.field = parse_int(value);
                return 0;
            }

        static const IntKey actions[] = {
            {"IssueActionThreadTerminated", &SEV_SETTINGS::actionThreadTerminated},
            {"IssueActionThreadTimeout", &SEV_SETTINGS::actionThreadTimeout},
            {"IssueActionDeadlockDetected", &SEV_SETTINGS::actionDeadlockDetected},
            {"IssueActionDangerousMutex", &SEV_SETTINGS::actionDangerousMutex},
        };
        for (const IntKey& k : actions)
            if (is(k.key)) {
                s->*k.field = parse_action(value);
                return 0;
            }

        if (is("TraceMask")) {
            // "0x" and hexadecimal digits; anything else leaves the mask as it is.
            if (value[0] == '0' && value[1] == 'x' && std::isxdigit(static_cast<unsigned char>(value[2]))) {
                mask = static_cast<uint32_t>(std::strtoull(value + 2, nullptr, 16));
                maskRead = true;
            }
            return 0;
        }
        if (is("TraceFile")) {
            // A result longer than SEV_MAX_PATH fails the line and leaves traceFile as it was.
            std::string path = prefix + value;
            if (path.size() > static_cast<size_t>(SEV_MAX_PATH))
                return 1;
            copy_cut(s->traceFile, sizeof s->traceFile, path.c_str());
            return 0;
        }
        if (is("TraceTrigger")) {
            // A 21st trigger fails its line; a trigger that fails to parse is not counted, so a
            // later line reuses its slot.
            if (triggerCount >= SEV_MAX_TRIGGERS)
                return 1;
            if (!parse_trigger(value, triggers[triggerCount]))
                return 1;
            ++triggerCount;
            return 0;
        }
        return 1; // unknown key
    }
};

} // namespace

// ---------------------------------------------------------------- entry point
int sev_read_config(const char* path, const char* dirPrefix, SEV_SETTINGS* settings)
{
    if (settings == nullptr)
        return 1;
    *settings = SEV_SETTINGS{};
    if (path == nullptr)
        return 1;
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr)
        return 1;

    // A null prefix is read as "".
    ConfigReader reader{settings, dirPrefix ? dirPrefix : "", {}, 0, false, 0};
    int rc = 0; // a file without lines sets nothing and succeeds
    char text[1000];
    while (std::fgets(text, sizeof text, f) != nullptr)
        rc = reader.line(text);
    std::fclose(f);

    // On failure every line's settings are lost and the staged triggers and mask are dropped; only
    // the resolver is set.
    if (rc != 0) {
        *settings = SEV_SETTINGS{};
        settings->issueResolver = sev_builtin_issue_resolver;
        return 1;
    }
    settings->issueResolver = sev_builtin_issue_resolver;
    Guard g;
    State& s = st();
    // The new triggers replace the whole shared table under the lock; a file with no TraceTrigger
    // lines empties it.
    for (int32_t i = 0; i < reader.triggerCount; ++i)
        s.triggers[i] = reader.triggers[i];
    s.triggerCount = reader.triggerCount;
    // Without a valid TraceMask line, the current mask stays.
    if (reader.maskRead)
        g_traceMask.store(reader.mask, std::memory_order_relaxed);
    return 0;
}
