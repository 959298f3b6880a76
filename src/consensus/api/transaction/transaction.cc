#include "consensus/api/transaction/transaction.h"

#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "common/errors/errors.h"

namespace vorla::transaction {
namespace {

// Registry maps each registered name to its example body. Entries are never removed, and a
// std::map never moves its nodes, so a MethodName may view the stored text and callers may keep
// the body they were handed.
struct Registry {
  std::shared_mutex mu;
  std::map<std::string, std::any, std::less<>> methods;
};

Registry& theRegistry() {
  static Registry r;
  return r;
}

}  // namespace

Status MethodName::SanityCheck() const {
  if (name_.empty()) {
    return errEmptyMethod;
  }
  return errors::Ok();
}

const std::any* MethodName::BodyType() const {
  Registry& r = theRegistry();
  std::shared_lock lock(r.mu);
  auto it = r.methods.find(name_);
  if (it == r.methods.end() || !it->second.has_value()) {
    return nullptr;
  }
  return &it->second;
}

MethodName NewMethodName(std::string_view module, std::string_view method, std::any body) {
  std::string name;
  name.append(module).append(".").append(method);
  Registry& r = theRegistry();
  std::unique_lock lock(r.mu);
  auto [it, inserted] = r.methods.try_emplace(name, std::move(body));
  if (!inserted) {
    errors::Abort("transaction: method already registered: " + name);
  }
  return MethodName(MethodName::Registered{}, it->first);
}

void Register() {
  for (const errors::Def* d : {&ErrInsufficientFeeBalance, &ErrGasPriceTooLow, &ErrInvalidNonce}) {
    (void)errors::New(*d);
  }
  (void)signature::NewContext(SignatureContext.String(), signature::WithChainSeparation());
}

}  // namespace vorla::transaction
