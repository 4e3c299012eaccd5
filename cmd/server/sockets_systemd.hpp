#pragma once
// The listening sockets systemd passes to a service started by its socket unit (socket
// activation): while the unit holds them, connections that arrive during a restart wait in
// their listen queue instead of being refused.
#include <expected>
#include <string>

struct SocketsSystemd {
  int http = -1;      // serves in ADDR's place; -1: bind ADDR
  int metricas = -1;  // serves in METRICS_ADDR's place; -1: bind METRICS_ADDR
};

// Takes the sockets passed to this process (LISTEN_PID and LISTEN_FDS, which it then unsets so
// that no child sees them): the one named "metricas" (FileDescriptorName=metricas) serves the
// metrics, the other one the service. None passed: both -1. The error names the setting at
// fault when more than one socket is left for the service.
std::expected<SocketsSystemd, std::string> TakeSocketsSystemd();

// The address a passed socket listens on, as "host:port" ("[v6]:port"); empty when unknown.
std::string AddressOf(int fd);
