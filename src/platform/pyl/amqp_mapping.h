// How a message's properties travel in AMQP 0-9-1 content headers, both ways.
// Pure: no socket, no clock (the caller passes the time), so it is tested in
// tables without a broker.
//
// - reply-to travels in the reply_to property: its name, read back as a
//   temporary queue when it has the broker's server-named prefix;
// - string and 32-bit integer properties are typed entries of the headers
//   table, in order; foreign values of other kinds are read back as
//   makeOther properties with their text;
// - delivery mode and priority 0-9 as they are; a time to live becomes the
//   per-message expiration, plus a header with the end of life in epoch
//   milliseconds (the broker drops expired messages only when they reach the
//   head of their queue, and not reliably in a priority queue, so the
//   receiver drops what it finds expired). That header is not a property.
#pragma once

#include "platform/pyl/provider.h"

#include <amqp.h>

#include <vector>

namespace pyl::provider::amqp {

constexpr int32_t kMaxPriority = 9;

// Type ids of header values other than string (5) and integer (7).
constexpr int32_t kTypeOther = 0;
constexpr int32_t kTypeBoolean = 1;
constexpr int32_t kTypeLong = 6;
constexpr int32_t kTypeFloat = 8;
constexpr int32_t kTypeDouble = 9;

// Prefix of the names the broker gives temporary queues.
// A text as the client library's byte span (borrowed: valid while s lives), and back.
inline amqp_bytes_t Bytes(const String& s)
{
    amqp_bytes_t b;
    b.len = s.size();
    b.bytes = const_cast<char*>(s.data());
    return b;
}

inline String ToString(amqp_bytes_t b)
{
    return b.len == 0 ? String() : String(static_cast<const char*>(b.bytes), b.len);
}

inline constexpr char kTemporaryPrefix[] = "amq.gen-";
// Header with a message's end of life in milliseconds since the epoch.
inline constexpr char kExpiresHeader[] = "x-holtar-expires";

// A message as it is published; owns everything its frame refers to.
struct Outgoing {
    String queue;
    std::vector<uint8_t> body;
    std::vector<String> names; // properties, in order
    std::vector<int32_t> types;
    std::vector<String> texts; // of string properties ("" for integers)
    std::vector<int32_t> ints; // of integer properties (0 for strings)
    String replyTo;
    String expiration;     // time to live in milliseconds, "" for never
    int64_t expiresAt = 0; // epoch milliseconds, 0 for never
    int32_t deliveryMode = 1;
    int32_t priority = 4;
};

// message prepared for sending to queue (its body moved, not copied, when
// the caller hands it over); timeToLiveMs 0 never expires.
Outgoing MakeOutgoing(MessageData message, const String& queue, int32_t deliveryMode, int32_t priority,
                      int64_t timeToLiveMs, int64_t nowEpochMs);

// The content header properties of out. They point into out and entries,
// which must outlive them.
amqp_basic_properties_t PublishProperties(const Outgoing& out, std::vector<amqp_table_entry_t>& entries);

// What a receiver takes from a content header.
struct Incoming {
    std::vector<Property> properties;
    Destination replyTo;
    int32_t priority = 0; // 0-9
    int64_t lifeMs = -1;  // time left before it expires, -1 for never
};

Incoming ReadProperties(const amqp_basic_properties_t& properties, int64_t nowEpochMs);

} // namespace pyl::provider::amqp
