#include "tally/number_text.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace kavrint {

void AppendNumberText(int64_t value, std::string* out) {
  // Built backwards in a local buffer and appended at once: this runs once per session.
  char text[24];
  char* p = text + sizeof text;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  *--p = value < 0 ? '-' : ' ';
  out->append(p, static_cast<size_t>(text + sizeof text - p));
}

std::string NumberText(int64_t value) {
  std::string text;
  AppendNumberText(value, &text);
  return text;
}

namespace {

// The magnitude rounded half up to 7 significant digits: every single is exactly a
// decimal fraction of at most about 110 significant digits; printing that many gives its
// exact value, which is then rounded by hand (printf itself would round ties to even).
void SevenDigitsExact(float magnitude, std::string* digits, int* first_exponent) {
  char exact[160];
  std::snprintf(exact, sizeof exact, "%.120e", static_cast<double>(magnitude));
  std::string all;  // every significant digit
  const char* p = exact;
  for (; *p != 'e'; ++p) {
    if (*p != '.') all.push_back(*p);
  }
  *first_exponent = std::atoi(p + 1);
  *digits = all.substr(0, 7);
  if (all.size() > 7 && all[7] >= '5') {
    int i = 6;
    while (i >= 0 && (*digits)[static_cast<size_t>(i)] == '9')
      (*digits)[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      *digits = "1000000";
      ++*first_exponent;
    } else {
      ++(*digits)[static_cast<size_t>(i)];
    }
  }
}

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 Wide;

// floor(m * 2^q * 10^s) in 128 bits, or false where it might not fit.
bool ScaledFloor(uint64_t m, int q, int s, Wide* out) {
  if (q > 60 || q < -100 || s > 30 || s < -30) return false;
  Wide ten = 1;
  for (int i = 0; i < (s < 0 ? -s : s); ++i) ten *= 10;
  Wide value = m;
  if (q >= 0) value <<= q;
  if (s >= 0) {
    value *= ten;  // below 2^24 * 2^60 * 10^30 only when q and s are not both large
  } else {
    value /= ten;  // floor of a quotient of the exact product
  }
  if (q < 0) value >>= -q;
  *out = value;
  return true;
}

// The same as SevenDigitsExact for the usual magnitudes, with integer arithmetic: the
// first eight significant digits, exactly, decide the rounding of the seventh. False
// (nothing set) outside the range where the products fit.
constexpr uint64_t kTenTo[] = {1,           10,           100,          1000,      10000,
                               100000,      1000000,      10000000,     100000000, 1000000000,
                               10000000000, 100000000000, 1000000000000};

bool SevenDigitsNumber(float magnitude, uint32_t* seven_digits, int* first_exponent) {
  // magnitude = m * 2^q exactly, m of 24 bits: from the bits of a normal single, by
  // frexp for the subnormal ones.
  const uint32_t bits = std::bit_cast<uint32_t>(magnitude);
  const int biased = static_cast<int>(bits >> 23);
  uint64_t m;
  int q;
  if (biased != 0) {
    m = (bits & 0x7FFFFFu) | 0x800000u;
    q = biased - 150;
  } else {
    int binary_exponent;
    const float fraction = std::frexp(magnitude, &binary_exponent);  // [0.5, 1) * 2^e
    m = static_cast<uint64_t>(std::ldexp(fraction, 24));
    q = binary_exponent - 24;
  }
  // The power of ten of the first digit, first guessed from the binary exponent
  // (floor((q + 23) log10 2), one below the truth at most); the attempts correct it.
  int exponent = ((q + 23) * 78913) >> 18;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int s = 7 - exponent;
    // Products of a right shift and a scale up would need more bits: both large is refused.
    if (q > 0 && s > 0) return false;
    Wide eight;
    if (q <= 0 && q > -64 && s >= 0 && s < static_cast<int>(std::size(kTenTo))) {
      eight = (m * kTenTo[s]) >> -q;  // below 2^24 * 10^12 < 2^64: exact in 64 bits
    } else if (!ScaledFloor(m, q, s, &eight)) {
      return false;
    }
    if (eight < 10000000) {
      --exponent;
      continue;
    }
    if (eight >= 100000000) {
      ++exponent;
      continue;
    }
    uint64_t seven = static_cast<uint64_t>(eight / 10);
    if (static_cast<uint64_t>(eight % 10) >= 5) ++seven;
    if (seven == 10000000) {
      seven = 1000000;
      ++exponent;
    }
    *seven_digits = static_cast<uint32_t>(seven);
    *first_exponent = exponent;
    return true;
  }
  return false;
}

bool SevenDigitsFast(float magnitude, std::string* digits, int* first_exponent) {
  uint32_t seven;
  if (!SevenDigitsNumber(magnitude, &seven, first_exponent)) return false;
  *digits = std::to_string(seven);
  return true;
}
#else
// Targets without 128-bit integers (i386, armhf) take the exact decimal path always.
bool SevenDigitsNumber(float, uint32_t*, int*) { return false; }
bool SevenDigitsFast(float, std::string*, int*) { return false; }
#endif

}  // namespace

bool SevenSignificantDigits(float magnitude, uint32_t* digits, int* first_exponent) {
  return SevenDigitsNumber(magnitude, digits, first_exponent);
}

std::string NumberText(float value) {
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : " Inf";
  if (value == 0.0f) return " 0";
  std::string text(1, std::signbit(value) ? '-' : ' ');

  std::string digits;
  int first_exponent;  // power of ten of the first digit
  if (!SevenDigitsFast(std::fabs(value), &digits, &first_exponent)) {
    SevenDigitsExact(std::fabs(value), &digits, &first_exponent);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  const int last_exponent = first_exponent - (n - 1);  // power of ten of the last digit

  if (last_exponent >= -7 && last_exponent <= 7 && n + last_exponent <= 7) {
    if (last_exponent >= 0) {
      text += digits;
      text.append(static_cast<size_t>(last_exponent), '0');
    } else {
      int integer_digits = n + last_exponent;
      if (integer_digits > 0) {
        text += digits.substr(0, static_cast<size_t>(integer_digits));
        text += '.';
        text += digits.substr(static_cast<size_t>(integer_digits));
      } else {
        text += '.';
        text.append(static_cast<size_t>(-integer_digits), '0');
        text += digits;
      }
    }
    return text;
  }
  text += digits[0];
  if (n > 1) {
    text += '.';
    text += digits.substr(1);
  }
  text += 'E';
  text += first_exponent < 0 ? '-' : '+';
  int magnitude = std::abs(first_exponent);
  text += static_cast<char>('0' + magnitude / 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the exponent after "E" at `*i`; false when no digit follows. The value stops
// growing at 10000, far past any exponent of a single.
bool ReadExponent(std::string_view text, size_t* i, int* exponent) {
  bool minus = false;
  if (*i < text.size() && (text[*i] == '-' || text[*i] == '+')) minus = text[(*i)++] == '-';
  int power = 0;
  const size_t start = *i;
  for (; *i < text.size() && IsDigit(text[*i]) && power < 10000; ++*i) {
    power = power * 10 + (text[*i] - '0');
  }
  if (*i == start) return false;
  *exponent += minus ? -power : power;
  return true;
}

}  // namespace

std::optional<NumberTextValue> ParseNumberText(std::string_view text) {
  NumberTextValue d;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
  bool dot = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      d.digits.push_back(c);
      if (dot) --d.exponent;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (d.digits.empty()) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (!ReadExponent(text, &i, &d.exponent)) return std::nullopt;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return std::nullopt;
  return d;
}

}  // namespace kavrint
