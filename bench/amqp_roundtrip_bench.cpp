// Request/reply round trip over RabbitMQ: through the messaging transport (a
// remote access point to the server's queue, the reply arriving on a temporary
// local access point's listener thread and handed to the waiting caller, all on
// the AMQP provider) against a plain rabbitmq-c client doing the same on its
// own thread (publish, then a blocking consume of the reply from its own
// server-named queue, acknowledged like ours). Both send the same messages to
// the same echo server, itself a plain rabbitmq-c client. Prints p50 and p99
// per round trip (median and spread over interleaved repetitions) and our
// ratio to the raw one; the
// provider row is the AMQP provider used directly on the calling thread.
//
// The broker: HOLTAR_TEST_BROKER_URL (with _USER and _PASSWORD) when set,
// otherwise a private node started through scripts/broker for the run.
#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "roundtrip_common.h"
#include "amqp_raw.h"
#include "report.h"

namespace {

using namespace ZEBCommManagement;
using Clock = std::chrono::steady_clock;

const char* const kServerQueue = "BENCH.AMQP.SERVER";
constexpr int64_t kReplyWaitMs = 10000;

using namespace amqpraw;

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

// Answers every request on the server queue with its body and headers, sent to its reply_to.
class EchoServer {
public:
    EchoServer()
    {
        m_conn = rawConnect();
        if (m_conn == nullptr)
            return;
        amqp_table_entry_t e;
        amqp_queue_declare(m_conn, 1, amqp_cstring_bytes(kServerQueue), 0, 1, 0, 0, priorityArgs(e));
        amqp_queue_purge(m_conn, 1, amqp_cstring_bytes(kServerQueue));
        amqp_basic_consume(m_conn, 1, amqp_cstring_bytes(kServerQueue), amqp_empty_bytes, 0, 1, 0, amqp_empty_table);
        if (amqp_get_rpc_reply(m_conn).reply_type != AMQP_RESPONSE_NORMAL)
            return;
        m_ok = true;
        m_thread = std::thread([this] { run(); });
    }
    ~EchoServer()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_conn != nullptr)
            rawClose(m_conn);
    }
    bool ok() const { return m_ok; }

private:
    void run()
    {
        while (!m_stop.load()) {
            amqp_envelope_t env;
            timeval tv{0, 100000};
            amqp_maybe_release_buffers(m_conn);
            amqp_rpc_reply_t r = amqp_consume_message(m_conn, &env, &tv, 0);
            if (r.reply_type != AMQP_RESPONSE_NORMAL) {
                if (r.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && r.library_error == AMQP_STATUS_TIMEOUT)
                    continue;
                std::fprintf(stderr, "echo server: consume failed\n");
                return;
            }
            const amqp_basic_properties_t& in = env.message.properties;
            if (in._flags & AMQP_BASIC_REPLY_TO_FLAG) {
                amqp_basic_properties_t out;
                std::memset(&out, 0, sizeof out);
                out._flags = AMQP_BASIC_DELIVERY_MODE_FLAG | AMQP_BASIC_PRIORITY_FLAG | AMQP_BASIC_EXPIRATION_FLAG;
                out.delivery_mode = 1;
                out.priority = 4;
                out.expiration = amqp_cstring_bytes("60000");
                if (in._flags & AMQP_BASIC_HEADERS_FLAG) {
                    out._flags |= AMQP_BASIC_HEADERS_FLAG;
                    out.headers = in.headers;
                }
                amqp_basic_publish(m_conn, 1, amqp_empty_bytes, in.reply_to, 0, 0, &out, env.message.body);
            }
            amqp_destroy_envelope(&env);
        }
    }

    amqp_connection_state_t m_conn = nullptr;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

using roundtrip::reportPercentiles;

void BM_TransportRoundTrip(benchmark::State& state)
{
    configureTransport();
    const std::string body = requestBody();
    PropertyList props;
    props.emplace_back("ZEBReqID", TAVREL::ValueNS::Value(int32_t(42)));
    props.emplace_back("ZEBServerQueue", TAVREL::ValueNS::Value(std::string(kServerQueue)));

    EchoServer server;
    if (!server.ok()) {
        state.SkipWithError("echo server: no broker");
        return;
    }
    roundtrip::timeTransportRoundTrips(state, body, props, kServerQueue, static_cast<uint32_t>(kReplyWaitMs));
}

// The AMQP provider alone (pyl on the calling thread, as the raw client does),
// to tell the provider's share of the difference from the transport's.
void BM_ProviderRoundTrip(benchmark::State& state)
{
    const std::string body = requestBody();
    EchoServer server;
    pyl::InitialContext ctx(broker().url);
    pyl::Connection connection =
        ctx.lookup("ZEBQueueConnectionFactory")->createConnection(broker().user, broker().password);
    connection.start();
    roundtrip::timeProviderRoundTrips(state, connection, body, kServerQueue, kReplyWaitMs);
}

void BM_RawRoundTrip(benchmark::State& state)
{
    const std::string body = requestBody();
    EchoServer server;
    amqp_connection_state_t conn = server.ok() ? rawConnect() : nullptr;
    if (conn == nullptr) {
        state.SkipWithError("no broker");
        return;
    }
    amqp_table_entry_t e;
    amqp_queue_declare_ok_t* ok = amqp_queue_declare(conn, 1, amqp_empty_bytes, 0, 0, 1, 1, priorityArgs(e));
    const std::string replyQueue(static_cast<const char*>(ok->queue.bytes), ok->queue.len);
    amqp_basic_qos(conn, 1, 0, 64, 0);
    amqp_basic_consume(conn, 1, bytesOf(replyQueue), amqp_empty_bytes, 0, 0, 1, amqp_empty_table);
    if (amqp_get_rpc_reply(conn).reply_type != AMQP_RESPONSE_NORMAL) {
        state.SkipWithError("reply queue refused");
        rawClose(conn);
        return;
    }
    const std::string serverQueue = kServerQueue;
    std::vector<double> us;
    us.reserve(100000);
    for (auto _ : state) {
        const auto start = Clock::now();
        amqp_table_entry_t h[2];
        h[0].key = amqp_cstring_bytes("ZEBReqID");
        h[0].value.kind = AMQP_FIELD_KIND_I32;
        h[0].value.value.i32 = 42;
        h[1].key = amqp_cstring_bytes("ZEBServerQueue");
        h[1].value.kind = AMQP_FIELD_KIND_UTF8;
        h[1].value.value.bytes = bytesOf(serverQueue);
        amqp_basic_properties_t p;
        std::memset(&p, 0, sizeof p);
        p._flags = AMQP_BASIC_DELIVERY_MODE_FLAG | AMQP_BASIC_PRIORITY_FLAG | AMQP_BASIC_EXPIRATION_FLAG |
                   AMQP_BASIC_HEADERS_FLAG | AMQP_BASIC_REPLY_TO_FLAG;
        p.delivery_mode = 1;
        p.priority = 4;
        p.expiration = amqp_cstring_bytes("60000");
        p.headers = amqp_table_t{2, h};
        p.reply_to = bytesOf(replyQueue);
        amqp_basic_publish(conn, 1, amqp_empty_bytes, bytesOf(serverQueue), 0, 0, &p, bytesOf(body));

        amqp_envelope_t env;
        timeval tv{kReplyWaitMs / 1000, 0};
        amqp_maybe_release_buffers(conn);
        amqp_rpc_reply_t r = amqp_consume_message(conn, &env, &tv, 0);
        if (r.reply_type != AMQP_RESPONSE_NORMAL || env.message.body.len != body.size()) {
            state.SkipWithError("no reply");
            break;
        }
        // The same work the transport does with a reply: the body copied out once.
        std::vector<char> copy(static_cast<const char*>(env.message.body.bytes),
                               static_cast<const char*>(env.message.body.bytes) + env.message.body.len);
        benchmark::DoNotOptimize(copy.data());
        amqp_basic_ack(conn, 1, env.delivery_tag, 0);
        amqp_destroy_envelope(&env);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportPercentiles(state, us);
    rawClose(conn);
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<holtar_test::PrivateBroker> own;
    if (!setUpBroker("bench_amqp_roundtrip", own))
        return 1;

    InstallPYLTransport();
    benchmark::RegisterBenchmark("amqp_roundtrip/transport", BM_TransportRoundTrip)->UseRealTime();
    benchmark::RegisterBenchmark("amqp_roundtrip/raw", BM_RawRoundTrip)->UseRealTime();
    benchmark::RegisterBenchmark("amqp_roundtrip/provider", BM_ProviderRoundTrip)->UseRealTime();
    auto args = benchreport::default_args(argc, argv, 9);
    int n = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
    benchreport::Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRabbitMQ round trip, us: median [25th..75th percentile] over the repetitions of each\n"
                "repetition's p50 and p99; ratio = ours / raw rabbitmq-c (load average %s)\n",
                benchreport::load_average().c_str());
    for (const char* q : {"p50_us", "p99_us"}) {
        const bool p50 = q[1] == '5';
        const benchreport::Spread raw = reporter.spread("amqp_roundtrip/raw/real_time", q);
        benchreport::ratio_row(std::string("amqp round trip ") + (p50 ? "p50" : "p99") + " us",
                               reporter.spread("amqp_roundtrip/transport/real_time", q), "raw", raw, p50 ? "<=1.10" : "<=1.30");
        benchreport::ratio_row(std::string("amqp provider alone ") + (p50 ? "p50" : "p99") + " us",
                               reporter.spread("amqp_roundtrip/provider/real_time", q), "raw", raw, "");
    }
    return 0;
}
