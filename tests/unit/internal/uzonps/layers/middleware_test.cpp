/*
 * Calls two layers around small handlers, with a recorder as the client. One sets cross-origin
 * headers and answers OPTIONS itself; the other caps how much request body a handler can read.
 * ReadThrough sees the cap from the handler's side and turns a complete read or a read error into
 * a string to compare. The cap acts during reading, so a body that is never read causes no error,
 * whatever its size.
 */
#include "internal/uzonps/layers/middleware.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lib/http/max_bytes_body.hpp"
#include "lib/http/testing/recorder.hpp"
#include "lib/http/testing/string_body.hpp"

namespace {

TEST(CORSMiddleware, SetsTheFourHeadersAndAnswersOptions) {
  for (const char* method : {"GET", "OPTIONS", "POST"}) {
    bool reached = false;
    auto h = uzonps::CORSMiddleware([&](http::ResponseWriter& w, http::Request&) {
      reached = true;
      (void)w.Write("ok");
    });
    http::Request r;
    r.method = method;
    http::testing::ResponseRecorder w;
    // Planted so that the layer has to replace an existing value. If it appended instead, Values()
    // below would hold two entries rather than just "*".
    w.Header().Set("Access-Control-Allow-Origin", "https://earlier.example");
    h(w, r);

    const http::Headers& sent = w.Sent();
    EXPECT_EQ(sent.Values("Access-Control-Allow-Origin"), (std::vector<std::string_view>{"*"}));
    EXPECT_EQ(sent.Get("Access-Control-Allow-Methods"), "GET,POST,PATCH,OPTIONS");
    EXPECT_EQ(sent.Get("Access-Control-Allow-Headers"), "Content-Type, HX-Request");
    EXPECT_EQ(sent.Get("Access-Control-Max-Age"), "600");
    bool options = std::string_view(method) == "OPTIONS";
    // OPTIONS ends in the layer with 204 and no body, while the other methods reach the handler,
    // whose Write implies 200.
    EXPECT_EQ(reached, !options) << method;
    EXPECT_EQ(w.Status(), options ? 204 : 200) << method;
    EXPECT_EQ(w.Body(), options ? "" : "ok") << method;
  }
}

// Reads the whole body through the layer; gives the byte count or the read error.
std::string ReadThrough(std::size_t body_size) {
  http::testing::StringBody body(std::string(body_size, 'x'));
  http::Request r;
  // The request is given the body's address, so `body` has to outlive the call to `h`.
  r.SetBody(&body);
  std::string outcome;
  // The handler runs inside `h(w, r)`, so `outcome`, captured by reference, is filled in before
  // ReadThrough returns it.
  auto h = uzonps::MaxBodyBytesMiddleware(65536)([&](http::ResponseWriter&, http::Request& req) {
    auto all = http::ReadAll(req.Body());
    if (all) {
      outcome = std::to_string(all->size());
    } else if (all.error().Is(http::kErrBodyTooLarge)) {
      outcome = "too large";
    } else {
      outcome = all.error().Message();
    }
  });
  http::testing::ResponseRecorder w;
  h(w, r);
  return outcome;
}

TEST(MaxBodyBytesMiddleware, FailsOnlyBeyondTheLimit) {
  EXPECT_EQ(ReadThrough(0), "0");
  // The limit is inclusive: a body of exactly 65536 bytes is read whole, and one more byte makes
  // the read fail.
  EXPECT_EQ(ReadThrough(65536), "65536");
  EXPECT_EQ(ReadThrough(65537), "too large");
  EXPECT_EQ(ReadThrough(1 << 20), "too large");
}

TEST(MaxBodyBytesMiddleware, UnreadBodyGoesUnnoticed) {
  http::testing::StringBody body(std::string(100000, 'x'));
  http::Request r;
  r.SetBody(&body);
  http::testing::ResponseRecorder w;
  uzonps::MaxBodyBytesMiddleware(65536)(
      [](http::ResponseWriter& w, http::Request&) { w.WriteHeader(204); })(w, r);
  EXPECT_EQ(w.Status(), 204);
}

}  // namespace
