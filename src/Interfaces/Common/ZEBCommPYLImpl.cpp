#include "Interfaces/Common/ZEBCommPYLImpl.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "platform/pyl/redact.h"
#include "runtime/glbsem.h"
#include "runtime/sev.h"
#include "runtime/slog.h"

namespace ZEBCommManagement {

using TAVREL::SystemObjects::Lock;
using TAVREL::ValueNS::Value;

namespace {

const char* const thisFileName = __FILE__;

// A line under the flow bit.

// A line under the notice bit.

// An error line, to the main log and to the error log.

// A continuation line of an error, to both logs.

// Logs the text as an error and raises it.

const char* const kPYLExceptionPrefix = "PYL Exception: ";

PYLError pylError(const pyl::Exception& e)
{
    return PYLError(kPYLExceptionPrefix + e.getErrorString());
}

// "  Linked Exception: ..." when the exception has one.
void logLinked(const pyl::Exception& e)
{
    if (const pyl::Exception* linked = e.getLinkedException())
        ZEB_COMM_ERR_CONT("  Linked Exception: %s", linked->getErrorString().c_str());
}

// Code, text and data of a provider exception as continuation lines; with
// typedFirst the code line opens an error entry of its own.
void logDetails(const pyl::Exception& e, bool typedFirst = false)
{
    if (typedFirst)
        ZEB_COMM_ERR_LOG("PYL Exception: Error Code %" PRId32, e.getErrorCode());
    else
        ZEB_COMM_ERR_CONT("PYL Exception: Error Code %" PRId32, e.getErrorCode());
    ZEB_COMM_ERR_CONT("Error String: %s", e.getErrorString().c_str());
    ZEB_COMM_ERR_CONT("Error Data: %s", e.getErrorData().c_str());
}

ZEB::ZEBPYLConfig& config()
{
    return *ZEB::GetZEBPYLConfig();
}

// Process-wide state of the shared connection. Made once and never deleted, so
// that a teardown at library unload still finds it.
struct ConnectionGlobals {
    // Serialises builds and teardowns; also guards the connection handle and
    // the listener pointer.
    TAVREL::SystemObjects::Mutex buildLock ACQUIRED_BEFORE(liveLock, markLock){true};
    std::atomic<bool> stateMade{false};
    bool tornDown GUARDED_BY(buildLock) = false;
    std::unique_ptr<PYLExceptionListener> listener GUARDED_BY(buildLock);
    PYLConnection state GUARDED_BY(buildLock);
    // Guards the generation alone and is taken with no other lock after it: a
    // send that fails marks the configuration changed under it while its
    // caller may hold a client object's lock, which a loss report holding the
    // live lock (and awaited by a build holding the build lock) may wait for.
    TAVREL::SystemObjects::Mutex markLock{true};
    // Names the connection: counts teardowns of a connection. A failure met
    // on a connection that has been torn down since does not mark the
    // configuration changed (that would tear down the sound one built since).
    uint64_t generation GUARDED_BY(markLock) = 0;

    // The live LAPs; a build starts a new, empty list. Taken with no other
    // lock after it: a loss report calls the LAPs' owners outside it.
    TAVREL::SystemObjects::Mutex liveLock{true};
    std::vector<LocalAccessPointPYLImpl*> live GUARDED_BY(liveLock);
    // Loss reports calling LAPs now, and the releases waiting for them to end.
    int firing GUARDED_BY(liveLock) = 0;
    std::vector<TAVREL::SystemObjects::Event*> releaseWaiters GUARDED_BY(liveLock);
};

// Set on the thread while its loss report calls LAPs: a LAP released from one
// of those calls must not wait for the report it runs in.
thread_local bool t_reportingLoss = false;

ConnectionGlobals& globals()
{
    static ConnectionGlobals* const g = std::make_unique<ConnectionGlobals>().release();
    return *g;
}

// A session on the shared connection: not transacted, automatic
// acknowledgement. generation receives the generation of the connection.
pyl::Session makeSession(uint64_t& generation)
{
    ConnectionGlobals& g = globals();
    pyl::Connection connection;
    {
        Lock lock(g.buildLock);
        connection = g.state.connection;
        Lock markLock(g.markLock);
        generation = g.generation;
    }
    pyl::Session session = connection.createSession(false, pyl::Session::AutoAcknowledge);
    ZEB_COMM_FLOW_LOG("PYL Session object created.");
    return session;
}

// Marks the configuration changed for a failure met on the connection of that
// build; a failure on an earlier connection is only noted.
void markChangedFor(uint64_t generation)
{
    ConnectionGlobals& g = globals();
    // Under the mark lock, so that no teardown comes between the test and
    // the mark (a mark made before it is cleared by the build that follows).
    Lock lock(g.markLock);
    if (generation == g.generation)
        config().MarkChanged();
    else
        ZEB_COMM_NERR_LOG("Failure on an earlier PYL connection; the current one is kept");
}

void closeQuietly(pyl::Session& session)
{
    if (session.isNull())
        return;
    try {
        session.close();
    } catch (const pyl::Exception&) {
        // Already failed or closed with its connection.
    }
    session = pyl::Session();
}

unsigned threadIdForLog()
{
    return static_cast<unsigned>(GET_THREAD_ID());
}

} // namespace

// ============================================================ shared connection

PYLConnection* GetPYLConnection()
{
    ConnectionGlobals& g = globals();
    g.stateMade.store(true);
    return &g.state;
}

void TearDownConnection()
{
    ConnectionGlobals& g = globals();
    if (!g.stateMade.load())
        return;
    try {
        Lock lock(g.buildLock);
        if (g.tornDown)
            return;
        g.tornDown = true;
        // Failures met on this connection from now on are stale.
        {
            Lock markLock(g.markLock);
            ++g.generation;
        }
        if (!g.state.connection.isNull()) {
            try {
                if (g.listener) {
                    // Returns once a callback running on the provider's thread has ended.
                    g.state.connection.setExceptionListener(nullptr);
                    g.listener.reset();
                }
                g.state.connection.stop();
                g.state.connection.close();
            } catch (const pyl::Exception&) {
                // The connection may have failed already; teardown completes.
            }
        }
        g.state.factory.reset();
    } catch (...) {
        // Never raised to the caller (the library's unload calls this).
    }
}

void EnsureConnection()
{
    ConnectionGlobals& g = globals();
    Lock lock(g.buildLock);
    if (!config().IsChanged())
        return;
    TearDownConnection();
    g.tornDown = false;
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    PYLConnection* state = GetPYLConnection();
    const std::string url = config().GetProviderURL();
    const std::string factoryName = config().GetConnectionFactoryName();
    try {
        auto context = std::make_unique<pyl::InitialContext>(url);
        if (!config().GetUseJNDI()) {
            context->create(url);
            state->factory = context->lookup(factoryName);
            state->factory->setIntProperty("PYLC_CONNECTION_TYPE", 1);
            state->factory->setIntProperty("PYLC_VHK_CONNECTION_MODE", config().GetConnectionMode());
            state->factory->setStringProperty("PYLC_VHK_HOST_NAME", config().GetHostName());
            state->factory->setIntProperty("PYLC_VHK_PORT", config().GetPort());
            state->factory->setStringProperty("PYLC_VHK_QUEUE_MANAGER", config().GetQueueManager());
        } else {
            state->factory = context->lookup(factoryName);
        }
        const std::string userId = config().GetUserID();
        if (userId.empty())
            state->connection = state->factory->createConnection();
        else
            state->connection = state->factory->createConnection(userId, config().GetPassword());
        ZEB_COMM_FLOW_LOG("PYL Connection object created.");
        g.listener = std::make_unique<PYLExceptionListener>();
        state->connection.setExceptionListener(g.listener.get());
        state->connection.start();
        ZEB_COMM_FLOW_LOG("PYL Connection started.");
        context.reset();
    } catch (const pyl::Exception& e) {
        // The URL as logs show it: a password in it is hidden.
        ZEB_COMM_ERR_LOG("ICF = '%s', URL = '%s'", factoryName.c_str(), pyl::RedactUrl(url).c_str());
        logDetails(e);
        // What was made so far stays; the next build tears it down first.
        throw pylError(e);
    }
    {
        Lock liveLock(g.liveLock);
        g.live.clear();
    }
    config().ClearChanged();
}

void RegisterLocalAccessPoint(LocalAccessPointPYLImpl* lap)
{
    ConnectionGlobals& g = globals();
    Lock lock(g.liveLock);
    g.live.push_back(lap);
}

void UnregisterLocalAccessPoint(LocalAccessPointPYLImpl* lap)
{
    ConnectionGlobals& g = globals();
    TAVREL::SystemObjects::Event done(true);
    {
        Lock lock(g.liveLock);
        g.live.erase(std::remove(g.live.begin(), g.live.end(), lap), g.live.end());
        if (g.firing == 0 || t_reportingLoss)
            return;
        g.releaseWaiters.push_back(&done);
    }
    // A report that is firing may hold this LAP in its copy of the list.
    done.Wait(TAVREL::SystemObjects::INFINITE);
}

namespace {

// True when the LAP is still on the live list (not released, not left over
// from an earlier connection).
bool isLive(LocalAccessPointPYLImpl* lap)
{
    ConnectionGlobals& g = globals();
    Lock lock(g.liveLock);
    return std::find(g.live.begin(), g.live.end(), lap) != g.live.end();
}

} // namespace

void PYLExceptionListener::onException(std::unique_ptr<pyl::Exception> exception)
{
    try {
        ZEB_COMM_ERR_LOG("ExceptionListener received exception report:");
        if (exception)
            logDetails(*exception);
        // Marked before the LAPs hear of it, so that an owner that reacts at
        // once already finds the connection due for a rebuild.
        config().MarkChanged();
        ConnectionGlobals& g = globals();
        // The owners are called outside the live lock, which their handlers'
        // locks must not come after; a release waits for the report instead.
        std::vector<LocalAccessPointPYLImpl*> laps;
        {
            Lock lock(g.liveLock);
            laps = g.live;
            ++g.firing;
        }
        const bool outer = !t_reportingLoss;
        t_reportingLoss = true;
        for (LocalAccessPointPYLImpl* lap : laps) {
            try {
                if (isLive(lap))
                    lap->FireError();
            } catch (...) {
                // One owner's failure does not keep the others from hearing of the loss.
            }
        }
        if (outer)
            t_reportingLoss = false;
        std::vector<TAVREL::SystemObjects::Event*> waiters;
        {
            Lock lock(g.liveLock);
            if (--g.firing == 0)
                waiters.swap(g.releaseWaiters);
        }
        for (TAVREL::SystemObjects::Event* waiter : waiters)
            waiter->Set();
    } catch (...) {
        // Runs on the provider's thread: nothing may leave it.
    }
}

// ============================================================ local access point

ListenerThread::~ListenerThread()
{
    Stop();
}

uint32_t ListenerThread::Run()
{
    m_lap->Listen();
    return 0;
}

LocalAccessPointPYLImpl::LocalAccessPointPYLImpl(const SAP& address, bool fallback, bool permanent, bool persistent)
    : m_permanent(permanent), m_persistent(persistent), m_errorMutex(true), m_listener(this)
{
    EnsureConnection();
    try {
        if (permanent)
            OpenPermanent(address, fallback);
        else
            OpenTemporaryQueue();
    } catch (const PYLError&) {
        markChangedFor(m_generation);
        throw;
    }
    // LAPInUse passes unmarked: the connection is sound, another consumer holds the queue.
    RegisterLocalAccessPoint(this);
}

LocalAccessPointPYLImpl::~LocalAccessPointPYLImpl()
{
    GS_ASSERT_TEXT(!m_listener.IsRunning() || m_listener.GetThreadId() != GET_THREAD_ID(),
                   "LAP released on its own listener thread");
    // First off the live list, so that a connection failure reported from now
    // on does not reach this LAP; waits for a report that is firing.
    UnregisterLocalAccessPoint(this);
    // The listener blocks in receive: closing the consumer wakes it, and the
    // closing flag tells it that the failure it then meets is this release.
    m_closing.store(true);
    try {
        if (!m_consumer.isNull())
            m_consumer.close();
    } catch (const pyl::Exception& e) {
        ZEB_COMM_ERR_LOG("PYL Exception on %s: message = %s, Thread ID = %x", m_sap.GetQueueName().c_str(),
                    e.getErrorString().c_str(), threadIdForLog());
        logLinked(e);
    }
    m_listener.Stop();
    try {
        if (!m_session.isNull())
            m_session.close();
    } catch (const pyl::Exception& e) {
        ZEB_COMM_ERR_LOG("PYL Exception on %s: message = %s, Thread ID = %x", m_sap.GetQueueName().c_str(),
                    e.getErrorString().c_str(), threadIdForLog());
        logLinked(e);
    }
}

void LocalAccessPointPYLImpl::OpenPermanent(const SAP& address, bool fallback)
{
    if (!address.GetQueueName().empty()) {
        try {
            OpenPermanentQueue(address);
            return;
        } catch (const PYLError&) {
            if (!fallback)
                throw;
        }
        // A queue held by another consumer (LAPInUse) passes on: it exists
        // and opens once freed, so its owner retries rather than listening on
        // the catch-all queue.
    }
    OpenPermanentQueue(SAP("ZEB*"));
}

void LocalAccessPointPYLImpl::OpenPermanentQueue(const SAP& address)
{
    const std::string name = address.GetQueueName();
    try {
        m_session = makeSession(m_generation);
        m_queue = m_session.createQueue(name);
        ZEB_COMM_FLOW_LOG("Permanent Queue object %s created.", m_queue.toString().c_str());
        m_consumer = m_session.createConsumer(m_queue);
        ZEB_COMM_FLOW_LOG("PYL Consumer object created.");
        // Set before the listener runs, which reads it.
        m_sap = address;
        StartListener();
    } catch (const pyl::Exception& e) {
        logDetails(e, true);
        CloseSession();
        ZEB_COMM_ERR_LOG("PYL Exception on %s: %s", name.c_str(), e.getErrorString().c_str());
        logLinked(e);
        if (e.getErrorCode() == pyl::ErrQueueInUse)
            throw LAPInUse(kPYLExceptionPrefix + e.getErrorString());
        throw pylError(e);
    }
}

void LocalAccessPointPYLImpl::OpenTemporaryQueue()
{
    try {
        m_session = makeSession(m_generation);
        m_queue = m_session.createTemporaryQueue();
        ZEB_COMM_FLOW_LOG("Temporary Queue object %s created.", m_queue.getName().c_str());
        m_consumer = m_session.createConsumer(m_queue);
        ZEB_COMM_FLOW_LOG("PYL Consumer object created.");
        // Whatever queue the caller's address named, the LAP is known by the
        // provider-given name. Set before the listener runs, which reads it.
        m_sap = SAP(TransportPYL, m_queue.getName());
        StartListener();
    } catch (const pyl::Exception& e) {
        CloseSession();
        ZEB_COMM_ERR_LOG("PYL Exception: %s", e.getErrorString().c_str());
        logLinked(e);
        throw pylError(e);
    }
}

void LocalAccessPointPYLImpl::StartListener()
{
    if (!m_listener.Start())
        throw pyl::Exception(pyl::ErrGeneral, "Listener thread could not be started");
}

void LocalAccessPointPYLImpl::CloseSession()
{
    m_consumer = pyl::MessageConsumer();
    m_queue = pyl::Destination();
    closeQuietly(m_session);
}

void LocalAccessPointPYLImpl::FireError()
{
    {
        // Only the once-test is under the lock: the owners' handlers take
        // their own locks, which must not come after it.
        Lock lock(m_errorMutex);
        if (m_errorFired)
            return;
        m_errorFired = true;
    }
    ZEB_COMM_NERR_LOG("PYL LAP Error Event fired");
    LAPError event(this);
    LAPErrorSource::Fire(event);
}

void LocalAccessPointPYLImpl::Listen()
{
    bool failed = false;
    while (!failed) {
        try {
            pyl::BytesMessage message = m_consumer.receive(ReceiveTimeoutMs);
            if (!message.isNull()) {
                if (sev_trace_enabled())
                    sev_trace(6, 0, "PYL message received", thisFileName, __LINE__);
                HandleMessage(message);
            }
        } catch (const pyl::Exception& e) {
            if (m_closing.load())
                return; // the consumer closed by the LAP's release, not a failure
            ZEB_COMM_ERR_LOG("PYL Exception on %s: message = %s, Thread ID = %x", m_sap.GetQueueName().c_str(),
                        e.getErrorString().c_str(), threadIdForLog());
            logLinked(e);
            failed = true;
        } catch (const PYLError&) {
            ZEB_COMM_ERR_LOG("PYL Error detected.");
            failed = true;
        } catch (const std::exception& e) {
            // A sink let an error out: delivery on this LAP cannot be trusted
            // any more, so its owners are told as for a failed receive.
            ZEB_COMM_ERR_LOG("Unexpected exception on LAP %s: %s", m_sap.GetQueueName().c_str(), e.what());
            failed = true;
        }
        if (failed)
            break;
        // A release or stop requested: end at once. Read as flags: a zero-time
        // wait on the terminate event doubled the round trip's latency.
        if (m_closing.load() || m_listener.IsStopping())
            return;
    }
    markChangedFor(m_generation);
    FireError();
}

void LocalAccessPointPYLImpl::HandleMessage(pyl::BytesMessage& message)
{
    pyl::Destination replyTo;
    try {
        replyTo = message.getJMSReplyTo();
    } catch (const pyl::Exception&) {
        // Delivered without a reply-to address.
        replyTo = pyl::Destination();
    }

    const size_t length = message.getBodyLength();
    if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        ZEB_COMM_ERR_LOG("PYL message of %zu bytes on LAP %s is too long and was skipped", length,
                    m_sap.GetQueueName().c_str());
        return;
    }
    // The body moves from the provider's message into the record, uncopied.
    std::vector<uint8_t> body = message.takeBody();

    SAP replyAddress;
    if (!replyTo.isNull())
        replyAddress = SAP(TransportPYL, replyTo.getName());

    PropertyList properties = PropertiesFromPYL(message.properties());

    // Born with the one reference held here; a sink that keeps it adds its own.
    LAPMessage* record =
        std::make_unique<LAPPYLMessage>(replyAddress, std::move(body), std::move(properties)).release();
    struct ReleaseOnExit {
        LAPMessage* message;
        ~ReleaseOnExit() { message->Release(); }
    } releaseOnExit{record};

    if (zebCommLogMask & ZEB_COMM_MESSAGE_MASK) {
        slog(sLogCtrl, ZEB_COMM_MESSAGE, thisFileName, __LINE__, "PYL message received on LAP %p",
             static_cast<void*>(this));
        slog_xml(sLogCtrl, SLOGXML, thisFileName, __LINE__, record->GetBodyLength(), record->GetBody());
    }
    // No message sink yet: hold the message until one is advised, or the
    // access point is released.
    if (m_eventSinkAdvised.Wait(0) != 0) {
        const TAVREL::SystemObjects::EventList events{m_listener.GetTermEvent(), &m_eventSinkAdvised};
        if (events[0] == nullptr || TAVREL::SystemObjects::WaitForMultipleEvents(events) != 1)
            return;
    }
    ZEB_COMM_FLOW_LOG("PYL LAP Event fired on LAP %p", static_cast<void*>(this));
    LAPEvent event(this, record);
    LAPEventSource::Fire(event);
}

PropertyList PropertiesFromPYL(const std::vector<pyl::Property>& received)
{
    PropertyList properties;
    properties.reserve(received.size());
    for (const pyl::Property& property : received) {
        if (property.getTypeId() == pyl::Property::TypeString)
            properties.emplace_back(property.name(), Value(property.getString()));
        else if (property.getTypeId() == pyl::Property::TypeInteger)
            properties.emplace_back(property.name(), Value(static_cast<int32_t>(property.getInt())));
    }
    return properties;
}

// ============================================================ remote access point

int32_t PYLPriority(int32_t priorityClass)
{
    switch (priorityClass) {
    case 0:
        return 0;
    case 1:
        return 5;
    case 2:
        return 9;
    default:
        return 4;
    }
}

int32_t PYLDeliveryMode(int32_t deliveryClass)
{
    return deliveryClass == 1 ? pyl::MessageProducer::Persistent : pyl::MessageProducer::NonPersistent;
}

int64_t PYLTimeToLiveMs(int32_t seconds)
{
    return static_cast<int64_t>(seconds) * 1000;
}

bool RemoteAccessPointPYLImpl::QueueNameOf(const std::string& text, std::string& name)
{
    if (text.size() > MaxQueueText)
        return false;
    const size_t slash = text.rfind('/');
    name = slash == std::string::npos ? text : text.substr(slash + 1);
    const size_t query = name.rfind('?');
    if (query != std::string::npos)
        name.erase(query);
    return true;
}

RemoteAccessPointPYLImpl::RemoteAccessPointPYLImpl(const SAP& address)
    : RemoteAccessPointImpl(address), m_traits(nullptr), m_sendLock(true)
{
    m_traits.store(&m_ownTraits);
    EnsureConnection();
    const std::string text = address.GetQueueName();
    if (!QueueNameOf(text, m_queueName)) {
        // Never cut into a different queue's name.
        ZEB_COMM_ERR_LOG("PYL queue name of %zu characters is too long (at most %zu): %.64s...", text.size(), MaxQueueText,
                    text.c_str());
        throw PYLError("PYL queue name too long");
    }
    try {
        m_session = makeSession(m_generation);
        m_queue = m_session.createQueue(m_queueName);
        ZEB_COMM_FLOW_LOG("Queue object %s created.", m_queueName.c_str());
        m_producer = m_session.createProducer(m_queue);
        ZEB_COMM_FLOW_LOG("PYL Producer object created.");
    } catch (const pyl::Exception& e) {
        m_producer = pyl::MessageProducer();
        closeQuietly(m_session);
        ZEB_COMM_ERR_LOG("PYL Exception on %s: %s", text.c_str(), e.getErrorString().c_str());
        logLinked(e);
        markChangedFor(m_generation);
        throw pylError(e);
    }
}

RemoteAccessPointPYLImpl::~RemoteAccessPointPYLImpl()
{
    try {
        if (!m_producer.isNull())
            m_producer.close();
        if (!m_session.isNull())
            m_session.close();
    } catch (const pyl::Exception& e) {
        ZEB_COMM_ERR_LOG("PYL Exception on %s: %s", m_sap.GetQueueName().c_str(), e.getErrorString().c_str());
        logLinked(e);
    }
}

bool RemoteAccessPointPYLImpl::Send(int32_t size, const char* data, LocalAccessPoint* replyLap,
                                    const PropertyList& properties)
{
    if (size < 0 || (size > 0 && data == nullptr))
        ZEB_COMM_FAIL(std::runtime_error, "Invalid message data");
    LocalAccessPointPYLImpl* reply = nullptr;
    if (replyLap != nullptr) {
        reply = dynamic_cast<LocalAccessPointPYLImpl*>(replyLap);
        if (reply == nullptr)
            ZEB_COMM_FAIL(std::runtime_error, "Invalid cast");
    }
    try {
        pyl::BytesMessage message = m_session.createBytesMessage();
        message.writeBytes(data, static_cast<size_t>(size));
        for (const Property& property : properties) {
            const int32_t type = property.second.GetType();
            if (type >= TAVREL::ValueNS::TypeInteger8 && type <= TAVREL::ValueNS::TypeUnsigned64) {
                int32_t value = 0;
                try {
                    value = property.second.ToLong();
                } catch (const std::exception& e) {
                    // A value the property cannot carry: refused, not cut.
                    ZEB_COMM_ERR_LOG("Message property %s cannot be sent: %s", property.first.c_str(), e.what());
                    throw std::runtime_error("Message property " + property.first + " out of range");
                }
                message.setIntProperty(property.first, value);
            } else if (type == TAVREL::ValueNS::TypeString) {
                message.setStringProperty(property.first, property.second.ToString());
            } else {
                ZEB_COMM_ERR_LOG("Only string and integer message properties are supported.");
            }
        }
        if (reply != nullptr)
            message.setJMSReplyTo(reply->GetQueue());
        MessageTraits* traits = m_traits.load();
        const int32_t deliveryMode = PYLDeliveryMode(traits->GetDeliveryMode());
        const int32_t priority = PYLPriority(traits->GetPriority());
        const int64_t timeToLive = PYLTimeToLiveMs(traits->GetTimeToLive());
        Lock lock(m_sendLock);
        // Handed over: the provider takes the body without copying it again.
        m_producer.send(std::move(message), deliveryMode, priority, timeToLive);
    } catch (const pyl::Exception& e) {
        ZEB_COMM_ERR_LOG("PYL Exception on %s: Message = %s, Thread ID = %x", m_sap.GetQueueName().c_str(),
                    e.getErrorString().c_str(), threadIdForLog());
        logLinked(e);
        markChangedFor(m_generation);
        throw pylError(e);
    }
    if (zebCommLogMask & ZEB_COMM_MESSAGE_MASK) {
        slog(sLogCtrl, ZEB_COMM_MESSAGE, thisFileName, __LINE__, "PYL message sent on RAP %p, Size in bytes: %" PRId32,
             static_cast<void*>(this), size);
        slog_xml(sLogCtrl, SLOGXML, thisFileName, __LINE__, size, data);
    }
    ZEB_COMM_FLOW_LOG("Message sent on RAP %p", static_cast<void*>(this));
    if (sev_trace_enabled())
        sev_trace(6, 0, "PYL message sent", thisFileName, __LINE__);
    return true;
}

bool RemoteAccessPointPYLImpl::Send(int32_t size, const char* data, LocalAccessPoint* replyLap)
{
    return Send(size, data, replyLap, PropertyList());
}

void RemoteAccessPointPYLImpl::SetMessageTraits(MessageTraits* traits)
{
    if (traits == nullptr)
        ZEB_COMM_FAIL(std::runtime_error, "Message Traits must be set");
    m_traits.store(traits);
}

// ============================================================ maker

namespace {

class PYLMaker : public AccessPointMaker {
public:
    LocalAccessPointImpl* MakeLocalAccessPoint(const SAP& address, bool fallback, bool permanent,
                                               bool persistent) override
    {
        // Born with the caller's reference; the last Release deletes it.
        return std::make_unique<LocalAccessPointPYLImpl>(address, fallback, permanent, persistent).release();
    }
    std::unique_ptr<RemoteAccessPointImpl> MakeRemoteAccessPoint(const SAP& address) override
    {
        return std::make_unique<RemoteAccessPointPYLImpl>(address);
    }
};

} // namespace

AccessPointMaker& PYLAccessPointMaker()
{
    static PYLMaker maker;
    return maker;
}

void InstallPYLTransport()
{
    SetAccessPointMaker(&PYLAccessPointMaker());
}

} // namespace ZEBCommManagement
