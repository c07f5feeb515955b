#include "common/uuid.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// The version nibble becomes 4 and the variant bits 10 whatever the random bytes held there.
TEST(UuidV4Text, SetsVersionAndVariantAndKeepsTheOtherBits) {
  std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(uuid_v4_text(zeros), "00000000-0000-4000-8000-000000000000");
  std::array<std::uint8_t, 16> ones{};
  ones.fill(0xff);
  EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  std::array<std::uint8_t, 16> counting{};
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(uuid_v4_text(counting), "00112233-4455-4677-8899-aabbccddeeff");
}

}  // namespace
}  // namespace tessarin
