/*
 * Compresses response bodies with zlib on their way to the next ResponseWriter. Compress makes one
 * set of Pools, shared by the requests that pass through it, and wraps each response in a
 * CompressWriter. That writer decides once, at the first WriteHeader or Write, from the headers
 * the handler has set by then, and if it compresses it leases a Deflater from a FreeList. Finish
 * must run after the handler, since zlib holds output back until the stream is ended. Destroying
 * the writer returns the lease.
 */
#include "lib/http/compress.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace http {

namespace {

enum class Encoding { kNone, kGzip, kDeflate };

Encoding Choose(std::string_view accept) {
  std::string lower(accept);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto any_piece_has = [&](std::string_view word) {
    std::string_view rest = lower;
    for (;;) {
      auto comma = rest.find(',');
      if (rest.substr(0, comma).find(word) != std::string_view::npos) return true;
      if (comma == std::string_view::npos) return false;
      rest.remove_prefix(comma + 1);
    }
  };
  // gzip wins whatever the order: "deflate, gzip" gives kGzip.
  if (any_piece_has("gzip")) return Encoding::kGzip;
  if (any_piece_has("deflate")) return Encoding::kDeflate;
  return Encoding::kNone;
}

bool Compressible(std::string_view content_type) {
  static constexpr std::array<std::string_view, 10> kTypes = {"text/html",
                                                              "text/css",
                                                              "text/plain",
                                                              "text/javascript",
                                                              "application/javascript",
                                                              "application/x-javascript",
                                                              "application/json",
                                                              "application/atom+xml",
                                                              "application/rss+xml",
                                                              "image/svg+xml"};
  // Parameters are cut off first, so "text/html; charset=utf-8" is compared as text/html. An empty
  // type matches nothing.
  content_type = content_type.substr(0, content_type.find(';'));
  return std::find(kTypes.begin(), kTypes.end(), content_type) != kTypes.end();
}

// One zlib stream with its output buffer; reset and reused between responses.
class Deflater {
 public:
  Deflater(int level, Encoding enc) {
    // In zlib, adding 16 to the window bits asks for the gzip header and trailer; a negative value
    // gives a bare deflate stream.
    int window = enc == Encoding::kGzip ? 15 + 16 : -15;
    if (deflateInit2(&z_, level, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void Reset() { deflateReset(&z_); }

  // Feeds `data` (or finishes the stream) and writes whatever output is ready to `w`.
  std::expected<void, errors::Error> Run(std::string_view data, int flush, ResponseWriter& w) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(out_.data());
      z_.avail_out = static_cast<uInt>(out_.size());
      int rc = deflate(&z_, flush);
      std::size_t produced = out_.size() - z_.avail_out;
      if (produced > 0) {
        auto n = w.Write(std::string_view(out_.data(), produced));
        if (!n) return std::unexpected(n.error());
      }
      if (rc == Z_STREAM_END) return {};
      // Z_BUF_ERROR only says that no progress was possible, as can happen after a round that
      // exactly filled the buffer.
      if (rc != Z_OK && rc != Z_BUF_ERROR)
        return std::unexpected(errors::Error("compress: zlib error"));
      // Output room left over means zlib has nothing more to hand out for now; a full buffer needs
      // another round. With Z_FINISH, only Z_STREAM_END or an error ends the loop.
      if (flush == Z_NO_FLUSH && z_.avail_in == 0 && z_.avail_out != 0) return {};
    }
  }

 private:
  z_stream z_{};
  std::array<char, 16384> out_;
};

// Idle streams of one level and encoding, shared by all threads.
class FreeList {
 public:
  FreeList(int level, Encoding enc) : level_(level), enc_(enc) {}

  // Deleter that gives the stream back instead of freeing it, so the FreeList must outlive its
  // leases.
  struct Return {
    FreeList* list;
    void operator()(Deflater* d) const { list->Put(std::unique_ptr<Deflater>(d)); }
  };
  using Lease = std::unique_ptr<Deflater, Return>;

  Lease Take() {
    std::unique_ptr<Deflater> d;
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        d = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    // Built outside the lock, so that zlib's allocation does not hold up other threads.
    if (!d) d = std::make_unique<Deflater>(level_, enc_);
    return Lease(d.release(), Return{this});
  }

 private:
  static constexpr std::size_t kKeep = 64;

  void Put(std::unique_ptr<Deflater> d) {
    // Idle streams are reset on return, even after a response that broke off midway, so Take can
    // hand them out as they are.
    d->Reset();
    std::lock_guard lock(mu_);
    if (idle_.size() < kKeep) idle_.push_back(std::move(d));
  }

  const int level_;
  const Encoding enc_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Deflater>> idle_;
};

struct Pools {
  explicit Pools(int level) : gzip(level, Encoding::kGzip), deflate(level, Encoding::kDeflate) {}
  FreeList gzip;
  FreeList deflate;
};

class CompressWriter : public ResponseWriter {
 public:
  CompressWriter(ResponseWriter& next, Encoding enc, Pools& pools, bool head)
      : next_(next), enc_(enc), pools_(pools), head_(head) {}

  Headers& Header() override { return next_.Header(); }

  void WriteHeader(int status) override {
    if (!decided_) {
      decided_ = true;
      // Must come before the status is passed on, because it edits the headers; decided_ keeps it
      // to one run.
      Decide();
    }
    next_.WriteHeader(status);
  }

  std::expected<std::size_t, errors::Error> Write(std::string_view data) override {
    // A handler that writes without a status gets 200, and the headers are settled before the
    // first byte.
    if (!decided_) WriteHeader(200);
    if (headOnly_) return data.size();
    if (!z_) return next_.Write(data);
    if (auto done = z_->Run(data, Z_NO_FLUSH, next_); !done) {
      return std::unexpected(done.error());
    }
    // Counts the handler's bytes, not the compressed ones.
    return data.size();
  }

  void Finish() {
    // zlib may still hold all the output of a short body; without this step the stream would lack
    // its end.
    if (z_) (void)z_->Run({}, Z_FINISH, next_);
  }

 private:
  void Decide() {
    Headers& h = next_.Header();
    // A body the handler has already encoded must not be compressed again.
    if (enc_ == Encoding::kNone || !h.Get("Content-Encoding").empty()) return;
    if (!Compressible(h.Get("Content-Type"))) return;
    bool gzip = enc_ == Encoding::kGzip;
    h.Set("Content-Encoding", gzip ? "gzip" : "deflate");
    h.Add("Vary", "Accept-Encoding");
    // A length set by the handler counts uncompressed bytes.
    h.Del("Content-Length");
    // A HEAD answer has the headers of the compressed GET answer and no body: compressing
    // what its handler writes (usually nothing) would only make a length that is wrong.
    if (head_) {
      headOnly_ = true;
      return;
    }
    z_ = gzip ? pools_.gzip.Take() : pools_.deflate.Take();
  }

  ResponseWriter& next_;
  const Encoding enc_;
  Pools& pools_;
  const bool head_;
  bool decided_ = false;
  bool headOnly_ = false;
  // unique_ptr does not call its deleter on a null pointer, so the null list is not used when
  // nothing was leased.
  FreeList::Lease z_{nullptr, FreeList::Return{nullptr}};
};

}  // namespace

bool ChoosesGzip(std::string_view accept_encoding) {
  return Choose(accept_encoding) == Encoding::kGzip;
}

bool CompressibleType(std::string_view content_type) { return Compressible(content_type); }

Middleware Compress(int level) {
  // The captured copies of this pointer keep the pools alive while handlers hold leases.
  auto pools = std::make_shared<Pools>(level);
  return [pools](Handler next) -> Handler {
    return [pools, next = std::move(next)](ResponseWriter& w, Request& r) {
      CompressWriter cw(w, Choose(r.headers.Get("Accept-Encoding")), *pools, r.method == "HEAD");
      next(cw, r);
      cw.Finish();
    };
  };
}

}  // namespace http
