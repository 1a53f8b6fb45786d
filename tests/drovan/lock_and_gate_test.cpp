#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>

#include "data/store/time_text.h"
#include "drovan/import_lock.h"
#include "drovan/interval_gate.h"
#include "tests/drovan/drovan_sandbox.h"

namespace tarnwell::testing {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using ::testing::HasSubstr;

constexpr uid_t kOtherAccount = 65534;
constexpr const char* kMissingServiceDatabase =
    "Error: Caching Server metrics database not found at:\n";

void setLockAge(const std::filesystem::path& lock, double ageSeconds) {
  writeFile(lock, "");
  std::filesystem::last_write_time(
      lock, std::filesystem::file_time_type::clock::now() -
                std::chrono::duration_cast<std::filesystem::file_time_type::duration>(
                    std::chrono::duration<double>(ageSeconds)));
}

std::filesystem::file_time_type modified(const std::filesystem::path& file) {
  return std::filesystem::last_write_time(file);
}

// The modification time of the path itself, never of what a link leads to.
timespec modifiedTime(const std::filesystem::path& path) {
  struct stat attributes {};
  EXPECT_EQ(::lstat(path.c_str(), &attributes), 0) << path;
  return attributes.st_mtim;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Dates the path itself (a link too) `seconds` back; answers the time set.
timespec ageBy(const std::filesystem::path& path, int seconds) {
  timespec times[2]{};
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  return modifiedTime(path);
}

// Leaves a socket file at `path`, as a program that died while listening there would.
void bindSocket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(DrovanLock, YoungLockSkipsAndStaysUntouched) {
  // Ten seconds short of stale: a slow (sanitized) start must not age the lock past the limit.
  // Thirty seconds ahead is within the slack allowed for clocks that differ a little.
  for (const double age : {590.0, -30.0}) {
    SCOPED_TRACE(age);
    DrovanSandbox sandbox;
    std::filesystem::create_directories(sandbox.dataFolder());
    setLockAge(sandbox.lockFile(), age);
    const auto before = modified(sandbox.lockFile());
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"-i", "x.json"}}) {
      const DrovanOutput output = sandbox.run(arguments);
      EXPECT_EQ(output.status, 0);
      EXPECT_EQ(output.out, "Another import is in progress — skipping\n");
      EXPECT_EQ(output.err, "");
    }
    ASSERT_TRUE(std::filesystem::exists(sandbox.lockFile()));
    EXPECT_EQ(modified(sandbox.lockFile()), before);
    EXPECT_TRUE(sandbox.runFolders().empty());
  }
}

// The lock's own clock: the limit is exact, and a taken lock starts its age again.
TEST(ImportLockClock, AgeIsMeasuredAgainstTheGivenClock) {
  TempDir folder;
  const auto file = folder / ".import-lock";
  writeFile(file, "");
  struct stat attributes {};
  ASSERT_EQ(::stat(file.c_str(), &attributes), 0);
  const Instant modifiedAt = Instant(seconds(attributes.st_mtim.tv_sec)) +
                             std::chrono::duration_cast<Instant::duration>(
                                 std::chrono::nanoseconds(attributes.st_mtim.tv_nsec));
  const struct {
    double offsetSeconds;
    ImportLock::Outcome expected;
  } cases[] = {{-60, ImportLock::Outcome::busy},
               {0, ImportLock::Outcome::busy},
               {599.9, ImportLock::Outcome::busy},
               {600, ImportLock::Outcome::taken},
               // Dated more than a minute ahead: a clock set back must not stop every run.
               {-60.001, ImportLock::Outcome::taken},
               {-3600, ImportLock::Outcome::taken}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offsetSeconds);
    const Instant now = modifiedAt + std::chrono::duration_cast<Instant::duration>(
                                         std::chrono::duration<double>(c.offsetSeconds));
    // Each case starts from the file's original time; taking it renews the time.
    const timespec times[2] = {attributes.st_mtim, attributes.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const ImportLock lock(file, [now] { return now; });
    EXPECT_EQ(lock.acquire().outcome, c.expected);
  }
  // Taking it renewed the file's time: five minutes after the old time it is young again.
  const ImportLock later(file, [modifiedAt] { return modifiedAt + seconds(300); });
  EXPECT_EQ(later.acquire().outcome, ImportLock::Outcome::busy);
}

// What stands at the lock's path is judged by its own age and never followed, opened for writing
// or renewed unless it is a plain file of one link: young, it is another run's (busy); stale, it
// is refused. Either way it stays as it was, and so does the user's file it may lead to.
TEST(ImportLockPath, AnythingButAPlainFileIsJudgedByItsAgeAndLeftAlone) {
  TempDir folder;
  const auto lock = folder / ".import-lock";
  const auto victim = folder / "victim.txt";
  const struct {
    const char* name;
    std::function<void()> plant;
    const char* what;  // in the refusal
  } cases[] = {
      {"link to a file of the user's", [&] { std::filesystem::create_symlink(victim, lock); },
       "is a symbolic link, not a regular file; "},
      {"dangling link", [&] { std::filesystem::create_symlink(folder / "nowhere", lock); },
       "is a symbolic link, not a regular file; "},
      {"folder", [&] { std::filesystem::create_directory(lock); },
       "is a folder, not a regular file; "},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       "is a named pipe, not a regular file; "},
      {"socket", [&] { bindSocket(lock); }, "is a socket, not a regular file; "},
      {"hard link to a file of the user's",
       [&] { std::filesystem::create_hard_link(victim, lock); }, "is a file with 2 hard links; "},
  };
  for (const auto& c : cases) {
    for (const bool stale : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (stale ? ", stale" : ", young"));
      std::filesystem::remove_all(lock);
      writeFile(victim, "the user's own text");
      ageBy(victim, stale ? 7200 : 30);
      c.plant();
      const timespec planted = ageBy(lock, stale ? 7200 : 30);
      const timespec victimTime = modifiedTime(victim);

      const ImportLock::Acquisition acquired = ImportLock(lock).acquire();
      if (stale) {
        EXPECT_EQ(acquired.outcome, ImportLock::Outcome::refused);
        EXPECT_THAT(acquired.refusal,
                    HasSubstr("The import lock " + lock.string() + " is stale and " + c.what));
      } else {
        EXPECT_EQ(acquired.outcome, ImportLock::Outcome::busy);
      }
      EXPECT_TRUE(sameTime(modifiedTime(lock), planted));
      EXPECT_EQ(readFile(victim), "the user's own text");
      EXPECT_TRUE(sameTime(modifiedTime(victim), victimTime));
      EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
    }
  }
}

// A stale lock drovan cannot use ends the run with an error that names it and says how to remove
// it: never the busy line, never an import, and the thing is left as it was.
TEST(DrovanLock, AStaleLockThatIsNoPlainFileEndsTheRunWithAClearError) {
  const auto notesOf = [](const DrovanSandbox& sandbox) {
    return sandbox.base() / "home" / "notes.txt";
  };
  const struct {
    const char* name;
    std::function<void(const DrovanSandbox&)> plant;
    bool otherAccount;  // the run goes as an account other than root, which mode 000 keeps out
    const char* what;
    const char* removal;
  } cases[] = {
      {"link",
       [&](const DrovanSandbox& sandbox) {
         writeFile(notesOf(sandbox), "keep me");
         std::filesystem::create_symlink(notesOf(sandbox), sandbox.lockFile());
       },
       false, "a symbolic link, not a regular file", "rm -- "},
      {"socket", [](const DrovanSandbox& sandbox) { bindSocket(sandbox.lockFile()); }, false,
       "a socket, not a regular file", "rm -- "},
      {"folder",
       [](const DrovanSandbox& sandbox) { std::filesystem::create_directory(sandbox.lockFile()); },
       false, "a folder, not a regular file", "rm -r -- "},
      {"hard link",
       [&](const DrovanSandbox& sandbox) {
         writeFile(notesOf(sandbox), "keep me");
         std::filesystem::create_hard_link(notesOf(sandbox), sandbox.lockFile());
       },
       false, "a file with 2 hard links", "rm -- "},
      {"unreadable file",
       [](const DrovanSandbox& sandbox) {
         writeFile(sandbox.lockFile(), "");
         std::filesystem::permissions(sandbox.lockFile(), std::filesystem::perms::none);
       },
       true, "a file that cannot be opened (Permission denied)", "rm -- "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last row.
    if (c.otherAccount && ::geteuid() != 0) GTEST_SKIP() << "running as another account needs root";
    DrovanSandbox sandbox;
    std::filesystem::create_directories(sandbox.dataFolder());
    c.plant(sandbox);
    const timespec planted = ageBy(sandbox.lockFile(), 7200);
    if (c.otherAccount) sandbox.runAs(kOtherAccount);
    const DrovanOutput output = sandbox.run({"-i", fixturePath("export.ndjson").string()});
    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "Error: The import lock " + sandbox.lockFile().string() +
                              " is stale and is " + c.what +
                              "; it is left as it is. Remove it with " + c.removal + "'" +
                              sandbox.lockFile().string() + "' and run again.\n");
    EXPECT_TRUE(sameTime(modifiedTime(sandbox.lockFile()), planted));
    EXPECT_FALSE(std::filesystem::exists(sandbox.dataFolder() / "logs.db"));
    if (std::filesystem::exists(notesOf(sandbox))) {
      EXPECT_EQ(readFile(notesOf(sandbox)), "keep me");
    }
  }
}

// Runs started at the same instant, on no lock or on a stale one: exactly one takes it.
TEST(ImportLockRace, ExactlyOneOfTwoSimultaneousRunsTakesTheLock) {
  constexpr int kTrials = 20;
  for (const bool stale : {false, true}) {
    for (int trial = 0; trial < kTrials; ++trial) {
      SCOPED_TRACE(std::to_string(trial) + (stale ? " stale" : " none"));
      TempDir folder;
      const auto file = folder / ".import-lock";
      if (stale) setLockAge(file, 700.0);
      int start[2];
      ASSERT_EQ(::pipe(start), 0);
      pid_t children[2];
      for (pid_t& child : children) {
        child = ::fork();
        if (child == 0) {
          ::close(start[1]);
          char byte = 0;
          (void)!::read(start[0], &byte, 1);  // returns once every writing end is closed
          ::_exit(ImportLock(file).acquire().outcome == ImportLock::Outcome::taken ? 0 : 1);
        }
      }
      ::close(start[0]);
      ::close(start[1]);  // both children wake at once
      int taken = 0;
      for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0) ++taken;
      }
      EXPECT_EQ(taken, 1);
    }
  }
}

TEST(DrovanLock, StaleLockIsTakenOverAndRemovedAtTheEnd) {
  DrovanSandbox sandbox;
  sandbox.openDatabases()->setConfig("lastImportDate",
                                     internetDateTime(std::chrono::system_clock::now()));
  setLockAge(sandbox.lockFile(), 600.0);
  const DrovanOutput output = sandbox.run({});
  EXPECT_EQ(output.status, 0);
  EXPECT_TRUE(output.out.starts_with("Skipping import — next run in ")) << output.out;
  EXPECT_FALSE(std::filesystem::exists(sandbox.lockFile()));
}

// The automatic run's early exits remove the lock they took.
TEST(DrovanLock, RemovedWhenTheCollectionStops) {
  DrovanSandbox sandbox;
  std::filesystem::create_directories(sandbox.dataFolder());
  std::filesystem::remove(sandbox.serviceDatabase());
  const DrovanOutput output = sandbox.run({});
  EXPECT_EQ(output.status, 1);
  EXPECT_TRUE(output.err.starts_with(kMissingServiceDatabase));
  EXPECT_FALSE(std::filesystem::exists(sandbox.lockFile()));
}

struct GateCase {
  const char* name;
  std::optional<std::string> interval;  // nothing: row deleted
  std::optional<int> secondsAgo;        // lastImportDate that long before the run
  const char* lastImportText;           // else this text, or no row when null
  std::vector<std::string> arguments;
  std::optional<std::string> skipLine;  // nothing: the run goes on to the collection
};

class DrovanGate : public ::testing::TestWithParam<GateCase> {};

// A run that is not skipped reaches the collection, which stops at the missing service database.
TEST_P(DrovanGate, SkipsOrGoesOn) {
  const GateCase& c = GetParam();
  DrovanSandbox sandbox;
  std::filesystem::remove(sandbox.serviceDatabase());
  {
    const auto databases = sandbox.openDatabases();
    databases->setConfig("importInterval", c.interval);
    const auto lastImport = c.secondsAgo
                                ? std::optional(internetDateTime(std::chrono::system_clock::now() -
                                                                 seconds(*c.secondsAgo)))
                            : c.lastImportText ? std::optional<std::string>(c.lastImportText)
                                               : std::nullopt;
    databases->setConfig("lastImportDate", lastImport);
  }
  const DrovanOutput output = sandbox.run(c.arguments);
  if (c.skipLine) {
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.out, *c.skipLine + "\n");
    EXPECT_EQ(output.err, "");
  } else {
    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.out, "");
    EXPECT_TRUE(output.err.starts_with(kMissingServiceDatabase)) << output.err;
  }
  EXPECT_FALSE(std::filesystem::exists(sandbox.lockFile()));
}

std::string skip(int remaining, int interval) {
  return "Skipping import — next run in " + std::to_string(remaining) +
         " min (interval: " + std::to_string(interval) + " min)";
}

// Offsets keep clear of whole minutes so the time a run takes cannot change the figure.
INSTANTIATE_TEST_SUITE_P(
    Drovan, DrovanGate,
    ::testing::Values(
        GateCase{"Sixty", "60", 1170, nullptr, {}, skip(40, 60)},
        GateCase{"SixtyAfterTwentyAndAHalf", "60", 1230, nullptr, {}, skip(39, 60)},
        GateCase{"TwoIsHours", "2", 3570, nullptr, {}, skip(60, 120)},
        GateCase{"TwentyFourIsHours", "24", 30, nullptr, {}, skip(1439, 1440)},
        GateCase{"TwentyFiveIsMinutes", "25", 570, nullptr, {}, skip(15, 25)},
        GateCase{"FiveIsMinutes", "5", 30, nullptr, {}, skip(4, 5)},
        GateCase{"PlusSign", "+30", 30, nullptr, {}, skip(29, 30)},
        GateCase{"TextCountsAsSixty", "abc", 30, nullptr, {}, skip(59, 60)},
        GateCase{"SpaceCountsAsSixty", " 5", 30, nullptr, {}, skip(59, 60)},
        GateCase{"AbsentCountsAsSixty", std::nullopt, 30, nullptr, {}, skip(59, 60)},
        GateCase{"ElapsedInterval", "60", 3600, nullptr, {}, std::nullopt},
        GateCase{"ZeroNeverSkips", "0", 30, nullptr, {}, std::nullopt},
        GateCase{"NegativeNeverSkips", "-5", 30, nullptr, {}, std::nullopt},
        GateCase{"NoLastImport", "60", std::nullopt, nullptr, {}, std::nullopt},
        GateCase{"UnreadableLastImport", "60", std::nullopt, "yesterday", {}, std::nullopt},
        GateCase{"LastImportInTheFuture", "60", -3600, nullptr, {}, std::nullopt},
        GateCase{"Force", "60", 30, nullptr, {"--force"}, std::nullopt},
        GateCase{"ForceTwice", "60", 30, nullptr, {"--force", "--force"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntervalGate, MinutesFromTheStoredValue) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<int64_t>>> cases{
      {"60", 60},
      {"30", 30},
      {"15", 15},
      {"10", 10},
      {"5", 5},
      {"1", 60},
      {"2", 120},
      {"24", 1440},
      {"25", 25},
      {"0", {}},
      {"-5", {}},
      {"+7", 420},
      {"+-5", 60},
      {"", 60},
      {"5 ", 60},
      {"1.5", 60},
      {std::nullopt, 60},
      {"99999999999999999999", 60},
      {"9223372036854775807", 9223372036854775807}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(intervalMinutes(text), expected) << text.value_or("(absent)");
  }
}

TEST(IntervalGate, RemainingMinutesTruncate) {
  const Instant now = std::chrono::system_clock::now();
  EXPECT_EQ(minutesUntilDue(60, now - minutes(20), now), 40);
  EXPECT_EQ(minutesUntilDue(60, now - minutes(20) - seconds(30), now), 39);
  EXPECT_EQ(minutesUntilDue(60, now, now), 60);
  EXPECT_EQ(minutesUntilDue(60, now - minutes(60), now), std::nullopt);
  EXPECT_EQ(minutesUntilDue(60, now + seconds(1), now), std::nullopt);
  EXPECT_EQ(minutesUntilDue(std::nullopt, now, now), std::nullopt);
  EXPECT_EQ(minutesUntilDue(60, std::nullopt, now), std::nullopt);
  EXPECT_EQ(minutesUntilDue(9223372036854775807, now - minutes(1), now), 9223372036854775807 - 1);
}

}  // namespace
}  // namespace tarnwell::testing
