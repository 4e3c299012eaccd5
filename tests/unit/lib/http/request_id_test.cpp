/*
 * Checks that the RequestID layer puts an id into the request's context, either the one from
 * X-Request-Id or one it makes itself. IdFor runs a request through a given layer and reads the id
 * inside the handler, so calling it twice with one layer shows how made ids follow each other.
 */
#include "lib/http/request_id.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "lib/http/testing/recorder.hpp"

namespace {

// Runs one request through the layer and gives the id the handler saw.
std::string IdFor(const http::Middleware& layer, std::string_view header) {
  std::string seen;
  auto h = layer([&](http::ResponseWriter&, http::Request& r) {
    seen = http::RequestIDFromContext(r.context);
  });
  http::Request r;
  if (!header.empty()) r.headers.Set("X-Request-Id", header);
  http::testing::ResponseRecorder w;
  h(w, r);
  // The id stays internal: the layer does not echo it to the client.
  EXPECT_FALSE(w.Sent().Has("X-Request-Id"));
  return seen;
}

TEST(RequestID, SentHeaderIsTakenUnchanged) {
  auto layer = http::RequestID();
  EXPECT_EQ(IdFor(layer, "abc"), "abc");
  EXPECT_EQ(IdFor(layer, "with space/and\"quote"), "with space/and\"quote");
}

TEST(RequestID, MadeIdsShareAPrefixAndCountOnward) {
  auto layer = http::RequestID();
  // Group 1 is the prefix, some text, a slash and ten letters or digits; group 2 is the counter,
  // at least six digits and free to grow longer.
  std::regex form(R"(([^/]+/[A-Za-z0-9]{10})-(\d{6,}))");
  std::smatch a, b;
  // Declarators are initialized from left to right, so first really belongs to the earlier
  // request.
  std::string first = IdFor(layer, ""), second = IdFor(layer, "");
  ASSERT_TRUE(std::regex_match(first, a, form)) << first;
  ASSERT_TRUE(std::regex_match(second, b, form)) << second;
  EXPECT_EQ(a[1], b[1]);
  EXPECT_GE(std::stoull(a[2]), 1u);
  // Exactly one more, since nothing else draws an id between the two calls.
  EXPECT_EQ(std::stoull(b[2]), std::stoull(a[2]) + 1);
}

TEST(RequestID, NoneOutsideTheLayer) { EXPECT_EQ(http::RequestIDFromContext(ctx::Context()), ""); }

}  // namespace
