/*
 * Checks the text, JSON and CBOR forms of both address types, the resolution of hosts and ports,
 * and the routability rule. Most tests walk a table of cases and name the current one in failures.
 * The expected bytes come from two local helpers built on inet_pton, so they don't depend on the
 * parser under test. A global environment prepares the reserved networks before the first test
 * runs.
 */
#include "common/node/address.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "platform/encoding/hex.h"
#include "platform/json/json.h"
#include "testing/genesis.h"
#include "testing/matchers.h"

namespace vorla::node {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

// The set-up is global because InitReservedNetworks aborts when called again, which a per-test
// fixture would do.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    testing::StartUp();
    InitReservedNetworks();
  }
};
// Initialising this variable registers the environment before main runs; GoogleTest then owns the
// object.
[[maybe_unused]] ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new Env);

// Tries IPv6 first and falls back to IPv4, so the result has 16 or 4 bytes according to the
// notation. A text that is neither fails the running test.
fields::Bytes ip(const char* text) {
  fields::Bytes b(16);
  if (inet_pton(AF_INET6, text, b.data()) == 1) {
    return b;
  }
  b.resize(4);
  EXPECT_EQ(inet_pton(AF_INET, text, b.data()), 1) << text;
  return b;
}

// Spells the prefix out by hand, so that an error in the library's own prefix would show up.
fields::Bytes mapped(const char* v4) {
  fields::Bytes b = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  const fields::Bytes four = ip(v4);
  b.insert(b.end(), four.begin(), four.end());
  return b;
}

TEST(AddressTest, String) {
  struct Case {
    std::optional<fields::Bytes> ip;
    int64_t port;
    std::string zone;
    std::string want;
  };
  // The less obvious rows cover two zero runs of equal length, where the first is shortened; a
  // single zero group, which stays "0"; "::102:304", which lacks the ffff marker and so is not
  // printed as IPv4; and a 5-byte value, which falls back to hexadecimal.
  const Case kCases[] = {
      {ip("127.0.0.1"), 26656, "", "127.0.0.1:26656"},
      {mapped("10.1.2.3"), 80, "", "10.1.2.3:80"},
      {ip("2001:db8::1"), 443, "", "[2001:db8::1]:443"},
      {ip("fe80::1"), 1, "eth0", "[fe80::1%eth0]:1"},
      {ip("2001:db8:0:0:1:0:0:1"), 1, "", "[2001:db8::1:0:0:1]:1"},
      {ip("2001:db8:0:1:1:1:1:1"), 1, "", "[2001:db8:0:1:1:1:1:1]:1"},
      {ip("::"), 0, "", "[::]:0"},
      {ip("::102:304"), 0, "", "[::102:304]:0"},
      {std::nullopt, 0, "", ":0"},
      {fields::Bytes{1, 2, 3, 4, 5}, 7, "", "?0102030405:7"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    const Address a{c.ip, c.port, c.zone};
    EXPECT_EQ(a.String(), c.want);
    EXPECT_EQ(a.MarshalText(), c.want);
  }
}

TEST(AddressTest, UnmarshalTextResolves) {
  struct Case {
    std::string text;
    std::optional<fields::Bytes> ip;
    int64_t port;
    std::string zone;
  };
  // IPv4 results are expected in mapped form. The "localhost" and "http" rows depend on the
  // machine's host and service databases, and "localhost" must give the IPv4 address even where
  // ::1 is listed too.
  const Case kCases[] = {
      {"127.0.0.1:26656", mapped("127.0.0.1"), 26656, ""},
      {"[::1]:80", ip("::1"), 80, ""},
      {"[fe80::1%eth0]:80", ip("fe80::1"), 80, "eth0"},
      {"localhost:9", mapped("127.0.0.1"), 9, ""},
      {"1.2.3.4:http", mapped("1.2.3.4"), 80, ""},
      {":5", std::nullopt, 5, ""},
      {"1.2.3.4:", mapped("1.2.3.4"), 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Address a;
    ASSERT_THAT(a.UnmarshalText(c.text), IsOk());
    EXPECT_EQ(a, (Address{c.ip, c.port, c.zone}));
  }
}

TEST(AddressTest, UnmarshalTextFailsAndKeepsTheAddress) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The first six rows fail while the text is split, the next three while the port is resolved and
  // the last in the host lookup. Port errors quote just the port, because resolvePort is given
  // nothing else.
  const Case kCases[] = {
      {"1.2.3.4", "address 1.2.3.4: missing port in address"},
      {"::1:80", "address ::1:80: too many colons in address"},
      {"[::1]80", "address [::1]80: missing port in address"},
      {"[::1:80", "address [::1:80: missing ']' in address"},
      {"[::1]:80:1", "address [::1]:80:1: too many colons in address"},
      {"a]:1", "address a]:1: unexpected ']' in address"},
      {"1.2.3.4:65536", "address 65536: invalid port"},
      {"1.2.3.4:-1", "address -1: invalid port"},
      {"1.2.3.4:no-such-service", "lookup tcp/no-such-service: unknown port"},
      {"no-such-host.invalid:1", "lookup no-such-host.invalid: no such host"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Address a;
    // Starting from a filled address makes a partial write visible in the comparison below.
    ASSERT_THAT(a.FromIP(ip("8.8.8.8"), 53), IsOk());
    const Address before = a;
    EXPECT_THAT(a.UnmarshalText(c.text), ErrorText(c.want));
    EXPECT_EQ(a, before);
  }
}

TEST(AddressTest, FromIP) {
  // The preset zone shows that FromIP clears it.
  Address a{std::nullopt, 0, "eth0"};
  ASSERT_THAT(a.FromIP(mapped("10.1.2.3"), 9), IsOk());
  EXPECT_EQ(a, (Address{ip("10.1.2.3"), 9, ""}));
  ASSERT_THAT(a.FromIP(ip("2001:db8::1"), 10), IsOk());
  EXPECT_EQ(a, (Address{ip("2001:db8::1"), 10, ""}));
  EXPECT_THAT(a.FromIP(fields::Bytes{1, 2, 3, 4, 5}, 1), HasError(ErrInvalidAddress));
  // The rejected 5-byte call must leave the previous address and port in place.
  EXPECT_EQ(a, (Address{ip("2001:db8::1"), 10, ""}));
  EXPECT_EQ(a.Network(), "tcp");
}

TEST(AddressTest, IsRoutable) {
  struct Case {
    fields::Bytes ip;
    bool want;
  };
  const Case kCases[] = {
      {ip("10.1.2.3"), false},  {ip("198.18.0.1"), false},      {ip("2001:db8::1"), false},
      {ip("fe80::1"), false},   {mapped("10.1.2.3"), false},    {ip("::"), false},
      {ip("::1"), false},       {ip("100.127.255.255"), false}, {ip("255.255.255.255"), false},
      {ip("fd00::1"), false},   {ip("2001:1f::1"), false},      {ip("8.8.8.8"), true},
      {ip("2a00::1"), true},    {ip("100.128.0.0"), true},      {ip("255.255.255.254"), false},
      {ip("2001:20::1"), true}, {mapped("8.8.8.8"), true},
  };
  for (const Case& c : kCases) {
    const Address a{c.ip, 1, ""};
    EXPECT_EQ(a.IsRoutable(), c.want) << a.String();
  }
}

TEST(AddressTest, FormsOfTheTwoCodecs) {
  const Address a{ip("127.0.0.1"), 26656, ""};
  EXPECT_EQ(encoding::HexEncode(cbor::Marshal(a)),
            "a3624950447f00000164506f7274196820645a6f6e6560");
  EXPECT_EQ(encoding::HexEncode(cbor::Marshal(Address{})), "a3624950f664506f727400645a6f6e6560");
  EXPECT_EQ(json::Marshal(a), "\"127.0.0.1:26656\"");
  Address back;
  ASSERT_THAT(json::Unmarshal("\"127.0.0.1:26656\"", back), IsOk());
  // JSON goes through the endpoint text, so the 4-byte address that went in comes back in mapped
  // form.
  EXPECT_EQ(back, (Address{mapped("127.0.0.1"), 26656, ""}));
}

// Only the last byte varies, which keeps the hexadecimal text easy to build: keyEndingIn(1) is 63
// zeros and a "1".
signature::PublicKey keyEndingIn(uint8_t last) {
  std::array<uint8_t, 32> b{};
  b[31] = last;
  return signature::PublicKey(b);
}

TEST(ConsensusAddressTest, TextRoundTrip) {
  ConsensusAddress ca{keyEndingIn(1), {}};
  ASSERT_THAT(ca.Address.FromIP(ip("127.0.0.1"), 26656), IsOk());
  const std::string text = std::string(63, '0') + "1@127.0.0.1:26656";
  EXPECT_EQ(ca.String(), text);
  EXPECT_EQ(json::Marshal(ca), "\"" + text + "\"");
  ConsensusAddress back;
  ASSERT_THAT(back.UnmarshalText(text), IsOk());
  // The result is compared with a fresh value instead of ca, because ca holds the 4-byte form and
  // parsing yields the mapped one.
  EXPECT_EQ(back, (ConsensusAddress{keyEndingIn(1), {mapped("127.0.0.1"), 26656, ""}}));
}

TEST(ConsensusAddressTest, UnmarshalTextFailsAndKeepsTheValue) {
  const std::string key = std::string(63, '0') + "1";
  struct Case {
    std::string text;
    std::string want;
  };
  // Dropping two digits from the key leaves 62 of the 64 needed, so that row passes the "@" check
  // and fails in the key parser. The last row has a good key and fails in the endpoint.
  const Case kCases[] = {
      {"127.0.0.1:1", "node: consensus address doesn't have ID@ part"},
      {key + "@1.2.3.4:1@x", "node: consensus address doesn't have ID@ part"},
      {key.substr(2) + "@1.2.3.4:1",
       "node: unable to parse consensus address' ID: signature: malformed public key"},
      {key + "@1.2.3.4",
       "node: unable to parse consensus address' TCP address: address 1.2.3.4: missing port in "
       "address"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ConsensusAddress ca{keyEndingIn(9), {ip("8.8.8.8"), 53, ""}};
    const ConsensusAddress before = ca;
    EXPECT_THAT(ca.UnmarshalText(c.text), ErrorText(c.want));
    EXPECT_EQ(ca, before);
  }
  ConsensusAddress ca;
  EXPECT_THAT(ca.UnmarshalText("x"), HasError(ErrConsensusAddressNoID));
}

}  // namespace
}  // namespace vorla::node
