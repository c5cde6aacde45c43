// Request/reply round trip on the in-process provider: through the messaging
// transport (a remote access point to the server's queue, the reply arriving on
// a temporary local access point's listener thread and handed to the waiting
// caller) against the raw provider round trip (producer, temporary queue and a
// blocking receive on the calling thread). Both send the same messages (body,
// properties, priority, delivery mode, time to live) to the same echo server.
// Prints p50 and p99 per round trip (median and spread over interleaved
// repetitions) and our ratio to the raw round trip; a third run (raw_listener) takes the raw reply on a receiving thread of its own
// and hands it over, as the transport's listener does, to show what that one
// thread handoff costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "report.h"
#include "roundtrip_common.h"
#include "platform/pyl/pyl.h"

namespace {

using namespace ZEBCommManagement;
using Clock = std::chrono::steady_clock;

const char* const kUrl = "inproc://BENCH";
const char* const kServerQueue = "BENCH.SERVER";
constexpr int64_t kReplyWaitMs = 10000;

// A request shaped like a data-access read of a few items.
std::string requestBody()
{
    std::string body = "<?xml version=\"1.0\"?><ZEBMessage Category=\"HSDA\" Version=\"1.0\"><Header>"
                       "<ReqHandle>0000002A</ReqHandle></Header><Body><Read>";
    for (int i = 0; i < 8; ++i)
        body += "<Item Name=\"Substation1.Bay" + std::to_string(i) + ".Breaker.Position\" Handle=\"" +
                std::to_string(1000 + i) + "\"/>";
    body += "</Read></Body></ZEBMessage>";
    return body;
}

std::unique_ptr<pyl::ConnectionFactory> lookupFactory()
{
    pyl::InitialContext context(kUrl);
    return context.lookup("ZEBQueueConnectionFactory");
}

// Answers every request on the server queue with a copy of its body and
// properties, sent to its reply-to.
class EchoServer {
public:
    EchoServer()
    {
        m_factory = lookupFactory();
        m_connection = m_factory->createConnection();
        m_connection.start();
        m_session = m_connection.createSession(false, pyl::Session::AutoAcknowledge);
        m_consumer = m_session.createConsumer(m_session.createQueue(kServerQueue));
        m_thread = std::thread([this] { run(); });
    }
    ~EchoServer()
    {
        m_stop.store(true);
        m_thread.join();
        m_connection.close();
    }

private:
    void run()
    {
        std::map<std::string, pyl::MessageProducer> producers;
        std::vector<char> body;
        while (!m_stop.load()) {
            try {
                pyl::BytesMessage request = m_consumer.receive(100);
                if (request.isNull())
                    continue;
                const pyl::Destination replyTo = request.getJMSReplyTo();
                if (replyTo.isNull())
                    continue;
                body.resize(request.getBodyLength());
                size_t count = 0;
                request.readBytes(body.data(), body.size(), count);
                pyl::BytesMessage reply = m_session.createBytesMessage();
                reply.writeBytes(body.data(), count);
                pyl::Iterator it = request.getProperties();
                while (!it.isNull() && it.hasNext()) {
                    pyl::Property p = it.getNext();
                    if (p.getTypeId() == pyl::Property::TypeInteger)
                        reply.setIntProperty(p.name(), p.getInt());
                    else
                        reply.setStringProperty(p.name(), p.getString());
                }
                auto& producer = producers[replyTo.toString()];
                if (producer.isNull())
                    producer = m_session.createProducer(replyTo);
                producer.send(std::move(reply), pyl::MessageProducer::NonPersistent, 4, 60000);
            } catch (const pyl::Exception& e) {
                std::fprintf(stderr, "echo server: %s\n", e.getErrorString().c_str());
                return;
            }
        }
    }

    std::unique_ptr<pyl::ConnectionFactory> m_factory;
    pyl::Connection m_connection;
    pyl::Session m_session;
    pyl::MessageConsumer m_consumer;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

using roundtrip::reportPercentiles;

void BM_TransportRoundTrip(benchmark::State& state)
{
    ZEB::GetZEBPYLConfig()->SetProviderURL(kUrl);
    ZEB::GetZEBPYLConfig()->MarkChanged();
    const std::string body = requestBody();
    PropertyList props;
    props.emplace_back("ZEBReqID", TAVREL::ValueNS::Value(int32_t(42)));
    props.emplace_back("ZEBServerQueue", TAVREL::ValueNS::Value(std::string(kServerQueue)));

    EchoServer server;
    roundtrip::timeTransportRoundTrips(state, body, props, kServerQueue, static_cast<uint32_t>(kReplyWaitMs));
}

void BM_RawRoundTrip(benchmark::State& state)
{
    const std::string body = requestBody();
    EchoServer server;
    auto factory = lookupFactory();
    pyl::Connection connection = factory->createConnection();
    connection.start();
    roundtrip::timeProviderRoundTrips(state, connection, body, kServerQueue, kReplyWaitMs);
}

// The raw round trip with the reply taken by a receiving thread of its own and
// handed to the caller, as the transport's listener thread does: shows how much
// of the difference is that one thread handoff.
void BM_RawListenerRoundTrip(benchmark::State& state)
{
    const std::string body = requestBody();
    EchoServer server;
    auto factory = lookupFactory();
    pyl::Connection connection = factory->createConnection();
    connection.start();
    pyl::Session session = connection.createSession(false, pyl::Session::AutoAcknowledge);
    const pyl::Destination replyQueue = session.createTemporaryQueue();
    pyl::MessageConsumer consumer = session.createConsumer(replyQueue);
    pyl::MessageProducer producer = session.createProducer(session.createQueue(kServerQueue));
    TAVREL::SystemObjects::Event replied(false, true);
    std::atomic<size_t> replyLength{0};
    std::atomic<bool> stop{false};
    std::thread listener([&] {
        while (!stop.load()) {
            try {
                pyl::BytesMessage reply = consumer.receive(100);
                if (reply.isNull())
                    continue;
                std::vector<char> copy(reply.getBodyLength());
                size_t count = 0;
                reply.readBytes(copy.data(), copy.size(), count);
                replyLength.store(count);
                replied.Set();
            } catch (const pyl::Exception&) {
                return;
            }
        }
    });
    std::vector<double> us;
    us.reserve(100000);
    for (auto _ : state) {
        const auto start = Clock::now();
        pyl::BytesMessage request = session.createBytesMessage();
        request.writeBytes(body.data(), body.size());
        request.setIntProperty("ZEBReqID", 42);
        request.setStringProperty("ZEBServerQueue", kServerQueue);
        request.setJMSReplyTo(replyQueue);
        producer.send(request, pyl::MessageProducer::NonPersistent, 4, 60000);
        if (replied.Wait(static_cast<uint32_t>(kReplyWaitMs)) != 0 || replyLength.load() != body.size()) {
            state.SkipWithError("no reply");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportPercentiles(state, us);
    stop.store(true);
    listener.join();
    connection.close();
}

} // namespace

int main(int argc, char** argv)
{
    InstallPYLTransport();
    benchmark::RegisterBenchmark("roundtrip/transport", BM_TransportRoundTrip)->UseRealTime();
    benchmark::RegisterBenchmark("roundtrip/raw", BM_RawRoundTrip)->UseRealTime();
    benchmark::RegisterBenchmark("roundtrip/raw_listener", BM_RawListenerRoundTrip)->UseRealTime();
    auto args = benchreport::default_args(argc, argv, 9);
    int n = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
    benchreport::Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nIn-process round trip, us: median [25th..75th percentile] over the repetitions of each\n"
                "repetition's p50 and p99; ratio = transport / baseline\n");
    for (const char* q : {"p50_us", "p99_us"}) {
        const benchreport::Spread ours = reporter.spread("roundtrip/transport/real_time", q);
        const benchreport::Spread raw = reporter.spread("roundtrip/raw/real_time", q);
        const benchreport::Spread listener = reporter.spread("roundtrip/raw_listener/real_time", q);
        const bool p50 = q[1] == '5';
        const std::string what = std::string("inproc round trip ") + (p50 ? "p50" : "p99") + " us";
        benchreport::ratio_row(what, ours, "raw", raw, p50 ? "<=1.10" : "<=1.30");
        benchreport::ratio_row(what, ours, "raw_listener", listener, "");
    }
    return 0;
}
