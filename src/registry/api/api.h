// The registry's signature contexts: what entity, node and runtime descriptors are signed
// under. The genesis variants are the same contexts.
#ifndef VORLA_REGISTRY_API_API_H_
#define VORLA_REGISTRY_API_API_H_

#include "common/crypto/signature/context.h"

namespace vorla::registry {

inline constexpr signature::Context RegisterEntitySignatureContext{
    "vorla-core/registry: register entity"};
inline constexpr signature::Context RegisterNodeSignatureContext{
    "vorla-core/registry: register node"};
inline constexpr signature::Context RegisterRuntimeSignatureContext{
    "vorla-core/registry: register runtime"};

inline constexpr signature::Context RegisterGenesisEntitySignatureContext =
    RegisterEntitySignatureContext;
inline constexpr signature::Context RegisterGenesisNodeSignatureContext =
    RegisterNodeSignatureContext;
inline constexpr signature::Context RegisterGenesisRuntimeSignatureContext =
    RegisterRuntimeSignatureContext;

// RegisterContexts registers the three contexts; start-up calls it once (a second call
// aborts, as any duplicate context does).
void RegisterContexts();

}  // namespace vorla::registry

#endif  // VORLA_REGISTRY_API_API_H_
