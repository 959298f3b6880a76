/*
 * Exercises the directory loader against packages written to disk, checking the entities kept, the
 * exact error texts and the log records. A test fills a PackageDir, loads it through
 * EntitiesDirectory, LoadEach or CheckPackages, and then drains the captured log with Take, so
 * what one load logs must be taken before the next load is judged. The log is what shows which
 * packages were looked at and in what order, since the entity map sorts itself. The later tests
 * build about a hundred numbered packages and repeat the same load with several thread counts,
 * expecting identical results.
 */
#include "stakinggenesis/entities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/json/json.h"
#include "testing/genesis.h"
#include "testing/matchers.h"

namespace vorla::stakinggenesis {
namespace {

using errors::ErrorText;
using errors::IsOk;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Builds the whole record expected for one package, final newline included. The path goes in
// without quotes, so this suits only paths the log writes as they are.
std::string loadingRecord(const std::string& descriptor) {
  return "ts=2020-01-02T03:04:05.5Z level=debug module=stakinggenesis caller=* "
         "msg=\"loading entity directory\" dir=" +
         descriptor + "\n";
}

// The map sorts its keys, so the order returned here proves nothing about the order of loading;
// the log records do that.
std::vector<std::string> namesOf(const EntityMap& m) {
  std::vector<std::string> out;
  for (const auto& [name, ent] : m) {
    out.push_back(name);
  }
  return out;
}

// Gives each test its own package directory and a log that starts empty.
class EntitiesDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = &testing::StartUp();
    // Discards what the log already holds, so that the first Take in a test sees only records from
    // that test's own loads.
    log_->Take();
  }
  // Borrowed from StartUp, which returns a reference; the fixture does not delete it.
  testing::CaptureWriter* log_ = nullptr;
  testing::PackageDir dir_;
};

TEST_F(EntitiesDirectoryTest, LoadsEveryPackageInNameOrder) {
  auto a = testing::SignerFor("a"), b = testing::SignerFor("b"), c = testing::SignerFor("c");
  // Written out of order; the listing sorts by bytes, so upper case comes first.
  dir_.Package("c", testing::SelfSigned(*c));
  // `B` is byte 0x42, below `a` (0x61) and `c` (0x63), hence the order B, a, c expected below.
  dir_.Package("B", testing::SelfSigned(*b));
  dir_.Package("a", testing::SelfSigned(*a));
  // Plain files beside the packages are dropped when the listing is filtered to directories,
  // before any descriptor is read.
  dir_.Put("consensus_params.json", "{}");
  dir_.Put("README", "not a package");
  dir_.Put("a/notes.txt", "other files of a package are not read");
  // A link to a package directory is not a package.
  ASSERT_EQ(::symlink((dir_ / "a").c_str(), (dir_ / "link").c_str()), 0);

  // The trailing slash and the "." do not reach the paths of the packages.
  Result<EntitiesDirectory> loaded = LoadEntitiesDirectory(dir_.path() + "/./");
  ASSERT_THAT(loaded, IsOk());
  EXPECT_THAT(namesOf(loaded->All()), ElementsAre("B", "a", "c"));
  EXPECT_EQ(loaded->All().at("B").ID, b->Public());
  EXPECT_EQ(loaded->All().at("a").ID, a->Public());
  EXPECT_EQ(loaded->All().at("c").ID, c->Public());
  // Three records and no more: skipped entries such as README and the link never reach the step
  // that logs.
  EXPECT_THAT(log_->Take(), ElementsAre(loadingRecord(dir_ / "B/entity/entity_genesis.json"),
                                        loadingRecord(dir_ / "a/entity/entity_genesis.json"),
                                        loadingRecord(dir_ / "c/entity/entity_genesis.json")));

  Result<entity::Entity> got = loaded->ResolveEntity("c");
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->ID, c->Public());
  // A printable name appears without quotes here, unlike in the missing-descriptor error, which
  // puts quotes around every name.
  EXPECT_THAT(loaded->ResolveEntity("d"), ErrorText("Entity d does not exist"));
  EXPECT_THAT(loaded->ResolveEntity("link"), ErrorText("Entity link does not exist"));
}

TEST_F(EntitiesDirectoryTest, KeepsTheDescriptorAsDecoded) {
  auto a = testing::SignerFor("a");
  entity::Entity ent;
  ent.ID = a->Public();
  // Nodes and the flag are both set to something other than what an ID-only load leaves, so the
  // two kinds of load cannot be mistaken for each other.
  ent.Nodes.emplace({testing::SignerFor("n1")->Public(), testing::SignerFor("n2")->Public()});
  ent.AllowEntitySignedNodes = true;
  dir_.Package("a", testing::Sign(ent, *a));
  // Two packages may carry one entity; both are kept under their names.
  dir_.Package("b", testing::Sign(ent, *a));
  // A descriptor reached through a link is read like any file.
  dir_.Put("c/real.json", json::Marshal(testing::Sign(ent, *a)));
  testing::MakeDir(dir_ / "c/entity", 0755);
  // The target is resolved from the link's own directory, c/entity, so `../real.json` means
  // c/real.json.
  ASSERT_EQ(::symlink("../real.json", (dir_ / "c/entity/entity_genesis.json").c_str()), 0);

  Result<EntitiesDirectory> loaded = LoadEntitiesDirectory(dir_.path());
  ASSERT_THAT(loaded, IsOk());
  ASSERT_THAT(namesOf(loaded->All()), ElementsAre("a", "b", "c"));
  for (const auto& [name, got] : loaded->All()) {
    EXPECT_EQ(got, ent) << name;
  }

  // Asked to, it keeps the IDs alone.
  for (unsigned threads : {1u, 4u}) {
    loaded = LoadEntitiesDirectory(
        dir_.path(),
        {.Threads = threads, .Progress = {}, .IDOnly = true, .Failed = {}, .Output = {}});
    ASSERT_THAT(loaded, IsOk());
    ASSERT_THAT(namesOf(loaded->All()), ElementsAre("a", "b", "c"));
    for (const auto& [name, got] : loaded->All()) {
      // An ID-only entity has Nodes absent, not present and empty, and the flag back at false
      // although the signed descriptor says true.
      EXPECT_EQ(got, (entity::Entity{
                         .ID = ent.ID, .Nodes = std::nullopt, .AllowEntitySignedNodes = false}))
          << name;
    }
  }
}

TEST_F(EntitiesDirectoryTest, EmptyDirectoriesHoldNoEntities) {
  // Both steps fill the same directory, so the untouched one has to come first.
  for (const std::function<void()>& fill : std::vector<std::function<void()>>{
           [] {},
           [&] {
             dir_.Put("consensus_params.json", "{}");
             dir_.Put("other.json", "[]");
           },
       }) {
    fill();
    Result<EntitiesDirectory> loaded = LoadEntitiesDirectory(dir_.path());
    ASSERT_THAT(loaded, IsOk());
    EXPECT_THAT(loaded->All(), IsEmpty());
    // With no package names there is nothing to log, and an empty directory is not an error
    // either.
    EXPECT_THAT(log_->Take(), IsEmpty());
  }
}

TEST_F(EntitiesDirectoryTest, ADirectoryThatCannotBeListedFails) {
  dir_.Put("file", "x");
  struct Case {
    std::string path;
    std::string want;
  } const kCases[] = {
      {dir_ / "missing", "open " + (dir_ / "missing") + ": no such file or directory"},
      {dir_ / "file", "open " + (dir_ / "file") + ": not a directory"},
  };
  // Both paths fail at the listing, so the single error record is all that is logged and no
  // package record precedes it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_THAT(LoadEntitiesDirectory(c.path), ErrorText(c.want));
    // Logged with the path, which the error may not show as the entities directory.
    EXPECT_THAT(log_->Take(),
                ElementsAre("ts=2020-01-02T03:04:05.5Z level=error module=stakinggenesis "
                            "caller=* msg=\"failed to load the entities directory\" err=\"" +
                            c.want + "\" entities_dir=" + c.path + "\n"));
  }
}

// Every case writes packages a and c that load, and spoils package b: the load reports b's
// failure, does not look at c, and makes no entity available.
TEST_F(EntitiesDirectoryTest, TheFirstFailingPackageStopsTheLoad) {
  auto a = testing::SignerFor("a"), b = testing::SignerFor("b"), c = testing::SignerFor("c");
  // Relative to a package directory, because every case below joins it to a directory of its own.
  const std::string descriptor = "b/entity/entity_genesis.json";
  entity::SignedEntity good = testing::SelfSigned(*b);

  // The reader's own errors pass through unchanged.
  auto jsonError = [](std::string_view text) {
    // Decodes the same text directly and takes the decoder's message, so the wanted error follows
    // the decoder instead of being spelled out here.
    entity::SignedEntity se;
    Status st = json::Unmarshal(text, se);
    EXPECT_FALSE(st.ok());
    return st.ok() ? std::string() : st.error().Message();
  };
  const std::string notJson = "{\"untrusted_raw_value\":";
  // The JSON is well formed; `*` lies outside the Base64 alphabet, so the failure comes from
  // decoding the blob.
  const std::string badBase64 = "{\"untrusted_raw_value\":\"o2Jp*ZF\"}";

  entity::SignedEntity altered = good;
  std::vector<uint8_t> alteredBlob;
  {
    entity::Entity e;
    e.ID = b->Public();
    alteredBlob = cbor::Marshal(e);
    // CBOR encodes false as 0xf4 and true as 0xf5, so flipping the lowest bit leaves a well-formed
    // entity that only the signature check can refuse.
    alteredBlob.back() ^= 1;  // allow_entity_signed_nodes: false -> true
  }
  // The signature copied from `good` stays in place and no longer matches the blob.
  altered.Signed.Blob = alteredBlob;
  entity::Entity ent;
  ent.ID = b->Public();
  // Signed correctly, by a key other than the entity's.
  entity::SignedEntity otherSigner = testing::Sign(ent, *testing::SignerFor("other"));
  entity::Entity testEnt = entity::TestEntity();
  // The wanted error for this one is the failed verification, not the key mismatch.
  entity::SignedEntity byTestKey = testing::Sign(testEnt, entity::TestEntitySigner());
  // Right key and right entity, but loadGroup asks for verification under the entity context, so a
  // signature made under the node context does not verify.
  entity::SignedEntity wrongContext =
      testing::Sign(ent, *b, registry::RegisterGenesisNodeSignatureContext);
  // A correctly signed blob whose id is one byte too long.
  entity::SignedEntity longId;
  {
    std::vector<uint8_t> blob = cbor::Marshal(ent);
    blob[5] = 0x21;  // 58 20 -> 58 21: a byte string of 33 bytes
    // Supplies the extra byte the new length promises. Without it the 33-byte string would swallow
    // the first byte of what follows, and the blob would be broken in a second way.
    blob.insert(blob.begin() + 6, 0x00);
    longId.Signed.Blob = blob;
    // Signed after the edits, so verification passes and the overlong key is what fails.
    longId.Signed.Signature = {
        b->Public(), *b->ContextSign(registry::RegisterGenesisEntitySignatureContext, blob)};
  }

  using Dir = const testing::PackageDir&;
  // `spoil` writes package b into a directory that already holds a and c; `want` is the full error
  // text of the load.
  struct Case {
    const char* name;
    std::function<void(Dir)> spoil;
    std::string want;
  } const kCases[] = {
      {"no descriptor", [](Dir d) { std::filesystem::create_directories(d / "b"); },
       "Entity for \"b\" does not exist"},
      {"descriptor is a directory",
       [&](Dir d) { std::filesystem::create_directories(d / descriptor); },
       "Entity for \"b\" does not exist"},
      {"entity is a plain file", [](Dir d) { d.Put("b/entity", "x"); },
       "Entity for \"b\" does not exist"},
      {"dangling link",
       [&](Dir d) {
         // The read fails on the link, and the status lookup that follows it finds no target, so
         // the descriptor counts as missing rather than unreadable.
         std::filesystem::create_directories(d / "b/entity");
         ASSERT_EQ(::symlink("nowhere", (d / descriptor).c_str()), 0);
       },
       "Entity for \"b\" does not exist"},
      {"not JSON", [&](Dir d) { d.Put(descriptor, notJson); }, jsonError(notJson)},
      {"blob not Base64", [&](Dir d) { d.Put(descriptor, badBase64); }, jsonError(badBase64)},
      {"blob altered", [&](Dir d) { d.Package("b", altered); },
       "signed: signature verification failed"},
      {"signed by another key", [&](Dir d) { d.Package("b", otherSigner); },
       "signature: public key mismatch"},
      {"signed by the test entity", [&](Dir d) { d.Package("b", byTestKey); },
       "signed: signature verification failed"},
      {"signed for a node", [&](Dir d) { d.Package("b", wrongContext); },
       "signed: signature verification failed"},
      {"blob not an entity", [&](Dir d) { d.Package("b", longId); },
       "signature: malformed public key"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    // A new directory for each case, because the cases leave b in shapes that would get in each
    // other's way, such as a file where another needs a directory.
    testing::PackageDir dir;
    dir.Package("a", testing::SelfSigned(*a));
    dir.Package("c", testing::SelfSigned(*c));
    k.spoil(dir);
    // Built directly instead of through LoadEntitiesDirectory, which returns no object on failure,
    // so that All can be checked afterwards.
    EntitiesDirectory d(dir.path());
    EXPECT_THAT(d.Load(), ErrorText(k.want));
    EXPECT_THAT(d.All(), IsEmpty());
    // The failing package is logged before it is decided, so b has a record; the walk stops there
    // and c has none.
    EXPECT_THAT(log_->Take(), ElementsAre(loadingRecord(dir / "a/entity/entity_genesis.json"),
                                          loadingRecord(dir / descriptor)));
  }
}

TEST_F(EntitiesDirectoryTest, ADescriptorThatCannotBeLookedUpIsAStatError) {
  dir_.Package("a", testing::SelfSigned(*testing::SignerFor("a")));
  std::filesystem::create_directories(dir_ / "b/entity");
  const std::string descriptor = dir_ / "b/entity/entity_genesis.json";
  // The link points to itself. That error is neither "does not exist" nor "not a directory", so
  // isFile passes it on, and it replaces the error of the read.
  ASSERT_EQ(::symlink("entity_genesis.json", descriptor.c_str()), 0);
  EXPECT_THAT(LoadEntitiesDirectory(dir_.path()),
              ErrorText("stat " + descriptor + ": too many levels of symbolic links"));
}

TEST_F(EntitiesDirectoryTest, AHiddenPackageIsAPackage) {
  dir_.Package("a", testing::SelfSigned(*testing::SignerFor("a")));
  // `.` (0x2e) sorts before `a` (0x61), so this package without a descriptor is decided first and
  // the good one is never logged.
  testing::MakeDir(dir_ / ".hidden", 0755);
  EXPECT_THAT(LoadEntitiesDirectory(dir_.path()),
              ErrorText("Entity for \".hidden\" does not exist"));
  EXPECT_THAT(log_->Take(),
              ElementsAre(loadingRecord(dir_ / ".hidden/entity/entity_genesis.json")));
}

// A package name that could drive a terminal reaches the error text escaped, as the packages
// check writes it; the name in a path is escaped with the path.
TEST_F(EntitiesDirectoryTest, NamesThatWouldNotShowAsTheyAreAreEscaped) {
  // Holds raw escape bytes, while the wanted text is a raw literal in which each `\x1b` is four
  // visible characters.
  const std::string odd = "e\x1b[2J\x1b[31mX";
  testing::MakeDir(dir_ / odd, 0755);
  EXPECT_THAT(LoadEntitiesDirectory(dir_.path()),
              ErrorText(R"(Entity for "e\x1b[2J\x1b[31mX" does not exist)"));
  // Has to go before the next load: `e` sorts before `l`, so this package would fail first and
  // hide the error of the loop.
  std::filesystem::remove(dir_ / odd);

  std::filesystem::create_directories(dir_ / "loop\n/entity");
  ASSERT_EQ(::symlink("entity_genesis.json", (dir_ / "loop\n/entity/entity_genesis.json").c_str()),
            0);
  EXPECT_THAT(
      LoadEntitiesDirectory(dir_.path()),
      ErrorText("stat \"" + dir_.path() +
                R"(/loop\n/entity/entity_genesis.json": too many levels of symbolic links)"));

  // Not in the directory: the name asked for, escaped the same way.
  EntitiesDirectory d(dir_.path());
  // Nothing was loaded into `d`, so the lookup runs on the shared empty map. The lone byte 0xe9 is
  // not valid UTF-8 and is therefore escaped.
  EXPECT_THAT(d.ResolveEntity("caf\xe9"), ErrorText(R"(Entity "caf\xe9" does not exist)"));
}

TEST_F(EntitiesDirectoryTest, AFailedLoadKeepsTheEntitiesLoadedBefore) {
  auto a = testing::SignerFor("a");
  dir_.Package("a", testing::SelfSigned(*a));
  EntitiesDirectory d(dir_.path());
  ASSERT_THAT(d.Load(), IsOk());
  testing::MakeDir(dir_ / "b", 0755);
  EXPECT_THAT(d.Load(), ErrorText("Entity for \"b\" does not exist"));
  // Package a was decoded again before b failed, but Load collects into a local map and replaces
  // the member only on success.
  EXPECT_THAT(namesOf(d.All()), ElementsAre("a"));
  std::filesystem::remove_all(dir_.path());
  EXPECT_THAT(d.Load(), ErrorText("open " + dir_.path() + ": no such file or directory"));
  EXPECT_THAT(namesOf(d.All()), ElementsAre("a"));
}

class ManyPackagesTest : public EntitiesDirectoryTest {
 protected:
  // Pads to three digits so that byte order equals numeric order: 7 gives p007 and 61 gives p061.
  // `i` must stay below 1000, or the unsigned padding length wraps.
  static std::string name(size_t i) {
    std::string n = std::to_string(i);
    return "p" + std::string(3 - n.size(), '0') + n;
  }

  // fill writes `n` packages, spoiling those in `bad` one way or another, and returns the
  // error each spoiled package fails with.
  std::map<size_t, std::string> fill(const testing::PackageDir& dir, size_t n,
                                     const std::set<size_t>& bad) {
    std::map<size_t, std::string> errs;
    for (size_t i = 0; i < n; i++) {
      auto s = testing::SignerFor(name(i));
      if (!bad.contains(i)) {
        dir.Package(name(i), testing::SelfSigned(*s));
        continue;
      }
      // The index picks the kind of failure: 0 has no descriptor, 13 (remainder 1) is signed by
      // another key, and 14 (remainder 2) carries a signature that does not verify.
      switch (i % 3) {
        case 0:
          std::filesystem::create_directories(dir / name(i));
          errs[i] = "Entity for \"" + name(i) + "\" does not exist";
          break;
        case 1: {
          entity::Entity ent;
          ent.ID = s->Public();
          dir.Package(name(i), testing::Sign(ent, *testing::SignerFor("other")));
          errs[i] = "signature: public key mismatch";
          break;
        }
        default: {
          entity::SignedEntity se = testing::SelfSigned(*s);
          // The public key is still the entity's own, so the key match would pass and verification
          // is what fails.
          se.Signed.Signature = {s->Public(), signature::RawSignature()};
          dir.Package(name(i), se);
          errs[i] = "signed: signature verification failed";
        }
      }
    }
    return errs;
  }

  // `last` is included: loadingUpTo(dir, 61) gives 62 records, p000 to p061.
  std::vector<std::string> loadingUpTo(const testing::PackageDir& dir, size_t last) {
    std::vector<std::string> out;
    for (size_t i = 0; i <= last; i++) {
      out.push_back(loadingRecord(dir / (name(i) + "/entity/entity_genesis.json")));
    }
    return out;
  }
};

// Whatever the number of threads, the load fails with the first failing package in name order,
// logs the packages up to it and no other, and makes no entity available.
TEST_F(ManyPackagesTest, EveryThreadCountReportsTheFirstFailureInNameOrder) {
  constexpr size_t kCount = 120;
  struct Case {
    const char* name;
    std::set<size_t> bad;
  } const kCases[] = {
      {"first", {0}}, {"middle", {61}}, {"last", {kCount - 1}}, {"two", {44, 95}}, {"none", {}},
  };
  for (const Case& c : kCases) {
    testing::PackageDir dir;
    // Filled once per case and shared by all thread counts, since loading only reads the
    // directory.
    const std::map<size_t, std::string> errs = fill(dir, kCount, c.bad);
    for (unsigned threads : {1u, 2u, 16u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      std::vector<size_t> progress;
      EntitiesDirectory d(dir.path());
      LoadOptions options{
          .Threads = threads, .Progress = {}, .IDOnly = false, .Failed = {}, .Output = {}};
      // Progress runs on the calling thread, so appending to the vector needs no lock.
      options.Progress = [&](size_t done, size_t total) {
        EXPECT_EQ(total, kCount);
        progress.push_back(done);
      };
      Status st = d.Load(options);
      std::vector<size_t> wantProgress;
      if (c.bad.empty()) {
        EXPECT_THAT(st, IsOk());
        EXPECT_EQ(d.All().size(), kCount);
        EXPECT_THAT(log_->Take(), ElementsAreArray(loadingUpTo(dir, kCount - 1)));
        wantProgress.resize(kCount);
      } else {
        // The set is ordered, so its first element is the lowest bad index: 44 for the case with
        // 44 and 95.
        const size_t first = *c.bad.begin();
        EXPECT_THAT(st, ErrorText(errs.at(first)));
        EXPECT_THAT(d.All(), IsEmpty());
        EXPECT_THAT(log_->Take(), ElementsAreArray(loadingUpTo(dir, first)));
        // Progress is also reported for the package that stops the load, hence one more than the
        // index: a failure at 61 gives 1 to 62.
        wantProgress.resize(first + 1);
      }
      std::iota(wantProgress.begin(), wantProgress.end(), 1);
      EXPECT_EQ(progress, wantProgress);

      // LoadEach hands over, in name order, exactly the entities before the failure.
      std::vector<std::string> handed, wantHanded;
      const Status each =
          LoadEach(dir.path(),
                   {.Threads = threads, .Progress = {}, .IDOnly = true, .Failed = {}, .Output = {}},
                   [&](std::string& n, entity::Entity&&) { handed.push_back(n); });
      // One record per decided package, as in Load. Taking them also empties the log for the next
      // thread count.
      EXPECT_EQ(log_->Take().size(), wantProgress.size());
      if (c.bad.empty()) {
        EXPECT_THAT(each, IsOk());
      } else {
        EXPECT_THAT(each, ErrorText(errs.at(*c.bad.begin())));
      }
      // The failing entity itself is not handed over: with 61 bad, the names are p000 to p060.
      for (size_t i = 0; i < (c.bad.empty() ? kCount : *c.bad.begin()); i++) {
        wantHanded.push_back(name(i));
      }
      EXPECT_EQ(handed, wantHanded);
    }
  }
}

TEST_F(ManyPackagesTest, CheckingGoesOnPastEveryFailure) {
  constexpr size_t kCount = 90;
  // By remainder of 3 these cover all three kinds of failure, and they include the first and the
  // last package as well as two neighbours.
  const std::set<size_t> bad = {0, 13, 14, 46, kCount - 1};
  const std::map<size_t, std::string> errs = fill(dir_, kCount, bad);
  dir_.Put("consensus_params.json", "{}");
  std::vector<std::string> want;
  // The map runs by index, which is also name order, so the list can be compared directly with the
  // report's failures.
  for (const auto& [i, err] : errs) {
    want.push_back(name(i) + ": " + err);
  }
  for (unsigned threads : {1u, 16u}) {
    SCOPED_TRACE(threads);
    Result<PackageReport> report = CheckPackages(
        dir_.path(),
        {.Threads = threads, .Progress = {}, .IDOnly = false, .Failed = {}, .Output = {}});
    ASSERT_THAT(report, IsOk());
    // Total counts failing packages too, but not the plain file beside them.
    EXPECT_EQ(report->Total, kCount);
    std::vector<std::string> got;
    for (const PackageFailure& f : report->Failures) {
      got.push_back(f.Name + ": " + f.Err.Message());
    }
    EXPECT_EQ(got, want);
    EXPECT_THAT(log_->Take(), ElementsAreArray(loadingUpTo(dir_, kCount - 1)));
  }
  // A directory that cannot be listed fails the check itself; it is not reported as having zero
  // packages.
  EXPECT_THAT(CheckPackages(dir_ / "missing"),
              ErrorText("open " + (dir_ / "missing") + ": no such file or directory"));
}

}  // namespace
}  // namespace vorla::stakinggenesis
