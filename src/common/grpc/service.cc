/*
 * Builds the prefixed names of services and their methods, and keeps a process-wide table of
 * service descriptors. NewServiceDesc makes a descriptor, RegisterService moves it into the table
 * under the exclusive lock, and LookupService finds it by full name under the shared one. Entries
 * are never removed or replaced here.
 */
#include "common/grpc/service.h"

#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "platform/errors/errors.h"

namespace vorla::grpc {
namespace {

constexpr std::string_view kServicePrefix = "vorla-core.";

// Services never moves a stored descriptor, so LookupService may hand out pointers.
struct Services {
  std::shared_mutex mu;
  std::map<std::string, ServiceDesc, std::less<>> byName;
};

Services& theServices() {
  static Services s;
  return s;
}

}  // namespace

MethodName ServiceName::NewMethodName(std::string_view shortName) const {
  std::string full = "/";
  full.append(name_).append("/").append(shortName);
  return MethodName(std::string(shortName), std::move(full));
}

ServiceName NewServiceName(std::string_view name) {
  return ServiceName(std::string(kServicePrefix) + std::string(name));
}

ServiceDesc NewServiceDesc(std::string_view name, const std::vector<std::string_view>& methods,
                           const std::vector<std::string_view>& streams) {
  // ServiceName has no default constructor, so the name is set at once, and the loops then derive
  // each method's path from it.
  ServiceDesc d{NewServiceName(name), {}, {}};
  for (std::string_view m : methods) {
    d.Methods.push_back(d.Name.NewMethodName(m));
  }
  for (std::string_view m : streams) {
    d.Streams.push_back(d.Name.NewMethodName(m));
  }
  return d;
}

void RegisterService(ServiceDesc desc) {
  Services& s = theServices();
  std::unique_lock lock(s.mu);
  const std::string name = desc.Name.String();
  // try_emplace keeps the first descriptor, and a second one with the same name aborts even if its
  // methods differ.
  if (!s.byName.try_emplace(name, std::move(desc)).second) {
    errors::Abort("grpc: service already registered: " + name);
  }
}

const ServiceDesc* LookupService(std::string_view name) {
  Services& s = theServices();
  std::shared_lock lock(s.mu);
  auto it = s.byName.find(name);
  return it == s.byName.end() ? nullptr : &it->second;
}

}  // namespace vorla::grpc
