#include "lib/pg/listener.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "test_db.hpp"

namespace {

using namespace std::chrono_literals;

// What the listener told, in order: "listening", "lost" or "n:" + a payload.
struct Diario {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> linhas;

  void Add(std::string s) {
    std::lock_guard l(mu);
    linhas.push_back(std::move(s));
    cv.notify_all();
  }
  // Waits until `what` appears at or after `from`; gives its index.
  std::optional<std::size_t> Await(std::string_view what, std::size_t from = 0) {
    std::unique_lock l(mu);
    std::optional<std::size_t> at;
    cv.wait_for(l, 10s, [&] {
      for (std::size_t i = from; i < linhas.size(); ++i) {
        if (linhas[i] == what) return (at = i).has_value();
      }
      return false;
    });
    return at;
  }
};

class Listener : public pgtest::DBTest {
 protected:
  std::unique_ptr<pg::Listener> Start(Diario& d, std::string_view app) {
    auto cfg = pg::ParseConfig(pgtest::DatabaseURL());
    EXPECT_TRUE(cfg);
    cfg->options.emplace_back("application_name", std::string(app));
    pg::Listener::Options o;
    o.checkEvery = 200ms;
    o.backoffMin = 20ms;
    return std::make_unique<pg::Listener>(
        *cfg, Unique("canal_teste"),
        pg::Listener::Events{
            .listening = [&d] { d.Add("listening"); },
            .lost = [&d](const pg::Error&) { d.Add("lost"); },
            .notified = [&d](std::string_view p) { d.Add("n:" + std::string(p)); },
        },
        o);
  }
  void Notify(std::string_view payload) {
    auto ok = pool_->Exec(ctx::Context(), "SELECT pg_notify($1, $2)",
                          {Unique("canal_teste"), std::string(payload)});
    ASSERT_TRUE(ok) << ok.error().Message();
  }
};

TEST_F(Listener, HandsOnNoticesAndComesBackAfterItsSessionIsTerminated) {
  Diario d;
  const std::string app = Unique("ouvinte");
  auto l = Start(d, app);
  ASSERT_TRUE(d.Await("listening"));
  Notify("um");
  ASSERT_TRUE(d.Await("n:um"));

  bool ended = false;
  ASSERT_TRUE(pool_
                  ->QueryRow(ctx::Context(),
                             "SELECT bool_and(pg_terminate_backend(pid, 5000)) FROM "
                             "pg_stat_activity WHERE application_name = $1",
                             {app})
                  .Scan(ended));
  ASSERT_TRUE(ended);
  auto lost = d.Await("lost");
  ASSERT_TRUE(lost);
  auto back = d.Await("listening", *lost);
  ASSERT_TRUE(back);
  EXPECT_TRUE(l->Listening());
  Notify("dois");
  EXPECT_TRUE(d.Await("n:dois", *back));
}

TEST_F(Listener, NeverListensWhereTheServerCannotBeReached) {
  Diario d;
  auto cfg = pg::ParseConfig("host=127.0.0.1 port=1 connect_timeout=1");
  ASSERT_TRUE(cfg);
  {
    pg::Listener l(*cfg, "canal",
                   {.listening = [&d] { d.Add("listening"); },
                    .lost = [&d](const pg::Error&) { d.Add("lost"); },
                    .notified = {}});
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(l.Listening());
  }
  EXPECT_TRUE(d.linhas.empty());
}

}  // namespace
