// Request/reply round trip over RabbitMQ: through the messaging transport (a
// remote access point to the server's queue, the reply arriving on a temporary
// local access point's listener thread and handed to the waiting caller, all on
// the AMQP provider) against a plain rabbitmq-c client doing the same on its
// own thread (publish, then a blocking consume of the reply from its own
// server-named queue, acknowledged like ours). Both send the same messages to
// the same echo server, itself a plain rabbitmq-c client. Prints p50 and p99
// per round trip (medians over repetitions) and our ratio to the raw one; the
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
#include "private_broker.h"

namespace {

using namespace ZEBCommManagement;
using Clock = std::chrono::steady_clock;

const char* const kServerQueue = "BENCH.AMQP.SERVER";
constexpr int64_t kReplyWaitMs = 10000;

struct Broker {
    std::string url, user, password, host;
    int port = 0;
};
Broker g_broker;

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

amqp_bytes_t bytesOf(const std::string& s)
{
    amqp_bytes_t b;
    b.len = s.size();
    b.bytes = const_cast<char*>(s.data());
    return b;
}

// A plain rabbitmq-c connection with channel 1 open; null when it fails.
amqp_connection_state_t rawConnect()
{
    amqp_connection_state_t conn = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(conn);
    if (socket == nullptr || amqp_socket_open(socket, g_broker.host.c_str(), g_broker.port) != AMQP_STATUS_OK ||
        amqp_login(conn, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, g_broker.user.c_str(), g_broker.password.c_str())
                .reply_type != AMQP_RESPONSE_NORMAL) {
        amqp_destroy_connection(conn);
        return nullptr;
    }
    amqp_channel_open(conn, 1);
    if (amqp_get_rpc_reply(conn).reply_type != AMQP_RESPONSE_NORMAL) {
        amqp_destroy_connection(conn);
        return nullptr;
    }
    return conn;
}

void rawClose(amqp_connection_state_t conn)
{
    amqp_channel_close(conn, 1, AMQP_REPLY_SUCCESS);
    amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(conn);
}

amqp_table_t priorityArgs(amqp_table_entry_t& e)
{
    e.key = amqp_cstring_bytes("x-max-priority");
    e.value.kind = AMQP_FIELD_KIND_I32;
    e.value.value.i32 = 9;
    return amqp_table_t{1, &e};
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
    ZEB::ZEBPYLConfig* config = ZEB::GetZEBPYLConfig();
    config->SetUseJNDI(true);
    config->SetProviderURL(g_broker.url);
    config->SetUserID(g_broker.user);
    config->SetPassword(g_broker.password);
    config->MarkChanged();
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
    pyl::InitialContext ctx(g_broker.url);
    pyl::Connection connection =
        ctx.lookup("ZEBQueueConnectionFactory")->createConnection(g_broker.user, g_broker.password);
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

// Keeps each run's percentiles for the ratio table (the median over repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration)
                continue;
            auto p50 = r.counters.find("p50_us");
            auto p99 = r.counters.find("p99_us");
            if (p50 != r.counters.end() && p99 != r.counters.end())
                m_runs[r.run_name.function_name].push_back({p50->second.value, p99->second.value});
        }
    }
    // p50 and p99 of the benchmark (medians over its repetitions); false when it did not run.
    bool Result(const std::string& name, double& p50, double& p99)
    {
        auto it = m_runs.find(name);
        if (it == m_runs.end() || it->second.empty())
            return false;
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::vector<double> a, b;
        for (const auto& [x, y] : it->second) {
            a.push_back(x);
            b.push_back(y);
        }
        p50 = median(a);
        p99 = median(b);
        return true;
    }

private:
    std::map<std::string, std::vector<std::pair<double, double>>> m_runs;
};

std::string envOr(const char* name)
{
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

// host and port of amqp://HOST:PORT
bool parseUrl(Broker& b)
{
    std::size_t colon = b.url.rfind(':');
    if (b.url.compare(0, 7, "amqp://") != 0 || colon == std::string::npos || colon < 7)
        return false;
    b.host = b.url.substr(7, colon - 7);
    b.port = std::atoi(b.url.c_str() + colon + 1);
    return b.port > 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<holtar_test::PrivateBroker> own;
    g_broker.url = envOr("HOLTAR_TEST_BROKER_URL");
    g_broker.user = envOr("HOLTAR_TEST_BROKER_URL_USER");
    g_broker.password = envOr("HOLTAR_TEST_BROKER_URL_PASSWORD");
    if (g_broker.url.empty()) {
        own = std::make_unique<holtar_test::PrivateBroker>();
        if (!own->ok()) {
            std::fprintf(stderr, "bench_amqp_roundtrip: no broker: %s\n", own->error().c_str());
            return 1;
        }
        g_broker.url = own->url();
        g_broker.user = own->user();
        g_broker.password = own->password();
    }
    if (!parseUrl(g_broker)) {
        std::fprintf(stderr, "bench_amqp_roundtrip: broker URL is not amqp://HOST:PORT\n");
        return 1;
    }

    InstallPYLTransport();
    benchmark::RegisterBenchmark("amqp_roundtrip/transport", BM_TransportRoundTrip)->UseRealTime();
    benchmark::RegisterBenchmark("amqp_roundtrip/raw", BM_RawRoundTrip)->UseRealTime();
    benchmark::RegisterBenchmark("amqp_roundtrip/provider", BM_ProviderRoundTrip)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double raw50, raw99;
    if (reporter.Result("amqp_roundtrip/raw", raw50, raw99)) {
        std::printf("\n%-22s %10s %10s %8s %8s\n", "RabbitMQ round trip", "p50", "p99", "p50 x", "p99 x");
        std::printf("%-22s %8.1fus %8.1fus\n", "raw rabbitmq-c", raw50, raw99);
        for (const char* name : {"transport", "provider"}) {
            double p50, p99;
            if (reporter.Result(std::string("amqp_roundtrip/") + name, p50, p99))
                std::printf("%-22s %8.1fus %8.1fus %7.2fx %7.2fx\n", name, p50, p99, p50 / raw50, p99 / raw99);
        }
    }
    return 0;
}
