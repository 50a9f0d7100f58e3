/*
 * Deflates a whole string in memory with one zlib call and returns it in gzip form.
 */
#include "support/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace kavrint::testing {

std::string Gzip(const std::string& text) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  // Adding 16 to MAX_WBITS selects a gzip wrapper instead of a zlib one.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound covers incompressible input, letting one Z_FINISH call complete.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace kavrint::testing
