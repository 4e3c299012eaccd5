/*
 * Serves rows from an owned libpq result through ScanRow, checking a stored error before touching
 * the result.
 */
#include "lib/pg/rows.hpp"

#include <libpq-fe.h>

namespace pg {

void ResultDeleter::operator()(pg_result* r) const { PQclear(r); }

std::expected<void, Error> Row::scan(std::span<const ScanTarget> targets) const {
  if (err_) return std::unexpected(*err_);
  if (!res_ || PQntuples(res_.get()) == 0) return std::unexpected(ErrNoRows);
  return ScanRow(res_.get(), 0, targets);
}

std::expected<void, Error> Row::Ran() const {
  if (err_) return std::unexpected(*err_);
  return {};
}

bool Rows::Next() {
  if (!res_ || err_) return false;
  // With two rows row_ goes from -1 to 0 and 1, then rests at 2, where scan refuses to read.
  if (row_ + 1 >= PQntuples(res_.get())) {
    row_ = PQntuples(res_.get());
    return false;
  }
  ++row_;
  return true;
}

std::expected<void, Error> Rows::scan(std::span<const ScanTarget> targets) {
  if (err_) return std::unexpected(*err_);
  if (!res_ || row_ < 0 || row_ >= PQntuples(res_.get())) {
    return std::unexpected(Error("pg: Scan called without a current row"));
  }
  auto r = ScanRow(res_.get(), row_, targets);
  // Stored so that Next stops and Err reports it, even if the caller ignored this return value.
  if (!r) err_ = r.error();
  return r;
}

std::expected<void, Error> Rows::Err() const {
  if (err_) return std::unexpected(*err_);
  return {};
}

}  // namespace pg
