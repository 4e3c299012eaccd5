#include "lib/http/detail/spare_fields.hpp"

#include <vector>

namespace http::detail {

namespace {

// A request and its answer are alive together on a thread, and a worker may finish one
// that an I/O thread began: a few lists per thread cover that.
constexpr std::size_t kKeptLists = 4;
// Room for the fields of most messages, so that adding them does not grow the list.
constexpr std::size_t kFieldsReserved = 16;
// A list that holds more than this (a request with many or very long fields) is not kept,
// so that what a thread keeps stays small whatever its clients send.
constexpr std::size_t kKeptRoom = 8192;

thread_local std::vector<Headers> spare;

}  // namespace

Headers TakeFieldList() {
  if (spare.empty()) {
    Headers h;
    h.Reserve(kFieldsReserved);
    return h;
  }
  Headers h = std::move(spare.back());
  spare.pop_back();
  h.Clear();
  return h;
}

void GiveBackFieldList(Headers&& h) {
  if (spare.size() < kKeptLists && h.Room() <= kKeptRoom) spare.push_back(std::move(h));
}

}  // namespace http::detail
