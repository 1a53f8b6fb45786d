/*
 * Writes a folder tree into a new deflated zip through libarchive. createZipKeepingParent()
 * normalises the folder, replaces any file at the target with one made new at mode 0600, and hands
 * the writer to writeArchive(). writeArchive() adds the folder itself as a directory entry, then
 * every member from membersInNameOrder(), building each header with makeEntry() and streaming file
 * bytes with writeFileData(). Any exception frees the writer, removes the file this call created
 * and leaves the caller an ArchiveError.
 */
#include "platform/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive_handle.h"
#include "platform/file_descriptor.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

struct EntryDeleter {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

// The stat call supplies the mode, modification time and size of `source`; `name` is what the
// archive records.
Entry makeEntry(const std::string& name, const fs::path& source, mode_t type) {
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) {
    throw ArchiveError("cannot read " + source.string() + ": " + std::strerror(errno));
  }
  Entry entry(archive_entry_new());
  archive_entry_set_pathname_utf8(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), type);
  // Whoever unpacks the archive gets the members for the owner alone, whatever the umask
  // left on the files here.
  archive_entry_set_perm(entry.get(), info.st_mode & 0700);
  archive_entry_set_mtime(entry.get(), info.st_mtime, 0);
  // Directories are stored with size 0.
  archive_entry_set_size(entry.get(), type == AE_IFREG ? info.st_size : 0);
  return entry;
}

void writeFileData(archive* writer, const fs::path& source) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw ArchiveError("cannot open " + source.string());
  // One 1 MiB read per pass; the final short read sets EOF, but gcount() still holds its bytes, so
  // they are written before the loop ends.
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = in.gcount();
    if (count > 0 && archive_write_data(writer, buffer.data(), static_cast<size_t>(count)) < 0) {
      failArchive(writer);
    }
  }
  // Only bad() means a read error; reaching the end of the file also sets failbit.
  if (in.bad()) throw ArchiveError("cannot read " + source.string());
}

// The folder's members, relative to its parent, directories before what they hold.
std::vector<fs::path> membersInNameOrder(const fs::path& folder) {
  std::vector<fs::path> members;
  // The iterator does not descend into linked folders.
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    // Taken relative to the parent, so each member's path begins with the folder's name.
    members.push_back(item.path().lexically_relative(folder.parent_path()));
  }
  // Paths compare component by component, so "a" comes before "a/b", and each folder precedes what
  // it holds.
  std::sort(members.begin(), members.end());
  return members;
}

void writeArchive(archive* writer, const fs::path& folder) {
  const fs::path base = folder.parent_path();
  const auto addDirectory = [&](const fs::path& relative) {
    Entry entry = makeEntry(relative.generic_string() + "/", base / relative, AE_IFDIR);
    checkArchive(writer, archive_write_header(writer, entry.get()));
  };
  // The top entry, "<folder name>/", is written before any member.
  addDirectory(folder.filename());
  for (const auto& relative : membersInNameOrder(folder)) {
    const fs::path source = base / relative;
    // symlink_status() does not follow links, so a link is neither case and is refused below.
    if (fs::is_directory(fs::symlink_status(source))) {
      addDirectory(relative);
    } else if (fs::is_regular_file(fs::symlink_status(source))) {
      Entry entry = makeEntry(relative.generic_string(), source, AE_IFREG);
      checkArchive(writer, archive_write_header(writer, entry.get()));
      writeFileData(writer, source);
    } else {
      throw ArchiveError("not a regular file or folder: " + source.string());
    }
  }
  // Closing writes the central directory; its failure is handled like any other.
  checkArchive(writer, archive_write_close(writer));
}

}  // namespace

void createZipKeepingParent(const fs::path& folder, const fs::path& archivePath) {
  // Example: "data/" becomes "/…/data/", which has no file name, so its parent "/…/data" is used.
  fs::path source = fs::absolute(folder).lexically_normal();
  if (!source.has_filename()) source = source.parent_path();
  if (!fs::is_directory(source)) throw ArchiveError("not a folder: " + folder.string());
  FileDescriptor file;  // outlives the writer that writes to it
  ArchiveWriter writer(archive_write_new());
  try {
    checkArchive(writer.get(), archive_write_set_format_zip(writer.get()));
    checkArchive(writer.get(), archive_write_zip_set_compression_deflate(writer.get()));
    // Readable by the owner only from its first byte, made new and never through a link.
    if (::unlink(archivePath.c_str()) != 0 && errno != ENOENT) {
      throw ArchiveError("cannot replace " + archivePath.string() + ": " + std::strerror(errno));
    }
    file = FileDescriptor(
        ::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
      throw ArchiveError("cannot create " + archivePath.string() + ": " + std::strerror(errno));
    }
    checkArchive(writer.get(), archive_write_open_fd(writer.get(), file.get()));
    writeArchive(writer.get(), source);
  } catch (const std::exception& error) {
    // The writer is freed first, while the descriptor it writes to is still open.
    writer.reset();
    // The file is removed only when this call created it; a failure before the open leaves an
    // earlier archive alone.
    if (file.get() >= 0) ::unlink(archivePath.c_str());
    if (dynamic_cast<const ArchiveError*>(&error)) throw;
    // Other exceptions, such as filesystem errors from the directory walk, reach the caller as
    // ArchiveError with their message.
    throw ArchiveError(error.what());
  }
}

}  // namespace tarnwell
