// A simulated session manager for tests, one per simulated service. It puts
// its service in the simulated registrar's table, consumes the service's
// queue through the messaging client on a connection of its own, decodes
// each request with the library's session-management codec, grants and
// releases sessions and sends heartbeats to the clients that hold them; its
// connection is rebuilt after a failure. It can be scripted to refuse, fault,
// garble or drop a reply, to send a reply that names its request but cannot
// be decoded, to stop heartbeating, or to go silent altogether.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/Common/ZEBServiceInfo.h"
#include "Interfaces/XML/SessManagement/ZEBSessManagementEDImpl.h"
#include "platform/pyl/pyl.h"
#include "sim_registrar.h"
#include "sim_service.h"

namespace holtar_sim {

class SimSessionManager : public SimQueueService {
public:
    // What to do with one confirmed request (GetSession, ReleaseSession).
    enum class Action {
        Answer,      // grant or release
        Error,       // answer with the step's error code
        Drop,        // no reply
        Fault,       // a fault envelope that carries the request back in its detail
        FaultNoId,   // a fault envelope with nothing that names the request
        Garbage,     // a body that is no envelope
        Undecodable, // the reply without its error code: it names its request but cannot be decoded
    };
    struct Step {
        Action action = Action::Answer;
        int16_t error = 0;
    };
    // One request as received, with its properties as text in arrival order.
    struct Seen {
        ZEBSessManagementED::SessMgtReq request;
        std::string replyTo;
        std::vector<std::pair<std::string, std::string>> properties;
    };

    // url: the provider URL; service: the service record, whose queue this
    // manager consumes; registrar: when given, the service is added to its table.
    SimSessionManager(const std::string& url, const ZEBRegistrar::RegistrationServices::ServiceInfo& service,
                      SimRegistrar* registrar = nullptr);
    ~SimSessionManager() override;
    SimSessionManager(const SimSessionManager&) = delete;
    SimSessionManager& operator=(const SimSessionManager&) = delete;

    // Steps for the next confirmed requests, in arrival order.
    void Push(const Step& step);
    // Silent: every request is taken and none answered, no heartbeat sent.
    void SetSilent(bool silent);
    // Heartbeats to every held session every periodMs, with the given
    // interval in seconds; periodMs 0 stops them.
    void SetHeartbeating(int32_t periodMs, int32_t intervalSeconds);
    // The keep-alive of the buses that programs and the demos run on, as a
    // real session manager keeps the sessions it grants. The interval is a
    // new session's whole first lease with the default session time-out
    // (60 s + 60 s), so that no Heartbeat shortens it, and 24 periods, so
    // that a starved process or broker can miss many in a row; the traffic
    // is one small message per held session and period.
    static constexpr int32_t kKeepAlivePeriodMs = 5000;
    static constexpr int32_t kKeepAliveIntervalSeconds = 120;
    void KeepSessionsAlive() { SetHeartbeating(kKeepAlivePeriodMs, kKeepAliveIntervalSeconds); }
    // One Heartbeat for a session now (to the queue that acquired it).
    void SendHeartbeat(int32_t sessionId, int32_t intervalSeconds);
    // The queue a GetSessionReply names in its body, and the reply-to
    // address every reply carries (empty: none). By default both are the
    // service queue's name followed by ".data".
    void SetDataQueue(const std::string& queue, const std::string& replyTo);
    // Sends a body as it is to a queue.
    void SendRaw(const std::string& queue, const std::string& body);
    // An envelope for the record.
    static std::string EncodeReply(const ZEBSessManagementED::SessMgtReply& reply);

    std::vector<Seen> Requests();
    // Waits (at most timeoutMs) until the requests seen so far satisfy done.
    bool WaitFor(const std::function<bool(const std::vector<Seen>&)>& done, int64_t timeoutMs);
    // Sessions granted and not released.
    std::vector<int32_t> Sessions();
    // Waits (at most timeoutMs) until every held session has been sent one
    // more heartbeat from now on: a client that already knows its session
    // then holds a lease that follows the heartbeats (and runs out a
    // heartbeat interval after they stop).
    bool WaitNextHeartbeats(int64_t timeoutMs);
    int32_t BadRequests();

private:
    struct Outgoing {
        std::string queue;
        std::string body;
        std::string replyTo;
    };

    void sendDue() override;
    void handle(const pyl::BytesMessage& message) override;
    void badMessage() override;
    void send(const Outgoing& out);
    void heartbeatDue();

    // Guarded by m_mutex.
    bool m_silent = false;
    std::deque<Step> m_script;
    std::vector<Seen> m_seen;
    std::vector<Outgoing> m_toSend;
    std::map<int32_t, std::string> m_sessions; // id -> the queue that acquired it
    std::map<int32_t, int32_t> m_beatsSent;    // id -> heartbeats sent to it
    int32_t m_nextSessionId = 100;
    std::string m_dataQueue;
    std::string m_replyTo;
    int32_t m_heartbeatPeriodMs = 0;
    int32_t m_heartbeatInterval = 0;
    int64_t m_nextHeartbeatMs = 0;
    int32_t m_bad = 0;
};

} // namespace holtar_sim
