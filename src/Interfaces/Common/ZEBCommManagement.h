// Communication management as the bus clients see it: access-point addresses,
// received messages, local access points (queues this process consumes from),
// remote access points (queues it sends to), sessions binding one of each, and
// the process-wide management object that makes them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zebutil/Events.h"
#include "zebutil/RefCount.h"
#include "zebutil/SystemObjects.h"
#include "zebutil/Value.h"

namespace ZEBCommManagement {

using Mutex = TAVREL::SystemObjects::Mutex;

// Transport codes of an address.
constexpr int16_t TransportNone = 0;
constexpr int16_t TransportPYL = 3;  // the messaging transport, the only one built

// An access-point address: a transport code and a queue name (for a temporary
// queue, the name the messaging library gave it).
class SAP {
public:
    // Transport 0, empty queue.
    SAP() = default;
    // Transport 3 and the queue; transport 0 when the queue is empty.
    explicit SAP(const std::string& queue);
    // A queue with a transport other than 3 is logged and raised as
    // runtime_error "Bad Transport Type".
    SAP(int16_t transport, const std::string& queue);
    SAP(const SAP& other) = default;
    // Takes the queue and sets the transport to 3, whatever the source's transport.
    SAP& operator=(const SAP& other);

    int16_t GetTransport() const { return m_transport; }
    // The queue for transport 3, else empty.
    std::string GetQueueName() const;
    // Transport 3.
    bool IsPYL() const { return m_transport == TransportPYL; }
    // Transport 3 with an empty queue, or any other transport.
    bool IsEmpty() const { return m_transport != TransportPYL || m_queue.empty(); }
    // Equal transports and, for transport 3, equal queue names after their
    // last "/". Two addresses of another equal transport: runtime_error "Bad
    // Transport Type" (logged).
    bool operator==(const SAP& other) const;
    // Continuation lines with the transport and queue under the flow bit, for transport 3.
    void Log() const;

private:
    int16_t m_transport = TransportNone;
    std::string m_queue;
};

// Message properties: names and values in the order of the message.
using Property = std::pair<std::string, TAVREL::ValueNS::Value>;
using PropertyList = std::vector<Property>;

// One received message, shared by reference count; born with one reference,
// held by the receiving access point. A sink that keeps a message beyond its
// HandleEvent adds a reference and releases it when done.
class LAPMessage : public TAVREL::RefCountedObject<Mutex> {
public:
    // body is not copied: a derived record that owns the bytes points it at them.
    LAPMessage(const SAP& replyTo, int32_t bodyLength, const char* body, PropertyList properties);
    ~LAPMessage() override;

    // Transport 0 and an empty queue when the sender named no reply queue.
    const SAP& GetReplyTo() const { return m_replyTo; }
    int32_t GetBodyLength() const { return m_bodyLength; }
    // Not terminated.
    const char* GetBody() const { return m_body; }
    const PropertyList& GetProperties() const { return m_properties; }

protected:
    SAP m_replyTo;
    int32_t m_bodyLength;
    const char* m_body;
    PropertyList m_properties;
};

// A received message of the messaging transport; owns its body bytes.
class LAPPYLMessage : public LAPMessage {
public:
    // A body of more than 2^31-1 bytes: std::length_error.
    LAPPYLMessage(const SAP& replyTo, std::vector<uint8_t> body, PropertyList properties);
    // The same from text bytes (copied).
    LAPPYLMessage(const SAP& replyTo, const std::vector<char>& body, PropertyList properties);
    ~LAPPYLMessage() override;

private:
    std::vector<uint8_t> m_bytes; // the provider's body, taken over as it is
};

class LocalAccessPoint;
class RemoteAccessPoint;
class Session;
class MessageTraits;  // the sending settings of a remote access point, defined by the messaging transport

// Event records; they do not own what they point to and live only during the fire.
class LAPEvent {
public:
    LAPEvent(LocalAccessPoint* sender, LAPMessage* message) : m_sender(sender), m_message(message) {}
    LocalAccessPoint* GetSender() const { return m_sender; }
    LAPMessage* GetMessage() const { return m_message; }

private:
    LocalAccessPoint* m_sender;
    LAPMessage* m_message;
};

class LAPError {
public:
    explicit LAPError(LocalAccessPoint* sender) : m_sender(sender) {}
    LocalAccessPoint* GetSender() const { return m_sender; }

private:
    LocalAccessPoint* m_sender;
};

class SessionEvent {
public:
    SessionEvent(Session* sender, LAPMessage* message) : m_sender(sender), m_message(message) {}
    Session* GetSender() const { return m_sender; }
    LAPMessage* GetMessage() const { return m_message; }

private:
    Session* m_sender;
    LAPMessage* m_message;
};

class SessionErrorEvent {
public:
    explicit SessionErrorEvent(Session* sender) : m_sender(sender) {}
    Session* GetSender() const { return m_sender; }

private:
    Session* m_sender;
};

class ManagementObjectDestroyed {};

using LAPEventSource = TAVREL::EventServices::EventSource<LAPEvent, Mutex>;
using LAPErrorSource = TAVREL::EventServices::EventSource<LAPError, Mutex>;
using SessionEventSource = TAVREL::EventServices::EventSource<SessionEvent, Mutex>;
using SessionErrorSource = TAVREL::EventServices::EventSource<SessionErrorEvent, Mutex>;
using ManagementDestroyedSource = TAVREL::EventServices::EventSource<ManagementObjectDestroyed, Mutex>;

// Sink interfaces.
class LAPEventHandler : public TAVREL::EventServices::EventSink<LAPEvent, Mutex> {};
class LAPErrorHandler : public TAVREL::EventServices::EventSink<LAPError, Mutex> {};
class SessionEventHandler : public TAVREL::EventServices::EventSink<SessionEvent, Mutex> {};
class SessionErrorHandler : public TAVREL::EventServices::EventSink<SessionErrorEvent, Mutex> {};
using ManagementDestroyedHandler = TAVREL::EventServices::EventSink<ManagementObjectDestroyed, Mutex>;

// Errors; what() gives the text.
// An access point could not be made usable; a later attempt may succeed.
class ManagementError : public std::runtime_error {
public:
    explicit ManagementError(const std::string& message) : std::runtime_error(message) {}
};

// A session could not send.
class SessionError : public std::runtime_error {
public:
    explicit SessionError(const std::string& message) : std::runtime_error(message) {}
};

// A failure of the messaging system.
class PYLError : public std::runtime_error {
public:
    explicit PYLError(const std::string& message) : std::runtime_error(message) {}
};

// A permanent queue is held by another consumer. Not a PYLError, so that it
// reaches the caller of OpenLocalAccessPoint unchanged.
class LAPInUse : public std::runtime_error {
public:
    explicit LAPInUse(const std::string& message) : std::runtime_error(message) {}
};

// A queue this process consumes from. Born with one reference, held by its
// creator; each attached session holds one more; the last Release deletes it.
// Fires a LAPEvent per received message and a LAPError when receiving fails.
class LocalAccessPoint : public TAVREL::RefCountedObject<Mutex>, public LAPEventSource, public LAPErrorSource {
public:
    ~LocalAccessPoint() override;

    // Second-step opening of a constructed access point (address, then flags).
    // A transport that opens in its constructor answers false.
    virtual bool Open(const SAP& address) = 0;
    virtual bool Open(bool fallback, bool permanent, bool persistent) = 0;

    // The first message sink also lets deliveries begin (see m_eventSinkAdvised).
    void AddEventHandler(LAPEventHandler* handler)
    {
        LAPEventSource::Advise(handler);
        m_eventSinkAdvised.Set();
    }
    void AddErrorHandler(LAPErrorHandler* handler) { LAPErrorSource::Advise(handler); }
    void RemoveEventHandler(LAPEventHandler* handler) { LAPEventSource::Unadvise(handler); }
    void RemoveErrorHandler(LAPErrorHandler* handler) { LAPErrorSource::Unadvise(handler); }
    // Its own address, set when its queue is opened.
    const SAP& GetSAP() const { return m_sap; }

protected:
    LocalAccessPoint();

    SAP m_sap;
    // Set by the first AddEventHandler. A permanent queue may hold messages
    // when it is opened; a listener holds a received message until a sink is
    // there, so that none is taken off the queue and fired to nobody.
    TAVREL::SystemObjects::Event m_eventSinkAdvised{true, true};
};

// A queue this process sends to.
class RemoteAccessPoint {
public:
    virtual ~RemoteAccessPoint();
    RemoteAccessPoint(const RemoteAccessPoint&) = delete;
    RemoteAccessPoint& operator=(const RemoteAccessPoint&) = delete;

    // Sends one message with the reply LAP (or none) as its reply queue.
    virtual bool Send(int32_t size, const char* data, LocalAccessPoint* replyLap, const PropertyList& properties) = 0;
    // The same with no properties.
    virtual bool Send(int32_t size, const char* data, LocalAccessPoint* replyLap) = 0;
    virtual void SetMessageTraits(MessageTraits* traits) = 0;
    virtual MessageTraits* GetMessageTraits() = 0;
    virtual bool IsValid() = 0;
    // Called before the access point is deleted.
    virtual void Close() = 0;

    // The destination address.
    const SAP& GetSAP() const { return m_sap; }

protected:
    explicit RemoteAccessPoint(const SAP& address) : m_sap(address) {}

    SAP m_sap;
};

// Binds one LAP, where replies arrive, to one RAP, where requests go, and
// relays what happens on the LAP as session events. Its sinks run on the
// LAP's listener thread: they return quickly and never release the session
// from inside the call. Removing a sink goes through Unadvise of the session's
// SessionEventSource or SessionErrorSource.
class Session : public SessionEventSource, public SessionErrorSource, public LAPEventHandler, public LAPErrorHandler {
public:
    ~Session() override;

    // Once each; neither can be replaced.
    virtual void AttachLocalAccessPoint(LocalAccessPoint* lap) = 0;
    virtual void AttachRemoteAccessPoint(const SAP& address) = 0;
    virtual bool Send(int32_t size, const char* data, const PropertyList& properties) = 0;
    virtual bool Send(int32_t size, const char* data) = 0;
    virtual void AddEventHandler(SessionEventHandler* handler) = 0;
    virtual void AddErrorHandler(SessionErrorHandler* handler) = 0;
    // The attached access points, or null.
    virtual LocalAccessPoint* GetLocalAccessPoint() = 0;
    virtual RemoteAccessPoint* GetRemoteAccessPoint() = 0;
};

// The process-wide maker of sessions and access points.
class Management {
public:
    Management() = default;
    virtual ~Management();
    Management(const Management&) = delete;
    Management& operator=(const Management&) = delete;

    // A new session of the category (1 Registrar, 2 Management, 3 GDA, 4 HSDA, 5 TSDA, 6 GES).
    virtual Session* CreateSession(int16_t category) = 0;
    // Deletes the session and clears the caller's pointer; null does nothing.
    virtual void ReleaseSession(Session*& session) = 0;
    // A new LAP holding one reference for the caller.
    virtual LocalAccessPoint* CreateLocalAccessPoint(const SAP& address, bool flag, bool permanent,
                                                     bool persistent) = 0;
    virtual LocalAccessPoint* OpenLocalAccessPoint(const SAP& address, bool fallback, bool permanent,
                                                   bool persistent) = 0;
    // Drops the caller's reference and clears the caller's pointer; null does nothing.
    virtual void ReleaseLocalAccessPoint(LocalAccessPoint*& lap) = 0;
    virtual RemoteAccessPoint* CreateRemoteAccessPoint(const SAP& address) = 0;
    // Closes and deletes the RAP and clears the caller's pointer; null does nothing.
    virtual void ReleaseRemoteAccessPoint(RemoteAccessPoint*& rap) = 0;

    // The process-wide object, made on the first call (once, even when threads race).
    static Management* GetInstance();
    // The current object or null; never makes one.
    static Management* PeekInstance();
    static void SetInstance(Management* instance);
};

// Management::GetInstance.
Management* GetCommManagement();
// Deletes the process-wide object when one exists.
void DestroyCommManagement();

// A pointer per thread, through which a calling context is passed down to
// calls on the same thread. Null on a thread that stored none.
void SetThreadContext(void* context);
void* GetThreadContext();

}  // namespace ZEBCommManagement
