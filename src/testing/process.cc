#include "testing/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace vorla::testing {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// argvOf is the argument vector of `words`, which must outlive it.
std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

bool AddressSpaceLimited() { return !kSanitized; }

namespace {

// Child is a started program and the ends of its output streams the parent reads.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// start forks and execs `path` with `limits` applied. With `go`, the child first waits for
// the parent to close its write end, in a process group of its own, so that the parent can
// trace it from the exec on.
Child start(const std::string& path, const std::vector<std::string>& args, const Limits& limits,
            const int* go = nullptr) {
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  // errPipe[0] is what the parent reads, errPipe[1] what the child writes to.
  if (limits.errTerminal) {
    if (openpty(&errPipe[0], &errPipe[1], nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return {};
    }
    struct termios raw;
    tcgetattr(errPipe[1], &raw);
    cfmakeraw(&raw);
    tcsetattr(errPipe[1], TCSANOW, &raw);
  } else if (pipe(errPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  std::vector<std::string> copies = args;
  copies.insert(copies.begin(), path);
  std::vector<char*> argv = argvOf(copies);

  pid_t pid = fork();
  if (pid == 0) {
    // Every signal at its default and none blocked, whatever the runner passed down (a
    // background job of a shell ignores SIGINT): a program keeps what it finds ignored.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; sig++) {
      sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (go != nullptr) {
      setpgid(0, 0);
      char c;
      close(go[1]);
      (void)!read(go[0], &c, 1);
      close(go[0]);
    }
    if (!limits.outFile.has_value()) {
      dup2(outPipe[1], STDOUT_FILENO);
    } else if (limits.outFile->empty()) {
      close(STDOUT_FILENO);
    } else {
      const int fd = open(limits.outFile->c_str(), O_WRONLY);
      dup2(fd, STDOUT_FILENO);
      close(fd);
    }
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    umask(limits.umask);
    if (limits.fileSize.has_value()) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl;
      getrlimit(RLIMIT_FSIZE, &rl);
      rl.rlim_cur = *limits.fileSize;
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (limits.addressSpace.has_value() && !kSanitized) {
      struct rlimit rl;
      getrlimit(RLIMIT_AS, &rl);
      rl.rlim_cur = *limits.addressSpace;
      setrlimit(RLIMIT_AS, &rl);
    }
    if (limits.openFiles.has_value()) {
      // Only the standard streams count against the limit, not what the test runner left open.
      close_range(3, ~0u, 0);
      struct rlimit rl;
      getrlimit(RLIMIT_NOFILE, &rl);
      rl.rlim_cur = *limits.openFiles;
      setrlimit(RLIMIT_NOFILE, &rl);
    }
    if (limits.user.has_value() && (setgid(*limits.user) != 0 || setuid(*limits.user) != 0)) {
      _exit(126);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  if (go != nullptr) {
    // Also from the parent, so that the group exists before the tracer waits on it.
    setpgid(pid, pid);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  return {pid, outPipe[0], errPipe[0]};
}

// collect reads both output streams of `c` to their ends.
void collect(const Child& c, Outcome& o) {
  pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // A terminal whose other side is closed reads as an error (EIO) rather than an end.
        close(fds[i].fd);
        fds[i].fd = -1;
        open--;
      }
    }
  }
}

void setStatus(int ws, Outcome& o) {
  o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  o.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
}

}  // namespace

Outcome Run(const std::string& path, const std::vector<std::string>& args, Limits limits) {
  const Child c = start(path, args, limits);
  Outcome o;
  if (c.pid < 0) {
    return o;
  }
  collect(c, o);
  int ws = 0;
  waitpid(c.pid, &ws, 0);
  setStatus(ws, o);
  return o;
}

GatedOutcome RunGated(const std::string& path, const std::vector<std::string>& args,
                      const Gate& gate, Limits limits) {
  GatedOutcome o;
  int go[2];
  if (pipe(go) != 0) {
    ADD_FAILURE() << "pipe failed";
    return o;
  }
  const Child c = start(path, args, limits, go);
  close(go[0]);
  if (c.pid < 0) {
    close(go[1]);
    return o;
  }
  const bool seized = internal::Seize(c.pid);
  close(go[1]);
  // The tracer is this thread (ptrace binds it); another reads the output meanwhile, so that
  // a program blocked on a full pipe cannot hold the gate.
  std::thread reader([&] { collect(c, o); });
  internal::TraceResult r;
  if (seized) {
    r = internal::Trace(c.pid, gate);
  } else {
    ADD_FAILURE() << "cannot trace the program: " << std::strerror(errno);
  }
  int ws = r.waitStatus;
  if (!r.ended) {
    waitpid(c.pid, &ws, 0);
  }
  reader.join();
  setStatus(ws, o);
  o.reached = r.released;
  return o;
}

void FailLargeAllocations() {
  constexpr rlim_t kLimit = rlim_t{4} << 30;
  const struct rlimit rl = {kLimit, kLimit};
  if (setrlimit(RLIMIT_AS, &rl) != 0) {
    std::_Exit(2);
  }
  std::set_new_handler([] {
    std::fputs("new handler\n", stderr);
    std::_Exit(3);
  });
}

std::string CommandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string s(program);
  for (const auto& a : args) {
    s.append(" ").append(a);
  }
  return s;
}

std::string UsageOf(const std::string& help) { return help.substr(help.find("Usage:")); }

std::string FlagError(const std::string& msg, const std::string& usage) {
  return "Error: " + msg + "\n" + usage + "\n" + msg + "\n";
}

}  // namespace vorla::testing
