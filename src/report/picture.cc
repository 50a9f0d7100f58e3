#include "report/picture.h"

#include <optional>

#include "tally/number_text.h"

namespace kavrint {
namespace {

std::string Fit(std::string body, size_t width) {
  if (body.size() <= width) return std::string(width - body.size(), ' ') + body;
  if (width == 0) return {};
  return "%" + body.substr(body.size() - (width - 1));
}

// A text that is not a number: the word itself, its minus sign kept.
std::string WordOf(std::string_view number_text) {
  size_t first = number_text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = number_text.find_last_not_of(' ');
  return std::string(number_text.substr(first, last - first + 1));
}

// Adds one to the decimal `digits` (carrying, and growing by a digit on 9...9).
void AddOne(std::string& digits) {
  size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[i - 1];
  }
}

// `digits` x 10^shift scaled to whole units: zeros appended for a positive shift; for a
// negative one the last -shift digits dropped, rounded half up on the first dropped.
void ScaleRoundingHalfUp(std::string& digits, int shift) {
  if (shift >= 0) {
    digits.append(static_cast<size_t>(shift), '0');
    return;
  }
  const size_t dropped = static_cast<size_t>(-shift);
  if (dropped >= digits.size() + 1) {
    digits = "0";
    return;
  }
  const bool round_up = digits[digits.size() - dropped] >= '5';
  digits.resize(digits.size() - dropped);
  if (digits.empty()) digits = "0";
  if (round_up) AddOne(digits);
}

// Leading zeros off, but at least `keep` digits (zeros put in front where fewer).
void KeepDigits(std::string& digits, size_t keep) {
  size_t zeros = 0;
  while (digits.size() - zeros > keep && digits[zeros] == '0') ++zeros;
  digits.erase(0, zeros);
  if (digits.size() < keep) digits.insert(0, keep - digits.size(), '0');
}

}  // namespace

std::string FormatPicture(std::string_view number_text, std::string_view picture) {
  const size_t width = picture.size();
  const size_t dot = picture.find('.');
  const size_t decimals = dot == std::string_view::npos ? 0 : width - dot - 1;

  std::optional<NumberTextValue> value = ParseNumberText(number_text);
  if (!value) return Fit(WordOf(number_text), width);

  // The digits of the value in whole units of the picture's last decimal place, with the
  // decimals and one integer digit at least.
  std::string& digits = value->digits;
  ScaleRoundingHalfUp(digits, value->exponent + static_cast<int>(decimals));
  KeepDigits(digits, decimals + 1);

  std::string body = digits.substr(0, digits.size() - decimals);
  if (dot != std::string_view::npos) {
    body += '.';
    body += digits.substr(digits.size() - decimals);
  }
  if (value->negative) body.insert(body.begin(), '-');
  return Fit(std::move(body), width);
}

}  // namespace kavrint
