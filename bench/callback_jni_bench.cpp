// Values per second delivered into a Java on_data_change through the
// data-access callback object, on a library thread that the callback attaches
// to the JVM for each call and detaches again (as the group engine's threads
// are), in batches of 1, 100 and 10,000 item states; the same on a thread
// attached for the whole run (what the per-call attachment costs); and the
// baseline, a plain Java loop building the same ItemStates objects and
// handing them to the same Java callback.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/CallBackJNI.h"
#include "bridge/JNILog.h"
#include "report.h"

namespace {

namespace IO = DAIS::DataAccess::IO;

JavaVM* g_vm = nullptr;
jobject g_callback = nullptr;  // a global reference to the Java counting callback
jclass g_loop = nullptr;       // StatesLoop, global
jmethodID g_deliver = nullptr; // StatesLoop.deliver
int g_group = 0;               // the identity of the one group

const std::vector<int64_t> kBatches{1, 100, 10000};

std::vector<IO::ItemState> States(size_t n)
{
    std::vector<IO::ItemState> states(n);
    for (size_t i = 0; i < n; ++i) {
        states[i].value.type = SV_DOUBLE;
        states[i].value.v.double_value = 0.5 + static_cast<double>(i);
        states[i].time_stamp.time = 1700000000;
        states[i].dais_quality = {0xC0, 0};
        states[i].client_handle = i;
    }
    return states;
}

JNIEnv* Attach()
{
    JNIEnv* env = nullptr;
    if (g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
        std::abort();
    return env;
}

void Deliver(benchmark::State& st, const std::vector<IO::ItemState>& states, HOLTAR::CallBackJNI& callback)
{
    for (auto _ : st)
        callback.on_data_change(0, true, states);
    st.counters["values_per_s"] = benchmark::Counter(
        static_cast<double>(st.iterations()) * static_cast<double>(states.size()), benchmark::Counter::kIsRate);
}

// The callback object on a thread that is not attached: one attachment per call.
void CallbackPerCallAttach(benchmark::State& st)
{
    const std::vector<IO::ItemState> states = States(static_cast<size_t>(st.range(0)));
    JNIEnv* env = Attach();
    HOLTAR::CallBackJNI callback(g_vm, env->NewGlobalRef(g_callback), &g_group);
    g_vm->DetachCurrentThread();
    Deliver(st, states, callback);
}

// The same on a thread attached for the whole run.
void CallbackAttached(benchmark::State& st)
{
    const std::vector<IO::ItemState> states = States(static_cast<size_t>(st.range(0)));
    JNIEnv* env = Attach();
    HOLTAR::CallBackJNI callback(g_vm, env->NewGlobalRef(g_callback), &g_group);
    Deliver(st, states, callback);
}

// The plain Java loop.
void JavaLoop(benchmark::State& st)
{
    const jint n = static_cast<jint>(st.range(0));
    JNIEnv* env = Attach();
    for (auto _ : st) {
        env->CallStaticVoidMethod(g_loop, g_deliver, g_callback, n);
        if (env->ExceptionCheck())
            std::abort();
    }
    st.counters["values_per_s"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * n, benchmark::Counter::kIsRate);
}

void StartJvm()
{
    std::string classPath = std::string("-Djava.class.path=") + BENCH_CLASS_PATH;
    JavaVMOption options[3]{};
    options[0].optionString = classPath.data();
    options[1].optionString = const_cast<char*>("-Xmx1g");
    options[2].optionString = const_cast<char*>("-Xss4m");
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = 3;
    args.options = options;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
        std::fprintf(stderr, "bench_callback_jni: no JVM\n");
        std::exit(1);
    }
    jclass counting = env->FindClass("com/norvex/bench/CountingCallback");
    jclass loop = env->FindClass("com/norvex/bench/StatesLoop");
    if (counting == nullptr || loop == nullptr) {
        std::fprintf(stderr, "bench_callback_jni: bench classes missing\n");
        std::exit(1);
    }
    g_callback = env->NewGlobalRef(env->NewObject(counting, env->GetMethodID(counting, "<init>", "()V")));
    g_loop = static_cast<jclass>(env->NewGlobalRef(loop));
    g_deliver = env->GetStaticMethodID(loop, "deliver", "(Lcom/norvex/bench/CountingCallback;I)V");
    // The creating thread leaves the JVM: the benchmarks attach as they need.
    g_vm->DetachCurrentThread();
}

// A closing-table row whose ratio keeps four decimals: the callback path is
// orders of magnitude below the plain Java loop, which "%.2f" shows as 0.00x.
void FineRatioRow(const std::string& measure, const benchreport::Spread& ours, const std::string& baseName,
                  const benchreport::Spread& base)
{
    char ratio[96] = "-";
    if (ours.n != 0 && base.n != 0 && base.median > 0 && base.p25 > 0 && base.p75 > 0)
        std::snprintf(ratio, sizeof ratio, "%.4fx [%.4f..%.4f]", ours.median / base.median, ours.p25 / base.p75,
                      ours.p75 / base.p25);
    std::printf("ratio|%s|%s|%s %s|%s|-\n", measure.c_str(), benchreport::show(ours, "%.0f").c_str(), baseName.c_str(),
                benchreport::show(base, "%.0f").c_str(), ratio);
}

std::string RunName(const char* bench, int64_t batch)
{
    return std::string(bench) + "/" + std::to_string(batch) + "/real_time";
}

} // namespace

BENCHMARK(CallbackPerCallAttach)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime();
BENCHMARK(CallbackAttached)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime();
BENCHMARK(JavaLoop)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime();

int main(int argc, char** argv)
{
    // Errors only: the flow bit would dump every state to the log.
    JNILogMask.store(HOLTAR::JNI_LOG_ERR_MASK);
    StartJvm();
    auto args = benchreport::default_args(argc, argv, 7);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    benchreport::Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nValues per second into a Java on_data_change: median [25th..75th percentile] of the "
                "repetitions\n");
    std::printf("%8s  %-30s %-30s %-30s\n", "batch", "library thread (attach/call)", "attached thread",
                "plain Java loop");
    for (int64_t batch : kBatches) {
        std::printf(
            "%8lld  %-30s %-30s %-30s\n", static_cast<long long>(batch),
            benchreport::show(reporter.spread(RunName("CallbackPerCallAttach", batch), "values_per_s"), "%.0f").c_str(),
            benchreport::show(reporter.spread(RunName("CallbackAttached", batch), "values_per_s"), "%.0f").c_str(),
            benchreport::show(reporter.spread(RunName("JavaLoop", batch), "values_per_s"), "%.0f").c_str());
    }
    for (int64_t batch : kBatches) {
        const std::string n = std::to_string(batch);
        FineRatioRow("values/s into Java on_data_change, batch " + n + " (attach per call)",
                     reporter.spread(RunName("CallbackPerCallAttach", batch), "values_per_s"), "Java loop",
                     reporter.spread(RunName("JavaLoop", batch), "values_per_s"));
        benchreport::ratio_row("values/s into Java on_data_change, batch " + n + " (attach per call vs attached)",
                               reporter.spread(RunName("CallbackPerCallAttach", batch), "values_per_s"), "attached",
                               reporter.spread(RunName("CallbackAttached", batch), "values_per_s"), "-", "%.0f");
    }
    return 0;
}
