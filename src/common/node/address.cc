/*
 * Turns endpoint text into address bytes and back, and tells whether an address lies in a reserved
 * network. Parsing splits the text at its last colon, resolves the port and then the host, and
 * writes the fields only after all three steps succeed. An IPv4 address read from text is held in
 * 16-byte mapped form while FromIP keeps 4 bytes, so printing and the routability check both
 * reduce the mapped form to its last four bytes. The parsed networks live in one process-wide
 * vector, which InitReservedNetworks must fill before IsRoutable is called.
 */
#include "common/node/address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/encoding/hex.h"

namespace vorla::node {
namespace {

constexpr std::array<uint8_t, 12> kV4InV6Prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

constexpr std::string_view kReservedNetworks[] = {
    "0.0.0.0/8",     "10.0.0.0/8",      "100.64.0.0/10",  "127.0.0.0/8",  "169.254.0.0/16",
    "172.16.0.0/12", "192.0.0.0/24",    "192.0.0.0/29",   "192.0.2.0/24", "192.168.0.0/16",
    "198.18.0.0/15", "198.51.100.0/24", "203.0.113.0/24", "240.0.0.0/4",  "255.255.255.255/32",
    "::1/128",       "::/128",          "100::/64",       "2001::/32",    "2001:2::/48",
    "2001:db8::/32", "2001:10::/28",    "2002::/16",      "fc00::/7",     "fe80::/10",
};

// network is an address block: 4 bytes for IPv4, 16 for IPv6.
struct network {
  std::vector<uint8_t> ip;
  // The prefix length, which parseCIDR keeps between 0 and 8 times the size of ip.
  int bits = 0;

  bool contains(std::span<const uint8_t> addr) const {
    // A 4-byte address never matches a 16-byte block, or the reverse; the check also keeps the
    // comparisons below within addr.
    if (addr.size() != ip.size()) {
      return false;
    }
    const int whole = bits / 8;
    if (!std::equal(ip.begin(), ip.begin() + whole, addr.begin())) {
      return false;
    }
    // For a full-length prefix such as /32 or /128, whole equals the size of ip, so reading
    // ip[whole] below would run past the end.
    if (bits % 8 == 0) {
      return true;
    }
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - bits % 8));
    return (ip[whole] & mask) == (addr[whole] & mask);
  }
};

// An empty vector means "not initialised yet"; both InitReservedNetworks and IsRoutable rely on
// that.
std::vector<network>& reservedNetworks() {
  static std::vector<network> nets;
  return nets;
}

// The size is tested first so that the prefix comparison cannot read past a shorter span.
bool isV4Mapped(std::span<const uint8_t> ip) {
  return ip.size() == 16 && std::equal(kV4InV6Prefix.begin(), kV4InV6Prefix.end(), ip.begin());
}

// mapped is the 16-byte IPv4-mapped form of a 4-byte address.
fields::Bytes mapped(std::span<const uint8_t> v4) {
  fields::Bytes b(kV4InV6Prefix.size() + v4.size());
  std::copy(kV4InV6Prefix.begin(), kV4InV6Prefix.end(), b.begin());
  std::copy(v4.begin(), v4.end(), b.begin() + kV4InV6Prefix.size());
  return b;
}

std::optional<std::vector<uint8_t>> parseIP4(const std::string& text) {
  std::vector<uint8_t> b(4);
  if (inet_pton(AF_INET, text.c_str(), b.data()) != 1) {
    return std::nullopt;
  }
  return b;
}

std::optional<std::vector<uint8_t>> parseIP6(const std::string& text) {
  std::vector<uint8_t> b(16);
  if (inet_pton(AF_INET6, text.c_str(), b.data()) != 1) {
    return std::nullopt;
  }
  return b;
}

// Host bits set beyond the prefix are accepted and kept, which does no harm because contains looks
// only at the first n.bits bits.
Result<network> parseCIDR(std::string_view text) {
  const errors::Error bad = errors::New("invalid CIDR address: " + std::string(text));
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    return bad;
  }
  const std::string host(text.substr(0, slash));
  const std::string_view len = text.substr(slash + 1);
  network n;
  // The family that parses fixes the size of n.ip, and with it the largest prefix length accepted
  // below: 32 or 128.
  if (auto v4 = parseIP4(host)) {
    n.ip = std::move(*v4);
  } else if (auto v6 = parseIP6(host)) {
    n.ip = std::move(*v6);
  } else {
    return bad;
  }
  // from_chars stops at the first character it can't use, so "8x" is caught by comparing end with
  // the end of the text. It also accepts a minus sign, hence the test for negative values.
  const auto [end, ec] = std::from_chars(len.data(), len.data() + len.size(), n.bits);
  if (ec != std::errc() || end != len.data() + len.size() || len.empty() || n.bits < 0 ||
      n.bits > static_cast<int>(n.ip.size() * 8)) {
    return bad;
  }
  return n;
}

std::string dotted(std::span<const uint8_t> b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

// ipv6Text is the RFC 5952 form: lower-case groups without leading zeros, the first longest
// run of two or more zero groups written "::".
std::string ipv6Text(std::span<const uint8_t> b) {
  std::array<unsigned, 8> g{};
  for (size_t i = 0; i < 8; i++) {
    g[i] = static_cast<unsigned>(b[2 * i]) << 8 | b[2 * i + 1];
  }
  int runStart = -1, runLen = 0;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && g[j] == 0) {
      j++;
    }
    // The strict comparison keeps the first of two equal runs: 2001:db8:0:0:1:0:0:1 has runs of
    // two at groups 2 and 5, and becomes 2001:db8::1:0:0:1.
    if (j - i > runLen) {
      runStart = i;
      runLen = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  // A lone zero group is written as "0", not shortened.
  if (runLen < 2) {
    runStart = -1;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; i++) {
    if (i == runStart) {
      out += "::";
      // The loop's own i++ supplies the last step over the run.
      i += runLen - 1;
      continue;
    }
    // No separator is added after "::", which already ends in a colon.
    if (!out.empty() && out.back() != ':') {
      out += ':';
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, g[i], 16);
    out.append(buf, r.ptr);
  }
  return out;
}

std::string ipText(std::span<const uint8_t> ip) {
  if (ip.empty()) {
    return "";
  }
  if (ip.size() == 4) {
    return dotted(ip);
  }
  // This must come before the general 16-byte case, or a mapped address would be printed as IPv6
  // text.
  if (isV4Mapped(ip)) {
    return dotted(ip.subspan(12));
  }
  if (ip.size() == 16) {
    return ipv6Text(ip);
  }
  // Any other length has no address notation, so the bytes are shown in hexadecimal after a "?".
  std::string out = "?";
  out += encoding::HexEncode(ip);
  return out;
}

errors::Error addrError(std::string_view addr, std::string_view what) {
  return errors::New("address " + std::string(addr) + ": " + std::string(what));
}

struct hostPort {
  std::string_view host;
  std::string_view port;
};

// splitHostPort splits at the last colon; a host holding colons must be in brackets.
Result<hostPort> splitHostPort(std::string_view hp) {
  const size_t i = hp.rfind(':');
  if (i == std::string_view::npos) {
    return addrError(hp, "missing port in address");
  }
  hostPort out;
  size_t j = 0, k = 0;
  if (hp[0] == '[') {
    const size_t end = hp.find(']');
    if (end == std::string_view::npos) {
      return addrError(hp, "missing ']' in address");
    }
    if (end + 1 == hp.size()) {
      return addrError(hp, "missing port in address");
    }
    // The last colon must directly follow the bracket. In "[::1]80" it lies inside the brackets,
    // so the port is missing; in "[::1]:80:1" it comes later, so there are too many colons.
    if (end + 1 != i) {
      return addrError(
          hp, hp[end + 1] == ':' ? "too many colons in address" : "missing port in address");
    }
    out.host = hp.substr(1, end - 1);
    j = 1;
    k = end + 1;
  } else {
    out.host = hp.substr(0, i);
    if (out.host.find(':') != std::string_view::npos) {
      return addrError(hp, "too many colons in address");
    }
  }
  // With a bracketed host, j and k skip the pair already accepted, so just stray brackets are
  // found; otherwise both are 0 and the whole text is searched.
  if (hp.substr(j).find('[') != std::string_view::npos) {
    return addrError(hp, "unexpected '[' in address");
  }
  if (hp.substr(k).find(']') != std::string_view::npos) {
    return addrError(hp, "unexpected ']' in address");
  }
  out.port = hp.substr(i + 1);
  return out;
}

// An empty port gives 0, an optionally signed run of digits is read as a number, and anything else
// is looked up as a TCP service name.
Result<int64_t> resolvePort(std::string_view port) {
  if (port.empty()) {
    return 0;
  }
  std::string_view digits = port;
  bool neg = false;
  if (digits[0] == '+' || digits[0] == '-') {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (!digits.empty() &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t n = 0;
    for (char c : digits) {
      n = n * 10 + (c - '0');
      // Testing after each digit keeps n small, so a digit string of any length can't overflow it.
      if (n > 0xffff) {
        return addrError(port, "invalid port");
      }
    }
    // "-0" passes and gives 0, while "-1" is rejected.
    if (neg && n != 0) {
      return addrError(port, "invalid port");
    }
    return n;
  }
  servent se{};
  servent* found = nullptr;
  std::array<char, 1024> buf{};
  const std::string name(port);
  // An unknown service can be reported as success with a null result, so both are tested.
  if (getservbyname_r(name.c_str(), "tcp", &se, buf.data(), buf.size(), &found) != 0 ||
      found == nullptr) {
    return errors::New("lookup tcp/" + name + ": unknown port");
  }
  // s_port is in network byte order.
  return static_cast<int64_t>(ntohs(static_cast<uint16_t>(found->s_port)));
}

struct resolvedIP {
  std::optional<fields::Bytes> ip;
  std::string zone;
};

// Tries an IPv4 literal, then an IPv6 literal with an optional zone, and asks the system resolver
// last, so literals need no lookup. An empty host gives an absent IP, not an error.
Result<resolvedIP> resolveHost(std::string_view host) {
  resolvedIP out;
  if (host.empty()) {
    return out;
  }
  const std::string h(host);
  if (auto v4 = parseIP4(h)) {
    out.ip = mapped(*v4);
    return out;
  }
  const size_t pct = h.rfind('%');
  // Without a "%", pct is npos and substr yields the whole host. "fe80::1%eth0" splits into
  // "fe80::1" and the zone "eth0".
  if (auto v6 = parseIP6(h.substr(0, pct))) {
    out.ip = std::move(*v6);
    if (pct != std::string::npos) {
      out.zone = h.substr(pct + 1);
    }
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(h.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    return errors::New("lookup " + h + ": " +
                       (rc == EAI_NONAME ? std::string("no such host") : gai_strerror(rc)));
  }
  // pick points into this list, so the address bytes must be copied out before owned frees it on
  // return.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(res, freeaddrinfo);
  // An IPv4 address is preferred, as for any "tcp" endpoint.
  const addrinfo* pick = nullptr;
  for (const addrinfo* a = res; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
    // Remembers the first IPv6 result but keeps looking, as a later IPv4 entry replaces it.
    if (a->ai_family == AF_INET6 && pick == nullptr) {
      pick = a;
    }
  }
  if (pick == nullptr) {
    return errors::New("lookup " + h + ": no such host");
  }
  if (pick->ai_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(pick->ai_addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&sin->sin_addr);
    out.ip = mapped({b, 4});
  } else {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(pick->ai_addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&sin6->sin6_addr);
    out.ip.emplace(b, b + 16);
    // The zone is the interface's name, or the decimal scope number when the index has no name.
    if (sin6->sin6_scope_id != 0) {
      char name[IF_NAMESIZE] = {};
      out.zone = if_indextoname(sin6->sin6_scope_id, name) != nullptr
                     ? std::string(name)
                     : std::to_string(sin6->sin6_scope_id);
    }
  }
  return out;
}

}  // namespace

void InitReservedNetworks() {
  std::vector<network>& nets = reservedNetworks();
  // A second call would append every network again, so it aborts.
  if (!nets.empty()) {
    errors::Abort("node: the reserved networks are already parsed");
  }
  for (std::string_view text : kReservedNetworks) {
    Result<network> n = parseCIDR(text);
    if (!n.ok()) {
      errors::Abort("node: failed to parse reserved net: " + n.error().Message());
    }
    nets.push_back(std::move(*n));
  }
}

std::string Address::String() const {
  std::string host = IP.has_value() ? ipText(*IP) : "";
  if (!Zone.empty()) {
    host += "%" + Zone;
  }
  // Only hosts with a colon need brackets to keep the port separable. The zone is already appended
  // and so ends up inside them: "[fe80::1%eth0]:1".
  if (host.find(':') != std::string::npos) {
    host.insert(host.begin(), '[');
    host.push_back(']');
  }
  return host + ":" + std::to_string(Port);
}

Status Address::UnmarshalText(std::string_view text) {
  VORLA_ASSIGN_OR_RETURN(const hostPort hp, splitHostPort(text));
  // The port is resolved before the host, so a bad port fails without a host lookup.
  VORLA_ASSIGN_OR_RETURN(const int64_t port, resolvePort(hp.port));
  VORLA_ASSIGN_OR_RETURN(resolvedIP r, resolveHost(hp.host));
  // Nothing below can fail, which is what leaves the address unchanged on error.
  IP = std::move(r.ip);
  Port = port;
  Zone = std::move(r.zone);
  return errors::Ok();
}

Status Address::FromIP(std::span<const uint8_t> ip, uint16_t port) {
  if (ip.size() == 4) {
    IP.emplace(ip.begin(), ip.end());
  } else if (isV4Mapped(ip)) {
    // Drops the 12-byte prefix, so both IPv4 forms are stored alike and compare equal.
    IP.emplace(ip.begin() + 12, ip.end());
  } else if (ip.size() == 16) {
    IP.emplace(ip.begin(), ip.end());
  } else {
    return ErrInvalidAddress;
  }
  Port = port;
  Zone.clear();
  return errors::Ok();
}

bool Address::IsRoutable() const {
  const std::vector<network>& nets = reservedNetworks();
  if (nets.empty()) {
    errors::Abort("node: the reserved networks are used before InitReservedNetworks");
  }
  std::span<const uint8_t> ip;
  if (IP.has_value()) {
    ip = *IP;
  }
  // Without this step a mapped address would be compared with the 16-byte blocks and miss the IPv4
  // ones.
  if (isV4Mapped(ip)) {
    ip = ip.subspan(12);
  }
  return std::none_of(nets.begin(), nets.end(), [&](const network& n) { return n.contains(ip); });
}

std::string ConsensusAddress::String() const { return ID.String() + "@" + Address.String(); }

Status ConsensusAddress::UnmarshalText(std::string_view text) {
  const size_t at = text.find('@');
  // A second "@" is refused here, before the key or the endpoint is parsed.
  if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) {
    return ErrConsensusAddressNoID;
  }
  signature::PublicKey id;
  if (Status st = id.UnmarshalHex(text.substr(0, at)); !st.ok()) {
    return errors::Wrap(st.error(), "node: unable to parse consensus address' ID");
  }
  // The type is qualified because plain Address names the data member in this scope. Both parts
  // are parsed into locals, so a bad endpoint does not leave a new ID behind.
  node::Address addr;
  if (Status st = addr.UnmarshalText(text.substr(at + 1)); !st.ok()) {
    return errors::Wrap(st.error(), "node: unable to parse consensus address' TCP address");
  }
  ID = id;
  Address = std::move(addr);
  return errors::Ok();
}

}  // namespace vorla::node
