/*
 * Looks up route parameters and swaps the body reader.
 */
#include "lib/http/request.hpp"

namespace http {

std::string_view Request::Param(std::string_view name) const {
  // Searched from the back, so a sub-router's value wins over an outer one of the same name.
  for (auto it = params.rbegin(); it != params.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return {};
}

void Request::WrapBody(std::unique_ptr<BodyReader> r) {
  body_ = r.get();
  wrappers_.push_back(std::move(r));
}

}  // namespace http
