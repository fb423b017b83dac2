// What only the POSIX layer has to show: keys read from a real pseudo-terminal, symbolic links,
// the exact bytes of profile writes, and the way processes end. Native only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "unit_support.h"

namespace {

using unit::TempDir;

// ---- Console keys on a pseudo-terminal -----------------------------------------------------

constexpr int kAnyCodeAbove255 = -1000;

// A single write may take only part of the bytes, so the loop goes on from the first byte not yet
// taken. The first call that writes nothing or fails gives false; an empty string gives true
// without any write.
bool WriteAll(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// Waits until the terminal behind master is in raw mode (a key wait has begun).
bool WaitForRawMode(int master) {
  // With a sleep of 1 ms after each failed attempt, the wait lasts at least 3 seconds before it
  // gives up.
  for (int attempt = 0; attempt < 3000; ++attempt) {
    termios mode;
    // The master side reports the settings the child makes on its own side. Line mode (ICANON)
    // being off is taken as the sign that a key wait has begun.
    if (tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Reads one line from the pipe, waiting at most a few seconds.
bool ReadReport(int descriptor, std::string* line) {
  line->clear();
  // Reading one byte at a time takes nothing beyond the line end, so the next report stays in the
  // pipe for the next call.
  for (;;) {
    pollfd waiting = {descriptor, POLLIN, 0};
    // The 5000 ms hold for each byte, not for the whole line.
    if (poll(&waiting, 1, 5000) <= 0) return false;
    char character;
    // A read of 0 bytes means that no process holds the write end any more, so a child that ended
    // early gives false here instead of a full timeout.
    if (read(descriptor, &character, 1) != 1) return false;
    if (character == '\n') return true;
    *line += character;
  }
}

// Called in the child only. It leaves with _exit, which runs no exit handlers and flushes none of
// the output buffers copied from the test process.
void Report(int descriptor, const std::string& line) {
  const std::string text = line + "\n";
  if (!WriteAll(descriptor, text)) _exit(2);
}

// Compares the local, input and output flags and the two settings that govern a read outside line
// mode, VMIN and VTIME. Control flags and speeds are not compared.
bool SameMode(const termios& left, const termios& right) {
  return left.c_lflag == right.c_lflag && left.c_iflag == right.c_iflag &&
         left.c_oflag == right.c_oflag && left.c_cc[VMIN] == right.c_cc[VMIN] &&
         left.c_cc[VTIME] == right.c_cc[VTIME];
}

// A child process on a new pseudo-terminal as its controlling terminal. Bytes in typedBefore
// reach the terminal before the first key wait; typedDuring once that wait has switched the
// terminal to raw mode. The child reads keyCount keys and reports each code, then whether its
// terminal mode is the one it had before.
struct KeySession {
  // Holds fewer codes than were asked for when a report fails to come, so callers check the size
  // before they index it.
  std::vector<int> keys;
  // Stays false on every early return and whenever the final report is missing.
  bool modeRestored = false;
};

KeySession ReadKeysOnTerminal(const std::string& typedBefore, const std::string& typedDuring,
                              int keyCount) {
  KeySession session;
  // The reports pipe carries text lines from child to parent; the go pipe carries the single byte
  // that lets the child start reading keys. Pipes keep both apart from what the terminal itself
  // echoes or prints.
  int reports[2];
  int go[2];
  if (pipe(reports) != 0 || pipe(go) != 0) {
    ADD_FAILURE() << "no pipes";
    return session;
  }
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return session;
  }
  if (child == 0) {
    close(reports[0]);
    close(go[1]);
    // The mode is taken before the go byte is awaited, and so before any key wait could have
    // altered it.
    termios before;
    if (tcgetattr(STDIN_FILENO, &before) != 0) _exit(3);
    char start;
    // Blocks until the parent has put typedBefore into the terminal; without this, the first key
    // wait could begin before those bytes arrive.
    if (read(go[0], &start, 1) != 1) _exit(4);
    for (int index = 0; index < keyCount; ++index) {
      Report(reports[1], std::to_string(platform::ReadConsoleKey()));
    }
    termios after;
    if (tcgetattr(STDIN_FILENO, &after) != 0) _exit(5);
    Report(reports[1], SameMode(before, after) ? "restored" : "changed");
    _exit(0);
  }

  // The parent must give up its own copy of the write end, or ReadReport would never see the end
  // of the pipe after the child has ended.
  close(reports[1]);
  close(go[0]);
  // The terminal is still in line mode here, so a "k" without a line end sits in an unfinished
  // line when the first key wait begins.
  EXPECT_TRUE(WriteAll(master, typedBefore));
  // Gives the typed bytes time to reach the child's side before the go byte starts the key wait.
  if (!typedBefore.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(WriteAll(go[1], "g"));
  // The order matters: in the usual line mode, byte 3 would raise SIGINT, byte 0x13 would stop the
  // output and "\r" would be turned into "\n" before the child could read them as keys.
  if (!typedDuring.empty()) {
    EXPECT_TRUE(WaitForRawMode(master)) << "the key wait never switched to raw mode";
    EXPECT_TRUE(WriteAll(master, typedDuring));
  }
  std::string line;
  // Stops at the first report that does not come. A report such as "27" becomes the code 27.
  for (int index = 0; index < keyCount && ReadReport(reports[0], &line); ++index) {
    session.keys.push_back(std::stoi(line));
  }
  // The mode report follows the last key code, so it can be read only after all keyCount codes
  // have been taken.
  session.modeRestored = ReadReport(reports[0], &line) && line == "restored";

  // After a timeout the child may still be waiting for a key, and waitpid would then block
  // forever. A child that has already ended keeps its process id until waitpid collects it, so the
  // signal cannot reach another process.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(reports[0]);
  close(go[1]);
  close(master);
  return session;
}

struct KeyCase {
  const char* description;
  std::string typedBefore;
  std::string typedDuring;
  std::vector<int> expected;  // kAnyCodeAbove255 stands for one code above 255
};

TEST(PosixConsoleKey, KeysFromTheTerminalGiveTheirCodes) {
  // The "x" after an escape sequence shows that the whole sequence was used up. For "\x1b[15~x"
  // the two codes must be one above 255 and then 120; if the sequence were cut short, a leftover
  // such as "5" or "~" would come second.
  const KeyCase cases[] = {
      {"lone ESC", "", "\x1b", {27}},
      {"Enter", "", "\r", {13}},
      {"Ctrl+C is a key, no signal", "", "\x03", {3}},
      {"Ctrl+S and Ctrl+Q are keys", "", "\x13\x11", {0x13, 0x11}},
      {"cursor key is one key", "", "\x1b[Ax", {kAnyCodeAbove255, 'x'}},
      {"editing key with parameters", "", "\x1b[15~x", {kAnyCodeAbove255, 'x'}},
      {"function key SS3", "", "\x1bOPx", {kAnyCodeAbove255, 'x'}},
      {"ESC then a letter are two keys", "", "\x1bx", {27, 'x'}},
      {"key typed before the wait", "k", "", {'k'}},
  };
  for (const KeyCase& keyCase : cases) {
    SCOPED_TRACE(keyCase.description);
    // The number of expected codes is also the number of keys the child reads, so a row with too
    // many expected codes runs into the timeout.
    const KeySession session = ReadKeysOnTerminal(keyCase.typedBefore, keyCase.typedDuring,
                                                  static_cast<int>(keyCase.expected.size()));
    // Must end the test on a mismatch, because the loop below uses the same index for both
    // vectors.
    ASSERT_EQ(session.keys.size(), keyCase.expected.size());
    for (std::size_t index = 0; index < session.keys.size(); ++index) {
      if (keyCase.expected[index] == kAnyCodeAbove255) {
        EXPECT_GT(session.keys[index], 255) << "key " << index;
      } else {
        EXPECT_EQ(session.keys[index], keyCase.expected[index]) << "key " << index;
      }
    }
    EXPECT_TRUE(session.modeRestored);
  }
}

TEST(PosixConsoleKey, DifferentEscapeSequencesGiveDifferentCodes) {
  // Both sequences arrive in one write, so the first key wait must leave the second sequence for
  // the next one. The codes themselves are not fixed, only that they differ.
  const KeySession session = ReadKeysOnTerminal("", "\x1b[A\x1b[B", 2);
  ASSERT_EQ(session.keys.size(), 2u);
  EXPECT_NE(session.keys[0], session.keys[1]);
}

// Two things must hold together: the terminal gets its mode back, and the process still dies of
// the very signal it was sent.
TEST(PosixConsoleKey, SignalDuringTheWaitLeavesTheTerminalInItsFormerMode) {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signalNumber);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Should the wait return instead of the signal ending the process, the exit below makes
      // WIFSIGNALED false in the parent.
      platform::ReadConsoleKey();
      _exit(0);
    }
    // A signal sent before raw mode is on would end the child with the terminal never changed, and
    // the test would prove nothing.
    ASSERT_TRUE(WaitForRawMode(master));
    kill(child, signalNumber);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    // The master is still open, so the settings can be read after the child has gone.
    termios mode;
    ASSERT_EQ(tcgetattr(master, &mode), 0);
    // No earlier mode was saved here. Line mode, echo and signal keys are on in a new
    // pseudo-terminal, so these three flags stand for the former mode.
    EXPECT_NE(mode.c_lflag & ICANON, 0u);
    EXPECT_NE(mode.c_lflag & ECHO, 0u);
    EXPECT_NE(mode.c_lflag & ISIG, 0u);
    close(master);
  }
}

TEST(PosixConsoleKey, WithoutATerminalTheWaitEndsAtOnce) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A forked child leads no process group, so setsid succeeds and puts it in a new session.
    setsid();  // no controlling terminal any more
    // The result travels in the exit status, since a failed expectation inside the child would not
    // be counted in the test process.
    _exit(platform::ReadConsoleKey() == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- Symbolic links ------------------------------------------------------------------------

TEST(PosixLinks, ListingMarksLinksAndRemoveLinkKeepsTheTarget) {
  TempDir dir;
  unit::WriteFileBytes(dir.Join("target/inside.txt"), "kept");
  unit::WriteFileBytes(dir.Join("file.txt"), "kept too");
  unit::MakeDirectories(dir.Join("list"));
  ASSERT_EQ(symlink(dir.Join("target").c_str(), dir.Join("list/to_dir").c_str()), 0);
  ASSERT_EQ(symlink(dir.Join("file.txt").c_str(), dir.Join("list/to_file").c_str()), 0);

  std::vector<std::pair<std::string, unsigned>> entries;
  // The pattern also has to list names without a dot, such as "to_dir".
  const std::string pattern = dir.Join("list/*.*");
  platform::ListingEntry entry;
  platform::ListingHandle listing = platform::OpenListing(pattern.c_str(), &entry);
  ASSERT_NE(listing, nullptr);
  while (platform::NextListingEntry(listing, &entry))
    entries.emplace_back(entry.name, entry.attributes);
  platform::CloseListing(listing);
  ASSERT_EQ(entries.size(), 3u);  // "..", then the two links
  // Skips the ".." entry; the map then makes the order of the two links irrelevant.
  std::map<std::string, unsigned> links(entries.begin() + 1, entries.end());
  EXPECT_EQ(links["to_dir"], platform::kAttributeLink | platform::kAttributeDirectory);
  EXPECT_EQ(links["to_file"], platform::kAttributeLink);

  // For RemoveLink, 0 means that nothing was removed; the links below must give a nonzero result.
  EXPECT_EQ(platform::RemoveLink(dir.Join("file.txt").c_str()), 0);  // not a link
  EXPECT_TRUE(unit::PathExists(dir.Join("file.txt")));
  for (const char* name : {"list/to_dir", "list/to_file"}) {
    EXPECT_NE(platform::RemoveLink(dir.Join(name).c_str()), 0) << name;
    EXPECT_FALSE(unit::PathExists(dir.Join(name))) << name;
  }
  // The file inside the linked directory must survive too, which shows that removing "to_dir" did
  // not reach through the link.
  EXPECT_EQ(unit::ReadFileBytes(dir.Join("target/inside.txt")), "kept");
  EXPECT_EQ(unit::ReadFileBytes(dir.Join("file.txt")), "kept too");
}

TEST(PosixListing, OnlyTheAllEntriesPatternIsAccepted) {
  TempDir dir;
  platform::ListingEntry entry;
  // A bare directory, "*" and "*.txt" are all refused with a null handle, so there is no listing
  // to close.
  for (const std::string& pattern : {dir.path(), dir.Join("*"), dir.Join("*.txt")}) {
    EXPECT_EQ(platform::OpenListing(pattern.c_str(), &entry), nullptr) << pattern;
  }
}

// ---- Profile writes, byte for byte ---------------------------------------------------------

struct ProfileBytes {
  const char* description;
  const char* before;  // nullptr: no file
  const char* section;
  const char* key;
  const char* value;
  // The complete expected file, so a change to any other byte fails the case as well.
  const char* after;
};

TEST(PosixProfile, WriteChangesOnlyTheLineOfItsKey) {
  // The first row shows several rules at once: "a" and "K" match "[A]" and "k" regardless of case,
  // the file's own spelling "k" stays, the blanks around "=" and after the old value go, and the
  // line keeps its "\r\n" while its neighbours keep "\n".
  const ProfileBytes cases[] = {
      {"replace keeps other lines and their line ends", "; note\n[A]\nk = old \r\nother=1\n", "a",
       "K", "new", "; note\n[A]\nk=new\r\nother=1\n"},
      {"first of two equal keys is replaced", "[A]\r\nk=1\r\nk=2\r\n", "A", "k", "3",
       "[A]\r\nk=3\r\nk=2\r\n"},
      {"key added after the section's last line", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "k", "v",
       "[A]\r\nx=1\r\nk=v\r\n\r\n[B]\r\ny=2\r\n"},
      {"key added to a section holding only its header", "[A]\r\n[B]\r\n", "A", "k", "v",
       "[A]\r\nk=v\r\n[B]\r\n"},
      {"section added at the end", "[A]\r\nx=1\r\n", "B", "k", "v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"last line without its line end", "[A]\r\nx=1", "A", "k", "v", "[A]\r\nx=1\r\nk=v\r\n"},
      {"lines that are neither kept as they are", "junk line\r\n[A]\r\n  odd  \r\n", "A", "k", "v",
       "junk line\r\n[A]\r\n  odd  \r\nk=v\r\n"},
      {"file created", nullptr, "Valdconf", "Use_Net", "YES", "[Valdconf]\r\nUse_Net=YES\r\n"},
  };
  for (const ProfileBytes& profile : cases) {
    SCOPED_TRACE(profile.description);
    TempDir dir;
    const std::string path = dir.Join("valdconf.ini");
    if (profile.before != nullptr) unit::WriteFileBytes(path, profile.before);
    ASSERT_NE(
        platform::WriteProfileString(profile.section, profile.key, profile.value, path.c_str()), 0);
    EXPECT_EQ(unit::ReadFileBytes(path), profile.after);
    // Only the profile may remain, so a write that works through a helper file has to clear it
    // away.
    EXPECT_EQ(unit::DirectoryNames(dir.path()), std::vector<std::string>{"valdconf.ini"});
  }
}

TEST(PosixProfile, ReadOnlyFileIsNotWrittenAndTheModeIsKept) {
  TempDir dir;
  const std::string path = dir.Join("valdconf.ini");
  unit::WriteFileBytes(path, "[A]\r\nk=1\r\n");
  // The write that follows must leave exactly this mode on the file, even if it puts a new file in
  // place of the old one.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_NE(platform::WriteProfileString("A", "k", "2", path.c_str()), 0);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The mask drops the file type bits and keeps the permission and special bits.
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  unit::SetReadOnly(path);
  EXPECT_EQ(platform::WriteProfileString("A", "k", "3", path.c_str()), 0);
  // The value is still 2 from the first write, so the refused write changed nothing.
  EXPECT_EQ(unit::ReadFileBytes(path), "[A]\r\nk=2\r\n");
}

TEST(PosixProfile, QuotedValueIsReadWithoutItsQuotes) {
  TempDir dir;
  const std::string path = dir.Join("valdconf.ini");
  unit::WriteFileBytes(path, "[A]\r\nq=\"quoted value\"\r\nhalf=\"open\r\n");
  char buffer[20];
  // The result is the length without the terminating null: "quoted value" has 12 characters.
  EXPECT_EQ(platform::ReadProfileString("A", "q", "", buffer, sizeof buffer, path.c_str()), 12);
  EXPECT_STREQ(buffer, "quoted value");
  // An opening quote without a closing one belongs to the value, which gives 5 characters.
  EXPECT_EQ(platform::ReadProfileString("A", "half", "", buffer, sizeof buffer, path.c_str()), 5);
  EXPECT_STREQ(buffer, "\"open");
}

// A profile path whose last component is a symbolic link, to a file outside or to nothing: a
// read gives the default and a write fails, and neither the link nor what it names changes.
TEST(PosixProfile, LinkIsNeitherReadNorWritten) {
  // Holds the very key that is read below, so following the link would return "4.1.0" instead of
  // the default.
  const std::string outsideBytes = "[VorLink]\r\nVersion=4.1.0\r\n[Valdconf]\r\ntimeout=30\r\n";
  const struct {
    const char* description;
    bool targetExists;
    const char* pathName;  // how the profile is named: the link's name or another case of it
  } cases[] = {
      {"link to a file outside", true, "valdconf.ini"},
      {"link to a file outside, named in capitals", true, "VALDCONF.INI"},
      {"dangling link", false, "valdconf.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    TempDir dir;
    TempDir outside;
    const std::string target = outside.Join("target.ini");
    if (c.targetExists) unit::WriteFileBytes(target, outsideBytes);
    const std::string link = dir.Join("valdconf.ini");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string path = dir.Join(c.pathName);

    char buffer[20];
    EXPECT_EQ(platform::ReadProfileString("VorLink", "Version", "dflt", buffer, sizeof buffer,
                                          path.c_str()),
              4);
    EXPECT_STREQ(buffer, "dflt");
    // The first write would change an existing key and the second would add a section, so both
    // ways of altering the target are tried.
    EXPECT_EQ(platform::WriteProfileString("VorLink", "Version", "empty", path.c_str()), 0);
    EXPECT_EQ(platform::WriteProfileString("Added", "key", "value", path.c_str()), 0);

    struct stat status;
    // lstat looks at the link itself, where stat would report on its target.
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    char pointsAt[4096];
    const ssize_t length = readlink(link.c_str(), pointsAt, sizeof pointsAt);
    ASSERT_GT(length, 0);
    // readlink adds no terminating null, so the string is built from the returned length.
    EXPECT_EQ(std::string(pointsAt, static_cast<std::size_t>(length)), target);
    if (c.targetExists) {
      EXPECT_EQ(unit::ReadFileBytes(target), outsideBytes);
    } else {
      // Opening a dangling link for writing could create the file it names, so the target must
      // still be absent.
      EXPECT_FALSE(unit::PathExists(target));
    }
    EXPECT_EQ(unit::DirectoryNames(outside.path()),
              c.targetExists ? std::vector<std::string>{"target.ini"} : std::vector<std::string>{});
    EXPECT_EQ(unit::DirectoryNames(dir.path()), std::vector<std::string>{"valdconf.ini"});
  }
}

// ---- Processes -----------------------------------------------------------------------------

TEST(PosixProcess, SignalEndingTheChildAndPathsThatAreNotSearched) {
  const char* const killsItself[] = {"sh", "-c", "kill -TERM $$", nullptr};
  // A child ended by a signal is reported the way a shell does it: SIGTERM is 15, so the result is
  // 143.
  EXPECT_EQ(platform::RunProgramAndWait("/bin/sh", killsItself), 128 + SIGTERM);

  // A bare name is a path relative to the working directory, never looked up along PATH.
  const char* const bare[] = {"sh", "-c", "exit 0", nullptr};
  // The same arguments with "/bin/sh" would run and give 0; -1 means that the program could not be
  // started.
  EXPECT_EQ(platform::RunProgramAndWait("sh", bare), -1);

  TempDir dir;
  const std::string notExecutable = dir.Join("tool");
  // The text would be a working script that ends with 0, so the -1 below shows that it was not
  // run.
  unit::WriteFileBytes(notExecutable, "#!/bin/sh\nexit 0\n");
  const char* const arguments[] = {"tool", nullptr};
  EXPECT_EQ(platform::RunProgramAndWait(notExecutable.c_str(), arguments), -1);
}

TEST(PosixProcess, OutputSoFarComesBeforeTheChildsOutput) {
  TempDir dir;
  const std::string outputPath = dir.Join("output.txt");
  // The redirection of standard output happens in a child, so the test process keeps its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Standard output is a file, so nothing is flushed after each text.
    if (std::freopen(outputPath.c_str(), "wb", stdout) == nullptr) _exit(2);
    platform::WriteConsoleText("%s", "parent first;");
    const char* const arguments[] = {"sh", "-c", "printf 'child second'", nullptr};
    // The pending text must be flushed before the program starts. Otherwise it would reach the
    // file only at the fflush below, giving "child secondparent first;".
    const int code = platform::RunProgramAndWait("/bin/sh", arguments);
    // _exit does not flush the output buffers, so this has to be done by hand.
    std::fflush(stdout);
    _exit(code == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(unit::ReadFileBytes(outputPath), "parent first;child second");
}

}  // namespace
