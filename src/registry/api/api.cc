#include "registry/api/api.h"

#include "common/errors/errors.h"
#include "common/grpc/service.h"

namespace vorla::registry {

void RegisterErrors() {
  for (const errors::Def* d :
       {&ErrInvalidArgument, &ErrInvalidSignature, &ErrBadEntityForNode, &ErrBadEntityForRuntime,
        &ErrNoEnclaveForRuntime, &ErrBadEnclaveIdentity, &ErrBadCapabilitiesTEEHardware,
        &ErrTEEHardwareMismatch, &ErrNoSuchEntity, &ErrNoSuchNode, &ErrNoSuchRuntime,
        &ErrIncorrectTxSigner, &ErrNodeExpired, &ErrNodeCannotBeUnfrozen, &ErrEntityHasNodes,
        &ErrForbidden, &ErrNodeUpdateNotAllowed}) {
    (void)errors::New(*d);
  }
}

void RegisterContexts() {
  for (const signature::Context& c : {RegisterEntitySignatureContext, RegisterNodeSignatureContext,
                                      RegisterRuntimeSignatureContext}) {
    (void)signature::NewContext(c.String());
  }
}

void RegisterService() {
  grpc::RegisterService(
      grpc::NewServiceDesc("Registry",
                           {"GetEntity", "GetEntities", "GetNode", "GetNodeStatus", "GetNodes",
                            "GetRuntime", "GetRuntimes", "GetNodeList", "StateToGenesis"},
                           {"WatchEntities", "WatchNodes", "WatchNodeList", "WatchRuntimes"}));
}

}  // namespace vorla::registry
