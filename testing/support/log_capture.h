// Test helpers: capture logged lines through the line hook, and pin the time zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/slog.h"

namespace holtar_test {

// Collects every line logged to the main block while alive. Each line is kept
// as its message text; typed() gives "log-type text|message". everyLog() gives
// the lines of every log block (the error log's too), for checks that no line
// anywhere shows a secret.
class LineCapture {
public:
    LineCapture()
    {
        SLOG_LOCK();
        store().clear();
        prev_ = slog_line_hook;
        slog_line_hook = &LineCapture::hook;
        SLOG_UNLOCK();
    }
    ~LineCapture()
    {
        SLOG_LOCK();
        slog_line_hook = prev_;
        SLOG_UNLOCK();
    }
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;

    // Message texts in order.
    std::vector<std::string> lines() const { return project(false); }
    // Message texts of every log block, in order.
    std::vector<std::string> everyLog() const
    {
        std::vector<std::string> out;
        SLOG_LOCK();
        for (const auto& l : store())
            out.push_back(l.msg);
        SLOG_UNLOCK();
        return out;
    }
    // "log-type text|message" in order.
    std::vector<std::string> typed() const { return project(true); }
    std::string last() const
    {
        auto l = lines();
        return l.empty() ? std::string() : l.back();
    }
    size_t size() const { return lines().size(); }

    size_t count(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& l : lines())
            n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    bool has(const std::string& text) const { return count(text) > 0; }
    // Index of the first line holding text, or -1.
    int index_of(const std::string& text) const
    {
        auto l = lines();
        for (size_t i = 0; i < l.size(); ++i)
            if (l[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }
    void clear()
    {
        SLOG_LOCK();
        store().clear();
        SLOG_UNLOCK();
    }

private:
    struct Line {
        std::string type;
        std::string msg;
        bool main = true; // of the main block
    };
    static std::vector<Line>& store()
    {
        static std::vector<Line> v;
        return v;
    }
    std::vector<std::string> project(bool withType) const
    {
        std::vector<std::string> out;
        SLOG_LOCK();
        for (const auto& l : store()) {
            if (l.main)
                out.push_back(withType ? l.type + "|" + l.msg : l.msg);
        }
        SLOG_UNLOCK();
        return out;
    }
    // Called under the log mutex.
    static void hook(log_ctrl* lc, const char*, int32_t, const char* type, const char*, int, int32_t,
                     const char* msg)
    {
        store().push_back({type != nullptr ? type : "", msg != nullptr ? msg : "", lc == sLogCtrl});
    }
    slog_line_hook_fun prev_;
};

// Pins the process time zone while alive.
class TzPin {
public:
    explicit TzPin(const char* tz)
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~TzPin()
    {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TzPin(const TzPin&) = delete;
    TzPin& operator=(const TzPin&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace holtar_test
