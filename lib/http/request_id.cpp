/*
 * Puts an id into the context of each request before the next handler runs: the one the client
 * sent, or the process prefix joined to a counter. The prefix is built once from the host name and
 * random bytes, so only the counter changes between generated ids.
 */
#include "lib/http/request_id.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace http {

namespace {

std::string Base64(const unsigned char* p, std::size_t n) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Encodes whole groups of three bytes and adds no padding; the 12 bytes MakePrefix passes give
  // 16 characters.
  for (std::size_t i = 0; i + 2 < n; i += 3) {
    std::uint32_t v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  return out;
}

std::string MakePrefix() {
  std::array<char, 256> host{};
  std::string name;
  // The last byte is held back, so a cut-off name still ends in a zero.
  if (gethostname(host.data(), host.size() - 1) == 0) name = host.data();
  if (name.empty()) name = "localhost";

  std::string b64;
  // Dropping '+' and '/' from 16 characters can leave fewer than ten, so fresh bytes are drawn
  // until enough remain.
  while (b64.size() < 10) {
    std::array<unsigned char, 12> buf;
    if (getrandom(buf.data(), buf.size(), 0) != static_cast<ssize_t>(buf.size())) {
      throw std::runtime_error("request id: no random bytes");
    }
    b64.clear();
    for (char c : Base64(buf.data(), buf.size())) {
      if (c != '+' && c != '/') b64.push_back(c);
    }
  }
  return name + "/" + b64.substr(0, 10);
}

const std::string& Prefix() {
  // Initialised once even when threads race here; if MakePrefix throws, the next call tries again.
  static const std::string prefix = MakePrefix();
  return prefix;
}

std::atomic<std::uint64_t> counter{0};

// "<prefix>-<n>", n in decimal with at least six digits.
std::string NextID() {
  // Relaxed order is enough, since ids need only differ and guard no other memory.
  std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::string& prefix = Prefix();
  // The largest 64-bit value has 20 digits.
  char digits[20];
  char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  const auto len = static_cast<std::size_t>(end - digits);
  std::string out;
  out.reserve(prefix.size() + 1 + std::max<std::size_t>(len, 6));
  out += prefix;
  out += '-';
  // 42 becomes "000042", while 1234567 keeps its seven digits.
  if (len < 6) out.append(6 - len, '0');
  out.append(digits, len);
  return out;
}

}  // namespace

Middleware RequestID() {
  Prefix();  // made at start-up, so the first request pays nothing
  return [](Handler next) -> Handler {
    return [next = std::move(next)](ResponseWriter& w, Request& r) {
      std::string_view sent = r.headers.Get("X-Request-Id");
      std::string id = sent.empty() ? NextID() : std::string(sent);
      r.context = r.context.WithValue(kRequestIDKey, std::move(id));
      next(w, r);
    };
  };
}

std::string_view RequestIDFromContext(const ctx::Context& c) { return c.Value(kRequestIDKey); }

}  // namespace http
