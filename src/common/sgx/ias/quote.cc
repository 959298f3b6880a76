/*
 * Converts quotes between wire bytes and the Body, Report and Quote structs, and judges a parsed
 * quote. Quote parsing checks the minimum length, then hands the first 48 bytes to Body and the
 * next 384 to Report. The parsers fill a local value and assign it last, so a failed parse leaves
 * the target untouched. The offset helpers check no bounds, so their callers settle the buffer
 * size first. Verify is a separate step that parsing does not run.
 */
#include "common/sgx/ias/quote.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorla::ias {
namespace {

// Offsets inside the report; the reserved ranges between the fields are never written, so
// they stay zero.
constexpr size_t kReportMrEnclave = 64;
constexpr size_t kReportMrSigner = 128;
constexpr size_t kReportProdID = 256;
constexpr size_t kReportData = 320;

// Builds the integer from its lowest byte up: bytes 0c 0d give 0x0c | 0x0d << 8 = 0x0d0c.
template <class T>
T getLE(std::span<const uint8_t> b, size_t at) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    // The inner cast widens the byte before the shift; as a plain int, the upper bytes of a
    // uint64_t would be shifted by more than int allows.
    v |= static_cast<T>(static_cast<T>(b[at + i]) << (8 * i));
  }
  return v;
}

// The width written comes from the type of the argument, so changing a field's type in the header
// changes the layout.
template <class T>
void putLE(std::vector<uint8_t>& b, size_t at, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

template <size_t N>
void getBytes(std::span<const uint8_t> b, size_t at, std::array<uint8_t, N>& out) {
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}

template <size_t N>
void putBytes(std::vector<uint8_t>& b, size_t at, const std::array<uint8_t, N>& in) {
  std::copy(in.begin(), in.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::vector<uint8_t> Body::MarshalBinary() const {
  std::vector<uint8_t> b(kSize);
  putLE(b, 0, Version);
  putLE(b, 2, SignatureType);
  putLE(b, 4, GID);
  putLE(b, 8, ISVSVNQuotingEnclave);
  putLE(b, 10, ISVSVNProvisioningCertificationEnclave);
  putBytes(b, 16, Basename);
  return b;
}

Status Body::UnmarshalBinary(std::span<const uint8_t> b) {
  if (b.size() != kSize) {
    return ErrInvalidBodyLength;
  }
  Body v;
  v.Version = getLE<uint16_t>(b, 0);
  // Judged before the other fields, because the PCE SVN rule below depends on a known version.
  if (v.Version != 1 && v.Version != 2) {
    return errors::New(fmt::format("ias/quote: unsupported version: {}", v.Version));
  }
  v.SignatureType = getLE<uint16_t>(b, 2);
  if (v.SignatureType > 1) {
    return errors::New(fmt::format("ias/quote: invalid signature type: {:04x}", v.SignatureType));
  }
  v.GID = getLE<uint32_t>(b, 4);
  v.ISVSVNQuotingEnclave = getLE<uint16_t>(b, 8);
  v.ISVSVNProvisioningCertificationEnclave = getLE<uint16_t>(b, 10);
  if (v.Version == 1 && v.ISVSVNProvisioningCertificationEnclave != 0) {
    return ErrPCESVNForVersion1;
  }
  getBytes(b, 16, v.Basename);
  *this = v;
  return errors::Ok();
}

std::vector<uint8_t> Report::MarshalBinary() const {
  std::vector<uint8_t> b(kSize);
  putBytes(b, 0, CPUSVN);
  putLE(b, 16, MiscSelect);
  putLE(b, 48, Attributes.Flags.Bits);
  putLE(b, 56, Attributes.Xfrm);
  putBytes(b, kReportMrEnclave, MRENCLAVE.Bytes());
  putBytes(b, kReportMrSigner, MRSIGNER.Bytes());
  putLE(b, kReportProdID, ISVProdID);
  putLE(b, kReportProdID + 2, ISVSVN);
  putBytes(b, kReportData, ReportData);
  return b;
}

Status Report::UnmarshalBinary(std::span<const uint8_t> b) {
  if (b.size() != kSize) {
    return ErrInvalidReportLength;
  }
  Report v;
  getBytes(b, 0, v.CPUSVN);
  v.MiscSelect = getLE<uint32_t>(b, 16);
  v.Attributes.Flags.Bits = getLE<uint64_t>(b, 48);
  v.Attributes.Xfrm = getLE<uint64_t>(b, 56);
  // Both measurements are given exactly 32 bytes, so neither can fail.
  (void)v.MRENCLAVE.UnmarshalBinary(b.subspan(kReportMrEnclave, sgx::MrEnclave::kSize));
  (void)v.MRSIGNER.UnmarshalBinary(b.subspan(kReportMrSigner, sgx::MrSigner::kSize));
  v.ISVProdID = getLE<uint16_t>(b, kReportProdID);
  v.ISVSVN = getLE<uint16_t>(b, kReportProdID + 2);
  getBytes(b, kReportData, v.ReportData);
  *this = v;
  return errors::Ok();
}

std::vector<uint8_t> Quote::MarshalBinary() const {
  std::vector<uint8_t> b = Body.MarshalBinary();
  std::vector<uint8_t> r = Report.MarshalBinary();
  b.insert(b.end(), r.begin(), r.end());
  return b;
}

Status Quote::UnmarshalBinary(std::span<const uint8_t> b) {
  // Only too short is an error here: 500 bytes pass, and the last 68 are never looked at.
  if (b.size() < kSize) {
    return ErrInvalidQuoteLength;
  }
  Quote v;
  VORLA_TRY(v.Body.UnmarshalBinary(b.first(ias::Body::kSize)));
  VORLA_TRY(v.Report.UnmarshalBinary(b.subspan(ias::Body::kSize, ias::Report::kSize)));
  *this = v;
  return errors::Ok();
}

Status Quote::Verify() const {
  // The signer is judged first, so a debug enclave of a blacklisted signer reports
  // ErrBlacklistedMrSigner.
  if (sgx::IsBlacklisted(Report.MRSIGNER)) {
    return ErrBlacklistedMrSigner;
  }
  // Flags 0x7 & 2 is nonzero and refused, while 0x5 & 2 is 0 and passes.
  if (Report.Attributes.Flags.Contains(AttributeDebug)) {
    return ErrDebugEnclave;
  }
  return errors::Ok();
}

}  // namespace vorla::ias
