// PrettySigned: an envelope shown with its decoded body as indented JSON, and the PrettyPrint
// of Signed and SignedBody that make it. Only what prints envelopes needs the JSON writer.
#ifndef VORLA_COMMON_CRYPTO_SIGNATURE_PRETTY_SIGNED_H_
#define VORLA_COMMON_CRYPTO_SIGNATURE_PRETTY_SIGNED_H_

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/signed.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"
#include "platform/json/json.h"

namespace vorla::signature {

namespace internal {
// writePretty writes `rendered` after `prefix` and ends the line, or the "<error: ...>" line.
void writePretty(std::ostream& w, std::string_view prefix, const Result<std::string>& rendered);
}  // namespace internal

// PrettySigned is an envelope shown with its decoded body, for printing only.
template <class T>
struct PrettySigned {
  T Body;
  signature::Signature Signature;

  // PrettyPrint writes the record as JSON indented by two spaces, every line (the first
  // too) starting with `prefix`, and a final line feed.
  void PrettyPrint(std::string_view prefix, std::ostream& w) const {
    internal::writePretty(w, prefix, json::MarshalIndent(*this, prefix, "  "));
  }
};

template <class T>
constexpr auto FieldsOf(const PrettySigned<T>*) {
  return fields::Table(fields::F("untrusted_raw_value", &PrettySigned<T>::Body),
                       fields::F("signature", &PrettySigned<T>::Signature));
}

template <class T>
void Signed::PrettyPrint(std::string_view prefix, std::ostream& w) const {
  PrettySigned<T> pretty{T{}, Signature};
  std::optional<std::span<const uint8_t>> blob;
  if (Blob.has_value()) {
    blob.emplace(*Blob);
  }
  Status st = cbor::Unmarshal(blob, pretty.Body);
  if (!st.ok()) {
    w << prefix << "<malformed: " << st.error().Message() << ">\n";
    return;
  }
  pretty.PrettyPrint(prefix, w);
}

template <class T>
void SignedBody<T>::PrettyPrint(std::string_view prefix, std::ostream& w) const {
  Signed.template PrettyPrint<T>(prefix, w);
}

}  // namespace vorla::signature

#endif  // VORLA_COMMON_CRYPTO_SIGNATURE_PRETTY_SIGNED_H_
