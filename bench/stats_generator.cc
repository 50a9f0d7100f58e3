// Writes a statistics file (KVRTSTAT.DAT) of one record per line of a node list, for the
// benchmarks of a run against many records.
//
//   kavrint_stats_generator NODE_LIST OUTPUT [RECORDS]
//
// Record i is the i-th node of the list (the first RECORDS lines, default all) with 3
// periods, 1.5 minutes now and 4.5 in all.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tally/stat_record.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s NODE_LIST OUTPUT [RECORDS]\n", argv[0]);
    return 2;
  }
  const long long limit = argc > 3 ? std::atoll(argv[3]) : -1;
  std::ifstream list(argv[1]);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!list || out == nullptr) {
    std::perror(argc > 2 ? argv[2] : argv[1]);
    return 1;
  }
  std::string node;
  std::string bytes;
  for (long long n = 0; (limit < 0 || n < limit) && std::getline(list, node); ++n) {
    kavrint::MakeStatRecord(node, 1.5f, 3, 4.5f, 1.5f).EncodeTo(&bytes);
    if (bytes.size() >= (1u << 20)) {
      if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return 1;
      bytes.clear();
    }
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
