/*
 * Checks files::ReadFile, the mapping from errno values to error kinds, and the ownership rules of
 * files::Fd. The file tests work in a directory of their own that the fixture creates and removes
 * with all it holds.
 */
#include "lib/files/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/files/fd.hpp"

namespace {

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/read_file_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

// Descriptor numbers are reused, so a false result proves a close only while nothing else has been
// opened since.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace

TEST_F(ReadFileTest, ReadsTheWholeFileBytesAsTheyAre) {
  const std::string big(200 * 1024, 'x');  // more than one read
  // The explicit length 5 keeps the bytes after the embedded NUL, where a plain literal would end
  // at "a".
  const std::string text = std::string("a\0b\r\n", 5) + big;
  auto got = files::ReadFile(Write("f", text));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, text);
  auto empty = files::ReadFile(Write("e", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST_F(ReadFileTest, ErrorsTellMissingFromOtherFailures) {
  Write("f", "x");
  // In order: no such name, a path through a regular file, a name too long to exist, and a NUL
  // inside the path. Cut at the NUL, the last one would name the existing file "f" and be read by
  // mistake.
  for (const std::string& path : {dir_ + "/missing", dir_ + "/f/below", std::string(5000, 'a'),
                                  dir_ + std::string("/f\0x", 4)}) {
    auto got = files::ReadFile(path);
    ASSERT_FALSE(got) << path;
    EXPECT_TRUE(got.error().Is(files::ErrNotFound)) << got.error().Message();
  }
  // A directory exists, so its failure must not look like a missing file.
  auto dir = files::ReadFile(dir_);
  ASSERT_FALSE(dir);
  EXPECT_FALSE(dir.error().Is(files::ErrNotFound));
  EXPECT_FALSE(dir.error().Is(files::ErrPermission));
}

TEST(FromErrno, NamesTheKindsCallersTellApart) {
  EXPECT_TRUE(files::FromErrno(ENOENT, "open x").Is(files::ErrNotFound));
  EXPECT_TRUE(files::FromErrno(ENOTDIR, "open x").Is(files::ErrNotFound));
  EXPECT_TRUE(files::FromErrno(EACCES, "open x").Is(files::ErrPermission));
  EXPECT_TRUE(files::FromErrno(EPERM, "open x").Is(files::ErrPermission));
  const errors::Error io = files::FromErrno(EIO, "read x");
  EXPECT_FALSE(io.Is(files::ErrNotFound));
  EXPECT_FALSE(io.Is(files::ErrPermission));
}

TEST_F(ReadFileTest, FdClosesOnceWhenMovedAndDestroyed) {
  auto opened = files::Fd::OpenRead(Write("f", "x"));
  ASSERT_TRUE(opened);
  const int raw = opened->Get();
  {
    files::Fd moved = std::move(*opened);
    EXPECT_EQ(opened->Get(), -1);
    EXPECT_EQ(moved.Get(), raw);
    // Opened while raw is still open, so the two numbers differ.
    files::Fd other = *files::Fd::OpenRead(dir_ + "/f");
    const int other_raw = other.Get();
    other = std::move(moved);  // closes what `other` held
    EXPECT_FALSE(IsOpen(other_raw));
    EXPECT_TRUE(IsOpen(raw));
  }
  // At the end of the block `other` owned raw and closed it; `moved` and `*opened` had already
  // given it up.
  EXPECT_FALSE(IsOpen(raw));
}
