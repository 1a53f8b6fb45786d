// tarnwell-generate: seeded test data for the importer, the benchmarks and the demo.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/log_export_writer.h"
#include "bench/metrics_snapshot.h"
#include "data/store/connection_pool.h"
#include "data/store/database_manager.h"

namespace {

using namespace tarnwell;
using namespace tarnwell::bench;
using Clock = std::chrono::system_clock;

constexpr const char* kUsage =
    "Usage:\n"
    "  tarnwell-generate logs --out FILE [--lines N] [--days D] [--seed S] [--end TIME]\n"
    "                         [--array] [--relevant-share X] [--kept-sql FILE]\n"
    "  tarnwell-generate metrics --out FILE [--days D] [--rows N] [--seed S] [--end TIME]\n"
    "  tarnwell-generate logs-schema --out FILE\n"
    "\n"
    "logs         a log export (one JSON object per line, or one array with --array) of N\n"
    "             lines over the D days before TIME; --kept-sql also writes the rows the\n"
    "             importer keeps as an SQL script for the sqlite3 tool\n"
    "metrics      a metrics store with ZMETRIC rows over the D days before TIME (hourly\n"
    "             unless --rows is given)\n"
    "logs-schema  an empty logs database with the importer's schema and indexes\n"
    "TIME is Unix seconds or YYYY-MM-DDTHH:MM:SSZ; the default is now.\n";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Arguments {
  std::string command;
  std::map<std::string, std::string> values;
  bool array = false;

  [[nodiscard]] std::optional<std::string> get(const std::string& name) const {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
};

Arguments parseArguments(int argc, char** argv) {
  static const std::vector<std::string> kValued = {
      "--out", "--lines", "--days", "--seed", "--end", "--relevant-share", "--rows", "--kept-sql"};
  if (argc < 2) throw UsageError("no command given");
  Arguments arguments;
  arguments.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--array") {
      arguments.array = true;
    } else if (std::find(kValued.begin(), kValued.end(), name) != kValued.end()) {
      if (i + 1 >= argc) throw UsageError(name + " needs a value");
      arguments.values[name] = argv[++i];
    } else {
      throw UsageError("unknown option " + name);
    }
  }
  if (!arguments.get("--out")) throw UsageError("--out is required");
  return arguments;
}

int64_t integerArgument(const Arguments& arguments, const std::string& name, int64_t fallback,
                        int64_t minimum) {
  const auto text = arguments.get(name);
  if (!text) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text->c_str(), &end, 10);
  if (text->empty() || *end != '\0' || value < minimum) {
    throw UsageError(name + " takes a whole number of at least " + std::to_string(minimum));
  }
  return value;
}

Clock::time_point endArgument(const Arguments& arguments) {
  const auto text = arguments.get("--end");
  if (!text) return Clock::now();
  int year, month, day, hour, minute, second;
  char zone = 0;
  if (std::sscanf(text->c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                  &second, &zone) == 7 &&
      zone == 'Z') {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) throw UsageError("--end is not a valid date");
    return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
  }
  return Clock::time_point(std::chrono::seconds(integerArgument(arguments, "--end", 0, 0)));
}

int runLogs(const Arguments& arguments) {
  LogGeneratorOptions options;
  options.lines = integerArgument(arguments, "--lines", options.lines, 0);
  options.days = static_cast<int>(integerArgument(arguments, "--days", options.days, 1));
  options.seed = static_cast<uint64_t>(integerArgument(arguments, "--seed", 1, 0));
  options.end = endArgument(arguments);
  if (const auto share = arguments.get("--relevant-share")) {
    char* end = nullptr;
    options.relevantShare = std::strtod(share->c_str(), &end);
    if (*end != '\0' || !(options.relevantShare >= 0 && options.relevantShare <= 1)) {
      throw UsageError("--relevant-share takes a number from 0 to 1");
    }
  }
  std::optional<std::filesystem::path> keptSql;
  if (const auto path = arguments.get("--kept-sql")) keptSql = *path;
  const auto out = *arguments.get("--out");
  const LogExportSummary summary = writeLogExport(
      options, arguments.array ? ExportFormat::jsonArray : ExportFormat::ndjson, out, keptSql);
  std::printf("%s: %lld lines, %lld with import keywords, %lld kept rows\n", out.c_str(),
              static_cast<long long>(summary.lines), static_cast<long long>(summary.keywordLines),
              static_cast<long long>(summary.keptRows));
  return 0;
}

int runMetrics(const Arguments& arguments) {
  MetricsSnapshotOptions options;
  options.days = static_cast<int>(integerArgument(arguments, "--days", options.days, 1));
  if (arguments.get("--rows")) options.rows = integerArgument(arguments, "--rows", 0, 0);
  options.seed = static_cast<uint64_t>(integerArgument(arguments, "--seed", 1, 0));
  options.end = endArgument(arguments);
  const auto out = *arguments.get("--out");
  const int64_t rows = writeMetricsSnapshot(out, options);
  std::printf("%s: %lld ZMETRIC rows\n", out.c_str(), static_cast<long long>(rows));
  return 0;
}

int runLogsSchema(const Arguments& arguments) {
  const std::filesystem::path out = *arguments.get("--out");
  std::filesystem::remove(out);
  ConnectionPool pool(out, ConnectionPool::Access::readWriteCreate);
  DatabaseManager::migrateLogsDatabase(pool);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Arguments arguments = parseArguments(argc, argv);
    if (arguments.command == "logs") return runLogs(arguments);
    if (arguments.command == "metrics") return runMetrics(arguments);
    if (arguments.command == "logs-schema") return runLogsSchema(arguments);
    throw UsageError("unknown command " + arguments.command);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "tarnwell-generate: %s\n\n%s", error.what(), kUsage);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarnwell-generate: %s\n", error.what());
    return 1;
  }
}
