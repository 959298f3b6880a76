// Address and ConsensusAddress: a node's TCP endpoints, written as "host:port" text in JSON and
// as maps in CBOR, and the reserved networks that make an endpoint unroutable.
#ifndef VORLA_COMMON_NODE_ADDRESS_H_
#define VORLA_COMMON_NODE_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/crypto/signature/public_key.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"

namespace vorla::node {

inline constexpr errors::Def ErrInvalidAddress{"node: invalid transport address"};
inline constexpr errors::Def ErrConsensusAddressNoID{
    "node: consensus address doesn't have ID@ part"};

// InitReservedNetworks parses the 25 reserved networks (the IANA special-purpose blocks).
// Start-up calls it once; a text that does not parse aborts with "node: failed to parse
// reserved net: <error>". IsRoutable before it aborts.
void InitReservedNetworks();

// Address is a TCP endpoint. IP holds 4 bytes (an IPv4 address from FromIP), 16 bytes (IPv6,
// or IPv4 in mapped form from UnmarshalText) or is absent (null); Zone is the IPv6 scope zone.
struct Address {
  std::optional<fields::Bytes> IP;
  int64_t Port = 0;
  std::string Zone;

  // String is the endpoint text: the host (dotted IPv4, RFC 5952 IPv6 in brackets, "%zone"
  // appended to it when set, empty without an IP), ":" and the port in decimal.
  std::string String() const;
  std::string MarshalText() const { return String(); }
  // UnmarshalText resolves "host:port" (an IPv6 host in brackets; a host name through the
  // system resolver; the port a number or a service name). On error the address is unchanged.
  Status UnmarshalText(std::string_view text);

  // FromIP stores a 4-byte or IPv4-mapped address in 4-byte form and any other 16-byte one as
  // it is, sets the port and clears the zone; any other length fails with ErrInvalidAddress.
  Status FromIP(std::span<const uint8_t> ip, uint16_t port);

  // IsRoutable is false when the IP lies inside a reserved network.
  bool IsRoutable() const;
  // Network is "tcp".
  std::string_view Network() const { return "tcp"; }

  friend bool operator==(const Address&, const Address&) = default;
};

constexpr auto FieldsOf(const Address*) {
  return fields::Table(fields::F("IP", &Address::IP, fields::kDeclaredName),
                       fields::F("Port", &Address::Port, fields::kDeclaredName),
                       fields::F("Zone", &Address::Zone, fields::kDeclaredName));
}

// ConsensusAddress is a consensus peer: its key and its endpoint, written "<hex key>@host:port".
struct ConsensusAddress {
  signature::PublicKey ID;
  node::Address Address;

  std::string String() const;
  std::string MarshalText() const { return String(); }
  // UnmarshalText fails with ErrConsensusAddressNoID unless the text has exactly one "@",
  // with "node: unable to parse consensus address' ID: <error>" for a key that is not 64
  // hexadecimal digits and with "node: unable to parse consensus address' TCP address:
  // <error>" for an endpoint that does not resolve. On error the value is unchanged.
  Status UnmarshalText(std::string_view text);

  friend bool operator==(const ConsensusAddress&, const ConsensusAddress&) = default;
};

constexpr auto FieldsOf(const ConsensusAddress*) {
  return fields::Table(fields::F("id", &ConsensusAddress::ID),
                       fields::F("address", &ConsensusAddress::Address));
}

}  // namespace vorla::node

#endif  // VORLA_COMMON_NODE_ADDRESS_H_
