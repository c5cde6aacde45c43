// Test helper: while alive, failed library assertions are counted instead of
// ending the process, so tests can check that one was reported and that the
// library then carries on safely (as release builds do).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "runtime/glbsem.h"

namespace holtar_test {

class AssertCounter {
public:
    AssertCounter()
    {
        count().store(0);
        m_prev = gs_set_assert_handler(&AssertCounter::handler);
    }
    ~AssertCounter() { gs_set_assert_handler(m_prev); }
    AssertCounter(const AssertCounter&) = delete;
    AssertCounter& operator=(const AssertCounter&) = delete;

    int failures() const { return count().load(); }
    std::string last() const
    {
        std::lock_guard<std::mutex> g(lastMutex());
        return lastText();
    }

private:
    static std::atomic<int>& count()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static std::mutex& lastMutex()
    {
        static std::mutex m;
        return m;
    }
    static std::string& lastText()
    {
        static std::string s;
        return s;
    }
    static void handler(const char* expr, const char*, int)
    {
        count()++;
        std::lock_guard<std::mutex> g(lastMutex());
        lastText() = expr;
    }
    gs_assert_handler m_prev;
};

}  // namespace holtar_test
