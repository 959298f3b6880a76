// Enclave quotes: the binary layouts of the quote body, the enclave report and the quote that
// joins them, and the check that a quote comes from a production enclave of an allowed signer.
#ifndef VORLA_COMMON_SGX_IAS_QUOTE_H_
#define VORLA_COMMON_SGX_IAS_QUOTE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/sgx/sgx.h"
#include "platform/errors/errors.h"

namespace vorla::ias {

inline constexpr errors::Def ErrInvalidQuoteLength{"ias/quote: invalid quote body length"};
inline constexpr errors::Def ErrInvalidBodyLength{"ias/quote: invalid body length"};
inline constexpr errors::Def ErrInvalidReportLength{"ias/quote: invalid report body length"};
inline constexpr errors::Def ErrPCESVNForVersion1{"ias/quote: ISVSVN_PCE set for version < 2"};
inline constexpr errors::Def ErrBlacklistedMrSigner{"ias/quote: blacklisted MRSIGNER"};
inline constexpr errors::Def ErrDebugEnclave{
    "ias/avr: disallowed debug enclave since we are in production mode"};

// Body is the 48-byte quote header; integers are little-endian on the wire.
struct Body {
  static constexpr size_t kSize = 48;

  uint16_t Version = 0;        // 1 or 2
  uint16_t SignatureType = 0;  // 0 or 1
  uint32_t GID = 0;            // EPID group
  uint16_t ISVSVNQuotingEnclave = 0;
  uint16_t ISVSVNProvisioningCertificationEnclave = 0;  // 0 for version 1
  std::array<uint8_t, 32> Basename{};

  // MarshalBinary writes the layout with the reserved bytes zero.
  std::vector<uint8_t> MarshalBinary() const;
  // UnmarshalBinary reads exactly 48 bytes (else ErrInvalidBodyLength), ignoring the reserved
  // ones. A version other than 1 or 2 fails with "ias/quote: unsupported version: N", a
  // signature type other than 0 or 1 with "ias/quote: invalid signature type: 00NN" (four
  // hexadecimal digits), a version-1 body with a PCE SVN with ErrPCESVNForVersion1. The value
  // is unchanged on error.
  Status UnmarshalBinary(std::span<const uint8_t> b);

  friend bool operator==(const Body&, const Body&) = default;
};

// AttributesFlags are the enclave attribute bits.
struct AttributesFlags {
  uint64_t Bits = 0;
  // Contains is true when the flags share any bit with `other`.
  constexpr bool Contains(AttributesFlags other) const { return (Bits & other.Bits) != 0; }
  friend bool operator==(const AttributesFlags&, const AttributesFlags&) = default;
};

// AttributeDebug marks an enclave built for debugging, whose memory the host can read.
inline constexpr AttributesFlags AttributeDebug{2};

struct Attributes {
  AttributesFlags Flags;
  uint64_t Xfrm = 0;
  friend bool operator==(const Attributes&, const Attributes&) = default;
};

// Report is the 384-byte enclave report inside a quote; integers are little-endian.
struct Report {
  static constexpr size_t kSize = 384;

  std::array<uint8_t, 16> CPUSVN{};
  uint32_t MiscSelect = 0;
  ias::Attributes Attributes;
  sgx::MrEnclave MRENCLAVE;
  sgx::MrSigner MRSIGNER;
  uint16_t ISVProdID = 0;
  uint16_t ISVSVN = 0;
  std::array<uint8_t, 64> ReportData{};

  // MarshalBinary writes the layout with the reserved bytes zero.
  std::vector<uint8_t> MarshalBinary() const;
  // UnmarshalBinary reads exactly 384 bytes (else ErrInvalidReportLength), ignoring the
  // reserved ones.
  Status UnmarshalBinary(std::span<const uint8_t> b);

  friend bool operator==(const Report&, const Report&) = default;
};

// Quote is a Body followed by a Report, 432 bytes.
struct Quote {
  static constexpr size_t kSize = ias::Body::kSize + ias::Report::kSize;

  ias::Body Body;
  ias::Report Report;

  std::vector<uint8_t> MarshalBinary() const;
  // UnmarshalBinary reads the first 432 bytes and ignores any after them; shorter input fails
  // with ErrInvalidQuoteLength. Body errors are returned unchanged; the value is unchanged on
  // error.
  Status UnmarshalBinary(std::span<const uint8_t> b);

  // Verify refuses a quote whose MRSIGNER is blacklisted (ErrBlacklistedMrSigner), then one
  // from a debug enclave (ErrDebugEnclave).
  Status Verify() const;

  friend bool operator==(const Quote&, const Quote&) = default;
};

}  // namespace vorla::ias

#endif  // VORLA_COMMON_SGX_IAS_QUOTE_H_
