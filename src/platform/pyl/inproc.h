// The in-process broker behind "inproc://NAME" URLs, and its test support.
//
// Each NAME is one broker, made on first use and kept for the life of the
// process, so a connection rebuilt after a failure finds the same queues.
// Any name looked up in an "inproc://NAME" context gives a connection factory
// of that broker. Messages live in memory: "persistent" messages survive
// Restart, non-persistent ones do not.
//
// The functions below are for tests: they inject faults, record what the
// broker was asked for, and inspect queues. Every function takes the broker's
// NAME (the text after "inproc://") and makes the broker when it does not exist.
#pragma once

#include "platform/pyl/pyl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pyl::inproc {

// Operations a fault can be injected into.
enum class Op : int32_t {
    Lookup,         // InitialContext::lookup
    Connection,     // ConnectionFactory::createConnection
    Start,          // Connection::start
    Session,        // Connection::createSession
    Queue,          // Session::createQueue
    TemporaryQueue, // Session::createTemporaryQueue
    Consumer,       // Session::createConsumer
    Producer,       // Session::createProducer
    Message,        // Session::createBytesMessage
    Send,           // MessageProducer::send
    Receive,        // MessageConsumer::receive
};

// The next `count` calls of op fail with ErrInjected. With a queue name, only
// calls on that queue count (Queue, Consumer, Producer, Send, Receive). A
// receive already waiting counts as the next call: it wakes and fails.
void FailNext(const std::string& broker, Op op, int32_t count = 1, const std::string& queue = std::string());

// While true, every createConnection is refused with ErrConnectionRefused.
void RefuseConnections(const std::string& broker, bool refuse);

// Fails every open connection of the broker as a lost network link would: each
// connection's exception listener is called once on the provider thread (with
// ErrConnectionLost), receives waiting or to come fail, its temporary queues are
// deleted and its consumers freed. Returns how many connections were dropped.
int32_t DropConnections(const std::string& broker);

// Restarts the broker: drops every connection as above, then deletes every
// non-persistent message. Persistent messages and permanent queues remain.
void Restart(const std::string& broker);

// Forgets everything: drops connections, deletes queues, clears faults,
// refusal and records, and turns recording off.
void Reset(const std::string& broker);

// One createConnection call (refused ones included), in call order. Kept only
// while RecordConnections is on (off by default), the last
// kMaxConnectionRecords of them. A record never holds the password.
struct ConnectionRecord {
    bool withCredentials = false;
    std::string userId;
    bool withPassword = false; // credentials with a non-empty password
    bool refused = false;      // the call failed (refused or an injected fault)
    // Factory properties set before the call, in order.
    struct FactoryProperty {
        std::string name;
        bool isInt = false;
        int32_t intValue = 0;
        std::string stringValue;
    };
    std::vector<FactoryProperty> factoryProperties;
};
constexpr std::size_t kMaxConnectionRecords = 64;
void RecordConnections(const std::string& broker, bool on);
std::vector<ConnectionRecord> Connections(const std::string& broker);

// One accepted send, in order; kept only while RecordSends is on (off by default).
struct SendRecord {
    std::string queue;
    int32_t deliveryMode = 0;
    int32_t priority = 0;
    int64_t timeToLiveMs = 0;
    std::size_t bodyLength = 0;
    std::string replyTo; // reply-to queue name, empty when none
    std::string body;
};
void RecordSends(const std::string& broker, bool on);
std::vector<SendRecord> Sends(const std::string& broker);

struct Counters {
    int64_t sent = 0;          // messages accepted by a queue
    int64_t delivered = 0;     // messages handed to a consumer
    int64_t expired = 0;       // dropped because their time to live passed
    int64_t undeliverable = 0; // sent to a temporary queue that no longer exists
    int64_t openConnections = 0;
};
Counters GetCounters(const std::string& broker);

// Messages waiting on a queue (-1 when there is no such queue).
int64_t QueueDepth(const std::string& broker, const std::string& queue);

} // namespace pyl::inproc
