#pragma once
// How to reach the server and how large the pool may grow.
//
// The connection options hold the password when one is given: a Config is never printed or
// logged, and parsing errors never echo the text they were given.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/pg/error.hpp"

namespace pg {

struct Config {
  // libpq keywords and values, as parsed from the connection string.
  std::vector<std::pair<std::string, std::string>> options;
  // Run-time parameters (name, value) set on every connection as it is made, before its first
  // use, so that each session of the pool sees the same ones whatever the server's defaults.
  std::vector<std::pair<std::string, std::string>> settings;
  int max_conns = 10;
  int min_conns = 0;
  // A connection older than this is closed instead of being reused.
  std::chrono::steady_clock::duration max_lifetime = std::chrono::hours(1);
  // A connection idle for longer than this is closed instead of being reused.
  std::chrono::steady_clock::duration max_idle = std::chrono::minutes(10);
  // Conn::QueryRows prepares each statement text once per session and from then on only binds
  // it, so that the server parses and plans it once, not on every call. Only on a session
  // that CheckDirect finds direct: a pooler in transaction mode runs each transaction on any
  // of its sessions, where a name prepared on another is missing.
  bool prepareBatches = false;
};

// Parses a URL ("postgres://user:pw@host:5432/db?sslmode=disable") or a key=value connection
// string into options, with the default pool limits. The client encoding is UTF-8 unless the
// string names another. An error's message describes the fault without quoting the input.
std::expected<Config, Error> ParseConfig(std::string_view conninfo);

}  // namespace pg
