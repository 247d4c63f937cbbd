#pragma once

// How every benchmark that compares us with the raw tool times the two: alternately, medians.
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace steadix::bench {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

struct Sample {
    double wall_s;
    double own_cpu_s;  // this process's CPU time: the supervision, not the tool's work
};

inline Sample measure(const std::function<void()>& work) {
    QElapsedTimer timer;
    const std::clock_t cpu_start = std::clock();
    timer.start();
    work();
    const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return {wall, static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
}

struct Timing {
    double median_a;
    double median_b;
    // Each round runs both back to back, so this one shrugs off load that drifts between rounds
    // (other builds on the same machine).
    double median_round_ratio;
    double median_cpu_a;
    double median_cpu_b;
};

// Runs `a` and `b` alternately, `runs` times each after one untimed warm-up of each; the
// order swaps every round so neither always profits from the other's warm caches.
inline Timing alternate(int runs, const std::function<void()>& a, const std::function<void()>& b) {
    a();
    b();
    std::vector<Sample> samples_a;
    std::vector<Sample> samples_b;
    for (int round = 0; round < runs; ++round) {
        if (round % 2 == 0) {
            samples_a.push_back(measure(a));
            samples_b.push_back(measure(b));
        } else {
            samples_b.push_back(measure(b));
            samples_a.push_back(measure(a));
        }
        // Every round shown, so a disturbed one is visible behind the medians.
        std::printf("  round %d: %.4f s / %.4f s\n", round + 1, samples_a.back().wall_s,
                    samples_b.back().wall_s);
        std::fflush(stdout);
    }
    const auto pick = [](const std::vector<Sample>& samples, double Sample::*field) {
        std::vector<double> values;
        for (const Sample& sample : samples) {
            values.push_back(sample.*field);
        }
        return median(values);
    };
    std::vector<double> ratios;
    for (std::size_t i = 0; i < samples_a.size(); ++i) {
        ratios.push_back(samples_a[i].wall_s / samples_b[i].wall_s);
    }
    return {pick(samples_a, &Sample::wall_s), pick(samples_b, &Sample::wall_s), median(ratios),
            pick(samples_a, &Sample::own_cpu_s), pick(samples_b, &Sample::own_cpu_s)};
}

}  // namespace steadix::bench
