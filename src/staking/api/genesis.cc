// The document's JSON and CBOR forms, compiled here once for every file that uses them.
#include "staking/api/genesis.h"

#include "common/cbor/cbor.h"
#include "platform/json/json.h"

VORLA_JSON_INSTANTIATE(vorla::staking::Genesis);
VORLA_CBOR_INSTANTIATE(vorla::staking::Genesis);
VORLA_JSON_INSTANTIATE(vorla::staking::ConsensusParameters);
