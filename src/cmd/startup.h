// The start-up registrations that both programs share.
#ifndef VORLA_CMD_STARTUP_H_
#define VORLA_CMD_STARTUP_H_

namespace vorla::cmd {

// RegisterModules first has every allocation failure end the program (HandleOutOfMemory), and
// ends it (status 1) when VORLA_ED25519_BACKEND names a backend this CPU cannot run; then fills
// every process-wide registry of the system's modules, each after the modules it depends on:
// versions, the empty digest, coded errors, method and service names, signature contexts, the test
// entity, the reserved networks and the codec names. Runs once at start, before any command tree is
// built; a clash aborts the program.
void RegisterModules();

}  // namespace vorla::cmd

#endif  // VORLA_CMD_STARTUP_H_
