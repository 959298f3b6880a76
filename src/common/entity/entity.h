// Entity: the descriptor of a network participant, named by its public key, with the keys of
// the nodes it operates. It travels as canonical CBOR inside a SignedEntity envelope.
#ifndef VORLA_COMMON_ENTITY_ENTITY_H_
#define VORLA_COMMON_ENTITY_ENTITY_H_

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/context.h"
#include "common/crypto/signature/public_key.h"
#include "common/crypto/signature/signed.h"
#include "common/crypto/signature/signer.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"
#include "platform/json/json.h"

namespace vorla::entity {

// kTestEntitySeed is the name the test entity's signer is derived from. It never changes:
// the test entity's key and signatures follow from it.
inline constexpr std::string_view kTestEntitySeed = "vorla staking ledger test 1";

// Entity is an entity descriptor. An absent node list (written as null) differs from an
// empty one (written as []).
struct Entity {
  signature::PublicKey ID;
  std::optional<std::vector<signature::PublicKey>> Nodes;
  bool AllowEntitySignedNodes = false;

  // String is "<Entity id=" and the key's 64 hexadecimal digits, then ">".
  std::string String() const;

  // Save writes the compact JSON form to `baseDir`/entity.json, creating the file with mode
  // 0600 or truncating it (its mode then stays). The directory must exist; file-system
  // errors are returned as they are, and a failed write may leave a partial file.
  Status Save(std::string_view baseDir) const;

  friend bool operator==(const Entity& a, const Entity& b) = default;
};

constexpr auto FieldsOf(const Entity*) {
  return fields::Table(fields::F("id", &Entity::ID), fields::F("nodes", &Entity::Nodes),
                       fields::F("allow_entity_signed_nodes", &Entity::AllowEntitySignedNodes));
}

// SignedEntity is an Entity in a signed envelope; its forms are those of the envelope.
// Open does not compare the signing key with the entity's ID.
using SignedEntity = signature::SignedBody<Entity>;

// InitTestEntity makes the test entity and its signer, whose key is recorded as a test key.
// Start-up calls it once, before the public-key blacklist is built; a second call aborts.
void InitTestEntity();

// TestEntity is the test entity: the test signer's key, no node list, entity-signed nodes
// allowed. TestEntitySigner is its signer. Both abort before InitTestEntity.
const Entity& TestEntity();
const signature::Signer& TestEntitySigner();

}  // namespace vorla::entity

VORLA_JSON_EXTERN(vorla::entity::Entity);
VORLA_JSON_EXTERN(vorla::entity::SignedEntity);
VORLA_CBOR_EXTERN(vorla::entity::Entity);

#endif  // VORLA_COMMON_ENTITY_ENTITY_H_
