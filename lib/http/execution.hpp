#pragma once
// Where a route's handler runs, declared when the route is registered.
namespace http {

enum class Execution {
  // On a worker thread, free to block: database calls, reading the body, writing to a slow
  // client. Every route runs so unless it declares otherwise. For POST, PUT and PATCH the
  // server receives the body (up to the read-ahead, 64 KiB + 1 byte) before the handler
  // runs, so that no worker waits for a client's bytes.
  kWorker,
  // On the I/O thread that read the request, with no hand-off to a worker: for handlers
  // that only compute and read local files (health check, static files). Such a handler
  // cannot wait by mistake: its request's context refuses blocking calls (see
  // ctx::Context::MayBlock, which the database pool honours), its body gives only the bytes
  // that have arrived, and its writes never wait for the client (the connection keeps what
  // the client has not taken yet).
  kInline,
};

}  // namespace http
