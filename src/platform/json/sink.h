// Sink: where a streaming writer puts its output.
#ifndef VORLA_PLATFORM_JSON_SINK_H_
#define VORLA_PLATFORM_JSON_SINK_H_

#include <string_view>

#include "platform/errors/errors.h"

namespace vorla::json {

// Sink takes a writer's output in order, a chunk at a time (see json::MarshalTo).
class Sink {
 public:
  virtual ~Sink() = default;
  // Write takes the next bytes of the output; an error ends the writing.
  virtual Status Write(std::string_view bytes) = 0;
};

}  // namespace vorla::json

#endif  // VORLA_PLATFORM_JSON_SINK_H_
