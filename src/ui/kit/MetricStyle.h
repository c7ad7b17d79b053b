#pragma once

#include "model/Metric.h"
#include "model/Pane.h"
#include "ui/kit/DynamicColor.h"

namespace tarnel {

// The colour every view gives a metric's figures, bars and charts.
const DynamicColor& metricColor(Metric metric);
// The pane that shows a metric in depth.
Pane metricPane(Metric metric);

} // namespace tarnel
