// Runs both programs against hostile files and faults of the system: package files that never
// end or are not files, outputs that are inputs, signals during the write, long output names,
// a read-only directory, too few file descriptors, and a full or closed standard output.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vorla::testing::Contents;
using vorla::testing::GateAction;
using vorla::testing::GateAvailable;
using vorla::testing::GateCanFail;
using vorla::testing::GatedOutcome;
using vorla::testing::Limits;
using vorla::testing::Names;
using vorla::testing::NewFile;
using vorla::testing::Outcome;
using vorla::testing::SyscallStop;
using vorla::testing::Write;

// kJSONLimit is the JSON reader's limit, as the messages print it.
constexpr const char* kJSONLimit = "1431655764 bytes";

// makeSocket binds a Unix socket at `path`, which stays while the returned descriptor is open.
int makeSocket(const std::string& path) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (sock < 0 || path.size() >= sizeof addr.sun_path) {
    return -1;
  }
  std::copy(path.begin(), path.end(), addr.sun_path);
  if (::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

void makeSparse(const std::string& path, off_t size) {
  Write(path, "");
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

class FaultsTest : public ::testing::Test {
 protected:
  FaultsTest() {
    // An unprivileged run must be able to read the packages.
    ::chmod(dir_.c_str(), 0755);
    std::filesystem::create_directories(out_);
  }

  void generate(int count) {
    Outcome o = vorla::testing::Run(
        ENTITY_PACKAGES_PATH,
        {"--out", entities_, "--count", std::to_string(count), "--seed", "faults"});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const std::string& n : Names(entities_)) {
      if (std::filesystem::is_directory(entities_ + "/" + n)) {
        packages_.push_back(n);
      }
    }
  }

  std::string descriptor(size_t i) const {
    return entities_ + "/" + packages_.at(i) + "/entity/entity_genesis.json";
  }

  std::vector<std::string> genesisArgs(const std::string& output,
                                       std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"staking_genesis", "--staking.entities_dir", entities_,
                                     "--output-path", output};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  Outcome genesis(const std::string& output, std::vector<std::string> extra = {},
                  Limits limits = {}) const {
    return vorla::testing::Run(STAKING_LEDGER_PATH, genesisArgs(output, std::move(extra)), limits);
  }

  Outcome check(const std::vector<std::string>& args, Limits limits = {}) const {
    return vorla::testing::Run(STAKING_LEDGER_CHECK_PATH, args, limits);
  }

  Outcome checkPackages(Limits limits = {}) const {
    return check({"packages", "--staking.entities_dir", entities_}, limits);
  }

  vorla::testing::TempDir tmp_;
  const std::string dir_ = tmp_.path();
  const std::string entities_ = dir_ + "/entities";
  const std::string out_ = dir_ + "/out";
  const std::string ledger_ = out_ + "/ledger.json";
  std::vector<std::string> packages_;
};

// A descriptor that never ends, or that is no file at all, is refused at once: neither read
// whole into memory nor waited on. Both programs name the file and the reason.
TEST_F(FaultsTest, PackageFilesThatAreNotFilesOrTooLargeAreRefused) {
  generate(3);
  const std::string desc = descriptor(1);
  const std::string good = Contents(desc);
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string want;
  } const kCases[] = {
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(desc.c_str(), 0644), 0); },
       "open " + desc + ": not a regular file (named pipe)"},
      {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", desc.c_str()), 0); },
       "open " + desc + ": not a regular file (character device)"},
      {"link to /dev/urandom", [&] { ASSERT_EQ(::symlink("/dev/urandom", desc.c_str()), 0); },
       "open " + desc + ": not a regular file (character device)"},
      {"sparse 2 GB", [&] { makeSparse(desc, off_t{2} << 30); },
       "read " + desc + ": larger than the limit of 16 MiB"},
      {"one byte past 16 MiB", [&] { makeSparse(desc, (off_t{16} << 20) + 1); },
       "read " + desc + ": larger than the limit of 16 MiB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(desc);
    c.make();
    Outcome o = genesis(ledger_);
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr(c.want));
    EXPECT_FALSE(std::filesystem::exists(ledger_));
    o = checkPackages();
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.out, HasSubstr(packages_[1] + ": " + c.want + "\n"));
    EXPECT_THAT(o.out, HasSubstr("1 of 3 packages failed\n"));
  }
  std::filesystem::remove(desc);
  const int sock = makeSocket(desc);
  ASSERT_GE(sock, 0);
  Outcome o = genesis(ledger_);
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, HasSubstr("open " + desc + ": not a regular file (socket)"));
  ::close(sock);
  std::filesystem::remove(desc);
  Write(desc, good);
  EXPECT_EQ(genesis(ledger_).status, 0);
}

// The checker reads a genesis document up to the JSON reader's own limit and no further, from
// a device that never ends as from a sparse file.
TEST_F(FaultsTest, TheCheckerStopsAtTheReadersLimit) {
  const std::string sparse = dir_ + "/sparse.json";
  makeSparse(sparse, off_t{2} << 30);
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } const kCases[] = {
      {{"staking", "--genesis", "/dev/zero"},
       std::string("read /dev/zero: larger than the limit of ") + kJSONLimit + "\n"},
      {{"staking", "--genesis", sparse},
       "read " + sparse + ": larger than the limit of " + kJSONLimit + "\n"},
      {{"registry", "--genesis", sparse},
       "read " + sparse + ": larger than the limit of " + kJSONLimit + "\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[2]);
    Outcome o = check(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.want);
  }
}

// `--staking.consensus_params <(...)` is a real use: the parameters may come from a pipe,
// bounded like a file.
TEST_F(FaultsTest, ConsensusParametersFromAPipe) {
  generate(2);
  Outcome o = vorla::testing::Run(
      "/bin/bash", {"-c",
                    std::string(STAKING_LEDGER_PATH) +
                        " staking_genesis --staking.entities_dir \"$1\" --output-path "
                        "\"$2\" --staking.consensus_params <(printf '{\"min_delegation\": "
                        "\"7\"}')",
                    "bash", entities_, ledger_});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_THAT(Contents(ledger_), HasSubstr("\"min_delegation\":\"7\""));
  const std::string sparse = dir_ + "/params.json";
  makeSparse(sparse, off_t{2} << 30);
  o = genesis(ledger_, {"--staking.consensus_params", sparse});
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.out, HasSubstr("read " + sparse + ": larger than the limit of " + kJSONLimit));
}

// An output that would replace what the run reads is refused before anything is read, and
// names both; a new file beside the packages is the user's to keep there.
TEST_F(FaultsTest, AnOutputThatIsAnInputIsRefused) {
  generate(2);
  const std::string params = entities_ + "/consensus_params.json";
  const std::string own = dir_ + "/params.json";
  Write(own, "{}");
  const std::string hard = dir_ + "/hard.json";
  ASSERT_EQ(::link(descriptor(1).c_str(), hard.c_str()), 0);
  const std::string linked = dir_ + "/linked.json";
  ASSERT_EQ(::symlink(params.c_str(), linked.c_str()), 0);
  const std::string inside = entities_ + "/" + packages_[0] + "/ledger.json";
  struct Case {
    std::string output;
    std::vector<std::string> extra;
    std::string want;
  } const kCases[] = {
      {params, {}, "output path " + params + " is the same file as the input " + params},
      {linked, {}, "output path " + linked + " is the same file as the input " + params},
      {own,
       {"--staking.consensus_params", own},
       "output path " + own + " is the same file as the input " + own},
      {descriptor(0),
       {},
       "output path " + descriptor(0) + " lies inside the package directory " + entities_ + "/" +
           packages_[0]},
      {inside,
       {},
       "output path " + inside + " lies inside the package directory " + entities_ + "/" +
           packages_[0]},
      {hard, {}, "output path " + hard + " is the same file as the input " + descriptor(1)},
  };
  const std::string paramsBefore = Contents(params);
  const std::string descBefore = Contents(descriptor(0));
  const std::string hardBefore = Contents(hard);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.output);
    Outcome o = genesis(c.output, c.extra);
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr(c.want));
  }
  EXPECT_EQ(Contents(params), paramsBefore);
  EXPECT_EQ(Contents(own), "{}");
  EXPECT_EQ(Contents(descriptor(0)), descBefore);
  EXPECT_EQ(Contents(hard), hardBefore);
  EXPECT_FALSE(std::filesystem::exists(inside));
  // Kept at the top of the entities directory, the ledger is written and written again.
  const std::string beside = entities_ + "/ledger.json";
  ASSERT_EQ(genesis(beside).status, 0);
  Outcome again = genesis(beside);
  EXPECT_EQ(again.status, 0) << again.err;
}

// A signal during the write ends the run as the signal does and leaves no file behind: the
// new ledger has no name until it is complete, and where the directory cannot hold an unnamed
// file (the gate makes O_TMPFILE fail as such a file system does), the handler removes the
// named one on the way out. The signal comes at the return of the first write to the new file.
TEST_F(FaultsTest, ASignalDuringTheWriteLeavesNothingBehind) {
  if (!GateAvailable()) {
    GTEST_SKIP() << "this process may not trace its children";
  }
  generate(20);
  // Making the unnamed file fail needs a call failed through the gate.
  std::vector<bool> modes = {false};
  if (GateCanFail()) {
    modes.push_back(true);
  }
  for (bool named : modes) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(named ? "named, " : "unnamed, ") + strsignal(sig));
      Write(ledger_, "old ledger");
      NewFile file(out_);
      GatedOutcome o = vorla::testing::RunGated(
          STAKING_LEDGER_PATH, genesisArgs(ledger_), [&](const SyscallStop& s) {
            if (named && !s.exiting && (s.OpenFlags() & O_TMPFILE) == O_TMPFILE &&
                s.OpenedPath() == out_) {
              return GateAction::Fail(EOPNOTSUPP);
            }
            file.See(s);
            return file.IsWrite(s) && s.exiting ? GateAction::Signal(sig) : GateAction::Pass();
          });
      ASSERT_TRUE(o.reached) << "exit status " << o.status << ": " << o.err;
      EXPECT_EQ(file.Named(), named);
      EXPECT_EQ(o.signal, sig);
      EXPECT_EQ(Names(out_), std::vector<std::string>{"ledger.json"});
      EXPECT_EQ(Contents(ledger_), "old ledger");
    }
  }
}

// A name of up to 255 bytes is a name: the temporary file's must fit too.
TEST_F(FaultsTest, LongOutputNames) {
  generate(2);
  for (size_t len : {243, 244, 250, 255}) {
    SCOPED_TRACE(len);
    const std::string name(len, 'n');
    for (int run = 0; run < 2; run++) {
      Outcome o = genesis(out_ + "/" + name);
      EXPECT_EQ(o.status, 0) << o.out << o.err;
    }
    EXPECT_EQ(Names(out_), std::vector<std::string>{name});
    std::filesystem::remove(out_ + "/" + name);
  }
}

// A writable ledger in a directory that is not: the directory is named as the reason, since
// the ledger is replaced by a new file beside it.
TEST_F(FaultsTest, AReadOnlyDirectoryIsNamed) {
  generate(2);
  Write(ledger_, "old");
  ASSERT_EQ(::chmod(ledger_.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(out_.c_str(), 0555), 0);
  Limits limits;
  if (::geteuid() == 0) {
    limits.user = 65534;
  }
  Outcome o = genesis(ledger_, {}, limits);
  ::chmod(out_.c_str(), 0755);
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.out, HasSubstr("msg=\"failed to write staking genesis to json\""));
  EXPECT_THAT(o.out, HasSubstr("open " + ledger_ + ": permission denied: the directory " + out_ +
                               " must be writable, because the file is replaced atomically"));
  EXPECT_EQ(Contents(ledger_), "old");
}

// Too few file descriptors is the system's failure: the run stops with it, and no healthy
// package is reported as bad. The gate makes the tenth package file opened fail with EMFILE,
// while the loader's other threads go on opening theirs.
TEST_F(FaultsTest, AResourceErrorBlamesNoPackage) {
  if (!GateCanFail()) {
    GTEST_SKIP() << "this process may not trace its children, or make their calls fail (x86-64 "
                    "only)";
  }
  generate(40);
  struct Program {
    const char* name;
    const char* path;
    std::vector<std::string> args;
  } const kPrograms[] = {
      {"packages", STAKING_LEDGER_CHECK_PATH, {"packages", "--staking.entities_dir", entities_}},
      {"staking_genesis", STAKING_LEDGER_PATH, genesisArgs(ledger_)},
  };
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    int opened = 0;
    std::string failed;
    pid_t failing = 0;
    GatedOutcome o = vorla::testing::RunGated(p.path, p.args, [&](const SyscallStop& s) {
      if (failing != 0) {
        return s.tid == failing && s.exiting ? GateAction::Release() : GateAction::Pass();
      }
      if (!s.exiting && s.OpenedPath().ends_with("/entity_genesis.json") && ++opened == 10) {
        // Descriptors are opened relative to the entities directory; the error names them
        // by their full path.
        const std::string path = s.OpenedPath();
        failed = path.starts_with("/") ? path : entities_ + "/" + path;
        failing = s.tid;
        return GateAction::Fail(EMFILE);
      }
      return GateAction::Pass();
    });
    ASSERT_TRUE(o.reached) << "exit status " << o.status << ": " << o.err;
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.out, Not(HasSubstr("packages failed")));
    EXPECT_THAT(o.err, HasSubstr("loading stopped by a system error: open " + failed +
                                 ": too many open files"));
    EXPECT_FALSE(std::filesystem::exists(ledger_));
  }
}

// A report that could not be written is a failure, told on standard error: with standard
// output on a full disk or closed, every command of both programs ends with exit status 1.
TEST_F(FaultsTest, AReportNotWrittenIsAFailure) {
  generate(3);
  ASSERT_EQ(genesis(ledger_).status, 0);
  const std::string registry = dir_ + "/registry.json";
  Write(registry, "{}");
  const std::string avr = std::string(AVR_TESTDATA_DIR) + "/powersoftau-2020-01-30-OK/";
  struct Command {
    const char* program;
    std::vector<std::string> args;
  } const kCommands[] = {
      {STAKING_LEDGER_CHECK_PATH, {"staking", "--genesis", ledger_}},
      {STAKING_LEDGER_CHECK_PATH, {"registry", "--genesis", registry}},
      {STAKING_LEDGER_CHECK_PATH,
       {"avr", "--body", avr + "body.json", "--signature", avr + "signature.b64", "--certificates",
        avr + "certificates.urlencoded", "--at", "2020-01-30T11:00:39Z"}},
      {STAKING_LEDGER_CHECK_PATH, {"packages", "--staking.entities_dir", entities_}},
      {STAKING_LEDGER_CHECK_PATH, {"--help"}},
      {STAKING_LEDGER_PATH, {"--help"}},
  };
  for (const Command& c : kCommands) {
    SCOPED_TRACE(vorla::testing::CommandLine(c.program, c.args));
    Outcome ok = vorla::testing::Run(c.program, c.args);
    ASSERT_EQ(ok.status, 0) << ok.err;
    ASSERT_NE(ok.out, "");
    for (const auto& [file, reason] :
         {std::pair<std::string, std::string>{"/dev/full", "no space left on device"},
          {"", "bad file descriptor"}}) {
      SCOPED_TRACE(file);
      Limits limits;
      limits.outFile = file;
      Outcome o = vorla::testing::Run(c.program, c.args, limits);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, "write standard output: " + reason + "\n");
    }
  }
}

}  // namespace
