#pragma once

#include "model/Insight.h"
#include "model/Snapshot.h"
#include "sampling/Sampler.h"

#include <functional>
#include <memory>
#include <vector>

namespace tarnel {

// What the model needs of the sampler. The program runs the real one;
// tests hand a fake that records the calls and feeds samples.
class SampleSource {
public:
    using Handler = std::function<void(Snapshot, std::vector<Insight>)>;

    virtual ~SampleSource() = default;
    // Set once before start(); called on the main thread, in sample order.
    virtual void setOnSnapshot(Handler handler) = 0;
    virtual void start() = 0;
    virtual void updateSettings(Sampler::Settings settings) = 0;
    virtual void changeVisibility(Sampler::Visibility visibility) = 0;
    // A full pass about 0.8 s from now.
    virtual void sampleNow() = 0;
    // Ends sampling at quit: every thread of the sampler stops and the pending
    // history is written. Sources without threads have nothing to stop.
    virtual void stop() { }

    // The real sampler (its default readers, the shared history store).
    static std::unique_ptr<SampleSource> standard();
    static std::unique_ptr<SampleSource> over(std::unique_ptr<Sampler> sampler);
};

} // namespace tarnel
