#include "registry/api/api.h"

namespace vorla::registry {

void RegisterContexts() {
  for (const signature::Context& c : {RegisterEntitySignatureContext, RegisterNodeSignatureContext,
                                      RegisterRuntimeSignatureContext}) {
    (void)signature::NewContext(c.String());
  }
}

}  // namespace vorla::registry
