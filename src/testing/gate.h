// A gate on a program's system calls, for tests that must catch a run at one point: half-way
// through a write, between a link and a rename, at the tenth file opened. The program runs
// under ptrace, every call of every thread stops at its entry and at its return, and a rule
// the test gives decides what happens there: nothing, the call fails with a chosen error, a
// signal arrives, or the program is let go to run on untraced (LeakSanitizer, which a traced
// program cannot run, then still checks it at its end). The point is reached for certain,
// whatever the scheduler does, and nothing is waited for by the clock. RunGated (process.h)
// runs a program through a gate:
//
//   vorla::testing::NewFile ledger(dir);
//   GatedOutcome o = RunGated(program, args, [&](const SyscallStop& s) {
//     ledger.See(s);
//     return ledger.IsWrite(s) && s.exiting ? GateAction::Signal(SIGKILL) : GateAction::Pass();
//   });
//
// A failed call is made on x86-64 only. Run one gated program at a time from one thread: the
// tracer is the thread that started it, and it waits on the program's process group.
#ifndef VORLA_TESTING_GATE_H_
#define VORLA_TESTING_GATE_H_

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace vorla::testing {

// SyscallStop is a thread of the gated program stopped at a system call.
struct SyscallStop {
  pid_t pid = 0;     // the process
  pid_t tid = 0;     // the thread
  long number = -1;  // SYS_openat, SYS_write, ...
  std::array<uint64_t, 6> args{};
  // exiting is false at the call's entry, before the kernel runs it, and true at its return,
  // once it has run; `result` is then what it returns, -errno when it failed.
  bool exiting = false;
  int64_t result = 0;

  // Text is the NUL-terminated string that argument `arg` points to (a path), read from the
  // thread's memory; empty when it cannot be read.
  std::string Text(int arg) const;
  // OpenedPath is the path an open or openat names, and empty for any other call.
  std::string OpenedPath() const;
  // OpenFlags is the flags of an open or openat.
  int OpenFlags() const;
};

// GateAction is what the rule decides at a stop.
struct GateAction {
  enum class Kind {
    kPass,     // the call goes on
    kFail,     // at an entry only: the call is not made, and returns -value
    kSignal,   // signal `value` is sent to the stopped thread, which handles it before it runs
               // on; the program is then let go (SIGKILL ends it there and then)
    kRelease,  // the program is let go, and runs on untraced
  };
  Kind kind = Kind::kPass;
  int value = 0;

  static GateAction Pass() { return {}; }
  static GateAction Fail(int err) { return {Kind::kFail, err}; }
  static GateAction Signal(int sig) { return {Kind::kSignal, sig}; }
  static GateAction Release() { return {Kind::kRelease, 0}; }
};

// Gate is the rule, asked at every stop until it signals or releases the program.
using Gate = std::function<GateAction(const SyscallStop&)>;

// GateAvailable tells whether this process may trace its children (ptrace may be forbidden,
// by a security policy or a container); a test of a gated run skips where it may not.
bool GateAvailable();

// GateCanFail tells whether a gate may also make a call fail (GateAction::Fail), which needs
// the registers of x86-64; elsewhere a test that fails calls skips those cases.
bool GateCanFail();

// NewFile follows the file a gated program opens in `dir` to write, until it is closed: an
// unnamed temporary file (O_TMPFILE), or one with a name, new or not. Call See at every stop,
// before asking.
class NewFile {
 public:
  explicit NewFile(std::string dir) : dir_(std::move(dir)) {}

  void See(const SyscallStop& s);

  // Opened is true from the return of the call that opened the file, until it is closed.
  bool Opened() const { return fd_ >= 0; }
  // JustOpened is true at the return of the call that opened it, the last stop seen.
  bool JustOpened() const { return justOpened_; }
  int64_t Fd() const { return fd_; }
  // Named is true when the file was opened by a name, false when unnamed.
  bool Named() const { return named_; }
  // IsWrite, IsSync tell whether `s` writes the file (write, pwrite64, writev) or makes it
  // durable (fsync, fdatasync).
  bool IsWrite(const SyscallStop& s) const;
  bool IsSync(const SyscallStop& s) const;
  // Writes and Written count the writes that returned, and the bytes they wrote.
  int Writes() const { return writes_; }
  int64_t Written() const { return written_; }

 private:
  bool isOn(const SyscallStop& s) const;

  std::string dir_;
  int64_t fd_ = -1;
  bool named_ = false;
  bool justOpened_ = false;
  int writes_ = 0;
  int64_t written_ = 0;
};

namespace internal {

// TraceResult is how a traced program's run through the gate ended.
struct TraceResult {
  bool released = false;  // the rule signalled or released it, and it was let go
  bool ended = false;     // the program ended under the gate, and `waitStatus` is its status
  int waitStatus = 0;
};

// Trace runs the gate over the program `pid`, seized and stopped at its exec, which is in a
// process group of its own; it returns once the program is let go or has ended.
TraceResult Trace(pid_t pid, const Gate& gate);

// Seize makes `pid` a traced process that stops at its exec; false when tracing is refused.
bool Seize(pid_t pid);

}  // namespace internal

}  // namespace vorla::testing

#endif  // VORLA_TESTING_GATE_H_
