// What archives that lie cost when opened as a dataset: a metrics snapshot and a log export that
// declare a few bytes and inflate to gigabytes, and a million directory records at one offset
// behind an end record of 3. For each: the archive's size, the bytes written into the dataset
// folder (largest seen while it ran) and the time to the refusal.
//
//   lying_archive_bench [GiB]   (default 8: what the lying members inflate to)
// Work folder: $TMPDIR/tarnwell-lying-archive-bench, made anew.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/datasets/dataset_databases.h"
#include "app/datasets/dataset_unpacker.h"
#include "tests/support/raw_zip.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwell;
using Clock = std::chrono::steady_clock;

std::uintmax_t folderBytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error)) total += it->file_size(error);
  }
  return total;
}

void measure(const char* label, const fs::path& work, const std::string& zipBytes) {
  const fs::path zip = work / "lying.zip";
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << zipBytes;
  const fs::path folder =
      work / ("dataset-" + std::to_string(Clock::now().time_since_epoch().count()));
  std::atomic<bool> running = true;
  std::uintmax_t largest = 0;
  std::thread watcher([&] {
    while (running) {
      largest = std::max(largest, folderBytes(folder));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto start = Clock::now();
  std::string outcome = "opened";
  try {
    const UnpackedDataset dataset = unpackDataset(zip, folder, std::uintmax_t{64} << 30);
    (void)buildDatasetDatabases(dataset, {}, std::make_shared<std::atomic<bool>>(false));
  } catch (const std::exception& error) {
    outcome = error.what();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  running = false;
  watcher.join();
  largest = std::max(largest, folderBytes(folder));
  std::printf("%-48s archive %10zu B  written at most %10ju B  %.3f s  -> %s\n", label,
              zipBytes.size(), largest, seconds, outcome.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t gib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 8;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path work = fs::path(tmp ? tmp : "/tmp") / "tarnwell-lying-archive-bench";
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string zeros = testing::deflatedZeros(gib << 30);
  std::string line = "{\"eventMessage\":\"Received GET request\"}\n";
  std::string lines;
  while (lines.size() < 1000) lines += line;

  measure("metrics.db declares 94208 B", work,
          testing::handMadeZip({{"metrics.db", zeros, true, 94208}}));
  measure(
      "log.ndjson declares 1000 B", work,
      testing::handMadeZip(
          {{"log.ndjson", testing::deflatedZeros(gib << 30, lines.substr(0, 1000)), true, 1000}}));
  const testing::HandMadeMember log{"log.ndjson", lines, false, lines.size()};
  const std::string local = testing::localHeader(log) + log.payload;
  const std::string record = testing::directoryRecord(log, 0);
  for (const int million : {1, 3}) {
    std::string zip = local;
    for (int i = 0; i < million * 1000000; ++i) zip += record;
    zip += testing::endRecord(3, zip.size() - local.size(), local.size());
    measure(million == 1 ? "1,000,000 records at one offset, end record 3"
                         : "3,000,000 records at one offset, end record 3",
            work, zip);
  }
  fs::remove_all(work);
  return 0;
}
