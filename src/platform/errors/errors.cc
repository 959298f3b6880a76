/*
 * Builds the shared, read-only nodes behind made errors and renders them as text. Wrapping links a
 * new node to its cause, so Message, Detailed and Is follow a chain from the outermost wrap to a
 * fixed error or a node without a cause.
 */
#include "platform/errors/errors.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace vorla::errors {
namespace internal {

// Node is the shared body of a made error. `cause` is set for wrapped errors, and then `text`
// is the prefix. `file` is null for an error that records no call site.
struct Node {
  std::string text;
  std::optional<Error> cause;
  // Kept as a bare pointer, not copied, so the string must outlive the error; the default,
  // __builtin_FILE(), is a literal and does.
  const char* file;
  int line;
};

}  // namespace internal

namespace {

std::string baseName(const char* path) {
  std::string_view p(path ? path : "");
  size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string trace(const internal::Node& n) {
  std::string t = "\t";
  t.append(baseName(n.file)).append(":").append(std::to_string(n.line));
  return t;
}

}  // namespace

std::string Error::Message() const {
  if (!node_) {
    return std::string(def_->msg);
  }
  if (!node_->cause) {
    return node_->text;
  }
  return node_->text + ": " + node_->cause->Message();
}

std::string Error::Detailed() const {
  if (!node_) {
    return std::string(def_->msg);
  }
  if (!node_->cause) {
    return node_->file == nullptr ? node_->text : node_->text + "\n" + trace(*node_);
  }
  // The cause comes first, so nested wraps read from the innermost outwards, each prefix followed
  // by its own trace.
  return node_->cause->Detailed() + "\n" + node_->text + "\n" + trace(*node_);
}

// The pointer leads into the node, so it is good only while some handle keeps that node alive.
const Error* Error::Cause() const { return node_ && node_->cause ? &*node_->cause : nullptr; }

Error New(std::string msg, const char* file, int line) {
  return Error(std::make_shared<const internal::Node>(
      internal::Node{std::move(msg), std::nullopt, file, line}));
}

Error Plain(std::string msg) {
  return Error(std::make_shared<const internal::Node>(
      internal::Node{std::move(msg), std::nullopt, nullptr, 0}));
}

Error Wrap(Error cause, std::string_view prefix, const char* file, int line) {
  return Error(std::make_shared<const internal::Node>(
      internal::Node{std::string(prefix), std::move(cause), file, line}));
}

bool Is(const Error& err, const Error& target) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (*e == target) {
      return true;
    }
  }
  return false;
}

void Abort(std::string_view msg) {
  // Written by length because a string_view need not end in a NUL.
  std::fwrite(msg.data(), 1, msg.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vorla::errors
