/*
 * Maps a metric to its colour and to its pane in two parallel switches. Neither has a default
 * case, so compilers that warn of unhandled enum values can point at both when a metric is added.
 */
#include "ui/kit/MetricStyle.h"

#include "ui/kit/Palette.h"

namespace tarnel {

const DynamicColor& metricColor(Metric metric)
{
    switch (metric) {
    case Metric::cpu: return Palette::cpu();
    case Metric::memory: return Palette::memory();
    case Metric::disk: return Palette::disk();
    case Metric::network: return Palette::network();
    case Metric::gpu: return Palette::gpu();
    case Metric::battery: return Palette::battery();
    }
    // Reached only by a value outside the cases above.
    return Palette::cpu();
}

Pane metricPane(Metric metric)
{
    switch (metric) {
    case Metric::cpu: return Pane::cpu;
    case Metric::memory: return Pane::memory;
    case Metric::disk: return Pane::disk;
    case Metric::network: return Pane::network;
    case Metric::gpu: return Pane::gpu;
    case Metric::battery: return Pane::battery;
    }
    return Pane::overview;
}

} // namespace tarnel
