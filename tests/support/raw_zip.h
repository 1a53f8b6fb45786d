#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarnwell::testing {

// One member of a hand-made zip, with whatever name and type a hostile maker might choose.
struct RawZipEntry {
  RawZipEntry(std::string name, std::string data = {}, mode_t type = AE_IFREG,
              std::string linkTarget = {})
      : name(std::move(name)),
        data(std::move(data)),
        type(type),
        linkTarget(std::move(linkTarget)) {}
  std::string name;
  std::string data;
  mode_t type;
  std::string linkTarget;  // for a symbolic link
};

// Writes the entries as they are, names unchecked, into a new zip at `path`.
inline void writeRawZip(const std::filesystem::path& path,
                        const std::vector<RawZipEntry>& entries) {
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
    archive_write_free(writer);
    throw std::runtime_error("cannot write " + path.string());
  }
  for (const auto& spec : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, spec.name.c_str());
    archive_entry_set_filetype(entry, spec.type);
    archive_entry_set_perm(entry, spec.type == AE_IFDIR ? 0755 : 0644);
    if (spec.type == AE_IFLNK) archive_entry_set_symlink(entry, spec.linkTarget.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(spec.data.size()));
    const int status = archive_write_header(writer, entry);
    archive_entry_free(entry);
    if (status < ARCHIVE_WARN) {
      const std::string message = archive_error_string(writer);
      archive_write_free(writer);
      throw std::runtime_error(message);
    }
    if (!spec.data.empty()) archive_write_data(writer, spec.data.data(), spec.data.size());
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

// Entry names as a zip reader sees them, in archive order.
inline std::vector<std::string> listZipEntries(const std::filesystem::path& path) {
  std::vector<std::string> names;
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  if (archive_read_open_filename(reader, path.c_str(), 1 << 16) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      names.emplace_back(archive_entry_pathname(entry));
    }
  }
  archive_read_free(reader);
  return names;
}

// Each entry's name and the permission bits it records, in archive order.
inline std::vector<std::pair<std::string, int>> listZipModes(const std::filesystem::path& path) {
  std::vector<std::pair<std::string, int>> modes;
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  if (archive_read_open_filename(reader, path.c_str(), 1 << 16) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      modes.emplace_back(archive_entry_pathname(entry),
                         static_cast<int>(archive_entry_perm(entry)));
    }
  }
  archive_read_free(reader);
  return modes;
}

}  // namespace tarnwell::testing
