// The encodings of the Encoding Standard and the labels that name them, for reading pages.
#pragma once

#include <span>
#include <string_view>

namespace tessarin::http {

enum class PageEncoding {
  kBig5,
  kEucJp,
  kEucKr,
  kGb18030,
  kGbk,
  kIbm866,
  kIso2022Jp,
  kIso885910,
  kIso885913,
  kIso885914,
  kIso885915,
  kIso885916,
  kIso88592,
  kIso88593,
  kIso88594,
  kIso88595,
  kIso88596,
  kIso88597,
  kIso88598,
  kIso88598I,
  kKoi8R,
  kKoi8U,
  kMacintosh,
  kReplacement,
  kShiftJis,
  kUtf16be,
  kUtf16le,
  kUtf8,
  kWindows1250,
  kWindows1251,
  kWindows1252,
  kWindows1253,
  kWindows1254,
  kWindows1255,
  kWindows1256,
  kWindows1257,
  kWindows1258,
  kWindows874,
  kXMacCyrillic,
  kXUserDefined,
};

struct EncodingLabel {
  std::string_view label;  // lower case
  PageEncoding encoding;
};

// Every label, sorted (byte order).
std::span<const EncodingLabel> encoding_labels();

}  // namespace tessarin::http
