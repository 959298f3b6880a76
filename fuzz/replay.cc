// Replays saved inputs through a fuzz target's entry point without libFuzzer, so that what a
// fuzzer or a report once found is checked on every test run:
//
//   <target>_replay FILE|DIR...
//
// Each file, and each file of each directory (not its subdirectories), is read and fed to
// LLVMFuzzerTestOneInput once, after LLVMFuzzerInitialize when the target has one. A property
// violation aborts inside the target; the file being replayed is named on standard error
// first. Exit status 0 when every input ran, 2 when an input cannot be read or none is given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// inputsOf lists the files of the directory `path` in name order, or `path` itself when it is
// not a directory that can be read.
std::vector<std::string> inputsOf(const std::string& path) {
  vorla::Result<std::vector<vorla::fs::DirEntry>> entries = vorla::fs::ReadDir(path);
  if (!entries.ok()) {
    return std::vector<std::string>{path};
  }
  std::vector<std::string> files;
  for (const vorla::fs::DirEntry& e : *entries) {
    if (!e.isDir) {
      files.push_back(vorla::fs::Join({path, e.name}));
    }
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE|DIR...\n", argv[0]);
    return 2;
  }
  if (LLVMFuzzerInitialize != nullptr) {
    LLVMFuzzerInitialize(&argc, &argv);
  }
  size_t ran = 0;
  for (int i = 1; i < argc; ++i) {
    for (const std::string& f : inputsOf(argv[i])) {
      // Corpus files and findings are small; the bound only keeps a stray device out.
      vorla::Result<std::string> data = vorla::fs::ReadFile(f, size_t{64} << 20);
      if (!data.ok()) {
        std::fprintf(stderr, "replay: %s\n", data.error().Message().c_str());
        return 2;
      }
      std::fprintf(stderr, "replay: %s (%zu bytes)\n", f.c_str(), data->size());
      // A copy of exactly the input's size, as libFuzzer passes it, so that ASan sees a read
      // past the end.
      const std::vector<uint8_t> input(data->begin(), data->end());
      LLVMFuzzerTestOneInput(input.data(), input.size());
      ++ran;
    }
  }
  if (ran == 0) {
    std::fprintf(stderr, "replay: no input in %s\n", argv[1]);
    return 2;
  }
  return 0;
}
