/*
 * Drives mustLoadConfig() through environment variables: a test sets some, loads, and compares the
 * fields of the returned config. Refused values end the process, so those checks run in a
 * GoogleTest death-test child and match exit code 2 and the text on stderr, while the test itself
 * carries on. The fixture clears the variables before and after a test, as the environment is
 * shared by the whole process.
 */
#include "cmd/server/config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

// As openssl rand -hex 32 makes one.
constexpr const char* kSegredo = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Sets the configuration variables for one test and restores a clean slate afterwards.
class Config : public ::testing::Test {
 protected:
  // DATABASE_URL has to be set here because loading stops without it before it looks at the
  // variable under test.
  void SetUp() override {
    for (const char* n :
         {"ADDR", "SENHA_PAINEL", "SEGREDO_PAINEL", "METRICS_ADDR", "DIRETORIO_BASE",
          "PROXIES_CONFIAVEIS", "POOL_CONEXOES", "URL_PAINEL", "ACOMPANHAMENTO_DIAS"}) {
      unsetenv(n);
    }
    setenv("DATABASE_URL", "postgresql:///x", 1);
  }
  void TearDown() override { SetUp(); }
};

// The second load in the same process must see the new values, so mustLoadConfig() may not keep
// its first result.
TEST_F(Config, SecretAndMetricsAddressAreOptional) {
  config c = mustLoadConfig();
  EXPECT_EQ(c.SegredoPainel, "");
  EXPECT_EQ(c.MetricsAddr, "");
  EXPECT_EQ(c.Addr, ":8080");

  setenv("SEGREDO_PAINEL", kSegredo, 1);
  setenv("METRICS_ADDR", "127.0.0.1:9100", 1);
  c = mustLoadConfig();
  EXPECT_EQ(c.SegredoPainel, kSegredo);
  EXPECT_EQ(c.MetricsAddr, "127.0.0.1:9100");
}

TEST_F(Config, PanelAddressIsAnHttpOrigin) {
  EXPECT_EQ(mustLoadConfig().URLPainel, "");
  struct Case {
    std::string valor, guardado;
  };
  for (const auto& c : {Case{"https://nps.exemplo.com.br", "https://nps.exemplo.com.br"},
                        Case{"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},  // "/" taken off
                        Case{"https://exemplo.com/nps//", "https://exemplo.com/nps"}}) {
    setenv("URL_PAINEL", c.valor.c_str(), 1);
    EXPECT_EQ(mustLoadConfig().URLPainel, c.guardado) << c.valor;
  }
  // In order: no scheme, a scheme other than http or https, an empty host, an empty host before a
  // path, a query, a fragment, user information, a space, and a script URL.
  for (const char* ruim :
       {"nps.exemplo.com.br", "ftp://x", "https://", "https:///x", "https://x/?a=1", "https://x/#y",
        "https://user:senha@x", "https://x y", "javascript:alert(1)"}) {
    setenv("URL_PAINEL", ruim, 1);
    EXPECT_EXIT(mustLoadConfig(), ::testing::ExitedWithCode(2), "^URL_PAINEL must be") << ruim;
  }
}

TEST_F(Config, LateFollowUpDaysAreBounded) {
  EXPECT_EQ(mustLoadConfig().AcompanhamentoDias, 3);
  setenv("ACOMPANHAMENTO_DIAS", "365", 1);
  EXPECT_EQ(mustLoadConfig().AcompanhamentoDias, 365);
  // 0 and 366 sit just outside the accepted range of 1 to 365; "2d" shows that a number followed
  // by other text is refused rather than cut to 2.
  for (const char* ruim : {"0", "366", "-1", "2d"}) {
    setenv("ACOMPANHAMENTO_DIAS", ruim, 1);
    EXPECT_EXIT(mustLoadConfig(), ::testing::ExitedWithCode(2), "^ACOMPANHAMENTO_DIAS must be")
        << ruim;
  }
}

TEST_F(Config, ASecretShorterThan32BytesStopsStartUpWithoutShowingIt) {
  // The text is 31 bytes long, one below the minimum. The pattern is anchored at both ends, so
  // output that also repeated the secret would not match.
  setenv("SEGREDO_PAINEL", "segredo-curto-de-31-bytes-xxxxx", 1);
  EXPECT_EXIT(mustLoadConfig(), ::testing::ExitedWithCode(2),
              "^SEGREDO_PAINEL too short: it needs at least 32 bytes\n$");
}

TEST_F(Config, ASecretThatIsNoRandomValueStopsStartUpSayingWhy) {
  struct Case {
    std::string segredo, linha;
  };
  // All three are longer than 32 bytes (46, 64 and 35), so they get past the length rule. The last
  // has seven different characters, one below the minimum.
  for (const auto& c : {
           Case{"coloque-aqui-64-digitos-de-openssl-rand-hex-32",
                "^SEGREDO_PAINEL is the README's example, which anyone can read: make one with "
                "openssl rand -hex 32\n$"},
           Case{std::string(64, 'k'), "^SEGREDO_PAINEL has too little variety to be random"},
           Case{"abcdefgabcdefgabcdefgabcdefgabcdefg", "fewer than 8 different characters"},
       }) {
    setenv("SEGREDO_PAINEL", c.segredo.c_str(), 1);
    EXPECT_EXIT(mustLoadConfig(), ::testing::ExitedWithCode(2), c.linha) << c.segredo;
  }
  // Eight different bytes are enough: the rule refuses what cannot be random, no more.
  setenv("SEGREDO_PAINEL", "abcdefghabcdefghabcdefghabcdefgh", 1);
  // This value is at both limits at once: 32 bytes, eight of them different.
  EXPECT_EQ(mustLoadConfig().SegredoPainel, "abcdefghabcdefghabcdefghabcdefgh");
}

TEST_F(Config, PoolSizeIsAPositiveInteger) {
  EXPECT_EQ(mustLoadConfig().PoolConexoes, 10);
  // A variable set to the empty text counts as unset and gives the default of 10.
  setenv("POOL_CONEXOES", "", 1);
  EXPECT_EQ(mustLoadConfig().PoolConexoes, 10);
  setenv("POOL_CONEXOES", "25", 1);
  EXPECT_EQ(mustLoadConfig().PoolConexoes, 25);
  // The whole text must be digits: spaces, signs and exponents are refused. The twenty-digit
  // number exceeds 64 bits and must fail too, not wrap or saturate.
  for (const char* bad : {"0", "-3", "10 ", " 10", "1e3", "dez", "99999999999999999999", "+5"}) {
    setenv("POOL_CONEXOES", bad, 1);
    EXPECT_EXIT(mustLoadConfig(), ::testing::ExitedWithCode(2),
                "^POOL_CONEXOES must be a positive integer\n$")
        << bad;
  }
}

TEST_F(Config, TrustedProxiesDefaultToLoopback) {
  // The null entry stands for an unset variable and skips setenv. Its cast gives the list one
  // element type, since a bare nullptr would not deduce as const char*. A list holding just blanks
  // and a comma also yields the default.
  for (const char* v : {static_cast<const char*>(nullptr), "", " , "}) {
    if (v) setenv("PROXIES_CONFIAVEIS", v, 1);
    config c = mustLoadConfig();
    EXPECT_TRUE(c.ProxiesConfiaveis.Contains("127.0.0.1"));
    EXPECT_TRUE(c.ProxiesConfiaveis.Contains("::1"));
    EXPECT_FALSE(c.ProxiesConfiaveis.Contains("10.0.0.1"));
  }
  setenv("PROXIES_CONFIAVEIS", "10.0.0.0/8", 1);
  config c = mustLoadConfig();
  EXPECT_TRUE(c.ProxiesConfiaveis.Contains("10.0.0.1"));
  EXPECT_FALSE(c.ProxiesConfiaveis.Contains("127.0.0.1"));  // the list replaces the default

  // One bad entry refuses the whole list, although the network before it is valid.
  setenv("PROXIES_CONFIAVEIS", "10.0.0.0/8, nginx", 1);
  EXPECT_EXIT(mustLoadConfig(), ::testing::ExitedWithCode(2),
              "^PROXIES_CONFIAVEIS: not an address or network: \"nginx\"\n$");
}

TEST_F(Config, AMissingBaseDirectoryStopsStartUp) {
  setenv("DIRETORIO_BASE", "/nao/existe", 1);
  // Loading accepts a directory that does not exist; the failure comes from
  // mustEnterDiretorioBase().
  config c = mustLoadConfig();
  EXPECT_EXIT(mustEnterDiretorioBase(c), ::testing::ExitedWithCode(2),
              "^DIRETORIO_BASE: cannot enter /nao/existe: No such file or directory\n$");
}

TEST_F(Config, MetricsNeverShareThePublicAddress) {
  setenv("METRICS_ADDR", ":8080", 1);  // ADDR unset means :8080
  EXPECT_EXIT(mustLoadConfig(), ::testing::ExitedWithCode(2), "^METRICS_ADDR must differ");
}

TEST_F(Config, MissingDatabaseURLStillComesFirst) {
  unsetenv("DATABASE_URL");
  // This secret is too short as well, so the anchored message shows that DATABASE_URL is checked
  // first and that nothing else is printed.
  setenv("SEGREDO_PAINEL", "x", 1);
  EXPECT_EXIT(mustLoadConfig(), ::testing::ExitedWithCode(2), "^missing DATABASE_URL\n$");
}

}  // namespace
