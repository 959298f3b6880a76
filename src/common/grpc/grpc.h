// The common remote-call layer's start-up registrations that the command line sees: the
// hidden flag that puts request and response bodies into the debug logs.
#ifndef VORLA_COMMON_GRPC_GRPC_H_
#define VORLA_COMMON_GRPC_GRPC_H_

#include <string_view>

#include "platform/cli/flag.h"

namespace vorla::grpc {

// kCfgLogDebug is the configuration key of the hidden boolean flag "grpc.log.debug".
inline constexpr std::string_view kCfgLogDebug = "grpc.log.debug";

// RegisterFlags registers the hidden flag grpc.log.debug (default false) into the layer's flag
// set and binds the set to the configuration registry. The set is attached to no command of
// the tool, so the key always reads false. Runs once at start; a second call aborts.
void RegisterFlags();

// Flags is the layer's flag set, for a command that wants to accept it. Aborts before
// RegisterFlags.
cli::FlagSet& Flags();

}  // namespace vorla::grpc

#endif  // VORLA_COMMON_GRPC_GRPC_H_
