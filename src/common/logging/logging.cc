#include "common/logging/logging.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <forward_list>
#include <mutex>
#include <numeric>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/encoding/json_string.h"
#include "platform/encoding/names.h"
#include "platform/encoding/utf8.h"
#include "platform/fs/file.h"

namespace vorla::logging {
namespace {

using internal::Arg;

constexpr std::array<encoding::Named<uint32_t>, 4> kLevelNames = {{
    {Level::kDebug, "DEBUG"},
    {Level::kInfo, "INFO"},
    {Level::kWarn, "WARN"},
    {Level::kError, "ERROR"},
}};
constexpr std::string_view kLevelRecordValues[] = {"debug", "info", "warn", "error"};
constexpr std::array<encoding::Named<uint32_t>, 2> kFormatNames = {{
    {Format::kLogfmt, "logfmt"},
    {Format::kJson, "JSON"},
}};
constexpr std::string_view kMissing = "(MISSING)";

// How a value is written: kBare values (numbers, booleans) appear as they are in both formats,
// texts are quoted or escaped as each format requires.
enum class ValueKind : uint8_t { kAbsent, kText, kBare };

struct Rendered {
  ValueKind kind;
  std::string_view text;
};

// Scratch keeps the texts computed while a record is built. Its elements never move, so views
// into them stay valid, and it allocates nothing until a text is kept.
using Scratch = std::forward_list<std::string>;

std::string_view keep(Scratch& scratch, std::string s) {
  scratch.push_front(std::move(s));
  return scratch.front();
}

Rendered renderArg(const Arg& a, Scratch& scratch) {
  switch (a.kind()) {
    case Arg::Kind::kAbsent:
      return {ValueKind::kAbsent, {}};
    case Arg::Kind::kText:
      return {ValueKind::kText, a.text()};
    case Arg::Kind::kInt:
      return {ValueKind::kBare, keep(scratch, fmt::format("{}", a.intValue()))};
    case Arg::Kind::kUint:
      return {ValueKind::kBare, keep(scratch, fmt::format("{}", a.uintValue()))};
    case Arg::Kind::kBool:
      return {ValueKind::kBare, a.boolValue() ? "true" : "false"};
    case Arg::Kind::kDouble: {
      double d = a.doubleValue();
      // JSON has no number for these, so they are texts.
      if (std::isnan(d)) {
        return {ValueKind::kText, "NaN"};
      }
      if (std::isinf(d)) {
        return {ValueKind::kText, d > 0 ? "+Inf" : "-Inf"};
      }
      return {ValueKind::kBare, keep(scratch, fmt::format("{}", d))};
    }
    case Arg::Kind::kRendered:
      return {ValueKind::kText, keep(scratch, a.render())};
  }
  return {ValueKind::kAbsent, {}};
}

std::string_view keyText(const Arg& a, Scratch& scratch) {
  Rendered r = renderArg(a, scratch);
  return r.kind == ValueKind::kAbsent ? std::string_view("null") : r.text;
}

// Field is one context pair of a logger. The caller and ts pairs are computed at each call.
struct Field {
  enum class Kind : uint8_t { kPair, kCaller, kTs };
  Kind kind;
  std::string key;
  ValueKind valueKind = ValueKind::kAbsent;
  std::string text;
};

Field pairField(std::string_view key, std::string_view text) {
  return Field{Field::Kind::kPair, std::string(key), ValueKind::kText, std::string(text)};
}

Field computedField(Field::Kind kind, std::string_view key) {
  return Field{kind, std::string(key), ValueKind::kText, {}};
}

// SyncWriter admits one write at a time, so records never interleave.
class SyncWriter {
 public:
  explicit SyncWriter(std::shared_ptr<Writer> w) : w_(std::move(w)) {}

  void Write(std::string_view record) {
    std::lock_guard<std::mutex> lock(mu_);
    (void)w_->Write(record);  // a record that cannot be written is lost
  }

 private:
  std::mutex mu_;
  std::shared_ptr<Writer> w_;
};

// Base is the end of every logger chain: the ts context pair, the filter by the default level,
// the encoder and the destination. Without a destination it discards everything.
struct Base {
  std::shared_ptr<SyncWriter> out;
  Format format;
  Level level;
  std::vector<Field> context;
};

// SwapSink is the sink of a logger taken before Initialize: empty (dropping records) until
// Initialize binds it to the base. `keep` holds the bound base alive; it is written once, under
// the module lock, before `bound` is published.
struct SwapSink {
  std::atomic<const Base*> bound{nullptr};
  std::shared_ptr<const Base> keep;
};

struct Core : internal::LoggerCore {
  std::string module;
  std::vector<Field> context;
  // Exactly one is set: loggers taken before Initialize (and their With children) write
  // through their swappable sink, those taken after it straight to the base.
  std::shared_ptr<SwapSink> swap;
  std::shared_ptr<const Base> base;
};

struct Backend {
  std::mutex mu;
  std::shared_ptr<const Base> base = std::make_shared<const Base>();
  std::vector<std::shared_ptr<Core>> earlyLoggers;
  Level defaultLevel = Level::kDebug;
  std::optional<std::map<std::string, Level>> moduleLevels;
  bool initialized = false;
};

// The backend lives until the process ends, so loggers stay usable during exit.
Backend& backend() {
  static Backend* const b = new Backend();
  return *b;
}

constinit std::atomic<int64_t (*)()> testClock{nullptr};

int64_t nowNanos() {
  if (int64_t(*clock)() = testClock.load(std::memory_order_relaxed)) {
    return clock();
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// formatTimestamp writes nanoseconds since the epoch as RFC 3339 in UTC, with the fraction's
// trailing zeros (and a zero fraction's point) left out.
std::string formatTimestamp(int64_t ns) {
  constexpr int64_t kNanos = 1000000000;
  int64_t secs = ns / kNanos;
  int64_t frac = ns % kNanos;
  if (frac < 0) {
    frac += kNanos;
    secs -= 1;
  }
  int64_t days = floorDiv(secs, 86400);
  int64_t sod = secs - days * 86400;
  // Civil date from days since 1970-01-01 in the proleptic Gregorian calendar.
  int64_t z = days + 719468;
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::string s = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day, sod / 3600,
                              sod / 60 % 60, sod % 60);
  if (frac != 0) {
    std::string digits = fmt::format("{:09}", frac);
    digits.erase(digits.find_last_not_of('0') + 1);
    s += '.';
    s += digits;
  }
  s += 'Z';
  return s;
}

std::string callerText(const char* file, int line) {
  std::string_view path(file != nullptr ? file : "");
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  return fmt::format("{}:{}", path, line);
}

bool logfmtSpecial(unsigned char c) { return c <= ' ' || c == '=' || c == '"'; }

void appendLogfmtKey(std::string& out, std::string_view key) {
  for (size_t i = 0; i < key.size();) {
    size_t n = encoding::Utf8Width(key, i);
    if (n == 0) {
      ++i;
      continue;
    }
    if (n > 1 || !logfmtSpecial(static_cast<unsigned char>(key[i]))) {
      out.append(key, i, n);
    }
    i += n;
  }
}

// appendQuoted writes `s` as a double-quoted text with backslash escapes; `html` also escapes
// <, > and & (for JSON).
void appendQuoted(std::string& out, std::string_view s, bool html) {
  encoding::AppendJsonString(out, s,
                             html ? encoding::kJsonEscapeHtml : encoding::kJsonEscapeMinimal);
}

struct Item {
  std::string_view key;
  Rendered value;
};

void appendLogfmtValue(std::string& out, const Rendered& v) {
  switch (v.kind) {
    case ValueKind::kAbsent:
      out += "null";
      return;
    case ValueKind::kBare:
      out += v.text;
      return;
    case ValueKind::kText:
      break;
  }
  bool quote = v.text == "null";
  for (size_t i = 0; i < v.text.size() && !quote;) {
    size_t n = encoding::Utf8Width(v.text, i);
    quote = n == 0 || (n == 1 && logfmtSpecial(static_cast<unsigned char>(v.text[i])));
    i += n;
  }
  if (quote) {
    appendQuoted(out, v.text, false);
  } else {
    out += v.text;
  }
}

void encodeLogfmt(std::string& out, const std::vector<Item>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += ' ';
    }
    appendLogfmtKey(out, items[i].key);
    out += '=';
    appendLogfmtValue(out, items[i].value);
  }
  out += '\n';
}

// encodeJson writes the members in ascending byte order of their keys; of repeated keys the
// last one wins.
void encodeJson(std::string& out, const std::vector<Item>& items) {
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return items[a].key < items[b].key; });
  out += '{';
  bool first = true;
  for (size_t k = 0; k < order.size(); ++k) {
    const Item& it = items[order[k]];
    if (k + 1 < order.size() && items[order[k + 1]].key == it.key) {
      continue;
    }
    if (!first) {
      out += ',';
    }
    first = false;
    appendQuoted(out, it.key, true);
    out += ':';
    switch (it.value.kind) {
      case ValueKind::kAbsent:
        out += "null";
        break;
      case ValueKind::kBare:
        out += it.value.text;
        break;
      case ValueKind::kText:
        appendQuoted(out, it.value.text, true);
        break;
    }
  }
  out += "}\n";
}

void addFields(std::vector<Item>& items, const std::vector<Field>& fields, const Message& msg,
               Scratch& scratch) {
  for (const Field& f : fields) {
    switch (f.kind) {
      case Field::Kind::kPair:
        items.push_back({f.key, {f.valueKind, f.text}});
        break;
      case Field::Kind::kCaller:
        items.push_back(
            {f.key, {ValueKind::kText, keep(scratch, callerText(msg.file(), msg.line()))}});
        break;
      case Field::Kind::kTs:
        items.push_back({f.key, {ValueKind::kText, keep(scratch, formatTimestamp(nowNanos()))}});
        break;
    }
  }
}

// resolveLevel is the level of the longest configured module prefix of `module`, else the
// default level.
Level resolveLevel(const Backend& be, std::string_view module) {
  if (be.moduleLevels.has_value()) {
    // In the map's order a string sorts after every proper prefix of it. The configured
    // prefixes of `module` are prefixes of one another, so the longest of them comes last:
    // walking backwards, the first match is the longest.
    for (auto it = be.moduleLevels->rbegin(); it != be.moduleLevels->rend(); ++it) {
      if (module.starts_with(it->first)) {
        return it->second;
      }
    }
  }
  return be.defaultLevel;
}

class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}

  Status Write(std::string_view record) override {
    if (const int err = fs::WriteAll(fd_, record); err != 0) {
      return errors::New(fmt::format("logging: write: {}", std::system_category().message(err)));
    }
    return errors::Ok();
  }

 private:
  int fd_;
};

}  // namespace

std::string Level::String() const {
  const std::optional<std::string_view> name = encoding::NameOf(kLevelNames, v_);
  if (!name) {
    errors::Abort("logging: unsupported log level");
  }
  return std::string(*name);
}

Status Level::Set(std::string_view text) {
  const std::optional<uint32_t> v =
      encoding::ValueOf(kLevelNames, text, encoding::NameCase::kFoldASCII);
  if (!v) {
    return errors::New(fmt::format("logging: invalid log level: '{}'", text));
  }
  v_ = *v;
  return errors::Ok();
}

std::string Level::Type() const { return "[DEBUG,INFO,WARN,ERROR]"; }

std::string Format::String() const {
  const std::optional<std::string_view> name = encoding::NameOf(kFormatNames, v_);
  if (!name) {
    errors::Abort("logging: unsupported format");
  }
  return std::string(*name);
}

Status Format::Set(std::string_view text) {
  const std::optional<uint32_t> v =
      encoding::ValueOf(kFormatNames, text, encoding::NameCase::kFoldASCII);
  if (!v) {
    return errors::New(fmt::format("logging: invalid log format: '{}'", text));
  }
  v_ = *v;
  return errors::Ok();
}

std::string Format::Type() const { return "[logfmt,JSON]"; }

std::shared_ptr<Writer> NewFdWriter(int fd) { return std::make_shared<FdWriter>(fd); }

void Logger::log(Level level, const Message& msg, std::initializer_list<Arg> args) const {
  const Core& c = static_cast<const Core&>(*core_);
  const Base* b = c.swap ? c.swap->bound.load(std::memory_order_acquire) : c.base.get();
  if (b == nullptr || b->out == nullptr || level.Number() < b->level.Number()) {
    return;
  }
  Scratch scratch;
  std::vector<Item> items;
  items.reserve(b->context.size() + c.context.size() + 3 + args.size());
  if (c.swap) {
    addFields(items, b->context, msg, scratch);
  }
  items.push_back({"level", {ValueKind::kText, kLevelRecordValues[level.Number()]}});
  addFields(items, c.context, msg, scratch);
  items.push_back({"msg", {ValueKind::kText, msg.text()}});
  const Arg* a = args.begin();
  for (size_t i = 0; i < args.size(); i += 2) {
    std::string_view key = keyText(a[i], scratch);
    Rendered value =
        i + 1 < args.size() ? renderArg(a[i + 1], scratch) : Rendered{ValueKind::kText, kMissing};
    items.push_back({key, value});
  }
  std::string record;
  record.reserve(256);
  if (b->format == Format::kJson) {
    encodeJson(record, items);
  } else {
    encodeLogfmt(record, items);
  }
  b->out->Write(record);
}

Logger Logger::with(std::initializer_list<Arg> args) const {
  if (core_ == nullptr) {
    return Logger();
  }
  const Core& parent = static_cast<const Core&>(*core_);
  auto c = std::make_shared<Core>();
  c->level.store(parent.level.load(std::memory_order_relaxed), std::memory_order_relaxed);
  c->context = parent.context;
  c->swap = parent.swap;
  c->base = parent.base;
  Scratch scratch;
  const Arg* a = args.begin();
  for (size_t i = 0; i < args.size(); i += 2) {
    Rendered value =
        i + 1 < args.size() ? renderArg(a[i + 1], scratch) : Rendered{ValueKind::kText, kMissing};
    c->context.push_back(Field{Field::Kind::kPair, std::string(keyText(a[i], scratch)), value.kind,
                               std::string(value.text)});
  }
  return Logger(std::move(c));
}

Logger GetLogger(std::string_view module) {
  Backend& be = backend();
  std::lock_guard<std::mutex> lock(be.mu);
  auto c = std::make_shared<Core>();
  c->module = std::string(module);
  if (!module.empty()) {
    c->context.push_back(pairField("module", module));
  }
  c->context.push_back(computedField(Field::Kind::kCaller, "caller"));
  if (be.initialized) {
    c->base = be.base;
    c->context.insert(c->context.end(), be.base->context.begin(), be.base->context.end());
  } else {
    c->swap = std::make_shared<SwapSink>();
  }
  c->level.store(resolveLevel(be, module).Number(), std::memory_order_relaxed);
  if (!be.initialized) {
    be.earlyLoggers.push_back(c);
  }
  return Logger(std::move(c));
}

Status Initialize(std::shared_ptr<Writer> writer, Format format, Level defaultLevel,
                  const std::optional<std::map<std::string, Level>>& moduleLevels) {
  Backend& be = backend();
  std::lock_guard<std::mutex> lock(be.mu);
  if (be.initialized) {
    return ErrAlreadyInitialized;
  }
  auto base = std::make_shared<Base>(*be.base);
  if (writer != nullptr) {
    if (format.Number() > Format::kJson) {
      return errors::New(fmt::format("logging: unsupported log format: {}", format.Number()));
    }
    base->out = std::make_shared<SyncWriter>(std::move(writer));
    base->format = format;
  }
  if (defaultLevel.Number() > Level::kError) {
    errors::Abort("logging: unsupported log level");
  }
  base->level = defaultLevel;
  base->context.insert(base->context.begin(), computedField(Field::Kind::kTs, "ts"));
  be.base = base;
  be.moduleLevels = moduleLevels;
  be.defaultLevel = defaultLevel;
  be.initialized = true;
  for (const std::shared_ptr<Core>& c : be.earlyLoggers) {
    c->swap->keep = base;
    c->swap->bound.store(base.get(), std::memory_order_release);
    c->level.store(resolveLevel(be, c->module).Number(), std::memory_order_relaxed);
  }
  be.earlyLoggers.clear();
  return errors::Ok();
}

namespace internal {

void ResetForTest() {
  Backend& be = backend();
  std::lock_guard<std::mutex> lock(be.mu);
  be.base = std::make_shared<const Base>();
  be.earlyLoggers.clear();
  be.defaultLevel = Level::kDebug;
  be.moduleLevels.reset();
  be.initialized = false;
}

void SetClockForTest(int64_t (*now)()) { testClock.store(now, std::memory_order_relaxed); }

}  // namespace internal
}  // namespace vorla::logging
