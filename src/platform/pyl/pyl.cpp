// The public messaging API: handle checks and argument checks in front of the
// provider objects, and the provider-independent pieces (exceptions,
// destinations, properties, bytes messages).
#include "platform/pyl/pyl.h"
#include "platform/pyl/provider.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pyl {

namespace {

// Every null-handle failure goes through here: code ErrNullHandle, with the text naming the kind
// of object, e.g. "operation on a null session".
[[noreturn]] void ThrowNull(const char* what)
{
    throw Exception(ErrNullHandle, String("operation on a null ") + what);
}

// Gives the object behind a handle or throws ErrNullHandle. Each public call below runs it before
// reaching the provider, which is how providers never see a null handle.
template <class T> T& Checked(const std::shared_ptr<T>& impl, const char* what)
{
    if (!impl)
        ThrowNull(what);
    return *impl;
}

} // namespace

// ------------------------------------------------------------ Exception
Exception::Exception(int32_t code, String errorString, String errorData)
    : code_(code), string_(std::move(errorString)), data_(std::move(errorData))
{
}

// The linked exception is copied into a shared pointer to const, so copies of this exception share
// one chain instead of copying it again.
Exception::Exception(int32_t code, String errorString, String errorData, const Exception& linked)
    : code_(code), string_(std::move(errorString)), data_(std::move(errorData)),
      linked_(std::make_shared<const Exception>(linked))
{
}

// ------------------------------------------------------------ Destination
String Destination::getName() const
{
    // A None destination throws ErrNullHandle rather than returning an empty name.
    if (kind_ == None)
        ThrowNull("destination");
    return name_;
}

String Destination::toString() const
{
    switch (kind_) {
    case Queue:
        return "queue://" + name_;
    case TemporaryQueue:
        return "temporary-queue://" + name_;
    default:
        return "null";
    }
}

// ------------------------------------------------------------ Property
Property Property::makeString(String name, String value)
{
    return Property(std::move(name), TypeString, std::move(value), 0);
}

Property Property::makeInt(String name, int32_t value)
{
    return Property(std::move(name), TypeInteger, String(), value);
}

// The text is kept as given and the integer part is 0.
Property Property::makeOther(String name, int32_t typeId, String text)
{
    return Property(std::move(name), typeId, std::move(text), 0);
}

// An integer property reads as its decimal text, e.g. 42 gives "42". Every other type gives its
// stored text.
String Property::getString() const
{
    if (type_ == TypeInteger)
        return std::to_string(int_);
    return text_;
}

int32_t Property::getInt() const
{
    if (type_ != TypeInteger)
        throw Exception(ErrTypeMismatch, "property '" + name_ + "' is not an integer");
    return int_;
}

// ------------------------------------------------------------ Iterator
struct Iterator::State {
    // A snapshot of the message's properties, taken when the iterator was made.
    std::vector<Property> properties;
    // Index of the next property to return; it only grows.
    std::size_t next = 0;
};

bool Iterator::hasNext() const
{
    const State& s = Checked(state_, "iterator");
    return s.next < s.properties.size();
}

Property Iterator::getNext()
{
    State& s = Checked(state_, "iterator");
    // Reading past the end throws ErrGeneral rather than returning an empty property.
    if (s.next >= s.properties.size())
        throw Exception(ErrGeneral, "no further property");
    return s.properties[s.next++];
}

// ------------------------------------------------------------ BytesMessage
provider::MessageData& BytesMessage::checked() const
{
    return Checked(data_, "message");
}

Destination BytesMessage::getJMSReplyTo() const
{
    return checked().replyTo;
}

void BytesMessage::setJMSReplyTo(const Destination& destination)
{
    checked().replyTo = destination;
}

Iterator BytesMessage::getProperties() const
{
    Iterator it;
    // The properties are copied, so changing the message later does not affect an iteration
    // already under way.
    it.state_ = std::make_shared<Iterator::State>();
    it.state_->properties = checked().properties;
    return it;
}

namespace {

// A name already present is replaced in place and keeps its position; a new name is appended.
// Setting a, then b, then a again gives the order a, b, with a's new value.
void SetProperty(provider::MessageData& m, Property p)
{
    if (p.name().empty())
        throw Exception(ErrInvalidArgument, "property name is empty");
    for (Property& q : m.properties) {
        if (q.name() == p.name()) {
            q = std::move(p);
            return;
        }
    }
    m.properties.push_back(std::move(p));
}

} // namespace

void BytesMessage::setStringProperty(const String& name, const String& value)
{
    SetProperty(checked(), Property::makeString(name, value));
}

void BytesMessage::setIntProperty(const String& name, int64_t value)
{
    provider::MessageData& m = checked();
    // The range is checked before narrowing, so 2147483648 is rejected, with the value in the
    // error data, instead of wrapping.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw Exception(ErrInvalidArgument, "integer property '" + name + "' out of 32-bit range",
                        std::to_string(value));
    SetProperty(m, Property::makeInt(name, static_cast<int32_t>(value)));
}

void BytesMessage::writeBytes(const void* data, std::size_t length)
{
    provider::MessageData& m = checked();
    // A zero length returns before the null check, so (nullptr, 0) is accepted as a no-op.
    if (length == 0)
        return;
    if (data == nullptr)
        throw Exception(ErrInvalidArgument, "writeBytes from a null buffer");
    const auto* p = static_cast<const uint8_t*>(data);
    // Only a write into an empty body whose capacity is short of length replaces the buffer; every
    // other write just appends.
    if (m.body.empty() && m.body.capacity() < length)
        m.body = BodyBuffer(length);
    m.body.insert(m.body.end(), p, p + length);
}

std::size_t BytesMessage::getBodyLength() const
{
    return checked().body.size();
}

void BytesMessage::readBytes(void* buffer, std::size_t length, std::size_t& count)
{
    provider::MessageData& m = checked();
    count = 0;
    // left is 0 when readPos is at or past the end, so the subtraction never wraps.
    std::size_t left = m.readPos < m.body.size() ? m.body.size() - m.readPos : 0;
    std::size_t n = length < left ? length : left;
    // Nothing to copy returns with count 0 before the null check. A null buffer is therefore
    // accepted at end of body or with length 0, and count 0 signals the end.
    if (n == 0)
        return;
    if (buffer == nullptr)
        throw Exception(ErrInvalidArgument, "readBytes into a null buffer");
    // Example: a body of 10 bytes with readPos 6 and length 8 gives n 4, so readPos becomes 10 and
    // count 4.
    std::memcpy(buffer, m.body.data() + m.readPos, n);
    m.readPos += n;
    count = n;
}

std::vector<uint8_t> BytesMessage::takeBody()
{
    provider::MessageData& m = checked();
    // The body is moved out and the message is left with a fresh empty vector, since a moved-from
    // vector's contents are not specified.
    std::vector<uint8_t> body = std::move(m.body);
    m.body = std::vector<uint8_t>();
    // Bytes already read are dropped from the result: with 10 bytes and readPos 3, the last 7 are
    // returned. min guards a readPos beyond the size.
    if (m.readPos > 0)
        body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(std::min(m.readPos, body.size())));
    // readPos is reset so that a later read starts at the new, empty body.
    m.readPos = 0;
    return body;
}

const std::vector<Property>& BytesMessage::properties() const
{
    // The reference points into the shared message data and stays valid only while that data
    // lives.
    return checked().properties;
}

// ------------------------------------------------------------ consumers and producers
BytesMessage MessageConsumer::receive(int64_t timeoutMs)
{
    provider::ConsumerImpl& c = Checked(impl_, "consumer");
    // A negative time-out is turned into 0 ("do not wait"), so the provider never sees a negative
    // value.
    std::shared_ptr<provider::MessageData> m = c.receive(timeoutMs < 0 ? 0 : timeoutMs);
    // The sent data carries the sender's readPos, because send copies the whole MessageData.
    // Resetting it here lets the receiver read from the first byte.
    if (m)
        m->readPos = 0;
    // A time-out gives a null message, and BytesMessage wraps the null data as it stands.
    return BytesMessage(std::move(m));
}

void MessageConsumer::close()
{
    Checked(impl_, "consumer").close();
}

namespace {

// Checks run in this order, after the producer's handle check. A null message throws
// ErrNullHandle, while a bad mode, priority or time to live throws ErrInvalidArgument with the
// offending value as data.
void CheckSendArguments(const BytesMessage& message, int32_t deliveryMode, int32_t priority, int64_t timeToLiveMs)
{
    if (message.isNull())
        ThrowNull("message");
    if (deliveryMode != MessageProducer::NonPersistent && deliveryMode != MessageProducer::Persistent)
        throw Exception(ErrInvalidArgument, "delivery mode must be 1 or 2", std::to_string(deliveryMode));
    if (priority < 0 || priority > 9)
        throw Exception(ErrInvalidArgument, "priority must be 0 to 9", std::to_string(priority));
    if (timeToLiveMs < 0)
        throw Exception(ErrInvalidArgument, "time to live must not be negative", std::to_string(timeToLiveMs));
}

} // namespace

void MessageProducer::send(const BytesMessage& message, int32_t deliveryMode, int32_t priority, int64_t timeToLiveMs)
{
    provider::ProducerImpl& p = Checked(impl_, "producer");
    CheckSendArguments(message, deliveryMode, priority, timeToLiveMs);
    // The sender keeps its message: the provider gets a copy of its own.
    p.send(std::make_shared<provider::MessageData>(*message.data()), deliveryMode, priority, timeToLiveMs);
}

void MessageProducer::send(BytesMessage&& message, int32_t deliveryMode, int32_t priority, int64_t timeToLiveMs)
{
    provider::ProducerImpl& p = Checked(impl_, "producer");
    CheckSendArguments(message, deliveryMode, priority, timeToLiveMs);
    // The data is taken out of the rvalue handle, which is left null afterwards.
    std::shared_ptr<provider::MessageData> data = std::move(message.data_);
    // Another handle still sees the message: that one keeps it as it is.
    if (data.use_count() != 1)
        data = std::make_shared<provider::MessageData>(*data);
    p.send(std::move(data), deliveryMode, priority, timeToLiveMs);
}

void MessageProducer::close()
{
    Checked(impl_, "producer").close();
}

// ------------------------------------------------------------ Session
Destination Session::createQueue(const String& name)
{
    provider::SessionImpl& s = Checked(impl_, "session");
    // An empty queue name is rejected here with ErrInvalidDestination, so providers never get one.
    if (name.empty())
        throw Exception(ErrInvalidDestination, "queue name is empty");
    return s.createQueue(name);
}

Destination Session::createTemporaryQueue()
{
    return Checked(impl_, "session").createTemporaryQueue();
}

MessageConsumer Session::createConsumer(const Destination& destination)
{
    provider::SessionImpl& s = Checked(impl_, "session");
    if (destination.isNull())
        throw Exception(ErrInvalidDestination, "consumer on a null destination");
    return MessageConsumer(s.createConsumer(destination));
}

MessageProducer Session::createProducer(const Destination& destination)
{
    provider::SessionImpl& s = Checked(impl_, "session");
    if (destination.isNull())
        throw Exception(ErrInvalidDestination, "producer on a null destination");
    return MessageProducer(s.createProducer(destination));
}

BytesMessage Session::createBytesMessage()
{
    return BytesMessage(Checked(impl_, "session").createBytesMessage());
}

void Session::close()
{
    Checked(impl_, "session").close();
}

// ------------------------------------------------------------ Connection
void Connection::setExceptionListener(ExceptionListener* listener)
{
    Checked(impl_, "connection").setExceptionListener(listener);
}

void Connection::start()
{
    Checked(impl_, "connection").start();
}

void Connection::stop()
{
    Checked(impl_, "connection").stop();
}

void Connection::close()
{
    Checked(impl_, "connection").close();
}

Session Connection::createSession(bool transacted, int32_t acknowledgeMode)
{
    provider::ConnectionImpl& c = Checked(impl_, "connection");
    // Any other session kind is refused before the provider is asked, which keeps the provider
    // contract's promise.
    if (transacted || acknowledgeMode != Session::AutoAcknowledge)
        throw Exception(ErrInvalidArgument, "only non-transacted sessions with acknowledgement mode 1 are supported");
    return Session(c.createSession());
}

// ------------------------------------------------------------ ConnectionFactory
ConnectionFactory::ConnectionFactory(std::unique_ptr<provider::ConnectionFactoryImpl> impl) : impl_(std::move(impl)) {}

ConnectionFactory::~ConnectionFactory() = default;

// impl_ is not checked; lookup builds factories only from a non-null provider factory.
void ConnectionFactory::setIntProperty(const String& name, int32_t value)
{
    impl_->setIntProperty(name, value);
}

void ConnectionFactory::setStringProperty(const String& name, const String& value)
{
    impl_->setStringProperty(name, value);
}

Connection ConnectionFactory::createConnection()
{
    return Connection(impl_->createConnection(nullptr));
}

Connection ConnectionFactory::createConnection(const String& userId, const String& password)
{
    // The credentials live on this stack frame only for the call, so a provider must copy what it
    // needs and not keep the pointer.
    provider::Credentials credentials{userId, password};
    return Connection(impl_->createConnection(&credentials));
}

// ------------------------------------------------------------ InitialContext
InitialContext::InitialContext(const String& providerUrl) : impl_(provider::OpenContext(providerUrl)) {}

InitialContext::~InitialContext() = default;

// impl_ is replaced only once OpenContext returns, so a failing URL leaves the previous context in
// place.
void InitialContext::create(const String& providerUrl)
{
    impl_ = provider::OpenContext(providerUrl);
}

std::unique_ptr<ConnectionFactory> InitialContext::lookup(const String& name)
{
    std::unique_ptr<provider::ConnectionFactoryImpl> f = impl_->lookup(name);
    // This guards providers that break the never-null rule by turning a null into ErrNameNotFound.
    if (!f)
        throw Exception(ErrNameNotFound, "name not found: " + name);
    return std::make_unique<ConnectionFactory>(std::move(f));
}

// ------------------------------------------------------------ provider::ConnectionImpl
namespace provider {

// It waits only for a callback running on another thread. A listener that changes the listener
// from inside its own callback runs on the calling thread, so it proceeds instead of waiting for
// itself.
void ConnectionImpl::setExceptionListener(ExceptionListener* listener)
{
    std::unique_lock<std::mutex> lock(listenerMutex_);
    if (calling_ && callingThread_ != std::this_thread::get_id())
        listenerDone_.wait(lock, [this] { return !calling_; });
    // After this returns no callback is running elsewhere, so the old listener may be deleted.
    listener_ = listener;
}

void ConnectionImpl::notifyListener(const Exception& exception)
{
    std::unique_lock<std::mutex> lock(listenerMutex_);
    // Callbacks never overlap: each one waits for the one before it to end.
    listenerDone_.wait(lock, [this] { return !calling_; });
    // The listener is read under the lock and used after unlocking, so a listener changed mid-call
    // takes effect from the next notification.
    ExceptionListener* listener = listener_;
    if (listener == nullptr)
        return;
    calling_ = true;
    callingThread_ = std::this_thread::get_id();
    lock.unlock();
    try {
        // Each call hands the listener a fresh copy, which the listener owns.
        listener->onException(std::make_unique<Exception>(exception));
    } catch (...) {
        // A listener must not throw; nothing here could report it.
    }
    lock.lock();
    // Clearing the flag and notifying all waiters releases both a waiting setExceptionListener and
    // a queued notifyListener.
    calling_ = false;
    callingThread_ = std::thread::id();
    listenerDone_.notify_all();
}

} // namespace provider

} // namespace pyl
