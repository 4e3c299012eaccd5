#include "internal/db/uuid.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "internal/db/pool.hpp"

namespace {

using namespace std::string_literals;

struct Case {
  std::string text;
  bool uuid;
};

// Every form PostgreSQL's uuid input takes, and near misses of each.
const Case kCases[] = {
    {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", true},
    {"A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11", true},
    {"{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}", true},
    {"a0eebc999c0b4ef8bb6d6bb9bd380a11", true},
    {"a0ee-bc99-9c0b-4ef8-bb6d-6bb9-bd38-0a11", true},  // a "-" after any group of four
    {"{a0eebc99-9c0b4ef8-bb6d6bb9-bd380a11}", true},
    {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1", false},  // 31 digits
    {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a111", false},
    {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11-", false},  // not after the last group
    {"-a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", false},
    {"a0eeb-c99-9c0b-4ef8-bb6d-6bb9bd380a11", false},
    {"a0eebc99--9c0b-4ef8-bb6d-6bb9bd380a11", false},
    {"{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", false},
    {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}", false},
    {"{}", false},
    {"{", false},
    {" a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", false},
    {"g0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", false},
    {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11\0x"s, false},
    {"abc", false},
    {"", false},
};

TEST(IsUUID, AcceptsThePostgreSQLForms) {
  for (const auto& c : kCases) EXPECT_EQ(db::IsUUID(c.text), c.uuid) << c.text;
}

// Of those, only the form the database writes is canonical.
TEST(IsUUID, CanonicalIsOnlyTheFormTheDatabaseWrites) {
  for (const auto& c : kCases) {
    EXPECT_EQ(db::IsCanonicalUUID(c.text), c.text == "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")
        << c.text;
  }
}

// The rule must match the server's: an id it refuses but the database takes would make a
// real record unreachable.
TEST(IsUUID, AgreesWithTheDatabase) {
  const char* url = std::getenv("NPS_TEST_DATABASE_URL");
  if (!url) GTEST_SKIP() << "NPS_TEST_DATABASE_URL is not set";
  auto pool = db::NewPool(ctx::Context(), url);
  ASSERT_TRUE(pool) << pool.error().Message();
  for (const auto& c : kCases) {
    if (c.text.find('\0') != std::string::npos) continue;  // libpq cannot carry it
    std::string back;
    auto ok = (*pool)->QueryRow(ctx::Context(), "SELECT $1::uuid::text", {c.text}).Scan(back);
    EXPECT_EQ(ok.has_value(), c.uuid) << c.text << ": " << (ok ? back : ok.error().Message());
  }
  (*pool)->Close();
}

}  // namespace
