// Shared reporting of the benchmark programs: every benchmark runs several
// repetitions, interleaved at random with the others (so a slow spell of a
// shared machine falls on all of them alike), and the summary gives, for each
// measure, the median of the repetitions with their spread (25th to 75th
// percentile), and our median against a baseline's median. A program whose
// figures depend on what ran before them runs its benchmarks in rounds of
// turning order instead, drops warm-up rounds and pairs each round's figures
// into ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchreport {

// Median and quartiles of a set of repetitions.
struct Spread {
    double p25 = 0, median = 0, p75 = 0;
    size_t n = 0;
};

inline Spread spread_of(std::vector<double> v)
{
    Spread s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        double pos = q * static_cast<double>(v.size() - 1);
        size_t lo = static_cast<size_t>(pos);
        size_t hi = std::min(lo + 1, v.size() - 1);
        double f = pos - static_cast<double>(lo);
        return v[lo] * (1 - f) + v[hi] * f;
    };
    s.p25 = at(0.25);
    s.median = at(0.5);
    s.p75 = at(0.75);
    return s;
}

// Console output as usual, and every repetition's counters kept by
// benchmark name (aggregates are left out: the summary computes its own).
// The first `warmup` runs of each benchmark are printed but not kept.
class Collector : public benchmark::ConsoleReporter {
public:
    explicit Collector(size_t warmup = 0) : warmup(warmup) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration)
                continue;
            if (seen[r.run_name.str()]++ < warmup)
                continue;
            auto& slot = values[r.run_name.str()];
            for (const auto& [name, counter] : r.counters)
                slot[name].push_back(counter.value);
            slot["real_us"].push_back(r.GetAdjustedRealTime() * unit_to_us(r.time_unit));
            slot["cpu_us"].push_back(r.GetAdjustedCPUTime() * unit_to_us(r.time_unit));
        }
    }

    // Repetitions of one measure of one benchmark (empty when none ran).
    std::vector<double> get(const std::string& bench, const std::string& measure) const
    {
        auto b = values.find(bench);
        if (b == values.end())
            return {};
        auto m = b->second.find(measure);
        return m == b->second.end() ? std::vector<double>{} : m->second;
    }

    Spread spread(const std::string& bench, const std::string& measure) const { return spread_of(get(bench, measure)); }

private:
    static double unit_to_us(benchmark::TimeUnit u)
    {
        switch (u) {
        case benchmark::kNanosecond: return 1e-3;
        case benchmark::kMicrosecond: return 1;
        case benchmark::kMillisecond: return 1e3;
        default: return 1e6;
        }
    }
    size_t warmup;
    std::map<std::string, size_t> seen;
    std::map<std::string, std::map<std::string, std::vector<double>>> values;
};

// Prepends the repetition and interleaving flags unless the caller gave
// their own, so every program is run the same way by default.
inline std::vector<char*> default_args(int argc, char** argv, int repetitions)
{
    static std::string reps, inter = "--benchmark_enable_random_interleaving=true", agg =
                                             "--benchmark_report_aggregates_only=false";
    reps = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::vector<char*> args(argv, argv + argc);
    bool hasReps = false, hasInter = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        hasReps = hasReps || a.rfind("--benchmark_repetitions", 0) == 0;
        hasInter = hasInter || a.rfind("--benchmark_enable_random_interleaving", 0) == 0;
    }
    if (!hasReps)
        args.push_back(reps.data());
    if (!hasInter)
        args.push_back(inter.data());
    args.push_back(agg.data());
    args.push_back(nullptr);
    return args;
}

// Arguments for a program that runs its benchmarks in rounds it registers
// itself (register_turning_rounds): each registration runs once, in the order
// registered; these flags come last, so they override any the caller gave.
inline std::vector<char*> round_args(int argc, char** argv)
{
    static std::string reps = "--benchmark_repetitions=1", inter = "--benchmark_enable_random_interleaving=false";
    std::vector<char*> args(argv, argv + argc);
    args.push_back(reps.data());
    args.push_back(inter.data());
    args.push_back(nullptr);
    return args;
}

// Registers `rounds` rounds of the benchmarks that `registrations` register
// (one call each), every round in the reverse order of the one before: a
// benchmark runs after a different one from round to round, so what one
// leaves behind (heap, caches) does not always fall on the same other.
template <class Registration> void register_turning_rounds(int rounds, const std::vector<Registration>& registrations)
{
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0)
            for (auto it = registrations.begin(); it != registrations.end(); ++it)
                (*it)();
        else
            for (auto it = registrations.rbegin(); it != registrations.rend(); ++it)
                (*it)();
    }
}

// The ratios of paired repetitions (ours[i] / base[i], both from the same
// round), their median and spread: steadier than a ratio of two medians when
// the machine's pace drifts from round to round. Empty when unpaired.
inline Spread paired_ratios(const std::vector<double>& ours, const std::vector<double>& base)
{
    if (ours.size() != base.size())
        return {};
    std::vector<double> r;
    for (size_t i = 0; i < ours.size(); ++i)
        if (base[i] > 0)
            r.push_back(ours[i] / base[i]);
    return r.size() == ours.size() ? spread_of(r) : Spread{};
}

// "median [p25 .. p75]" of a measure.
inline std::string show(const Spread& s, const char* fmt = "%.1f")
{
    if (s.n == 0)
        return "-";
    char a[32], b[32], c[32], out[112];
    std::snprintf(a, sizeof a, fmt, s.median);
    std::snprintf(b, sizeof b, fmt, s.p25);
    std::snprintf(c, sizeof c, fmt, s.p75);
    std::snprintf(out, sizeof out, "%s [%s..%s]", a, b, c);
    return out;
}

// The machine's load averages over 1, 5 and 15 minutes ("1.20 0.95 0.80"),
// printed beside the figures: on a shared machine they say how far to trust them.
inline std::string load_average()
{
    char text[64] = "?";
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        double a = 0, b = 0, c = 0;
        if (std::fscanf(f, "%lf %lf %lf", &a, &b, &c) == 3)
            std::snprintf(text, sizeof text, "%.2f %.2f %.2f", a, b, c);
        std::fclose(f);
    }
    return text;
}

// Our median over the baseline's, with the range the quartiles allow:
// "1.07x [0.98..1.15]" (for throughput above 1 is better, for times below).
inline std::string ratio(const Spread& ours, const Spread& base)
{
    if (ours.n == 0 || base.n == 0 || ours.median <= 0 || base.median <= 0 || base.p25 <= 0)
        return "-";
    char out[64];
    std::snprintf(out, sizeof out, "%.2fx [%.2f..%.2f]", ours.median / base.median, ours.p25 / base.p75,
                  ours.p75 / base.p25);
    return out;
}

// Paired ratios (paired_ratios) as "1.07x [1.05..1.09]": their median and quartiles.
inline std::string show_ratio(const Spread& ratios)
{
    if (ratios.n == 0)
        return "-";
    char out[64];
    std::snprintf(out, sizeof out, "%.2fx [%.2f..%.2f]", ratios.median, ratios.p25, ratios.p75);
    return out;
}

// One row of the closing table: scripts/bench gathers the rows of every
// program (lines "ratio|measure|ours|baseline|ratio|goal") into one table.
inline void row(const std::string& measure, const std::string& ours, const std::string& base, const std::string& ratio,
                const char* goal)
{
    std::printf("ratio|%s|%s|%s|%s|%s\n", measure.c_str(), ours.c_str(), base.c_str(), ratio.c_str(), goal);
}

inline void ratio_row(const std::string& measure, const Spread& ours, const std::string& baseName, const Spread& base,
                      const char* goal, const char* fmt = "%.1f")
{
    row(measure, show(ours, fmt), baseName + " " + show(base, fmt), ratio(ours, base), goal);
}

// A row of a figure held to a fixed limit (bytes per item, a share of a
// core): the limit stands as the baseline, so the ratio is the share of it used.
inline void limit_row(const std::string& measure, const Spread& ours, double limit, const char* goal,
                      const char* fmt = "%.1f")
{
    ratio_row(measure, ours, "limit", spread_of({limit}), goal, fmt);
}

// A row of a figure shown without a baseline.
inline void value_row(const std::string& measure, const Spread& ours, const char* fmt = "%.1f")
{
    std::printf("ratio|%s|%s|-|-|-\n", measure.c_str(), show(ours, fmt).c_str());
}

} // namespace benchreport
