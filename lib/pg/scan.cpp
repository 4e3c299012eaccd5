/*
 * Turns one row of a binary-format libpq result into typed C++ values. ScanRow checks the column
 * count, then visits each target; the target's type picks a decoder through Decode, and the
 * decoder checks the column's type OID and byte length before reading. Failures come back as
 * errors naming the column, counted from 1. Nothing here keeps state, and decoded values do not
 * point into the result.
 */
#include "lib/pg/scan.hpp"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <limits>
#include <string_view>
#include <type_traits>

namespace pg {

namespace {

// Type OIDs from the server's catalog (pg_type.dat); they are fixed across versions.
constexpr Oid kBool = 16, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
              kBpchar = 1042, kVarchar = 1043, kTimestamptz = 1184, kUUID = 2950;

// Microseconds from the Unix epoch to 2000-01-01 00:00:00 UTC, the server's epoch.
constexpr std::int64_t kServerEpochUnixMicros = 946'684'800'000'000;

// Reads network byte order: the bytes 01 02 give 1 * 256 + 2 = 258. The loop variable is unsigned
// so that bytes from 0x80 up are not sign-extended. Holds at most 8 bytes; callers check the
// length first.
std::uint64_t BigEndian(std::string_view b) {
  std::uint64_t v = 0;
  for (unsigned char c : b) v = (v << 8) | c;
  return v;
}

// Borrows its bytes and name from the result, so it must not outlive it. index counts from 0.
struct Column {
  std::string_view bytes;
  Oid type;
  const char* name;
  int index;
};

Error Mismatch(const Column& c, std::string_view target) {
  return Error(fmt::format("pg: cannot scan column {} ({}) of type OID {} into {}", c.index + 1,
                           c.name, c.type, target));
}

std::expected<std::string, Error> DecodeString(const Column& c) {
  switch (c.type) {
    case kText:
    case kVarchar:
    case kName:
    case kBpchar:
    case kChar:
      return std::string(c.bytes);
    case kUUID: {
      if (c.bytes.size() != 16) return std::unexpected(Mismatch(c, "string"));
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out;
      out.reserve(36);
      for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        const auto b = static_cast<unsigned char>(c.bytes[i]);
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
      }
      return out;
    }
    default:
      return std::unexpected(Mismatch(c, "string"));
  }
}

std::expected<std::int64_t, Error> DecodeInt(const Column& c) {
  // The expected width follows from the column type; 0 marks a type that is not an integer.
  const std::size_t want = c.type == kInt2 ? 2 : c.type == kInt4 ? 4 : c.type == kInt8 ? 8 : 0;
  if (want == 0 || c.bytes.size() != want) return std::unexpected(Mismatch(c, "integer"));
  const std::uint64_t u = BigEndian(c.bytes);
  // Narrowing to the column's own width restores the sign: an int2 sent as FF FE reads as 65534
  // and becomes -2.
  switch (want) {
    case 2:
      return static_cast<std::int16_t>(u);
    case 4:
      return static_cast<std::int32_t>(u);
    default:
      return static_cast<std::int64_t>(u);
  }
}

std::expected<bool, Error> DecodeBool(const Column& c) {
  if (c.type != kBool || c.bytes.size() != 1) return std::unexpected(Mismatch(c, "bool"));
  return c.bytes[0] != 0;
}

std::expected<Timestamp, Error> DecodeTimestamp(const Column& c) {
  if (c.type != kTimestamptz || c.bytes.size() != 8) {
    return std::unexpected(Mismatch(c, "timestamp"));
  }
  const auto micros = static_cast<std::int64_t>(BigEndian(c.bytes));
  // Infinity and dates far outside the clock's range (about 1678 to 2262) cannot be held.
  std::int64_t unix_micros, nanos;
  // A value of 1'000'000 is one second past the server's epoch and becomes 946'684'801'000'000
  // Unix microseconds. The builtins report overflow as true, where plain signed arithmetic would
  // be undefined.
  if (__builtin_add_overflow(micros, kServerEpochUnixMicros, &unix_micros) ||
      __builtin_mul_overflow(unix_micros, std::int64_t{1000}, &nanos)) {
    return std::unexpected(
        Error(fmt::format("pg: timestamp in column {} ({}) is out of range", c.index + 1, c.name)));
  }
  return Timestamp(
      std::chrono::duration_cast<Timestamp::duration>(std::chrono::nanoseconds(nanos)));
}

// Chosen at compile time; a target type without a decoder fails the static_assert.
template <typename T>
std::expected<T, Error> Decode(const Column& c) {
  if constexpr (std::is_same_v<T, std::string>) {
    return DecodeString(c);
  } else if constexpr (std::is_same_v<T, bool>) {
    return DecodeBool(c);
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    return DecodeTimestamp(c);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return DecodeInt(c);
  } else {
    static_assert(std::is_same_v<T, int>);
    auto v = DecodeInt(c);
    if (!v) return std::unexpected(v.error());
    // An int8 of 3'000'000'000 does not fit a 32-bit int and is refused rather than cut down.
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
      return std::unexpected(Mismatch(c, "int"));
    }
    return static_cast<int>(*v);
  }
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace

std::expected<void, Error> ScanRow(const pg_result* res, int row,
                                   std::span<const ScanTarget> targets) {
  const int ncols = PQnfields(res);
  if (static_cast<std::size_t>(ncols) != targets.size()) {
    return std::unexpected(Error(
        fmt::format("pg: {} columns in the result but {} scan targets", ncols, targets.size())));
  }
  for (int i = 0; i < ncols; ++i) {
    const bool null = PQgetisnull(res, row, i);
    // The length is passed explicitly because binary values may contain zero bytes.
    const Column col{{PQgetvalue(res, row, i), static_cast<std::size_t>(PQgetlength(res, row, i))},
                     PQftype(res, i),
                     PQfname(res, i),
                     i};
    auto result = std::visit(
        [&](auto* target) -> std::expected<void, Error> {
          using Target = std::remove_pointer_t<decltype(target)>;
          if constexpr (IsOptional<Target>::value) {
            if (null) {
              // Clears a value left from an earlier row, so that a reused target does not keep it.
              target->reset();
              return {};
            }
            auto v = Decode<typename Target::value_type>(col);
            if (!v) return std::unexpected(v.error());
            *target = std::move(*v);
          } else {
            if (null) {
              return std::unexpected(Error(fmt::format(
                  "pg: column {} ({}) is NULL and its target is not optional", i + 1, col.name)));
            }
            auto v = Decode<Target>(col);
            if (!v) return std::unexpected(v.error());
            *target = std::move(*v);
          }
          return {};
        },
        targets[static_cast<std::size_t>(i)]);
    // Stops at the first failure; targets of earlier columns already hold this row's values.
    if (!result) return result;
  }
  return {};
}

}  // namespace pg
