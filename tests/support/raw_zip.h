#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// A member of a zip laid out byte by byte, for archives no writer would make: sizes that lie,
// directories whose records disagree with their end record.
struct HandMadeMember {
  std::string name;
  std::string payload;  // the bytes as stored: deflated when `deflated`
  bool deflated = false;
  uint64_t declaredSize = 0;  // in the local header and the directory alike
  uint16_t otherMethod = 0;   // a method that is neither stored nor deflate (14, LZMA), or 0
};

inline uint16_t methodOf(const HandMadeMember& member) {
  if (member.otherMethod != 0) return member.otherMethod;
  return member.deflated ? 8 : 0;
}

inline void appendLittleEndian(std::string& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

inline std::string localHeader(const HandMadeMember& member) {
  std::string out("PK\x03\x04", 4);
  appendLittleEndian(out, 20, 2);  // version needed
  appendLittleEndian(out, 0, 2);   // flags
  appendLittleEndian(out, methodOf(member), 2);
  appendLittleEndian(out, 0, 4);  // time, date
  appendLittleEndian(out, 0, 4);  // CRC: never reached by the cases that use this
  appendLittleEndian(out, member.payload.size(), 4);
  appendLittleEndian(out, member.declaredSize, 4);
  appendLittleEndian(out, member.name.size(), 2);
  appendLittleEndian(out, 0, 2);
  return out + member.name;
}

inline std::string directoryRecord(const HandMadeMember& member, uint64_t headerOffset) {
  std::string out("PK\x01\x02", 4);
  appendLittleEndian(out, 3u << 8 | 20, 2);  // made on Unix
  appendLittleEndian(out, 20, 2);
  appendLittleEndian(out, 0, 2);
  appendLittleEndian(out, methodOf(member), 2);
  appendLittleEndian(out, 0, 4);
  appendLittleEndian(out, 0, 4);
  appendLittleEndian(out, member.payload.size(), 4);
  appendLittleEndian(out, member.declaredSize, 4);
  appendLittleEndian(out, member.name.size(), 2);
  appendLittleEndian(out, 0, 2);  // extra field
  appendLittleEndian(out, 0, 2);  // comment
  appendLittleEndian(out, 0, 2);  // disk
  appendLittleEndian(out, 0, 2);  // internal attributes
  appendLittleEndian(out, uint64_t{0100644} << 16, 4);
  appendLittleEndian(out, headerOffset, 4);
  return out + member.name;
}

inline std::string endRecord(uint64_t entries, uint64_t directorySize, uint64_t directoryOffset) {
  std::string out("PK\x05\x06", 4);
  appendLittleEndian(out, 0, 4);  // disks
  appendLittleEndian(out, entries, 2);
  appendLittleEndian(out, entries, 2);
  appendLittleEndian(out, directorySize, 4);
  appendLittleEndian(out, directoryOffset, 4);
  appendLittleEndian(out, 0, 2);
  return out;
}

// A zip64 end record, its locator and a classic end record whose fields all point to them.
inline std::string zip64EndRecords(uint64_t entries, uint64_t directorySize,
                                   uint64_t directoryOffset) {
  std::string out("PK\x06\x06", 4);
  appendLittleEndian(out, 44, 8);  // size of the rest of the record
  appendLittleEndian(out, 45, 2);
  appendLittleEndian(out, 45, 2);
  appendLittleEndian(out, 0, 8);  // disks
  appendLittleEndian(out, entries, 8);
  appendLittleEndian(out, entries, 8);
  appendLittleEndian(out, directorySize, 8);
  appendLittleEndian(out, directoryOffset, 8);
  out += std::string("PK\x06\x07", 4);
  appendLittleEndian(out, 0, 4);
  appendLittleEndian(out, directoryOffset + directorySize, 8);
  appendLittleEndian(out, 1, 4);
  return out + endRecord(0xffff, 0xffffffff, 0xffffffff);
}

// The members one after another, their directory and its end record.
inline std::string handMadeZip(const std::vector<HandMadeMember>& members) {
  std::string out;
  std::string directory;
  for (const auto& member : members) {
    directory += directoryRecord(member, out.size());
    out += localHeader(member) + member.payload;
  }
  return out + directory + endRecord(members.size(), directory.size(), out.size());
}

// `log` first, then a stored member carrying `carried` (bytes that look like zip records) and
// the archive's own directory of both; `carriedAt` is told where the carried bytes start.
inline std::string logAndCarrier(const HandMadeMember& log,
                                 const std::function<std::string(uint64_t carriedAt)>& carried) {
  const std::string local = localHeader(log) + log.payload;
  HandMadeMember carrier{"carrier", {}, false, 0};
  const uint64_t carriedAt = local.size() + localHeader(carrier).size();
  carrier.payload = carried(carriedAt);
  carrier.declaredSize = carrier.payload.size();
  return local + localHeader(carrier) + carrier.payload + directoryRecord(log, 0) +
         directoryRecord(carrier, local.size());
}

inline std::string zip64Locator(uint64_t recordAt) {
  std::string out("PK\x06\x07", 4);
  appendLittleEndian(out, 0, 4);
  appendLittleEndian(out, recordAt, 8);
  appendLittleEndian(out, 1, 4);
  return out;
}

// Archives whose records point into a member's data, where a directory of one member (`log`)
// was planted: each is refused as damaged, never read through the planted records.
struct PlantedArchives {
  std::string directory;     // the end record points at the planted directory
  std::string endRecord;     // the last end record's comment runs past the end of the file
  std::string zip64Locator;  // the locator points at a planted zip64 end record
};

inline PlantedArchives plantedArchives(const HandMadeMember& log) {
  const std::string record = directoryRecord(log, 0);
  PlantedArchives planted;
  uint64_t at = 0;
  std::string bytes = logAndCarrier(log, [&](uint64_t carriedAt) {
    at = carriedAt;
    return std::string(record);  // a directory of `log` alone
  });
  planted.directory = bytes + endRecord(1, record.size(), at);

  bytes = logAndCarrier(
      log, [&](uint64_t carriedAt) { return record + endRecord(1, record.size(), carriedAt); });
  const uint64_t directorySize =
      record.size() + directoryRecord({"carrier", {}, false, 0}, 0).size();
  planted.endRecord = bytes + endRecord(2, directorySize, bytes.size() - directorySize);
  planted.endRecord[planted.endRecord.size() - 2] = '\xff';  // comment length 0xffff, no comment

  bytes = logAndCarrier(log, [&](uint64_t carriedAt) {
    at = carriedAt + record.size();
    return record + zip64EndRecords(1, record.size(), carriedAt).substr(0, 56);
  });
  planted.zip64Locator =
      bytes + zip64EndRecords(2, directorySize, bytes.size() - directorySize).substr(0, 56) +
      zip64Locator(at) + endRecord(0xffff, 0xffffffff, 0xffffffff);
  return planted;
}

// The start of a zip's LZMA member: version, size of the properties, then the properties, which
// announce the dictionary a decoder would allocate.
inline std::string lzmaAnnouncing(uint32_t dictionaryBytes) {
  std::string out("\x09\x14\x05\x00\x5d", 5);
  appendLittleEndian(out, dictionaryBytes, 4);
  return out + std::string(64, '\0');
}

// A deflate stream that inflates to `prefix` and then `zeros` zero bytes, made without deflating
// them: the prefix in stored blocks, then one fixed-Huffman block of a literal zero, copies of
// 258 bytes from one back (13 bits each, so 8 GiB cost 54 MB) and the rest as literals.
inline std::string deflatedZeros(uint64_t zeros, const std::string& prefix = {}) {
  std::string out;
  for (size_t at = 0; at < prefix.size(); at += 0xffff) {
    const size_t length = std::min<size_t>(0xffff, prefix.size() - at);
    out += '\0';  // not the last block, stored; the rest of the byte is padding
    out += static_cast<char>(length & 0xff);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(~length & 0xff);
    out += static_cast<char>((~length >> 8) & 0xff);
    out.append(prefix, at, length);
  }
  uint64_t bits = 0;
  int filled = 0;
  const auto put = [&](uint64_t value, int count) {
    bits |= value << filled;
    filled += count;
    while (filled >= 8) {
      out += static_cast<char>(bits & 0xff);
      bits >>= 8;
      filled -= 8;
    }
  };
  // Huffman codes go out from their highest bit; these are already reversed.
  constexpr uint64_t kLiteralZero = 0x0c;  // 00110000
  constexpr uint64_t kLength258 = 0xa3;    // 11000101, then distance code 0 in five zero bits
  put(0b011, 3);                           // last block, fixed codes
  uint64_t left = zeros;
  if (left > 0) {
    put(kLiteralZero, 8);
    --left;
  }
  for (; left >= 258; left -= 258) put(kLength258, 13);
  for (; left > 0; --left) put(kLiteralZero, 8);
  put(0, 7);  // end of block
  if (filled > 0) put(0, 8 - filled);
  return out;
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
