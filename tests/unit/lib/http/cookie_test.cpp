/*
 * Checks reading cookies from request headers and formatting Set-Cookie values. Reading is tried
 * on hand-built header lists, for all cookies and for a single name. Formatting is compared as a
 * whole string, which also pins attribute order and quoting.
 */
#include "lib/http/cookie.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using http::Cookie;

TEST(ReadCookies, ParsesEveryHeaderInOrderAndSkipsInvalidPieces) {
  http::Headers h;
  // Pieces are split at semicolons and trimmed, and quotes around a value are removed. "c=" and
  // the bare "e" give empty values, while a name with a space, a value with a backslash and a
  // piece without a name are dropped.
  h.Add("Cookie", " a=1; b=\"quoted\" ;;c=; bad name=x; d=x\\y; =v; e ");
  h.Add("cookie", "a=second; f=has space");
  auto got = http::ReadCookies(h);
  EXPECT_EQ(
      got,
      (std::vector<Cookie>{
          {"a", "1"}, {"b", "quoted"}, {"c", ""}, {"e", ""}, {"a", "second"}, {"f", "has space"}}));
  EXPECT_EQ(http::ReadCookies(h, "a"), (std::vector<Cookie>{{"a", "1"}, {"a", "second"}}));
}

TEST(CookieValue, FirstOfTheNameWins) {
  http::Headers h;
  h.Add("Cookie", "other=x; uzo_nps_painel=first; uzo_nps_painel=second");
  EXPECT_EQ(http::CookieValue(h, "uzo_nps_painel"), "first");
  // nullopt keeps a missing cookie apart from one whose value is empty.
  EXPECT_EQ(http::CookieValue(h, "missing"), std::nullopt);
}

TEST(FormatSetCookie, AttributesInOrder) {
  using namespace std::chrono;
  http::SetCookie c{.name = "uzo_nps_painel",
                    .value = "abc123",
                    .path = "/",
                    .expires = sys_days{2006y / 1 / 2} + 15h + 4min + 5s,
                    .http_only = true,
                    .same_site = http::SameSite::kLax};
  EXPECT_EQ(http::FormatSetCookie(c),
            "uzo_nps_painel=abc123; Path=/; Expires=Mon, 02 Jan 2006 15:04:05 GMT; HttpOnly; "
            "SameSite=Lax");
  c.secure = true;
  EXPECT_EQ(http::FormatSetCookie(c),
            "uzo_nps_painel=abc123; Path=/; Expires=Mon, 02 Jan 2006 15:04:05 GMT; HttpOnly; "
            "Secure; SameSite=Lax");
}

TEST(FormatSetCookie, SanitisesWhatCouldBreakTheHeader) {
  // CR, LF, semicolon and double quote are removed, since a line break or semicolon left in could
  // start a new header or attribute.
  EXPECT_EQ(http::FormatSetCookie({.name = "n", .value = "a\r\nb;c\"d"}), "n=abcd");
  // Spaces and commas stay, but the value is then quoted.
  EXPECT_EQ(http::FormatSetCookie({.name = "n", .value = "a b,c"}), "n=\"a b,c\"");
  EXPECT_EQ(http::FormatSetCookie({.name = "n", .value = "v", .path = "/x;\ny"}), "n=v; Path=/xy");
  // A bad name is not repaired: the whole result is empty.
  EXPECT_EQ(http::FormatSetCookie({.name = "bad name", .value = "v"}), "");
}

}  // namespace
