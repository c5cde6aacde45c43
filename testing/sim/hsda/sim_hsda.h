// A simulated real-time data (HSDA) server for tests and the demo. It
// consumes the service queue through the messaging client on a connection of
// its own, reads each request envelope with pugixml and answers to the
// request's reply-to queue with replies written from its own templates (not
// with the library's codec, so that a fault shared by the library's writer
// and reader cannot hide). Request handles are opaque text, echoed as read.
//
// Each request can be scripted: answered, delayed, left unanswered, answered
// twice or under a foreign handle, held (to answer late or out of order),
// answered with a fault (with or without the echoed request, any faultcode),
// a body that is not XML, a reply the format does not allow, the wrong
// category or an unknown reply element. The server can also drop its
// connection and come back. The data it returns is deterministic.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/pyl/pyl.h"
#include "sim_hsda_names.h"
#include "sim_hsda_points.h"
#include "sim_class_model.h"
#include "sim_service.h"

namespace holtar_sim {

class SimHSDAServer : public SimQueueService {
public:
    enum class Action {
        Answer,        // the reply
        Delay,         // the reply after delayMs
        Silent,        // no reply
        Twice,         // the reply, sent twice
        ForeignHandle, // the reply under the step's handle
        Hold,          // kept until ReleaseHeld
        Fault,         // a fault envelope
        Garbage,       // a message that is not XML
        BadBody,       // an HSDA envelope whose reply breaks the format
        WrongCategory, // the reply in an envelope of category "tsda"
        UnknownRoot,   // an HSDA envelope whose body is no reply element
        Refused,       // the reply with its result and an error list (E_FAIL) only
    };
    struct Step {
        Action action = Action::Answer;
        int32_t delayMs = 0;
        std::string handle = "7FFFFFF0";     // ForeignHandle
        bool echo = true;                    // Fault: the request in the Detail
        std::string faultCode = "receiver";  // Fault: the faultcode text
        std::string faultString = "request refused";
        std::string onlyRoot;                // not empty: taken only by a request of this primitive
    };
    // One request as received.
    struct Seen {
        std::string root;      // the request element's name, prefix dropped
        std::string handle;    // its client request handle
        std::string category;  // the envelope's Cat
        std::string sessionId; // the SessionID of the envelope header
        size_t bytes = 0;      // the message's length
        std::string body;      // the request element as received
    };

    // url: the provider URL ("inproc://NAME"); queue: the service queue.
    // Serving when this returns. script: steps in place before the first
    // request is taken (a server that starts while requests wait in its queue).
    SimHSDAServer(const std::string& url, const std::string& queue, const std::vector<Step>& script = {});
    ~SimHSDAServer() override;
    SimHSDAServer(const SimHSDAServer&) = delete;
    SimHSDAServer& operator=(const SimHSDAServer&) = delete;

    // GetStatus answers: the ServerState text (empty: not written) and ProductVersion.
    void SetStatus(const std::string& serverState, const std::string& productVersion);

    // Steps for the next requests, in arrival order; requests beyond the
    // script are answered. A request takes the first step meant for it (any
    // step without onlyRoot, or one naming its primitive).
    void Push(const Step& step);
    // onlyRoot: as Step::onlyRoot (a test's step for one primitive cannot be
    // taken by another request the client sends meanwhile).
    void Push(Action action, const std::string& onlyRoot = "");
    // The steps waiting that a request of that primitive would take.
    size_t StepsFor(const std::string& root);
    // Sends the held replies, last held first when reverse; how many.
    size_t ReleaseHeld(bool reverse);
    // While set the server has no values to give: Subscribe replies carry
    // none, and the replies of reads and polls are held (ReleaseHeld sends
    // them), whatever the script says; subscriptions are answered at once.
    void HoldValues(bool hold)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdValues = hold;
    }
    // Off the broker until Restore (requests sent meanwhile wait in the
    // queue); false when it was not off within timeoutMs.
    bool Drop(int64_t timeoutMs)
    {
        SetDown(true);
        return WaitOffline(timeoutMs);
    }

    std::vector<Seen> Requests();
    // Forgets the requests seen so far (a long run keeps only the latest).
    void ClearRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.clear();
    }
    // The requests seen so far, forgotten here in the same hold (none is lost
    // between a look and a clear).
    std::vector<Seen> TakeRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_seen, {});
    }
    // Whether the requests seen keep their bodies (the default). A soak turns
    // it off, so that the log of its many large reads does not fill the process.
    void KeepRequestBodies(bool keep)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_keepBodies = keep;
    }
    // Waits (at most timeoutMs) until n requests were received / n replies are held.
    bool WaitRequests(size_t n, int64_t timeoutMs);
    bool WaitHeld(size_t n, int64_t timeoutMs);
    // The class-model schema served under "IECTC57ClassModel" (sim_class_model.h).
    using SchemaProperty = ClassModel::Property;
    using SchemaClass = ClassModel::Class;
    using Schema = ClassModel;
    static Schema DefaultSchema() { return ClassModel::Default(); }
    void SetSchema(const Schema& schema);
    // Waits (at most timeoutMs) until n class-model requests were answered
    // (they are not in Requests and take no scripted step).
    bool WaitSchemaRequests(int32_t n, int64_t timeoutMs);

    // Messages that were no request envelope.
    int32_t BadRequests();
    int32_t Connects();

    // The point data (subscriptions, reads, writes, scripted faults), used
    // under the server's lock.
    template <class F> auto WithPoints(F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_points);
    }
    // The generated name space answering GetProperties keyed by ResourceID,
    // ResourcePath, ItemID or ItemPath (or the empty root key) and Browse
    // from a ResourceID; other such requests get the fixed answers above.
    void SetNameSpace(const SimHSDANames::Shape& shape)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names.SetShape(shape);
    }
    // A name space of at least points measurements (the name-space number stays).
    void SetNameSpaceSize(uint64_t points)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SimHSDANames::Shape shape = SimHSDANames::ShapeFor(points);
        shape.nameSpace = m_names.GetShape().nameSpace;
        m_names.SetShape(shape);
    }
    // The number written into the identifiers: servers with different numbers
    // serve disjoint identifiers; the paths of one server share its number.
    void SetNameSpaceNumber(uint32_t number)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SimHSDANames::Shape shape = m_names.GetShape();
        shape.nameSpace = number;
        m_names.SetShape(shape);
    }
    template <class F> auto WithNames(F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(static_cast<const SimHSDANames&>(m_names));
    }

private:
    struct Outgoing {
        pyl::Destination to;
        std::string body;
        int64_t dueMs = 0;
    };

    void handle(const pyl::BytesMessage& message) override;
    void sendDue() override;
    void badMessage() override;
    void send(const Outgoing& out);
    // Guarded by m_mutex:
    std::string m_serverState = "running";
    std::string m_productVersion = "2.1.7";
    int32_t m_bad = 0;
    std::deque<Step> m_script;
    std::vector<Outgoing> m_held;
    std::vector<Outgoing> m_delayed;
    std::vector<Outgoing> m_toSend;
    std::vector<Seen> m_seen;
    bool m_keepBodies = true;
    bool m_holdValues = false;
    Schema m_schema = DefaultSchema();
    int32_t m_schemaRequests = 0;
    SimHSDAPoints m_points;
    SimHSDANames m_names;
};

} // namespace holtar_sim
