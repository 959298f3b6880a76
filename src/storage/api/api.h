// The storage interface's start-up registrations: its coded errors, the context that storage
// receipts are signed under, and its remote service. The interface itself is not built here.
#ifndef VORLA_STORAGE_API_API_H_
#define VORLA_STORAGE_API_API_H_

#include <string_view>

#include "common/crypto/signature/context.h"
#include "platform/errors/errors.h"

namespace vorla::storage {

// kModuleName is the module of the storage coded errors.
inline constexpr std::string_view kModuleName = "storage";

inline constexpr errors::Def ErrCantProve{"storage: unable to provide proofs", kModuleName, 1};
inline constexpr errors::Def ErrNoRoots{"storage: no roots to generate receipt for", kModuleName,
                                        2};
inline constexpr errors::Def ErrExpectedRootMismatch{"storage: expected root mismatch", kModuleName,
                                                     3};
inline constexpr errors::Def ErrUnsupported{"storage: method not supported by backend", kModuleName,
                                            4};
inline constexpr errors::Def ErrNoMergeRoots{"storage: no roots to merge", kModuleName, 5};

// ReceiptSignatureContext is what storage receipts are signed under; it is chain-separated.
inline constexpr signature::Context ReceiptSignatureContext{"vorla-core/storage: receipt"};

// Register registers the coded errors, ReceiptSignatureContext with chain separation and the
// remote service "vorla-core.Storage". Start-up calls it once, after the coded-error registry is
// set up.
void Register();

}  // namespace vorla::storage

#endif  // VORLA_STORAGE_API_API_H_
