// Writes the meta-model's own payload to the file named by its argument and
// prints the payload's fingerprint: the project that the consumer test opens
// from outside the tree.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "internal/rt/metadata.h"
#include "tests/support/payload.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: metapayload FILE\n";
    return 2;
  }
  const std::vector<std::uint8_t> payload = zarvo::testing::keldaPayload();
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  std::cout << zarvo::rt::Fingerprint(payload) << "\n";
  return 0;
}
