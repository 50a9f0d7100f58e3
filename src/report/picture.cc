#include "report/picture.h"

#include <algorithm>
#include <optional>

namespace kavrint {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number text read exactly: value = digits x 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits;  // at least one digit
  int exponent = 0;
};

std::optional<Decimal> ParseNumberText(std::string_view text) {
  Decimal d;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
  bool dot = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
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
    bool minus = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) minus = text[i++] == '-';
    int power = 0;
    size_t start = i;
    for (; i < text.size() && IsDigit(text[i]) && power < 10000; ++i)
      power = power * 10 + (text[i] - '0');
    if (i == start) return std::nullopt;
    d.exponent += minus ? -power : power;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return std::nullopt;
  return d;
}

std::string Fit(std::string body, size_t width) {
  if (body.size() <= width) return std::string(width - body.size(), ' ') + body;
  if (width == 0) return {};
  return "%" + body.substr(body.size() - (width - 1));
}

}  // namespace

std::string FormatPicture(std::string_view number_text, std::string_view picture) {
  const size_t width = picture.size();
  const size_t dot = picture.find('.');
  const int decimals = dot == std::string_view::npos ? 0 : static_cast<int>(width - dot - 1);

  std::optional<Decimal> value = ParseNumberText(number_text);
  if (!value) {
    // Not a number: the word itself, its minus sign kept.
    size_t first = number_text.find_first_not_of(' ');
    size_t last = number_text.find_last_not_of(' ');
    std::string word = first == std::string_view::npos
                           ? std::string()
                           : std::string(number_text.substr(first, last - first + 1));
    return Fit(word, width);
  }

  // The digits of the value scaled to whole units of the last decimal place, rounded
  // half up on the first dropped digit.
  std::string& digits = value->digits;
  const int shift = value->exponent + decimals;  // power of ten of the last digit, scaled
  if (shift >= 0) {
    digits.append(static_cast<size_t>(shift), '0');
  } else {
    size_t dropped = static_cast<size_t>(-shift);
    bool round_up = false;
    if (dropped >= digits.size() + 1) {
      digits = "0";
    } else {
      round_up = digits[digits.size() - dropped] >= '5';
      digits.resize(digits.size() - dropped);
      if (digits.empty()) digits = "0";
    }
    if (round_up) {
      size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits.insert(digits.begin(), '1');
      } else {
        ++digits[i - 1];
      }
    }
  }
  // Leading zeros off, but keep the decimals and one integer digit.
  const size_t keep = static_cast<size_t>(decimals) + 1;
  size_t zeros = 0;
  while (digits.size() - zeros > keep && digits[zeros] == '0') ++zeros;
  digits.erase(0, zeros);
  if (digits.size() < keep) digits.insert(0, keep - digits.size(), '0');

  std::string body = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  if (dot != std::string_view::npos) {
    body += '.';
    body += digits.substr(digits.size() - static_cast<size_t>(decimals));
  }
  if (value->negative) body.insert(body.begin(), '-');
  return Fit(std::move(body), width);
}

}  // namespace kavrint
