// tarnwell-import-bench: one import run into a data folder of its own, for timing from outside.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/import/data_importer.h"
#include "data/store/database_manager.h"

namespace {

constexpr const char* kUsage =
    "Usage: tarnwell-import-bench --folder DIR [--logs FILE]... [--metrics FILE]...\n"
    "Imports the files into logs.db and metrics.db of DIR (created when missing); metrics\n"
    "files are read whole.\n";

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> folder;
  std::vector<std::filesystem::path> logFiles;
  std::vector<std::filesystem::path> metricsFiles;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--folder") {
      folder = argv[i + 1];
    } else if (option == "--logs") {
      logFiles.emplace_back(argv[i + 1]);
    } else if (option == "--metrics") {
      metricsFiles.emplace_back(argv[i + 1]);
    } else {
      folder.reset();
      break;
    }
  }
  if (!folder || argc % 2 == 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    std::filesystem::create_directories(*folder);
    tarnwell::DatabaseManager manager(*folder, std::nullopt);
    tarnwell::DataImporter importer(manager);
    const tarnwell::ImportResult result =
        importer.runImport(logFiles, metricsFiles, tarnwell::MetricsImportWindow::all());
    std::printf(
        "logs imported %lld of %lld records, metrics imported %lld of %lld rows, "
        "duplicates %lld, errors %lld, %.3f s\n",
        static_cast<long long>(result.logsImported), static_cast<long long>(result.logsProcessed),
        static_cast<long long>(result.metricsImported),
        static_cast<long long>(result.metricsProcessed),
        static_cast<long long>(result.duplicatesSkipped), static_cast<long long>(result.errors),
        result.duration);
    return result.errors == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarnwell-import-bench: %s\n", error.what());
    return 1;
  }
}
