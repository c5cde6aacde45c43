// The messaging transport's local access points: permanent and temporary
// queues, idle and failed listeners, and how a lost connection reaches each
// live access point and its owners.
#include "pyl_transport_fixture.h"

using namespace pyl_transport_test;

namespace {

// ============================================================ local access point

TEST_F(PYLTransport, PermanentLapFallsBackToTheCatchAllQueue)
{
    NEED_INPROC();
    // An empty queue name opens "ZEB*", with or without fallback.
    for (bool fallback : {true, false}) {
        LapRef lap(newPermanentLap("", fallback));
        EXPECT_EQ(lap->GetSAP().GetQueueName(), "ZEB*") << fallback;
        EXPECT_EQ(lap->GetQueue().getName(), "ZEB*") << fallback;
    }
    // The named queue fails: fallback opens "ZEB*" ...
    const std::string name = queue("EVENTS");
    inproc::FailNext(m_broker, inproc::Op::Consumer, 1, name);
    {
        LapRef lap(newPermanentLap(name, true));
        EXPECT_EQ(lap->GetSAP().GetQueueName(), "ZEB*");
    }
    // ... and without fallback the queue's error is thrown and the configuration marked.
    EnsureConnection();
    inproc::FailNext(m_broker, inproc::Op::Consumer, 1, name);
    holtar_test::LineCapture lines;
    EXPECT_EQ(failure([&] { LapRef lap(newPermanentLap(name, false)); }),
              "PYLError:PYL Exception: injected failure: create consumer");
    EXPECT_TRUE(config().IsChanged());
    EXPECT_TRUE(lines.has("PYL Exception: Error Code 14"));
    EXPECT_TRUE(lines.has("PYL Exception on " + name + ": injected failure: create consumer"));

    // A queue that has a consumer already: LAPInUse with or without
    // fallback (the queue opens once freed, so the caller retries instead of
    // listening on the catch-all queue), and the sound connection is not
    // marked for a rebuild (which would end the holder's LAP and every other).
    Collector holderErrors;
    LapRef holder(newPermanentLap(name, false));
    holder->AddErrorHandler(&holderErrors);
    for (bool fallback : {false, true}) {
        EXPECT_EQ(failure([&] { LapRef lap(newPermanentLap(name, fallback)); }),
                  "LAPInUse:PYL Exception: queue already has a consumer")
            << fallback;
        EXPECT_EQ(failure([&] { GetCommManagement()->OpenLocalAccessPoint(SAP(name), fallback, true, false); }),
                  "LAPInUse:PYL Exception: queue already has a consumer")
            << fallback;
    }
    EXPECT_FALSE(config().IsChanged());
    EXPECT_EQ(connectionsMade(), 2u);
    EXPECT_EQ(holderErrors.errors(), 0);
    holder.reset();
    // The fallback queue failing too: its error.
    inproc::FailNext(m_broker, inproc::Op::Consumer, 1, name);
    inproc::FailNext(m_broker, inproc::Op::Consumer, 1, "ZEB*");
    EXPECT_EQ(failure([&] { LapRef lap(newPermanentLap(name, true)); }),
              "PYLError:PYL Exception: injected failure: create consumer");
}

TEST_F(PYLTransport, MessagesWaitingOnAPermanentQueueWaitForTheFirstMessageSink)
{
    NEED_INPROC();
    // A permanent queue may hold messages when it is opened: the listener
    // takes the first one off and keeps it until a message sink is advised,
    // so that nothing is fired to nobody.
    const std::string name = queue("BACKLOG");
    Collector errors; // both outlive the LAP, whose listener calls them
    Collector got;
    LapRef lap(newPermanentLap(name, false));
    lap->AddErrorHandler(&errors);
    RawPeer peer(m_url);
    for (int i = 0; i < 5; ++i)
        peer.SendTo(name, "m" + std::to_string(i));
    ASSERT_TRUE(got.waitFor([&] { return inproc::QueueDepth(m_broker, name) == 4; }));
    // Held, not fired to nobody: the listener takes no second message. (A
    // listener that went on would empty the queue well within this time.)
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(inproc::QueueDepth(m_broker, name), 4);
        TAVREL::SystemObjects::Sleep(10);
    }
    lap->AddEventHandler(&got);
    ASSERT_TRUE(got.waitMessages(5));
    const std::vector<Seen> seen = got.messages();
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].body, "m" + std::to_string(i));
    EXPECT_EQ(errors.errors(), 0);
}

TEST_F(PYLTransport, TemporaryLapThatCannotBeMadeThrowsAndMarksChanged)
{
    NEED_INPROC();
    for (inproc::Op op : {inproc::Op::Session, inproc::Op::TemporaryQueue, inproc::Op::Consumer}) {
        EnsureConnection();
        inproc::FailNext(m_broker, op);
        holtar_test::LineCapture lines;
        const std::string text = failure([] { LapRef lap(newTemporaryLap()); });
        EXPECT_TRUE(startsWith(text, "PYLError:PYL Exception: injected failure")) << text;
        EXPECT_TRUE(lines.has("PYL Exception: injected failure"));
        EXPECT_TRUE(config().IsChanged());
    }
    inproc::FailNext(m_broker, inproc::Op::TemporaryQueue);
    EXPECT_EQ(failure([] { GetCommManagement()->CreateLocalAccessPoint(SAP(TransportPYL, ""), false, false, false); }),
              "PYLError:PYLError caught in CreateLocalAccessPointPYL");
}

TEST_F(PYLTransport, IdleLapIsDestroyedWithinAboutOneReceiveTimeOut)
{
    LapRef lap(newTemporaryLap());
    // Let the listener settle into its receive.
    TAVREL::SystemObjects::Sleep(50);
    const auto start = std::chrono::steady_clock::now();
    lap.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Generous for a loaded machine; a listener that ignored the stop would
    // block here without limit.
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(PYLTransport, FailedReceiveFiresOneErrorAndMarksChanged)
{
    NEED_INPROC();
    holtar_test::LineCapture lines;
    Collector got;
    const std::string name = queue("RECV");
    LapRef lap(newPermanentLap(name, false));
    lap->AddEventHandler(&got);
    lap->AddErrorHandler(&got);
    EXPECT_FALSE(config().IsChanged());
    inproc::FailNext(m_broker, inproc::Op::Receive, 1, name);
    ASSERT_TRUE(got.waitErrors(1));
    EXPECT_TRUE(config().IsChanged());
    EXPECT_TRUE(lines.has("PYL Exception on " + name + ": message = injected failure"));
    // The listener has ended: a message sent now stays on the queue.
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, name));
    rap.Send(1, "x", nullptr);
    lap.reset(); // joins the listener thread
    EXPECT_EQ(got.errors(), 1);
    EXPECT_EQ(got.messageCount(), 0u);
    EXPECT_EQ(inproc::QueueDepth(m_broker, name), 1);
}

// A dropped connection reaches each live LAP exactly once (though both the
// exception listener and each listener thread see it) and marks the
// configuration changed; the next LAP rebuilds the connection.
TEST_F(PYLTransport, DroppedConnectionFiresOneErrorPerLiveLap)
{
    NEED_INPROC();
    holtar_test::LineCapture lines;
    Management* mgmt = GetCommManagement();
    Collector a, b, c, sessionErrors;
    LapRef lapA(newTemporaryLap());
    LapRef lapB(newTemporaryLap());
    LapRef lapC(newPermanentLap(queue("PERM"), false));
    lapA->AddErrorHandler(&a);
    lapB->AddErrorHandler(&b);
    lapC->AddErrorHandler(&c);
    // A session on LAP A relays the error.
    Session* session = mgmt->CreateSession(3);
    session->AttachLocalAccessPoint(lapA.get());
    session->AddErrorHandler(&sessionErrors);

    const std::vector<std::string> queues = {lapA->GetSAP().GetQueueName(), lapB->GetSAP().GetQueueName(),
                                             lapC->GetSAP().GetQueueName()};
    EXPECT_EQ(inproc::DropConnections(m_broker), 1);
    ASSERT_TRUE(a.waitErrors(1));
    ASSERT_TRUE(b.waitErrors(1));
    ASSERT_TRUE(c.waitErrors(1));
    ASSERT_TRUE(sessionErrors.waitErrors(1));
    EXPECT_TRUE(config().IsChanged());
    // Both reporters have spoken: the exception listener ...
    ASSERT_TRUE(a.waitFor([&] { return lines.has("ExceptionListener received exception report:"); }));
    // ... and every listener thread.
    for (const std::string& q : queues)
        ASSERT_TRUE(a.waitFor([&] { return lines.has("PYL Exception on " + q + ": message = "); })) << q;

    // The next LAP rebuilds the connection and is the only live one.
    Collector d;
    LapRef lapD(newTemporaryLap());
    lapD->AddErrorHandler(&d);
    EXPECT_EQ(connectionsMade(), 2u);
    EXPECT_FALSE(config().IsChanged());
    EXPECT_EQ(inproc::DropConnections(m_broker), 1);
    ASSERT_TRUE(d.waitErrors(1));

    mgmt->ReleaseSession(session);
    lapA.reset();
    lapB.reset();
    lapC.reset();
    lapD.reset(); // every listener thread joined: no error can come late
    EXPECT_EQ(a.errors(), 1);
    EXPECT_EQ(b.errors(), 1);
    EXPECT_EQ(c.errors(), 1);
    EXPECT_EQ(d.errors(), 1);
    EXPECT_EQ(sessionErrors.errors(), 1);
}

// Access points of a connection that has been rebuilt since fail, and their
// owners hear of it, but the new connection is not marked for another rebuild.
TEST_F(PYLTransport, FailureOnAnEarlierConnectionKeepsTheCurrentOne)
{
    holtar_test::LineCapture lines;
    Collector oldErrors;
    LapRef oldLap(newTemporaryLap());
    oldLap->AddErrorHandler(&oldErrors);
    RemoteAccessPointPYLImpl oldRap(SAP(TransportPYL, queue("STALE")));

    // A rebuild closes the connection both were made on.
    config().MarkChanged();
    EnsureConnection();
    ASSERT_TRUE(oldErrors.waitErrors(1));
    EXPECT_TRUE(lines.has("Failure on an earlier PYL connection; the current one is kept"));
    EXPECT_FALSE(config().IsChanged());
    EXPECT_TRUE(startsWith(failure([&] { oldRap.Send(1, "x", nullptr); }), "PYLError:PYL Exception: "));
    EXPECT_FALSE(config().IsChanged());

    // The current connection still carries traffic.
    Collector got;
    LapRef lap(newPermanentLap(queue("STALE"), false));
    lap->AddEventHandler(&got);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("STALE")));
    ASSERT_TRUE(rap.Send(2, "ok", nullptr));
    ASSERT_TRUE(got.waitMessages(1));
    EXPECT_FALSE(config().IsChanged());
    oldLap.reset();
    EXPECT_EQ(oldErrors.errors(), 1);
}

// A LAP destroyed while the connection fails is never reached after it is gone.
TEST_F(PYLTransport, LapsComingAndGoingWhileTheConnectionDrops)
{
    NEED_INPROC();
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop.load()) {
            try {
                Collector errors;
                LapRef lap(newTemporaryLap());
                lap->AddErrorHandler(&errors);
            } catch (const PYLError&) {
                // The connection was dropped under the LAP; the next one rebuilds.
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        inproc::DropConnections(m_broker);
        TAVREL::SystemObjects::Sleep(5);
    }
    stop.store(true);
    churn.join();
    // The transport still works afterwards.
    Collector got;
    LapRef lap(newPermanentLap(queue("AFTER"), false));
    lap->AddEventHandler(&got);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("AFTER")));
    ASSERT_TRUE(rap.Send(2, "ok", nullptr));
    ASSERT_TRUE(got.waitMessages(1));
}

// An owner may release other access points while it hears of a loss: the
// release does not wait for the report it runs in, and the report does not
// reach an access point released meanwhile.
TEST_F(PYLTransport, OwnerReleasesAccessPointsWhileHearingOfALoss)
{
    NEED_INPROC();
    struct Releasing : LAPErrorHandler {
        std::vector<LapRef>* others;
        std::atomic<int> heard{0};
        std::atomic<bool> released{false};
        void HandleEvent(LAPError&) override
        {
            if (heard++ != 0)
                return;
            for (LapRef& other : *others)
                other.reset();
            released.store(true);
        }
    } releasing;
    std::vector<LapRef> others(4);
    Collector othersHeard;
    for (LapRef& other : others) {
        other.reset(newTemporaryLap());
        other->AddErrorHandler(&othersHeard);
    }
    releasing.others = &others;
    LapRef lap(newTemporaryLap());
    lap->AddErrorHandler(&releasing);
    EXPECT_EQ(inproc::DropConnections(m_broker), 1);
    ASSERT_TRUE(othersHeard.waitFor([&] { return releasing.released.load(); }));
    lap.reset();
    EXPECT_EQ(releasing.heard.load(), 1);
    EXPECT_LE(othersHeard.errors(), 4);
    // The transport still works afterwards.
    Collector got;
    LapRef after(newPermanentLap(queue("AFTER"), false));
    after->AddEventHandler(&got);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("AFTER")));
    ASSERT_TRUE(rap.Send(2, "ok", nullptr));
    ASSERT_TRUE(got.waitMessages(1));
}

// A sink that lets an exception out ends delivery on that LAP; its owners hear
// of it as of a failed receive.
TEST_F(PYLTransport, SinkErrorEndsTheListenerWithOneLapError)
{
    class Throwing : public LAPEventHandler {
    public:
        void HandleEvent(LAPEvent&) override { throw PYLError("sink failed"); }
    };
    holtar_test::LineCapture lines;
    Throwing thrower;
    Collector errors;
    const std::string name = queue("SINK");
    LapRef lap(newPermanentLap(name, false));
    lap->AddEventHandler(&thrower);
    lap->AddErrorHandler(&errors);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, name));
    ASSERT_TRUE(rap.Send(1, "x", nullptr));
    ASSERT_TRUE(errors.waitErrors(1));
    EXPECT_TRUE(lines.has("PYL Error detected."));
    EXPECT_TRUE(config().IsChanged());
    lap.reset();
    EXPECT_EQ(errors.errors(), 1);
}

TEST_F(PYLTransport, SecondStepOpenIsNotSupported)
{
    LapRef lap(newTemporaryLap());
    EXPECT_FALSE(lap->Open(SAP("Q")));
    EXPECT_FALSE(lap->Open(true, true, false));
    EXPECT_FALSE(lap->IsPermanent());
    EXPECT_FALSE(lap->IsPersistent());
}

} // namespace
