/*
 * Holds the version constants and turns the engine versions from text into numbers. Init parses
 * two built-in strings into the engine globals and then copies both into Versions, whose other
 * fields are set from the start. Malformed text aborts the process, so callers get no error to
 * handle.
 */
#include "common/version/version.h"

#include <vector>

#include "platform/cli/text.h"
#include "platform/errors/errors.h"

namespace vorla::version {
namespace {

constexpr std::string_view kConsensusEngine = "0.32.8";
constexpr std::string_view kConsensusEngineInterface = "0.16.1";

}  // namespace

#ifndef VORLA_SOFTWARE_VERSION
#define VORLA_SOFTWARE_VERSION "0.0-unset"
#endif
constinit const std::string_view SoftwareVersion = VORLA_SOFTWARE_VERSION;

Version ConsensusEngine;
Version ConsensusEngineInterface;

ProtocolVersions Versions = {
    .RuntimeProtocol = {0, 10, 0},
    .CommitteeProtocol = {0, 7, 0},
    .ConsensusProtocol = {0, 22, 0},
    .ConsensusEngine = {},
    .ConsensusEngineInterface = {},
};

uint64_t Version::ToU64() const {
  // Each field is 16 bits wide, so the shifted parts cannot overlap: 0.32.8 gives 32 * 65536 + 8 =
  // 2097160.
  return (uint64_t{Major} << 32) | (uint64_t{Minor} << 16) | uint64_t{Patch};
}

std::string Version::String() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Patch);
}

Version Version::MajorMinor() const { return Version{Major, Minor, 0}; }

Version internal::parseSemVerStr(std::string_view s) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    size_t dot = s.find('.', start);
    // For the last piece dot is npos, and npos - start still exceeds what remains, so substr takes
    // the rest. A text without dots gives one piece.
    pieces.push_back(s.substr(start, dot - start));
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  if (pieces.size() != 3) {
    errors::Abort("version: failed to split SemVer");
  }
  uint16_t n[3];
  for (size_t i = 0; i < 3; i++) {
    Result<uint64_t> v = cli::ParseUint(pieces[i], 10, 16);
    if (!v.ok()) {
      errors::Abort("version: failed to parse SemVer: " + v.error().Message());
    }
    // The parse was limited to 16 bits, so the cast loses nothing.
    n[i] = static_cast<uint16_t>(*v);
  }
  return Version{n[0], n[1], n[2]};
}

void Init() {
  ConsensusEngine = internal::parseSemVerStr(kConsensusEngine);
  ConsensusEngineInterface = internal::parseSemVerStr(kConsensusEngineInterface);
  Versions.ConsensusEngine = ConsensusEngine;
  Versions.ConsensusEngineInterface = ConsensusEngineInterface;
}

}  // namespace vorla::version
