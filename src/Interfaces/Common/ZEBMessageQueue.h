// Received messages handed from a session's listener thread to a client's own
// message thread, in arrival order.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <type_traits>

#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "zebutil/SystemObjects.h"

namespace ZEB {

class LAPMessageQueue {
public:
    LAPMessageQueue() = default;
    ~LAPMessageQueue() { Clear(); }
    LAPMessageQueue(const LAPMessageQueue&) = delete;
    LAPMessageQueue& operator=(const LAPMessageQueue&) = delete;

    // Keeps a reference to message and wakes the message thread.
    void Push(ZEBCommManagement::LAPMessage* message)
    {
        message->AddRef();
        {
            TAVREL::SystemObjects::Lock lock(m_mutex);
            m_messages.push_back(message);
        }
        m_event.Set();
    }

    // Releases every message not yet handed out.
    void Clear()
    {
        std::deque<ZEBCommManagement::LAPMessage*> messages;
        {
            TAVREL::SystemObjects::Lock lock(m_mutex);
            messages.swap(m_messages);
        }
        for (ZEBCommManagement::LAPMessage* message : messages)
            message->Release();
    }

    // The message thread's loop: until stopEvent is set, waits up to waitMs at
    // a time and hands every queued message, in order, to process; what
    // process throws is reported under failureText and the loop goes on. A
    // process that returns bool ends the loop by returning false (the message
    // it was given is released undelivered).
    template <class Process>
    void Run(TAVREL::SystemObjects::Event* stopEvent, uint32_t waitMs, const char* failureText, Process process)
    {
        const TAVREL::SystemObjects::EventList events{stopEvent, &m_event};
        for (;;) {
            const int which = TAVREL::SystemObjects::WaitForMultipleEvents(events, waitMs);
            if (which == 0 || which == -2)
                return;
            for (;;) {
                ZEBCommManagement::LAPMessage* message = nullptr;
                {
                    TAVREL::SystemObjects::Lock lock(m_mutex);
                    if (m_messages.empty())
                        break;
                    message = m_messages.front();
                    m_messages.pop_front();
                }
                bool goOn = true;
                try {
                    if constexpr (std::is_same_v<decltype(process(message)), bool>)
                        goOn = process(message);
                    else
                        process(message);
                } catch (const std::exception& e) {
                    ReportException(failureText, e);
                }
                message->Release();
                if (!goOn)
                    return;
            }
        }
    }

private:
    std::deque<ZEBCommManagement::LAPMessage*> m_messages GUARDED_BY(m_mutex); // one reference each
    TAVREL::SystemObjects::Event m_event{false, true};     // auto-reset
    TAVREL::SystemObjects::Mutex m_mutex{true};
};

}  // namespace ZEB
