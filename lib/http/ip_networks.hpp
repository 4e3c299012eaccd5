#pragma once
// A set of IP networks, such as the proxies whose forwarding headers a server believes.
#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "lib/errors/error.hpp"

namespace http {

class IPNetworks {
 public:
  // Parses addresses and networks in CIDR form, separated by commas, blanks or both:
  // "127.0.0.0/8, ::1, 10.1.0.0/16". An address alone is a network of one address; a network
  // with bits set below its prefix (10.1.2.3/8) is refused. An empty list is an empty set.
  // The error names the first entry that is no address or network.
  static std::expected<IPNetworks, errors::Error> Parse(std::string_view list);
  // 127.0.0.0/8 and ::1.
  static IPNetworks Loopback();

  // True when `ip` (an address without port or brackets) lies in one of the networks. An
  // IPv4-mapped IPv6 address (::ffff:127.0.0.1) counts as its IPv4 address; text that is not
  // an address is in no network.
  bool Contains(std::string_view ip) const;
  bool Empty() const { return nets_.empty(); }

 private:
  // IPv4 networks are held as IPv4-mapped IPv6 ones, with 96 more prefix bits.
  struct Net {
    std::array<std::uint8_t, 16> addr;
    int bits;
  };
  std::vector<Net> nets_;
};

}  // namespace http
