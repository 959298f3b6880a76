// Seams of the file replacement, for tests of what cannot be arranged from outside: a file
// system without unnamed files, and the order of the calls that make a replacement durable.
// Internal to platform/fs and its tests.
#ifndef VORLA_PLATFORM_FS_INTERNAL_SEAMS_H_
#define VORLA_PLATFORM_FS_INTERNAL_SEAMS_H_

#include <string_view>

namespace vorla::fs::internal {

// ForceNamedTemporary makes the replacements begun afterwards write a named temporary file, as
// on a file system that cannot make an unnamed one.
void ForceNamedTemporary(bool on);

// StepObserver hears of each step that makes a replacement durable once it has succeeded, in
// order: "sync <file>" (the new contents), "rename <file>", "sync <directory>".
using StepObserver = void (*)(std::string_view step);

// SetStepObserver installs `observe`; null removes it.
void SetStepObserver(StepObserver observe);

// observeStep tells the observer, if any, of the step "<op> <path>".
void observeStep(std::string_view op, std::string_view path);

}  // namespace vorla::fs::internal

#endif  // VORLA_PLATFORM_FS_INTERNAL_SEAMS_H_
