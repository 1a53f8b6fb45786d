#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/zip_extractor.h"
#include "platform/zip_reader.h"
#include "platform/zip_writer.h"
#include "tests/support/hang_limit.h"
#include "tests/support/raw_zip.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using testing::listZipEntries;
using testing::listZipModes;
using testing::RawZipEntry;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using testing::writeRawZip;

constexpr std::uintmax_t kGenerous = 1 << 30;

// Rewrites the Unix mode that a central-directory record keeps for `member` (the upper half of
// its external attributes), the way a hand-made archive can declare any file type.
void patchUnixMode(const fs::path& path, const std::string& member, uint32_t mode) {
  std::string bytes = readFile(path);
  const std::string signature("PK\x01\x02", 4);
  for (size_t at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 4)) {
    const auto u16 = [&](size_t offset) {
      return static_cast<size_t>(static_cast<unsigned char>(bytes[at + offset])) |
             static_cast<size_t>(static_cast<unsigned char>(bytes[at + offset + 1])) << 8;
    };
    if (bytes.compare(at + 46, u16(28), member) != 0 || u16(28) != member.size()) continue;
    bytes[at + 40] = static_cast<char>(mode & 0xff);
    bytes[at + 41] = static_cast<char>((mode >> 8) & 0xff);
    writeFile(path, bytes);
    return;
  }
  FAIL() << "no central-directory record for " << member;
}

// Every path under `root`, relative to it, in name order.
std::vector<std::string> listTree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    names.push_back(item.path().lexically_relative(root).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ZipArchive, RoundTripKeepsTheParentFolderAndEveryByte) {
  TempDir dir;
  const fs::path folder = dir / "caching-diagnostics-X";
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  writeFile(folder / "log.ndjson", big);
  writeFile(folder / "status.json", "{}");
  writeFile(folder / "nested" / "empty.txt", "");

  createZipKeepingParent(folder, dir / "out.zip");
  EXPECT_EQ(listZipEntries(dir / "out.zip"),
            (std::vector<std::string>{"caching-diagnostics-X/", "caching-diagnostics-X/log.ndjson",
                                      "caching-diagnostics-X/nested/",
                                      "caching-diagnostics-X/nested/empty.txt",
                                      "caching-diagnostics-X/status.json"}));
  EXPECT_LT(fs::file_size(dir / "out.zip"), big.size());

  extractZipSafely(dir / "out.zip", dir / "extracted", kGenerous);
  EXPECT_EQ(listTree(dir / "extracted"),
            (std::vector<std::string>{"caching-diagnostics-X", "caching-diagnostics-X/log.ndjson",
                                      "caching-diagnostics-X/nested",
                                      "caching-diagnostics-X/nested/empty.txt",
                                      "caching-diagnostics-X/status.json"}));
  EXPECT_EQ(readFile(dir / "extracted/caching-diagnostics-X/log.ndjson"), big);
}

// Whoever unpacks an archive of ours gets its members for themselves alone, whatever the modes
// the files had here.
TEST(ZipArchive, CreatedMembersRecordTheOwnersPermissionsOnly) {
  TempDir dir;
  writeFile(dir / "f" / "open.txt", "a");
  writeFile(dir / "f" / "run.sh", "b");
  fs::permissions(dir / "f", fs::perms(0755));
  fs::permissions(dir / "f" / "open.txt", fs::perms(0644));
  fs::permissions(dir / "f" / "run.sh", fs::perms(0775));
  createZipKeepingParent(dir / "f", dir / "out.zip");
  EXPECT_EQ(listZipModes(dir / "out.zip"),
            (std::vector<std::pair<std::string, int>>{
                {"f/", 0700}, {"f/open.txt", 0600}, {"f/run.sh", 0700}}));
}

TEST(ZipArchive, CreatingReplacesAnOlderArchiveAndFailsClearly) {
  TempDir dir;
  writeFile(dir / "f" / "a.txt", "a");
  writeFile(dir / "out.zip", std::string(100000, 'x'));
  createZipKeepingParent(dir / "f", dir / "out.zip");
  EXPECT_EQ(listZipEntries(dir / "out.zip"), (std::vector<std::string>{"f/", "f/a.txt"}));
  EXPECT_EQ(fs::status(dir / "out.zip").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // A link planted where the archive goes is replaced, never written through.
  writeFile(dir / "victim", "the user's own");
  fs::create_symlink(dir / "victim", dir / "planted.zip");
  createZipKeepingParent(dir / "f", dir / "planted.zip");
  EXPECT_EQ(readFile(dir / "victim"), "the user's own");
  EXPECT_FALSE(fs::is_symlink(dir / "planted.zip"));

  try {
    createZipKeepingParent(dir / "f", dir / "missing" / "out.zip");
    FAIL() << "an archive in a missing folder was reported as written";
  } catch (const ArchiveError& error) {
    EXPECT_NE(std::string(error.what()), "");
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_THROW(createZipKeepingParent(dir / "absent", dir / "x.zip"), ArchiveError);
  EXPECT_FALSE(fs::exists(dir / "x.zip"));
}

// A member name `levels` folders deep.
std::string deepName(int levels) {
  std::string name;
  for (int i = 0; i < levels; ++i) name += "d/";
  return name;
}

struct HostileCase {
  const char* label;
  std::vector<RawZipEntry> entries;
  const char* reason;
  uint32_t patchedMode = 0;  // a Unix mode written over the last entry's, when not 0
};

TEST(ZipArchive, RefusesEntriesThatLeaveTheFolderOrAreNotFiles) {
  const std::vector<HostileCase> cases = {
      {"dot-dot", {{"../evil.txt", "x"}}, "entry leaves the folder: ../evil.txt"},
      {"dot-dot inside", {{"a/../../evil.txt", "x"}}, "entry leaves the folder"},
      {"absolute", {{"/tmp/tarnwell-evil.txt", "x"}}, "entry has an absolute path"},
      // No dataset needs a link; one that stays inside can still lead out together with others.
      {"symlink up", {{"link", "", AE_IFLNK, "../../evil"}}, "entry is a link: link"},
      {"symlink absolute", {{"link", "", AE_IFLNK, "/etc"}}, "entry is a link: link"},
      {"symlink inside",
       {{"sub/data.txt", "data"}, {"sub/alias", "", AE_IFLNK, "data.txt"}},
       "entry is a link: sub/alias"},
      {"links that escape only together",
       {{"a/b/c/l", "", AE_IFLNK, "../../.."}, {"log.json", "", AE_IFLNK, "a/b/c/l/../evil.txt"}},
       "entry is a link: a/b/c/l"},
      {"too deep", {{deepName(33) + "log.ndjson", "x"}}, "entry nested deeper than 32 folders"},
      {"name too long", {{std::string(1100, 'n'), "x"}}, "entry name longer than 1024 bytes"},
      {"char device", {{"null"}}, "entry is a device, FIFO or socket: null", S_IFCHR | 0644},
      {"block device", {{"disk"}}, "entry is a device, FIFO or socket: disk", S_IFBLK | 0644},
      {"socket", {{"sock"}}, "entry is a device, FIFO or socket: sock", S_IFSOCK | 0644},
      // A name is shown on one line, whatever bytes it holds.
      {"line feed",
       {{"a\nb/../../evil.txt", "x"}},
       "entry leaves the folder: a\\nb/../../evil.txt"},
      {"invalid UTF-8", {{"\xff\xfe", "", AE_IFLNK, "/etc"}}, "entry is a link: \\xFF\\xFE"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    TempDir dir;
    std::vector<RawZipEntry> entries = {{"log.ndjson", "{}\n"}};
    entries.insert(entries.end(), test.entries.begin(), test.entries.end());
    writeRawZip(dir / "hostile.zip", entries);
    if (test.patchedMode != 0)
      patchUnixMode(dir / "hostile.zip", entries.back().name, test.patchedMode);
    try {
      extractZipSafely(dir / "hostile.zip", dir / "box" / "extracted", kGenerous);
      FAIL() << "a hostile archive was unpacked";
    } catch (const ArchiveError& error) {
      EXPECT_NE(std::string(error.what()).find(test.reason), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::exists(dir / "box")) << "written before the archive was checked";
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_FALSE(fs::exists("/tmp/tarnwell-evil.txt"));
  }
}

// Modes from the archive must not lock the owner out: a read-only folder could not be emptied
// (the dataset folder would outlive every clean-up) and an unreadable file not imported.
TEST(ZipArchive, UnpackedFoldersAndFilesStayTheOwners) {
  TempDir dir;
  writeRawZip(dir / "modes.zip", {{"sub/", "", AE_IFDIR}, {"sub/log.ndjson", "{}\n"}});
  patchUnixMode(dir / "modes.zip", "sub/", S_IFDIR | 0555);
  patchUnixMode(dir / "modes.zip", "sub/log.ndjson", S_IFREG | 0);
  extractZipSafely(dir / "modes.zip", dir / "out", kGenerous);
  const auto permissions = [&](const char* member) {
    return fs::status(dir / "out" / member).permissions();
  };
  EXPECT_EQ(permissions("sub") & fs::perms::owner_all, fs::perms::owner_all);
  EXPECT_EQ(permissions("sub/log.ndjson") & fs::perms::owner_all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A million empty members cost seconds and memory before anything could be refused: the count in
// the end record is read first.
TEST(ZipArchive, TooManyEntriesAreRefusedBeforeTheDirectoryIsRead) {
  TempDir dir;
  std::vector<RawZipEntry> entries;
  entries.reserve(101);
  for (int i = 0; i < 101; ++i) entries.emplace_back("e" + std::to_string(i));
  writeRawZip(dir / "many.zip", entries);
  ZipLimits limits{kGenerous};
  limits.maxEntries = 100;
  try {
    (void)checkZipCatalog(dir / "many.zip", limits);
    FAIL() << "101 entries passed a limit of 100";
  } catch (const ArchiveError& error) {
    EXPECT_STREQ(error.what(), "archive holds more than 100 entries");
  }
  limits.maxEntries = 101;
  EXPECT_EQ(checkZipCatalog(dir / "many.zip", limits).size(), 101u);
}

// The catalogue's member named `name`.
ZipMember memberNamed(const fs::path& zip, const std::string& name) {
  for (ZipMember& member : checkZipCatalog(zip, ZipLimits{kGenerous})) {
    if (member.name == name) return member;
  }
  throw std::runtime_error("no member " + name);
}

// Only the members asked for are written, new and private.
TEST(ZipArchive, OneMemberIsWrittenNewAndPrivate) {
  TempDir dir;
  writeRawZip(dir / "two.zip",
              {{"sub/metrics.db", "snapshot"}, {"zeros", std::string(4 << 20, '\0')}});
  const ZipMember snapshot = memberNamed(dir / "two.zip", "sub/metrics.db");
  extractZipMember(dir / "two.zip", snapshot, dir / "copy.db");
  EXPECT_EQ(readFile(dir / "copy.db"), "snapshot");
  EXPECT_EQ(fs::status(dir / "copy.db").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // Never over an existing file (which stays as it was), never through a link.
  writeFile(dir / "copy.db", "the user's own");
  EXPECT_THROW(extractZipMember(dir / "two.zip", snapshot, dir / "copy.db"), ArchiveError);
  EXPECT_EQ(readFile(dir / "copy.db"), "the user's own");
  fs::create_symlink(dir / "victim", dir / "link.db");
  EXPECT_THROW(extractZipMember(dir / "two.zip", snapshot, dir / "link.db"), ArchiveError);
  EXPECT_FALSE(fs::exists(dir / "victim"));
  extractZipMember(dir / "two.zip", memberNamed(dir / "two.zip", "zeros"), dir / "zeros");
  EXPECT_EQ(fs::file_size(dir / "zeros"), 4u << 20);
}

struct LyingCase {
  const char* label;
  testing::HandMadeMember member;
  const char* reason;
};

// A member is damaged when its data does not match the size it declares; past the declared size
// nothing is handed out, and a copy of it is removed.
TEST(ZipArchive, AMemberThatInflatesPastItsDeclaredSizeIsRefusedAtThatSize) {
  const std::vector<LyingCase> cases = {
      {"deflated, 64 MiB declared as 1000 bytes",
       {"log.ndjson", testing::deflatedZeros(64 << 20), true, 1000},
       "entry inflates past its declared size of 1000 bytes: log.ndjson"},
      {"deflated, declared 1 MiB, one byte more",
       {"sub/metrics.db", testing::deflatedZeros((1 << 20) + 1), true, 1 << 20},
       // libarchive's own size check finds this one first
       "entry is damaged (ZIP uncompressed data is wrong size (read 1048577, expected "
       "1048576)): sub/metrics.db"},
      {"stored, more bytes than declared",
       {"metrics.db", std::string(5000, 'm'), false, 1000},
       "entry inflates past its declared size of 1000 bytes: metrics.db"},
      {"deflated, short of its declared size",
       {"metrics.db", testing::deflatedZeros(10), true, 1000},
       "entry is damaged (ZIP uncompressed data is wrong size (read 10, expected 1000)): "
       "metrics.db"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    TempDir dir;
    writeFile(dir / "lying.zip", testing::handMadeZip({test.member}));
    const ZipMember member = memberNamed(dir / "lying.zip", test.member.name);
    EXPECT_EQ(member.declaredSize, test.member.declaredSize);
    std::uintmax_t handedOut = 0;
    try {
      ZipMemberStream stream(dir / "lying.zip", member);
      std::vector<char> buffer(1 << 16);
      while (const size_t n = stream.read(buffer.data(), buffer.size())) handedOut += n;
      FAIL() << "a lying member was read whole";
    } catch (const ArchiveError& error) {
      EXPECT_NE(std::string(error.what()).find(test.reason), std::string::npos) << error.what();
    }
    // The last declared block is held back once the lie shows.
    EXPECT_LT(handedOut, test.member.declaredSize);
    EXPECT_THROW(extractZipMember(dir / "lying.zip", member, dir / "copy"), ArchiveError);
    EXPECT_FALSE(fs::exists(dir / "copy"));
  }
}

// A record whose compressed size is saturated, with a zip64 extra field too short to hold it.
std::string cutZip64Field(std::string record) {
  for (size_t i = 20; i < 24; ++i) record[i] = '\xff';
  record[30] = 4;  // extra field length
  return record + std::string("\x01\x00\x00\x00", 4);
}

// Records a directory declares are taken from its end record and its own bytes, before any is
// read: a million records at one offset cost nothing, and members never share their bytes.
TEST(ZipArchive, DirectoriesThatDisagreeWithTheirEndRecordAreRefused) {
  const testing::HandMadeMember log{"log.ndjson", "{}\n", false, 3};
  const std::string local = testing::localHeader(log) + log.payload;
  const std::string record = testing::directoryRecord(log, 0);
  std::string million;
  million.reserve(record.size() * 1000000);
  for (int i = 0; i < 1000000; ++i) million += record;
  const std::string three = record + record + record;
  const testing::PlantedArchives planted = testing::plantedArchives(log);
  const struct {
    const char* label;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"a million records behind an end record of 3",
       local + million + testing::endRecord(3, million.size(), local.size()),
       "central directory of 56000000 bytes is more than its 3 entries can fill"},
      {"a million records, end record of 3 sized for 3",
       local + million + testing::endRecord(3, three.size(), local.size()),
       "archive is damaged: the central directory does not end where the record after it "
       "begins"},
      {"three records at one offset",
       local + three + testing::endRecord(3, three.size(), local.size()),
       "entries share one offset: log.ndjson and log.ndjson"},
      {"a million records declared",
       local + million + testing::endRecord(0xffff, million.size(), local.size()),
       "archive holds more than 10000 entries"},
      {"a million entries in a zip64 end record",
       local + record + testing::zip64EndRecords(1000000, record.size(), local.size()),
       "archive holds more than 10000 entries"},
      {"more records than declared",
       local + three + testing::endRecord(2, three.size(), local.size()),
       "central directory holds more than the 2 entries its end record declares"},
      {"fewer records than declared",
       local + record + testing::endRecord(2, record.size(), local.size()),
       "central directory is damaged"},
      {"a directory outside the file",
       local + record + testing::endRecord(1, record.size(), local.size() + 100),
       "central directory lies outside the archive"},
      {"a member running into the directory",
       local.substr(0, local.size() - 1) + record +
           testing::endRecord(1, record.size(), local.size() - 1),
       "entry overlaps the central directory: log.ndjson"},
      {"a directory inside a member's data", planted.directory,
       "archive is damaged: the central directory does not end where the record after it "
       "begins"},
      {"an end record whose comment runs past the file", planted.endRecord,
       "archive is damaged: the end record's comment runs past the end of the file"},
      {"a zip64 locator pointing into a member", planted.zip64Locator,
       "archive is damaged: the zip64 end record is not where its locator says"},
      {"a zip64 field cut short",
       local + cutZip64Field(record) + testing::endRecord(1, record.size() + 4, local.size()),
       "zip64 field is cut short: log.ndjson"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    TempDir dir;
    writeFile(dir / "hostile.zip", test.bytes);
    try {
      (void)checkZipCatalog(dir / "hostile.zip", ZipLimits{kGenerous});
      FAIL() << "a hostile directory was accepted";
    } catch (const ArchiveError& error) {
      EXPECT_NE(std::string(error.what()).find(test.reason), std::string::npos) << error.what();
    }
  }
  TempDir dir;
  writeFile(dir / "empty.zip", testing::endRecord(0, 0, 0));
  EXPECT_TRUE(checkZipCatalog(dir / "empty.zip", ZipLimits{kGenerous}).empty());
  const std::string zip64 = testing::zip64EndRecords(1, record.size(), local.size());
  const std::string members = local + record;
  // Zip64 records behind an end record whose own fields are saturated, and behind one that
  // holds the values too (as libarchive writes it).
  for (const std::string& end : {zip64, zip64.substr(0, zip64.size() - 22) +
                                            testing::endRecord(1, record.size(), local.size())}) {
    writeFile(dir / "zip64.zip", members + end);
    const auto read = checkZipCatalog(dir / "zip64.zip", ZipLimits{kGenerous});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "log.ndjson");
  }
}

TEST(ZipArchive, AFifoEntryIsUnpackedAsAPlainFile) {
  TempDir dir;
  writeRawZip(dir / "fifo.zip", {{"pipe", "x"}});
  patchUnixMode(dir / "fifo.zip", "pipe", S_IFIFO | 0644);
  extractZipSafely(dir / "fifo.zip", dir / "out", kGenerous);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out/pipe")));
}

TEST(ZipArchive, StopsADecompressionBombAtTheLimit) {
  TempDir dir;
  writeRawZip(dir / "bomb.zip", {{"zeros.bin", std::string(8 << 20, '\0')}});
  ASSERT_LT(fs::file_size(dir / "bomb.zip"), 100000u);
  try {
    extractZipSafely(dir / "bomb.zip", dir / "out", 1 << 20);
    FAIL() << "the bomb was unpacked";
  } catch (const ArchiveError& error) {
    EXPECT_STREQ(error.what(), "unpacked size passes the limit of 1048576 bytes");
  }
  EXPECT_FALSE(fs::exists(dir / "out/zeros.bin") && fs::file_size(dir / "out/zeros.bin") > 0);

  extractZipSafely(dir / "bomb.zip", dir / "roomy", 8 << 20);
  EXPECT_EQ(fs::file_size(dir / "roomy/zeros.bin"), 8u << 20);
}

// An archive that unpacks up to the limit must still leave the disk room, also for the
// databases built from it beside the unpacked files.
TEST(ZipArchive, TheDefaultLimitLeavesHalfTheFreeSpace) {
  TempDir dir;
  const std::uintmax_t available = fs::space(dir.path()).available;
  const std::uintmax_t limit = defaultExtractLimit(dir.path());
  EXPECT_GT(limit, 0u);
  EXPECT_LE(limit, available / 2);
  EXPECT_LE(limit, std::uintmax_t{64} << 30);
}

std::string readWhole(const fs::path& zip, const ZipMember& member) {
  ZipMemberStream stream(zip, member);
  std::string out(member.declaredSize, '\0');
  EXPECT_EQ(stream.read(out.data(), out.size()), out.size());
  return out;
}

// Members are decoded only by methods whose memory is small and fixed, whatever the directory or
// the local header announces.
TEST(ZipArchive, OnlyDecodersOfSmallFixedMemoryAreUsed) {
  const struct {
    const char* label;
    testing::HandMadeMember member;
    const char* reason;
  } refused[] = {
      {"LZMA announcing a 4 GiB dictionary",
       {"metrics.db", testing::lzmaAnnouncing(0xffffffff), false, 1 << 20, 14},
       "entry is compressed with LZMA (method 14), which is not supported: metrics.db"},
      {"Zstandard",
       {"log.ndjson", "x", false, 1, 93},
       "entry is compressed with Zstandard (method 93), which is not supported: log.ndjson"},
      {"a method without a name",
       {"log.ndjson", "x", false, 1, 77},
       "entry is compressed with method 77, which is not supported: log.ndjson"},
  };
  TempDir dir;
  for (const auto& test : refused) {
    SCOPED_TRACE(test.label);
    writeFile(dir / "method.zip", testing::handMadeZip({test.member}));
    try {
      (void)checkZipCatalog(dir / "method.zip", ZipLimits{kGenerous});
      FAIL() << "the member was accepted";
    } catch (const ArchiveError& error) {
      EXPECT_STREQ(error.what(), test.reason);
    }
  }

  // The directory says deflate, the local header (which the decoder follows) LZMA.
  std::string bytes =
      testing::handMadeZip({{"metrics.db", testing::deflatedZeros(1000), true, 1000}});
  writeFile(dir / "disagree.zip", bytes);
  const ZipMember deflated = memberNamed(dir / "disagree.zip", "metrics.db");
  EXPECT_NO_THROW(ZipMemberStream(dir / "disagree.zip", deflated));
  bytes[8] = 14;
  writeFile(dir / "disagree.zip", bytes);
  try {
    ZipMemberStream stream(dir / "disagree.zip", deflated);
    FAIL() << "the local header's method was used";
  } catch (const ArchiveError& error) {
    EXPECT_STREQ(error.what(),
                 "entry's local header and the directory disagree on its compression method: "
                 "metrics.db");
  }

  // bzip2 needs a few MiB at most: made by another zip tool, it reads back whole.
  const fs::path bzip2 = fs::path(TARNWELL_TEST_FIXTURES) / "bzip2-member.zip";
  const ZipMember kept = memberNamed(bzip2, "kept.txt");
  EXPECT_EQ(kept.method, 12);
  std::string lines;
  for (int i = 1; i <= 200; ++i) lines += "bzip2 member line " + std::to_string(i) + "\n";
  EXPECT_EQ(readWhole(bzip2, kept), lines);
}

// An archive is opened by its path's bytes, and only when they lead to a regular file: a named
// pipe is refused at once instead of waiting for a writer, and so is a folder.
TEST(ZipArchive, OnlyRegularFilesAreOpenedWhateverTheirNamesBytes) {
  TempDir dir;
  const fs::path pipe = dir / "pipe.zip";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto opening = std::async(std::launch::async, [&] {
    try {
      (void)checkZipCatalog(pipe, ZipLimits{kGenerous});
      return std::string("accepted");
    } catch (const ArchiveError& error) {
      return std::string(error.what());
    }
  });
  if (opening.wait_for(std::chrono::milliseconds(testing::kHangLimitMs)) !=
      std::future_status::ready) {
    FileDescriptor writer(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go on
    FAIL() << "opening a named pipe waited for a writer";
  }
  EXPECT_EQ(opening.get(), pipe.string() + " is not a regular file");
  fs::create_directory(dir / "folder.zip");
  EXPECT_THROW((void)checkZipCatalog(dir / "folder.zip", ZipLimits{kGenerous}), ArchiveError);

  const fs::path named = dir / "bad-\xff-name.zip";
  writeRawZip(named, {{"log.ndjson", "{}\n"}});
  fs::create_symlink(named, dir / "link.zip");
  for (const fs::path& path : {named, dir / "link.zip"}) {
    const ZipMember log = memberNamed(path, "log.ndjson");
    EXPECT_EQ(readWhole(path, log), "{}\n");
  }
  try {
    (void)checkZipCatalog(dir / "gone-\xff.zip", ZipLimits{kGenerous});
    FAIL() << "a missing archive was opened";
  } catch (const ArchiveError& error) {
    EXPECT_NE(std::string(error.what()).find("gone-\\xFF.zip: No such file"), std::string::npos)
        << error.what();
  }
}

TEST(ZipArchive, SomethingThatIsNotAZipFails) {
  TempDir dir;
  writeFile(dir / "text.zip", "this is plain text, not an archive\n");
  EXPECT_THROW(extractZipSafely(dir / "text.zip", dir / "out", kGenerous), ArchiveError);
  EXPECT_THROW(extractZipSafely(dir / "absent.zip", dir / "out2", kGenerous), ArchiveError);
}

}  // namespace
}  // namespace tarnwell
