// What a pyl provider implements, and how providers are chosen.
//
// The public API (pyl.h) checks handles and arguments and then calls the
// provider objects below; a provider never sees a null handle, a priority
// outside 0-9, a delivery mode other than 1 or 2, a negative time to live or
// time-out, a session other than non-transacted with acknowledgement mode 1,
// or a null destination.
//
// Choosing a provider: InitialContext(url) takes the URL's scheme (the text
// before "://", compared without regard to case) and calls the ContextFactory
// registered for it. Built-in providers are registered on the registry's
// first use: "inproc" (inproc.cpp), "file" (file_context.cpp) and, when the
// build defines HOLTAR_PYL_AMQP, "amqp" through RegisterAmqpProvider(), which
// the AMQP provider's source (pyl/amqp.cpp) defines. Tests may register more
// with RegisterProvider.
//
// Rules every provider keeps (the contract suite checks them):
// - provider objects are used from several threads at once: a connection and
//   its sessions, and producers' send, must be thread-safe; one consumer's
//   receive is called by one thread at a time, but close may come from another;
// - receive waits on the provider's own means (no polling) and returns within
//   its time-out; 0 means "do not wait"; closing the consumer, its session or
//   its connection from another thread wakes a waiting receive at once, which
//   then throws (a listener thread blocks in receive and relies on that to stop);
// - send takes the message over: it is the provider's own, delivered without
//   a further copy where the provider can;
// - createTemporaryQueue gives a unique name any connection can send to;
//   reply-to travels as the destination's kind and name;
// - properties keep their order; priorities 0-9 are delivered highest first
//   and, within one priority, in sending order; time to live 0 never expires,
//   otherwise an expired message is never delivered;
// - a queue has at most one open consumer (a second is refused with
//   ErrQueueInUse); a failed or closed connection frees its queues' consumers;
// - a connection is created stopped; receive delivers only while it is started;
// - when a connection fails, the provider calls notifyListener once (on a
//   thread of its own, never the thread of a caller's receive or send) and every
//   later operation on it, receives already waiting included, throws
//   ErrConnectionLost;
// - errors are pyl::Exception; texts never contain the password.
//
// Running the contract suite against a provider (testing/pyl_contract/):
//   #include "pyl_contract/pyl_contract.h"
//   INSTANTIATE_TEST_SUITE_P(Amqp, PylContract,
//                            ::testing::ValuesIn(pyl_contract::TargetsFromEnv("HOLTAR_AMQP_URL")));
// in a test source that links the CMake target holtar_pyl_contract (an object
// library, so every test in it is linked). A Target is the provider URL plus an
// optional user and password; TargetsFromEnv reads the URL from the named
// variable and the credentials from <name>_USER and <name>_PASSWORD, and gives
// no target when the variable is unset. The suite uses queue names unique to
// the process, so it can run against a shared broker.
#pragma once

#include "platform/pyl/pyl.h"
#include "platform/pyl/redact.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pyl::provider {

// A message's content; BytesMessage handles share one.
struct MessageData {
    std::vector<uint8_t> body;
    std::size_t readPos = 0;
    std::vector<Property> properties;
    Destination replyTo;
};

class ConsumerImpl {
public:
    virtual ~ConsumerImpl() = default;
    // The next message, or null when none came within timeoutMs (>= 0).
    virtual std::shared_ptr<MessageData> receive(int64_t timeoutMs) = 0;
    // Idempotent; a receive waiting on another thread then fails with ErrClosed.
    virtual void close() = 0;
};

class ProducerImpl {
public:
    virtual ~ProducerImpl() = default;
    // deliveryMode 1 or 2, priority 0-9, timeToLiveMs >= 0 (0 never expires).
    // message is the provider's from now on (nobody else holds it): it may
    // keep it or move its body and properties away rather than copy them.
    virtual void send(std::shared_ptr<MessageData> message, int32_t deliveryMode, int32_t priority,
                      int64_t timeToLiveMs) = 0;
    virtual void close() = 0;
};

class SessionImpl {
public:
    virtual ~SessionImpl() = default;
    virtual Destination createQueue(const String& name) = 0;
    virtual Destination createTemporaryQueue() = 0;
    virtual std::shared_ptr<ConsumerImpl> createConsumer(const Destination& destination) = 0;
    virtual std::shared_ptr<ProducerImpl> createProducer(const Destination& destination) = 0;
    // A fresh, empty message (a provider may refuse, e.g. when closed).
    virtual std::shared_ptr<MessageData> createBytesMessage() = 0;
    virtual void close() = 0;
};

// Base of a provider's connection: keeps the exception listener so that every
// provider removes it the same way.
class ConnectionImpl {
public:
    virtual ~ConnectionImpl() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
    virtual std::shared_ptr<SessionImpl> createSession() = 0;

    // Installs or removes (null) the listener. Waits for a callback running on
    // another thread to end, so the old listener may be deleted on return.
    void setExceptionListener(ExceptionListener* listener);

protected:
    // Calls the installed listener, if any, on the calling thread with a copy
    // of the exception. Providers call it on a thread of their own (see
    // RunOnProviderThread). Never throws.
    void notifyListener(const Exception& exception);

private:
    std::mutex listenerMutex_;
    std::condition_variable listenerDone_;
    ExceptionListener* listener_ = nullptr;
    bool calling_ = false;
    std::thread::id callingThread_;
};

struct Credentials {
    String userId;
    String password;
};

class ConnectionFactoryImpl {
public:
    virtual ~ConnectionFactoryImpl() = default;
    virtual void setIntProperty(const String& name, int32_t value) = 0;
    virtual void setStringProperty(const String& name, const String& value) = 0;
    // credentials null: a connection without credentials.
    virtual std::shared_ptr<ConnectionImpl> createConnection(const Credentials* credentials) = 0;
};

class ContextImpl {
public:
    virtual ~ContextImpl() = default;
    // The factory bound to name, never null; throws ErrNameNotFound when unknown.
    virtual std::unique_ptr<ConnectionFactoryImpl> lookup(const String& name) = 0;
};

// The URL as exception texts and logs show it (redact.h).
using pyl::RedactUrl;

// Opens the directory at url (the full URL, scheme included).
using ContextFactory = std::function<std::unique_ptr<ContextImpl>(const String& url)>;

// Registers (or replaces) the provider of a URL scheme, e.g. "inproc".
void RegisterProvider(const String& scheme, ContextFactory factory);

// The directory at url through its scheme's provider; throws ErrInvalidUrl
// when url has no "scheme://", ErrNoProvider when no provider has that scheme.
std::unique_ptr<ContextImpl> OpenContext(const String& url);

// Runs task on the shared provider thread (started on first use, one for the
// process), in posting order. Used for exception-listener calls. A task must
// not throw; tasks still queued at process exit are dropped.
void RunOnProviderThread(std::function<void()> task);

// Built-in providers (registered by the registry on its first use).
void RegisterInprocProvider();
void RegisterFileProvider();
#if defined(HOLTAR_PYL_AMQP)
void RegisterAmqpProvider();
#endif

} // namespace pyl::provider
