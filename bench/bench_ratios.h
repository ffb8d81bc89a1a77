#pragma once
// Console output plus the speed ratios of each benchmark to its peer in the
// same run: the peer's time over ours (1.0 means as fast, above means faster),
// from the median CPU time when repeated, else from the single run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vantoril::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // The function and its arguments, without options such as min_time.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            Seen& seen = times_[name];
            if (median || !seen.median) seen = {run.GetAdjustedCPUTime(), median, run.counters};
        }
    }

    // Prints "label: ratio x (goal x)"; false when either side did not run.
    bool print_ratio(const char* label, const std::string& ours, const std::string& peer, double goal) const {
        auto a = times_.find(ours);
        auto b = times_.find(peer);
        if (a == times_.end() || b == times_.end() || a->second.time <= 0) return false;
        const double ratio = b->second.time / a->second.time;
        std::printf("%-58s %6.3fx  (goal >= %.2fx: %s)\n", label, ratio, goal, ratio >= goal ? "met" : "not met");
        return true;
    }

    // The CPU time of one benchmark's iteration in its time unit (its median
    // when repeated); negative when absent.
    double time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? -1 : it->second.time;
    }

    // A counter of one benchmark (its median when repeated); negative when absent.
    double counter(const std::string& name, const std::string& key) const {
        auto it = times_.find(name);
        if (it == times_.end()) return -1;
        auto c = it->second.counters.find(key);
        return c == it->second.counters.end() ? -1 : static_cast<double>(c->second);
    }

private:
    struct Seen {
        double time = 0;
        bool median = false;
        benchmark::UserCounters counters;
    };
    std::map<std::string, Seen> times_;
};

// The command line with the ratio benchmarks' defaults in front, which flags
// given on it override: medians of five repetitions, run in random order so
// that the load of a shared machine falls on both sides of a ratio alike.
// Ends with a null entry, as argv does.
inline std::vector<char*> with_default_flags(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args{argv[0], repetitions, interleaving, aggregates};
    args.insert(args.end(), argv + 1, argv + argc);
    args.push_back(nullptr);
    return args;
}

}  // namespace vantoril::bench
