// The registry's signature contexts (what entity, node and runtime descriptors are signed
// under; the genesis variants are the same contexts), its coded errors and its remote service.
#ifndef VORLA_REGISTRY_API_API_H_
#define VORLA_REGISTRY_API_API_H_

#include <string_view>

#include "common/crypto/signature/context.h"
#include "common/crypto/signature/public_key.h"
#include "consensus/api/transaction/transaction.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"

namespace vorla::registry {

// kModuleName is the module of the registry's coded errors and method names.
inline constexpr std::string_view kModuleName = "registry";

inline constexpr errors::Def ErrInvalidArgument{"registry: invalid argument", kModuleName, 1};
inline constexpr errors::Def ErrInvalidSignature{"registry: invalid signature", kModuleName, 2};
inline constexpr errors::Def ErrBadEntityForNode{"registry: unknown entity in node registration",
                                                 kModuleName, 3};
inline constexpr errors::Def ErrBadEntityForRuntime{
    "registry: unknown entity in runtime registration", kModuleName, 4};
inline constexpr errors::Def ErrNoEnclaveForRuntime{
    "registry: no enclaves for TEE runtime registration", kModuleName, 5};
inline constexpr errors::Def ErrBadEnclaveIdentity{"registry: bad enclave id", kModuleName, 6};
inline constexpr errors::Def ErrBadCapabilitiesTEEHardware{
    "registry: bad capabilities.TEE.Hardware", kModuleName, 7};
inline constexpr errors::Def ErrTEEHardwareMismatch{
    "registry: runtime TEE.Hardware mismatches the one in registry", kModuleName, 8};
inline constexpr errors::Def ErrNoSuchEntity{"registry: no such entity", kModuleName, 9};
inline constexpr errors::Def ErrNoSuchNode{"registry: no such node", kModuleName, 10};
inline constexpr errors::Def ErrNoSuchRuntime{"registry: no such runtime", kModuleName, 11};
inline constexpr errors::Def ErrIncorrectTxSigner{"registry: incorrect tx signer", kModuleName, 12};
inline constexpr errors::Def ErrNodeExpired{"registry: node expired", kModuleName, 13};
inline constexpr errors::Def ErrNodeCannotBeUnfrozen{"registry: node cannot be unfrozen yet",
                                                     kModuleName, 14};
inline constexpr errors::Def ErrEntityHasNodes{"registry: entity still has nodes", kModuleName, 15};
inline constexpr errors::Def ErrForbidden{"registry: forbidden by policy", kModuleName, 16};
inline constexpr errors::Def ErrNodeUpdateNotAllowed{"registry: node update not allowed",
                                                     kModuleName, 17};

inline constexpr errors::Def ErrInvalidRuntimeKind{"runtime: invalid runtime kind"};
inline constexpr errors::Def ErrMalformedStoreID{"runtime: Malformed store ID"};

// RegisterErrors registers the coded errors above; start-up calls it once, after the coded-error
// registry is set up.
void RegisterErrors();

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

// RegisterService registers the remote service "vorla-core.Registry" with its methods; start-up
// calls it once.
void RegisterService();

// The registry transactions' method names, in the order RegisterMethods registers them with
// their bodies: a SignedEntity, none, a SignedNode, an UnfreezeNode and a SignedRuntime.
inline constexpr transaction::MethodName MethodRegisterEntity{"registry.RegisterEntity"};
inline constexpr transaction::MethodName MethodDeregisterEntity{"registry.DeregisterEntity"};
inline constexpr transaction::MethodName MethodRegisterNode{"registry.RegisterNode"};
inline constexpr transaction::MethodName MethodUnfreezeNode{"registry.UnfreezeNode"};
inline constexpr transaction::MethodName MethodRegisterRuntime{"registry.RegisterRuntime"};

// UnfreezeNode is the body of an unfreeze-node transaction.
struct UnfreezeNode {
  signature::PublicKey NodeID;

  friend bool operator==(const UnfreezeNode&, const UnfreezeNode&) = default;
};

constexpr auto FieldsOf(const UnfreezeNode*) {
  return fields::Table(fields::F("node_id", &UnfreezeNode::NodeID));
}

// RegisterMethods registers the method names above; start-up calls it once (a second call
// aborts, as any duplicate method name does).
void RegisterMethods();

}  // namespace vorla::registry

#endif  // VORLA_REGISTRY_API_API_H_
