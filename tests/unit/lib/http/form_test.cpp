/*
 * Checks the two form parsers: ParseForm joins body and query values, while ParseBodyForm leaves
 * the query out. Fixture builds a request around a body held in memory, and a test then sets the
 * raw query or swaps the body before parsing.
 */
#include "lib/http/form.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "lib/http/max_bytes_body.hpp"
#include "lib/http/testing/string_body.hpp"

namespace {

// Fails on the first read with the sentinel for a body over its limit, so no large body is needed.
struct FailingBody : http::BodyReader {
  std::expected<std::size_t, errors::Error> Read(std::span<char>) override {
    return std::unexpected(http::kErrBodyTooLarge);
  }
};

// The request is given the address of the body member, so a Fixture has to stay where it was
// built.
struct Fixture {
  explicit Fixture(std::string body, std::string content_type = "application/x-www-form-urlencoded",
                   std::string method = "POST")
      : body(std::move(body)) {
    r.method = std::move(method);
    // An empty type leaves the header out altogether, which is not the same as sending it empty.
    if (!content_type.empty()) r.headers.Set("Content-Type", content_type);
    // `this->` picks the member; the parameter of the same name has been moved from and ends with
    // the constructor.
    r.SetBody(&this->body);
  }
  http::testing::StringBody body;
  http::Request r;
};

TEST(ParseForm, BodyValuesComeBeforeQueryValues) {
  // The media type has to match whatever its case and with a parameter after it.
  Fixture f("senha=corpo&x=1", "Application/X-WWW-Form-Urlencoded; charset=UTF-8");
  f.r.raw_query = "senha=query&y=2";
  auto v = http::ParseForm(f.r).value();
  EXPECT_EQ(v.Get("senha"), "corpo");
  EXPECT_EQ(v.All("senha"), (std::vector<std::string_view>{"corpo", "query"}));
  EXPECT_EQ(v.Get("y"), "2");
}

TEST(ParseBodyForm, NeverReadsTheQueryString) {
  Fixture f("senha=corpo", "application/x-www-form-urlencoded");
  f.r.raw_query = "senha=query&y=2&z=%";  // not even a malformed escape there counts
  auto v = http::ParseBodyForm(f.r).value();
  EXPECT_EQ(v.All("senha"), (std::vector<std::string_view>{"corpo"}));
  EXPECT_FALSE(v.Has("y"));

  // With neither a body nor a type the result is an empty form, not an error.
  Fixture sem_corpo("", "");
  sem_corpo.r.raw_query = "senha=query";
  EXPECT_FALSE(http::ParseBodyForm(sem_corpo.r).value().Has("senha"));
  Fixture bad_body("senha=%zz");
  EXPECT_FALSE(http::ParseBodyForm(bad_body.r).has_value());
}

TEST(ParseForm, BodyIsReadOnlyForFormsSentWithABody) {
  // Each pair breaks one condition: the method, the type, or the presence of a type. The body is
  // then ignored without an error and the query still counts.
  for (auto [method, type] : {std::pair{"GET", "application/x-www-form-urlencoded"},
                              std::pair{"POST", "application/json"}, std::pair{"POST", ""}}) {
    Fixture f("senha=corpo", type, method);
    f.r.raw_query = "q=1";
    auto v = http::ParseForm(f.r).value();
    EXPECT_FALSE(v.Has("senha")) << method << " " << type;
    EXPECT_EQ(v.Get("q"), "1");
  }
}

TEST(ParseForm, Errors) {
  Fixture bad_body("senha=%zz");
  EXPECT_FALSE(http::ParseForm(bad_body.r).has_value());

  Fixture bad_query("senha=ok");
  bad_query.r.raw_query = "a=%";
  EXPECT_FALSE(http::ParseForm(bad_query.r).has_value());

  // The default method and type make the parser read the body, so the failure is reached, and it
  // must come back still recognisable by Is.
  Fixture unreadable("");
  FailingBody failing;
  unreadable.r.SetBody(&failing);
  auto got = http::ParseForm(unreadable.r);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(http::kErrBodyTooLarge));
}

}  // namespace
