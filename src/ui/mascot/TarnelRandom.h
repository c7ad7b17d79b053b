#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace tarnel {

// The mascot's source of chance. One generator per sprite view; tests seed it so a draw
// sequence repeats exactly.
class TarnelRandom {
public:
    TarnelRandom();
    explicit TarnelRandom(uint64_t seed)
        : m_engine(seed) { }

    // Uniform in [low, high), high itself never drawn (a width of 0 gives low).
    double uniform(double low, double high);
    // Uniform in [low, high], both ends possible.
    double closed(double low, double high);
    // Uniform among the integers low … high.
    int integer(int low, int high);
    // A fair coin.
    bool coin();

    template <typename T>
    void shuffle(std::vector<T>& values)
    {
        for (size_t i = values.size(); i > 1; --i)
            std::swap(values[i - 1], values[static_cast<size_t>(integer(0, static_cast<int>(i) - 1))]);
    }

private:
    std::mt19937_64 m_engine;
};

} // namespace tarnel
