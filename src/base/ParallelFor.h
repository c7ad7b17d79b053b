#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnel {

// Runs work(i) for every i below `count`, in contiguous slices of at least
// `minimumSlice` indices spread over up to `threads` threads, the caller's
// among them; returns when every index has run. `work` must be safe to run at
// once for different indices. A thread that cannot be started leaves its
// slice to the caller.
template <typename Work>
void parallelFor(std::size_t count, unsigned threads, std::size_t minimumSlice, Work&& work)
{
    const std::size_t slices
        = std::clamp<std::size_t>(std::min<std::size_t>(threads, count / std::max<std::size_t>(minimumSlice, 1)), 1,
            std::max<std::size_t>(count, 1));
    auto runSlice = [&](std::size_t slice) {
        const std::size_t end = count * (slice + 1) / slices;
        for (std::size_t i = count * slice / slices; i < end; ++i)
            work(i);
    };
    std::vector<std::thread> helpers;
    std::vector<std::size_t> leftOver;
    helpers.reserve(slices - 1);
    for (std::size_t slice = 1; slice < slices; ++slice) {
        try {
            helpers.emplace_back(runSlice, slice);
        } catch (const std::system_error&) {
            leftOver.push_back(slice);
        }
    }
    runSlice(0);
    for (std::size_t slice : leftOver)
        runSlice(slice);
    for (auto& helper : helpers)
        helper.join();
}

} // namespace tarnel
