// The request/reply engine every bus client sends its requests through: it
// hands out request ids, keeps the table of pending requests with their
// completion records, waits for a reply with a time-out, matches replies,
// faults and failures to the requests they end, and drops what answers no
// pending request (a late reply, an unknown id). A protocol brings only its
// encoder, its decoder (which turns one received message into a verdict), the
// id it reads back and the mapping of outcomes to its own errors.
//
// A request ends exactly once: by its reply, by a failure (fault, connection
// loss, shutdown), or by its time-out: its waiter's, or, for a request listed
// with a time-out (one nobody waits for), the engine's own when Expire finds
// it due. The first of these to find it in the table ends it; the others no
// longer find it. Time comes from the engine's clock (steady milliseconds
// unless a test sets its own), so time-out decisions run without real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Interfaces/Common/ZEBUnload.h"
#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace ZEB {

template <class Reply> class RequestEngine;

// How a waited-for request ended.
enum class RequestOutcome {
    Replied,  // the record holds the reply
    Failed,   // the record holds the failure text (and the fault flag and code)
    TimedOut, // no outcome within the time-out (or the wait failed); the request is off the table
};

// Milliseconds of a monotonic clock.
using RequestClock = int64_t (*)();

inline int64_t SteadyClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The completion record of one outstanding request, shared by its sender and
// the engine. The engine writes the outcome under its lock and then sets the
// event, once; the sender reads it after its wait returned signalled.
template <class Reply> class PendingRequest {
public:
    using ReplyPtr = std::unique_ptr<Reply>;
    // Called, under the engine's lock, when a request nobody waits for ends
    // (an asynchronous or poll request): the record then holds its outcome.
    using EndHandler = std::function<void(PendingRequest&)>;

    PendingRequest(int32_t id, int32_t kind, EndHandler onEnd)
        : m_id(id), m_kind(kind), m_onEnd(std::move(onEnd)), m_done(false, true)
    {
    }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    int32_t Id() const { return m_id; }
    int32_t Kind() const { return m_kind; }

    // The outcome; read only after the request has ended.
    Reply* GetReply() const { return m_reply.get(); }
    ReplyPtr TakeReply() { return std::move(m_reply); }
    // True when the peer answered the request with a fault.
    bool IsProtocolError() const { return m_protocolError; }
    // True when the engine ended the request at its time-out (no reply, no text).
    bool IsTimedOut() const { return m_timedOut; }
    uint16_t GetFaultCode() const { return m_faultCode; }
    const std::string& GetErrorText() const { return m_errorText; }

private:
    friend class RequestEngine<Reply>;

    void End()
    {
        if (m_onEnd)
            m_onEnd(*this);
        m_done.Set();
    }

    const int32_t m_id;
    const int32_t m_kind;
    const EndHandler m_onEnd;
    TAVREL::SystemObjects::Event m_done; // auto-reset, set once
    ReplyPtr m_reply;
    int64_t m_deadlineMs = 0; // with m_expires: when Expire ends it
    bool m_expires = false;
    bool m_timedOut = false;
    bool m_protocolError = false;
    uint16_t m_faultCode = 0;
    std::string m_errorText;
};

// What one received message means for the pending requests, as a protocol's
// decoder reads it: first a failure (a fault, or a message that cannot be
// read) of one request or of all, then an answer to one request. A verdict
// with neither touches nothing.
template <class Reply> struct Verdict {
    enum class Scope { None, One, All };

    Scope failScope = Scope::None;
    int32_t failId = 0;
    int32_t failKind = 0; // 0: fails a request of any kind
    std::string failText;
    bool protocolError = false; // the failure is the peer's fault answer
    uint16_t faultCode = 0;

    bool answered = false;
    int32_t answerId = 0;
    int32_t answerKind = 0;       // 0: answers a request of any kind
    std::unique_ptr<Reply> reply; // null: the peer reported answerError instead
    std::string answerError;

    // Fails the one request id names (only one of that kind, unless kind is 0).
    void FailOne(int32_t id, std::string text, bool isFault = false, uint16_t code = 0, int32_t kind = 0)
    {
        failScope = Scope::One;
        failId = id;
        failKind = kind;
        failText = std::move(text);
        protocolError = isFault;
        faultCode = code;
    }
    // Fails every pending request.
    void FailAll(std::string text)
    {
        failScope = Scope::All;
        failText = std::move(text);
    }
    // Answers request id with a reply.
    void Answer(int32_t id, std::unique_ptr<Reply> r, int32_t kind = 0)
    {
        answered = true;
        answerId = id;
        answerKind = kind;
        reply = std::move(r);
    }
    // Answers request id with the error the peer reported.
    void AnswerError(int32_t id, std::string text, int32_t kind = 0)
    {
        answered = true;
        answerId = id;
        answerKind = kind;
        reply.reset();
        answerError = std::move(text);
    }
};

// What a verdict found: whether its failure and its answer met a pending request.
struct Delivery {
    bool failMatched = false;
    bool answerMatched = false;
};

template <class Reply> class RequestEngine {
public:
    using Record = PendingRequest<Reply>;
    using Ticket = std::shared_ptr<Record>;
    using ReplyPtr = std::unique_ptr<Reply>;

    // lastId: the id counted from (the next id is lastId + 1).
    explicit RequestEngine(int32_t lastId = 0) : m_counter(lastId), m_emptied(false, true) {}
    RequestEngine(const RequestEngine&) = delete;
    RequestEngine& operator=(const RequestEngine&) = delete;

    // The next request id: 1, 2, ... up to the largest int32_t, then 1 again.
    // An id whose request is still pending is skipped, so that an id never
    // names two requests.
    int32_t NextId() EXCLUDES(m_mutex)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        return NextIdLocked();
    }

    static constexpr uint32_t kNoTimeout = std::numeric_limits<uint32_t>::max();

    // Lists a request under an id taken before (the request is encoded with
    // it). kind is the protocol's own (0: none); onEnd is for requests that
    // nobody waits for, which are given a time-out (ms from now, by the
    // engine's clock): Expire ends them once it has passed.
    Ticket Begin(int32_t id, int32_t kind = 0, typename Record::EndHandler onEnd = {},
                 uint32_t timeoutMs = kNoTimeout) EXCLUDES(m_mutex)
    {
        auto record = std::make_shared<Record>(id, kind, std::move(onEnd));
        TAVREL::SystemObjects::Lock lock(m_mutex);
        List(record, timeoutMs);
        return record;
    }

    // Takes the next id and lists the request under it, in one step.
    Ticket Open(int32_t kind = 0, typename Record::EndHandler onEnd = {}, uint32_t timeoutMs = kNoTimeout)
        EXCLUDES(m_mutex)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        auto record = std::make_shared<Record>(NextIdLocked(), kind, std::move(onEnd));
        List(record, timeoutMs);
        return record;
    }

    // Ends, as timed out, every request listed with a time-out that has
    // passed at nowMs (the engine's clock); a waiter's Await then returns
    // TimedOut, and a later reply is dropped as late. How many ended.
    size_t Expire(int64_t nowMs) EXCLUDES(m_mutex)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        size_t ended = 0;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            Ticket record = it->second;
            if (!record->m_expires || record->m_deadlineMs > nowMs) {
                ++it;
                continue;
            }
            it = m_pending.erase(it);
            record->m_reply.reset();
            record->m_timedOut = true;
            record->End();
            ++ended;
        }
        if (ended != 0 && m_pending.empty())
            m_emptied.Set();
        return ended;
    }
    // Expire at the clock's now: what a client's periodic tick calls.
    size_t ExpireDue() EXCLUDES(m_mutex) { return Expire(Now()); }

    // The clock of time-outs (tests set a fake one before listing requests).
    void SetClock(RequestClock clock) EXCLUDES(m_mutex)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        m_clock = clock;
    }
    int64_t Now() EXCLUDES(m_mutex)
    {
        RequestClock clock = nullptr;
        {
            TAVREL::SystemObjects::Lock lock(m_mutex);
            clock = m_clock;
        }
        return clock();
    }

    // Takes a request off the table without an outcome (it was not sent, or
    // its waiter gives up). False when something else has ended it meanwhile.
    bool Withdraw(const Ticket& ticket) EXCLUDES(m_mutex)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        auto it = m_pending.find(ticket->Id());
        if (it == m_pending.end() || it->second != ticket)
            return false;
        Erase(it);
        return true;
    }

    // Sends a listed request: send returns false, or throws, when the message
    // could not be sent. Then the request is withdrawn and the send-failure
    // hook runs (a client restarts its session there); what send threw is
    // thrown on. True when sent.
    template <class SendFn> bool Send(const Ticket& ticket, SendFn&& send) EXCLUDES(m_mutex)
    {
        bool sent = false;
        try {
            sent = send();
        } catch (...) {
            Withdraw(ticket);
            SendFailed();
            throw;
        }
        if (!sent) {
            Withdraw(ticket);
            SendFailed();
        }
        return sent;
    }

    // Waits for the request's outcome. On time-out (or a failed wait) the
    // request is withdrawn; an outcome arriving at the same moment is lost
    // with it, and a reply arriving later is dropped as late. While the
    // library unloads, the wait is cut short (ZEBUnload.h).
    RequestOutcome Await(const Ticket& ticket, uint32_t timeoutMs) EXCLUDES(m_mutex)
    {
        if (ticket->m_done.Wait(BoundedReplyWait(timeoutMs)) != 0) {
            Withdraw(ticket);
            return RequestOutcome::TimedOut;
        }
        if (ticket->m_timedOut)
            return RequestOutcome::TimedOut;
        return ticket->m_reply ? RequestOutcome::Replied : RequestOutcome::Failed;
    }

    // Ends request id with its reply. False, and the reply is dropped, when
    // no request of that id (and of that kind, unless kind is 0) is pending.
    bool Complete(int32_t id, ReplyPtr reply, int32_t kind = 0) EXCLUDES(m_mutex)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        Ticket record = Take(id, kind);
        if (!record)
            return false;
        record->m_reply = std::move(reply);
        record->End();
        return true;
    }

    // Ends request id with a failure; false when it is not pending.
    bool Fail(int32_t id, const std::string& text, int32_t kind = 0, bool protocolError = false,
              uint16_t faultCode = 0) EXCLUDES(m_mutex)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        Ticket record = Take(id, kind);
        if (!record)
            return false;
        FailRecord(*record, text, protocolError, faultCode);
        return true;
    }

    // Ends every pending request with the failure text (a connection loss, a
    // fault that names no request, shutdown).
    void FailAll(const std::string& text) EXCLUDES(m_mutex)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        std::map<int32_t, Ticket> ended;
        ended.swap(m_pending);
        for (auto& [id, record] : ended)
            FailRecord(*record, text, false, 0);
        m_emptied.Set();
    }

    // Applies a protocol's verdict on one received message: its failure first,
    // then its answer.
    Delivery Dispatch(Verdict<Reply>&& verdict) EXCLUDES(m_mutex)
    {
        Delivery delivery;
        using Scope = typename Verdict<Reply>::Scope;
        if (verdict.failScope == Scope::One) {
            delivery.failMatched =
                Fail(verdict.failId, verdict.failText, verdict.failKind, verdict.protocolError, verdict.faultCode);
        } else if (verdict.failScope == Scope::All) {
            FailAll(verdict.failText);
            delivery.failMatched = true;
        }
        if (verdict.answered) {
            if (verdict.reply)
                delivery.answerMatched = Complete(verdict.answerId, std::move(verdict.reply), verdict.answerKind);
            else
                delivery.answerMatched = Fail(verdict.answerId, verdict.answerError, verdict.answerKind);
        }
        return delivery;
    }

    // The hook run after a failed send, on the sending thread, with no lock
    // of the engine held.
    void SetSendFailureHook(std::function<void()> hook) EXCLUDES(m_mutex)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        m_sendFailureHook = std::move(hook);
    }

    size_t PendingCount() EXCLUDES(m_mutex)
    {
        TAVREL::SystemObjects::Lock lock(m_mutex);
        return m_pending.size();
    }

    // Returns once no request is pending, looking at least every pollMs
    // (the emptying is signalled; the poll only bounds a missed signal).
    void WaitUntilIdle(uint32_t pollMs) EXCLUDES(m_mutex)
    {
        while (PendingCount() != 0)
            m_emptied.Wait(pollMs);
    }

private:
    void List(const Ticket& record, uint32_t timeoutMs) REQUIRES(m_mutex)
    {
        if (timeoutMs != kNoTimeout) {
            record->m_expires = true;
            record->m_deadlineMs = m_clock() + static_cast<int64_t>(timeoutMs);
        }
        m_pending[record->Id()] = record;
    }

    int32_t NextIdLocked() REQUIRES(m_mutex)
    {
        do {
            // After the largest id the count starts again at 1.
            m_counter = m_counter == std::numeric_limits<int32_t>::max() ? 1 : m_counter + 1;
        } while (m_pending.count(m_counter) != 0);
        return m_counter;
    }

    Ticket Take(int32_t id, int32_t kind) REQUIRES(m_mutex)
    {
        auto it = m_pending.find(id);
        if (it == m_pending.end() || (kind != 0 && it->second->Kind() != kind))
            return nullptr;
        Ticket record = it->second;
        Erase(it);
        return record;
    }

    void Erase(typename std::map<int32_t, Ticket>::iterator it) REQUIRES(m_mutex)
    {
        m_pending.erase(it);
        if (m_pending.empty())
            m_emptied.Set();
    }

    static void FailRecord(Record& record, const std::string& text, bool protocolError, uint16_t faultCode)
    {
        record.m_reply.reset();
        record.m_errorText = text;
        record.m_protocolError = protocolError;
        record.m_faultCode = faultCode;
        record.End();
    }

    void SendFailed() EXCLUDES(m_mutex)
    {
        std::function<void()> hook;
        {
            TAVREL::SystemObjects::Lock lock(m_mutex);
            hook = m_sendFailureHook;
        }
        if (hook)
            hook();
    }

    TAVREL::SystemObjects::Mutex m_mutex;
    std::map<int32_t, Ticket> m_pending GUARDED_BY(m_mutex);
    int32_t m_counter GUARDED_BY(m_mutex);
    std::function<void()> m_sendFailureHook GUARDED_BY(m_mutex);
    RequestClock m_clock GUARDED_BY(m_mutex) = &SteadyClockMs;
    TAVREL::SystemObjects::Event m_emptied; // auto-reset: the table became empty
};

} // namespace ZEB
