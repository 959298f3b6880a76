// Software and protocol versions: the version text of the build and the protocol version
// constants, each a `Version` of three 16-bit numbers.
#ifndef VORLA_COMMON_VERSION_VERSION_H_
#define VORLA_COMMON_VERSION_VERSION_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fields/fields.h"

namespace vorla::version {

// Version is a protocol or software version. Written as a map, its keys are the field names.
struct Version {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Patch = 0;

  // ToU64 packs the version as Major << 32 | Minor << 16 | Patch.
  uint64_t ToU64() const;
  // String is "Major.Minor.Patch" in decimal.
  std::string String() const;
  // MajorMinor is the version with Patch 0.
  Version MajorMinor() const;

  friend bool operator==(const Version&, const Version&) = default;
};

constexpr auto FieldsOf(const Version*) {
  return fields::Table(fields::F("Major", &Version::Major, fields::kDeclaredName),
                       fields::F("Minor", &Version::Minor, fields::kDeclaredName),
                       fields::F("Patch", &Version::Patch, fields::kDeclaredName));
}

// ProtocolVersions are the versions of the protocols the node software speaks.
struct ProtocolVersions {
  Version RuntimeProtocol;
  Version CommitteeProtocol;
  Version ConsensusProtocol;
  Version ConsensusEngine;
  Version ConsensusEngineInterface;
};

// SoftwareVersion is the version text of the build: "0.0-unset" unless the build names one
// (the CMake cache variable VORLA_VERSION).
extern const std::string_view SoftwareVersion;

// The consensus engine the node software runs with and the version of its application
// interface; zero until Init.
extern Version ConsensusEngine;
extern Version ConsensusEngineInterface;

// Versions holds the protocol versions; its engine versions are zero until Init.
extern ProtocolVersions Versions;

// Init parses the engine versions and copies them into Versions. Called once at start.
void Init();

namespace internal {
// parseSemVerStr parses "Major.Minor.Patch" (three unsigned decimal numbers of 16 bits). It is
// meant for the built-in constants: a malformed text aborts with "version: failed to split
// SemVer" or "version: failed to parse SemVer: " and the number's parse error.
Version parseSemVerStr(std::string_view s);
}  // namespace internal

}  // namespace vorla::version

#endif  // VORLA_COMMON_VERSION_VERSION_H_
