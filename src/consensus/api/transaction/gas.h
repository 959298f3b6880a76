// Gas: what consensus operations cost. The system fixes no operation names; the costs that
// the consensus parameters carry are kept as given.
#ifndef VORLA_CONSENSUS_API_TRANSACTION_GAS_H_
#define VORLA_CONSENSUS_API_TRANSACTION_GAS_H_

#include <cstdint>
#include <map>
#include <string>

namespace vorla::transaction {

// Gas is an amount of gas.
using Gas = uint64_t;

// Op names an operation.
using Op = std::string;

// Costs is the gas each operation costs, by operation name.
using Costs = std::map<Op, Gas>;

}  // namespace vorla::transaction

#endif  // VORLA_CONSENSUS_API_TRANSACTION_GAS_H_
