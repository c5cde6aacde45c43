/*
 * Tests a generic event source that calls its advised sinks in advise order, and a log-line source
 * whose instances share one process-wide sink list. Advising a sink again moves it to the end.
 * While a fire runs, Advise and Unadvise from other threads block until it ends. Recording sinks
 * write each call into a shared CallLog and can block once inside a call, which lets HeldFire keep
 * a fire in progress on another thread. A short wait then shows that a change is still blocked.
 */
#include "zebutil/Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "assert_guard.h"
#include "generous_wait.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_events_test {

using namespace TAVREL::EventServices;
using TAVREL::SystemObjects::Event;
using TAVREL::SystemObjects::Mutex;
using TAVREL::SystemObjects::NullMutex;

namespace {

// A bounded wait that is expected to time out; a slow machine only makes the
// check weaker, never wrong.
constexpr uint32_t kShort = 200;

// Calls, in order, as "<sink>:<value>".
class CallLog {
public:
    void Add(const std::string& entry)
    {
        // Locked because sinks add entries on fire threads while the test thread takes them.
        std::lock_guard<std::mutex> g(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Moves the entries out, so each check compares only the calls since the previous Take.
        return std::move(m_entries);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

template <class M>
class RecordingSink : public EventSink<int, M> {
public:
    RecordingSink(const char* name, CallLog& log) : m_name(name), m_log(log) {}
    void HandleEvent(int& value) override
    {
        calls++;
        m_log.Add(m_name + ":" + std::to_string(value));
        // Negative values throw after being logged, to exercise the exception path out of Fire.
        if (value < 0)
            throw std::runtime_error("negative");
        // exchange clears the flag, so only one call blocks: it signals entered and then waits for
        // release.
        if (blockOnce.exchange(false)) {
            entered.Set();
            release.Wait(kGenerous);
        }
    }

    std::atomic<int> calls{0};
    std::atomic<bool> blockOnce{false};  // the next call signals entered and waits for release
    Event entered{true};
    Event release{true};

private:
    std::string m_name;
    CallLog& m_log;
};

using Sink = RecordingSink<Mutex>;
using Strings = std::vector<std::string>;

// Fire is given a local copy so that tests can pass literal values.
int Fire(EventSource<int>& source, int value)
{
    source.Fire(value);
    return value;
}

TEST(EventSource, AdviseAndUnadviseKeepOneEntryPerSink)
{
    CallLog log;
    EventSource<int> source;
    Fire(source, 0);  // no sinks: returns at once, nothing queued
    Sink a("a", log), b("b", log), c("c", log);
    source.Advise(&a);
    source.Advise(&b);
    source.Advise(&a);  // moved behind b, not doubled
    EXPECT_EQ(a.GetSource(), &source);
    EXPECT_EQ(c.GetSource(), nullptr);
    Fire(source, 1);
    EXPECT_EQ(log.Take(), (Strings{"b:1", "a:1"}));

    source.Unadvise(&c);  // not advised: nothing changes
    source.Unadvise(&b);
    source.Unadvise(&b);
    Fire(source, 2);
    EXPECT_EQ(log.Take(), (Strings{"a:2"}));

    // The same with the no-lock policy of single-threaded sources.
    EventSource<int, NullMutex> single;
    RecordingSink<NullMutex> d("d", log), e("e", log);
    single.Advise(&d);
    single.Advise(&e);
    single.Advise(&d);
    single.Unadvise(&e);
    int value = 3;
    single.Fire(value);
    EXPECT_EQ(log.Take(), (Strings{"d:3"}));
}

TEST(EventSource, NullSinkAssertsAndChangesNothing)
{
    holtar_test::AssertCounter asserts;
    CallLog log;
    EventSource<int> source;
    Sink a("a", log);
    source.Advise(&a);
    // A null sink trips an assertion naming pSink and leaves the list unchanged.
    source.Advise(nullptr);
    source.Unadvise(nullptr);
    EXPECT_EQ(asserts.failures(), 2);
    EXPECT_EQ(asserts.last(), "pSink");
    Fire(source, 1);
    EXPECT_EQ(log.Take(), (Strings{"a:1"}));
}

// A fire in progress on another thread, held inside the first sink.
class HeldFire {
public:
    // The constructor returns only after the first sink has been entered, so the fire is known to
    // be in progress. The destructor calls Finish, so a failing test does not leave the thread
    // running.
    HeldFire(EventSource<int>& source, Sink& first, int value) : m_first(first)
    {
        first.blockOnce = true;
        m_thread = std::thread([&source, value] { Fire(source, value); });
        // A wait result of 0 means the event was set; the tests read -1 as a timeout.
        EXPECT_EQ(first.entered.Wait(kGenerous), 0);
    }
    ~HeldFire() { Finish(); }
    void Finish()
    {
        m_first.release.Set();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    Sink& m_first;
    std::thread m_thread;
};

TEST(EventSource, UnadviseDuringAFireWaitsUntilTheFireEnds)
{
    CallLog log;
    EventSource<int> source;
    Sink a("a", log), b("b", log);
    source.Advise(&a);
    source.Advise(&b);

    HeldFire fire(source, a, 1);
    std::atomic<int> bCallsAtReturn{-1};
    Event returned(true);
    std::thread remover([&] {
        source.Unadvise(&b);
        bCallsAtReturn = b.calls.load();
        returned.Set();
    });
    // A timeout here means Unadvise is still blocked behind the held fire.
    EXPECT_EQ(returned.Wait(kShort), -1) << "Unadvise returned while the fire was calling sinks";
    fire.Finish();
    ASSERT_EQ(returned.Wait(kGenerous), 0);
    remover.join();
    EXPECT_EQ(bCallsAtReturn.load(), 1) << "the running fire still calls b, before Unadvise returns";
    EXPECT_EQ(log.Take(), (Strings{"a:1", "b:1"}));

    Fire(source, 2);
    EXPECT_EQ(b.calls.load(), 1) << "not called after Unadvise returned";
    EXPECT_EQ(log.Take(), (Strings{"a:2"}));
}

TEST(EventSource, SinkAdvisedDuringAFireIsCalledFromTheNextFire)
{
    CallLog log;
    EventSource<int> source;
    Sink a("a", log), c("c", log);
    source.Advise(&a);

    HeldFire fire(source, a, 1);
    Event advised(true);
    std::thread adder([&] {
        source.Advise(&c);
        advised.Set();
    });
    // Advise first passes through Unadvise, so it too waits for the fire.
    EXPECT_EQ(advised.Wait(kShort), -1);
    fire.Finish();
    adder.join();
    EXPECT_EQ(log.Take(), (Strings{"a:1"}));
    Fire(source, 2);
    EXPECT_EQ(log.Take(), (Strings{"a:2", "c:2"}));
}

TEST(EventSource, OverlappingFiresApplyQueuedChangesWhenTheLastEnds)
{
    CallLog log;
    EventSource<int> source;
    Sink a("a", log), b("b", log);
    source.Advise(&a);
    source.Advise(&b);

    HeldFire first(source, a, 1);
    // The second fire completes while the first is held, and the Unadvise below must still wait
    // until the last running fire ends.
    Fire(source, 2);  // a second fire overlaps the held one and ends first
    Event returned(true);
    std::thread remover([&] {
        source.Unadvise(&b);
        returned.Set();
    });
    EXPECT_EQ(returned.Wait(kShort), -1) << "the held fire is still calling sinks";
    first.Finish();
    ASSERT_EQ(returned.Wait(kGenerous), 0);
    remover.join();
    // b was called by both fires before its removal took effect.
    EXPECT_EQ(b.calls.load(), 2);
    log.Take();
    Fire(source, 3);
    EXPECT_EQ(log.Take(), (Strings{"a:3"}));
}

TEST(EventSource, SinkExceptionLeavesTheSourceUsable)
{
    CallLog log;
    EventSource<int> source;
    Sink a("a", log), b("b", log);
    source.Advise(&a);
    // The sink's exception passes out of Fire.
    EXPECT_THROW(Fire(source, -1), std::runtime_error);
    // Not stuck in a fire: these apply at once.
    source.Advise(&b);
    source.Unadvise(&a);
    log.Take();
    Fire(source, 1);
    EXPECT_EQ(log.Take(), (Strings{"b:1"}));
}

// ---------------------------------------------------------------- log-line events
class LineSink : public LogEventSink {
public:
    LineSink(const char* name, CallLog& log) : m_name(name), m_log(log) {}
    void HandleEvent(TAVREL::Logger::LogEvent& ev) override
    {
        // The message is taken by its length, not up to a terminator.
        m_log.Add(m_name + ":" + ev.logTypeText + ":" + std::string(ev.msg, static_cast<size_t>(ev.length)));
        if (blockOnce.exchange(false)) {
            entered.Set();
            release.Wait(kGenerous);
        }
    }
    std::atomic<bool> blockOnce{false};
    Event entered{true};
    Event release{true};

private:
    std::string m_name;
    CallLog& m_log;
};

TAVREL::Logger::LogEvent LineEvent(const char* text)
{
    TAVREL::Logger::LogEvent ev;
    ev.timeText = "2024-01-01 00:00:00.000";
    ev.logTypeText = "T";
    ev.srcFile = "f.cpp";
    ev.line = 7;
    ev.msg = text;
    // The length is measured from the text, because sinks read exactly that many bytes.
    ev.length = static_cast<int32_t>(std::char_traits<char>::length(text));
    return ev;
}

TEST(LogEventSource, OneProcessWideListFiredInOrderUnderItsLock)
{
    CallLog log;
    LineSink s1("s1", log), s2("s2", log);
    LogEventSource viaFirst, viaSecond;  // e.g. two loggers: they share the list
    viaFirst.Advise(&s1);
    viaSecond.Advise(&s2);
    viaFirst.Advise(&s1);  // moved behind s2, not doubled
    auto ev = LineEvent("hello");
    LogEventSource::Fire(ev);
    EXPECT_EQ(log.Take(), (Strings{"s2:T:hello", "s1:T:hello"}));

    // A change from another thread waits for the running fire: the lock is held throughout.
    s2.blockOnce = true;
    // s2 is first in the list, so this fire blocks there before it reaches s1.
    std::thread firer([] {
        auto held = LineEvent("held");
        LogEventSource::Fire(held);
    });
    ASSERT_EQ(s2.entered.Wait(kGenerous), 0);
    Event returned(true);
    std::thread remover([&] {
        // Removing s1 through viaSecond works because both instances share the one list s1 was
        // added to through viaFirst.
        viaSecond.Unadvise(&s1);
        returned.Set();
    });
    EXPECT_EQ(returned.Wait(kShort), -1);
    s2.release.Set();
    ASSERT_EQ(returned.Wait(kGenerous), 0);
    firer.join();
    remover.join();
    // The held fire still reached s1, because the removal waited for it.
    EXPECT_EQ(log.Take(), (Strings{"s2:T:held", "s1:T:held"}));

    {
        holtar_test::AssertCounter asserts;
        // The static Advise and Unadvise assert on null the same way.
        LogEventSource::Advise(nullptr);
        LogEventSource::Unadvise(nullptr);
        EXPECT_EQ(asserts.failures(), 2);
        EXPECT_EQ(asserts.last(), "pSink");
    }
    auto after = LineEvent("after");
    // Firing through an instance reaches the same shared list.
    viaFirst.Fire(after);
    EXPECT_EQ(log.Take(), (Strings{"s2:T:after"}));
    LogEventSource::Unadvise(&s2);
    viaFirst.Fire(after);
    // With every sink removed, a fire logs nothing.
    EXPECT_TRUE(log.Take().empty());
}

}  // namespace

}  // namespace file_events_test
