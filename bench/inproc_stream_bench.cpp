// One-way stream on the in-process provider, 1 KB and 100 KB messages:
// through the transport (remote access point to a permanent local access
// point, received on its listener thread) against the raw provider (a
// producer on the sending thread, a consumer blocking in receive on a thread
// of its own and copying each body out into a reused buffer). Both send
// batches and wait for each to arrive. Prints messages per second and the
// process's CPU per message, median and spread of interleaved repetitions,
// and our ratio to the raw stream.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "platform/pyl/pyl.h"
#include "report.h"
#include "stream_common.h"

namespace {

const char* const kUrl = "inproc://STREAM";

void BM_TransportStream(benchmark::State& state)
{
    ZEB::GetZEBPYLConfig()->SetProviderURL(kUrl);
    ZEB::GetZEBPYLConfig()->MarkChanged();
    stream::timeTransportStream(state, "BENCH.STREAM.TRANSPORT");
}

void BM_RawStream(benchmark::State& state)
{
    const std::string data = stream::body(state.range(0));
    pyl::InitialContext context(kUrl);
    pyl::Connection connection = context.lookup("ZEBQueueConnectionFactory")->createConnection();
    connection.start();
    pyl::Session session = connection.createSession(false, pyl::Session::AutoAcknowledge);
    const pyl::Destination queue = session.createQueue("BENCH.STREAM.RAW");
    pyl::MessageProducer producer = session.createProducer(queue);
    pyl::MessageConsumer consumer = session.createConsumer(queue);
    stream::Batch batch;
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        std::vector<char> buffer;
        while (!stop.load()) {
            try {
                pyl::BytesMessage m = consumer.receive(100);
                if (m.isNull())
                    continue;
                buffer.resize(m.getBodyLength());
                size_t count = 0;
                m.readBytes(buffer.data(), buffer.size(), count);
                benchmark::DoNotOptimize(buffer.data());
                batch.Arrived(count, data.size());
            } catch (const pyl::Exception&) {
                return;
            }
        }
    });
    for (auto _ : state) {
        batch.Expect(stream::kBatch);
        for (int i = 0; i < stream::kBatch; ++i) {
            pyl::BytesMessage m = session.createBytesMessage();
            m.writeBytes(data.data(), data.size());
            producer.send(std::move(m), pyl::MessageProducer::NonPersistent, 4, 60000);
        }
        if (!batch.Wait()) {
            state.SkipWithError("batch did not arrive");
            break;
        }
    }
    stop.store(true);
    receiver.join();
    connection.close();
    stream::setCounters(state, data.size());
}

} // namespace

int main(int argc, char** argv)
{
    ZEBCommManagement::InstallPYLTransport();
    stream::registerStream("stream/inproc/transport", BM_TransportStream);
    stream::registerStream("stream/inproc/raw", BM_RawStream);
    auto args = benchreport::default_args(argc, argv, 9);
    int n = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
    benchreport::Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nIn-process one-way stream: median [25th..75th percentile] of the repetitions; ratio = ours / raw\n");
    stream::report(reporter, "inproc", "stream/inproc/transport", "stream/inproc/raw");
    return 0;
}
