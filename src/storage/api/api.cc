/*
 * Enters the storage module's errors, receipt context and remote service in their registries. The
 * errors go first, so a second call dies on storage-1 before it reaches the rest.
 */
#include "storage/api/api.h"

#include "common/errors/errors.h"
#include "common/grpc/service.h"

namespace vorla::storage {

void Register() {
  for (const errors::Def* d :
       {&ErrCantProve, &ErrNoRoots, &ErrExpectedRootMismatch, &ErrUnsupported, &ErrNoMergeRoots}) {
    (void)errors::New(*d);
  }
  (void)signature::NewContext(ReceiptSignatureContext.String(), signature::WithChainSeparation());
  grpc::RegisterService(grpc::NewServiceDesc(
      "Storage",
      {"SyncGet", "SyncGetPrefixes", "SyncIterate", "Apply", "ApplyBatch", "Merge", "MergeBatch"},
      {"GetDiff", "GetCheckpoint"}));
}

}  // namespace vorla::storage
