#include "vorla-node/cmd/common/common.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/crypto/signature/public_key.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "common/logging/logging.h"
#include "common/sgx/sgx.h"
#include "platform/cli/flag.h"
#include "platform/config/config.h"
#include "testing/files.h"
#include "testing/matchers.h"

namespace vorla::cmdcommon {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Config is what a test puts into the registry for the keys Init reads. Each test binds all of
// them, so no test depends on what another one bound.
struct Config {
  std::string dataDir = {};
  std::string logFile = {};
  std::string logFormat = "logfmt";
  std::string logLevel = "debug";
  // Bound for log.level in place of logLevel when set.
  std::optional<std::map<std::string, std::string>> logLevelMap = {};
  // log.level.default; empty reads as an unbound key does.
  std::string logLevelDefault = {};
  bool dontBlame = false;
  bool allowTestKeys = false;
};

void bind(const Config& c) {
  cli::FlagSet fs;
  fs.String("datadir", c.dataDir, "");
  fs.String("log.file", c.logFile, "");
  fs.String("log.format", c.logFormat, "");
  if (c.logLevelMap.has_value()) {
    fs.StringToString("log.level", *c.logLevelMap, "");
  } else {
    fs.String("log.level", c.logLevel, "");
  }
  fs.String("log.level.default", c.logLevelDefault, "");
  fs.Bool("debug.dont_blame_vorla", c.dontBlame, "");
  fs.Bool("debug.allow_test_keys", c.allowTestKeys, "");
  // The registry keeps the flags alive after the set is gone.
  config::BindFlagSet(fs);
}

// loggingInitialized reports whether logging was initialised, by trying once more.
bool loggingInitialized() {
  return !logging::Initialize(nullptr, logging::Format::kLogfmt, logging::Level::kError, {}).ok();
}

class CommonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    internal::ResetForTest();
    root_ = dir_.path();
  }
  void TearDown() override { internal::ResetForTest(); }

  testing::TempDir dir_;
  testing::UmaskScope mask_{022};
  std::string root_;
};

TEST(NormalizePathTest, JoinsRelativePathsToTheDataDirectory) {
  struct Case {
    const char* dataDir;
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"/var/x", "node.log", "/var/x/node.log"},
      {"/var/x", "/tmp/a.log", "/tmp/a.log"},
      // An absolute path is taken as it stands, not cleaned.
      {"/var/x", "/tmp//a/../b.log", "/tmp//a/../b.log"},
      {"/var/x/", "./logs//node.log", "/var/x/logs/node.log"},
      {"/var/x", "logs/", "/var/x/logs"},
      {"/var/x", "../y/node.log", "/var/y/node.log"},
      {"/var", "../../../n", "/n"},
      {"rel/dir", "../../../n", "../n"},
      {"./d", "x/..", "d"},
      {"d", "..", "."},
      {"", "node.log", "node.log"},
      {"", "a/./b/", "a/b"},
      {"", "a//b/../../..", ".."},
      {"", ".", "."},
      {"d", "", "d"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dataDir) + " + " + c.path);
    bind(Config{.dataDir = c.dataDir});
    EXPECT_EQ(internal::normalizePath(c.path), c.want);
  }
}

TEST_F(CommonTest, LogLevelAndFormat) {
  // The probe loggers; each logs one record per level after Init.
  const std::vector<std::string> modules = {"vorla-node", "vorla-rest", "other"};
  const char* const levelNames[] = {"debug", "info", "warn", "error"};
  struct Case {
    const char* name;
    Config cfg;
    std::string wantErr;  // "" for success
    // The lowest level kept for each probe module, as an index into levelNames.
    std::vector<int> wantLowest;
    bool wantJson = false;
  };
  using Map = std::map<std::string, std::string>;
  const Case cases[] = {
      {"debug", {.logLevel = "debug"}, "", {0, 0, 0}},
      {"Info in JSON", {.logFormat = "Json", .logLevel = "Info"}, "", {1, 1, 1}, true},
      {"WARN in JSON", {.logFormat = "JSON", .logLevel = "WARN"}, "", {2, 2, 2}, true},
      {"error", {.logFormat = "LOGFMT", .logLevel = "error"}, "", {3, 3, 3}},
      {"not a level: log.level.default is the level",
       {.logLevel = "trace", .logLevelDefault = "Warn"},
       "",
       {2, 2, 2}},
      {"map: default from log.level.default, the map's own default entry ignored",
       {.logLevelMap = Map{{"default", "bogus"}, {"vorla-node", "warn"}},
        .logLevelDefault = "debug"},
       "",
       {2, 0, 0}},
      {"map: the longest module prefix wins",
       {.logLevelMap = Map{{"vorla", "error"}, {"vorla-node", "info"}}, .logLevelDefault = "debug"},
       "",
       {1, 3, 0}},
      // Module levels only restrict: the default level still filters every record.
      {"map: a module level below the default",
       {.logLevelMap = Map{{"other", "debug"}}, .logLevelDefault = "warn"},
       "",
       {2, 2, 2}},
      {"not a level, log.level.default unset",
       {.logLevel = "trace"},
       "logging: invalid log level: ''",
       {}},
      {"map without log.level.default",
       {.logLevelMap = Map{{"default", "info"}}},
       "logging: invalid log level: ''",
       {}},
      {"map with a bad log.level.default",
       {.logLevelMap = Map{{"vorla-node", "info"}}, .logLevelDefault = "verbose"},
       "logging: invalid log level: 'verbose'",
       {}},
      {"map with a bad module level",
       {.logLevelMap = Map{{"vorla-node", "loud"}}, .logLevelDefault = "info"},
       "logging: invalid log level: 'loud'",
       {}},
      {"bad format", {.logFormat = "text"}, "logging: invalid log format: 'text'", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    internal::ResetForTest();
    Config cfg = c.cfg;
    cfg.logFile = root_ + "/levels" + std::to_string(n++) + ".log";
    bind(cfg);
    if (!c.wantErr.empty()) {
      EXPECT_THAT(Init(), ErrorText(c.wantErr));
      EXPECT_FALSE(loggingInitialized());
      continue;
    }
    ASSERT_THAT(Init(), IsOk());
    for (const std::string& m : modules) {
      logging::Logger l = logging::GetLogger(m);
      l.Debug("probe", "at", m + "/debug");
      l.Info("probe", "at", m + "/info");
      l.Warn("probe", "at", m + "/warn");
      l.Error("probe", "at", m + "/error");
    }
    const std::string log = testing::Contents(cfg.logFile);
    for (size_t i = 0; i < modules.size(); i++) {
      for (int lv = 0; lv < 4; lv++) {
        const std::string at = modules[i] + "/" + levelNames[lv];
        const std::string needle = c.wantJson ? "\"at\":\"" + at + "\"" : "at=" + at;
        if (lv >= c.wantLowest[i]) {
          EXPECT_THAT(log, HasSubstr(needle));
        } else {
          EXPECT_THAT(log, Not(HasSubstr(needle)));
        }
      }
    }
    // The closing record of Init comes from the "vorla-node" logger taken before logging was
    // initialised.
    const std::string done = c.wantJson ? "\"msg\":\"common initialization complete\""
                                        : "msg=\"common initialization complete\"";
    if (c.wantLowest[0] == 0) {
      EXPECT_THAT(log, HasSubstr(done));
    } else {
      EXPECT_THAT(log, Not(HasSubstr(done)));
    }
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.starts_with('{'), c.wantJson) << line;
    }
  }
}

TEST_F(CommonTest, LogFile) {
  const std::string dataDir = root_ + "/data";
  struct Case {
    const char* name;
    std::string logFile;
    std::string existing;  // the file's content before Init; none when empty
    std::string wantPath;
    mode_t wantPerm;
  };
  const Case cases[] = {
      {"relative to the data directory", "node.log", "", dataDir + "/node.log", 0600},
      {"relative with dot segments", "./logs/../node2.log", "", dataDir + "/node2.log", 0600},
      {"absolute", root_ + "/abs.log", "", root_ + "/abs.log", 0600},
      // An existing file keeps its content and its mode.
      {"existing file is appended to", root_ + "/old.log", "ts=earlier msg=kept\n",
       root_ + "/old.log", 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    internal::ResetForTest();
    if (!c.existing.empty()) {
      testing::Write(c.wantPath, c.existing);
      ASSERT_EQ(::chmod(c.wantPath.c_str(), 0644), 0);
    }
    bind(Config{.dataDir = dataDir, .logFile = c.logFile});
    ASSERT_THAT(Init(), IsOk());
    logging::GetLogger("probe").Info("after init");
    const std::string log = testing::Contents(c.wantPath);
    EXPECT_THAT(log, StartsWith(c.existing + "ts="));
    EXPECT_THAT(log, HasSubstr("msg=\"common initialization complete\""));
    EXPECT_THAT(log, HasSubstr("module=probe caller=common_test.cc"));
    EXPECT_EQ(testing::ModeOf(c.wantPath), c.wantPerm);
  }
  // An absolute log file leaves nothing in the data directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dataDir),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(CommonTest, LogFileThatCannotBeOpened) {
  bind(Config{.dataDir = root_, .logFile = "missing/node.log"});
  EXPECT_THAT(Init(), ErrorText("open " + root_ + "/missing/node.log: no such file or directory"));
  EXPECT_FALSE(loggingInitialized());
}

TEST_F(CommonTest, WithoutDataDirectoryRelativeLogFileIsInWorkingDirectory) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  bind(Config{.logFile = "node.log"});
  Status st = Init();
  std::filesystem::current_path(cwd);
  ASSERT_THAT(st, IsOk());
  // Nothing but the log file was made.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root_)) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"node.log"});
  EXPECT_THAT(testing::Contents(root_ + "/node.log"), HasSubstr("common initialization complete"));
}

TEST_F(CommonTest, DataDirectory) {
  struct Case {
    const char* name;
    std::string rel;      // the data directory below root_
    mode_t existing;      // mode of an existing directory there; 0 for none
    std::string wantErr;  // "" for success; %s stands for the path
  };
  const Case cases[] = {
      {"missing three levels deep", "a/b/c", 0, ""},
      {"existing private directory", "d", 0700, ""},
      {"existing open directory", "e", 0755,
       "common/Mkdir: path '%s' has invalid permissions: -rwxr-xr-x. Expected permissions: "
       "-rwx------"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    internal::ResetForTest();
    const std::string path = root_ + "/" + c.rel;
    if (c.existing != 0) {
      testing::MakeDir(path, c.existing);
    }
    bind(Config{.dataDir = path, .logFile = "node.log"});
    if (!c.wantErr.empty()) {
      std::string want = c.wantErr;
      want.replace(want.find("%s"), 2, path);
      EXPECT_THAT(Init(), ErrorText(want));
      // Logging is left alone, and so nothing was opened below the directory.
      EXPECT_FALSE(loggingInitialized());
      EXPECT_FALSE(std::filesystem::exists(path + "/node.log"));
      continue;
    }
    ASSERT_THAT(Init(), IsOk());
    for (std::filesystem::path p = path; p != root_; p = p.parent_path()) {
      EXPECT_EQ(testing::ModeOf(p), 0700u) << p;
    }
    EXPECT_TRUE(std::filesystem::exists(path + "/node.log"));
  }
}

TEST_F(CommonTest, DataDirectoryThatIsNotOne) {
  testing::Write(root_ + "/file", "x");
  testing::MakeDir(root_ + "/good", 0700);
  ASSERT_EQ(::symlink((root_ + "/good").c_str(), (root_ + "/link").c_str()), 0);
  for (const char* name : {"file", "link"}) {
    SCOPED_TRACE(name);
    internal::ResetForTest();
    const std::string path = root_ + "/" + name;
    bind(Config{.dataDir = path});
    EXPECT_THAT(Init(), ErrorText("common/Mkdir: path '" + path + "' is not a directory"));
  }
}

TEST_F(CommonTest, SecondInitFails) {
  bind(Config{.logFile = root_ + "/node.log"});
  ASSERT_THAT(Init(), IsOk());
  EXPECT_THAT(Init(), HasError(logging::ErrAlreadyInitialized));
}

// reportBlacklists runs the blacklist step with the two debug keys as given and writes to
// standard error whether a test key and the test enclave signer are refused afterwards.
[[noreturn]] void reportBlacklists(bool dontBlame, bool allowTestKeys) {
  bind(Config{.dontBlame = dontBlame, .allowTestKeys = allowTestKeys});
  // Made before the blacklist is built, as the test entity's signer is at start.
  std::unique_ptr<memory::Signer> testSigner = memory::NewTestSigner("cmd/common test key");
  if (!internal::initPublicKeyBlacklist().ok()) {
    std::_Exit(2);
  }
  sgx::MrSigner testEnclaveSigner;
  if (!testEnclaveSigner.UnmarshalHex(sgx::FortanixTestMrSigner).ok()) {
    std::_Exit(3);
  }
  std::fprintf(stderr, "test key %s, test enclave signer %s, all-zero key %s\n",
               testSigner->Public().IsValid() ? "allowed" : "refused",
               sgx::IsBlacklisted(testEnclaveSigner) ? "refused" : "allowed",
               signature::PublicKey().IsValid() ? "allowed" : "refused");
  std::fflush(stderr);
  std::_Exit(0);
}

TEST(PublicKeyBlacklistDeathTest, TestKeysAreAllowedOnlyWithBothDebugKeys) {
  // The blacklists only grow, so each case runs in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool dontBlame;
    bool allowTestKeys;
    const char* want;
  };
  const Case cases[] = {
      {"both", true, true, "test key allowed, test enclave signer allowed, all-zero key refused"},
      {"only allow_test_keys", false, true,
       "test key refused, test enclave signer refused, all-zero key refused"},
      {"only dont_blame_vorla", true, false,
       "test key refused, test enclave signer refused, all-zero key refused"},
      {"neither", false, false,
       "test key refused, test enclave signer refused, all-zero key refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(reportBlacklists(c.dontBlame, c.allowTestKeys), ::testing::ExitedWithCode(0),
                c.want);
  }
}

}  // namespace
}  // namespace vorla::cmdcommon
