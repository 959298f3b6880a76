#include "testing/gate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

namespace vorla::testing {

namespace {

constexpr int kSyscallTrap = SIGTRAP | 0x80;  // a system-call stop, with PTRACE_O_TRACESYSGOOD

int eventOf(int ws) { return ws >> 16; }

bool ended(int ws) { return WIFEXITED(ws) || WIFSIGNALED(ws); }

// signalOf is the signal a stop holds back from the program, 0 when the stop is the tracer's
// own (a system call, an event, the first stop of a new thread).
int signalOf(int ws) {
  const int sig = WSTOPSIG(ws);
  if (sig == kSyscallTrap || eventOf(ws) != 0) {
    return 0;
  }
  return sig;
}

#if defined(__x86_64__)
// skipCall makes the call the thread is entering one the kernel does not make.
bool skipCall(pid_t tid) {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) {
    return false;
  }
  regs.orig_rax = ~0ull;
  return ptrace(PTRACE_SETREGS, tid, nullptr, &regs) == 0;
}

// setResult sets what the call the thread returns from gives back.
bool setResult(pid_t tid, int64_t value) {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) {
    return false;
  }
  regs.rax = static_cast<unsigned long long>(value);
  return ptrace(PTRACE_SETREGS, tid, nullptr, &regs) == 0;
}
#else
bool skipCall(pid_t) { return false; }
bool setResult(pid_t, int64_t) { return false; }
#endif

struct Thread {
  bool inCall = false;
  SyscallStop entry;
  int failWith = 0;  // the error the call being skipped returns
};

// release lets the program go: every thread but `held` is interrupted and detached, then
// `held`, which the caller has stopped. Threads born meanwhile are detached as they appear.
// It is true when the program ended first, its status then in `ws`.
bool release(pid_t pid, pid_t held, const std::map<pid_t, Thread>& threads, int& ws) {
  std::set<pid_t> pending;
  for (const auto& [tid, t] : threads) {
    if (tid != held && ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0) {
      pending.insert(tid);
    }
  }
  while (!pending.empty()) {
    int st = 0;
    const pid_t tid = waitpid(-pid, &st, __WALL);
    if (tid < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    pending.erase(tid);
    if (ended(st)) {
      if (tid == pid) {
        ws = st;
        return true;
      }
      continue;
    }
    if (WSTOPSIG(st) == SIGTRAP && eventOf(st) == PTRACE_EVENT_CLONE) {
      unsigned long born = 0;
      if (ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &born) == 0) {
        pending.insert(static_cast<pid_t>(born));
      }
    }
    ptrace(PTRACE_DETACH, tid, nullptr, signalOf(st));
  }
  ptrace(PTRACE_DETACH, held, nullptr, nullptr);
  return false;
}

}  // namespace

std::string SyscallStop::Text(int arg) const {
  std::string s;
  uint64_t at = args.at(arg);
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // Read up to each page's end, since the next page may not be mapped.
  while (s.size() < 4096) {
    char buf[256];
    const size_t want = std::min<uint64_t>(sizeof buf, page - at % page);
    iovec local{buf, want};
    iovec remote{reinterpret_cast<void*>(at), want};
    const ssize_t n = process_vm_readv(tid, &local, 1, &remote, 1, 0);
    if (n <= 0) {
      return "";
    }
    const char* end = static_cast<const char*>(std::memchr(buf, '\0', static_cast<size_t>(n)));
    if (end != nullptr) {
      return s.append(buf, static_cast<size_t>(end - buf));
    }
    s.append(buf, static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  return "";
}

std::string SyscallStop::OpenedPath() const {
  if (number == SYS_openat) {
    return Text(1);
  }
  if (number == SYS_open) {
    return Text(0);
  }
  return "";
}

int SyscallStop::OpenFlags() const {
  if (number == SYS_openat) {
    return static_cast<int>(args[2]);
  }
  if (number == SYS_open) {
    return static_cast<int>(args[1]);
  }
  return 0;
}

void NewFile::See(const SyscallStop& s) {
  justOpened_ = false;
  if (!s.exiting || s.result < 0) {
    return;
  }
  if (!Opened() && (s.number == SYS_openat || s.number == SYS_open)) {
    const std::string path = s.OpenedPath();
    const int flags = s.OpenFlags();
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE && path == dir_;
    const bool named = (flags & O_ACCMODE) != O_RDONLY && path.size() > dir_.size() &&
                       path.starts_with(dir_ + "/") &&
                       path.find('/', dir_.size() + 1) == std::string::npos;
    if (unnamed || named) {
      fd_ = s.result;
      named_ = named;
      justOpened_ = true;
      writes_ = 0;
      written_ = 0;
    }
    return;
  }
  if (IsWrite(s)) {
    writes_++;
    written_ += s.result;
  } else if (s.number == SYS_close && isOn(s)) {
    fd_ = -1;
  }
}

bool NewFile::isOn(const SyscallStop& s) const {
  return fd_ >= 0 && s.args[0] == static_cast<uint64_t>(fd_);
}

bool NewFile::IsWrite(const SyscallStop& s) const {
  switch (s.number) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
      return isOn(s);
    default:
      return false;
  }
}

bool NewFile::IsSync(const SyscallStop& s) const {
  return (s.number == SYS_fsync || s.number == SYS_fdatasync) && isOn(s);
}

bool GateAvailable() {
  static const bool available = [] {
    int go[2];
    if (pipe(go) != 0) {
      return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      char c;
      close(go[1]);
      (void)!read(go[0], &c, 1);
      _exit(0);
    }
    close(go[0]);
    // Without options: the child's own threads (a sanitizer's) are left untraced, and only its
    // end is waited for.
    const bool ok = ptrace(PTRACE_SEIZE, pid, nullptr, 0) == 0;
    close(go[1]);
    int ws = 0;
    while (waitpid(pid, &ws, __WALL) == pid && !ended(ws)) {
      ptrace(PTRACE_CONT, pid, nullptr, signalOf(ws));
    }
    return ok;
  }();
  return available;
}

bool GateCanFail() {
#if defined(__x86_64__)
  return GateAvailable();
#else
  return false;
#endif
}

namespace internal {

bool Seize(pid_t pid) {
  // EXITKILL: a test that dies leaves no program stopped for ever at a gate.
  const long options =
      PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  return ptrace(PTRACE_SEIZE, pid, nullptr, options) == 0;
}

TraceResult Trace(pid_t pid, const Gate& gate) {
  TraceResult r;
  std::map<pid_t, Thread> threads;
  bool killed = false;
  for (;;) {
    int ws = 0;
    const pid_t tid = waitpid(-pid, &ws, __WALL);
    if (tid < 0) {
      if (errno == EINTR) {
        continue;
      }
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return r;
    }
    if (ended(ws)) {
      threads.erase(tid);
      if (tid == pid) {
        r.ended = true;
        r.waitStatus = ws;
        return r;
      }
      continue;
    }
    Thread& t = threads[tid];
    if (WSTOPSIG(ws) == SIGTRAP && eventOf(ws) == PTRACE_EVENT_CLONE) {
      unsigned long born = 0;
      if (ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &born) == 0) {
        threads[static_cast<pid_t>(born)];
      }
    }
    if (WSTOPSIG(ws) != kSyscallTrap || killed) {
      ptrace(PTRACE_SYSCALL, tid, nullptr, signalOf(ws));
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0) {
      ptrace(PTRACE_SYSCALL, tid, nullptr, nullptr);
      continue;
    }
    SyscallStop s;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      s.pid = pid;
      s.tid = tid;
      s.number = static_cast<long>(info.entry.nr);
      std::copy(std::begin(info.entry.args), std::end(info.entry.args), s.args.begin());
      t.entry = s;
      t.inCall = true;
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && t.inCall) {
      s = t.entry;
      s.exiting = true;
      s.result = info.exit.rval;
      t.inCall = false;
      if (t.failWith != 0) {
        s.result = -t.failWith;
        t.failWith = 0;
        if (!setResult(tid, s.result)) {
          ADD_FAILURE() << "cannot set the result of a call: " << std::strerror(errno);
        }
      }
    } else {
      // The return from the exec, whose entry came before the gate.
      ptrace(PTRACE_SYSCALL, tid, nullptr, nullptr);
      continue;
    }
    const GateAction a = gate(s);
    switch (a.kind) {
      case GateAction::Kind::kPass:
        break;
      case GateAction::Kind::kFail:
        if (s.exiting || !skipCall(tid)) {
          ADD_FAILURE() << "a call can fail only at its entry, on x86-64";
          break;
        }
        t.failWith = a.value;
        break;
      case GateAction::Kind::kSignal:
        r.released = true;
        if (a.value == SIGKILL) {
          // It ends every thread where it stands; only their ends remain to be collected.
          kill(pid, SIGKILL);
          killed = true;
          break;
        }
        // Sent to this thread, the signal is handled before it runs another instruction.
        syscall(SYS_tgkill, pid, tid, a.value);
        r.ended = release(pid, tid, threads, r.waitStatus);
        return r;
      case GateAction::Kind::kRelease:
        r.released = true;
        r.ended = release(pid, tid, threads, r.waitStatus);
        return r;
    }
    ptrace(PTRACE_SYSCALL, tid, nullptr, nullptr);
  }
}

}  // namespace internal

}  // namespace vorla::testing
