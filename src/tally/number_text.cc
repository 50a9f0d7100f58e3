#include "tally/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kavrint {

void AppendNumberText(int64_t value, std::string* out) {
  out->push_back(value < 0 ? '-' : ' ');
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) out->push_back(digits[--n]);
}

std::string NumberText(int64_t value) {
  std::string text;
  AppendNumberText(value, &text);
  return text;
}

std::string NumberText(float value) {
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : " Inf";
  if (value == 0.0f) return " 0";
  std::string text(1, std::signbit(value) ? '-' : ' ');

  // Every single is exactly a decimal fraction of at most about 110 significant digits;
  // printing that many gives its exact value, which is then rounded half up by hand
  // (printf itself would round ties to even).
  char exact[160];
  std::snprintf(exact, sizeof exact, "%.120e", std::fabs(static_cast<double>(value)));
  std::string all;  // every significant digit
  const char* p = exact;
  for (; *p != 'e'; ++p) {
    if (*p != '.') all.push_back(*p);
  }
  int first_exponent = std::atoi(p + 1);  // power of ten of the first digit

  std::string digits = all.substr(0, 7);
  if (all.size() > 7 && all[7] >= '5') {
    int i = 6;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      digits = "1000000";
      ++first_exponent;
    } else {
      ++digits[static_cast<size_t>(i)];
    }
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

}  // namespace kavrint
