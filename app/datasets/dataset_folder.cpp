#include "app/datasets/dataset_folder.h"

#include <utility>

#include "platform/folder_tree.h"

namespace tarnwell {

DatasetFolder::DatasetFolder(std::filesystem::path path) : path_(std::move(path)) {}

DatasetFolder::DatasetFolder(DatasetFolder&& other) noexcept
    : path_(std::move(other.path_)), owned_(std::exchange(other.owned_, false)) {}

DatasetFolder& DatasetFolder::operator=(DatasetFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

DatasetFolder::~DatasetFolder() { remove(); }

void DatasetFolder::remove() const {
  // A folder that cannot be removed now is left to the clean-up at the next launch.
  if (owned_) removeTree(path_);
}

}  // namespace tarnwell
