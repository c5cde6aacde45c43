// A simulated bus registrar for tests. It consumes the registrar queue through
// the messaging client on a connection of its own, decodes each request with
// the library's registrar codec, answers it from a table of services and can
// be scripted to delay, drop, hold (for reordering), fault or garble a reply,
// to send a reply that names its request but cannot be decoded, or to answer
// with a chosen error code.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBServiceInfo.h"
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"
#include "platform/pyl/pyl.h"
#include "sim_service.h"

namespace holtar_sim {

class SimRegistrar : public SimQueueService {
public:
    // What to do with one confirmed request (Heartbeat is never answered).
    enum class Action {
        Answer,      // answer from the table
        Error,       // answer with the step's error code and no services
        Drop,        // no reply
        Hold,        // keep the reply until ReleaseHeld
        Delay,       // send the reply after delayMs
        Fault,       // a fault envelope that carries the request back in its detail
        FaultNoId,   // a fault envelope with nothing that names the request
        Garbage,     // a body that is no envelope
        Undecodable, // the reply without its error code: it names its request but cannot be decoded
    };
    struct Step {
        Action action = Action::Answer;
        int16_t error = 0;
        int32_t delayMs = 0;
    };
    // One request as received.
    struct Seen {
        ZEBRegistrarED::RegistrarReq request;
        std::string replyTo; // the reply queue's name
    };

    // url: the provider URL ("inproc://NAME"); queue: the registrar's queue.
    // Starts serving; the queue and its consumer exist when this returns.
    explicit SimRegistrar(const std::string& url, const std::string& queue = "ZEBREGISTRAR");
    // Stops serving and closes the connection.
    ~SimRegistrar();
    SimRegistrar(const SimRegistrar&) = delete;
    SimRegistrar& operator=(const SimRegistrar&) = delete;

    // The table, in the order in which FindReply lists services.
    void AddService(const ZEBRegistrar::RegistrationServices::ServiceInfo& service);
    std::vector<ZEBRegistrar::RegistrationServices::ServiceInfo> Services();

    // Steps for the next confirmed requests, in arrival order; requests beyond
    // the script are answered.
    void Push(const Step& step);
    // Sends the held replies, last held first when reverse; how many were sent.
    size_t ReleaseHeld(bool reverse);
    // Sends a body as it is to a reply queue.
    void SendRaw(const std::string& replyQueue, const std::string& body);
    // A reply envelope for the record.
    static std::string EncodeReply(const ZEBRegistrarED::RegistrarReply& reply);

    std::vector<Seen> Requests();
    // Waits (at most timeoutMs) until n requests were received / n replies are held.
    bool WaitRequests(size_t n, int64_t timeoutMs);
    bool WaitHeld(size_t n, int64_t timeoutMs);
    // Requests that arrived but could not be decoded.
    int32_t BadRequests();
    // Times the connection was (re)built.
    int32_t Connects();

private:
    struct Outgoing {
        std::string queue;
        std::string body;
        int64_t dueMs = 0; // steady-clock ms
    };

    void handle(const pyl::BytesMessage& message) override;
    ZEBRegistrarED::RegistrarReply answer(const ZEBRegistrarED::RegistrarReq& request);
    void send(const std::string& queue, const std::string& body);
    void sendDue() override;
    void badMessage() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_bad;
    }

    // Guarded by m_mutex:
    std::vector<ZEBRegistrar::RegistrationServices::ServiceInfo> m_services;
    std::deque<Step> m_script;
    std::vector<Outgoing> m_held;
    std::vector<Outgoing> m_delayed;
    std::vector<Outgoing> m_toSend; // sent by the serving thread
    std::vector<Seen> m_seen;
    int32_t m_bad = 0;
};

} // namespace holtar_sim
