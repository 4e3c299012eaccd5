#pragma once
// The metrics a process exposes, in the Prometheus text format, and the handler that serves
// them. Registration happens at start-up; scraping may run on any thread while requests
// update the metrics.
#include <prometheus/collectable.h>
#include <prometheus/registry.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/http/handler.hpp"

namespace metrics {

class Exposition {
 public:
  Exposition() : registry_(std::make_shared<prometheus::Registry>()) {}

  // For counters and gauges made through prometheus-cpp's builders.
  prometheus::Registry& Registry() { return *registry_; }
  // A source collected at every scrape, after the registry's own families.
  void Add(std::shared_ptr<const prometheus::Collectable> c) { extra_.push_back(std::move(c)); }

  // Text exposition format 0.0.4.
  std::string Text() const;
  // Answers GET with Text() (Content-Type "text/plain; version=0.0.4; charset=utf-8").
  static http::Handler Handler(std::shared_ptr<const Exposition> self);

 private:
  std::shared_ptr<prometheus::Registry> registry_;
  std::vector<std::shared_ptr<const prometheus::Collectable>> extra_;
};

}  // namespace metrics
