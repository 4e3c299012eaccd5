#pragma once
// A metric renamed keeps its old name beside the new one for one release, so that dashboards
// and alerts can move over before the old name goes.
#include <prometheus/metric_family.h>

#include <string>

namespace metrics {

// A copy of `current` named `old`, whose help says which name replaces it.
prometheus::MetricFamily OldName(const prometheus::MetricFamily& current, std::string old);

}  // namespace metrics
