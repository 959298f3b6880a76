// The module logger "stakinggenesis", shared by the entities directory and the genesis
// creator.
#ifndef VORLA_STAKINGGENESIS_LOGGER_H_
#define VORLA_STAKINGGENESIS_LOGGER_H_

#include "common/logging/logging.h"

namespace vorla::stakinggenesis {

// InitLogger takes the module logger. Start-up calls it once, before logging is initialised,
// so that the logger is bound with the others; a second call aborts.
void InitLogger();

namespace internal {
// logger is the module logger; it aborts before InitLogger.
const logging::Logger& logger();
}  // namespace internal

}  // namespace vorla::stakinggenesis

#endif  // VORLA_STAKINGGENESIS_LOGGER_H_
