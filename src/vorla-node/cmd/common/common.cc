#include "vorla-node/cmd/common/common.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "common/crypto/signature/signers/memory/memory.h"
#include "common/mkdir.h"
#include "common/sgx/sgx.h"
#include "platform/config/config.h"
#include "platform/fs/file.h"
#include "platform/fs/fs.h"
#include "vorla-node/cmd/common/flags.h"

namespace vorla::cmdcommon {
namespace {

// The default level of the map form of log.level; a key of its own, since the map's own
// "default" entry is not used for it.
constexpr std::string_view kCfgLogLevelDefault = "log.level.default";
constexpr std::string_view kDefaultModule = "default";

// logLevels reads the default level and the module levels from log.level.
Status logLevels(logging::Level& defaultLevel, std::map<std::string, logging::Level>& modules) {
  if (defaultLevel.Set(config::GetString(kCfgLogLevel)).ok()) {
    return errors::Ok();
  }
  VORLA_TRY(defaultLevel.Set(config::GetString(kCfgLogLevelDefault)));
  for (const auto& [module, text] : config::GetStringMap(kCfgLogLevel)) {
    if (module == kDefaultModule) {
      continue;
    }
    logging::Level level;
    VORLA_TRY(level.Set(text));
    modules.insert_or_assign(module, level);
  }
  return errors::Ok();
}

}  // namespace

Status Init() {
  VORLA_TRY(internal::initDataDir());
  VORLA_TRY(internal::initLogging());
  VORLA_TRY(internal::initPublicKeyBlacklist());
  internal::rootLog().Debug("common initialization complete");
  return errors::Ok();
}

namespace internal {

Status initDataDir() {
  const std::string dataDir = config::GetString(kCfgDataDir);
  if (dataDir.empty()) {
    return errors::Ok();
  }
  return common::Mkdir(dataDir);
}

Status initLogging() {
  const std::string logFile = config::GetString(kCfgLogFile);
  logging::Level defaultLevel = logging::Level::kDebug;
  std::map<std::string, logging::Level> modules;
  VORLA_TRY(logLevels(defaultLevel, modules));
  logging::Format format;
  VORLA_TRY(format.Set(config::GetString(kCfgLogFormat)));

  fs::File file;
  int fd = STDOUT_FILENO;
  if (!logFile.empty()) {
    VORLA_ASSIGN_OR_RETURN(
        file, fs::File::Open(normalizePath(logFile), O_WRONLY | O_APPEND | O_CREAT, 0600));
    fd = file.fd();
  }
  VORLA_TRY(logging::Initialize(logging::NewFdWriter(fd), format, defaultLevel, modules));
  // The descriptor is now the log destination and is never closed.
  file.Release();
  return errors::Ok();
}

Status initPublicKeyBlacklist() {
  // debug.allow_test_keys counts only with debug.dont_blame_vorla, and is not read without it.
  const bool allowTestKeys =
      config::GetBool(kCfgDebugDontBlameVorla) && config::GetBool(kCfgDebugAllowTestKeys);
  memory::BuildPublicKeyBlacklist(allowTestKeys);
  sgx::BuildMrSignerBlacklist(allowTestKeys);
  return errors::Ok();
}

std::string normalizePath(std::string_view path) {
  if (path.starts_with('/')) {
    return std::string(path);
  }
  return fs::Join({config::GetString(kCfgDataDir), path});
}

logging::Logger& rootLog() {
  static logging::Logger logger;
  return logger;
}

void ResetForTest() {
  logging::internal::ResetForTest();
  rootLog() = logging::GetLogger("vorla-node");
}

}  // namespace internal
}  // namespace vorla::cmdcommon
