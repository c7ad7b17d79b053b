/*
 * Adapts a Sampler to the SampleSource interface by forwarding each call unchanged, so the wrapper
 * adds no state, locking or ordering of its own.
 */
#include "app/SampleSource.h"

namespace tarnel {
namespace {

class SamplerSource final : public SampleSource {
public:
    explicit SamplerSource(std::unique_ptr<Sampler> sampler)
        : m_sampler(std::move(sampler))
    {
    }
    void setOnSnapshot(Handler handler) override { m_sampler->setOnSnapshot(std::move(handler)); }
    void start() override { m_sampler->start(); }
    void updateSettings(Sampler::Settings settings) override { m_sampler->updateSettings(std::move(settings)); }
    void changeVisibility(Sampler::Visibility visibility) override { m_sampler->changeVisibility(visibility); }
    void sampleNow() override { m_sampler->sampleNow(); }
    void stop() override { m_sampler->stop(); }

private:
    // Sole owner: destroying the source destroys the sampler with it.
    std::unique_ptr<Sampler> m_sampler;
};

} // namespace

std::unique_ptr<SampleSource> SampleSource::standard()
{
    return over(std::make_unique<Sampler>());
}

// Takes over the sampler, which must not be null because each forwarded call dereferences it
// unchecked.
std::unique_ptr<SampleSource> SampleSource::over(std::unique_ptr<Sampler> sampler)
{
    return std::make_unique<SamplerSource>(std::move(sampler));
}

} // namespace tarnel
