// A client object container for tests, shaped like the real-time and
// historical data clients: transport type 3 (2 and 3 accepted for the reply
// queue), a user name, a Terminator reference while initialised, and hooks
// that do nothing but note their calls. Calls of the container and of the
// recording handlers go to one shared, ordered CallLog, so that tests can
// check who heard an event first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"

namespace holtar_test {

// What was called, in call order, from any thread.
class CallLog {
public:
    struct Call {
        std::string what;
        std::thread::id thread;
    };

    void Add(const std::string& what);
    void Clear();
    std::vector<Call> Calls();
    std::vector<std::string> Names();
    size_t Count(const std::string& what);
    // Waits (at most timeoutMs) until what was called n times.
    bool WaitCount(const std::string& what, size_t n, int64_t timeoutMs);
    // Position of the nth (from 1) call of what, or -1.
    int Index(const std::string& what, size_t nth);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

// Releases the Terminator reference it took, after everything derived from
// it is gone (so after the client object's threads have ended).
class TerminatorHold {
public:
    TerminatorHold() = default;
    ~TerminatorHold();
    TerminatorHold(const TerminatorHold&) = delete;
    TerminatorHold& operator=(const TerminatorHold&) = delete;
    // Takes the reference once; false when there is no Terminator.
    bool Take();

private:
    bool m_held = false;
};

// The container. Logged names: "container:ConnError", "container:ConnRestore",
// "container:EventCreated", "container:EventLost", "container:Message:<body>",
// "container:EventMessage:<body>".
class TestClient : private TerminatorHold, public ZEB::ClientContainer, public ZEB::ClientObject {
public:
    TestClient(const ZEB::ClientInfo& client, const ZEB::ServiceInfo& target, const std::string& userName, CallLog& log,
               int16_t transportType = 3);
    // Shutdown first; the client object then stops its threads and the
    // Terminator reference goes last.
    ~TestClient() override;

    // Takes the Terminator reference and binds this container.
    int Init();

    // Runs on the message thread before a reply is noted (set it before the
    // replies come).
    void SetMessageHook(std::function<void(const std::string& body)> hook);
    // Runs in OnConnRestore after the restore is noted.
    void SetRestoreHook(std::function<void()> hook);

    void DoProcessMessage(ZEBCommManagement::LAPMessage* message) override;
    void DoProcessEventMessage(ZEBCommManagement::LAPMessage* message) override;
    void PrepareLocalSAP() override;
    void GetTransportType(int16_t& type) override;
    void OnConnError() override;
    void OnConnRestore() override;
    void OnEventCreated() override;
    void OnEventLost() override;

private:
    CallLog& m_log;
    std::mutex m_hookMutex;
    std::function<void(const std::string&)> m_hook;
    std::function<void()> m_restoreHook;
};

// Handlers that note their calls as "<name>:ConnError", "<name>:ConnRestore",
// "<name>:EventCreated", "<name>:EventLost", and may react on the firing thread.
class RecordingHandlers : public ZEB::ClientConnErrorHandler,
                          public ZEB::ClientConnRestoreHandler,
                          public ZEB::ClientEventCreatedHandler,
                          public ZEB::ClientEventLostHandler {
public:
    RecordingHandlers(CallLog& log, const std::string& name) : m_log(log), m_name(name) {}

    // Runs before the error is noted; set before the handler is advised.
    std::function<void(ZEB::ClientConnError&)> onError;
    // validState of the firing object as each ConnError found it.
    std::vector<bool> ValidAtError();

    void HandleEvent(ZEB::ClientConnError& event) override;
    void HandleEvent(ZEB::ClientConnRestore& event) override;
    void HandleEvent(ZEB::ClientEventCreated& event) override;
    void HandleEvent(ZEB::ClientEventLost& event) override;

private:
    CallLog& m_log;
    std::string m_name;
    std::mutex m_mutex;
    std::vector<bool> m_validAtError;
};

} // namespace holtar_test
