#include "app/datasets/dataset_databases.h"

#include <gtest/gtest.h>

#include "tests/app/datasets/dataset_samples.h"
#include "tests/support/file_modes.h"
#include "tests/support/raw_zip.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

// A dataset's databases hold the same kind of rows as the user's own: under the usual umask,
// each of them and its companions is the user's alone while the window shows them, whether it
// was built from the export or came as a snapshot, and whether the archive had one or not.
TEST(DatasetDatabases, AreTheUsersAloneWhateverTheUmask) {
  const struct {
    const char* name;
    bool withMetrics;
  } cases[] = {{"export and snapshot", true}, {"export only", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const testing::ScopedUmask umask(022);
    std::vector<testing::RawZipEntry> members{{"log.ndjson", testing::datasetSamples().logExport}};
    if (c.withMetrics) {
      members.emplace_back("metrics.db", testing::datasetSamples().metricsSnapshot);
    }
    testing::writeRawZip(dir / "dataset.zip", members);
    const fs::path folder = dir / "dataset";
    const DatasetDatabases databases =
        buildDatasetDatabases(unpackDataset(dir / "dataset.zip", folder, std::uintmax_t{1} << 30),
                              {}, std::make_shared<std::atomic<bool>>(false));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".db") == std::string::npos) continue;
      ++files;
      EXPECT_EQ(testing::modeOf(entry.path()), 0600) << name;
    }
    EXPECT_GE(files, 4) << "both databases and their -wal and -shm";
  }
}

}  // namespace
}  // namespace tarnwell
