/*
 * Checks that errors::Error::Is finds a sentinel by identity anywhere along a chain of causes, and
 * that Wrap adds a prefix to the message while Cause still leads to the wrapped error.
 */
#include "lib/errors/error.hpp"

#include <gtest/gtest.h>

namespace {

const errors::Error ErrA = errors::Error::Sentinel("a went wrong");
const errors::Error ErrB = errors::Error::Sentinel("b went wrong");

}  // namespace

TEST(Error, SentinelsMatchByIdentityNotText) {
  const errors::Error same_text("a went wrong");
  const errors::Error copy = ErrA;
  EXPECT_TRUE(copy.Is(ErrA));
  EXPECT_FALSE(copy.Is(ErrB));
  EXPECT_FALSE(same_text.Is(ErrA));
  EXPECT_FALSE(ErrA.Is(same_text));  // a plain error is never a target
  EXPECT_FALSE(same_text.Is(same_text));
  // Each call to Sentinel makes a new identity, even for equal text.
  EXPECT_FALSE(errors::Error::Sentinel("x").Is(errors::Error::Sentinel("x")));
}

TEST(Error, WrapPrefixesTheMessageAndKeepsTheChain) {
  const errors::Error once = ErrA.Wrap("load");
  const errors::Error twice = once.Wrap("start");
  EXPECT_EQ(twice.Message(), "start: load: a went wrong");
  EXPECT_TRUE(twice.Is(ErrA));
  EXPECT_FALSE(twice.Is(ErrB));
  // The chain has three links, "start: load: ...", "load: ..." and ErrA, which has no cause. Each
  // link is asserted non-null before it is followed.
  ASSERT_NE(twice.Cause(), nullptr);
  EXPECT_EQ(twice.Cause()->Message(), "load: a went wrong");
  ASSERT_NE(twice.Cause()->Cause(), nullptr);
  EXPECT_TRUE(twice.Cause()->Cause()->Is(ErrA));
  EXPECT_EQ(twice.Cause()->Cause()->Cause(), nullptr);
  EXPECT_EQ(ErrA.Cause(), nullptr);
  EXPECT_FALSE(errors::Error("plain").Wrap("ctx").Is(ErrA));
}
