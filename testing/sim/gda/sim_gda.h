// A simulated model data (GDA) server for tests and the demo. It consumes the
// data queue the simulated session manager hands out, reads each DAF request
// with pugixml (never with the library's decoder), and answers from its own
// reply templates over a small CIM model held in memory, loaded from a
// fixture file (cim_model.xml beside this file). It can be scripted, request
// by request, to delay, hold (and later answer in any order), stay silent,
// answer with a fault, garbage, an undecodable body or a reply of the wrong
// class, or drop its connection; it publishes model-change events on a named
// queue.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/pyl/pyl.h"
#include "sim_service.h"

namespace pugi {
class xml_node;
}

namespace holtar_sim {

using pugi_node_ref = pugi::xml_node;

// Identifier words in the record's order.
struct SimId {
    uint32_t cntrLo = 0;
    uint32_t cntrHi = 0;
    uint32_t fragLo = 0;
    uint32_t fragHi = 0;
    auto operator<=>(const SimId&) const = default;
};

class SimGdaServer : public SimQueueService {
public:
    enum class Action {
        Answer,         // the model's answer
        Hold,           // the answer, kept until ReleaseHeld
        Drop,           // no answer
        Fault,          // a fault envelope that names no request
        Garbage,        // a body that is no envelope
        BadBody,        // an envelope whose DAF body does not read
        WrongClass,     // a well-formed reply of another class, with the request's id
        DropConnection, // no answer; the connection is closed and built again
        Code,           // a reply of the right class with Step::code and Step::error
    };
    struct Step {
        Step(Action a = Action::Answer, int32_t delay = 0, int32_t wrongClass = 0)
            : action(a), delayMs(delay), replyClass(wrongClass)
        {
        }
        // The right reply carrying a result code and an error text.
        static Step Result(int32_t resultCode, const std::string& errorText = std::string())
        {
            Step step(Action::Code);
            step.code = resultCode;
            step.error = errorText;
            return step;
        }
        Action action = Action::Answer;
        int32_t delayMs = 0;   // the answer goes out this much later
        int32_t replyClass = 0; // WrongClass: the class sent (0: 40, or 42 for a request of class 39)
        int32_t code = 0;       // Code: the result code (0-7)
        std::string error;      // Code: the error text (empty: none)
        // The request class the step waits for (0: the next request of any
        // class); requests of other classes are answered meanwhile.
        int32_t forClass = 0;
        Step& For(int32_t msgClass)
        {
            forClass = msgClass;
            return *this;
        }
    };
    // One request as received.
    struct Seen {
        int32_t msgClass = 0; // 0: the class element was not recognised
        int32_t cliId = 0;
        int32_t provId = 0;
        int32_t reqId = 0;
        size_t bytes = 0; // the whole message
        std::string replyTo;
        std::string category; // the envelope's Cat, Major, Minor and Subminor
        std::string version;
    };

    // url: provider URL; queue: the data queue consumed; modelFile: the CIM
    // model fixture. Throws std::runtime_error when the model does not load.
    SimGdaServer(const std::string& url, const std::string& queue, const std::string& modelFile);
    ~SimGdaServer() override;
    SimGdaServer(const SimGdaServer&) = delete;
    SimGdaServer& operator=(const SimGdaServer&) = delete;

    // Steps for the next requests, in arrival order (then: Answer).
    void Push(const Step& step);
    // The capability bits the status reply announces (default 27: query,
    // filteredQuery, update, events; 4 adds extendedQuery).
    void SetCapabilities(uint32_t bits);
    // Silent: every request is taken and none answered.
    void SetSilent(bool silent);
    // Sends the held answers, in arrival order or reversed.
    void ReleaseHeld(bool reverse);
    size_t HeldCount();
    // Publishes a model-change event to the queue (empty: the path of the
    // last event enabling); verbs are 1 CREATED ... 5 DELETED.
    void PublishChange(const std::string& queue, const std::vector<std::string>& affectedUris,
                       const std::vector<int32_t>& verbs);
    // Sends a body as it is to a temporary queue (or a named one).
    void SendRaw(const std::string& queue, const std::string& body, bool permanent = false);

    std::vector<Seen> Requests();
    // Waits (at most timeoutMs) until the requests seen so far satisfy done.
    bool WaitFor(const std::function<bool(const std::vector<Seen>&)>& done, int64_t timeoutMs);
    int32_t BadRequests();
    int32_t Connects();
    // The path of the last event enabling (empty: disabled).
    std::string EventPath();
    // The start time the status reply announces: this server's construction,
    // local time to the microsecond ("MM-DD-YYYY HH:MM:SS.ffffff").
    const std::string& StartTime() const { return m_startTime; }

    // The model: identifiers by URI (all zero when unknown), sizes, version.
    SimId IdOf(const std::string& uri);
    size_t ResourceCount();
    uint32_t Version();
    // The model version from now on; the next change event carries one more.
    void SetVersion(uint32_t version);

    // The bus envelope around a DAF body, and a fault envelope.
    static std::string Envelope(const std::string& body);
    static std::string FaultEnvelope(const std::string& faultString);
    // The DAF class name of a code (empty outside 1-47) and back (0: unknown).
    static std::string ClassName(int32_t msgClass);
    static int32_t ClassCode(const std::string& name);

private:
    struct Resource {
        SimId id;
        std::string uri;
        std::string cls;                          // the class URI; empty for classes and properties
        std::map<std::string, std::string> values; // property URI -> text
    };
    // The results of a query, paged out by DReqGetDescriptions (one
    // resource a row) or DReqGetDescriptionSeqs (a left and a right resource).
    struct Transaction {
        std::vector<std::vector<const Resource*>> rows;
        std::vector<std::string> properties;      // empty: every property
        std::vector<std::string> rightProperties; // joins: of the right resource
        size_t next = 0;
    };
    struct Outgoing {
        std::string queue;
        std::string body;
        int64_t dueMs = 0;
        bool permanent = false; // a named queue, else a temporary one
    };
    struct Request; // a parsed request (sim_gda_request.h)

    void sendDue() override;
    void handle(const pyl::BytesMessage& message) override;
    void badMessage() override;
    void send(const Outgoing& out);
    void loadModel(const std::string& file);

    // Builders of the answer to a request (under m_mutex).
    std::string answer(const Request& request);
    std::string wrongClassReply(const Request& request, int32_t replyClass);
    std::string describe(const Resource& resource, const std::vector<std::string>& properties);
    std::string valueElement(const std::string& property, const std::string& text);
    std::string changeEvent(const std::vector<std::string>& affectedUris, const std::vector<int32_t>& verbs);
    std::string changeEventIds(const std::vector<SimId>& affected, const std::vector<int32_t>& verbs);
    // Whether a resource passes a request's filter (its OpFilterNode).
    bool passes(const pugi_node_ref& filter, const Resource& resource);
    // The resources an association leads to from one resource.
    std::vector<const Resource*> related(const Resource& source, const std::string& property,
                                         const std::string& farClass, bool inverse);
    // An update's forward differences: values applied, an event published.
    std::string applyUpdates(const Request& request);
    const Resource* find(const SimId& id);
    const Resource* findUri(const std::string& uri);
    std::string uriOf(const SimId& id);

    const std::string m_startTime;
    // Guarded by m_mutex (of the base).
    bool m_silent = false;
    uint32_t m_capabilities = 27;
    std::deque<Step> m_script;
    std::vector<Seen> m_seen;
    std::vector<Outgoing> m_toSend;
    std::vector<Outgoing> m_held;
    int32_t m_bad = 0;
    std::string m_eventPath;
    uint32_t m_version = 1;
    int32_t m_nextTransId = 1;
    uint32_t m_nextFrag = 100000;
    std::map<int32_t, Transaction> m_transactions;
    // The model; loaded once, its values replaced by updates under m_mutex.
    std::vector<Resource> m_resources;
    std::map<SimId, size_t> m_byId;
    std::map<std::string, size_t> m_byUri;
    std::map<std::string, std::string> m_propertyTypes; // property URI -> value type
};

} // namespace holtar_sim
