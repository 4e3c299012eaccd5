/*
 * Turns text into 16-byte network prefixes and matches addresses against them. Parsing and lookup
 * share parseAddr, so IPv4 text and its mapped IPv6 spelling end in the same bytes and one prefix
 * comparison serves both. Stored networks have no bits below their prefix, which Contains relies
 * on for the last partial byte.
 */
#include "lib/http/ip_networks.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace http {

namespace {

using Addr = std::array<std::uint8_t, 16>;

struct Parsed {
  Addr addr;
  bool v4;
};

std::optional<Parsed> parseAddr(std::string_view s) {
  // At most 64 characters leave z[64] for the terminator that inet_pton needs.
  if (s.empty() || s.size() > 64 || s.find('%') != std::string_view::npos) return std::nullopt;
  char z[65];
  s.copy(z, s.size());
  z[s.size()] = '\0';
  Parsed p{};
  unsigned char v4[4];
  if (inet_pton(AF_INET, z, v4) == 1) {
    p.addr[10] = p.addr[11] = 0xff;
    std::copy(v4, v4 + 4, p.addr.begin() + 12);
    p.v4 = true;
    return p;
  }
  if (inet_pton(AF_INET6, z, p.addr.data()) == 1) return p;
  return std::nullopt;
}

void mask(Addr& a, int bits) {
  for (int i = 0; i < 16; ++i) {
    // For 12 bits, byte 0 keeps 8, byte 1 keeps 4 (mask 0xf0) and the rest become 0.
    const int keep = std::clamp(bits - 8 * i, 0, 8);
    a[i] &= static_cast<std::uint8_t>(0xff00 >> keep);
  }
}

}  // namespace

std::expected<IPNetworks, errors::Error> IPNetworks::Parse(std::string_view list) {
  IPNetworks out;
  constexpr std::string_view kSeparators = ", \t";
  std::size_t pos = 0;
  while ((pos = list.find_first_not_of(kSeparators, pos)) != std::string_view::npos) {
    const std::size_t end = std::min(list.find_first_of(kSeparators, pos), list.size());
    const std::string_view entry = list.substr(pos, end - pos);
    pos = end;
    const auto slash = entry.find('/');
    auto addr = parseAddr(entry.substr(0, slash));
    const int max = addr && addr->v4 ? 32 : 128;
    int bits = max;
    if (addr && slash != std::string_view::npos) {
      const std::string_view digits = entry.substr(slash + 1);
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
      // The end check refuses trailing text such as "8x"; bits is signed, so "-1" parses and must
      // fail the range check.
      if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || bits < 0 ||
          bits > max) {
        addr.reset();
      }
    }
    if (!addr) {
      return std::unexpected(
          errors::Error("not an address or network: \"" + std::string(entry) + "\""));
    }
    Net n{addr->addr, bits + (addr->v4 ? 96 : 0)};
    mask(n.addr, n.bits);
    // 10.1.2.3/8 trusts 16 million addresses where 10.1.2.3 alone was most likely meant.
    if (n.addr != addr->addr) {
      return std::unexpected(
          errors::Error("network with bits set below its prefix: \"" + std::string(entry) + "\""));
    }
    out.nets_.push_back(n);
  }
  return out;
}

IPNetworks IPNetworks::Loopback() { return *Parse("127.0.0.0/8 ::1"); }

bool IPNetworks::Contains(std::string_view ip) const {
  if (nets_.empty()) return false;
  auto a = parseAddr(ip);
  if (!a) return false;
  for (const Net& n : nets_) {
    // The whole bytes of the prefix, then the bits of the byte it ends in, if any.
    const auto whole = static_cast<std::size_t>(n.bits / 8);
    if (!std::equal(n.addr.begin(), n.addr.begin() + whole, a->addr.begin())) continue;
    const int rest = n.bits % 8;
    if (rest == 0 ||
        (a->addr[whole] & static_cast<std::uint8_t>(0xff00 >> rest)) == n.addr[whole]) {
      return true;
    }
  }
  return false;
}

}  // namespace http
