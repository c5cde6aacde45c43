// A simulated mediation service for tests. It consumes the mediation queue
// through the messaging client on a connection of its own, reads each
// property-only request and answers it from a table of granted user/queue
// pairs and a cache time-out; it can be scripted to delay, drop, hold (for a
// late or reordered answer) or fail a reply, and to send its integers as
// string properties or its property names in upper case.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pyl/pyl.h"
#include "sim_service.h"

namespace holtar_sim {

class SimMediation : public SimQueueService {
public:
    enum class Action {
        Answer, // answer from the table
        Error,  // answer with error code 1 and the step's text
        Drop,   // no reply
        Hold,   // keep the reply until ReleaseHeld
        Delay,  // send the reply after delayMs
    };
    struct Step {
        Action action = Action::Answer;
        int32_t delayMs = 0;
        std::string errorMessage;
    };
    // One request as received: its properties as text, its body and the
    // queue named by its "ZEBReplyToQueue" property.
    struct Seen {
        std::map<std::string, std::string> properties;
        std::map<std::string, int32_t> types; // property type ids
        std::string body;
        std::string replyTo;
    };
    // A reply property: a string, or an integer when isInt.
    struct ReplyProperty {
        std::string name;
        std::string text;
        int32_t number = 0;
        bool isInt = false;
    };

    // No cache time-out property in the answer.
    static constexpr int32_t NoTimeout = -1000;

    // url: the provider URL ("inproc://NAME"). Serving when this returns.
    explicit SimMediation(const std::string& url, const std::string& queue = "MEDIATION");
    ~SimMediation();
    SimMediation(const SimMediation&) = delete;
    SimMediation& operator=(const SimMediation&) = delete;

    void Grant(const std::string& user, const std::string& queue);
    // Minutes, or NoTimeout.
    void SetCacheTimeout(int32_t minutes);
    // Integers sent as string properties.
    void SetIntsAsStrings(bool on);
    // Property names sent in upper case.
    void SetUpperCaseNames(bool on);

    // Steps for the next requests, in arrival order; requests beyond the
    // script are answered.
    void Push(const Step& step);
    // Sends the held replies, last held first when reverse; how many were sent.
    size_t ReleaseHeld(bool reverse);
    // Sends a reply of these properties to a reply queue.
    void SendRaw(const std::string& replyQueue, const std::vector<ReplyProperty>& properties);

    std::vector<Seen> Requests();
    // Waits (at most timeoutMs) until n requests were received / n replies are held.
    bool WaitRequests(size_t n, int64_t timeoutMs);
    bool WaitHeld(size_t n, int64_t timeoutMs);
    // Times the connection was (re)built.
    int32_t Connects();

private:
    struct Outgoing {
        std::string queue;
        std::vector<ReplyProperty> properties;
        int64_t dueMs = 0;
    };

    void handle(const pyl::BytesMessage& message) override;
    void send(const Outgoing& out);
    void sendDue() override;

    // Guarded by m_mutex:
    std::set<std::pair<std::string, std::string>> m_granted;
    int32_t m_cacheTimeout = 0;
    bool m_intsAsStrings = false;
    bool m_upperCase = false;
    std::deque<Step> m_script;
    std::vector<Outgoing> m_held;
    std::vector<Outgoing> m_delayed;
    std::vector<Outgoing> m_toSend;
    std::vector<Seen> m_seen;
};

} // namespace holtar_sim
