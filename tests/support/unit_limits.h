#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// The socket families a systemd unit's RestrictAddressFamilies= line allows.
inline std::vector<int> unitAddressFamilies(const std::filesystem::path& unitFile) {
  static const std::map<std::string, int> kFamilies = {{"AF_UNIX", AF_UNIX},
                                                       {"AF_INET", AF_INET},
                                                       {"AF_INET6", AF_INET6},
                                                       {"AF_NETLINK", AF_NETLINK},
                                                       {"AF_PACKET", AF_PACKET}};
  std::istringstream lines(readFile(unitFile));
  for (std::string line; std::getline(lines, line);) {
    const std::string key = "RestrictAddressFamilies=";
    if (!line.starts_with(key)) continue;
    std::istringstream names(line.substr(key.size()));
    std::vector<int> families;
    for (std::string name; names >> name;) families.push_back(kFamilies.at(name));
    return families;
  }
  throw std::runtime_error(unitFile.string() + " restricts no address families");
}

// What a user manager applies for a unit without namespaces and what the programs could trip
// over: no new privileges, and socket() and socketpair() of a family the unit's
// RestrictAddressFamilies= leaves out failing with EAFNOSUPPORT, as systemd's filter does.
class UnitLimits {
 public:
  explicit UnitLimits(const std::filesystem::path& unitFile) {
    const std::vector<int> families = unitAddressFamilies(unitFile);
    const auto n = static_cast<unsigned char>(families.size());
    filter_ = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketpair, 0, static_cast<unsigned char>(n + 2)),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
    };
    for (unsigned char i = 0; i < n; ++i) {
      filter_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(families[i]),
                                 static_cast<unsigned char>(n - i), 0));
    }
    filter_.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT));
    filter_.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }

  // Puts the limits on the calling process for good; allocates nothing, so a child may call it
  // between fork and exec. False when the kernel refuses.
  bool apply() const {
    const sock_fprog program{static_cast<unsigned short>(filter_.size()),
                             const_cast<sock_filter*>(filter_.data())};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
  }

 private:
  std::vector<sock_filter> filter_;
};

}  // namespace tarnwell::testing
