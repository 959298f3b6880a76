// The common remote-call layer's start-up registrations: its codecs, the descriptions of its
// metrics, and the hidden flag that puts request and response bodies into the debug logs.
#ifndef VORLA_COMMON_GRPC_GRPC_H_
#define VORLA_COMMON_GRPC_GRPC_H_

#include <array>
#include <string_view>

#include "platform/cli/flag.h"
#include "platform/errors/errors.h"

namespace vorla::grpc {

inline constexpr errors::Def errServiceDeregistered{
    "grpc/wrapper: received message for wrapped service with deregistered wrapper"};

// RegisterCodecs registers the layer's codecs by name: the canonical CBOR codec as "cbor".
// Runs once at start.
void RegisterCodecs();

// HasCodec reports whether a codec named `name` is registered.
bool HasCodec(std::string_view name);

// MetricDesc describes one of the layer's metrics, labelled by `Label`. Nothing in this system
// records values in them.
struct MetricDesc {
  enum class Kind { kCounter, kSummary };
  Kind Type;
  std::string_view Name;
  std::string_view Help;
  std::string_view Label;
};

inline constexpr MetricDesc kCallsMetric{MetricDesc::Kind::kCounter, "vorla_grpc_calls",
                                         "Number of gRPC calls.", "call"};
inline constexpr MetricDesc kLatencyMetric{MetricDesc::Kind::kSummary, "vorla_grpc_latency",
                                           "gRPC call latency.", "call"};
inline constexpr MetricDesc kStreamWritesMetric{
    MetricDesc::Kind::kCounter, "vorla_grpc_stream_writes", "Number of gRPC stream writes", "call"};

// kCollectors are the layer's metrics, in the order they are gathered.
inline constexpr std::array<const MetricDesc*, 3> kCollectors{&kCallsMetric, &kLatencyMetric,
                                                              &kStreamWritesMetric};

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
