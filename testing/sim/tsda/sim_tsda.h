// A simulated historical data (TSDA) server for tests. It consumes the
// service queue through the messaging client on a connection of its own,
// reads each request envelope with pugixml and answers to the request's
// reply-to queue from its own templates (not with the library's codec).
// Request handles are opaque text, echoed as read.
//
// Category tsda: GetStatus (server state, MaxReturnValues), GetAggregates,
// GetItemAttributes, reads (raw, processed, at-time, modified) from a
// generated history (one value a minute from StartTime, value = minute of
// the year modulo 1000 over 10), and updates (kept in memory: inserted,
// replaced and deleted times per item; a raw read at a written time answers
// the written value). Category hsda: Browse and
// GetProperties of the historical name space (sim_tsda_namespace.h). The
// schema a client loads after each connection (the class model in category
// hsda, the aggregate and item-attribute catalogues in category tsda) is
// answered outside the script and the requests seen, with failures of its
// own. Each other request can be scripted: answered,
// left unanswered, delayed, answered with a fault (with or without the echoed
// request), or with a message that is not XML; the server can drop its
// connection and come back.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/pyl/pyl.h"
#include "sim_class_model.h"
#include "sim_service.h"
#include "sim_tsda_namespace.h"

namespace holtar_sim {

class SimTSDAServer : public SimQueueService {
public:
    enum class Action {
        Answer,  // the reply
        Delay,   // the reply after delayMs
        Silent,  // no reply
        Fault,   // a fault envelope of the request's category
        Garbage, // a message that is not XML
    };
    struct Step {
        Action action = Action::Answer;
        int32_t delayMs = 0;
        bool echo = true;                 // Fault: the request in the Detail
        std::string faultCode = "E_FAIL"; // Fault: the faultcode text
        std::string faultString = "request refused";
    };
    struct Seen {
        std::string root;      // the request element's name, prefix dropped
        std::string handle;    // its client request handle
        std::string category;  // the envelope's Cat
        std::string sessionId; // the SessionID of the envelope header
        size_t bytes = 0;      // the whole message's length
        std::string body;      // the whole message
    };

    SimTSDAServer(const std::string& url, const std::string& queue);
    ~SimTSDAServer() override;
    SimTSDAServer(const SimTSDAServer&) = delete;
    SimTSDAServer& operator=(const SimTSDAServer&) = delete;

    // GetStatus answers: the ServerState text (empty: not written) and MaxReturnValues.
    void SetStatus(const std::string& serverState, int32_t maxReturnValues);

    // What the schema requests read: the class model, and how requests of
    // the load are answered otherwise, by request name ("GetProperties",
    // "Browse", "GetAggregates", "GetItemAttributes"): Fault (with the
    // echoed request), Silent or Garbage.
    struct Schema {
        ClassModel model = ClassModel::Default();
        std::map<std::string, Action> failures;
    };
    void SetSchema(const Schema& schema);
    // Waits (at most timeoutMs) until n schema requests were received.
    bool WaitSchemaRequests(int32_t n, int64_t timeoutMs);
    int32_t SchemaRequests();

    // The ResultID (its name, e.g. "S_NODATA") that reply items of reads and
    // updates carry for the item of that ItemName; empty: none. S_NODATA
    // answers no values.
    void SetItemResult(const std::string& itemName, const std::string& resultId);

    void Push(const Step& step);
    void Push(Action action);
    bool Drop(int64_t timeoutMs)
    {
        SetDown(true);
        return WaitOffline(timeoutMs);
    }
    void Restore() { SetDown(false); }

    std::vector<Seen> Requests();
    bool WaitRequests(size_t n, int64_t timeoutMs);
    // When the last reply was handed to the broker, its message already
    // written (steady clock, microseconds; 0 before the first): a benchmark
    // times the client's side of a read from there, without the reply's making.
    int64_t LastReplySentUs();
    // The update requests' items kept in memory: item name -> edits ("Insert@time" ...).
    std::map<std::string, std::vector<std::string>> Edits();
    // The historical name space (3 substations of 2 bays each).
    SimTSDANameSpace& NameSpace() { return m_nameSpace; }

private:
    struct Outgoing {
        pyl::Destination to;
        std::string body;
        int64_t dueMs = 0;
    };

    void handle(const pyl::BytesMessage& message) override;
    void sendDue() override;
    void send(const Outgoing& out);
    // The reply to a schema request, empty for any other (m_mutex held).
    // itemPath, itemName: a Browse's; idPath: the first ItemIDs' ItemPath.
    std::string schemaReply(const std::string& category, const std::string& root, const std::string& itemPath,
                            const std::string& itemName, const std::string& idPath, const std::string& handle);

    // Guarded by m_mutex:
    std::string m_serverState = "up";
    int32_t m_maxReturnValues = 1000;
    std::deque<Step> m_script;
    std::vector<Outgoing> m_delayed;
    std::vector<Outgoing> m_toSend;
    std::vector<Seen> m_seen;
    std::map<std::string, std::vector<std::string>> m_edits;
    // The values updates wrote: item name -> time -> the Value element, which raw reads answer.
    std::map<std::string, std::map<int64_t, std::string>> m_written;
    std::map<std::string, std::string> m_itemResults;
    SimTSDANameSpace m_nameSpace{3, 2}; // locks itself
    Schema m_schema;
    int32_t m_schemaRequests = 0;
    int64_t m_lastReplySentUs = 0;
};

} // namespace holtar_sim
