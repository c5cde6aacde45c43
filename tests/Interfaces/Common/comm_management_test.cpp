/*
 * Unit tests for the communication management layer, with the transport replaced by FakeMaker.
 * Each fixture installs the maker through SetAccessPointMaker in SetUp and removes it in TearDown
 * after DestroyCommManagement. The fakes record what the management hands them (flags, sent bytes,
 * reply LAP, properties) and count their own deletion, so tests can check reference counts and who
 * deletes what. failure() turns each thrown exception into a "class:text" string, so the error
 * type and the message are compared in one expectation. FakeLAP fires events from threads the test
 * starts, which shows the thread that session handlers run on.
 */
#include "Interfaces/Common/ZEBCommManagementImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBLog.h"
#include "log_capture.h"
#include "slog_fixture.h"

using namespace ZEBCommManagement;
using TAVREL::SystemObjects::Event;
using TAVREL::ValueNS::Value;

namespace {

// Wait limit handed to Event::Wait in the relay test; a return of 0 there is taken to mean the
// event was set.
constexpr uint32_t kGenerous = 10000;

// "<exception class>:<text>", or "ok".
template <class F>
std::string failure(F f)
{
    // Handlers are tried in the listed order, so an exception is labelled by the first listed type
    // it matches; an exception of any other type propagates and fails the test instead of becoming
    // a string.
    try {
        f();
        // Reached only when f returns normally.
        return "ok";
    } catch (const LAPInUse& e) {
        return std::string("LAPInUse:") + e.what();
    } catch (const PYLError& e) {
        return std::string("PYLError:") + e.what();
    } catch (const ManagementError& e) {
        return std::string("ManagementError:") + e.what();
    } catch (const SessionError& e) {
        return std::string("SessionError:") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error:") + e.what();
    }
}

// Sets the bus-communication mask word while alive.
class CommMask {
public:
    // Keeps the old mask so that the destructor puts it back even when an ASSERT ends the test
    // early.
    explicit CommMask(uint32_t mask) : m_old(zebCommLogMask) { zebCommLogMask = mask; }
    ~CommMask() { zebCommLogMask = m_old; }

private:
    uint32_t m_old;
};

// Opens nothing itself: the maker hands it out ready-made with its SAP already set, and its
// destructor bumps the maker's counter, which is how tests see that the last release really
// deleted it.
class FakeLAP : public LocalAccessPointImpl {
public:
    FakeLAP(const SAP& address, std::atomic<int>& destroyed) : m_destroyed(destroyed) { m_sap = address; }
    ~FakeLAP() override { ++m_destroyed; }
    bool Open(const SAP&) override { return false; }
    bool Open(bool, bool, bool) override { return false; }

    // As a listener thread does.
    void Deliver(LAPMessage* message)
    {
        // Fires through the LAPEventSource base on whatever thread calls it, so that thread is the
        // one the session handlers run on.
        LAPEvent event(this, message);
        LAPEventSource::Fire(event);
    }
    void FailReceive()
    {
        // Raises a receive error through LAPErrorSource; the relay test expects a session bound to
        // this LAP to pass it on as a session error event.
        LAPError event(this);
        LAPErrorSource::Fire(event);
    }

private:
    // Refers to FakeMaker::lapsDestroyed, so the maker must outlive every FakeLAP; the fixture
    // keeps this true by destroying the management in TearDown while the maker member still
    // exists.
    std::atomic<int>& m_destroyed;
};

// Not of the common base.
class ForeignLAP : public LocalAccessPoint {
public:
    // Derives from LocalAccessPoint but not from LocalAccessPointImpl, so tests use it to check
    // how attach and release treat a LAP of another kind.
    bool Open(const SAP&) override { return false; }
    bool Open(bool, bool, bool) override { return false; }
};

// One log is shared by every FakeRAP the maker makes: the size, data, reply and property fields
// hold only the last send, while sends, closes and destroyed count across all of them.
struct RapLog {
    int sends = 0;
    int closes = 0;
    int destroyed = 0;
    int32_t size = 0;
    std::string data;
    // The LAP that Send received as reply path; the send test expects the session's attached LAP
    // here.
    LocalAccessPoint* reply = nullptr;
    PropertyList properties;
};

// Ok makes Send return true, Fail makes it return false, Throw makes it throw PYLError after the
// send has been recorded.
enum class SendMode { Ok, Fail, Throw };

class FakeRAP : public RemoteAccessPointImpl {
public:
    FakeRAP(const SAP& address, RapLog& log, bool valid, SendMode mode)
        : RemoteAccessPointImpl(address), m_log(log), m_valid(valid), m_mode(mode)
    {
    }
    // Counting deletion apart from Close lets tests tell the two apart: ReleaseRemoteAccessPoint
    // is expected to do both, while a rejected invalid RAP is only checked for deletion.
    ~FakeRAP() override { ++m_log.destroyed; }
    bool Send(int32_t size, const char* data, LocalAccessPoint* reply, const PropertyList& properties) override
    {
        // Every argument is stored before the mode is looked at, so a failing or throwing send
        // still leaves its data in the log.
        ++m_log.sends;
        m_log.size = size;
        m_log.data.assign(data, static_cast<size_t>(size));
        m_log.reply = reply;
        m_log.properties = properties;
        if (m_mode == SendMode::Throw)
            throw PYLError("PYL Exception: connection lost");
        return m_mode == SendMode::Ok;
    }
    bool Send(int32_t size, const char* data, LocalAccessPoint* reply) override
    {
        // Forwards with an empty property list, so both overloads write the same record.
        return Send(size, data, reply, PropertyList());
    }
    void SetMessageTraits(MessageTraits*) override {}
    MessageTraits* GetMessageTraits() override { return nullptr; }
    // Follows the maker's rapValid; with false, AttachRemoteAccessPoint is expected to throw
    // ManagementError and delete the RAP.
    bool IsValid() override { return m_valid; }
    void Close() override { ++m_log.closes; }

private:
    RapLog& m_log;
    bool m_valid;
    SendMode m_mode;
};

// A RAP outside RemoteAccessPointImpl; ReleaseRemoteAccessPoint is expected to throw "Invalid
// cast" for it and leave the caller's pointer as it was.
class ForeignRAP : public RemoteAccessPoint {
public:
    ForeignRAP() : RemoteAccessPoint(SAP("Q")) {}
    bool Send(int32_t, const char*, LocalAccessPoint*, const PropertyList&) override { return true; }
    bool Send(int32_t, const char*, LocalAccessPoint*) override { return true; }
    void SetMessageTraits(MessageTraits*) override {}
    MessageTraits* GetMessageTraits() override { return nullptr; }
    bool IsValid() override { return true; }
    void Close() override {}
};

// None succeeds, PYL throws PYLError and InUse throws LAPInUse; the RAP path only checks for PYL,
// so InUse has no effect there.
enum class MakeFailure { None, PYL, InUse };

// The transport stand-in: makes fake access points, or fails as told.
class FakeMaker : public AccessPointMaker {
public:
    LocalAccessPointImpl* MakeLocalAccessPoint(const SAP& address, bool fallback, bool permanent,
                                               bool persistent) override
    {
        // The flags are stored before any failure is thrown, so a test can inspect what the
        // management passed even when the make fails.
        lastFallback = fallback;
        lastPermanent = permanent;
        lastPersistent = persistent;
        if (lapFailure == MakeFailure::PYL)
            throw PYLError("PYL Exception: no such queue");
        if (lapFailure == MakeFailure::InUse)
            throw LAPInUse("Queue in use");
        // A temporary queue gets its name from the messaging library.
        const SAP own(address.GetQueueName().empty() ? std::string("TEMP.1") : address.GetQueueName());
        // For SAP(3, "") the queue name is empty, so the fake is named "TEMP.1"; for SAP("EVENTS")
        // it keeps "EVENTS". The caller gets the only reference, which the tests expect to show as
        // a ref count of 1.
        return std::make_unique<FakeLAP>(own, lapsDestroyed).release();
    }
    std::unique_ptr<RemoteAccessPointImpl> MakeRemoteAccessPoint(const SAP& address) override
    {
        if (rapFailure == MakeFailure::PYL)
            throw PYLError("PYL Exception: no such queue");
        // Each RAP shares rapLog but copies rapValid and sendMode when it is made, so changing
        // those fields affects only RAPs made afterwards.
        return std::make_unique<FakeRAP>(address, rapLog, rapValid, sendMode);
    }

    MakeFailure lapFailure = MakeFailure::None;
    MakeFailure rapFailure = MakeFailure::None;
    bool rapValid = true;
    SendMode sendMode = SendMode::Ok;
    bool lastFallback = false;
    bool lastPermanent = false;
    bool lastPersistent = false;
    // Atomic because every FakeLAP increments it from whichever thread drops its last reference.
    std::atomic<int> lapsDestroyed{0};
    RapLog rapLog;
};

// Records session events with the thread they ran on.
class SessionSink : public SessionEventHandler, public SessionErrorHandler {
public:
    // Runs on the thread that fired the LAP event; the mutex guards the fields that the test
    // thread reads after waiting on received.
    void HandleEvent(SessionEvent& event) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        messages.push_back(event.GetMessage());
        sender = event.GetSender();
        thread = std::this_thread::get_id();
        // Set after every field is written, so a test woken by it sees the complete record.
        received.Set();
    }
    void HandleEvent(SessionErrorEvent& event) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        ++errors;
        sender = event.GetSender();
        thread = std::this_thread::get_id();
        received.Set();
    }

    std::mutex m_mutex;
    std::vector<LAPMessage*> messages;
    int errors = 0;
    Session* sender = nullptr;
    std::thread::id thread;
    Event received{false, true};
};

class CommManagementTest : public ::testing::Test {
protected:
    // Installs the fake transport, then fetches the management singleton, which is created on the
    // first call.
    void SetUp() override
    {
        SetAccessPointMaker(&maker);
        mgmt = GetCommManagement();
    }
    void TearDown() override
    {
        // Destroying the management first deletes any sessions still listed, and with them their
        // LAPs and RAPs, while maker and its counters are still alive; the maker is then detached
        // so that no later test reaches it.
        DestroyCommManagement();
        SetAccessPointMaker(nullptr);
    }

    // A session with a temporary LAP and a RAP to "SERVER"; the creator's
    // LAP reference is kept in lap.
    Session* MakeBoundSession()
    {
        Session* session = mgmt->CreateSession(4);
        // The creator's reference makes the ref count 1; attaching the LAP takes a second one, so
        // its count is 2 after the next line.
        lap = mgmt->CreateLocalAccessPoint(SAP(3, ""), false, false, false);
        session->AttachLocalAccessPoint(lap);
        // The RAP is made by the maker at this point, so it takes the rapValid and sendMode set at
        // the time of the call.
        session->AttachRemoteAccessPoint(SAP("SERVER"));
        return session;
    }

    FakeMaker maker;
    Management* mgmt = nullptr;
    LocalAccessPoint* lap = nullptr;
};

TEST(SAPTest, ConstructionAssignmentAndQueueName)
{
    // A single-argument SAP with an empty name has no transport; a non-empty name makes it PYL.
    EXPECT_EQ(SAP("").GetTransport(), TransportNone);
    EXPECT_EQ(SAP("Q").GetTransport(), TransportPYL);
    EXPECT_EQ(SAP("Q").GetQueueName(), "Q");
    EXPECT_TRUE(SAP().IsEmpty());
    EXPECT_TRUE(SAP(3, "").IsEmpty());
    EXPECT_FALSE(SAP("Q").IsEmpty());
    EXPECT_TRUE(SAP("Q").IsPYL());

    // Transport 2 is accepted only without a queue.
    holtar_test::FileLog errLog("err.log");
    // The error log control is swapped for a file-backed one so that the message can be checked in
    // the file as well as in the captured lines; it is put back right after the throwing call.
    log_ctrl* savedErr = sErrLogCtrl;
    sErrLogCtrl = errLog.lc();
    holtar_test::LineCapture lines;
    EXPECT_EQ(failure([] { SAP(2, "Q"); }), "runtime_error:Bad Transport Type");
    sErrLogCtrl = savedErr;
    EXPECT_EQ(lines.typed(), std::vector<std::string>{"ZEB_COMM_ERR|Bad Transport Type"});
    EXPECT_NE(errLog.contents().find("Bad Transport Type"), std::string::npos);
    // With an empty queue, transport 2 is accepted and kept.
    const SAP two(2, "");
    EXPECT_EQ(two.GetTransport(), 2);
    EXPECT_EQ(two.GetQueueName(), "");

    // Assignment makes transport 3 whatever the source's transport.
    SAP target("OLD");
    target = SAP();
    EXPECT_EQ(target.GetTransport(), TransportPYL);
    EXPECT_EQ(target.GetQueueName(), "");
    target = two;
    EXPECT_EQ(target.GetTransport(), TransportPYL);
    // A copy keeps the transport.
    EXPECT_EQ(SAP(two).GetTransport(), 2);
}

TEST(SAPTest, EqualityComparesTheLastQueuePart)
{
    // Only the part after the last '/' is compared, so both sides here reduce to "QUEUE" even
    // though host and path differ.
    EXPECT_TRUE(SAP("host/a/QUEUE") == SAP("other/QUEUE"));
    EXPECT_TRUE(SAP("QUEUE") == SAP("x/QUEUE"));
    EXPECT_FALSE(SAP("host/Q1") == SAP("host/Q2"));
    EXPECT_FALSE(SAP() == SAP("Q"));
    // Comparing throws for transport 2 even though constructing those SAPs did not.
    EXPECT_EQ(failure([] { (void)(SAP(2, "") == SAP(2, "")); }), "runtime_error:Bad Transport Type");
}

TEST_F(CommManagementTest, InstanceIsMadeOnceAndDestroyedWithItsSessions)
{
    EXPECT_EQ(Management::PeekInstance(), mgmt);
    EXPECT_EQ(GetCommManagement(), mgmt);

    // The session stays listed and only the creator's LAP reference is dropped, so the session's
    // reference is the last one.
    MakeBoundSession();
    mgmt->ReleaseLocalAccessPoint(lap);

    struct Destroyed : ManagementDestroyedHandler {
        void HandleEvent(ManagementObjectDestroyed&) override { instanceAtFire = Management::PeekInstance(); }
        // Starts as a non-null sentinel, so the null check below proves the handler ran and not
        // merely that nothing was stored.
        Management* instanceAtFire = reinterpret_cast<Management*>(1);
    } sink;
    static_cast<ManagementImpl*>(mgmt)->Advise(&sink);
    DestroyCommManagement();
    // The instance is already cleared when the destroyed event fires, so a handler cannot reach
    // the dying object through PeekInstance.
    EXPECT_EQ(sink.instanceAtFire, nullptr);
    EXPECT_EQ(Management::PeekInstance(), nullptr);
    // The listed session went with it, and with the session its LAP and RAP.
    EXPECT_EQ(maker.lapsDestroyed.load(), 1);
    EXPECT_EQ(maker.rapLog.destroyed, 1);
}

TEST(CommManagementInstance, FirstCallsRacingMakeOneObject)
{
    // Four threads make their first call together; all of them must get the same pointer, so only
    // one object is made.
    std::vector<Management*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = GetCommManagement(); });
    for (auto& t : threads)
        t.join();
    for (Management* m : seen)
        EXPECT_EQ(m, seen[0]);
    DestroyCommManagement();
    EXPECT_EQ(Management::PeekInstance(), nullptr);
}

TEST_F(CommManagementTest, SessionsAreCreatedAndReleasedFromManyThreads)
{
    CommMask mask(0x7);
    holtar_test::LineCapture lines;
    Session* first = mgmt->CreateSession(4);
    EXPECT_TRUE(lines.has("created (category = HSDA)"));
    EXPECT_EQ(static_cast<SessionImpl*>(first)->GetCategory(), 4);
    mgmt->ReleaseSession(first);
    // ReleaseSession takes the handle by reference and nulls it.
    EXPECT_EQ(first, nullptr);
    EXPECT_TRUE(lines.has("Session released ("));

    std::vector<std::thread> threads;
    // 200 create and release pairs over four threads, with categories cycling 0 to 7, exercise the
    // session list under contention; the check is that nothing crashes or hangs.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 50; ++i) {
                Session* s = mgmt->CreateSession(static_cast<int16_t>(i % 8));
                mgmt->ReleaseSession(s);
            }
        });
    for (auto& t : threads)
        t.join();

    // A pointer the management did not make is never deleted.
    SessionImpl foreign(1);
    Session* foreignPointer = &foreign;
    mgmt->ReleaseSession(foreignPointer);
    EXPECT_EQ(foreignPointer, nullptr);
    Session* none = nullptr;
    mgmt->ReleaseSession(none);
}

TEST_F(CommManagementTest, LocalAccessPointsAreMadeThroughTheTransport)
{
    // Transport 2 and an empty default SAP both fail with the same runtime_error, for Create and
    // Open alike.
    EXPECT_EQ(failure([&] { mgmt->CreateLocalAccessPoint(SAP(2, ""), false, false, false); }),
              "runtime_error:Bad Transport Type");
    EXPECT_EQ(failure([&] { mgmt->OpenLocalAccessPoint(SAP(), true, true, false); }),
              "runtime_error:Bad Transport Type");

    // The maker sees fallback true here though the caller passed false; permanent and persistent
    // reach it as given.
    LocalAccessPoint* temp = mgmt->CreateLocalAccessPoint(SAP(3, ""), false, false, true);
    EXPECT_TRUE(maker.lastFallback);
    EXPECT_FALSE(maker.lastPermanent);
    EXPECT_TRUE(maker.lastPersistent);
    EXPECT_EQ(temp->GetSAP().GetQueueName(), "TEMP.1");
    EXPECT_EQ(temp->GetRefCount(), 1);

    // Open forwards fallback false and permanent true as given.
    LocalAccessPoint* events = mgmt->OpenLocalAccessPoint(SAP("EVENTS"), false, true, false);
    EXPECT_FALSE(maker.lastFallback);
    EXPECT_TRUE(maker.lastPermanent);

    mgmt->ReleaseLocalAccessPoint(temp);
    mgmt->ReleaseLocalAccessPoint(events);
    // Each release nulls the caller's handle and, since it drops the only reference, deletes the
    // fake, so two are counted.
    EXPECT_EQ(temp, nullptr);
    EXPECT_EQ(maker.lapsDestroyed.load(), 2);
    LocalAccessPoint* none = nullptr;
    mgmt->ReleaseLocalAccessPoint(none);

    // A LAP of another kind is left alone.
    LocalAccessPoint* foreign = std::make_unique<ForeignLAP>().release();
    LocalAccessPoint* handle = foreign;
    mgmt->ReleaseLocalAccessPoint(handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(foreign->GetRefCount(), 1);
    foreign->Release();

    // A messaging failure is reported under the maker's own text; a queue in
    // use keeps its type so that its caller can tell it apart.
    holtar_test::LineCapture lines;
    // A maker PYLError is replaced by one whose text names the entry point, for Open and Create
    // alike, and the same text is logged.
    maker.lapFailure = MakeFailure::PYL;
    EXPECT_EQ(failure([&] { mgmt->OpenLocalAccessPoint(SAP("EVENTS"), true, true, false); }),
              "PYLError:PYLError caught in OpenLocalAccessPointPYL");
    EXPECT_EQ(failure([&] { mgmt->CreateLocalAccessPoint(SAP(3, ""), false, false, false); }),
              "PYLError:PYLError caught in CreateLocalAccessPointPYL");
    EXPECT_TRUE(lines.has("PYLError caught in CreateLocalAccessPointPYL"));
    maker.lapFailure = MakeFailure::InUse;
    // LAPInUse keeps its type and the maker's text.
    EXPECT_EQ(failure([&] { mgmt->OpenLocalAccessPoint(SAP("EVENTS"), true, true, false); }), "LAPInUse:Queue in use");

    // Without a transport nothing can be made.
    SetAccessPointMaker(nullptr);
    EXPECT_EQ(failure([&] { mgmt->CreateLocalAccessPoint(SAP(3, ""), false, false, false); }),
              "PYLError:PYLError caught in CreateLocalAccessPointPYL");
}

TEST_F(CommManagementTest, RemoteAccessPointsAreCreatedAndReleased)
{
    EXPECT_EQ(failure([&] { mgmt->CreateRemoteAccessPoint(SAP()); }), "runtime_error:Bad Transport Type");
    RemoteAccessPoint* rap = mgmt->CreateRemoteAccessPoint(SAP("SERVER"));
    EXPECT_EQ(rap->GetSAP().GetQueueName(), "SERVER");
    // Release closes the RAP, deletes it and nulls the handle; releasing the handle again while it
    // is null is accepted.
    mgmt->ReleaseRemoteAccessPoint(rap);
    EXPECT_EQ(rap, nullptr);
    EXPECT_EQ(maker.rapLog.closes, 1);
    EXPECT_EQ(maker.rapLog.destroyed, 1);
    mgmt->ReleaseRemoteAccessPoint(rap);

    ForeignRAP foreign;
    RemoteAccessPoint* foreignPointer = &foreign;
    // Unlike a foreign LAP, which is quietly nulled, a foreign RAP makes release throw and keeps
    // the handle.
    EXPECT_EQ(failure([&] { mgmt->ReleaseRemoteAccessPoint(foreignPointer); }), "runtime_error:Invalid cast");
    EXPECT_EQ(foreignPointer, &foreign);

    maker.rapFailure = MakeFailure::PYL;
    EXPECT_EQ(failure([&] { mgmt->CreateRemoteAccessPoint(SAP("SERVER")); }),
              "PYLError:PYLError caught in CreateRemoteAccessPointPYL");
}

TEST_F(CommManagementTest, AttachRulesAndTheLifetimeOfAnAttachedLAP)
{
    Session* session = mgmt->CreateSession(1);
    EXPECT_EQ(failure([&] { session->AttachLocalAccessPoint(nullptr); }), "runtime_error:SAP must be set");
    ForeignLAP foreign;
    // The rejection takes no reference on the foreign LAP.
    EXPECT_EQ(failure([&] { session->AttachLocalAccessPoint(&foreign); }), "runtime_error:LSAP must be valid");
    EXPECT_EQ(foreign.GetRefCount(), 1);

    lap = mgmt->CreateLocalAccessPoint(SAP(3, ""), false, false, false);
    session->AttachLocalAccessPoint(lap);
    EXPECT_EQ(lap->GetRefCount(), 2);

    LocalAccessPoint* second = mgmt->CreateLocalAccessPoint(SAP(3, ""), false, false, false);
    // A session holds only one LAP: the second attach fails, the first stays attached, and no
    // reference is taken on the second.
    EXPECT_EQ(failure([&] { session->AttachLocalAccessPoint(second); }), "runtime_error:LSAP must not be set");
    EXPECT_EQ(session->GetLocalAccessPoint(), lap);
    EXPECT_EQ(second->GetRefCount(), 1);
    mgmt->ReleaseLocalAccessPoint(second);
    EXPECT_EQ(maker.lapsDestroyed.load(), 1);

    // The creator's release leaves the LAP to the session.
    mgmt->ReleaseLocalAccessPoint(lap);
    EXPECT_EQ(maker.lapsDestroyed.load(), 1);
    EXPECT_EQ(session->GetLocalAccessPoint()->GetRefCount(), 1);
    mgmt->ReleaseSession(session);
    EXPECT_EQ(maker.lapsDestroyed.load(), 2);
}

TEST_F(CommManagementTest, RemoteAttachRules)
{
    Session* session = mgmt->CreateSession(2);
    // A transport-2 SAP fails with the SAP error before any RAP is made.
    EXPECT_EQ(failure([&] { session->AttachRemoteAccessPoint(SAP(2, "")); }), "runtime_error:Bad Transport Type");

    maker.rapFailure = MakeFailure::PYL;
    // The maker's text is replaced by one naming AttachRemoteAccessPointPYL.
    EXPECT_EQ(failure([&] { session->AttachRemoteAccessPoint(SAP("SERVER")); }),
              "PYLError:PYLError caught in AttachRemoteAccessPointPYL");
    maker.rapFailure = MakeFailure::None;

    maker.rapValid = false;
    // The invalid RAP is deleted by the attach, and the session is left without a RAP.
    EXPECT_EQ(failure([&] { session->AttachRemoteAccessPoint(SAP("SERVER")); }),
              "ManagementError:PYL RAP could not be created");
    EXPECT_EQ(maker.rapLog.destroyed, 1);
    EXPECT_EQ(session->GetRemoteAccessPoint(), nullptr);

    maker.rapValid = true;
    session->AttachRemoteAccessPoint(SAP("SERVER"));
    ASSERT_NE(session->GetRemoteAccessPoint(), nullptr);
    // The RAP slot also holds only one; the second attach leaves "SERVER" in place.
    EXPECT_EQ(failure([&] { session->AttachRemoteAccessPoint(SAP("OTHER")); }), "runtime_error:SAP must not be set");
    EXPECT_EQ(session->GetRemoteAccessPoint()->GetSAP().GetQueueName(), "SERVER");
}

TEST_F(CommManagementTest, SendPassesTheLAPAsReplyPathAndReportsFailures)
{
    CommMask mask(0x7);
    Session* bare = mgmt->CreateSession(3);
    // A session with neither LAP nor RAP refuses to send.
    EXPECT_EQ(failure([&] { bare->Send(3, "abc"); }), "runtime_error:SAP must be set");

    Session* session = MakeBoundSession();
    SessionSink sink;
    session->AddErrorHandler(&sink);

    const std::string body = "<Msg/>";
    // Properties reach the RAP in the order given, so "ZEBReqID" is expected at index 0.
    PropertyList properties{{"ZEBReqID", Value(int32_t{7})}, {"ZEBServerQueue", Value("SERVER")}};
    EXPECT_TRUE(session->Send(static_cast<int32_t>(body.size()), body.data(), properties));
    EXPECT_EQ(maker.rapLog.data, body);
    EXPECT_EQ(maker.rapLog.reply, lap);
    ASSERT_EQ(maker.rapLog.properties.size(), 2u);
    EXPECT_EQ(maker.rapLog.properties[0].first, "ZEBReqID");
    EXPECT_TRUE(maker.rapLog.properties[0].second == int32_t{7});

    // A send the RAP reports as failed: the error event first, then the exception.
    maker.sendMode = SendMode::Fail;
    Session* failing = MakeBoundSession();
    failing->AddErrorHandler(&sink);
    int errorsAtThrow = -1;
    try {
        failing->Send(static_cast<int32_t>(body.size()), body.data());
        ADD_FAILURE() << "no exception";
    } catch (const SessionError& e) {
        // Read inside the catch, so a count of 1 shows the error event fired before the exception
        // reached the caller.
        errorsAtThrow = sink.errors;
        EXPECT_STREQ(e.what(), "Message could not be sent");
    }
    EXPECT_EQ(errorsAtThrow, 1);
    EXPECT_EQ(sink.sender, failing);

    // An exception of the RAP passes unchanged, without an event.
    maker.sendMode = SendMode::Throw;
    Session* throwing = MakeBoundSession();
    throwing->AddErrorHandler(&sink);
    // The RAP's PYLError passes through unchanged, and the count staying at 1 shows that no error
    // event was raised.
    EXPECT_EQ(failure([&] { throwing->Send(1, "x"); }), "PYLError:PYL Exception: connection lost");
    EXPECT_EQ(sink.errors, 1);

    // Handlers are removed and the creator's LAP references dropped; the sessions stay listed, and
    // TearDown deletes them together with their LAPs.
    for (Session* s : {session, failing, throwing}) {
        static_cast<SessionErrorSource*>(s)->Unadvise(&sink);
        LocalAccessPoint* own = s->GetLocalAccessPoint();
        mgmt->ReleaseLocalAccessPoint(own);
    }
}

TEST_F(CommManagementTest, LAPEventsAreRelayedOnTheFiringThread)
{
    CommMask mask(0x7);
    holtar_test::LineCapture lines;
    Session* session = MakeBoundSession();
    SessionSink sink;
    session->AddEventHandler(&sink);
    session->AddErrorHandler(&sink);

    // The maker returns only FakeLAP, so the cast gives access to the Deliver and FailReceive
    // hooks.
    auto* fake = static_cast<FakeLAP*>(lap);
    std::thread::id listener;
    LAPMessage* message = std::make_unique<LAPPYLMessage>(SAP("REPLY"), std::vector<char>{'<', 'a', '/', '>'},
                                                          PropertyList{{"ZEBReqID", Value(int32_t{1})}})
                              .release();
    std::thread thread([&] {
        listener = std::this_thread::get_id();
        fake->Deliver(message);
    });
    // Wait returns 0 once received has been set.
    ASSERT_EQ(sink.received.Wait(kGenerous), 0);
    thread.join();
    {
        std::lock_guard<std::mutex> g(sink.m_mutex);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0], message);
        EXPECT_EQ(sink.sender, session);
        // The handler ran on the delivering thread, so the session passes the event on in that
        // same call, with no change of thread.
        EXPECT_EQ(sink.thread, listener);
    }
    EXPECT_EQ(message->GetBodyLength(), 4);
    EXPECT_TRUE(lines.has("Session Event fired on Session"));
    // The test gives up its own reference to the message.
    message->Release();

    std::thread failing([&] {
        listener = std::this_thread::get_id();
        fake->FailReceive();
    });
    ASSERT_EQ(sink.received.Wait(kGenerous), 0);
    failing.join();
    {
        std::lock_guard<std::mutex> g(sink.m_mutex);
        EXPECT_EQ(sink.errors, 1);
        EXPECT_EQ(sink.thread, listener);
    }

    // Once released, the session has left the LAP's sources.
    static_cast<SessionEventSource*>(session)->Unadvise(&sink);
    static_cast<SessionErrorSource*>(session)->Unadvise(&sink);
    // The extra reference keeps the LAP alive after the session drops its own: counts go 2 to 3
    // here, 2 after ReleaseSession, 1 after Release, and 0 at ReleaseLocalAccessPoint, which
    // deletes it.
    lap->AddRef();
    mgmt->ReleaseSession(session);
    fake->FailReceive();
    // Still 1 because the released session no longer listens to the LAP.
    EXPECT_EQ(sink.errors, 1);
    lap->Release();
    mgmt->ReleaseLocalAccessPoint(lap);
    EXPECT_EQ(maker.lapsDestroyed.load(), 1);
}

TEST(ThreadContext, OnePointerPerThread)
{
    // A thread starts with a null context, and a value set on one thread is not seen by another.
    EXPECT_EQ(GetThreadContext(), nullptr);
    int a = 0;
    int b = 0;
    SetThreadContext(&a);
    void* other = &b;
    std::thread([&] {
        other = GetThreadContext();
        SetThreadContext(&b);
    }).join();
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(GetThreadContext(), &a);
    // Reset so that later tests on this thread start from null again.
    SetThreadContext(nullptr);
}

}  // namespace
