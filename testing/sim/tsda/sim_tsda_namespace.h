// The historical name space of the simulated TSDA server: a root node, a
// number of substations under it and bays under each substation; every bay
// has two items (its "value" and "state" properties). It answers the
// real-time message set's GetProperties (keys ResourceID, ResourcePath,
// ItemID, ItemPath, and the empty key for the root) and Browse (branches or
// items of a node, paged by MaxElementsReturned and ContinuationPoint) in
// category hsda. Requests about the class model ("IECTC57ClassModel") are
// not its own.
//
// Ids are braced texts: nodes {SSSS0010-00000000-00000000-NNNNNNNN} (root 1,
// substations 2.., then the bays; SSSS the name-space number, 0 unless set, so
// that several servers serve disjoint nodes while the paths of one serve the
// same), types {00000030-...-0000000T} (root 1,
// substation 2, bay 3), properties kValueProperty and kStateProperty. Paths:
// "Root", "Root/Sub1", "Root/Sub1/Bay1", items "Root/Sub1/Bay1.value".
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
}

namespace holtar_sim {

// The receive and reply time every answer of the simulated historical server carries.
inline constexpr const char* kSimTsdaReplyTime = "2026-12-14T12:00:00Z";

class SimTSDANameSpace {
public:
    // How GetProperties replies are shaped (the faulty shapes test a client's
    // guards).
    enum class Shape {
        Full,       // one list per requested entry
        NoLists,    // no property lists at all
        EmptyLists, // one list per entry, each without properties
    };

    static const char* const kValueProperty; // {00000020-00000000-00000000-00000001}
    static const char* const kStateProperty; // {00000020-00000000-00000000-00000002}
    static std::string NodeId(int32_t node, uint32_t nameSpace = 0);
    static std::string TypeId(int32_t type);

    SimTSDANameSpace(int32_t substations, int32_t baysPerSubstation);

    // The reply body of a name-space request; false when the request is not
    // the name space's (then body is untouched).
    bool Answer(const std::string& root, const pugi::xml_node& request, const std::string& handle, std::string& body);

    // Whether a reply with unknown entries also carries an Errors entry
    // (default true).
    void SetErrorsListed(bool listed);
    void SetShape(Shape shape);
    // The name-space number written into the node ids (0 to 0xFFFF).
    void SetNameSpaceNumber(uint32_t number);
    uint32_t NameSpaceNumber();
    // The requests answered, as received (the request element's text).
    std::vector<std::string> Requests();
    int32_t SubstationNode(int32_t substation) const { return 1 + substation; }
    int32_t BayNode(int32_t substation, int32_t bay) const
    {
        return 1 + m_substations + (substation - 1) * m_bays + bay;
    }

private:
    struct Node {
        int32_t id = 0;
        int32_t parent = 0; // 0: none
        int32_t type = 0;
        std::string label;
        std::string path;
        bool leaf = false;
    };
    const Node* FindById(const std::string& text) const;
    std::string Id(int32_t node) const { return NodeId(node, m_number); }
    const Node* FindByPath(const std::string& path) const;
    std::string GetProperties(const pugi::xml_node& request, const std::string& handle);
    std::string Browse(const pugi::xml_node& request, const std::string& handle);

    const int32_t m_substations;
    const int32_t m_bays;
    std::vector<Node> m_nodes; // index = id - 1
    std::mutex m_mutex;
    bool m_errorsListed = true;
    Shape m_shape = Shape::Full;
    uint32_t m_number = 0;
    std::vector<std::string> m_requests;
};

} // namespace holtar_sim
