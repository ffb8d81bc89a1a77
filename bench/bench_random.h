#pragma once
// Deterministic pseudo-random numbers for the benchmarks' generated inputs.
#include <cstdint>

namespace vantoril::bench {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return state_ >> 17;
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    double unit() { return static_cast<double>(next() % 1000000) / 1000000.0; }

private:
    std::uint64_t state_;
};

}  // namespace vantoril::bench
