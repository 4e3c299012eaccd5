#pragma once
// The typed targets a result column can be read into, and the decoding of binary values.
//
// Columns are decoded by their type, never by text, so the session's DateStyle and TimeZone
// do not matter:
//   uuid                      -> std::string, 36 lowercase characters with hyphens
//   text, varchar, name, char -> std::string
//   int2, int4, int8          -> std::int64_t, or int when the value fits
//   bool                      -> bool
//   timestamptz               -> Timestamp (an instant)
// SQL NULL reads into an empty std::optional of the same target; into a plain target it is an
// error. Any other pairing of column type and target is an error.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "lib/pg/error.hpp"

struct pg_result;

namespace pg {

using Timestamp = std::chrono::system_clock::time_point;

using ScanTarget = std::variant<std::string*, std::optional<std::string>*, std::int64_t*,
                                std::optional<std::int64_t>*, int*, std::optional<int>*, bool*,
                                std::optional<bool>*, Timestamp*, std::optional<Timestamp>*>;

// Reads row `row` of a binary-format result into `targets`, one per column, in order.
std::expected<void, Error> ScanRow(const pg_result* res, int row,
                                   std::span<const ScanTarget> targets);

}  // namespace pg
