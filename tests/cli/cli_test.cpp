// velmora-cli from the outside: usage errors, bad inputs, awkward names, the retry with safe
// settings, cancelling with a signal, and the real-world samples.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/unique_names.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/media.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr uid_t kNobody = 65534;

// The first number of /proc/<pid>/stat after the command name: field 4 is the parent, 5 the group.
bool ReadStat(pid_t pid, pid_t& parent, pid_t& group) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name sits in parentheses and may itself hold spaces or ')', so parsing starts
  // after the last ')'. For example, "123 (a b) S 1 123 ..." yields state S, parent 1 and group
  // 123.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  char state;
  // False when fewer than three fields parse or the process is a zombie ('Z'), so a process that
  // has exited but is not yet reaped counts as gone.
  return std::sscanf(text.c_str() + close + 1, " %c %d %d", &state, &parent, &group) == 3 &&
         state != 'Z';
}

// Every /proc entry whose name starts with a digit from 1 to 9 is taken as a pid; names such as
// "self" or "sys" are skipped.
std::vector<pid_t> Processes() {
  std::vector<pid_t> pids;
  DIR* d = opendir("/proc");
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] >= '1' && e->d_name[0] <= '9') pids.push_back(std::atoi(e->d_name));
  }
  closedir(d);
  return pids;
}

// The process group of the first child of `parent` that leads a group of its own.
pid_t ChildGroup(pid_t parent) {
  // Returns the first match in /proc order. A child leads its own group when its group id equals
  // its pid. 0 means no such child yet, which the signal test reads as "the encoder has not
  // started".
  for (pid_t pid : Processes()) {
    pid_t pp, group;
    if (ReadStat(pid, pp, group) && pp == parent && group == pid) return group;
  }
  return 0;
}

// The live members of a process group, as "pid command" texts.
std::vector<std::string> GroupMembers(pid_t group) {
  std::vector<std::string> members;
  for (pid_t pid : Processes()) {
    pid_t pp, g;
    // Unreadable and zombie entries are skipped, so a group left with only zombies counts as
    // empty.
    if (!ReadStat(pid, pp, g) || g != group) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    members.push_back(std::to_string(pid) + " " + name);
  }
  return members;
}

// No "__XXXXXXXX__" file (a repaired copy or a download) is left in the temporary folder.
bool NoTemporaryFilesLeft(const std::string& folder) {
  std::vector<std::string> left = Listing(folder);
  // rfind with position 0 is a prefix test: only names beginning with "__" count.
  return std::none_of(left.begin(), left.end(),
                      [](const std::string& n) { return n.rfind("__", 0) == 0; });
}

// Each test gets a fresh PrivateHome, and every velmora-cli run takes its environment from it, so
// the log, temporary folder and report path seen by a test are its own.
class Cli : public ::testing::Test {
 protected:
  // velmora-cli in the private home; with `uid`, as that user.
  Command CliCommand(std::vector<std::string> args, std::optional<uid_t> uid = {}) {
    // The program path goes first so the given arguments become argv[1] onward.
    args.insert(args.begin(), CliPath());
    Command command(std::move(args));
    command.environment = home.Environment();
    command.user = uid;
    return command;
  }
  ProcessResult RunCli(std::vector<std::string> args, std::optional<uid_t> uid = {}) {
    return RunProcess(CliCommand(std::move(args), uid));
  }
  // As root, for tests of what binds only ordinary users: `user` becomes nobody and the private
  // home is opened to it. False when nobody cannot run velmora-cli here.
  bool AsOrdinaryUser(std::optional<uid_t>& user) {
    // Only root is switched; an ordinary runner leaves `user` empty and runs velmora-cli as
    // itself.
    if (geteuid() == 0) user = kNobody;
    // --help serves as a probe: when nobody cannot execute the binary, the caller skips instead of
    // failing.
    if (user && RunCli({"--help"}, user).code != 0) return false;
    for (const std::string& folder :
         {home.root().string(), home.HomeDir(), home.ConfigDir(), home.HomeDir() + "/.local",
          home.DataDir(), home.TmpDir()}) {
      // World-writable folders let nobody create its config, data, log and temporary files inside
      // the private home.
      chmod(folder.c_str(), 0777);
    }
    return true;
  }
  PrivateHome home;
};

constexpr const char* kNobodyCannotRun =
    "the build folder is private: the user nobody cannot run velmora-cli here";

// One usage error: the arguments and a text that standard error must contain.
struct UsageCase {
  std::vector<std::string> args;
  const char* message;
};

TEST_F(Cli, UsageErrorsExitWith2AndSayWhatIsWrong) {
  // a.flv never exists; these cases still expect exit 2, not the exit 1 a missing input gives, so
  // each error must be found before any input is opened.
  const UsageCase cases[] = {
      {{}, "no inputs given"},
      {{"--bogus", "a.flv"}, "unknown option --bogus"},
      {{"-f", "XVID", "a.flv"}, "unknown format XVID"},
      {{"-f", "13", "a.flv"}, "unknown format 13"},
      {{"-q", "101", "a.flv"}, "quality must be a whole number from 0 to 100: 101"},
      {{"-q", "-1", "a.flv"}, "quality must be a whole number from 0 to 100: -1"},
      {{"-q", "fifty", "a.flv"}, "quality must be a whole number"},
      {{"a.flv", "-q"}, "option -q needs a value"},
      {{"-o", "/no/such/folder", "a.flv"}, "the output folder /no/such/folder does not exist"},
      {{"-o", "/proc", "a.flv"}, "cannot write into the output folder /proc"},
      {{"-o", "/etc/passwd", "a.flv"}, "the output folder /etc/passwd is not a folder"},
      {{"-j", "two", "a.flv"}, "-j takes a whole number from 0 to 64: two"},
      {{"-j65", "a.flv"}, "-j takes a whole number from 0 to 64: 65"},
      {{"a.flv", "-j"}, "option -j needs a value"},
  };
  for (const UsageCase& c : cases) {
    ProcessResult run = RunCli(c.args);
    // The first argument labels a failing case in the test output.
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(run.code, 2) << shown;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << shown;
    EXPECT_THAT(run.err, HasSubstr("--help")) << shown;
  }
  // Format names in any letter case and Format Ids are accepted.
  for (const char* f : {"mpeg-2", "Mp4", "8"}) {
    // A missing input gives exit 1 rather than 2, which shows the format text itself was accepted.
    ProcessResult run = RunCli({"-f", f, "-o", home / "tmp", home / "missing.flv"});
    EXPECT_EQ(run.code, 1) << f << run.err;
  }
}

TEST_F(Cli, BadInputsAreReportedOneByOneAndTheRunGoesOn) {
  SKIP_WITHOUT_ENCODER();
  TempDir in, out;
  std::string good = in / "good.flv";
  MakeFlv(FlvKind::kSorenson, good, 1);
  std::string whole = ReadBytes(good);
  WriteBytes(in / "empty.flv", "");
  std::filesystem::create_directory(in / "folder.flv");
  // A repeatable byte pattern with no FLV header. For example, i=0 gives 13, and i=1 gives 7932 %
  // 251 = 151.
  std::string noise(4096, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  WriteBytes(in / "noise.flv", noise);
  // The first 100 bytes of a valid file: a header with no frames.
  WriteBytes(in / "truncated.flv", whole.substr(0, 100));  // header, no frames

  // Each bad input paired with the message expected for it on standard error.
  const std::pair<std::string, std::string> bad[] = {
      {in / "empty.flv",
       "Failed to read from file " + in / "empty.flv" +
           "\n\nThe size of this file is 0 bytes. If this file has been downloaded then the "
           "download has failed."},
      {in / "missing.flv",
       "Failed to open file " + in / "missing.flv" + " due to error:\nNo such file or directory"},
      {in / "folder.flv",
       "Failed to open file " + in / "folder.flv" + " due to error:\nIs a directory"},
      {in / "noise.flv", "Failed to convert noise"},
      {in / "truncated.flv", "Failed to convert truncated"},
  };
  std::vector<std::string> args = {"-f", "avi", "-o", out.path()};
  for (const auto& b : bad) args.push_back(b.first);
  // The good input comes last, so it converts only if the run goes on after all five failures.
  args.push_back(good);
  std::map<std::string, std::string> before;
  // Snapshot of every bad input, so the test can check that no failed attempt changed it.
  for (const auto& b : bad) before[b.first] = ReadBytes(b.first);

  ProcessResult run = RunCli(args);
  // Exit 1 whenever any input fails, even though one file converted.
  EXPECT_EQ(run.code, 1);
  for (const auto& b : bad) EXPECT_THAT(run.err, HasSubstr(b.second));
  EXPECT_THAT(run.err, HasSubstr("1 file was converted."));
  // Failed inputs leave no partial output behind.
  EXPECT_THAT(Listing(out.path()), ::testing::ElementsAre("good.avi"));
  for (const auto& b : bad) EXPECT_EQ(ReadBytes(b.first), before[b.first]) << b.first;
  EXPECT_TRUE(NoTemporaryFilesLeft(home.TmpDir()));
}

TEST_F(Cli, UnreadableInputAndUnwritableFolderAsAnOrdinaryUser) {
  SKIP_WITHOUT_ENCODER();
  // Permission bits do not stop root: as root the program runs as nobody for this test.
  std::optional<uid_t> user;
  if (!AsOrdinaryUser(user)) GTEST_SKIP() << kNobodyCannotRun;
  TempDir work;
  // nobody must be able to create the folders' contents inside work.
  chmod(work.path().c_str(), 0777);
  std::string secret = work / "secret.flv", out = work / "out", locked = work / "locked";
  MakeFlv(FlvKind::kSorenson, secret, 1);
  // Mode 0 makes the input unreadable to any user but root.
  chmod(secret.c_str(), 0);
  std::filesystem::create_directory(out);
  chmod(out.c_str(), 0777);
  std::filesystem::create_directory(locked);
  // 0555 lets nobody list the folder but not write into it.
  chmod(locked.c_str(), 0555);

  // An unreadable input is a per-file failure: exit 1 and no output.
  ProcessResult run = RunCli({"-f", "avi", "-o", out, secret}, user);
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("Failed to open file " + secret + " due to error:\nPermission denied"));
  EXPECT_TRUE(Listing(out).empty());

  // Made readable again, so the second run can fail only because of the folder. That failure is a
  // usage error with exit 2.
  chmod(secret.c_str(), 0644);
  run = RunCli({"-f", "avi", "-o", locked, secret}, user);
  EXPECT_EQ(run.code, 2);
  EXPECT_THAT(run.err, HasSubstr("cannot write into the output folder " + locked +
                                 ": Permission denied"));
  EXPECT_TRUE(Listing(locked).empty());
}

TEST_F(Cli, AwkwardNamesConvertAndExistingOutputsAreKept) {
  SKIP_WITHOUT_ENCODER();
  TempDir in, out;
  // Spaces, both quote kinds, a newline, a leading dash, non-ASCII letters, shell metacharacters
  // and extra dots.
  const std::vector<std::string> names = {
      "with space",  "quote\"d 'single'", "new\nline", "-leading dash",
      "naïve ñandú 日本", "$(touch pwned) ; `x` \\ * ?", "dots.in.name"};
  // "--" ends the options, so no input name can be read as one; "AVI" in capitals also exercises
  // case-insensitive format names.
  std::vector<std::string> args = {"-f", "AVI", "-o", out.path(), "--"};
  MakeFlv(FlvKind::kSorenson, in / "src.flv", 1);
  for (const std::string& n : names) {
    std::filesystem::copy_file(in / "src.flv", in / (n + ".flv"));
    args.push_back(in / (n + ".flv"));
  }
  // An earlier result under the first name must survive; the run is expected to write "with
  // space(1).avi" instead.
  WriteBytes(out / "with space.avi", "earlier result");

  ProcessResult run = RunCli(args);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadBytes(out / "with space.avi"), "earlier result");
  std::vector<std::string> expected = {out / "with space(1).avi"};
  // Every other input keeps its stem with ".avi" appended.
  for (size_t i = 1; i < names.size(); ++i) expected.push_back(out / (names[i] + ".avi"));
  for (const std::string& path : expected) {
    // Each output path is printed to standard output on a line of its own.
    EXPECT_THAT(run.out, HasSubstr(path + "\n"));
    ProbedMedia p = Ffprobe(path);
    EXPECT_TRUE(p.ok && p.Of("video") && p.Of("audio")) << path;
  }
  // The command substitution in a name must never run, so no "pwned" appears in the output folder
  // or in the home's tmp.
  EXPECT_FALSE(std::filesystem::exists(out / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(home / "tmp/pwned"));
  // Seven conversions plus the earlier file make 8 entries.
  EXPECT_EQ(Listing(out.path()).size(), names.size() + 1);
}

TEST_F(Cli, MpegFromA15FpsSourceIsRetriedWithSafeSettings) {
  SKIP_WITHOUT_ENCODER();
  std::string input = home / "slow.flv";
  MakeFlv(FlvKind::kSorenson, input, 1.5);
  // The test expects the first MPEG encode of this source to fail and the retry to succeed.
  ProcessResult run = RunCli({"-f", "MPEG", "-o", home / "tmp", input});
  ASSERT_EQ(run.code, 0) << run.err;

  std::string log = home.Log();
  size_t failed = log.find("[redirector] failed with exit code");
  ASSERT_NE(failed, std::string::npos) << log;
  // The first encoder launch logged after the failure is the retry.
  size_t retry = log.find("createprocess", failed);
  ASSERT_NE(retry, std::string::npos);
  // Only that one log line is kept, so options from other launches cannot match.
  std::string second = log.substr(retry, log.find('\n', retry) - retry);
  // The surrounding spaces keep an option from matching a longer value.
  EXPECT_THAT(second, HasSubstr(" -r 25/1 "));
  EXPECT_THAT(second, HasSubstr(" -ac 2 "));
  EXPECT_THAT(second, HasSubstr(" -ar 44100 "));
  // Searching past the first failure: one more would mean the retry failed too.
  EXPECT_EQ(log.find("[redirector] failed", failed + 1), std::string::npos) << "failed twice";

  // The file itself must carry the retry's frame rate, sample rate and channel count.
  ProbedMedia p = Ffprobe(home / "tmp/slow.mpeg");
  ASSERT_TRUE(p.Of("video") && p.Of("audio"));
  EXPECT_EQ(p.Of("video")->frameRate, "25/1");
  EXPECT_EQ(p.Of("audio")->sampleRate, 44100);
  EXPECT_EQ(p.Of("audio")->channels, 2);
}

TEST_F(Cli, ASignalCancelsTheRunAndEndsTheEncodersWholeGroup) {
  SKIP_WITHOUT_ENCODER();
  std::string input = home / "long.flv";
  // A long H.264 input keeps the encoder busy when the signal arrives. Giving it twice below means
  // a second conversion is still queued.
  MakeFlv(FlvKind::kH264, input, 40);
  const std::string before = ReadBytes(input);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir out;
    Process cli(CliCommand({"-f", "AVI", "-o", out.path(), input, input}));
    // Wait until the encoder writes (into the hidden file beside the output), then find its
    // process group.
    std::string output = PartialOutputName(out / "long.avi");
    pid_t group = 0;
    // At most 600 polls of 50 ms, about 30 s. The error_code overload of file_size does not throw
    // while the hidden file is still absent.
    for (int i = 0; i < 600 && !group; ++i) {
      std::error_code ec;
      if (std::filesystem::file_size(output, ec) > 0 && !ec) group = ChildGroup(cli.pid());
      if (!group) std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(group, 0) << "the encoder never started";
    // The clock starts just before the signal, so `took` covers only the cancel.
    auto signalled = std::chrono::steady_clock::now();
    cli.Signal(sig);
    ProcessResult run = cli.Wait();
    // The encoder's group is killed before velmora-cli ends. The cancel wakes every wait at once,
    // so this takes a few milliseconds; the limit only catches a cancel that waits for a tick.
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - signalled);
    std::cout << "cancel by " << strsignal(sig) << ": velmora-cli ended " << took.count()
              << " ms after the signal\n";
    // Stored per signal number in the test report, so the timing of each signal can be followed
    // across runs.
    RecordProperty(std::string("cancel_ms_") + std::to_string(sig), std::to_string(took.count()));
    EXPECT_LT(took, std::chrono::seconds(3));

    // 130 is the exit code expected for any of the four signals.
    EXPECT_EQ(run.code, 130) << run.err;
    EXPECT_THAT(run.err, HasSubstr("No files were converted."));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("Error:"))) << "a cancel is no error";
    // The group may take a moment to be reaped by the system; 5 s only guards against a hang.
    for (int i = 0; i < 100 && !GroupMembers(group).empty(); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_THAT(GroupMembers(group), ::testing::IsEmpty()) << "outlived the cancel";
    EXPECT_THAT(Listing(out.path()), ::testing::IsEmpty()) << run.err;
    // A cancelled run must leave its input unchanged.
    EXPECT_EQ(ReadBytes(input), before);
  }
  EXPECT_TRUE(NoTemporaryFilesLeft(home.TmpDir()));
}

TEST_F(Cli, VersionAndHelp) {
  ProcessResult run = RunCli({"--version"});
  EXPECT_EQ(run.code, 0);
  // VELMORA_VERSION comes from the build, so the printed text must match the built version
  // exactly.
  EXPECT_EQ(run.out, std::string("velmora-cli ") + VELMORA_VERSION + "\n");
  run = RunCli({"--help"});
  EXPECT_EQ(run.code, 0);
  EXPECT_THAT(run.out, HasSubstr("-j N"));
  EXPECT_THAT(run.out, HasSubstr("--version"));
}

// -j 1 (the default) prints what it always printed; -j 2 converts two at a time, begins every
// progress line with its input's name, and ends with the same list, summary and exit code.
TEST_F(Cli, TwoAtATimeEndsLikeOneAfterAnother) {
  SKIP_WITHOUT_ENCODER();
  TempDir in;
  std::vector<std::string> inputs;
  for (const char* name : {"one", "two", "three"}) {
    inputs.push_back(in / (std::string(name) + ".flv"));
    MakeFlv(FlvKind::kSorenson, inputs.back(), 2);
  }
  inputs.push_back(in / "missing.flv");
  // Keyed by the -j text; the empty key holds the run without -j.
  std::map<std::string, std::string> progressOf;
  for (const char* jobs : {"", "1", "2"}) {
    TempDir out;
    std::vector<std::string> args = {"-f", "AVI", "-o", out.path()};
    // The empty text skips -j, so the default is compared against an explicit -j 1.
    if (*jobs) args.insert(args.end(), {"-j", jobs});
    args.insert(args.end(), inputs.begin(), inputs.end());
    ProcessResult run = RunCli(args);
    // Exit 1 in every pass because missing.flv fails.
    EXPECT_EQ(run.code, 1) << jobs << run.err;
    EXPECT_THAT(run.err, HasSubstr("3 files were converted.")) << jobs;
    EXPECT_THAT(run.err, HasSubstr("Failed to open file " + inputs[3])) << jobs;
    // The output paths close standard output, in input order.
    std::string list;
    for (const char* name : {"one", "two", "three"}) list += out / (std::string(name) + ".avi\n");
    // std::min keeps substr in range when standard output is shorter than the expected list.
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), list.size())), list);
    std::string progress = run.out.substr(0, run.out.size() - list.size());
    std::istringstream lines(progress);
    for (std::string line; std::getline(lines, line);) {
      // With -j 2, each progress line starts with its input's stem and a colon.
      if (std::string(jobs) == "2") {
        EXPECT_TRUE(line.starts_with("one: Converting \"one\"") ||
                    line.starts_with("two: Converting \"two\"") ||
                    line.starts_with("three: Converting \"three\"") ||
                    line.starts_with("missing: Converting \"missing\""))
            << line;
      } else {
        EXPECT_TRUE(line.starts_with("Converting \"")) << line;
      }
    }
    progressOf[jobs] = progress;
    // Side by side, every line a task writes into the log names its task.
    if (std::string(jobs) == "2") {
      std::istringstream log(home.Log());
      int encoders = 0;
      for (std::string line; std::getline(log, line);) {
        if (line.find("createprocess") == std::string::npos) continue;
        ++encoders;
        // Four inputs give task numbers 1 to 4.
        EXPECT_TRUE(std::regex_search(line, std::regex(" - \\[task [1-4]\\] "))) << line;
      }
      // At least one encoder per existing input; the missing one starts none, and a retry could
      // add more.
      EXPECT_GE(encoders, 3) << home.Log();
    }
  }
  // Without -j and with -j 1 the tasks start and end in the same order on lines of their own
  // (how many progress lines come between depends on the encoder's timing).
  auto startsAndEnds = [](const std::string& text) {
    std::string kept;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("  0%  ") != std::string::npos || line.find("  done  ") != std::string::npos) {
        kept += std::regex_replace(line, std::regex("Time elapsed: [0-9:]+"), "") + "\n";
      }
    }
    return kept;
  };
  EXPECT_EQ(startsAndEnds(progressOf[""]), startsAndEnds(progressOf["1"]));
}

TEST_F(Cli, ASignalStopsEveryEncoderOfABatchAtOnce) {
  SKIP_WITHOUT_ENCODER();
  std::vector<std::string> inputs;
  for (const char* name : {"a", "b", "c"}) {
    inputs.push_back(home / (std::string(name) + ".flv"));
    MakeFlv(FlvKind::kH264, inputs.back(), 30);
  }
  TempDir out;
  // With -j 2 and three inputs, only a and b should be encoding when the signal comes.
  std::vector<std::string> args = {"-j", "2", "-f", "AVI", "-o", out.path()};
  args.insert(args.end(), inputs.begin(), inputs.end());
  Process cli(CliCommand(args));
  // Wait until both encoders write (into the hidden files beside the outputs).
  bool both = false;
  for (int i = 0; i < 600 && !both; ++i) {
    std::error_code e1, e2;
    both = std::filesystem::file_size(PartialOutputName(out / "a.avi"), e1) > 0 && !e1 &&
           std::filesystem::file_size(PartialOutputName(out / "b.avi"), e2) > 0 && !e2;
    if (!both) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(both) << "the two encoders never started";
  std::vector<pid_t> groups;
  // Every child of velmora-cli that leads its own process group is taken as one encoder.
  for (pid_t pid : Processes()) {
    pid_t parent, group;
    if (ReadStat(pid, parent, group) && parent == cli.pid() && group == pid) groups.push_back(pid);
  }
  EXPECT_EQ(groups.size(), 2u) << "encoders running";
  cli.Signal(SIGINT);
  ProcessResult run = cli.Wait();
  EXPECT_EQ(run.code, 130) << run.err;
  EXPECT_THAT(run.err, HasSubstr("No files were converted."));
  for (pid_t group : groups) {
    for (int i = 0; i < 100 && !GroupMembers(group).empty(); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_THAT(GroupMembers(group), ::testing::IsEmpty()) << "outlived the cancel";
  }
  EXPECT_THAT(Listing(out.path()), ::testing::IsEmpty());
  // No progress line begins with "c: ", so the third input never started.
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("c: "))) << "the third input started";
  EXPECT_TRUE(NoTemporaryFilesLeft(home.TmpDir()));
}

TEST_F(Cli, AnOrdinaryFailureIsSaidAndNeverReportedAsACrash) {
  // No thread can start under a limit of one process: the run cannot begin. Limits do not bind
  // root, so as root the program runs as nobody.
  std::optional<uid_t> user;
  if (!AsOrdinaryUser(user)) GTEST_SKIP() << kNobodyCannotRun;
  std::string input = home.TmpDir() + "/clip.flv";
  // Three bytes are enough: the test expects the run to stop before the input is read.
  WriteBytes(input, "FLV");
  Command command = CliCommand({"-f", "AVI", "-o", home.TmpDir(), input}, user);
  // prlimit runs velmora-cli with a process limit of 1, so no thread can be created.
  command.argv.insert(command.argv.begin(), {"/usr/bin/prlimit", "--nproc=1"});
  ProcessResult run = RunProcess(command);
  EXPECT_EQ(run.code, 1) << run.err;
  // Standard error must be exactly one line with the system's message.
  EXPECT_EQ(run.err, "velmora-cli: Resource temporarily unavailable\n");
  // An ordinary failure must write no crash report.
  EXPECT_FALSE(FileExists(home.ReportPath()));
}

// The real-world samples: what each becomes in AVI, MP4 and MP3.
struct SampleCase {
  const char* file;
  const char* format;
  // Whether exit 0 and exactly one output are expected.
  bool converts;
  bool video, audio;  // streams of the result
  // Shown in the trace so a failure names the case.
  const char* why;
  const char* cause = nullptr;  // the line under "Failed to convert NAME" when it fails
};

// Each sample is tried in AVI, MP4 and MP3; only the first row of a file gives the reason.
const SampleCase kSamples[] = {
    {"red5_NAPNAP_vp6f_454x340_mp3.flv", "AVI", true, true, true, "On2 VP6 decodes"},
    {"red5_NAPNAP_vp6f_454x340_mp3.flv", "MP4", true, true, true, ""},
    {"red5_NAPNAP_vp6f_454x340_mp3.flv", "MP3", true, false, true, ""},
    {"mimetype_flv1_96x54_mp3.flv", "AVI", true, true, true, "tiny picture"},
    {"mimetype_flv1_96x54_mp3.flv", "MP4", true, true, true, ""},
    {"mimetype_flv1_96x54_mp3.flv", "MP3", true, false, true, ""},
    {"hachoir_breakdance_flv1_mp3_TRUNCATED.flv", "AVI", true, true, true,
     "the part that exists is converted"},
    {"hachoir_breakdance_flv1_mp3_TRUNCATED.flv", "MP4", true, true, true, ""},
    {"hachoir_breakdance_flv1_mp3_TRUNCATED.flv", "MP3", true, false, true, ""},
    {"padenot_short_h264_aac.flv", "AVI", true, true, true, "wide H.264"},
    {"padenot_short_h264_aac.flv", "MP4", true, true, true, ""},
    {"padenot_short_h264_aac.flv", "MP3", true, false, true, ""},
    {"gnash_sound1_CWS_v6_adpcm.swf", "AVI", true, false, true,
     "compressed Flash movie with sound only: repaired, then its sound converted"},
    {"gnash_sound1_CWS_v6_adpcm.swf", "MP4", true, false, true, ""},
    {"gnash_sound1_CWS_v6_adpcm.swf", "MP3", true, false, true, ""},
    {"ruffle_deblocking_CWS_h263_2streams.swf", "AVI", true, true, false,
     "compressed Flash movie with video only"},
    {"ruffle_deblocking_CWS_h263_2streams.swf", "MP4", true, true, false, ""},
    {"ruffle_deblocking_CWS_h263_2streams.swf", "MP3", false, false, false,
     "no sound at all: nothing to put in an MP3, the Flash notice is shown",
     "The input has no sound, and this format holds only sound."},
};

TEST_F(Cli, RealWorldSamplesConvertOrFailCleanly) {
  SKIP_WITHOUT_ENCODER();
  SKIP_WITHOUT_SAMPLES();
  TempDir in;
  for (const SampleCase& c : kSamples) {
    SCOPED_TRACE(std::string(c.file) + " to " + c.format + ": " + c.why);
    std::string copy = in / c.file;
    // One copy per file, reused for its three formats; samples are never converted in place.
    if (!std::filesystem::exists(copy)) std::filesystem::copy_file(SamplePath(c.file), copy);
    const std::string before = ReadBytes(copy);
    TempDir out;
    ProcessResult run = RunCli({"-f", c.format, "-o", out.path(), copy});
    // A conversion, whether it succeeds or fails, must never alter its input.
    EXPECT_EQ(ReadBytes(copy), before);
    // The stem is the name used in "Failed to convert NAME".
    std::string name = std::filesystem::path(c.file).stem();
    if (!c.converts) {
      EXPECT_EQ(run.code, 1);
      // The expected text is the cause line followed by the SWF notice.
      EXPECT_THAT(run.err, HasSubstr("Failed to convert " + name + "\n" + c.cause +
                                     "\n\nThis is an SWF file."));
      EXPECT_TRUE(Listing(out.path()).empty());
      continue;
    }
    ASSERT_EQ(run.code, 0) << run.err;
    // Exactly one file is written, so its streams can be probed.
    ASSERT_EQ(Listing(out.path()).size(), 1u);
    ProbedMedia p = Ffprobe(out / Listing(out.path())[0]);
    EXPECT_EQ(p.Of("video") != nullptr, c.video);
    EXPECT_EQ(p.Of("audio") != nullptr, c.audio);
  }
}

}  // namespace
