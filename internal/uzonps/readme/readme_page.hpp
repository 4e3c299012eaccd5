#pragma once
// The root page: the Markdown file at `caminho`, converted to HTML and wrapped in a small
// styled page, held in memory until the file's modification time changes.
//
// Thread-safe: requests run ServeHTTP concurrently; refreshes are serialised under `mu`,
// so concurrent first requests convert the file once. A page handed out is never changed
// (a refresh replaces the buffer), so it is written to the client after the lock is released.
#include <ctime>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/http/request.hpp"
#include "lib/http/response_writer.hpp"

namespace uzonps {

// Markdown to HTML, or an error text.
using ConversorMarkdown = std::function<std::expected<std::string, std::string>(std::string_view)>;

class ReadmePage {
 public:
  // `converter` is markdown::ToHTML unless a test counts or fails conversions.
  ReadmePage(std::string caminho, ConversorMarkdown converter);
  ReadmePage(const ReadmePage&) = delete;
  ReadmePage& operator=(const ReadmePage&) = delete;

  // GET and HEAD: 200 with the page (no body for HEAD), or 404 with a plain-text reason.
  // Any other method: 405 with no body.
  void ServeHTTP(http::ResponseWriter& w, http::Request& r);

 private:
  using Pagina = std::shared_ptr<const std::string>;
  // The page, or the message of this refresh's failure.
  std::expected<Pagina, std::string> renderIfNeeded();
  void DropCache(std::string msg);

  const std::string caminho;
  const ConversorMarkdown converter;
  std::mutex mu;
  std::timespec ultimoMTime{};  // zero while nothing is cached
  Pagina html;
  std::string errMsg;
};

std::shared_ptr<ReadmePage> NewReadmePage(std::string caminho);
std::shared_ptr<ReadmePage> NewReadmePage(std::string caminho, ConversorMarkdown converter);

}  // namespace uzonps
