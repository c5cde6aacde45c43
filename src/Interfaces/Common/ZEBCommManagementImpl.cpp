/*
 * Implements the communication management on top of an access-point maker that the messaging
 * transport installs. The management object is made once under a mutex and held by an atomic
 * pointer. It owns every session it creates in a locked list. Sessions hold a counted reference to
 * their LAP and own their RAP. LAPs and RAPs come only from the maker set by SetAccessPointMaker;
 * until one is installed, every attempt to make one fails with PYLError. A session advises itself
 * on its LAP and relays LAP events and errors to its own sinks on the listener thread, while Send
 * goes to its RAP with the LAP as reply queue.
 */
#include "Interfaces/Common/ZEBCommManagementImpl.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <limits>
#include <stdexcept>
#include <utility>

#include "Interfaces/Common/ZEBLog.h"
#include "platform/pyl/pyl.h"
#include "runtime/slog.h"

namespace ZEBCommManagement {

using TAVREL::SystemObjects::Lock;

namespace {

// Passed to slog_xml with __LINE__ so that a logged message body names this source.
const char* const thisFileName = __FILE__;

const char* const kBadTransport = "Bad Transport Type";

bool flowOn()
{
    // Message dumps and address logging below run only when the flow bit of the comm log mask is
    // set.
    return (zebCommLogMask & ZEB_COMM_FLOW_MASK) != 0;
}

const char* yesNo(bool flag)
{
    return flag ? "true" : "false";
}

const char* categoryText(int16_t category)
{
    static const char* const names[] = {"Registrar", "Management", "GDA", "HSDA", "TSDA", "GES"};
    // Category 3 gives names[2], "GDA"; 0, 7 or a negative code gives "Unknown".
    return category >= 1 && category <= 6 ? names[category - 1] : "Unknown";
}

// The part of a queue name after its last "/".
std::string lastPart(const std::string& queue)
{
    // "a/b/q" gives "q"; a name with no slash is returned whole.
    const size_t slash = queue.rfind('/');
    return slash == std::string::npos ? queue : queue.substr(slash + 1);
}

// The installed maker, not owned; atomic so that it is read and swapped without a lock.
std::atomic<AccessPointMaker*> g_maker{nullptr};

AccessPointMaker& maker()
{
    // Loaded afresh on every call, so once SetAccessPointMaker(nullptr) removes the maker, the
    // next attempt fails with PYLError, which the callers below turn into a PYLError with their
    // own text.
    AccessPointMaker* m = g_maker.load();
    if (m == nullptr)
        throw PYLError("Messaging transport not available");
    return *m;
}

// Read without a lock on the fast path of GetInstance. Written under instanceMutex by GetInstance
// and DestroyCommManagement, and without it by SetInstance and the ManagementImpl destructor.
std::atomic<Management*> g_instance{nullptr};

TAVREL::SystemObjects::Mutex& instanceMutex()
{
    // A function-local static, so the mutex exists before the first GetInstance whatever the order
    // of static initialisation.
    static TAVREL::SystemObjects::Mutex mutex(true);
    return mutex;
}

// Lets GetThreadContext answer null without making the slot in a process where SetThreadContext
// was never called.
std::atomic<bool> g_contextSlotMade{false};

TAVREL::SystemObjects::Tls& contextSlot()
{
    // Made once on first use, even when threads race.
    static TAVREL::SystemObjects::Tls slot;
    // Set on every use once the static exists; from then on GetThreadContext reads the slot.
    g_contextSlotMade.store(true);
    return slot;
}

}  // namespace

// ---- address

SAP::SAP(const std::string& queue)
{
    // An empty queue keeps the default transport 0, so SAP("") is an empty address and IsEmpty is
    // true.
    if (!queue.empty()) {
        m_transport = TransportPYL;
        m_queue = queue;
    }
}

SAP::SAP(int16_t transport, const std::string& queue) : m_transport(transport)
{
    // Transport 0 with an empty queue passes, so SAP(0, "") matches the default address; any
    // transport but 3 with a non-empty queue is refused.
    if (!queue.empty() && transport != TransportPYL)
        ZEB_COMM_FAIL(std::runtime_error, kBadTransport);
    m_queue = queue;
}

SAP& SAP::operator=(const SAP& other)
{
    // The transport is not copied: assigning a default address gives transport 3 with an empty
    // queue, which IsEmpty still reports as empty.
    m_transport = TransportPYL;
    m_queue = other.m_queue;
    return *this;
}

std::string SAP::GetQueueName() const
{
    return m_transport == TransportPYL ? m_queue : std::string();
}

bool SAP::operator==(const SAP& other) const
{
    // Different transports compare unequal without raising; only equal transports other than 3,
    // such as two default addresses, reach the raise.
    if (m_transport != other.m_transport)
        return false;
    if (m_transport != TransportPYL)
        ZEB_COMM_FAIL(std::runtime_error, kBadTransport);
    // Only the names after the last slash count: "a/b/q" equals "c/q", and both equal "q".
    return lastPart(m_queue) == lastPart(other.m_queue);
}

void SAP::Log() const
{
    if (flowOn() && m_transport == TransportPYL) {
        slogc(sLogCtrl, "  Transport = PYL");
        slogc(sLogCtrl, "  Queue = %s", m_queue.c_str());
    }
}

// ---- messages

LAPMessage::LAPMessage(const SAP& replyTo, int32_t bodyLength, const char* body, PropertyList properties)
    : TAVREL::RefCountedObject<Mutex>(true), m_replyTo(replyTo), m_bodyLength(bodyLength), m_body(body),
      m_properties(std::move(properties))
{
}

LAPMessage::~LAPMessage() = default;

// The base is built with no body, then pointed at m_bytes once that vector owns the bytes; nothing
// here resizes m_bytes afterwards, so the pointer stays valid.
LAPPYLMessage::LAPPYLMessage(const SAP& replyTo, std::vector<uint8_t> body, PropertyList properties)
    : LAPMessage(replyTo, 0, nullptr, std::move(properties)), m_bytes(std::move(body))
{
    // A body over 2147483647 bytes cannot be given as the int32_t length, so it is refused before
    // the length is set.
    if (m_bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("Message body too long");
    m_bodyLength = static_cast<int32_t>(m_bytes.size());
    m_body = reinterpret_cast<const char*>(m_bytes.data());
}

// Copies the chars into a byte vector and delegates, so the length check and body pointer come
// from the first constructor.
LAPPYLMessage::LAPPYLMessage(const SAP& replyTo, const std::vector<char>& body, PropertyList properties)
    : LAPPYLMessage(replyTo, std::vector<uint8_t>(body.begin(), body.end()), std::move(properties))
{
}

// The body's buffer goes back to the messaging client for the next large message.
LAPPYLMessage::~LAPPYLMessage()
{
    // Moved out so the messaging client gets the buffer itself; m_body points into it and is not
    // read after this.
    pyl::RecycleBody(std::move(m_bytes));
}

// ---- access points

LocalAccessPoint::LocalAccessPoint() : TAVREL::RefCountedObject<Mutex>(true) {}
LocalAccessPoint::~LocalAccessPoint() = default;
LocalAccessPointImpl::LocalAccessPointImpl() = default;
LocalAccessPointImpl::~LocalAccessPointImpl() = default;

RemoteAccessPoint::~RemoteAccessPoint() = default;
RemoteAccessPointImpl::RemoteAccessPointImpl(const SAP& address) : RemoteAccessPoint(address) {}
RemoteAccessPointImpl::~RemoteAccessPointImpl() = default;

AccessPointMaker* SetAccessPointMaker(AccessPointMaker* maker)
{
    // Returns the previous maker, which its owner still owns.
    return g_maker.exchange(maker);
}

// ---- session

Session::~Session() = default;

SessionImpl::SessionImpl(int16_t category) : m_category(category) {}

SessionImpl::~SessionImpl()
{
    // A session that never had a LAP attached skips the unadvise and release.
    if (m_lap != nullptr) {
        // Waits for a relay that is running on the listener thread.
        m_lap->RemoveEventHandler(this);
        m_lap->RemoveErrorHandler(this);
        // Drops the reference taken in AttachLocalAccessPoint; the LAP is deleted here only when
        // no other holder remains.
        m_lap->Release();
        m_lap = nullptr;
    }
    m_rap.reset();
}

void SessionImpl::AttachLocalAccessPoint(LocalAccessPoint* lap)
{
    if (lap == nullptr)
        ZEB_COMM_FAIL(std::runtime_error, "SAP must be set");
    if (m_lap != nullptr)
        ZEB_COMM_FAIL(std::runtime_error, "LSAP must not be set");
    // Only LAPs of the common base may be attached, so a LAP of another kind is refused before any
    // reference is taken.
    if (dynamic_cast<LocalAccessPointImpl*>(lap) == nullptr)
        ZEB_COMM_FAIL(std::runtime_error, "LSAP must be valid");
    // The reference is taken before the session advises itself, so the LAP outlives any relay it
    // starts; the first AddEventHandler also lets the listener begin delivering.
    lap->AddRef();
    m_lap = lap;
    lap->AddEventHandler(this);
    lap->AddErrorHandler(this);
    ZEB_COMM_FLOW_LOG("LAP %p attached to Session %p", static_cast<void*>(lap), static_cast<void*>(this));
}

void SessionImpl::AttachRemoteAccessPoint(const SAP& address)
{
    if (m_rap)
        ZEB_COMM_FAIL(std::runtime_error, "SAP must not be set");
    if (address.GetTransport() != TransportPYL)
        ZEB_COMM_FAIL(std::runtime_error, kBadTransport);
    AttachRemoteAccessPointPYL(address);
}

void SessionImpl::AttachRemoteAccessPointPYL(const SAP& address)
{
    std::unique_ptr<RemoteAccessPoint> rap;
    try {
        // The maker's unique_ptr to the common base converts to a unique_ptr to RemoteAccessPoint.
        rap = maker().MakeRemoteAccessPoint(address);
    } catch (const PYLError&) {
        ZEB_COMM_FAIL(PYLError, "PYLError caught in AttachRemoteAccessPointPYL");
    }
    // A RAP that exists but reports invalid is deleted and reported as ManagementError, which a
    // later attempt may get past; the session is left without a RAP.
    if (!rap || !rap->IsValid()) {
        ZEB_COMM_NERR_LOG("PYL RAP could not be created");
        rap.reset();
        throw ManagementError("PYL RAP could not be created");
    }
    m_rap = std::move(rap);
    ZEB_COMM_FLOW_LOG("PYL RAP %p created and attached to Session %p", static_cast<void*>(m_rap.get()),
                      static_cast<void*>(this));
}

bool SessionImpl::Send(int32_t size, const char* data, const PropertyList& properties)
{
    if (!m_rap)
        ZEB_COMM_FAIL(std::runtime_error, "SAP must be set");
    // A zero-length message may have null data; a negative size, or a positive one with no data,
    // is refused.
    if (size < 0 || (size > 0 && data == nullptr))
        ZEB_COMM_FAIL(std::runtime_error, "Invalid message data");
    if (flowOn()) {
        ZEB_COMM_FLOW_LOG("Sending message on Session %p with size in bytes of: %" PRId32, static_cast<void*>(this),
                          size);
        slog_xml(sLogCtrl, SLOGXML, thisFileName, __LINE__, size, data);
    }
    // The attached LAP is given as the reply queue, or null when none is attached.
    if (m_rap->Send(size, data, m_lap, properties)) {
        ZEB_COMM_FLOW_LOG("Message on Session %p sent successfully", static_cast<void*>(this));
        return true;
    }
    // On failure the error sinks fire first and then SessionError is thrown, so a false from the
    // RAP never reaches the caller as a return value.
    ZEB_COMM_NERR_LOG("Session Error Event fired on Session %p", static_cast<void*>(this));
    SessionErrorEvent event(this);
    SessionErrorSource::Fire(event);
    ZEB_COMM_NERR_LOG("Message could not be sent on Session %p", static_cast<void*>(this));
    throw SessionError("Message could not be sent");
}

bool SessionImpl::Send(int32_t size, const char* data)
{
    // An empty property list, so both overloads take the same path.
    return Send(size, data, PropertyList());
}

void SessionImpl::AddEventHandler(SessionEventHandler* handler)
{
    SessionEventSource::Advise(handler);
}

void SessionImpl::AddErrorHandler(SessionErrorHandler* handler)
{
    SessionErrorSource::Advise(handler);
}

void SessionImpl::OnLAPEvent(LAPEvent& event)
{
    ZEB_COMM_FLOW_LOG("LAP Event received on Session %p", static_cast<void*>(this));
    LAPMessage* message = event.GetMessage();
    // A null message only skips the dump; the relay still fires with it.
    if (flowOn() && message != nullptr) {
        slogc(sLogCtrl, "Return Path:");
        message->GetReplyTo().Log();
        slogc(sLogCtrl, "Message size in bytes: %" PRId32, message->GetBodyLength());
        slog_xml(sLogCtrl, SLOGXML, thisFileName, __LINE__, message->GetBodyLength(), message->GetBody());
    }
    // The relay points at the same message; a sink that keeps it beyond the call adds a reference.
    SessionEvent relay(this, message);
    ZEB_COMM_FLOW_LOG("Session Event fired on Session %p", static_cast<void*>(this));
    SessionEventSource::Fire(relay);
}

void SessionImpl::OnLAPError(LAPError&)
{
    ZEB_COMM_NERR_LOG("LAP Error received on Session %p", static_cast<void*>(this));
    SessionErrorEvent relay(this);
    ZEB_COMM_NERR_LOG("Session Error Event fired on Session %p", static_cast<void*>(this));
    SessionErrorSource::Fire(relay);
}

// ---- management object

Management::~Management() = default;

Management* Management::GetInstance()
{
    // Fast path with no lock once the object exists; the second load under the lock stops two
    // racing threads from each making one.
    Management* m = g_instance.load();
    if (m != nullptr)
        return m;
    Lock lock(instanceMutex());
    m = g_instance.load();
    if (m == nullptr) {
        // Held by the process-wide pointer until DestroyCommManagement.
        m = std::make_unique<ManagementImpl>().release();
        g_instance.store(m);
    }
    return m;
}

Management* Management::PeekInstance()
{
    return g_instance.load();
}

void Management::SetInstance(Management* instance)
{
    g_instance.store(instance);
}

Management* GetCommManagement()
{
    return Management::GetInstance();
}

void DestroyCommManagement()
{
    Management* m = nullptr;
    {
        Lock lock(instanceMutex());
        // Swapped to null under the lock GetInstance uses when it makes the object, so a
        // GetInstance that takes the lock afterwards makes a new one.
        m = g_instance.exchange(nullptr);
    }
    // Deletion runs outside the lock; the ManagementImpl destructor's own clear then finds the
    // pointer null and changes nothing. A null m deletes nothing.
    std::unique_ptr<Management> owned(m);
}

ManagementImpl::ManagementImpl() : m_sessionsMutex(true) {}

ManagementImpl::~ManagementImpl()
{
    std::vector<std::unique_ptr<SessionImpl>> sessions;
    {
        Lock lock(m_sessionsMutex);
        // Swapped out under the lock, so the list is already empty before any session is deleted.
        sessions.swap(m_sessions);
    }
    // Deleted outside the list lock: a session waits for a relay still running on its LAP.
    sessions.clear();
    Management* self = this;
    // Clears the process-wide pointer only while it still points here, so deleting an object that
    // is not the installed one leaves the installed one alone.
    g_instance.compare_exchange_strong(self, nullptr);
    ManagementObjectDestroyed event;
    // Fired last, after every listed session is gone.
    ManagementDestroyedSource::Fire(event);
}

Session* ManagementImpl::CreateSession(int16_t category)
{
    auto session = std::make_unique<SessionImpl>(category);
    SessionImpl* result = session.get();
    {
        Lock lock(m_sessionsMutex);
        m_sessions.push_back(std::move(session));
    }
    ZEB_COMM_FLOW_LOG("Session %p created (category = %s)", static_cast<void*>(result), categoryText(category));
    return result;
}

void ManagementImpl::ReleaseSession(Session*& session)
{
    if (session == nullptr)
        return;
    std::unique_ptr<SessionImpl> owned;
    {
        Lock lock(m_sessionsMutex);
        // Matched by pointer, so only a session made by this object and not yet released is found.
        auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                               [&](const std::unique_ptr<SessionImpl>& s) { return s.get() == session; });
        if (it != m_sessions.end()) {
            owned = std::move(*it);
            m_sessions.erase(it);
        }
    }
    if (!owned) {
        // Not made here, or released before: never deleted on a guess.
        ZEB_COMM_ERR_LOG("Session %p is not known and was not released", static_cast<void*>(session));
        session = nullptr;
        return;
    }
    ZEB_COMM_FLOW_LOG("Session released (%p)", static_cast<void*>(session));
    // Deleted outside the list lock: the session waits for a relay still running on its LAP.
    owned.reset();
    session = nullptr;
}

LocalAccessPoint* ManagementImpl::CreateLocalAccessPoint(const SAP& address, bool, bool permanent, bool persistent)
{
    if (address.GetTransport() != TransportPYL)
        throw std::runtime_error(kBadTransport);
    return CreateLocalAccessPointPYL(address, permanent, persistent);
}

LocalAccessPoint* ManagementImpl::OpenLocalAccessPoint(const SAP& address, bool fallback, bool permanent,
                                                       bool persistent)
{
    if (address.GetTransport() != TransportPYL)
        throw std::runtime_error(kBadTransport);
    return OpenLocalAccessPointPYL(address, fallback, permanent, persistent);
}

void ManagementImpl::ReleaseLocalAccessPoint(LocalAccessPoint*& lap)
{
    if (lap == nullptr)
        return;
    // The caller's pointer is cleared before the kind check, so it is null on return even when the
    // LAP is not of the common base and nothing is released.
    LocalAccessPoint* released = lap;
    lap = nullptr;
    if (dynamic_cast<LocalAccessPointImpl*>(released) == nullptr)
        return;
    ZEB_COMM_FLOW_LOG("LAP released (%p)", static_cast<void*>(released));
    // Drops only the caller's reference; sessions that still hold one keep the LAP alive.
    released->Release();
}

RemoteAccessPoint* ManagementImpl::CreateRemoteAccessPoint(const SAP& address)
{
    if (address.GetTransport() != TransportPYL)
        ZEB_COMM_FAIL(std::runtime_error, kBadTransport);
    return CreateRemoteAccessPointPYL(address);
}

void ManagementImpl::ReleaseRemoteAccessPoint(RemoteAccessPoint*& rap)
{
    if (rap == nullptr)
        return;
    // A RAP of another kind is refused before the caller's pointer is cleared, so that pointer is
    // left as it was.
    if (dynamic_cast<RemoteAccessPointImpl*>(rap) == nullptr)
        ZEB_COMM_FAIL(std::runtime_error, "Invalid cast");
    std::unique_ptr<RemoteAccessPoint> owned(rap);
    rap = nullptr;
    // Closed before the unique_ptr deletes it at scope end, as RemoteAccessPoint asks.
    owned->Close();
    ZEB_COMM_FLOW_LOG("RAP released (%p)", static_cast<void*>(owned.get()));
}

LocalAccessPoint* ManagementImpl::makeLocalAccessPointPYL(bool opening, const SAP& address, bool fallback,
                                                          bool permanent, bool persistent)
{
    // Create and open share this path; opening only picks the log and error texts.
    const char* const errorText =
        opening ? "PYLError caught in OpenLocalAccessPointPYL" : "PYLError caught in CreateLocalAccessPointPYL";
    if (opening)
        ZEB_COMM_FLOW_LOG("Opening a PYL LAP:");
    else
        ZEB_COMM_FLOW_LOG("Creating a PYL LAP:");
    if (flowOn()) {
        slogc(sLogCtrl, "  permanent = %s", yesNo(permanent));
        slogc(sLogCtrl, "  persistent = %s", yesNo(persistent));
    }
    address.Log();
    LocalAccessPoint* lap = nullptr;
    try {
        lap = maker().MakeLocalAccessPoint(address, fallback, permanent, persistent);
    } catch (const PYLError&) {
        ZEB_COMM_FAIL(PYLError, errorText);
    }
    // The maker promises a non-null LAP; a null is still turned into PYLError.
    if (lap == nullptr)
        ZEB_COMM_FAIL(PYLError, errorText);
    if (opening)
        ZEB_COMM_FLOW_LOG("PYL LAP opened successfully (%p)", static_cast<void*>(lap));
    else
        ZEB_COMM_FLOW_LOG("PYL LAP created successfully (%p)", static_cast<void*>(lap));
    if (flowOn())
        slogc(sLogCtrl, "Resulting Path:");
    // Logs the address the opened queue got, which for a temporary queue is the name the messaging
    // library gave it.
    lap->GetSAP().Log();
    return lap;
}

LocalAccessPoint* ManagementImpl::CreateLocalAccessPointPYL(const SAP& address, bool permanent, bool persistent)
{
    // Creation always passes fallback true, whatever flag the caller gave.
    return makeLocalAccessPointPYL(false, address, true, permanent, persistent);
}

LocalAccessPoint* ManagementImpl::OpenLocalAccessPointPYL(const SAP& address, bool fallback, bool permanent,
                                                          bool persistent)
{
    return makeLocalAccessPointPYL(true, address, fallback, permanent, persistent);
}

RemoteAccessPoint* ManagementImpl::CreateRemoteAccessPointPYL(const SAP& address)
{
    ZEB_COMM_FLOW_LOG("Creating a PYL RAP:");
    address.Log();
    std::unique_ptr<RemoteAccessPointImpl> rap;
    try {
        rap = maker().MakeRemoteAccessPoint(address);
    } catch (const PYLError&) {
        ZEB_COMM_FAIL(PYLError, "PYLError caught in CreateRemoteAccessPointPYL");
    }
    if (!rap)
        ZEB_COMM_FAIL(PYLError, "PYLError caught in CreateRemoteAccessPointPYL");
    ZEB_COMM_FLOW_LOG("PYL RAP created successfully (%p)", static_cast<void*>(rap.get()));
    // Owned by the caller until ReleaseRemoteAccessPoint.
    return rap.release();
}

// ---- thread context

void SetThreadContext(void* context)
{
    // Makes the slot on first use and sets the flag, so later GetThreadContext calls read it.
    contextSlot().SetValue(context);
}

void* GetThreadContext()
{
    // Before any SetThreadContext in the process this answers null without making the slot.
    if (!g_contextSlotMade.load())
        return nullptr;
    return contextSlot().GetValue();
}

}  // namespace ZEBCommManagement
