/*
 * Checks dotenv::Parse, which turns text into an ordered list of key and value pairs or an error,
 * and dotenv::Load, which puts the pairs of a file into the process environment. The parse tests
 * run tables of input through one loop and compare the whole list or the exact message. The load
 * tests use a fixture that owns a temporary path and a fixed set of variables, because the
 * environment is shared by the whole process.
 */
#include "lib/dotenv/dotenv.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

TEST(DotenvParse, Statements) {
  struct Case {
    std::string text;
    Vars want;
  };
  // Order matters in want: a repeated key keeps its first place and takes its last value. In the
  // last row A=$A finds no A yet and gives "", A=2 replaces that, B=$A copies 2, and A=3 changes A
  // alone, so the result is A=3, B=2.
  const std::vector<Case> cases = {
      {"", {}},
      {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"\n\n  \t A=1\n\n", {{"A", "1"}}},
      {"# comment A=1\n  # another\nB=2", {{"B", "2"}}},
      {"export A=1\nexport\tB=2\nexportC=3", {{"A", "1"}, {"B", "2"}, {"exportC", "3"}}},
      {"a.b_C9=1\nK: v\nK2 = v2\nÇÃO=x", {{"a.b_C9", "1"}, {"K", "v"}, {"K2", "v2"}, {"ÇÃO", "x"}}},
      {"A=  spaced out  \nB=\nC=   \n", {{"A", "spaced out"}, {"B", ""}, {"C", ""}}},
      {"A=b#c\nB=b #c\nC=b\t# c\nD= #c\nE=#c",
       {{"A", "b#c"}, {"B", "b"}, {"C", "b"}, {"D", ""}, {"E", "#c"}}},
      {"A=x=y:z \\t 'q' \"w\"", {{"A", "x=y:z \\t 'q' \"w\""}}},
      // Single quotes: literal, across lines, ended by a quote without a backslash before it.
      {"A='a\\nb $B # c'\nB='x\ny'\nC='it\\'s'\nD=''",
       {{"A", "a\\nb $B # c"}, {"B", "x\ny"}, {"C", "it\\'s"}, {"D", ""}}},
      // Double quotes: \n and \r, other backslashes dropped except before "$".
      {"A=\"a\\nb\\rc\\td\\\\e\\\"f\"", {{"A", "a\nb\rctd\\e\"f"}}},
      {"A=\"l1\nl2\" # after\nB=\"x\"C=1", {{"A", "l1\nl2"}, {"B", "x"}, {"C", "1"}}},
      {"A=\"line\r\nend\"", {{"A", "line\nend"}}},
      // Expansion from keys defined earlier in the same text, never the environment.
      {"A=1\nB=$A-${A}\nC=\"[$B]\"\nD='$A'\nE=$HOME$PATH",
       {{"A", "1"}, {"B", "1-1"}, {"C", "[1-1]"}, {"D", "$A"}, {"E", ""}}},
      {"A_1=x\nB=$A_1y ${A_1}y $A_1_ $a ${a} $ ${A_1 $\nC=\"$A_1\"",
       {{"A_1", "x"}, {"B", "xy xy  $a ${a} $ ${A_1 $"}, {"C", "x"}}},
      {"A=1\nB=\\$A \\${A}\nC=\"\\$A\"", {{"A", "1"}, {"B", "$A ${A}"}, {"C", "$A"}}},
      {"A=$A\nA=2\nB=$A\nA=3", {{"A", "3"}, {"B", "2"}}},
  };
  for (const auto& c : cases) {
    auto got = dotenv::Parse(c.text);
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(DotenvParse, Errors) {
  struct Case {
    std::string text, want;
  };
  // A bad name is reported with its statement up to the end of the text, escaped, which is why
  // "A\nB=1" shows the next line too. An unterminated quote is reported with the raw text from
  // that quote on.
  const std::vector<Case> cases = {
      {"GOOD=1\nBAD-KEY=2\n", "unexpected character \"-\" in variable name near \"BAD-KEY=2\\n\""},
      {"A B=1", "unexpected character \"B\" in variable name near \"A B=1\""},
      {"=1", "unexpected character \"=\" in variable name near \"=1\""},
      {"A\nB=1", "unexpected character \"\\n\" in variable name near \"A\\nB=1\""},
      {"A", "unexpected end of input in variable name near \"A\""},
      {"A='open\nB=2", "unterminated quoted value 'open\nB=2"},
      {"A=\"x\\\"", "unterminated quoted value \"x\\\""},
  };
  for (const auto& c : cases) {
    auto got = dotenv::Parse(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

// Found by fuzzing: each X=$X$X doubles X, so a few hundred lines asked for unbounded memory.
TEST(DotenvParse, ReferencesAddAtMostOneMebibyte) {
  // Line i makes X twice as long and so adds 2^i bytes; n lines add 2^(n+1) - 2 in total.
  auto doublings = [](int n) {
    std::string text = "X=x\n";
    for (int i = 0; i < n; ++i) text += "X=$X${X}\n";
    return text;
  };
  auto fits = dotenv::Parse(doublings(19));  // adds 2^20 - 2 bytes
  ASSERT_TRUE(fits.has_value()) << fits.error().Message();
  EXPECT_EQ(fits->at(0).second.size(), 1u << 19);

  // 20 lines would add 2^21 - 2 bytes, past the limit of 2^20. 500 lines could never be held in
  // memory, so that case ends only if parsing stops early.
  for (int n : {20, 500}) {
    auto got = dotenv::Parse(doublings(n));
    ASSERT_FALSE(got.has_value()) << n;
    EXPECT_TRUE(got.error().Is(dotenv::ErrExpansionTooLarge)) << got.error().Message();
  }
}

// The process id in the path keeps test processes running at the same time apart. SetUp creates no
// file, so a test that needs one calls Write first.
class DotenvLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("dotenv_test_" + std::to_string(getpid()));
    for (const char* k : kKeys) unsetenv(k);
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    for (const char* k : kKeys) unsetenv(k);
  }
  // The stream is a temporary: it is flushed and closed at the end of the statement, before Load
  // opens the file.
  void Write(std::string_view text) { std::ofstream(path_) << text; }
  // Keeps a variable that is unset (nullopt) apart from one set to "".
  static std::optional<std::string> Env(const char* k) {
    const char* v = std::getenv(k);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }

  static constexpr const char* kKeys[] = {"NPS_DOTENV_A", "NPS_DOTENV_B", "NPS_DOTENV_C"};
  std::filesystem::path path_;
};

// A variable set to "" counts as present and is not replaced. C expands to "c file" although the
// environment keeps B as "env", since references read the values in the text.
TEST_F(DotenvLoad, AddsOnlyMissingKeys) {
  setenv("NPS_DOTENV_A", "", 1);
  setenv("NPS_DOTENV_B", "env", 1);
  Write("NPS_DOTENV_A=file\nNPS_DOTENV_B=file\nNPS_DOTENV_C=\"c $NPS_DOTENV_B\"\n");
  dotenv::Load(path_.string());
  EXPECT_EQ(Env("NPS_DOTENV_A"), "");
  EXPECT_EQ(Env("NPS_DOTENV_B"), "env");
  EXPECT_EQ(Env("NPS_DOTENV_C"), "c file");
}

TEST_F(DotenvLoad, MissingOrInvalidFileChangesNothing) {
  dotenv::Load(path_.string());
  // The first line is valid and the second is not; A must stay unset, so a file is applied whole
  // or not at all.
  Write("NPS_DOTENV_A=1\nNPS_DOTENV-B=2\n");
  dotenv::Load(path_.string());
  EXPECT_EQ(Env("NPS_DOTENV_A"), std::nullopt);
}

}  // namespace
