// Base of the simulated bus services: one queue consumed on a thread of the
// service's own, with the connection rebuilt after a failure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/pyl/pyl.h"

namespace holtar_sim {

// Milliseconds of the monotonic clock: when a delayed message falls due.
inline int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The text with the first attribute of that name (and the blank before it)
// taken out: a reply that still names its request but lacks a required part.
inline std::string WithoutAttribute(std::string text, const std::string& name)
{
    const std::string key = " " + name + "=\"";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return text;
    const size_t close = text.find('"', at + key.size());
    text.erase(at, close == std::string::npos ? std::string::npos : close + 1 - at);
    return text;
}

// What a service sends on its next round: everything queued to send and the
// delayed messages whose steady-clock due time (dueMs) has come, in that
// order; those leave their lists. The caller holds the lock guarding both.
template <class Outgoing>
std::vector<Outgoing> TakeDue(std::vector<Outgoing>& toSend, std::vector<Outgoing>& delayed, int64_t nowMs)
{
    std::vector<Outgoing> due;
    due.swap(toSend);
    for (auto it = delayed.begin(); it != delayed.end();) {
        if (it->dueMs <= nowMs) {
            due.push_back(*it);
            it = delayed.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

class SimQueueService {
public:
    SimQueueService(const SimQueueService&) = delete;
    SimQueueService& operator=(const SimQueueService&) = delete;

    // A link lost from now on (the broker closed the connection) takes the
    // service off the broker instead of rebuilding it, until it is brought
    // back (Restore).
    void StayDownOnLoss(bool stay)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stayDownOnLoss = stay;
    }
    // Waits (at most timeoutMs) until the service is off the broker.
    bool WaitOffline(int64_t timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_offline; });
    }
    // Back on the broker after SetDown(true) or a loss it stayed down after.
    void Restore() { SetDown(false); }

protected:
    SimQueueService(const std::string& url, const std::string& queue) : m_url(url), m_queue(queue) {}
    virtual ~SimQueueService() = default;

    // Connects and starts serving; what names the service in the error.
    void StartServing(const char* what)
    {
        if (!connect())
            throw std::runtime_error(std::string(what) + ": no connection to " + m_url);
        m_thread = std::thread([this] { run(); });
    }

    // Ends serving; a derived destructor calls it before its own members go.
    void StopServing()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        try {
            m_connection.close();
        } catch (const pyl::Exception&) {
        }
    }

    // Takes the service off the broker (its connection closed, no reconnecting)
    // until called again with false; the serving thread does it at its next round.
    void SetDown(bool down)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_down = down;
        }
        m_changed.notify_all();
    }

    // Each round of the serving thread: what is due to be sent, then one message.
    virtual void sendDue() = 0;
    virtual void handle(const pyl::BytesMessage& message) = 0;
    // A message handle() refused with an error other than a link failure.
    virtual void badMessage() {}

    std::string m_url;
    std::string m_queue;
    std::unique_ptr<pyl::ConnectionFactory> m_factory;
    pyl::Connection m_connection;
    pyl::Session m_session;
    pyl::MessageConsumer m_consumer;

    std::mutex m_mutex; // guards m_stop, m_connects and what derived services put under it
    std::condition_variable m_changed;
    bool m_stop = false;
    bool m_down = false;
    bool m_offline = false; // the connection was closed by SetDown and not yet rebuilt
    bool m_stayDownOnLoss = false;
    int32_t m_connects = 0;

private:
    bool connect()
    {
        try {
            if (!m_connection.isNull()) {
                try {
                    m_connection.close();
                } catch (const pyl::Exception&) {
                }
            }
            pyl::InitialContext context(m_url);
            m_factory = context.lookup("ZEBQueueConnectionFactory");
            m_connection = m_factory->createConnection();
            m_connection.start();
            m_session = m_connection.createSession(false, pyl::Session::AutoAcknowledge);
            m_consumer = m_session.createConsumer(m_session.createQueue(m_queue));
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_connects;
            m_offline = false;
            return true;
        } catch (const pyl::Exception&) {
            m_connection = pyl::Connection();
            m_consumer = pyl::MessageConsumer();
            return false;
        }
    }

    void run()
    {
        bool connected = true;
        for (;;) {
            bool down = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    return;
                down = m_down;
            }
            if (down) {
                if (connected) {
                    try {
                        m_connection.close();
                    } catch (const pyl::Exception&) {
                    }
                    m_connection = pyl::Connection();
                    m_consumer = pyl::MessageConsumer();
                    connected = false;
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_offline = true;
                    m_changed.notify_all();
                }
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop || !m_down; });
                continue;
            }
            if (!connected) {
                connected = connect();
                if (!connected) {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; });
                    continue;
                }
            }
            try {
                sendDue();
                pyl::BytesMessage message = m_consumer.receive(10);
                if (!message.isNull())
                    handle(message);
            } catch (const pyl::Exception&) {
                connected = false; // the link failed: rebuild it, or stay down
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stayDownOnLoss) {
                    m_down = true;
                    m_offline = true;
                    m_changed.notify_all();
                }
            } catch (const std::exception&) {
                badMessage();
            }
        }
    }

    std::thread m_thread;
};

}  // namespace holtar_sim
