// The threaded JSON writer against the plain one. The input seeds a document big enough to be
// written in parts: a staking ledger and a map of texts, each with more members than the
// writer splits among threads, keys that share long prefixes and need escaping, and a large
// map nested inside a member. MarshalTo on 2 to 16 threads (and on one) must hand its sink
// exactly the text Marshal returns; a sink that fails gets nothing more, its error is the
// result, and what it took is the start of that text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/property.h"
#include "platform/fields/fields.h"
#include "platform/json/json.h"
#include "staking/api/genesis.h"

namespace vorla::fuzz {
namespace {

struct Entry {
  std::vector<std::string> Texts;
  fields::Bytes Blob;
  std::optional<std::map<std::string, int64_t>> Inner;
};
constexpr auto FieldsOf(const Entry*) {
  using fields::F;
  return fields::Table(F("texts", &Entry::Texts), F("blob", &Entry::Blob, fields::kOmitEmpty),
                       F("inner", &Entry::Inner, fields::kOmitEmpty));
}

struct Document {
  std::map<std::string, std::optional<Entry>> Texts;
  staking::Genesis Staking;
};
constexpr auto FieldsOf(const Document*) {
  using fields::F;
  return fields::Table(F("texts", &Document::Texts), F("staking", &Document::Staking));
}

// Seed hands out the input's bytes in a cycle; an empty input gives zeros.
class Seed {
 public:
  Seed(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return size_ == 0 ? 0 : data_[pos_++ % size_]; }
  std::string Text(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      s += static_cast<char>(Byte());
    }
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// kMembers is more than the writer's threshold for a map written in parts.
constexpr size_t kMembers = json::internal::kParallelEntries + 100;

Document make(Seed& seed) {
  Document d;
  // Members share a prefix of up to 40 bytes, so that their order is decided past it.
  const std::string prefix = seed.Text(seed.Byte() % 41);
  for (size_t i = 0; i < kMembers; ++i) {
    std::string key = prefix + std::to_string(i * 7919 % kMembers) + seed.Text(seed.Byte() % 3);
    std::optional<Entry>& e = d.Texts[key];
    if (seed.Byte() % 8 == 0) {
      continue;  // null
    }
    e.emplace();
    e->Texts.push_back(seed.Text(seed.Byte() % 24));
    e->Blob = fields::Bytes(seed.Byte() % 5, seed.Byte());
  }
  std::map<std::string, int64_t> inner;
  for (size_t i = 0; i < kMembers; ++i) {
    inner[seed.Text(2) + std::to_string(i)] = static_cast<int8_t>(seed.Byte());
  }
  if (!d.Texts.empty() && d.Texts.begin()->second.has_value()) {
    d.Texts.begin()->second->Inner = std::move(inner);
  }

  staking::Ledger& ledger = d.Staking.Ledger.emplace();
  for (size_t i = 0; i < kMembers; ++i) {
    std::vector<uint8_t> key(32);
    for (size_t j = 0; j < 28; ++j) {
      key[j] = seed.Byte();
    }
    for (size_t j = 0; j < 4; ++j) {
      key[28 + j] = static_cast<uint8_t>(i >> (8 * j));
    }
    signature::PublicKey id;
    Require(id.UnmarshalBinary(key).ok(), "a 32-byte key reads");
    std::optional<staking::Account>& a = ledger[id];
    if (seed.Byte() % 16 == 0) {
      continue;
    }
    a.emplace();
    const std::vector<uint8_t> balance(seed.Byte() % 17, seed.Byte());
    Require(a->General.Balance.UnmarshalBinary(balance).ok(), "a balance reads");
    a->General.Nonce = uint64_t{seed.Byte()} << (seed.Byte() % 57);
  }
  return d;
}

// Collect keeps what it is given, and fails its write number `failAt` (counting from 0).
class Collect : public json::Sink {
 public:
  explicit Collect(size_t failAt = SIZE_MAX) : failAt_(failAt) {}
  Status Write(std::string_view bytes) override {
    Require(!failed_, "nothing is written after the sink's error");
    if (writes_++ == failAt_) {
      failed_ = true;
      return kErrFull;
    }
    text += bytes;
    return errors::Ok();
  }
  static constexpr errors::Def kErrFull{"sink full"};
  std::string text;
  size_t writes() const { return writes_; }

 private:
  size_t failAt_;
  size_t writes_ = 0;
  bool failed_ = false;
};

}  // namespace
}  // namespace vorla::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  using fuzz::Require;
  fuzz::Seed seed(data, size);
  const unsigned threads = 2 + seed.Byte() % 15;
  const size_t failAt = seed.Byte();  // which write fails, of those a full run makes
  const fuzz::Document d = fuzz::make(seed);
  const std::string want = json::Marshal(d);

  for (unsigned t : {threads, 1u}) {
    fuzz::Collect all;
    Require(json::MarshalTo(d, all, t).ok(), "a sink that takes everything gets no error");
    Require(all.text == want, "MarshalTo writes what Marshal writes");
    fuzz::Collect some(failAt % all.writes());
    const Status st = json::MarshalTo(d, some, t);
    Require(!st.ok() && st.error() == Error(fuzz::Collect::kErrFull),
            "the sink's error is the result");
    Require(want.starts_with(some.text), "what the sink took is the start of the text");
  }
  return 0;
}
