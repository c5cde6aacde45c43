// One-way stream over RabbitMQ, 1 KB and 100 KB messages: through the
// transport on the AMQP provider (remote access point to a permanent local
// access point, received on its listener thread) against plain rabbitmq-c
// (a publisher on the sending thread, a consumer on a connection and thread
// of its own with the same prefetch, acknowledging each message and copying
// its body out into a reused buffer). Same queue arguments and message
// properties on both; both send batches and wait for each to arrive. Prints
// messages per second and the process's CPU per message (the broker's is not
// counted), median and spread of interleaved repetitions, and our ratio to
// the raw stream.
//
// The broker: HOLTAR_TEST_BROKER_URL (with _USER and _PASSWORD) when set,
// otherwise a private node started through scripts/broker for the run.
#include <amqp.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "amqp_raw.h"
#include "report.h"
#include "stream_common.h"

namespace {

using namespace amqpraw;

const char* const kRawQueue = "BENCH.AMQP.STREAM.RAW";

void BM_TransportStream(benchmark::State& state)
{
    configureTransport();
    stream::timeTransportStream(state, "BENCH.AMQP.STREAM.TRANSPORT");
}

void BM_RawStream(benchmark::State& state)
{
    const std::string data = stream::body(state.range(0));
    amqp_connection_state_t in = rawConnect();
    amqp_connection_state_t out = in == nullptr ? nullptr : rawConnect();
    if (out == nullptr) {
        if (in != nullptr)
            rawClose(in);
        state.SkipWithError("no broker");
        return;
    }
    amqp_table_entry_t e;
    amqp_queue_declare(in, 1, amqp_cstring_bytes(kRawQueue), 0, 1, 0, 0, priorityArgs(e));
    amqp_queue_purge(in, 1, amqp_cstring_bytes(kRawQueue));
    amqp_basic_qos(in, 1, 0, 64, 0);
    amqp_basic_consume(in, 1, amqp_cstring_bytes(kRawQueue), amqp_empty_bytes, 0, 0, 1, amqp_empty_table);
    if (amqp_get_rpc_reply(in).reply_type != AMQP_RESPONSE_NORMAL) {
        state.SkipWithError("consumer refused");
        rawClose(in);
        rawClose(out);
        return;
    }
    stream::Batch batch;
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        std::vector<char> buffer;
        while (!stop.load()) {
            amqp_envelope_t env;
            timeval tv{0, 100000};
            amqp_maybe_release_buffers(in);
            amqp_rpc_reply_t r = amqp_consume_message(in, &env, &tv, 0);
            if (r.reply_type != AMQP_RESPONSE_NORMAL) {
                if (r.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && r.library_error == AMQP_STATUS_TIMEOUT)
                    continue;
                return;
            }
            const auto* bytes = static_cast<const char*>(env.message.body.bytes);
            buffer.assign(bytes, bytes + env.message.body.len);
            benchmark::DoNotOptimize(buffer.data());
            amqp_basic_ack(in, 1, env.delivery_tag, 0);
            const size_t length = env.message.body.len;
            amqp_destroy_envelope(&env);
            batch.Arrived(length, data.size());
        }
    });
    const amqp_basic_properties_t props = transportLikeProperties();
    for (auto _ : state) {
        batch.Expect(stream::kBatch);
        for (int i = 0; i < stream::kBatch; ++i)
            amqp_basic_publish(out, 1, amqp_empty_bytes, amqp_cstring_bytes(kRawQueue), 0, 0, &props, bytesOf(data));
        if (!batch.Wait()) {
            state.SkipWithError("batch did not arrive");
            break;
        }
    }
    stop.store(true);
    receiver.join();
    rawClose(in);
    rawClose(out);
    stream::setCounters(state, data.size());
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<holtar_test::PrivateBroker> own;
    if (!setUpBroker("bench_amqp_stream", own))
        return 1;
    ZEBCommManagement::InstallPYLTransport();
    stream::registerStream("stream/amqp/transport", BM_TransportStream);
    stream::registerStream("stream/amqp/raw", BM_RawStream);
    auto args = benchreport::default_args(argc, argv, 9);
    int n = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
    benchreport::Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRabbitMQ one-way stream: median [25th..75th percentile] of the repetitions; ratio = ours / raw"
                " (load average %s)\n",
                benchreport::load_average().c_str());
    stream::report(reporter, "amqp", "stream/amqp/transport", "stream/amqp/raw");
    return 0;
}
