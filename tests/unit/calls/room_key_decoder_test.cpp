#include "calls/room_key_decoder.h"

#include <gtest/gtest.h>

namespace tessarin::calls {
namespace {

TEST(RoomKeyDecoder, DecodesCanonicalText) {
  struct Case {
    const char* text;
    std::size_t length;
  };
  for (const Case& c : {Case{"", 0}, Case{"AQ==", 1}, Case{"AQI=", 2}, Case{"AQID", 3},
                        Case{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", 32}}) {
    auto decoded = decode_room_key_b64(c.text);
    ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error();
    EXPECT_EQ(decoded->size(), c.length) << c.text;
  }
  auto bytes = decode_room_key_b64("+/8=");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, (SecureBytes{0xFB, 0xFF}));
}

TEST(RoomKeyDecoder, ReportsTheFirstFaultWithTheDecodersMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {
           // URL-safe symbols are outside the standard alphabet.
           Case{"AB-_", "Invalid symbol 45, offset 2."},
           Case{"ABC_", "Invalid symbol 95, offset 3."},
           Case{"AAAA\n", "Invalid symbol 10, offset 4."},
           Case{" AAA", "Invalid symbol 32, offset 0."},
           // A lone trailing byte outside the alphabet is reported before earlier faults.
           Case{"-AAAAAAA\n", "Invalid symbol 10, offset 8."},
           // Padding inside the text, or too early in the last group.
           Case{"AA==AAAA", "Invalid symbol 61, offset 2."},
           Case{"====", "Invalid symbol 61, offset 0."},
           Case{"A===", "Invalid symbol 61, offset 1."},
           Case{"AB=C", "Invalid symbol 61, offset 2."},
           // Length and padding.
           Case{"A", "Invalid input length: 1"},
           Case{"AAAAA", "Invalid input length: 5"},
           Case{"AB", "Invalid padding"},
           Case{"ABC", "Invalid padding"},
           Case{"AB=", "Invalid padding"},
           Case{"AQ=", "Invalid padding"},
           Case{"AQI==", "Invalid symbol 61, offset 3."},
           // Bits past the last byte must be zero.
           Case{"AB==", "Invalid last symbol 66, offset 1."},
           Case{"AQJ=", "Invalid last symbol 74, offset 2."},
       }) {
    auto decoded = decode_room_key_b64(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace tessarin::calls
