// ed25519-check reads lines "public_key message signature" (three hexadecimal fields) from
// standard input and prints 1 for each signature that plain Ed25519 verification accepts and
// 0 for each it rejects. A line that is not three hexadecimal fields, or whose key is not 32
// bytes, is reported on standard error and ends the program with status 1.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ed25519/ed25519.h"

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::optional<std::vector<uint8_t>> decodeHex(const std::string& s) {
  if (s.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<uint8_t> out(s.size() / 2);
  for (size_t i = 0; i < out.size(); i++) {
    const int hi = hexDigit(s[2 * i]), lo = hexDigit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      return std::nullopt;
    }
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  for (long n = 1; std::getline(std::cin, line); n++) {
    std::istringstream in(line);
    std::string f[3], extra;
    // An empty message may be written as "-" to keep three fields.
    if (!(in >> f[0] >> f[1] >> f[2]) || (in >> extra)) {
      std::cerr << "ed25519-check: line " << n << ": want three fields\n";
      return 1;
    }
    if (f[1] == "-") {
      f[1].clear();
    }
    std::optional<std::vector<uint8_t>> v[3];
    for (int i = 0; i < 3; i++) {
      v[i] = decodeHex(f[i]);
      if (!v[i]) {
        std::cerr << "ed25519-check: line " << n << ": field " << i + 1 << " is not hexadecimal\n";
        return 1;
      }
    }
    if (v[0]->size() != vorla::ed25519::PublicKeySize) {
      std::cerr << "ed25519-check: line " << n << ": public key is not 32 bytes\n";
      return 1;
    }
    std::cout << (vorla::ed25519::Verify(*v[0], *v[1], *v[2]) ? "1\n" : "0\n");
  }
  return 0;
}
