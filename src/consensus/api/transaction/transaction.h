// Consensus transactions: the registry of method names, each registered with an example of its
// body, the transaction module's coded errors and the context transactions are signed under.
#ifndef VORLA_CONSENSUS_API_TRANSACTION_TRANSACTION_H_
#define VORLA_CONSENSUS_API_TRANSACTION_TRANSACTION_H_

#include <any>
#include <string_view>

#include "common/crypto/signature/context.h"
#include "platform/errors/errors.h"

namespace vorla::transaction {

inline constexpr errors::Def ErrInsufficientFeeBalance{
    "transaction: insufficient balance to pay fees", "consensus/transaction", 2};
inline constexpr errors::Def ErrGasPriceTooLow{"transaction: gas price too low",
                                               "consensus/transaction", 3};
inline constexpr errors::Def ErrInvalidNonce{"transaction: invalid nonce", "consensus/transaction",
                                             1};

inline constexpr errors::Def errEmptyMethod{"transaction: empty method"};

// SignatureContext is what transactions are signed under; it is chain-separated.
inline constexpr signature::Context SignatureContext{"vorla-core/consensus: tx"};

// MethodName names a kind of consensus transaction: module name, ".", method name. A
// MethodName written as a literal is only a name; NewMethodName registers one. Method names
// compare by text.
class MethodName {
 public:
  constexpr MethodName() = default;
  consteval explicit MethodName(std::string_view name) : name_(name) {}

  constexpr std::string_view String() const { return name_; }

  // SanityCheck fails with errEmptyMethod for the empty name; it does not consult the registry.
  Status SanityCheck() const;

  // BodyType is the example body registered for the name (an empty value of the body record),
  // or null when the name is not registered or has no body.
  const std::any* BodyType() const;

  friend constexpr bool operator==(const MethodName& a, const MethodName& b) {
    return a.name_ == b.name_;
  }

 private:
  friend MethodName NewMethodName(std::string_view, std::string_view, std::any);
  struct Registered {};
  constexpr MethodName(Registered, std::string_view name) : name_(name) {}

  // Either a literal or the registry's own copy: both outlive every MethodName.
  std::string_view name_;
};

// NewMethodName registers `module` + "." + `method` with `body`, an empty value of its body
// record (or nothing: an empty std::any), and returns the name. It runs at start-up only and
// aborts with "transaction: method already registered: <name>" when the name exists.
MethodName NewMethodName(std::string_view module, std::string_view method, std::any body = {});

// Register registers the module's coded errors, then SignatureContext with chain separation.
// Start-up calls it once, after the coded-error registry is set up.
void Register();

}  // namespace vorla::transaction

#endif  // VORLA_CONSENSUS_API_TRANSACTION_TRANSACTION_H_
