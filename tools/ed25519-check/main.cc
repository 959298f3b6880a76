// ed25519-check reads lines "public_key message signature" (three hexadecimal fields) from
// standard input and prints 1 for each signature that plain Ed25519 verification accepts and
// 0 for each it rejects. A line that is not three hexadecimal fields, or whose key is not 32
// bytes, is reported on standard error and ends the program with status 1. It verifies in
// groups on the backend that VORLA_ED25519_BACKEND chooses, and names that backend on standard
// error ("backend: NAME") before it reads its input.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ed25519/ed25519.h"

namespace {

namespace ed = vorla::ed25519;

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

// Group is up to eight parsed lines, verified together.
struct Group {
  static constexpr size_t kSize = 8;
  std::vector<uint8_t> fields[kSize][3];
  size_t n = 0;

  void flush() {
    ed::VerifyItem items[kSize];
    bool ok[kSize];
    for (size_t i = 0; i < n; i++) {
      items[i] = {fields[i][0], fields[i][1], fields[i][2]};
    }
    ed::VerifyMany(std::span(items, n), std::span(ok, n));
    for (size_t i = 0; i < n; i++) {
      std::cout << (ok[i] ? "1\n" : "0\n");
    }
    n = 0;
  }
};

}  // namespace

int main() {
  const vorla::Result<ed::Backend> backend = ed::BackendFromEnvironment();
  if (!backend.ok()) {
    std::cerr << "ed25519-check: " << backend.error().Message() << "\n";
    return 1;
  }
  std::cerr << "backend: " << ed::BackendName(ed::ActiveBackend()) << std::endl;
  std::ios::sync_with_stdio(false);
  Group group;
  std::string line;
  for (long n = 1; std::getline(std::cin, line); n++) {
    std::istringstream in(line);
    std::string f[3], extra;
    // An empty message may be written as "-" to keep three fields.
    if (!(in >> f[0] >> f[1] >> f[2]) || (in >> extra)) {
      group.flush();
      std::cerr << "ed25519-check: line " << n << ": want three fields\n";
      return 1;
    }
    if (f[1] == "-") {
      f[1].clear();
    }
    for (int i = 0; i < 3; i++) {
      std::optional<std::vector<uint8_t>> v = decodeHex(f[i]);
      if (!v) {
        group.flush();
        std::cerr << "ed25519-check: line " << n << ": field " << i + 1 << " is not hexadecimal\n";
        return 1;
      }
      group.fields[group.n][i] = std::move(*v);
    }
    if (group.fields[group.n][0].size() != ed::PublicKeySize) {
      group.flush();
      std::cerr << "ed25519-check: line " << n << ": public key is not 32 bytes\n";
      return 1;
    }
    if (++group.n == Group::kSize) {
      group.flush();
    }
  }
  group.flush();
  return 0;
}
