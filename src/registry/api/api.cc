/*
 * Start-up functions that enter the registry's error codes, signature contexts, remote service and
 * transaction methods into process-wide tables. Each is independent of the others and drops what
 * the registering calls return, since the entry itself is what counts.
 */
#include "registry/api/api.h"

#include "common/entity/entity.h"
#include "common/errors/errors.h"
#include "common/grpc/service.h"
#include "common/node/node.h"
#include "registry/api/runtime.h"

namespace vorla::registry {

void RegisterErrors() {
  // The two "runtime: ..." errors are left out, as they have no module and their code is 0.
  for (const errors::Def* d :
       {&ErrInvalidArgument, &ErrInvalidSignature, &ErrBadEntityForNode, &ErrBadEntityForRuntime,
        &ErrNoEnclaveForRuntime, &ErrBadEnclaveIdentity, &ErrBadCapabilitiesTEEHardware,
        &ErrTEEHardwareMismatch, &ErrNoSuchEntity, &ErrNoSuchNode, &ErrNoSuchRuntime,
        &ErrIncorrectTxSigner, &ErrNodeExpired, &ErrNodeCannotBeUnfrozen, &ErrEntityHasNodes,
        &ErrForbidden, &ErrNodeUpdateNotAllowed}) {
    (void)errors::New(*d);
  }
}

// The genesis contexts are absent because they equal these three, and registering a text twice
// aborts.
void RegisterContexts() {
  for (const signature::Context& c : {RegisterEntitySignatureContext, RegisterNodeSignatureContext,
                                      RegisterRuntimeSignatureContext}) {
    (void)signature::NewContext(c.String());
  }
}

// The first list becomes the descriptor's Methods, the second its Streams, both in the order
// written.
void RegisterService() {
  grpc::RegisterService(
      grpc::NewServiceDesc("Registry",
                           {"GetEntity", "GetEntities", "GetNode", "GetNodeStatus", "GetNodes",
                            "GetRuntime", "GetRuntimes", "GetNodeList", "StateToGenesis"},
                           {"WatchEntities", "WatchNodes", "WatchNodeList", "WatchRuntimes"}));
}

// The empty values only convey the body's type; DeregisterEntity passes none, so its BodyType is
// null.
void RegisterMethods() {
  (void)transaction::NewMethodName(kModuleName, "RegisterEntity", entity::SignedEntity{});
  (void)transaction::NewMethodName(kModuleName, "DeregisterEntity");
  (void)transaction::NewMethodName(kModuleName, "RegisterNode", node::SignedNode{});
  (void)transaction::NewMethodName(kModuleName, "UnfreezeNode", UnfreezeNode{});
  (void)transaction::NewMethodName(kModuleName, "RegisterRuntime", SignedRuntime{});
}

}  // namespace vorla::registry
