/*
 * Serves the files below web/static and checks at start-up that the widget's files are there. The
 * three widget files share one tag made from the start-up stamp, so a client revalidates on each
 * use and downloads again only after a restart. The remaining files go through a general file
 * server or a fixed route.
 */
#include "cmd/server/static_routes.hpp"

#include <chrono>
#include <filesystem>

#include "lib/http/file_server.hpp"
#include "lib/http/preconditions.hpp"
#include "lib/http/send_file.hpp"

namespace {

constexpr const char* kStaticDir = "web/static";

// A widget file: the tag is compared before the file is opened, so a client holding the
// current tag gets 304 even while the file is missing.
http::Handler widgetAsset(std::string file, std::string etag, std::string content_type) {
  return [file = std::move(file), etag = std::move(etag), content_type = std::move(content_type)](
             http::ResponseWriter& w, http::Request& r) {
    // Set before the comparison, so the 304 path and the file path both start from the same tag
    // and cache rule.
    w.Header().Set("ETag", etag);
    w.Header().Set("Cache-Control", "no-cache, must-revalidate");
    if (!content_type.empty()) w.Header().Set("Content-Type", content_type);
    // Compares the whole header text: a list of tags or a W/ prefix does not match here and goes
    // on to ServeFile.
    if (r.headers.Get("If-None-Match") == etag) return http::WriteNotModified(w);
    http::ServeFile(w, r, file);
  };
}

http::Handler fixedFile(std::string file) {
  return [file = std::move(file)](http::ResponseWriter& w, http::Request& r) {
    http::ServeFile(w, r, file);
  };
}

}  // namespace

std::string NewVersaoWidget() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

void RegistrarRotasEstaticas(http::Router& root, const std::string& versaoWidget) {
  const std::string dir = kStaticDir;
  // The double quotes are part of an entity tag: stamp 17 becomes "17" with its quotes, the form a
  // client sends back.
  const std::string etag = "\"" + versaoWidget + "\"";
  root.Route("/static", [&](http::Router& r) {
    r.Get("/u-zo.nps.js", widgetAsset(dir + "/u-zo.nps.js", etag, ""));
    r.Get("/u-zo.nps.wasm", widgetAsset(dir + "/u-zo.nps.wasm", etag, "application/wasm"));
    r.Get("/wasm_exec.js", widgetAsset(dir + "/wasm_exec.js", etag, "application/javascript"));
    // Takes the rest of /static; the prefix is passed along because request paths carry it while
    // paths on disk do not.
    r.HandleAll("/*", http::FileServer(dir, "/static/"));
  });
  // These two live at the root, outside the /static sub-router, and carry no widget tag.
  root.Get("/teste.html", fixedFile(dir + "/teste.html"));
  root.Get("/favicon.ico", fixedFile(dir + "/favicon.ico"));
}

void CheckWidgetFiles(slog::Logger& l) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code overloads report failure without throwing. A path that cannot be examined
  // therefore counts as missing and is logged, and start-up goes on.
  const fs::path dir = fs::absolute(kStaticDir, ec);
  if (!fs::is_directory(dir, ec)) {
    return l.Error("web/static ausente", {slog::String("caminho", dir.string())});
  }
  for (const char* f : {"u-zo.nps.js", "u-zo.nps.wasm"}) {
    if (!fs::is_regular_file(dir / f, ec)) {
      l.Error("arquivo do widget ausente", {slog::String("caminho", (dir / f).string())});
    }
  }
}
