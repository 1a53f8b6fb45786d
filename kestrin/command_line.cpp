#include "kestrin/command_line.h"

#include <algorithm>

namespace tarnwell {

const std::string& kestrin::usageText() {
  static const std::string text =
      "Usage: kestrin <check> [-w value] [-c value]\n"
      "       kestrin --daemon [--port N]\n"
      "\n"
      "Run monitoring checks against Content Caching Server metrics.\n"
      "\n"
      "Checks:\n"
      "  status         Service liveness (is Content Caching active?)\n"
      "  pressure       Cache pressure (Apple tiered scale 0-100%)\n"
      "  efficiency     Cache hit ratio (0-100%)\n"
      "  throughput     Peak 15-minute throughput (bits/sec)\n"
      "  rejected       Requests rejected in latest hour\n"
      "\n"
      "Options:\n"
      "  -w <value>     Warning threshold (overrides app Settings)\n"
      "  -c <value>     Critical threshold (overrides app Settings)\n"
      "  --help, -h     Show this help message\n"
      "  --version, -v  Show version\n"
      "\n"
      "Threshold format (Nagios standard):\n"
      "  60             Alert if value > 60\n"
      "  70:            Alert if value < 70 (for metrics where lower is worse)\n"
      "  ~:90           Alert if value > 90 (no minimum)\n"
      "  @10:20         Alert if value is inside 10-20\n"
      "\n"
      "Exit codes (Nagios plugin standard):\n"
      "  0  OK          Within thresholds\n"
      "  1  WARNING     Exceeded warning threshold\n"
      "  2  CRITICAL    Exceeded critical threshold\n"
      "  3  UNKNOWN     Error (database unavailable, invalid arguments)\n"
      "\n"
      "Default thresholds are read from the app's configuration database\n"
      "(set via Halvane > Settings > Warnings).\n";
  return text;
}

std::optional<std::string> flagValue(const std::vector<std::string>& args,
                                     const std::string& flag) {
  const auto found = std::find(args.begin(), args.end(), flag);
  if (found == args.end() || found + 1 == args.end()) return std::nullopt;
  return *(found + 1);
}

}  // namespace tarnwell
