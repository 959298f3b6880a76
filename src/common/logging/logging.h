// Levelled, module-tagged structured logging. Every module takes one Logger at start-up with
// GetLogger; Initialize later fixes the destination, the format (logfmt or JSON lines), the
// default level and per-module levels, and binds the loggers taken before it. Records logged
// before Initialize are dropped.
//
//   Logger logger = logging::GetLogger("stakinggenesis");
//   logger.Info("loaded entity", "id", id, "err", err);
#ifndef VORLA_COMMON_LOGGING_LOGGING_H_
#define VORLA_COMMON_LOGGING_LOGGING_H_

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/logging/internal/arg.h"
#include "platform/errors/errors.h"

namespace vorla::logging {

inline constexpr errors::Def ErrAlreadyInitialized{"logging: already initialized"};

// Level is a log level: kDebug (0), kInfo (1), kWarn (2) or kError (3); the default is kDebug.
// A logger at level L discards calls below L. Usable as a command-line flag value.
class Level {
 public:
  enum Value : uint32_t { kDebug = 0, kInfo = 1, kWarn = 2, kError = 3 };

  constexpr Level() = default;
  constexpr Level(Value v) : v_(v) {}  // NOLINT: implicit by design
  // A raw number; a value outside the four above is a programming error that String and
  // Initialize abort on.
  explicit constexpr Level(uint32_t v) : v_(v) {}

  // Number is the raw value.
  constexpr uint32_t Number() const { return v_; }

  // String is "DEBUG", "INFO", "WARN" or "ERROR"; it aborts on any other value.
  std::string String() const;
  // Set parses a level name in any case; on failure the value is unchanged and the error reads
  // "logging: invalid log level: '<text>'".
  Status Set(std::string_view text);
  // Type is the type name shown in flag help: "[DEBUG,INFO,WARN,ERROR]".
  std::string Type() const;

  friend constexpr bool operator==(const Level&, const Level&) = default;

 private:
  uint32_t v_ = kDebug;
};

// Format is the record encoding: kLogfmt (0, the default) or kJson (1), one JSON object per
// line. Usable as a command-line flag value.
class Format {
 public:
  enum Value : uint32_t { kLogfmt = 0, kJson = 1 };

  constexpr Format() = default;
  constexpr Format(Value v) : v_(v) {}  // NOLINT: implicit by design
  explicit constexpr Format(uint32_t v) : v_(v) {}

  // Number is the raw value.
  constexpr uint32_t Number() const { return v_; }

  // String is "logfmt" or "JSON"; it aborts on any other value.
  std::string String() const;
  // Set accepts "logfmt" and "JSON" in any case; on failure the value is unchanged and the
  // error reads "logging: invalid log format: '<text>'".
  Status Set(std::string_view text);
  // Type is the type name shown in flag help: "[logfmt,JSON]".
  std::string Type() const;

  friend constexpr bool operator==(const Format&, const Format&) = default;

 private:
  uint32_t v_ = kLogfmt;
};

// Writer is a log destination. Write receives one whole record at a time; Initialize makes
// sure calls never overlap. Failures are reported but the log calls ignore them.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Status Write(std::string_view record) = 0;
};

// NewFdWriter returns a Writer that writes each record to `fd` with write(2). The descriptor
// (standard output, a log file opened for appending) is not closed by the writer.
std::shared_ptr<Writer> NewFdWriter(int fd);

namespace internal {
// LoggerCore is the state a Logger shares with its copies; the rest of it is private to the
// implementation. Only the level is read inline, so that a discarded call costs one load.
struct LoggerCore {
  std::atomic<uint32_t> level{Level::kDebug};
};
}  // namespace internal

// Logger is a module logger: a cheap handle, copies share the logger. Each call takes a message
// and then alternating keys and values: texts, integers, booleans, doubles, errors, nullptr or
// an empty std::optional (absent), and types with MarshalText() or String(). A call below the
// logger's level returns before anything is evaluated. A default Logger discards everything.
class Logger {
 public:
  Logger() = default;

  template <class... Args>
  void Debug(Message msg, const Args&... args) const {
    if (enabled(Level::kDebug)) {
      log(Level::kDebug, msg, {internal::Arg(args)...});
    }
  }
  template <class... Args>
  void Info(Message msg, const Args&... args) const {
    if (enabled(Level::kInfo)) {
      log(Level::kInfo, msg, {internal::Arg(args)...});
    }
  }
  template <class... Args>
  void Warn(Message msg, const Args&... args) const {
    if (enabled(Level::kWarn)) {
      log(Level::kWarn, msg, {internal::Arg(args)...});
    }
  }
  // Error calls are never discarded by the logger's own level, only by the default level.
  template <class... Args>
  void Error(Message msg, const Args&... args) const {
    if (core_ != nullptr) {
      log(Level::kError, msg, {internal::Arg(args)...});
    }
  }

  // With returns a logger whose records carry these pairs after this logger's own. It keeps
  // this logger's current level for good, has no module name, and writes where this one does.
  template <class... Args>
  Logger With(const Args&... args) const {
    return with({internal::Arg(args)...});
  }

 private:
  friend Logger GetLogger(std::string_view module);

  explicit Logger(std::shared_ptr<internal::LoggerCore> core) : core_(std::move(core)) {}

  bool enabled(Level l) const {
    return core_ != nullptr && core_->level.load(std::memory_order_relaxed) <= l.Number();
  }
  void log(Level level, const Message& msg, std::initializer_list<internal::Arg> args) const;
  Logger with(std::initializer_list<internal::Arg> args) const;

  std::shared_ptr<internal::LoggerCore> core_;
};

// GetLogger returns the logger of `module` (empty: no module key). Taken before Initialize, it
// is bound to the destination by Initialize; until then its records are dropped.
Logger GetLogger(std::string_view module);

// Initialize sets the destination (null: discard everything), the format, the default level and
// the levels of module-name prefixes (the longest matching prefix wins), and binds the loggers
// taken so far. It fails with ErrAlreadyInitialized on a second call, or with "logging:
// unsupported log format: <n>", changing nothing. It aborts on a default level outside the
// table.
Status Initialize(std::shared_ptr<Writer> writer, Format format, Level defaultLevel,
                  const std::optional<std::map<std::string, Level>>& moduleLevels);

namespace internal {
// Test-only: ResetForTest returns the module to its state before Initialize. Loggers taken
// earlier keep their bindings and are no longer bound by later calls.
void ResetForTest();
// Test-only: SetClockForTest makes `now` (nanoseconds since the Unix epoch) the clock of the
// `ts` values; null restores the system clock.
void SetClockForTest(int64_t (*now)());
}  // namespace internal

}  // namespace vorla::logging

#endif  // VORLA_COMMON_LOGGING_LOGGING_H_
