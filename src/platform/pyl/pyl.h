// pyl: the messaging client the bus transport talks through. A small
// API (initial context, connection factory, connection, session, queues,
// consumers, producers, bytes messages with string and integer properties)
// whose work is done by a provider chosen by the scheme of the initial
// context's provider URL (see provider.h): "inproc://NAME" is the in-process
// broker, "file://PATH" a file of administered objects, further providers
// register themselves.
//
// Handles (Connection, Session, Destination, MessageConsumer, MessageProducer,
// BytesMessage, Iterator) are copyable values: copies refer to the same
// object, a default-constructed handle reports isNull, and any operation on a
// null handle throws. When the last handle of a connection, session, consumer
// or producer goes, the object is closed (a connection with its sessions).
// Every failure is thrown as pyl::Exception.
//
// Threads: a Connection, its Sessions and their producers may be used from
// several threads at once (creating messages and sending on one session
// included); one message handle, one Iterator and one consumer's receive
// belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace pyl {

using String = std::string;

// Error codes carried by pyl::Exception.
enum ErrorCode : int32_t {
    ErrGeneral = 1,             // anything not listed below
    ErrInvalidUrl = 2,          // provider URL malformed or empty
    ErrNoProvider = 3,          // no provider registered for the URL's scheme
    ErrNameNotFound = 4,        // lookup of an unknown name
    ErrDirectory = 5,           // directory of administered objects unreadable or malformed
    ErrConnectionRefused = 6,   // the provider refused the connection
    ErrConnectionLost = 7,      // the connection failed; every later operation on it fails
    ErrClosed = 8,              // the object (or its session or connection) is closed
    ErrNullHandle = 9,          // operation on a null handle
    ErrInvalidArgument = 10,    // argument out of range (priority, delivery mode, ...)
    ErrInvalidDestination = 11, // null or unusable destination
    ErrQueueInUse = 12,         // the queue already has a consumer (consumers are exclusive)
    ErrTypeMismatch = 13,       // property read as the wrong type
    ErrInjected = 14,           // failure injected by a test through a provider's test support
};

// A failure of the messaging client: code, text, further data and an optional
// linked (underlying) exception. Texts never contain passwords.
class Exception : public std::exception {
public:
    Exception(int32_t code, String errorString, String errorData = String());
    Exception(int32_t code, String errorString, String errorData, const Exception& linked);

    int32_t getErrorCode() const { return code_; }
    const String& getErrorString() const { return string_; }
    const String& getErrorData() const { return data_; }
    // The underlying exception, or null when there is none.
    const Exception* getLinkedException() const { return linked_.get(); }

    const char* what() const noexcept override { return string_.c_str(); }

private:
    int32_t code_;
    String string_;
    String data_;
    std::shared_ptr<const Exception> linked_;
};

// Called by the messaging client, on a thread of its own, when a connection
// fails. The callback owns the exception handed to it. It must not throw.
class ExceptionListener {
public:
    virtual ~ExceptionListener() = default;
    virtual void onException(std::unique_ptr<Exception> exception) = 0;
};

namespace provider {
class ContextImpl;
class ConnectionFactoryImpl;
class ConnectionImpl;
class SessionImpl;
class ConsumerImpl;
class ProducerImpl;
struct MessageData;
} // namespace provider

// ------------------------------------------------------------ destinations
// A queue: a permanent (named) queue or a temporary queue. A plain value: its
// name is all a provider needs to reach it, so a destination read from one
// message's reply-to can be used on any session of the same provider.
class Destination {
public:
    enum Kind : int32_t { None = 0, Queue = 1, TemporaryQueue = 2 };

    Destination() = default;
    Destination(Kind kind, String name) : kind_(kind), name_(std::move(name)) {}

    bool isNull() const { return kind_ == None; }
    Kind kind() const { return kind_; }
    bool isTemporary() const { return kind_ == TemporaryQueue; }
    // The queue's name; for a temporary queue the provider-given unique name
    // that other parties can send to.
    String getName() const;
    // Text for logs: "queue://NAME" or "temporary-queue://NAME" ("null" for none).
    String toString() const;

    friend bool operator==(const Destination& a, const Destination& b)
    {
        return a.kind_ == b.kind_ && a.name_ == b.name_;
    }

private:
    Kind kind_ = None;
    String name_;
};

// ------------------------------------------------------------ properties
// One message property as the Iterator hands it out (a value the caller owns).
class Property {
public:
    static constexpr int32_t TypeString = 5;
    static constexpr int32_t TypeInteger = 7;

    static Property makeString(String name, String value);
    static Property makeInt(String name, int32_t value);
    // A property of a type this API cannot send (from a foreign sender); its
    // value is kept as text.
    static Property makeOther(String name, int32_t typeId, String text);

    int32_t getTypeId() const { return type_; }
    const String& name() const { return name_; }
    // The string value; an integer property gives its decimal text, another type its text.
    String getString() const;
    // The integer value; throws ErrTypeMismatch for any other type.
    int32_t getInt() const;

private:
    Property(String name, int32_t type, String text, int32_t value)
        : name_(std::move(name)), type_(type), text_(std::move(text)), int_(value)
    {
    }
    String name_;
    int32_t type_;
    String text_;
    int32_t int_;
};

// Walks the properties of a message in the order they were first set.
class Iterator {
public:
    Iterator() = default;
    bool isNull() const { return !state_; }
    bool hasNext() const;
    // The next property; throws ErrGeneral when there is none.
    Property getNext();

private:
    friend class BytesMessage;
    struct State;
    std::shared_ptr<State> state_;
};

// ------------------------------------------------------------ messages
// A message whose body is a sequence of bytes. writeBytes appends to the body;
// readBytes reads on from a read position that starts at the body's beginning.
class BytesMessage {
public:
    BytesMessage() = default;
    explicit BytesMessage(std::shared_ptr<provider::MessageData> data) : data_(std::move(data)) {}
    bool isNull() const { return !data_; }

    Destination getJMSReplyTo() const;                  // null destination when none is set
    void setJMSReplyTo(const Destination& destination); // a null destination clears it
    Iterator getProperties() const;
    // Setting a name again replaces its value (and type) in its first place.
    void setStringProperty(const String& name, const String& value);
    // Integer properties are 32-bit; a value outside that range is refused
    // (ErrInvalidArgument) rather than cut.
    void setIntProperty(const String& name, int64_t value);

    void writeBytes(const void* data, std::size_t length);
    std::size_t getBodyLength() const;
    // Copies up to length bytes from the read position into buffer; count is
    // what was copied (0 at the end of the body).
    void readBytes(void* buffer, std::size_t length, std::size_t& count);
    // The body from the read position on, moved out rather than copied; the
    // message (every handle of it) is left with an empty body.
    std::vector<uint8_t> takeBody();
    // The properties in order, read in place (getProperties hands out a copy).
    const std::vector<Property>& properties() const;

    const std::shared_ptr<provider::MessageData>& data() const { return data_; }

private:
    friend class MessageProducer;
    provider::MessageData& checked() const;
    std::shared_ptr<provider::MessageData> data_;
};

// ------------------------------------------------------------ body buffers
// Buffers of large bodies are recycled rather than handed back to the heap,
// which would give each large message fresh memory to fault in and fill.
// An empty vector with room for at least size bytes, recycled when one fits.
std::vector<uint8_t> BodyBuffer(std::size_t size);
// Hands back a body taken from a message (takeBody) once its bytes are no
// longer needed; kept for reuse when it is large (but not huge) and there is
// room, freed otherwise. Any thread.
void RecycleBody(std::vector<uint8_t>&& body);

// ------------------------------------------------------------ consumers and producers
class MessageConsumer {
public:
    MessageConsumer() = default;
    explicit MessageConsumer(std::shared_ptr<provider::ConsumerImpl> impl) : impl_(std::move(impl)) {}
    bool isNull() const { return !impl_; }
    // Waits up to timeoutMs (0 or less: does not wait) for the next message;
    // a null message when none came in time. Throws when the consumer, its
    // session or its connection is closed or has failed.
    BytesMessage receive(int64_t timeoutMs);
    void close();

private:
    std::shared_ptr<provider::ConsumerImpl> impl_;
};

class MessageProducer {
public:
    static constexpr int32_t NonPersistent = 1;
    static constexpr int32_t Persistent = 2;

    MessageProducer() = default;
    explicit MessageProducer(std::shared_ptr<provider::ProducerImpl> impl) : impl_(std::move(impl)) {}
    bool isNull() const { return !impl_; }
    // deliveryMode 1 non-persistent or 2 persistent; priority 0 (lowest) to 9;
    // timeToLiveMs 0 for never expiring, else the message is dropped once that
    // long has passed without its delivery. The message can be reused afterwards.
    void send(const BytesMessage& message, int32_t deliveryMode, int32_t priority, int64_t timeToLiveMs);
    // The same, handing the message over: when this is its only handle its
    // content goes to the provider without a copy. message is null afterwards,
    // whether the send succeeded or not (it is kept when the arguments are refused).
    void send(BytesMessage&& message, int32_t deliveryMode, int32_t priority, int64_t timeToLiveMs);
    void close();

private:
    std::shared_ptr<provider::ProducerImpl> impl_;
};

// ------------------------------------------------------------ sessions and connections
class Session {
public:
    static constexpr int32_t AutoAcknowledge = 1;

    Session() = default;
    explicit Session(std::shared_ptr<provider::SessionImpl> impl) : impl_(std::move(impl)) {}
    bool isNull() const { return !impl_; }

    // The permanent queue of that name, made when it does not exist yet.
    Destination createQueue(const String& name);
    // A new queue with a unique name that lives as long as this session's connection.
    Destination createTemporaryQueue();
    // Consumers are exclusive: a queue that has an open consumer refuses a
    // second one (ErrQueueInUse) until the first is closed or its connection fails.
    MessageConsumer createConsumer(const Destination& destination);
    MessageProducer createProducer(const Destination& destination);
    BytesMessage createBytesMessage();
    // Closes the session's consumers and producers too.
    void close();

private:
    std::shared_ptr<provider::SessionImpl> impl_;
};

class Connection {
public:
    Connection() = default;
    explicit Connection(std::shared_ptr<provider::ConnectionImpl> impl) : impl_(std::move(impl)) {}
    bool isNull() const { return !impl_; }

    // Installs the listener called when the connection fails (null removes it).
    // The caller keeps the listener alive while it is installed; once this call
    // returns the previous listener is not called any more (a call already
    // running on another thread has ended).
    void setExceptionListener(ExceptionListener* listener);
    // A new connection delivers nothing until started; stop pauses delivery
    // (receive then waits out its time-out), start resumes it.
    void start();
    void stop();
    // Closes every session; receives waiting on the connection fail. Idempotent.
    void close();
    // Only non-transacted sessions with automatic acknowledgement (1) exist.
    Session createSession(bool transacted, int32_t acknowledgeMode);

private:
    std::shared_ptr<provider::ConnectionImpl> impl_;
};

// The connection factory found in the directory; owned by whoever looked it up.
class ConnectionFactory {
public:
    explicit ConnectionFactory(std::unique_ptr<provider::ConnectionFactoryImpl> impl);
    ~ConnectionFactory();
    ConnectionFactory(const ConnectionFactory&) = delete;
    ConnectionFactory& operator=(const ConnectionFactory&) = delete;

    // Provider settings; what each name means is the provider's.
    void setIntProperty(const String& name, int32_t value);
    void setStringProperty(const String& name, const String& value);
    Connection createConnection();
    Connection createConnection(const String& userId, const String& password);

private:
    std::unique_ptr<provider::ConnectionFactoryImpl> impl_;
};

// The directory of administered objects at a provider URL ("scheme://...").
class InitialContext {
public:
    // Throws ErrInvalidUrl, ErrNoProvider or the provider's error.
    explicit InitialContext(const String& providerUrl);
    ~InitialContext();
    InitialContext(const InitialContext&) = delete;
    InitialContext& operator=(const InitialContext&) = delete;

    // Opens the directory at providerUrl afresh in place of the current one.
    void create(const String& providerUrl);
    // The connection factory bound to name; never null (ErrNameNotFound when unknown).
    std::unique_ptr<ConnectionFactory> lookup(const String& name);

private:
    std::unique_ptr<provider::ContextImpl> impl_;
};

} // namespace pyl
