/*
 * Checks what the Recoverer layer does when a handler throws: it answers 500, writes a report to
 * stderr and keeps the exception from the caller, except for AbortHandler, which passes through.
 * Through wraps a throwing handler in the layer and runs it on a recorder, while the tests capture
 * stderr around that call.
 */
#include "lib/http/recoverer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lib/http/testing/recorder.hpp"

namespace {

// Kept out of line so that the function has a frame of its own; inlined into the lambda, its name
// could be missing from the reported trace.
[[gnu::noinline]] void ThrowBoom() { throw std::runtime_error("boom"); }

// An empty connection leaves the header out altogether.
void Through(const http::Handler& inner, http::testing::ResponseRecorder& w,
             std::string_view connection = {}) {
  http::Request r;
  if (!connection.empty()) r.headers.Set("Connection", connection);
  http::Recoverer()(inner)(w, r);
}

TEST(Recoverer, FaultGives500AndAReportWithTheThrowSite) {
  http::testing::ResponseRecorder w;
  // Capturing has to begin before the throw, and it lasts until GetCapturedStderr, which also
  // hands back the text.
  testing::internal::CaptureStderr();
  Through([](http::ResponseWriter&, http::Request&) { ThrowBoom(); }, w);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(w.Status(), 500);
  EXPECT_EQ(w.Body(), "");
  EXPECT_NE(report.find("std::runtime_error: boom"), std::string::npos) << report;
  EXPECT_NE(report.find("ThrowBoom"), std::string::npos) << report;
}

TEST(Recoverer, AnyThrownValueIsReported) {
  http::testing::ResponseRecorder w;
  testing::internal::CaptureStderr();
  // An int has no what(), so the report can name just the type.
  Through([](http::ResponseWriter&, http::Request&) { throw 42; }, w);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(w.Status(), 500);
  EXPECT_NE(report.find("int"), std::string::npos) << report;
}

TEST(Recoverer, StatusAlreadySentStaysAndUpgradeGetsNone) {
  testing::internal::CaptureStderr();
  http::testing::ResponseRecorder sent;
  Through(
      [](http::ResponseWriter& w, http::Request&) {
        // Once 201 is out the layer cannot replace it with 500.
        w.WriteHeader(201);
        ThrowBoom();
      },
      sent);
  http::testing::ResponseRecorder upgrade;
  Through([](http::ResponseWriter&, http::Request&) { ThrowBoom(); }, upgrade, "Upgrade");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sent.Status(), 201);
  // A recorder that was sent no status reads 0: after "Connection: Upgrade" the layer writes no
  // error response.
  EXPECT_EQ(upgrade.Status(), 0);
}

TEST(Recoverer, AbortPassesOnUntouched) {
  http::testing::ResponseRecorder w;
  testing::internal::CaptureStderr();
  EXPECT_THROW(
      Through([](http::ResponseWriter&, http::Request&) { throw http::AbortHandler{}; }, w),
      http::AbortHandler);
  // Neither a report nor a status may appear, so whoever catches AbortHandler finds the response
  // as the handler left it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(w.Status(), 0);
}

}  // namespace
