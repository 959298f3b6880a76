// The reader's second half: values stored into typed destinations as the parser reads them.
// Internal to platform/json; use json::Unmarshal.
//
// A Reader holds a stack of the containers being filled. Each destination type has a table of
// what it does with a value (Ops) and, for containers, with their members or elements
// (FrameOps); members that no field takes, and containers that their destination does not
// take, are skipped as they are read, so they cost no memory. A value of the wrong kind (a
// type error) is remembered and skipped, and reading goes on; the first one remembered fails
// the read at the end. Errors of text forms stop the read at once: the rest is only parsed.
#ifndef VORLA_PLATFORM_JSON_INTERNAL_DECODE_H_
#define VORLA_PLATFORM_JSON_INTERNAL_DECODE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/fields/fields.h"
#include "platform/fields/layout.h"
#include "platform/json/internal/encode.h"
#include "platform/json/internal/parse.h"
#include "platform/json/unknown.h"

namespace vorla::json::internal {

class Reader;
struct Frame;

// Ops is what a destination does with a value read into it: a scalar, or the start of a
// container, for which it either pushes a frame or has the container skipped.
struct Ops {
  void (*value)(Reader& r, void* dst, const Scalar& s);
  void (*open)(Reader& r, void* dst, Type kind);
};

// Target is where the next value goes.
struct Target {
  const Ops* ops;
  void* dst;
};

// FrameOps is what an open container does: where a member (`member`, objects) or the next
// element (`element`, arrays) goes, what follows when that value is complete (`done`, may be
// null) and when the container ends (`close`, may be null).
struct FrameOps {
  Target (*member)(Reader& r, Frame& f, std::string_view key);
  Target (*element)(Reader& r, Frame& f);
  void (*done)(Reader& r, Frame& f);
  void (*close)(Reader& r, Frame& f);
};

// Frame is a container being filled. `count` is the number of elements begun (arrays) and
// `key` the current member's key (objects); `value` holds a map member's fresh value until it
// is complete.
struct Frame {
  const FrameOps* ops = nullptr;
  void* dst = nullptr;
  bool array = false;
  size_t count = 0;
  std::string key;
  std::unique_ptr<void, void (*)(void*)> value{nullptr, [](void*) {}};
};

class Reader {
 public:
  // The destination may allocate at most kBytesPerInputByte times the document's size plus
  // kBaseBytes for what it holds; with the input itself and the parser's buffers a read stays
  // within 16 times the document plus 64 MiB, however many empty values a list holds.
  static constexpr uint64_t kBytesPerInputByte = 12;
  static constexpr uint64_t kBaseBytes = uint64_t{48} << 20;

  Reader(Target root, size_t inputSize, std::vector<UnknownMember>* unknown)
      : root_(root),
        input_(inputSize),
        allowance_(kBytesPerInputByte * inputSize + kBaseBytes),
        unknown_(unknown) {}

  // Parse events.
  void Value(const Scalar& s);
  void Open(Type kind);
  void Key(std::string_view key);
  void Close();

  // Discards tells whether the next value (with `key`, the next member's key) certainly goes
  // nowhere: the read has stopped, it lies in a skipped container, or it is a member no field
  // takes. The parser then need not make its text.
  bool Discards(bool key) const;

  // Status is the error that stopped the read, else the first type error, if any.
  Status status() const;

  // For the destinations' tables.
  void push(const FrameOps* ops, void* dst, bool array) {
    Frame& f = frames_.emplace_back();
    f.ops = ops;
    f.dst = dst;
    f.array = array;
  }
  void skipContainer() { skipDepth_ = 1; }
  // typeError remembers that the current value, of kind `got`, is not `want` ("an object").
  void typeError(std::string_view want, const Scalar& got);
  // keyError remembers that the current member's key is not `want`.
  void keyError(std::string_view want);
  // laterError remembers `cause`, met at the current value, as if it were a type error.
  void laterError(const Error& cause);
  // stop ends the read with `cause`, met at the current value.
  void stop(const Error& cause);
  // allocate takes `bytes` from what the destination may still allocate; when they do not fit
  // it stops the read and returns false.
  bool allocate(uint64_t bytes);
  // unknownMember notes the current member, which a record that knows `known` does not take.
  void unknownMember(std::span<const std::string_view> known);
  bool notingUnknown() const { return unknown_ != nullptr; }

 private:
  Target next();
  void valueDone();
  // path names the current value: member names joined by ".", array positions as "[n]";
  // without `withKey`, the current member of the innermost object is left out.
  std::string path(bool withKey = true) const;
  void remember(Error e);

  Target root_;
  bool rootTaken_ = false;
  const size_t input_;
  uint64_t allowance_;
  std::vector<UnknownMember>* unknown_;
  std::vector<Frame> frames_;
  Target pending_{nullptr, nullptr};
  size_t skipDepth_ = 0;
  bool stopped_ = false;
  std::optional<Error> stop_;
  std::optional<Error> first_;
};

// findLeaf is the index among `names` (a record's winning leaves) of the one named `key`, an
// exact match first, otherwise a match that ignores letter case; -1 if there is none.
int findLeaf(std::span<const std::string_view> names, std::string_view key);

// parseKeyInteger reads a decimal map key: an optional sign (only when `isSigned`) and
// digits, within [min, max]. Out of range or malformed: false.
bool parseKeyInteger(std::string_view s, bool isSigned, int64_t min, uint64_t max, uint64_t& bits);

Result<std::vector<uint8_t>> decodeBase64(std::string_view text);

// kSkip takes any value and keeps nothing of it.
extern const Ops kSkip;

// integerName is "an unsigned 64-bit integer", "a signed 16-bit integer", ...
constexpr std::string_view integerName(bool isSigned, size_t bytes) {
  switch (bytes) {
    case 1:
      return isSigned ? "a signed 8-bit integer" : "an unsigned 8-bit integer";
    case 2:
      return isSigned ? "a signed 16-bit integer" : "an unsigned 16-bit integer";
    case 4:
      return isSigned ? "a signed 32-bit integer" : "an unsigned 32-bit integer";
    default:
      return isSigned ? "a signed 64-bit integer" : "an unsigned 64-bit integer";
  }
}

template <class T>
struct IntegerOf {
  using type = T;
};
template <class T>
requires std::is_enum_v<T>
struct IntegerOf<T> {
  using type = std::underlying_type_t<T>;
};

template <class T>
constexpr std::string_view wantOf() {
  if constexpr (fields::TextReadable<T>) {
    return "a string";
  } else if constexpr (fields::Record<T>) {
    return "an object";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (kIsInteger<T>) {
    using I = typename IntegerOf<T>::type;
    return integerName(std::is_signed_v<I>, sizeof(I));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<T, fields::Bytes>) {
    return "a Base64 string";
  } else if constexpr (fields::IsVector<T>) {
    return "an array";
  } else if constexpr (fields::IsMap<T>) {
    return "an object";
  } else {
    return "a value";
  }
}

// A text is charged only beyond what a string holds in place.
inline constexpr size_t kInPlaceText = 15;

template <class T>
struct ValueOps {
  static void value(Reader& r, void* p, const Scalar& s);
  static void open(Reader& r, void* p, Type kind);
};

template <class T>
inline constexpr Ops kOps{&ValueOps<T>::value, &ValueOps<T>::open};

template <class T>
Target targetOf(T& v) {
  return Target{&kOps<T>, &v};
}

template <class T>
void decodeInteger(Reader& r, const Scalar& s, T& out) {
  using I = typename IntegerOf<T>::type;
  if (s.type == Type::kUnsigned && s.v <= static_cast<uint64_t>(std::numeric_limits<I>::max())) {
    out = static_cast<T>(static_cast<I>(s.v));
    return;
  }
  if constexpr (std::is_signed_v<I>) {
    if (s.type == Type::kNegative &&
        static_cast<int64_t>(s.v) >= static_cast<int64_t>(std::numeric_limits<I>::min())) {
      out = static_cast<T>(static_cast<I>(static_cast<int64_t>(s.v)));
      return;
    }
  }
  if (s.type != Type::kNull) {
    r.typeError(wantOf<T>(), s);
  }
}

// kLeafTargets<R>[k] is where a value for the k-th winning leaf of R goes, creating an absent
// optional embedded record on the way.
template <class L>
Target leafTarget(typename L::Root& r) {
  return targetOf(L::make(r));
}

template <class R>
inline constexpr auto kLeafTargets = []<size_t... J>(std::index_sequence<J...>) {
  using Layout = fields::Layout<R>;
  using Fn = Target (*)(R&);
  return std::array<Fn, Layout::kCount>{&leafTarget<typename Layout::template Winner<J>>...};
}
(std::make_index_sequence<fields::Layout<R>::kCount>{});

template <class R>
struct RecordFrame {
  static Target member(Reader& r, Frame& f, std::string_view key) {
    const int leaf = findLeaf(fields::Layout<R>::kNames, key);
    if (leaf < 0) {
      if (r.notingUnknown()) {
        r.unknownMember(fields::Layout<R>::kNames);
      }
      return Target{&kSkip, nullptr};
    }
    return kLeafTargets<R>[static_cast<size_t>(leaf)](*static_cast<R*>(f.dst));
  }
  static constexpr FrameOps kOps{&member, nullptr, nullptr, nullptr};
};

// decodeKey converts the current member's key; false (with the error remembered, or the read
// stopped) skips the entry.
template <class K>
bool decodeKey(Reader& r, std::string_view text, K& key) {
  if constexpr (fields::TextReadable<K>) {
    Status st = key.UnmarshalText(text);
    if (!st.ok()) {
      r.stop(st.error());
      return false;
    }
    return true;
  } else if constexpr (std::is_same_v<K, std::string>) {
    key.assign(text);
    return true;
  } else if constexpr (kIsInteger<K>) {
    using I = typename IntegerOf<K>::type;
    uint64_t bits = 0;
    if (!parseKeyInteger(text, std::is_signed_v<I>,
                         static_cast<int64_t>(std::numeric_limits<I>::min()),
                         static_cast<uint64_t>(std::numeric_limits<I>::max()), bits)) {
      r.keyError(wantOf<K>());
      return false;
    }
    key = static_cast<K>(static_cast<I>(bits));
    return true;
  } else {
    static_assert(sizeof(K) == 0, "json: map keys must be texts, integers or have a text form");
  }
}

template <class M>
struct MapFrame {
  using V = typename M::mapped_type;
  // Each member is read as a fresh value before its key is converted: a repeated key
  // replaces the entry rather than merging into it.
  static Target member(Reader& r, Frame& f, std::string_view) {
    // A tree node holds an entry and, on a 64-bit machine, four words besides.
    if (!r.allocate(sizeof(typename M::value_type) + 4 * sizeof(void*))) {
      return Target{&kSkip, nullptr};
    }
    f.value =
        std::unique_ptr<void, void (*)(void*)>(new V{}, [](void* p) { delete static_cast<V*>(p); });
    return targetOf(*static_cast<V*>(f.value.get()));
  }
  static void done(Reader& r, Frame& f) {
    if (f.value == nullptr) {
      return;
    }
    typename M::key_type key{};
    if (decodeKey(r, f.key, key)) {
      static_cast<M*>(f.dst)->insert_or_assign(std::move(key),
                                               std::move(*static_cast<V*>(f.value.get())));
    }
    f.value.reset();
  }
  static constexpr FrameOps kOps{&member, nullptr, &done, nullptr};
};

template <class V>
struct VectorFrame {
  // Elements already present are read into, as a repeated member reads into the same field.
  static Target element(Reader& r, Frame& f) {
    const size_t k = f.count++;
    if (!r.allocate(sizeof(typename V::value_type))) {
      return Target{&kSkip, nullptr};
    }
    V& v = *static_cast<V*>(f.dst);
    if (k == v.size()) {
      v.emplace_back();
    }
    return targetOf(v[k]);
  }
  static void close(Reader&, Frame& f) { static_cast<V*>(f.dst)->resize(f.count); }
  static constexpr FrameOps kOps{nullptr, &element, nullptr, &close};
};

template <class T>
void ValueOps<T>::value(Reader& r, void* p, const Scalar& s) {
  T& out = *static_cast<T*>(p);
  if constexpr (fields::TextReadable<T>) {
    if (s.type == Type::kString) {
      Status st = out.UnmarshalText(s.text);
      if (!st.ok()) {
        r.stop(st.error());
      }
    } else if (s.type != Type::kNull) {
      r.typeError(wantOf<T>(), s);
    }
  } else if constexpr (fields::Record<T>) {
    if (s.type != Type::kNull) {
      r.typeError("an object", s);
    }
  } else if constexpr (fields::IsOptional<T>) {
    if (s.type == Type::kNull) {
      out.reset();
      return;
    }
    if (!out.has_value()) {
      out.emplace();
    }
    ValueOps<typename T::value_type>::value(r, &*out, s);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (s.type == Type::kTrue || s.type == Type::kFalse) {
      out = s.type == Type::kTrue;
    } else if (s.type != Type::kNull) {
      r.typeError(wantOf<T>(), s);
    }
  } else if constexpr (kIsInteger<T>) {
    decodeInteger(r, s, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (s.type == Type::kString) {
      if (s.text.size() <= kInPlaceText || r.allocate(s.text.size())) {
        out.assign(s.text);
      }
    } else if (s.type != Type::kNull) {
      r.typeError(wantOf<T>(), s);
    }
  } else if constexpr (std::is_same_v<T, fields::Bytes>) {
    if (s.type == Type::kString) {
      auto bytes = decodeBase64(s.text);
      if (!bytes.ok()) {
        r.laterError(bytes.error());
      } else if (r.allocate(bytes->size())) {
        out = std::move(bytes).value();
      }
    } else if (s.type == Type::kNull) {
      out.clear();
    } else {
      r.typeError(wantOf<T>(), s);
    }
  } else if constexpr (fields::IsVector<T> || fields::IsMap<T>) {
    if (s.type == Type::kNull) {
      out.clear();
    } else {
      r.typeError(wantOf<T>(), s);
    }
  } else {
    static_assert(sizeof(T) == 0, "json: no JSON form for this type");
  }
}

template <class T>
void ValueOps<T>::open(Reader& r, void* p, Type kind) {
  if constexpr (fields::TextReadable<T>) {
    // A text form takes only strings.
  } else if constexpr (fields::Record<T>) {
    if (kind == Type::kObject) {
      r.push(&RecordFrame<T>::kOps, p, false);
      return;
    }
  } else if constexpr (fields::IsOptional<T>) {
    T& out = *static_cast<T*>(p);
    if (!out.has_value()) {
      out.emplace();
    }
    ValueOps<typename T::value_type>::open(r, &*out, kind);
    return;
  } else if constexpr (fields::IsMap<T>) {
    if (kind == Type::kObject) {
      r.push(&MapFrame<T>::kOps, p, false);
      return;
    }
  } else if constexpr (fields::IsVector<T> && !std::is_same_v<T, fields::Bytes>) {
    if (kind == Type::kArray) {
      r.push(&VectorFrame<T>::kOps, p, true);
      return;
    }
  }
  r.typeError(wantOf<T>(), Scalar{kind, 0, {}});
  r.skipContainer();
}

}  // namespace vorla::json::internal

#endif  // VORLA_PLATFORM_JSON_INTERNAL_DECODE_H_
