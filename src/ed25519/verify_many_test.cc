// The many-signature verify on every backend: each answer is the single verifier's, whatever
// the other signatures in the group and wherever the signature sits in its lanes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ed25519/ed25519.h"
#include "ed25519/internal/ge25519/ge25519.h"
#include "ed25519/internal/ge25519/lanes.h"
#include "ed25519/internal/modm/modm.h"
#include "platform/digest/digest.h"
#include "platform/encoding/hex.h"
#include "testing/files.h"

namespace vorla::ed25519 {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes decodeHex(const std::string& hex) { return encoding::HexDecode(hex).value(); }

std::string readTestdata(const std::string& name) {
  return testing::Contents(std::string(VORLA_TESTDATA_DIR) + "/" + name);
}

Bytes sum512(std::span<const uint8_t> m) {
  const auto d = digest::Sum512({m});
  return Bytes(d.begin(), d.end());
}

Bytes joined(const Bytes& a, const Bytes& b) {
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// Case is one signature with its own bytes.
struct Case {
  std::string name;
  Bytes pub, msg, sig;
  uint8_t flag = kFlagPlain;
  Bytes context = {};

  VerifyItem item() const { return {pub, msg, sig, flag, context}; }
  bool single() const { return internal::verify(pub, msg, sig, flag, context); }
};

// The packed encoding of [s1](-P) + [s2]B, for P given by its encoding.
Bytes combination(const Bytes& p, const modm::Bignum256& s1, const modm::Bignum256& s2) {
  const auto negP = ge25519::UnpackNegativeVartime(std::span<const uint8_t, 32>(p.data(), 32));
  EXPECT_TRUE(negP.has_value());
  Bytes out(32);
  ge25519::Pack(std::span<uint8_t, 32>(out.data(), 32),
                ge25519::DoubleScalarmultVartime(*negP, s1, s2));
  return out;
}

modm::Bignum256 scalar(uint64_t v) { return modm::Expand(Bytes{static_cast<uint8_t>(v)}); }

void addVectorCases(std::vector<Case>& out) {
  const auto rfc = nlohmann::json::parse(readTestdata("rfc8032_vectors.json"));
  for (const auto& v : rfc["vectors"]) {
    Case c{"RFC 8032 " + v["section"].get<std::string>() + " " + v["name"].get<std::string>(),
           decodeHex(v["public_key"]), decodeHex(v["message"]), decodeHex(v["signature"])};
    c.context = decodeHex(v["context"]);
    if (v["algorithm"] == "Ed25519ctx") {
      c.flag = kFlagCtx;
    } else if (v["algorithm"] == "Ed25519ph") {
      c.flag = kFlagPh;
      c.msg = sum512(c.msg);
    }
    out.push_back(c);
    // The same signature in the wrong variant.
    Case other = c;
    other.name += " as another variant";
    other.flag = c.flag == kFlagPlain ? kFlagCtx : kFlagPlain;
    out.push_back(other);
  }

  const auto wycheproof = nlohmann::json::parse(readTestdata("ed25519_test.json"));
  for (const auto& group : wycheproof["testGroups"]) {
    const Bytes pub = decodeHex(group["publicKey"]["pk"]);
    for (const auto& t : group["tests"]) {
      out.push_back({"Wycheproof " + std::to_string(t["tcId"].get<int>()), pub, decodeHex(t["msg"]),
                     decodeHex(t["sig"])});
    }
  }

  std::istringstream in(readTestdata("sign.input"));
  std::string line;
  for (int n = 1; std::getline(in, line); n++) {
    std::vector<std::string> f;
    std::stringstream ls(line);
    for (std::string part; std::getline(ls, part, ':');) {
      f.push_back(part);
    }
    f.resize(4);
    Case c{"sign.input " + std::to_string(n), decodeHex(f[1]), decodeHex(f[2]),
           decodeHex(f[3].substr(0, 128))};
    out.push_back(c);
    // Every seventh signature also with one bit changed, to put failures among them.
    if (n % 7 == 0) {
      c.name += " with a bit flipped";
      c.sig[static_cast<size_t>(n) % 64] ^= static_cast<uint8_t>(1 << (n % 8));
      out.push_back(c);
    }
  }
}

// The eight torsion points, some also with a non-canonical y or sign, and encodings of no
// point.
const char* const kSmallOrder[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    // Non-canonical: y = p + 1 (the neutral point), y = p (y = 0), y = -1 with the sign bit
    // set, y = p + 3, and 0x01 with the sign bit (x = 0, sign set).
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0100000000000000000000000000000000000000000000000000000000000080",
    // No point has y = 2.
    "0200000000000000000000000000000000000000000000000000000000000000",
};

// Small-order points as keys and as R, with mixed-order keys that really signed.
void addEdgeCases(std::vector<Case>& out) {
  const Bytes kOrder =
      decodeHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  const Bytes five = decodeHex("05" + std::string(62, '0'));
  Bytes lPlusFive = kOrder;
  lPlusFive[0] += 5;
  for (const char* hex : kSmallOrder) {
    const Bytes a = decodeHex(hex);
    for (uint8_t m = 0; m < 16; m++) {
      const Bytes msg = {m};
      // R = [S]B verifies exactly when [h]A is the neutral point.
      const Bytes r = combination(decodeHex(kSmallOrder[0]), scalar(0), scalar(5));
      out.push_back({std::string("key ") + hex + " R = [5]B", a, msg, joined(r, five)});
      out.push_back({std::string("key ") + hex + " S = L + 5", a, msg, joined(r, lPlusFive)});
      out.push_back({std::string("key ") + hex + " S = L", a, msg, joined(r, kOrder)});
      // And every small-order or non-canonical encoding as R.
      const Bytes rs = decodeHex(kSmallOrder[m % std::size(kSmallOrder)]);
      out.push_back({std::string("key ") + hex + " small R", a, msg, joined(rs, Bytes(32, 0))});
    }
  }

  // Mixed-order keys A = aB + T with T of order 8, and signatures made with a: these verify
  // exactly when h T is the neutral point, about one message in eight.
  for (int k = 0; k < 4; k++) {
    Bytes seed(32, static_cast<uint8_t>(k + 1));
    Bytes h = sum512(seed);
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
    const modm::Bignum256 a = modm::Expand(std::span<const uint8_t>(h.data(), 32));
    const Bytes mixed = combination(decodeHex(kSmallOrder[4 + k % 4]), scalar(1), a);
    std::array<uint8_t, 64> key;
    std::copy(seed.begin(), seed.end(), key.begin());
    std::copy(mixed.begin(), mixed.end(), key.begin() + 32);
    for (uint8_t m = 0; m < 24; m++) {
      const Bytes msg = {m, static_cast<uint8_t>(k)};
      const Signature sig = internal::sign(key, msg, kFlagPlain, {});
      out.push_back(
          {"mixed-order key " + std::to_string(k), mixed, msg, Bytes(sig.begin(), sig.end())});
    }
  }
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  addVectorCases(cases);
  addEdgeCases(cases);
  return cases;
}

// missingInstructions names what the CPU lacks for b, or is empty.
std::string missingInstructions(Backend b) {
  for (Backend s : SupportedBackends()) {
    if (s == b) {
      return "";
    }
  }
  return b == Backend::kIfma ? "AVX-512 IFMA" : "AVX2";
}

class VerifyManyTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    const std::string missing = missingInstructions(GetParam());
    if (!missing.empty()) {
      GTEST_SKIP() << "this CPU has no " << missing;
    }
  }
};

// Every vector in groups of 1 to 17, so that each sits in every lane position next to
// accepted and rejected neighbours.
TEST_P(VerifyManyTest, GroupsAnswerAsTheSingleVerifier) {
  const std::vector<Case> cases = allCases();
  std::vector<bool> want;
  int accepted = 0;
  for (const Case& c : cases) {
    want.push_back(c.single());
    accepted += want.back() ? 1 : 0;
  }
  // Both verdicts are well represented.
  ASSERT_GT(accepted, 1000);
  ASSERT_GT(cases.size() - static_cast<size_t>(accepted), 500u);

  std::vector<VerifyItem> items;
  for (const Case& c : cases) {
    items.push_back(c.item());
  }
  for (size_t size = 1; size <= 17; size++) {
    SCOPED_TRACE("groups of " + std::to_string(size));
    // Each size starts at a different offset, so the lane positions move.
    for (size_t start = size % 5; start < items.size(); start += size) {
      const size_t n = std::min(size, items.size() - start);
      bool ok[17];
      internal::verifyMany(GetParam(), std::span(items).subspan(start, n), std::span(ok, n));
      for (size_t j = 0; j < n; j++) {
        ASSERT_EQ(ok[j], want[start + j]) << cases[start + j].name << " at lane " << j;
      }
    }
  }
}

// One failing signature in each position of groups of every size leaves the others accepted.
TEST_P(VerifyManyTest, OneFailureStaysInItsLane) {
  std::vector<Case> good;
  std::istringstream in(readTestdata("sign.input"));
  std::string line;
  while (good.size() < 17 && std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ls(line);
    for (std::string part; std::getline(ls, part, ':');) {
      f.push_back(part);
    }
    good.push_back({"", decodeHex(f[1]), decodeHex(f[2]), decodeHex(f[3].substr(0, 128))});
  }
  for (size_t size = 1; size <= 17; size++) {
    for (size_t bad = 0; bad < size; bad++) {
      std::vector<Case> group(good.begin(), good.begin() + static_cast<long>(size));
      group[bad].sig[bad % 32] ^= 1;  // R changes: the equation fails
      std::vector<VerifyItem> items;
      for (const Case& c : group) {
        items.push_back(c.item());
      }
      bool ok[17];
      internal::verifyMany(GetParam(), items, std::span(ok, size));
      for (size_t j = 0; j < size; j++) {
        EXPECT_EQ(ok[j], j != bad) << "size " << size << " bad " << bad << " lane " << j;
      }
    }
  }
}

// A lane backend's own arithmetic on every count of equations one call takes, against the
// portable code on each equation alone: scalars 0, 1 and L - 1 and bytes repeated whose digits
// sit at the ends of their range in radix 16 and 256 (0x80, 0x7f, 0x88, 0x77), among random
// ones, with genuine, small-order, non-canonical and undecodable keys.
TEST_P(VerifyManyTest, LanesSolveEveryCountAsThePortableCode) {
  if (GetParam() == Backend::kPortable) {
    GTEST_SKIP() << "the portable code is the reference";
  }
  using Solve = void (*)(const ge25519::Equation*, size_t, ge25519::Solution*);
  const Solve solve =
      GetParam() == Backend::kAvx2 ? ge25519::SolveAvx2Vartime : ge25519::SolveIfmaVartime;
  std::vector<Bytes> keys;
  std::istringstream in(readTestdata("sign.input"));
  for (std::string line; keys.size() < 5 && std::getline(in, line);) {
    keys.push_back(decodeHex(line.substr(line.find(':') + 1, 64)));
  }
  for (const char* hex : kSmallOrder) {
    keys.push_back(decodeHex(hex));
  }
  const auto repeated = [](uint8_t byte) {
    Bytes b(32, byte);
    b[31] = 0x0f;  // below L
    return modm::Expand(b);
  };
  std::vector<modm::Bignum256> scalars = {
      scalar(0),
      scalar(1),
      modm::Expand(decodeHex("ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010")),
      repeated(0x80),
      repeated(0x7f),
      repeated(0x88),
      repeated(0x77)};
  std::mt19937_64 rng(22);
  while (scalars.size() < 16) {
    Bytes wide(64);
    for (auto& x : wide) {
      x = static_cast<uint8_t>(rng());
    }
    scalars.push_back(modm::Expand(wide));
  }
  std::vector<ge25519::Equation> eqs;
  for (size_t i = 0; i < 3 * keys.size(); i++) {
    eqs.push_back({keys[i % keys.size()].data(), scalars[(5 * i) % scalars.size()],
                   scalars[(3 * i + 1) % scalars.size()]});
  }
  std::vector<ge25519::Solution> want(eqs.size());
  for (size_t i = 0; i < eqs.size(); i++) {
    ge25519::SolvePortableVartime(&eqs[i], 1, &want[i]);
  }
  for (size_t n = 1; n <= ge25519::kMaxLanes; n++) {
    for (size_t start = 0; start + n <= eqs.size(); start += n) {
      ge25519::Solution got[ge25519::kMaxLanes];
      solve(&eqs[start], n, got);
      for (size_t j = 0; j < n; j++) {
        const ge25519::Solution& w = want[start + j];
        ASSERT_EQ(got[j].decoded, w.decoded) << "equation " << start + j << " of " << n;
        if (w.decoded) {
          ASSERT_EQ(Bytes(got[j].r, got[j].r + 32), Bytes(w.r, w.r + 32))
              << "equation " << start + j << " of " << n;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, VerifyManyTest,
                         ::testing::Values(Backend::kPortable, Backend::kAvx2, Backend::kIfma),
                         [](const auto& info) { return std::string(BackendName(info.param)); });

// The forcing variable: every backend this CPU has by name, the best one when unset or "auto",
// and a message naming the variable, the value and what the CPU has for anything else.
TEST(BackendTest, EnvironmentChoosesTheBackend) {
  const std::vector<Backend> supported = SupportedBackends();
  ASSERT_EQ(supported.front(), Backend::kPortable);
  std::string has;
  for (Backend b : supported) {
    has += (has.empty() ? "" : ", ") + std::string(BackendName(b));
  }
  struct Want {
    const char* value;  // null: unset
    std::optional<Backend> backend;
    std::string err;
  };
  std::vector<Want> wants = {
      {nullptr, supported.back(), ""},
      {"auto", supported.back(), ""},
      {"",
       {},
       "VORLA_ED25519_BACKEND=\"\": not a backend (portable, avx2, ifma, auto); this CPU has " +
           has},
      {"IFMA",
       {},
       "VORLA_ED25519_BACKEND=\"IFMA\": not a backend (portable, avx2, ifma, auto); this CPU has " +
           has},
      {"avx512\n",
       {},
       "VORLA_ED25519_BACKEND=\"avx512\\n\": not a backend (portable, avx2, ifma, auto); this CPU "
       "has " +
           has},
  };
  for (Backend b : {Backend::kPortable, Backend::kAvx2, Backend::kIfma}) {
    const std::string name(BackendName(b));
    if (missingInstructions(b).empty()) {
      wants.push_back({BackendName(b).data(), b, ""});
    } else {
      wants.push_back({BackendName(b).data(),
                       {},
                       "VORLA_ED25519_BACKEND=\"" + name +
                           "\": this CPU cannot run that backend; it has " + has});
    }
  }
  const char* saved = std::getenv(BackendVariable);
  const std::string savedValue = saved != nullptr ? saved : "";
  for (const Want& w : wants) {
    SCOPED_TRACE(w.value != nullptr ? w.value : "(unset)");
    if (w.value == nullptr) {
      unsetenv(BackendVariable);
    } else {
      setenv(BackendVariable, w.value, 1);
    }
    const Result<Backend> got = BackendFromEnvironment();
    if (w.backend) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(*got, *w.backend);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), w.err);
    }
  }
  if (saved != nullptr) {
    setenv(BackendVariable, savedValue.c_str(), 1);
  } else {
    unsetenv(BackendVariable);
  }
}

TEST(VerifyManyDeathTest, BrokenPreconditionsAbort) {
  const Bytes key(33, 0), msg, sig(64, 0);
  const VerifyItem item{key, msg, sig};
  bool ok[1];
  EXPECT_DEATH(VerifyMany(std::span(&item, 1), ok), "ed25519: bad public key length: 33");
}

}  // namespace
}  // namespace vorla::ed25519
