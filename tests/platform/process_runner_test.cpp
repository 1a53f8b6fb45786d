/*
 * Checks runProcess, which starts a program with an argument list and no shell, sends standard
 * output and standard error to a pipe, a file or a new file, and waits under an optional time
 * limit and stop token. The result carries the exit status, any ending signal, the captured text
 * and timedOut, stopped and outputTooLong flags. A program that cannot be started throws
 * ProcessStartError instead of returning a result.
 */
#include "platform/process_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

TEST(ProcessRunner, CapturesBothPipesAndExitStatus) {
  const auto result = runProcess({"/bin/sh",
                                  {"-c", "printf out; printf err >&2; exit 7"},
                                  OutputTarget::pipe(),
                                  OutputTarget::pipe()});
  EXPECT_EQ(result.exitStatus, 7);
  // No signal ended the child, so this optional is empty, and a non-zero exit is not a success.
  EXPECT_FALSE(result.terminationSignal);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.standardOutput, "out");
  EXPECT_EQ(result.standardError, "err");
}

TEST(ProcessRunner, PassesArgumentsLiterallyWithoutAShell) {
  // Each argument reaches the program as it is, so the semicolon, $HOME and the quotes come back
  // unchanged.
  const auto result =
      runProcess({"/bin/echo", {"a; rm -rf /", "$HOME", "'q'"}, OutputTarget::pipe(), {}});
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.standardOutput, "a; rm -rf / $HOME 'q'\n");
}

TEST(ProcessRunner, WritesStandardOutputToAFile) {
  testing::TempDir dir;
  const auto file = dir / "out.txt";
  const auto result = runProcess({"/bin/echo", {"hello"}, OutputTarget::toFile(file), {}});
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(testing::readFile(file), "hello\n");
}

// A new file is the user's alone and never one that stood there before, nor a link's target.
TEST(ProcessRunner, NewOutputFileIsCreatedNewAndPrivate) {
  testing::TempDir dir;
  const auto file = dir / "new.txt";
  ASSERT_TRUE(runProcess({"/bin/echo", {"hello"}, OutputTarget::toNewFile(file), {}}).succeeded());
  EXPECT_EQ(testing::readFile(file), "hello\n");
  // A newly created file gets owner read and write only.
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const auto victim = dir / "victim.txt";
  testing::writeFile(victim, "keep");
  const auto link = dir / "link.txt";
  std::filesystem::create_symlink(victim, link);
  const auto dangling = dir / "dangling.txt";
  std::filesystem::create_symlink(dir / "nowhere.txt", dangling);
  for (const auto& existing : {file, victim, link, dangling}) {
    SCOPED_TRACE(existing);
    EXPECT_THROW(runProcess({"/bin/echo", {"x"}, OutputTarget::toNewFile(existing), {}}),
                 ProcessStartError);
  }
  EXPECT_EQ(testing::readFile(file), "hello\n");
  EXPECT_EQ(testing::readFile(victim), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.txt"));
}

// One megabyte on each stream exceeds a pipe's buffer, so both must be drained while the child
// runs or it would stall writing one of them.
TEST(ProcessRunner, LargeOutputOnBothStreamsDoesNotBlock) {
  const auto result =
      runProcess({"/bin/sh",
                  {"-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2"},
                  OutputTarget::pipe(),
                  OutputTarget::pipe()});
  EXPECT_EQ(result.standardOutput.size(), 1000000u);
  EXPECT_EQ(result.standardError.size(), 1000000u);
}

// Crash signals included: the tool's guard reports them without dying of them itself.
TEST(ProcessRunner, ReportsTheSignalThatEndedTheChild) {
  for (const int signal : {SIGTERM, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal));
    const auto result =
        runProcess({"/bin/sh", {"-c", "kill -" + std::to_string(signal) + " $$"}, {}, {}});
    ASSERT_TRUE(result.terminationSignal);
    EXPECT_EQ(*result.terminationSignal, signal);
    // The exit status follows the shell convention of 128 plus the signal, for example 143 for
    // SIGTERM (15).
    EXPECT_EQ(result.exitStatus, 128 + signal);
    EXPECT_FALSE(result.succeeded());
  }
}

// A tool that writes without end is ended once a stream passes the cap, long before its limit,
// and its run is no success; output of exactly the cap is kept whole.
TEST(ProcessRunner, OutputPastTheCapEndsTheTool) {
  using namespace std::chrono_literals;
  // The cap is handed to the script as the shell variable CAP.
  const std::string cap = std::to_string(kMaxCapturedOutput);
  const struct {
    const char* script;
    bool toError;
    bool tooLong;
  } cases[] = {
      {"exec yes", false, true},
      {"exec yes >&2", true, true},
      {"head -c $((1 + CAP)) /dev/zero; exec sleep 600", false, true},
      {"head -c $CAP /dev/zero", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ProcessRequest request{"/bin/sh",
                           {"-c", std::string("CAP=") + cap + "; " + c.script},
                           OutputTarget::pipe(),
                           OutputTarget::pipe()};
    // The limit is far above what these runs need, so timedOut must stay false and only the cap
    // can end them.
    request.timeLimit = 60s;
    const auto result = runProcess(request);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.outputTooLong, c.tooLong);
    EXPECT_EQ(result.succeeded(), !c.tooLong);
    // Every case captures exactly the cap, so output past it is cut off rather than kept.
    EXPECT_EQ((c.toError ? result.standardError : result.standardOutput).size(),
              kMaxCapturedOutput);
  }
}

TEST(ProcessRunner, StartErrorsAreThrown) {
  testing::TempDir dir;
  EXPECT_THROW(runProcess({dir / "missing-tool", {}, {}, {}}), ProcessStartError);
  // Found and executable, but its exec fails: the error comes back from the started child.
  const auto noInterpreter = dir / "no-interpreter";
  testing::writeFile(noInterpreter, "#!/nonexistent/interpreter\n");
  std::filesystem::permissions(noInterpreter, std::filesystem::perms::owner_all);
  try {
    (void)runProcess({noInterpreter, {}, {}, {}});
    ADD_FAILURE() << "started";
  } catch (const ProcessStartError& error) {
    // The message is "cannot start" followed by the path and the system error text that the child
    // sent back.
    EXPECT_EQ(std::string(error.what()),
              "cannot start " + noInterpreter.string() + ": No such file or directory");
  }
  // An output file in a missing folder also fails as a start error.
  EXPECT_THROW(runProcess({"/bin/echo", {}, OutputTarget::toFile(dir / "no" / "such" / "dir"), {}}),
               ProcessStartError);
}

// A hung tool ends at its limit or on a stop request, with whatever it started; a quick one is
// untouched by a limit.
TEST(ProcessRunner, LimitsEndHungChildrenAndTheirChildren) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    const char* script;
    std::chrono::milliseconds limit;
    bool stopAfter100ms;
    bool timedOut;
    bool stopped;
    bool succeeded;
  };
  // The grandchild case shows that the runner does not wait for its pipe to close, and the
  // closed-pipes case shows that it does not rely on the pipe closing to see a hang.
  const Case cases[] = {
      {"quick tool within its limit", "printf done", 5s, false, false, false, true},
      {"hung tool", "printf started; exec sleep 600", 300ms, false, true, false, false},
      {"grandchild keeps the pipe open", "sleep 120 & printf started; wait", 300ms, false, true,
       false, false},
      {"child closes its pipes but lives on", "exec sleep 600 >/dev/null 2>&1", 300ms, false, true,
       false, false},
      {"stop request", "exec sleep 600", 30s, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    // A std::jthread joins when it is replaced or destroyed, so each stopper has finished before
    // the next case starts.
    std::jthread stopper;
    if (c.stopAfter100ms) {
      stopper = std::jthread([&stop] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
      });
    }
    ProcessRequest request{"/bin/sh", {"-c", c.script}, OutputTarget::pipe(), {}};
    request.timeLimit = c.limit;
    request.stop = stop.get_token();
    const auto started = std::chrono::steady_clock::now();
    const auto result = runProcess(request);
    // Only a run that waited for the tool would take this long.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(result.timedOut, c.timedOut);
    EXPECT_EQ(result.stopped, c.stopped);
    EXPECT_EQ(result.succeeded(), c.succeeded);
    if (c.succeeded) {
      EXPECT_EQ(result.standardOutput, "done");
    }
  }
}

}  // namespace
}  // namespace tarnwell
