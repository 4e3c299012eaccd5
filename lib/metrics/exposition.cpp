/*
 * Collects the registry's families, then those of the added sources, into one text body, afresh
 * for each scrape.
 */
#include "lib/metrics/exposition.hpp"

#include <prometheus/text_serializer.h>

namespace metrics {

std::string Exposition::Text() const {
  std::vector<prometheus::MetricFamily> families = registry_->Collect();
  for (const auto& c : extra_) {
    for (auto& f : c->Collect()) families.push_back(std::move(f));
  }
  return prometheus::TextSerializer().Serialize(families);
}

http::Handler Exposition::Handler(std::shared_ptr<const Exposition> self) {
  return [self](http::ResponseWriter& w, http::Request&) {
    // Built before the header goes out, so a collection that throws sends no 200.
    const std::string body = self->Text();
    w.Header().Set("Content-Type", "text/plain; version=0.0.4; charset=utf-8");
    w.WriteHeader(200);
    (void)w.Write(body);
  };
}

}  // namespace metrics
