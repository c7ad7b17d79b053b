#pragma once

#include <chrono>
#include <functional>

namespace tarnel {

// The sampler's clockwork: one repeating timer and one-shot delays. Handlers run
// on the timer's own thread and only hand work to the sampler's queue.
class SamplerTimer {
public:
    using Nanoseconds = std::chrono::nanoseconds;

    virtual ~SamplerTimer() = default;
    // Replaces the repeating timer: first after `first`, then every `period`,
    // each firing at most `leeway` late so the system can bunch wake-ups.
    virtual void schedule(Nanoseconds first, Nanoseconds period, Nanoseconds leeway, std::function<void()> fire) = 0;
    // Runs `work` once, `delay` from now.
    virtual void after(Nanoseconds delay, std::function<void()> work) = 0;
};

} // namespace tarnel
