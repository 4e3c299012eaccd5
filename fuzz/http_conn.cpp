// The HTTP connection: a server runs in this process behind the public Server interface,
// with the layers and kinds of handler the real one uses (on workers and inline), and each input is
// written to it as the bytes of one loopback connection. Whatever the bytes, the server must stay
// up and clean under the sanitizers; the answers themselves are not checked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fuzz/check.hpp"
#include "internal/uzonps/layers/middleware.hpp"
#include "lib/ctx/context.hpp"
#include "lib/http/body.hpp"
#include "lib/http/compress.hpp"
#include "lib/http/cookie.hpp"
#include "lib/http/file_server.hpp"
#include "lib/http/form.hpp"
#include "lib/http/real_ip.hpp"
#include "lib/http/recoverer.hpp"
#include "lib/http/request_id.hpp"
#include "lib/http/router.hpp"
#include "lib/http/server.hpp"

namespace {

std::string StaticDir() {
  char dir_template[] = "/tmp/nps-fuzz-static.XXXXXX";
  FUZZ_CHECK(mkdtemp(dir_template) != nullptr);
  std::string dir = dir_template;
  std::ofstream(dir + "/form.css") << "body { color: #123; }\n" << std::string(2000, ' ') << "\n";
  std::filesystem::create_directory(dir + "/sub");
  std::ofstream(dir + "/sub/index.html") << "<p>index</p>\n";
  return dir;
}

http::Router Routes() {
  http::Router r;
  r.Use(http::RequestID());
  r.Use(http::RealIP());
  r.Use(http::Recoverer());
  r.Use(http::Compress(5));
  r.Use(uzonps::CORSMiddleware);
  r.Use(uzonps::MaxBodyBytesMiddleware(65536));
  r.Get(
      "/healthz", [](http::ResponseWriter& w, http::Request&) { w.WriteHeader(200); },
      http::Execution::kInline);
  r.Get(
      "/inline-echo",
      [](http::ResponseWriter& w, http::Request& req) {
        auto body = http::ReadAll(req.Body());
        w.Write(body ? *body : body.error().Message());
      },
      http::Execution::kInline);
  r.HandleAll("/echo", [](http::ResponseWriter& w, http::Request& req) {
    auto body = http::ReadAll(req.Body());
    if (!body) return w.WriteHeader(400);
    w.Header().Set("Content-Type", "text/plain");
    w.Write(*body);
  });
  r.Post("/form", [](http::ResponseWriter& w, http::Request& req) {
    auto form = http::ParseForm(req);
    if (!form) return w.WriteHeader(400);
    std::string out(form->Get("senha"));
    out += http::CookieValue(req.headers, "uzo_nps_painel").value_or("");
    w.Write(out);
  });
  static const std::string dir = StaticDir();
  r.Route("/static", [](http::Router& s) {
    s.Get("/form.css", http::FileServer(dir, "/static/"), http::Execution::kInline);
    s.HandleAll("/*", http::FileServer(dir, "/static/"));
  });
  return r;
}

struct Running {
  Running()
      : routes(Routes()),
        server(http::ServerOptions{
            .addr = "127.0.0.1:0",
            .handler = routes.AsHandler(),
            .execution = [this](const http::Request& r) { return routes.ExecutionOf(r); },
            .read_header_timeout = std::chrono::milliseconds(500),
            .maxBodyBytes = 65536,
            .error_log = [](std::string_view) {},
        }),
        thread([this] { server.ListenAndServe(); }) {
    for (int i = 0; i < 500 && server.Port() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FUZZ_CHECK(server.Port() != 0);
  }
  ~Running() { server.Shutdown(ctx::Context().WithTimeout(std::chrono::seconds(1))); }
  http::Router routes;
  http::Server server;
  std::jthread thread;
};

void SetTimeouts(int fd) {
  timeval tv{.tv_sec = 2, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A connected socket with read and write timeouts. On a loaded machine a connect can be
// cut by libFuzzer's timer signal or find no free port for a moment: such tries are
// repeated on a fresh socket for up to about five seconds.
int Connect(unsigned short port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int tries = 1;; ++tries) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    FUZZ_CHECK(fd >= 0);
    SetTimeouts(fd);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    int err = errno;
    close(fd);
    bool passing = err == EINTR || err == EADDRNOTAVAIL || err == EAGAIN || err == EINPROGRESS;
    if (!passing || tries == 500) {
      std::fprintf(stderr, "connect: %s\n", std::strerror(err));
      FUZZ_CHECK(!"the server accepts connections");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Writes `bytes` on a fresh connection, ends the writing side and reads until the server
// closes or stays silent for the read timeout.
void Exchange(unsigned short port, const std::uint8_t* bytes, std::size_t size) {
  int fd = Connect(port);
  for (std::size_t sent = 0; sent < size;) {
    ssize_t n = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  char buf[16384];
  while (recv(fd, buf, sizeof buf, 0) > 0) {
  }
  // A reset rather than a FIN: no TIME_WAIT left behind for each run.
  linger reset{.l_onoff = 1, .l_linger = 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Running running;
  Exchange(running.server.Port(), data, size);
  return 0;
}
