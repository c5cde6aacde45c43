// Conversions between the service records of the model data client (simple
// values, descriptions, filter trees) and the plain DAF message record. They
// keep no state; the client object runs them when it fills a request and when
// it reads a reply.
#pragma once

#include <cstdint>

#include "Interfaces/GDA/Client/GDAObject.h"
#include "Interfaces/GDA/XML/dafmsg.h"

namespace GDA {

// The texts of the client's conversion failures.
extern const char* const UnknownValueTypeText;      // "Unknown value type"
extern const char* const UnknownFilterNodeTypeText; // "Unknown filter node type encountered"
extern const char* const BadOperandCountText;       // "Invalid number of filter nodes for operator filter node"

class RecordConversion {
public:
    // A reply value into a fresh simple value. An unknown DAF type code is
    // logged and raised as std::runtime_error "Unknown value type".
    static void FromDafValue(DAFDescriptions::SimpleValue& out, const DAF_VALUE& in);
    // A simple value into a request value. Texts are not copied: the request
    // points at the texts of the caller's value, which must outlive the
    // encode. Element arrays come from the checked heap and belong to the
    // request record. Unknown codes as above.
    static void ToDafValue(DAF_VALUE& out, const DAFDescriptions::SimpleValue& in);
    // A resource value whose four identifier words are all zero.
    static bool IsNullReference(const DAFDescriptions::SimpleValue& value);
    // A reply description; property values that are null references are dropped.
    static void FromDafDescription(DAFDescriptions::ResourceDescription& out, const DAF_RES_DESC& in);
    // Fills out[0 .. descriptions.size()) (allocated by the caller); nothing dropped.
    static void ToDafDescriptions(DAF_RES_DESC* out, const DAFDescriptions::ResourceDescriptionSequence& descriptions);

    // A filter tree into a request's filter. A node type above 3 raises
    // std::runtime_error "Unknown filter node type encountered"; an operator
    // node without operands or with more than two raises std::invalid_argument
    // (the encoder could not write it). Value-node texts are copies owned by
    // the request record. On a failure the node stays releasable with the record.
    static void ToDafFilterNode(DAF_FILTER_NODE& out, const GDAFilteredQuery::FilterNode& in);
    static void ToDafOpFilterNode(DAF_FILTER_NODE& out, const GDAFilteredQuery::OpFilterNode& in);
    static void ToDafPropertyFilterNode(DAF_FILTER_NODE& out, const GDAFilteredQuery::PropertyFilterNode& in);
    static void ToDafValueFilterNode(DAF_FILTER_NODE& out, const GDAFilteredQuery::ValueFilterNode& in);
    static void ToDafFilterValue(DAF_VALUE& out, const DAFDescriptions::SimpleValue& value);

    // Identifier words in the order of the service record.
    static DAF_RES_ID ToDafID(const DAFIdentifiers::ResourceID& id);
    static DAFIdentifiers::ResourceID FromDafID(const DAF_RES_ID& id);
};

} // namespace GDA
