#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

// The shortest of the given number of runs, in seconds.
inline double BestSeconds(int rounds, const std::function<void()>& run) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}
