// Remote service and method names, and the descriptors that list a service's methods. Every
// service is named under the common prefix "vorla-core."; clients address a method by its full
// name "/<service>/<method>".
#ifndef VORLA_COMMON_GRPC_SERVICE_H_
#define VORLA_COMMON_GRPC_SERVICE_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorla::grpc {

// MethodName is a remote method's own (short) name and its full path.
class MethodName {
 public:
  const std::string& Short() const { return short_; }
  const std::string& Full() const { return full_; }

  friend bool operator==(const MethodName&, const MethodName&) = default;

 private:
  friend class ServiceName;
  MethodName(std::string shortName, std::string full)
      : short_(std::move(shortName)), full_(std::move(full)) {}

  std::string short_;
  std::string full_;
};

// ServiceName is a remote service's name: "vorla-core." and the service's own name.
class ServiceName {
 public:
  const std::string& String() const { return name_; }

  // NewMethodName is the method `shortName` of this service: its full name is
  // "/" + service name + "/" + `shortName`.
  MethodName NewMethodName(std::string_view shortName) const;

  friend bool operator==(const ServiceName&, const ServiceName&) = default;

 private:
  friend ServiceName NewServiceName(std::string_view name);
  explicit ServiceName(std::string name) : name_(std::move(name)) {}

  std::string name_;
};

// NewServiceName is "vorla-core." + `name`.
ServiceName NewServiceName(std::string_view name);

// ServiceDesc describes a service as a server registers it: its unary and its server-streaming
// methods, each under its short name, in their order.
struct ServiceDesc {
  ServiceName Name;
  std::vector<MethodName> Methods;
  std::vector<MethodName> Streams;
};

// NewServiceDesc is the descriptor of service `name` with the given methods.
ServiceDesc NewServiceDesc(std::string_view name, const std::vector<std::string_view>& methods,
                           const std::vector<std::string_view>& streams);

// RegisterService records `desc` for the process. It runs at start-up only and aborts with
// "grpc: service already registered: <name>" when a service of that name exists.
void RegisterService(ServiceDesc desc);

// LookupService is the registered descriptor of the service named `name` (the full service
// name, such as "vorla-core.Registry"), or null.
const ServiceDesc* LookupService(std::string_view name);

}  // namespace vorla::grpc

#endif  // VORLA_COMMON_GRPC_SERVICE_H_
