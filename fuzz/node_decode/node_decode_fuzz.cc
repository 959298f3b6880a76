// Decodes arbitrary bytes as the CBOR blob of a node descriptor, as opening a SignedNode does.
// Besides not crashing: a blob that decodes re-encodes to bytes that an independent judge
// finds canonical, that decode to the same node and encode to themselves again; the text forms of
// what was decoded (the JSON form with its endpoints, role and hardware names, the pretty print)
// never fail, and the pretty print starts every line with its prefix. Addresses are only printed,
// never resolved.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>
#include <string>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/pretty_signed.h"
#include "common/node/node.h"
#include "fuzz/canonical_cbor.h"
#include "fuzz/property.h"
#include "platform/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  static const bool ready = [] {
    node::InitReservedNetworks();
    return true;
  }();
  (void)ready;
  const std::span<const uint8_t> blob(data, size);

  node::SignedNode sn;
  sn.Signed.Blob.emplace(blob.begin(), blob.end());
  std::ostringstream pretty;
  sn.PrettyPrint("| ", pretty);
  std::istringstream lines(pretty.str());
  for (std::string line; std::getline(lines, line);) {
    fuzz::Require(line.starts_with("| "), "every printed line starts with the prefix");
  }

  node::Node n;
  if (!cbor::Unmarshal(blob, n).ok()) {
    return 0;
  }
  const std::vector<uint8_t> again = cbor::Marshal(n);
  fuzz::Require(fuzz::IsCanonical(again), "a node encodes canonically");
  node::Node back;
  fuzz::Require(cbor::Unmarshal(again, back).ok(), "a re-encoded node decodes");
  fuzz::Require(back == n, "a re-encoded node decodes to itself");
  fuzz::Require(cbor::Marshal(back) == again, "encoding is stable");

  (void)json::Marshal(n);
  (void)n.String();
  (void)node::String(n.Roles);
  (void)node::IsSingleRole(n.Roles);
  for (const node::Address& a : n.Committee.Addresses.value_or(std::vector<node::Address>())) {
    (void)a.IsRoutable();
  }
  for (const auto& rt : n.Runtimes.value_or(std::vector<std::optional<node::Runtime>>())) {
    if (rt.has_value() && rt->Capabilities.TEE.has_value()) {
      (void)node::String(rt->Capabilities.TEE->Hardware);
    }
  }
  return 0;
}
