/*
 * Copies a metric family with its samples under another name, its help text pointing to the
 * current one.
 */
#include "lib/metrics/old_name.hpp"

namespace metrics {

prometheus::MetricFamily OldName(const prometheus::MetricFamily& current, std::string old) {
  prometheus::MetricFamily f = current;
  f.name = std::move(old);
  f.help = "Obsoleta, sai na próxima versão: use " + current.name + ". " + current.help;
  return f;
}

}  // namespace metrics
