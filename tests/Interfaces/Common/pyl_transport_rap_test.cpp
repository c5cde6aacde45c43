// The messaging transport's remote access points: a request and its reply
// through the bus, how traits map to the provider's send arguments, queue
// names, refused sends and concurrent senders.
#include "pyl_transport_fixture.h"

using namespace pyl_transport_test;

namespace {

// ============================================================ round trip

// A request through a session's RAP to a named queue, with the session's
// temporary LAP as reply path; the server answers to the reply-to it got.
TEST_F(PYLTransport, RequestAndReplyRoundTrip)
{
    if (m_inproc)
        inproc::RecordSends(m_broker, true);
    CommMask mask(ZEB_COMM_ERR_MASK | ZEB_COMM_NERR_MASK);
    holtar_test::LineCapture lines;
    Management* mgmt = GetCommManagement();
    const std::string serverQueue = queue("SERVER");

    Collector server;
    LapRef serverLap(mgmt->OpenLocalAccessPoint(SAP(serverQueue), false, true, false));
    ASSERT_NE(serverLap.get(), nullptr);
    serverLap->AddEventHandler(&server);
    EXPECT_EQ(serverLap->GetSAP().GetQueueName(), serverQueue);
    EXPECT_TRUE(serverLap->IsPermanent());

    // The temporary LAP is known by the provider's name, whatever the address named.
    Collector client;
    LapRef clientLap(mgmt->CreateLocalAccessPoint(SAP(TransportPYL, "IGNORED"), false, false, false));
    ASSERT_NE(clientLap.get(), nullptr);
    EXPECT_EQ(clientLap->GetSAP().GetTransport(), TransportPYL);
    EXPECT_EQ(clientLap->GetSAP().GetQueueName(), clientLap->GetQueue().getName());
    EXPECT_TRUE(clientLap->GetQueue().isTemporary());
    EXPECT_NE(clientLap->GetSAP().GetQueueName(), "IGNORED");
    EXPECT_FALSE(clientLap->GetSAP().GetQueueName().empty());

    Session* session = mgmt->CreateSession(4);
    session->AttachLocalAccessPoint(clientLap.get());
    session->AddEventHandler(&client);
    // Only the part after the last "/" and before the last "?" names the queue.
    session->AttachRemoteAccessPoint(SAP("bus/services/" + serverQueue + "?persistent=no"));

    const std::string request = "<Request id=\"1\">read</Request>";
    PropertyList props;
    props.emplace_back("ZEBReqID", Value(int16_t(42)));
    props.emplace_back("ZEBServerQueue", Value(std::string("HSDA_1")));
    props.emplace_back("Flag", Value(true));
    props.emplace_back("Count", Value(uint32_t(7)));
    props.emplace_back("Ratio", Value(0.5));
    props.emplace_back("Negative", Value(int64_t(-5)));
    ASSERT_TRUE(session->Send(static_cast<int32_t>(request.size()), request.data(), props));
    EXPECT_EQ(lines.count("Only string and integer message properties are supported."), 2u);

    ASSERT_TRUE(server.waitMessages(1));
    const Seen got = server.messages()[0];
    EXPECT_EQ(got.body, request);
    EXPECT_EQ(got.replyTo.GetTransport(), TransportPYL);
    EXPECT_EQ(got.replyTo.GetQueueName(), clientLap->GetSAP().GetQueueName());
    ASSERT_EQ(got.properties.size(), 4u);
    const char* const names[] = {"ZEBReqID", "ZEBServerQueue", "Count", "Negative"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(got.properties[i].first, names[i]);
    EXPECT_EQ(got.properties[0].second.GetType(), TAVREL::ValueNS::TypeInteger32);
    EXPECT_EQ(got.properties[0].second.ToLong(), 42);
    EXPECT_EQ(got.properties[1].second.GetType(), TAVREL::ValueNS::TypeString);
    EXPECT_EQ(got.properties[1].second.ToString(), "HSDA_1");
    EXPECT_EQ(got.properties[2].second.ToLong(), 7);
    EXPECT_EQ(got.properties[3].second.ToLong(), -5);

    // A peer answers to the temporary queue named by the reply-to, without a reply-to of its own.
    const std::string reply = "<Reply id=\"1\"/>";
    RawPeer peer(m_url);
    peer.SendToTemporary(got.replyTo.GetQueueName(), reply);
    ASSERT_TRUE(client.waitMessages(1));
    EXPECT_EQ(client.messages()[0].body, reply);
    EXPECT_EQ(client.messages()[0].replyTo.GetTransport(), TransportNone);
    EXPECT_TRUE(client.messages()[0].properties.empty());

    if (m_inproc) {
        // The default traits reach the provider: priority 4, non-persistent, 60000 ms.
        auto sends = inproc::Sends(m_broker);
        ASSERT_EQ(sends.size(), 2u);
        EXPECT_EQ(sends[0].queue, serverQueue);
        EXPECT_EQ(sends[0].priority, 4);
        EXPECT_EQ(sends[0].deliveryMode, 1);
        EXPECT_EQ(sends[0].timeToLiveMs, 60000);
        EXPECT_EQ(sends[0].replyTo, clientLap->GetSAP().GetQueueName());
        EXPECT_EQ(sends[0].bodyLength, request.size());
        EXPECT_EQ(sends[1].replyTo, "");
    }
    EXPECT_EQ(server.errors() + client.errors(), 0);
    mgmt->ReleaseSession(session);
}

// A server of the bus answers through a RAP made from the reply-to address,
// that is by the temporary queue's name.
TEST_F(PYLTransport, ReplyThroughARapToATemporaryQueueName)
{
    {
        RawPeer probe(m_url);
        if (!probe.ReachesTemporaryQueuesByName())
            GTEST_SKIP() << "the provider cannot send to a temporary queue by its name";
    }
    Management* mgmt = GetCommManagement();
    Collector client;
    LapRef clientLap(mgmt->CreateLocalAccessPoint(SAP(TransportPYL, ""), false, false, false));
    clientLap->AddEventHandler(&client);
    std::unique_ptr<RemoteAccessPoint> replyRap(mgmt->CreateRemoteAccessPoint(clientLap->GetSAP()));
    const std::string reply = "<Reply id=\"2\"/>";
    ASSERT_TRUE(replyRap->Send(static_cast<int32_t>(reply.size()), reply.data(), nullptr));
    ASSERT_TRUE(client.waitMessages(1));
    EXPECT_EQ(client.messages()[0].body, reply);
    RemoteAccessPoint* released = replyRap.release();
    mgmt->ReleaseRemoteAccessPoint(released);
    EXPECT_EQ(released, nullptr);
}

TEST_F(PYLTransport, EmptyBodyAndBinaryBodyArriveWhole)
{
    Collector got;
    const std::string name = queue("BIN");
    LapRef lap(newPermanentLap(name, false));
    lap->AddEventHandler(&got);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, name));
    const std::string binary("a\0b\xff\n", 5);
    ASSERT_TRUE(rap.Send(0, nullptr, nullptr));
    ASSERT_TRUE(rap.Send(static_cast<int32_t>(binary.size()), binary.data(), lap.get()));
    ASSERT_TRUE(got.waitMessages(2));
    EXPECT_EQ(got.messages()[0].body, "");
    EXPECT_EQ(got.messages()[1].body, binary);
    EXPECT_EQ(got.messages()[1].replyTo.GetQueueName(), name);
    EXPECT_EQ(failure([&] { rap.Send(-1, "x", nullptr); }), "runtime_error:Invalid message data");
}

// ============================================================ remote access point

TEST_F(PYLTransport, TraitsMapToTheProvidersSendArguments)
{
    NEED_INPROC();
    inproc::RecordSends(m_broker, true);
    struct Case {
        int32_t priorityClass, deliveryClass, seconds;
        int32_t priority, mode;
        int64_t ttlMs;
    };
    const std::vector<Case> cases = {
        {-1, 2, 60, 4, 1, 60000}, {0, 1, 10, 0, 2, 10000}, {1, 0, 1, 5, 1, 1000},
        {2, 1, 0, 9, 2, 0},       {7, -3, 5, 4, 1, 5000},  {3, 2, 3600, 4, 1, 3600000},
    };
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("TRAITS")));
    MessageTraits* own = rap.GetMessageTraits();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetTimeToLive(), 60);
    EXPECT_EQ(own->GetPriority(), -1);
    EXPECT_EQ(own->GetDeliveryMode(), 2);

    MessageTraits traits;
    rap.SetMessageTraits(&traits);
    EXPECT_EQ(rap.GetMessageTraits(), &traits);
    for (const Case& c : cases) {
        traits.SetPriority(c.priorityClass);
        traits.SetDeliveryMode(c.deliveryClass);
        traits.SetTimeToLive(c.seconds);
        ASSERT_TRUE(rap.Send(1, "x", nullptr));
    }
    const auto sends = inproc::Sends(m_broker);
    ASSERT_EQ(sends.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(sends[i].priority, cases[i].priority) << i;
        EXPECT_EQ(sends[i].deliveryMode, cases[i].mode) << i;
        EXPECT_EQ(sends[i].timeToLiveMs, cases[i].ttlMs) << i;
    }

    holtar_test::LineCapture lines;
    EXPECT_EQ(failure([&] { rap.SetMessageTraits(nullptr); }), "runtime_error:Message Traits must be set");
    EXPECT_TRUE(lines.has("Message Traits must be set"));
    EXPECT_EQ(rap.GetMessageTraits(), &traits);
}

TEST_F(PYLTransport, QueueNameIsTheLastPartWithoutOptions)
{
    struct Case {
        std::string text;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"a/b/QUEUE?x=1", "QUEUE"},
        {"QUEUE", "QUEUE"},
        {"a/QUEUE", "QUEUE"},
        {"QUEUE?x?y", "QUEUE?x"},
        {"a?b/QUEUE", "QUEUE"},
        {"a/b/", ""},
        {"", ""},
        {"q://h/Q?opt", "Q"},
    };
    for (const Case& c : cases) {
        std::string name = "unset";
        EXPECT_TRUE(RemoteAccessPointPYLImpl::QueueNameOf(c.text, name)) << c.text;
        EXPECT_EQ(name, c.name) << c.text;
    }
    std::string name;
    EXPECT_TRUE(RemoteAccessPointPYLImpl::QueueNameOf(std::string(1023, 'q'), name));
    EXPECT_FALSE(RemoteAccessPointPYLImpl::QueueNameOf(std::string(1024, 'q'), name));

    // Too long a text is refused rather than cut into another queue's name.
    EXPECT_EQ(failure([] { RemoteAccessPointPYLImpl rap(SAP(std::string(1024, 'q'))); }),
              "PYLError:PYL queue name too long");

    if (m_inproc) {
        inproc::RecordSends(m_broker, true);
        RemoteAccessPointPYLImpl rap(SAP("bus/" + queue("NAMED") + "?opt=1"));
        EXPECT_EQ(rap.GetQueueName(), queue("NAMED"));
        ASSERT_TRUE(rap.Send(1, "x", nullptr));
        ASSERT_EQ(inproc::Sends(m_broker).size(), 1u);
        EXPECT_EQ(inproc::Sends(m_broker)[0].queue, queue("NAMED"));
    }
}

TEST_F(PYLTransport, ReplyLapOfAnotherTransportIsRefused)
{
    class ForeignLAP : public LocalAccessPointImpl {
    public:
        bool Open(const SAP&) override { return false; }
        bool Open(bool, bool, bool) override { return false; }
    };
    if (m_inproc)
        inproc::RecordSends(m_broker, true);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("CAST")));
    auto foreign = std::make_unique<ForeignLAP>();
    EXPECT_EQ(failure([&] { rap.Send(1, "x", foreign.get()); }), "runtime_error:Invalid cast");
    if (m_inproc) {
        EXPECT_TRUE(inproc::Sends(m_broker).empty());
    }
}

TEST_F(PYLTransport, IntegerPropertyOutOfRangeIsRefusedNotCut)
{
    if (m_inproc)
        inproc::RecordSends(m_broker, true);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("RANGE")));
    PropertyList props;
    props.emplace_back("Big", Value(int64_t(1) << 40));
    EXPECT_EQ(failure([&] { rap.Send(1, "x", nullptr, props); }), "runtime_error:Message property Big out of range");
    EXPECT_FALSE(config().IsChanged());
    if (m_inproc) {
        EXPECT_TRUE(inproc::Sends(m_broker).empty());
    }
}

// A provider failure while sending marks the configuration changed; the next
// access point made rebuilds the connection.
TEST_F(PYLTransport, SendFailureMarksChangedAndTheNextAccessPointRebuilds)
{
    NEED_INPROC();
    const std::string name = queue("SENDFAIL");
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, name));
    EXPECT_FALSE(config().IsChanged());
    inproc::FailNext(m_broker, inproc::Op::Send, 1, name);
    holtar_test::LineCapture lines;
    const std::string text = failure([&] { rap.Send(1, "x", nullptr); });
    EXPECT_TRUE(startsWith(text, "PYLError:PYL Exception: injected failure")) << text;
    EXPECT_TRUE(lines.has("PYL Exception on " + name + ": Message = injected failure"));
    EXPECT_TRUE(config().IsChanged());
    EXPECT_EQ(connectionsMade(), 1u);
    RemoteAccessPointPYLImpl next(SAP(TransportPYL, name));
    EXPECT_EQ(connectionsMade(), 2u);
    EXPECT_FALSE(config().IsChanged());
    EXPECT_TRUE(next.Send(1, "x", nullptr));
}

TEST_F(PYLTransport, RapThatCannotBeMadeThrowsAndMarksChanged)
{
    NEED_INPROC();
    struct Case {
        inproc::Op op;
        const char* name;
    };
    for (const Case& c : {Case{inproc::Op::Session, "session"}, Case{inproc::Op::Queue, "queue"},
                          Case{inproc::Op::Producer, "producer"}}) {
        config().MarkChanged();
        EnsureConnection();
        inproc::FailNext(m_broker, c.op);
        holtar_test::LineCapture lines;
        const std::string text = failure([&] { RemoteAccessPointPYLImpl rap(SAP(TransportPYL, queue("RAPFAIL"))); });
        EXPECT_TRUE(startsWith(text, "PYLError:PYL Exception: injected failure")) << c.name << ": " << text;
        EXPECT_TRUE(lines.has("PYL Exception on " + queue("RAPFAIL") + ": injected failure")) << c.name;
        EXPECT_TRUE(config().IsChanged()) << c.name;
    }
    // Through the management, the maker's own text.
    inproc::FailNext(m_broker, inproc::Op::Producer);
    EXPECT_EQ(failure([&] { GetCommManagement()->CreateRemoteAccessPoint(SAP(queue("RAPFAIL"))); }),
              "PYLError:PYLError caught in CreateRemoteAccessPointPYL");
}

// Several threads send through one RAP at once; every message arrives.
TEST_F(PYLTransport, ConcurrentSendersLoseNothing)
{
    Collector got;
    const std::string name = queue("MANY");
    LapRef lap(newPermanentLap(name, false));
    lap->AddEventHandler(&got);
    RemoteAccessPointPYLImpl rap(SAP(TransportPYL, name));
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string body = std::to_string(t) + ":" + std::to_string(i);
                PropertyList props;
                props.emplace_back("ZEBReqID", Value(int32_t(t * 1000 + i)));
                try {
                    rap.Send(static_cast<int32_t>(body.size()), body.data(), lap.get(), props);
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(got.waitMessages(kThreads * kEach));
    std::set<std::string> bodies;
    for (const Seen& s : got.messages()) {
        bodies.insert(s.body);
        ASSERT_EQ(s.properties.size(), 1u);
        EXPECT_EQ(s.body, std::to_string(s.properties[0].second.ToLong() / 1000) + ":" +
                              std::to_string(s.properties[0].second.ToLong() % 1000));
    }
    EXPECT_EQ(bodies.size(), static_cast<size_t>(kThreads * kEach));
}

} // namespace
