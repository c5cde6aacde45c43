// Shared by the fuzz targets of the bus clients: a client object made once
// per process on the in-process broker, connected through the simulated
// registrar and session manager and set up against its simulated server
// (groups subscribed, sessions and items made, schema loaded), after which
// the server's queue is taken over by a sink that answers nothing. Each input
// then leaves the client with requests pending, and its messages are handed
// to the client's reply handling as the client's message thread hands what
// its reply queue receives.
//
// An input is a series of messages separated by kMessageSeparator. A
// message's "@@H@@" becomes the handle of the request sent last, "@@H<n>@@"
// the handle of the input's n-th request (from 0), so that a message can
// answer what is pending. Before each message the harness waits, on events,
// until the request it may answer has been sent or the client's caller is done.
//
// Seeds: with HOLTAR_FUZZ_CAPTURE naming a directory, a target runs its
// scenario once against the simulated server instead, and writes what the
// server sent to the client's reply queue there, its handles turned back into
// the tokens above (one seed file per scenario).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Interfaces/Common/ClientObject/ZEBClientObject.h"
#include "Interfaces/Common/SessManagement/ZEBSessManagement.h"
#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "platform/pyl/inproc.h"
#include "platform/pyl/pyl.h"
#include "runtime/glbtimer.h"
#include "sim_bus.h"
#include "sim_registrar.h"
#include "sim_sessmgr.h"

namespace holtar_fuzz {

constexpr int64_t kBusWaitMs = 60000;
constexpr char kMessageSeparator[] = "\n@@next@@\n";

// Fails the run: a wait the bus should have ended long before.
[[noreturn]] inline void Stuck(const char* what)
{
    std::fprintf(stderr, "bus harness: %s\n", what);
    std::abort();
}

// The attribute value after the first `name="` of a request (empty when none).
inline std::string AttributeOf(const std::string& text, const std::string& name)
{
    const std::string key = name + "=\"";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + key.size();
    const size_t end = text.find('"', from);
    return end == std::string::npos ? std::string() : text.substr(from, end - from);
}

inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

inline std::string HandleToken(size_t n)
{
    return "@@H" + std::to_string(n) + "@@";
}

// What the client sent and whether its caller is done, for one input.
class Exchange {
public:
    void Begin()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handles.clear();
        m_done = false;
    }
    // A request sent, with its handle, to the server of that origin.
    void Sent(const std::string& handle, size_t origin = 0)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_handles.push_back(handle);
            m_latestOrigin = origin;
        }
        m_changed.notify_all();
    }
    // Where the request sent last went.
    size_t LatestOrigin()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_latestOrigin;
    }
    void Done()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }
    // Waits until more than n requests were sent or the caller is done; the
    // number sent.
    size_t WaitBeyond(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(kBusWaitMs),
                                [&] { return m_handles.size() > n || m_done; }))
            Stuck("no request and no end of the caller");
        return m_handles.size();
    }
    void WaitDone()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(kBusWaitMs), [&] { return m_done; }))
            Stuck("the caller did not end");
    }
    // The message with its tokens replaced by the handles sent so far.
    std::string Fill(std::string message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = m_handles.size(); i-- > 0;)
            message = ReplaceAll(std::move(message), HandleToken(i), m_handles[i]);
        return ReplaceAll(std::move(message), "@@H@@", m_handles.empty() ? std::string() : m_handles.back());
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_handles;
    size_t m_latestOrigin = 0;
    bool m_done = false;
};

// Takes every request off a server's queue, on a connection of its own, and
// reports its handle (the value of handleAttribute) and origin to the exchange.
class RequestSink {
public:
    RequestSink(const std::string& url, const std::string& queue, std::string handleAttribute, Exchange& exchange,
                size_t origin = 0)
        : m_attribute(std::move(handleAttribute)), m_exchange(exchange), m_origin(origin)
    {
        pyl::InitialContext context(url);
        m_factory = context.lookup("ZEBQueueConnectionFactory");
        m_connection = m_factory->createConnection();
        m_connection.start();
        m_session = m_connection.createSession(false, pyl::Session::AutoAcknowledge);
        m_consumer = m_session.createConsumer(m_session.createQueue(queue));
        m_thread = std::thread([this] { Run(); });
    }
    ~RequestSink()
    {
        // The receive waiting fails and the thread ends.
        m_connection.close();
        m_thread.join();
    }
    RequestSink(const RequestSink&) = delete;
    RequestSink& operator=(const RequestSink&) = delete;

private:
    void Run()
    {
        for (;;) {
            pyl::BytesMessage message;
            try {
                message = m_consumer.receive(kBusWaitMs);
            } catch (const pyl::Exception&) {
                return;
            }
            if (message.isNull())
                continue;
            std::string body(message.getBodyLength(), '\0');
            size_t count = 0;
            message.readBytes(body.data(), body.size(), count);
            body.resize(count);
            m_exchange.Sent(AttributeOf(body, m_attribute), m_origin);
        }
    }

    std::string m_attribute;
    Exchange& m_exchange;
    size_t m_origin;
    std::unique_ptr<pyl::ConnectionFactory> m_factory;
    pyl::Connection m_connection;
    pyl::Session m_session;
    pyl::MessageConsumer m_consumer;
    std::thread m_thread;
};

// The input's messages (at most maxMessages; none from an input over 200 kB).
inline std::vector<std::string> SplitMessages(const uint8_t* data, size_t size, size_t maxMessages = 16)
{
    std::vector<std::string> out;
    if (size > 200000)
        return out;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string separator(kMessageSeparator);
    size_t from = 0;
    while (out.size() < maxMessages) {
        const size_t at = text.find(separator, from);
        out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + separator.size();
    }
    return out;
}

// One received message handed to the container as its message thread does.
inline void Deliver(ZEB::ClientContainer& container, const std::string& body)
{
    ZEBCommManagement::LAPPYLMessage message(ZEBCommManagement::SAP(), std::vector<char>(body.begin(), body.end()),
                                             {});
    container.DoProcessMessage(&message);
}

// The messages of an input answering a caller on a thread of the harness's
// own. A message goes to the request sent last: after one that left nothing
// pending (pending() is 0: it ended the request), the next waits until the
// caller has sent another request or is done. After the last message, every
// request still pending is failed (fail), as often as the caller sends one,
// until it is done.
class Caller {
public:
    Caller() : m_thread([this] { Run(); }) {}
    ~Caller()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    struct Client {
        // A message for the client object of an origin.
        std::function<void(const std::string&, size_t)> deliver;
        std::function<size_t()> pending;
        std::function<void()> fail;
    };

    void Converse(Exchange& exchange, const std::function<void()>& call, const std::vector<std::string>& messages,
                  const Client& client)
    {
        exchange.Begin();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_call = [&exchange, call] {
                call();
                exchange.Done();
            };
        }
        m_changed.notify_all();
        size_t answered = 0;
        bool ended = true;
        for (const std::string& message : messages) {
            if (ended) {
                const size_t sent = exchange.WaitBeyond(answered);
                if (sent == answered)
                    break; // done without another request
                answered = sent;
            }
            client.deliver(exchange.Fill(message), exchange.LatestOrigin());
            ended = client.pending() == 0;
        }
        for (;;) {
            client.fail();
            const size_t sent = exchange.WaitBeyond(answered);
            if (sent == answered)
                break;
            answered = sent;
        }
        exchange.WaitDone();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_stop || m_call; });
            if (m_stop)
                return;
            std::function<void()> call = std::move(m_call);
            m_call = nullptr;
            lock.unlock();
            call();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_call;
    bool m_stop = false;
    std::thread m_thread;
};

// The bus of one target: the in-process broker named after it, timers, a
// fixed lease clock, the simulated registrar, and a simulated session manager
// for each service served; torn down at exit.
class Bus {
public:
    explicit Bus(const std::string& target) : m_url("inproc://fuzz_" + target)
    {
        pyl::inproc::Reset(Broker());
        gs_timer_reset_for_tests();
        if (gs_timer_init(4, 10) != 0)
            Stuck("no timers");
        ZEBSessManagement::SetClock(&LeaseClock);
        holtar_sim::UseProvider(m_url);
        ZEB::ZEBConfig* config = ZEB::GetZEBConfig();
        config->SetRetryInterval(1);
        config->SetConfirmedRequestTimeout(10);
        config->SetSessionTimeout(3);
        // Nothing pending ends by time: each input ends what it leaves.
        config->SetRequestTimeout(3600);
        m_registrar = std::make_unique<holtar_sim::SimRegistrar>(m_url);
    }
    // The same serving service (n, name, category).
    Bus(const std::string& target, uint32_t n, const std::string& name, int16_t category) : Bus(target)
    {
        Serve(holtar_sim::MakeService(n, name, category));
    }
    ~Bus()
    {
        m_managers.clear();
        holtar_sim::TearDownBus();
        m_registrar.reset();
        pyl::inproc::Reset(Broker());
        gs_timer_cleanup(GS_INFINITE);
        gs_timer_reset_for_tests();
        ZEBSessManagement::SetClock(nullptr);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    void Serve(const ZEBRegistrar::RegistrationServices::ServiceInfo& service)
    {
        if (m_managers.empty())
            m_service = service;
        m_managers.push_back(std::make_unique<holtar_sim::SimSessionManager>(m_url, service, m_registrar.get()));
    }

    const std::string& Url() const { return m_url; }
    holtar_sim::SimRegistrar* Registrar() const { return m_registrar.get(); }
    std::string Broker() const { return m_url.substr(9); }
    // Of the first service served.
    std::string DataQueue() const { return m_service.servicePath.GetQueueName() + ".data"; }
    ZEB::ServiceInfo Target() const
    {
        ZEB::ServiceInfo target;
        target.name = m_service.name;
        target.category = m_service.category;
        return target;
    }

private:
    static int64_t LeaseClock() { return 1800000000; }

    std::string m_url;
    ZEBRegistrar::RegistrationServices::ServiceInfo m_service;
    std::unique_ptr<holtar_sim::SimRegistrar> m_registrar;
    std::vector<std::unique_ptr<holtar_sim::SimSessionManager>> m_managers;
};

// The reply queue of a connected client (empty without one).
inline std::string ReplyQueueOf(ZEB::ClientObject& client)
{
    TAVREL::SystemObjects::Lock lock(client.GetClientMutex());
    ZEBCommManagement::Session* session = client.GetSession();
    if (session == nullptr || session->GetLocalAccessPoint() == nullptr)
        return std::string();
    return session->GetLocalAccessPoint()->GetSAP().GetQueueName();
}

// The seed directory asked for (empty: fuzzing).
inline std::string CaptureDirectory()
{
    const char* dir = std::getenv("HOLTAR_FUZZ_CAPTURE");
    return dir != nullptr ? dir : "";
}

// Records what is sent on the broker from its making on, and writes what
// went to the client's reply queues as one seed, in the order sent: the
// handles of the requests (the values of handleAttribute) turned into tokens,
// each its own in the order given, or all "@@H@@" (asLatest: each reply
// answers the request sent last).
class Capture {
public:
    explicit Capture(std::string broker) : m_broker(std::move(broker)) { pyl::inproc::RecordSends(m_broker, true); }
    ~Capture() { pyl::inproc::RecordSends(m_broker, false); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    void Write(const std::string& path, const std::vector<std::string>& replyQueues, const std::string& handleAttribute,
               const std::vector<std::string>& handles, bool asLatest = false)
    {
        std::string seed;
        for (const auto& sent : pyl::inproc::Sends(m_broker)) {
            if (std::find(replyQueues.begin(), replyQueues.end(), sent.queue) == replyQueues.end())
                continue;
            std::string body = sent.body;
            for (size_t i = handles.size(); i-- > 0;) {
                if (!handles[i].empty())
                    body = ReplaceAll(std::move(body), handleAttribute + "=\"" + handles[i] + "\"",
                                      handleAttribute + "=\"" + (asLatest ? "@@H@@" : HandleToken(i)) + "\"");
            }
            seed += (seed.empty() ? "" : kMessageSeparator) + body;
        }
        std::ofstream(path, std::ios::binary) << seed;
    }

private:
    std::string m_broker;
};

// Runs calls with the simulated server answering them and writes what it
// sent to the client's reply queue as the seed; handleOf gives the handle of
// a request the server saw.
template <class Sim, class HandleOf>
void CaptureCalls(Capture& capture, Sim& sim, const std::function<void()>& calls, const std::string& path,
                  const std::string& replyQueue, const std::string& handleAttribute, HandleOf handleOf)
{
    const size_t before = sim.Requests().size();
    calls();
    std::vector<std::string> handles;
    const auto seen = sim.Requests();
    for (size_t i = before; i < seen.size(); ++i)
        handles.push_back(handleOf(seen[i]));
    capture.Write(path, {replyQueue}, handleAttribute, handles);
}

// The process's one client of a target (a class with WriteSeed(path) and
// Silence()), made at initialisation and ended at exit. With a capture
// directory it writes its seed there ("sim_replies.xml") and ends the process;
// else from then on nothing answers it.
template <class Client> Client*& TheClient()
{
    static Client* client = nullptr;
    return client;
}

template <class Client> void StartClient()
{
    TheClient<Client>() = new Client();
    std::atexit([] {
        delete TheClient<Client>();
        TheClient<Client>() = nullptr;
    });
    const std::string dir = CaptureDirectory();
    if (!dir.empty()) {
        TheClient<Client>()->WriteSeed(dir + "/sim_replies.xml");
        std::exit(0);
    }
    TheClient<Client>()->Silence();
}

} // namespace holtar_fuzz
