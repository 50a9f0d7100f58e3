// Numbers to text and into report fields: a single from any four bytes (NaN, infinities
// and subnormals included) and a 64-bit integer. NumberText must read back as the value
// rounded to 7 significant digits; FormatPicture of that text must fill its picture
// exactly and show the text's value rounded to the picture's decimals.
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "fuzz_support.h"
#include "report/picture.h"
#include "tally/number_text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a number text, which must be consumed whole.
double ParseWhole(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  FUZZ_CHECK(end == text.c_str() + text.size());
  return value;
}

// The text's shape: a sign position, then "d[.ddd]E+dd" or fixed digits with at most one
// "." and no trailing zero after it. Returns the number of significant digits.
int CheckShape(const std::string& text) {
  FUZZ_CHECK(text.size() >= 2 && text.size() <= 13);
  FUZZ_CHECK(text[0] == ' ' || text[0] == '-');
  std::string_view body(text);
  body.remove_prefix(1);
  const size_t e = body.find('E');
  std::string_view mantissa = body.substr(0, e);
  if (e != std::string_view::npos) {
    std::string_view exponent = body.substr(e + 1);
    FUZZ_CHECK(exponent.size() == 3 && (exponent[0] == '+' || exponent[0] == '-'));
    FUZZ_CHECK(IsDigit(exponent[1]) && IsDigit(exponent[2]));
    FUZZ_CHECK(IsDigit(mantissa[0]) && mantissa[0] != '0');
    FUZZ_CHECK(mantissa.size() == 1 || (mantissa[1] == '.' && mantissa.size() > 2));
  }
  const size_t dot = mantissa.find('.');
  if (dot != std::string_view::npos) {
    FUZZ_CHECK(mantissa.find('.', dot + 1) == std::string_view::npos);
    FUZZ_CHECK(mantissa.back() != '0' && mantissa.back() != '.');
  }
  int significant = 0;
  bool leading = true;
  for (char c : mantissa) {
    if (c == '.') continue;
    FUZZ_CHECK(IsDigit(c));
    if (c != '0') leading = false;
    if (!leading) ++significant;
  }
  if (dot == std::string_view::npos && e == std::string_view::npos) {
    FUZZ_CHECK(mantissa.size() == 1 || mantissa[0] != '0');
  }
  // The digits without the zeros around them (n of them) and the power of ten of the
  // last one (last): the fixed form is used exactly when -7 <= last <= 7 and n + last <= 7.
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return significant;  // zero
  size_t trailing = 0;
  while (digits[digits.size() - 1 - trailing] == '0') ++trailing;
  const int n = static_cast<int>(digits.size() - first - trailing);
  int last;
  if (e == std::string_view::npos) {
    const int decimals =
        dot == std::string_view::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
    last = static_cast<int>(trailing) - decimals;
  } else {
    const int exponent = (body[e + 2] - '0') * 10 + (body[e + 3] - '0');
    last = (body[e + 1] == '-' ? -exponent : exponent) - (n - 1);
    FUZZ_CHECK(trailing == 0);
  }
  const bool fixed = last >= -7 && last <= 7 && n + last <= 7;
  FUZZ_CHECK(fixed == (e == std::string_view::npos));
  return significant;
}

void CheckFloatText(float f, const std::string& text) {
  if (std::isnan(f)) {
    FUZZ_CHECK(text == " NaN");
    return;
  }
  if (std::isinf(f)) {
    FUZZ_CHECK(text == (f < 0 ? "-Inf" : " Inf"));
    return;
  }
  if (f == 0.0f) {
    FUZZ_CHECK(text == " 0");
    return;
  }
  FUZZ_CHECK((text[0] == '-') == std::signbit(f));
  FUZZ_CHECK(CheckShape(text) <= 7);
  const double value = ParseWhole(text);
  const double exact = static_cast<double>(f);
  // The unit of the 7th significant digit. "%.8e" may only round the exponent up, which
  // makes the check looser, never wrongly strict.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.8e", std::fabs(exact));
  const int decade = std::atoi(std::strchr(buffer, 'e') + 1);
  const double unit = std::pow(10.0, decade - 6);
  // Ties are exact in the single but not in the parsed double: allow its rounding error.
  FUZZ_CHECK(std::fabs(value - exact) <= 0.5 * unit + 1e-15 * std::fabs(exact));
}

// A picture from two bytes: 1 to 12 "#", then nothing or "." and 1 to 4 "#".
std::string MakePicture(uint8_t a, uint8_t b) {
  std::string picture(1 + a % 12, '#');
  if (b % 5 != 0) picture += "." + std::string(b % 5, '#');
  return picture;
}

void CheckPicture(const std::string& text, const std::string& picture) {
  const std::string field = kavrint::FormatPicture(text, picture);
  FUZZ_CHECK(field.size() == picture.size());
  if (field[0] == '%') return;  // too wide: only the rightmost characters are shown
  const size_t first = field.find_first_not_of(' ');
  FUZZ_CHECK(first != std::string::npos);
  const std::string shown = field.substr(first);
  if (text == " NaN" || text == " Inf" || text == "-Inf") {
    FUZZ_CHECK(shown == text.substr(text[0] == ' ' ? 1 : 0));
    return;
  }
  const size_t dot = picture.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(picture.size() - dot - 1);
  const size_t shown_dot = shown.find('.');
  FUZZ_CHECK(decimals == 0 ? shown_dot == std::string::npos
                           : shown_dot == shown.size() - static_cast<size_t>(decimals) - 1);
  const bool negative = text[0] == '-';
  FUZZ_CHECK((shown[0] == '-') == negative);
  const std::string digits = shown.substr(negative ? 1 : 0);
  FUZZ_CHECK(!digits.empty() && IsDigit(digits[0]));
  FUZZ_CHECK(digits[0] != '0' || digits.size() == 1 || digits[1] == '.');
  const double value = ParseWhole(text);
  const double rounded = ParseWhole(shown);
  const double step = std::pow(10.0, -decimals);
  FUZZ_CHECK(std::fabs(std::fabs(rounded) - std::fabs(value)) <=
             0.5 * step + 1e-9 * std::fabs(value));
}

constexpr const char* kReportPictures[] = {kavrint::kMinutesPicture, kavrint::kPeriodsPicture,
                                           kavrint::kTotalPicture, kavrint::kPeriodsTotalPicture};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  fuzz::InputReader in(data, size);
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(in.Byte()) << (8 * i);
  const float f = std::bit_cast<float>(bits);
  const std::string text = NumberText(f);
  CheckFloatText(f, text);

  uint64_t raw = 0;
  for (int i = 0; i < 8; ++i) raw |= static_cast<uint64_t>(in.Byte()) << (8 * i);
  const int64_t n = static_cast<int64_t>(raw);
  const std::string integer_text = NumberText(n);
  FUZZ_CHECK(integer_text[0] == (n < 0 ? '-' : ' '));
  FUZZ_CHECK(integer_text.size() == 2 || integer_text[1] != '0');
  FUZZ_CHECK(std::strtoll(integer_text.c_str(), nullptr, 10) == n);
  std::string appended = "x";
  AppendNumberText(n, &appended);
  FUZZ_CHECK(appended == "x" + integer_text);

  const std::string picture = MakePicture(in.Byte(), in.Byte());
  for (const std::string& t : {text, integer_text}) {
    CheckPicture(t, picture);
    for (const char* p : kReportPictures) CheckPicture(t, p);
  }
  // Any other text (a damaged or foreign field) still fills the picture exactly.
  const std::string_view other = in.Rest();
  FUZZ_CHECK(FormatPicture(other, picture).size() == picture.size());
  for (const char* p : kReportPictures)
    FUZZ_CHECK(FormatPicture(other, p).size() == std::strlen(p));
  return 0;
}
