/*
 * Sorts the sockets inherited from systemd into the service's and the metrics' slots, and renders
 * a socket's bound address as text. A slot still at -1 means that nothing was passed for that use.
 */
#include "cmd/server/sockets_systemd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

std::expected<SocketsSystemd, std::string> TakeSocketsSystemd() {
  char** names = nullptr;
  // The 1 asks for the environment variables to be unset. The names array is allocated for the
  // caller, who frees each string and then the array.
  const int n = sd_listen_fds_with_names(1, &names);
  SocketsSystemd out;
  int extra = 0;
  for (int i = 0; i < n; ++i) {
    const int fd = SD_LISTEN_FDS_START + i;
    const std::string_view name = names && names[i] ? names[i] : "";
    // Any name but "metricas", even an empty one, counts as the service's.
    int& slot = name == "metricas" ? out.metricas : out.http;
    // The first socket of each use is kept. With descriptors 3 and 4 both for the service, 3
    // stays, 4 is closed and extra becomes 1.
    if (slot < 0) {
      slot = fd;
    } else {
      ::close(fd);
      ++extra;
    }
  }
  if (names) {
    for (int i = 0; i < n; ++i) std::free(names[i]);
    std::free(names);
  }
  if (extra > 0) {
    // The kept sockets are closed as well, so the error leaves no passed descriptor open.
    if (out.http >= 0) ::close(out.http);
    if (out.metricas >= 0) ::close(out.metricas);
    return std::unexpected(
        "LISTEN_FDS: the socket unit passes more than one socket for the same use; give it "
        "one ListenStream for the service, and at most one more named metricas "
        "(FileDescriptorName=metricas)");
  }
  return out;
}

std::string AddressOf(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    // The port is in network byte order, hence ntohs.
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
  }
  // Other families, such as a Unix socket, have no host and port to show.
  return "";
}
