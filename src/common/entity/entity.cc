#include "common/entity/entity.h"

#include <fcntl.h>

#include <memory>
#include <utility>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "platform/fs/file.h"
#include "platform/fs/fs.h"
#include "platform/json/json.h"

namespace vorla::entity {
namespace {

constexpr std::string_view kFileName = "entity.json";

// The test entity and its signer, made once at start-up and only read afterwards.
struct TestEntityState {
  std::unique_ptr<memory::Signer> signer;
  Entity entity;
};

std::unique_ptr<TestEntityState>& theTestEntity() {
  static std::unique_ptr<TestEntityState> s;
  return s;
}

const TestEntityState& testEntityState() {
  const TestEntityState* s = theTestEntity().get();
  if (s == nullptr) {
    errors::Abort("entity: the test entity is used before InitTestEntity");
  }
  return *s;
}

}  // namespace

std::string Entity::String() const { return "<Entity id=" + ID.String() + ">"; }

Status Entity::Save(std::string_view baseDir) const {
  return fs::WriteFile(fs::Join({baseDir, kFileName}), json::Marshal(*this), O_CREAT | O_TRUNC,
                       0600);
}

void InitTestEntity() {
  if (theTestEntity() != nullptr) {
    errors::Abort("entity: the test entity is already made");
  }
  auto s = std::make_unique<TestEntityState>();
  s->signer = memory::NewTestSigner(kTestEntitySeed);
  s->entity.ID = s->signer->Public();
  s->entity.AllowEntitySignedNodes = true;
  theTestEntity() = std::move(s);
}

const Entity& TestEntity() { return testEntityState().entity; }

const signature::Signer& TestEntitySigner() { return *testEntityState().signer; }

}  // namespace vorla::entity

// The descriptor's JSON and CBOR forms, compiled here once for every file that uses them.
VORLA_JSON_INSTANTIATE(vorla::entity::Entity);
VORLA_JSON_INSTANTIATE(vorla::entity::SignedEntity);
VORLA_CBOR_INSTANTIATE(vorla::entity::Entity);
