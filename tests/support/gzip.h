// Compressing test data as gzip does, for the tests of gzip-compressed logs.
#ifndef KAVRINT_TESTS_SUPPORT_GZIP_H_
#define KAVRINT_TESTS_SUPPORT_GZIP_H_

#include <string>

namespace kavrint::testing {

// `text` as one gzip member.
std::string Gzip(const std::string& text);

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_GZIP_H_
