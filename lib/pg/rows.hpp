#pragma once
// Query results: Row for a one-row query, Rows to iterate a row set.
//
// Both own a complete result that has already left the connection, so holding one keeps no
// connection leased, and the result is freed on every path when it goes out of scope. Not
// thread-safe; use each from one thread.
#include <expected>
#include <memory>
#include <optional>

#include "lib/pg/error.hpp"
#include "lib/pg/scan.hpp"

namespace pg {

struct ResultDeleter {
  void operator()(pg_result* r) const;
};
using Result = std::unique_ptr<pg_result, ResultDeleter>;

// The outcome of a one-row query: Scan gives the query's error, ErrNoRows when there was no
// row, or reads the first row.
class Row {
 public:
  explicit Row(Error err) : err_(std::move(err)) {}
  explicit Row(Result res) : res_(std::move(res)) {}

  template <typename... T>
  std::expected<void, Error> Scan(T&... targets) const {
    const ScanTarget ts[] = {ScanTarget(&targets)...};
    return scan(ts);
  }

  // Whether the statement ran: its error, if it failed; success with or without a row.
  std::expected<void, Error> Ran() const;

 private:
  std::expected<void, Error> scan(std::span<const ScanTarget> targets) const;
  Result res_;
  std::optional<Error> err_;
};

// A row set: `while (rows.Next()) { rows.Scan(a, b); } if (!rows.Err()) ...`. A failed Scan
// ends the iteration and becomes the final error.
class Rows {
 public:
  explicit Rows(Result res) : res_(std::move(res)) {}

  // Advances to the next row; false after the last one or after a failed Scan.
  bool Next();

  template <typename... T>
  std::expected<void, Error> Scan(T&... targets) {
    const ScanTarget ts[] = {ScanTarget(&targets)...};
    return scan(ts);
  }

  // The error that ended the iteration, if any.
  std::expected<void, Error> Err() const;

  // Frees the result now; Next() then gives false. Also done by the destructor.
  void Close() { res_.reset(); }

 private:
  std::expected<void, Error> scan(std::span<const ScanTarget> targets);
  Result res_;
  int row_ = -1;
  std::optional<Error> err_;
};

}  // namespace pg
