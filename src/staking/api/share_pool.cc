#include "staking/api/api.h"

namespace vorla::staking {

using quantity::Quantity;

Result<Quantity> SharePool::sharesForTokens(const Quantity& amount) const {
  if (TotalShares.IsZero()) {
    return amount;
  }
  if (Balance.IsZero()) {
    return ErrInvalidArgument;
  }
  Quantity shares = amount;
  VORLA_TRY(shares.Mul(TotalShares));
  VORLA_TRY(shares.Quo(Balance));
  return shares;
}

Result<Quantity> SharePool::tokensForShares(const Quantity& amount) const {
  if (amount.IsZero() || Balance.IsZero() || TotalShares.IsZero()) {
    return Quantity();
  }
  Quantity tokens = amount;
  VORLA_TRY(tokens.Mul(Balance));
  VORLA_TRY(tokens.Quo(TotalShares));
  return tokens;
}

Status SharePool::Deposit(Quantity* shareDst, Quantity* tokenSrc, const Quantity* tokenAmount) {
  if (shareDst == nullptr) {
    return ErrInvalidArgument;
  }
  if (tokenAmount == nullptr) {
    return quantity::ErrInvalidQuantity;
  }
  VORLA_ASSIGN_OR_RETURN(Quantity shares, sharesForTokens(*tokenAmount));
  VORLA_TRY(quantity::Move(&Balance, tokenSrc, tokenAmount));
  // Neither addition can fail: shares is a valid quantity.
  (void)TotalShares.Add(shares);
  (void)shareDst->Add(shares);
  return errors::Ok();
}

Status SharePool::Withdraw(Quantity* tokenDst, Quantity* shareSrc, const Quantity* shareAmount) {
  if (shareSrc == nullptr || shareAmount == nullptr) {
    return ErrInvalidArgument;
  }
  // Every step is tried on copies first, so that a failure at any of them changes nothing;
  // the copy of the amount also keeps it when it is shareSrc itself.
  const Quantity amount = *shareAmount;
  VORLA_ASSIGN_OR_RETURN(Quantity tokens, tokensForShares(amount));
  Quantity src = *shareSrc;
  VORLA_TRY(src.Sub(amount));
  Quantity total = TotalShares;
  VORLA_TRY(total.Sub(amount));
  if (tokenDst == nullptr) {
    return quantity::ErrInvalidAccount;
  }
  Quantity balance = Balance;
  VORLA_TRY(balance.Sub(tokens));

  *shareSrc = std::move(src);
  TotalShares = std::move(total);
  Balance = std::move(balance);
  (void)tokenDst->Add(tokens);
  return errors::Ok();
}

}  // namespace vorla::staking
