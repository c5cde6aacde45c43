// The worker thread of one remote server: connects its paths when it starts,
// then runs the command codes posted to its queue one at a time (connection
// events post them), wakes at least once a second, and disconnects every path
// when it is stopped.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/thread_annotations.h"
#include "zebutil/SystemObjects.h"

namespace HSDAClient {

class AgRemServer;

class AgRemServerThread : public TAVREL::SystemObjects::Thread {
public:
    explicit AgRemServerThread(AgRemServer& server);
    ~AgRemServerThread() override { Stop(); }

    uint32_t Run() override;

    // Appends a code and signals the work event.
    void Post(int32_t code);
    // Takes and runs the queued codes in order (none while stopping).
    void RunQueued();
    size_t QueuedCommands();

private:
    // The first queued code; false when the queue is empty.
    bool Take(int32_t& code);
    void Discard();

    AgRemServer& m_server;
    TAVREL::SystemObjects::Mutex m_queueMutex;
    std::deque<int32_t> m_queue GUARDED_BY(m_queueMutex);
    TAVREL::SystemObjects::Event m_work{false}; // automatic reset
};

} // namespace HSDAClient
