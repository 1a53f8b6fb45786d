#pragma once

#include <filesystem>

namespace tarnwell {

// A dataset folder this process made, removed with everything in it when its owner lets go of
// it, unless kept. A load owns its folder from the moment it exists until the window shows the
// dashboard, so whatever refuses the archive in between, wherever it is raised, leaves nothing.
class DatasetFolder {
 public:
  explicit DatasetFolder(std::filesystem::path path);
  DatasetFolder(DatasetFolder&& other) noexcept;
  DatasetFolder& operator=(DatasetFolder&& other) noexcept;
  DatasetFolder(const DatasetFolder&) = delete;
  DatasetFolder& operator=(const DatasetFolder&) = delete;
  ~DatasetFolder();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // The folder outlives this object: the clean-up at the next launch removes it.
  void keep() { owned_ = false; }

 private:
  void remove() const;

  std::filesystem::path path_;
  bool owned_ = true;
};

}  // namespace tarnwell
