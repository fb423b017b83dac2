// Holds the POSIX layer's profile functions against the Windows ones (Wine's
// GetPrivateProfileStringA and WritePrivateProfileStringA): the same fixture files in two fresh
// directories, the same script of reads and writes run by the native profile_script in one and
// by the Windows profile_script.exe under Wine in the other, and every printed result compared.
// Afterwards the final reads run again in a fresh process of each, so that what a write left
// in the file (not in a process's cache) is what is compared. Where a write puts a line and
// which line ends it uses is each implementation's own business; what reads give must agree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "targets.h"

namespace {

using namespace std::string_literals;

struct ProcessResult {
  int exitCode = -1;
  std::string output;
};

// Runs a program (looked up along PATH when it has no slash) in workingDirectory with
// standard output captured, and waits for it.
ProcessResult RunCaptured(const std::vector<std::string>& command,
                          const std::string& workingDirectory) {
  ProcessResult result;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    setenv("WINEDEBUG", "-all", 1);
    std::vector<char*> arguments;
    for (const std::string& argument : command)
      arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  if (child < 0) {
    close(pipeEnds[0]);
    return result;
  }
  char block[4096];
  for (ssize_t got; (got = read(pipeEnds[0], block, sizeof block)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.output.append(block, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Output lines; the Windows C runtime writes "\n" as "\r\n" to standard output.
std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlprofile.XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream file(path_ + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }

 private:
  std::string path_;
};

struct FixtureFile {
  const char* name;
  std::string bytes;  // may hold NUL bytes
};

// One script line (see profile_script) and the result the system needs, or nullptr where the
// system relies on nothing and only the two implementations must agree.
struct Step {
  const char* line;
  const char* expected;
};

struct Scenario {
  std::vector<FixtureFile> fixtures;
  std::vector<Step> steps;       // run once, in order
  std::vector<Step> finalReads;  // after the steps, and again in a fresh process
};

std::string ScriptText(const std::vector<Step>& steps) {
  std::string text;
  for (const Step& step : steps) text += std::string(step.line) + "\n";
  return text;
}

// Every profile file of a directory with its bytes, for the report of a disagreement.
std::string FileListing(const ScratchDirectory& directory) {
  std::string listing;
  for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ini") == 0) {
      listing += "--- " + name + "\n" + directory.Read(name) + "\n";
    }
  }
  return listing;
}

// Compares against Wine: registered on the Windows target only.
class DifferentialProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::UseTheCasesWinePrefix();
    windowsScript_ = std::string(VLUPDATE_WINDOWS_BIN) + "/profile_script.exe";
    if (access(windowsScript_.c_str(), R_OK) != 0) {
      GTEST_SKIP() << "the Windows build's " << windowsScript_
                   << " is missing: build the Windows target first";
    }
    nativeScript_ = std::string(VLUPDATE_NATIVE_BIN) + "/profile_script";
    ASSERT_EQ(access(nativeScript_.c_str(), X_OK), 0) << nativeScript_ << " is not built";
  }

  // Runs steps in both directories and checks every result line.
  void RunAndCompare(const char* phase, const std::vector<Step>& steps,
                     const ScratchDirectory& native, const ScratchDirectory& windows) {
    native.Write("script.txt", ScriptText(steps));
    windows.Write("script.txt", ScriptText(steps));
    const ProcessResult nativeRun = RunCaptured({nativeScript_, "script.txt"}, native.path());
    const ProcessResult windowsRun =
        RunCaptured({"wine", windowsScript_, "script.txt"}, windows.path());
    ASSERT_EQ(nativeRun.exitCode, 0) << phase << ": native profile_script failed";
    ASSERT_EQ(windowsRun.exitCode, 0) << phase << ": profile_script.exe under Wine failed";
    const std::vector<std::string> nativeLines = OutputLines(nativeRun.output);
    const std::vector<std::string> windowsLines = OutputLines(windowsRun.output);
    ASSERT_EQ(nativeLines.size(), steps.size()) << phase << ", native:\n" << nativeRun.output;
    ASSERT_EQ(windowsLines.size(), steps.size()) << phase << ", Wine:\n" << windowsRun.output;
    for (std::size_t index = 0; index < steps.size(); ++index) {
      const Step& step = steps[index];
      EXPECT_EQ(nativeLines[index], windowsLines[index])
          << phase << ": POSIX and Wine disagree on \"" << step.line << "\"";
      if (step.expected != nullptr) {
        EXPECT_EQ(windowsLines[index], step.expected) << phase << ", Wine: \"" << step.line << "\"";
        EXPECT_EQ(nativeLines[index], step.expected) << phase << ", POSIX: \"" << step.line << "\"";
      }
    }
    if (HasFailure()) {
      ADD_FAILURE() << "files after " << phase << "\nPOSIX:\n"
                    << FileListing(native) << "Wine:\n"
                    << FileListing(windows);
    }
  }

  void Check(const Scenario& scenario) {
    ScratchDirectory native;
    ScratchDirectory windows;
    ASSERT_FALSE(native.path().empty());
    ASSERT_FALSE(windows.path().empty());
    for (const FixtureFile& fixture : scenario.fixtures) {
      native.Write(fixture.name, fixture.bytes);
      windows.Write(fixture.name, fixture.bytes);
    }
    std::vector<Step> script = scenario.steps;
    script.insert(script.end(), scenario.finalReads.begin(), scenario.finalReads.end());
    RunAndCompare("the script", script, native, windows);
    if (HasFailure()) return;
    RunAndCompare("the read-back", scenario.finalReads, native, windows);
  }

 private:
  std::string nativeScript_;
  std::string windowsScript_;
};

// What the program relies on: names without regard to case, values cut to the buffer,
// defaults for what is missing, and writes that replace, add and create while keeping the
// rest. Fixtures with both line ends, as packages may carry either.
[[maybe_unused]] const bool kComparesAgainstWine =
    e2e::OnlyOn(e2e::TargetKind::kWindows, "DifferentialProfileTest.*");

TEST_F(DifferentialProfileTest, ReadsAndWritesAsTheProgramReliesOnThem) {
  Check({
      {
          {"base.ini",
           "[VorLink]\r\nVersion=3.10.2\r\n\r\n[Valdconf]\r\ntimeout=30\r\nUse_Net=NO\r\n"
           "Other=keep me\r\n[Third]\r\nalpha=1\r\n"},
          {"capital.ini", "[VORLINK]\nVERSION=CAPS-1\n"},
          {"long.ini",
           "[vorlink]\nversion=1234567890123456789012345\nexact=1234567890123456789\n"
           "twenty=12345678901234567890\nempty=\n"},
          {"valdconf.ini", "[VorLink]\r\nVersion=2.0\r\n[Valdconf]\r\ntimeout=30\r\n"},
      },
      {
          {"read|VorLink|Version||20|base.ini", "6|3.10.2"},
          {"read|vorlink|VERSION||20|base.ini", "6|3.10.2"},
          {"read|Vorlink|version||20|capital.ini", "6|CAPS-1"},
          {"read|VorLink|Version||20|long.ini", "19|1234567890123456789"},
          {"read|VorLink|exact||20|long.ini", "19|1234567890123456789"},
          {"read|VorLink|twenty||20|long.ini", "19|1234567890123456789"},
          {"read|VorLink|Version||4|base.ini", "3|3.1"},
          {"read|VorLink|empty||20|long.ini", "0|"},
          {"read|VorLink|empty|dflt|20|long.ini", "0|"},
          {"read|VorLink|Version||20|missing.ini", "0|"},
          {"read|VorLink|Version|dflt|20|missing.ini", "4|dflt"},
          {"read|Nowhere|Version||20|base.ini", "0|"},
          {"read|Nowhere|Version|dflt|20|base.ini", "4|dflt"},
          {"read|VorLink|Nothing||20|base.ini", "0|"},
          {"read|VorLink|Nothing|dflt|20|base.ini", "4|dflt"},
          {"read|Third|Version||20|base.ini", "0|"},
          // Replace (names in another case), add a key, add a section, create a file.
          {"write|Vorlink|version|empty|base.ini", "1"},
          {"write|Valdconf|timeout|0|base.ini", "1"},
          {"write|Valdconf|Added|new key|base.ini", "1"},
          {"write|Fresh|first|one|base.ini", "1"},
          {"write|Valdconf|Use_Net|YES|created.ini", "1"},
          {"write|VALDCONF|use_net|NO|created.ini", "1"},
          {"write|Vorlink|version|12345678901234567890123|capital.ini", "1"},
          // A file named in another letter case is the same file.
          {"write|Vorlink|version|empty|VALDCONF.INI", "1"},
      },
      {
          {"read|VorLink|Version||20|base.ini", "5|empty"},
          {"read|Valdconf|timeout||20|base.ini", "1|0"},
          {"read|Valdconf|Use_Net||20|base.ini", "2|NO"},
          {"read|Valdconf|Other||20|base.ini", "7|keep me"},
          {"read|Valdconf|Added||20|base.ini", "7|new key"},
          {"read|fresh|FIRST||20|base.ini", "3|one"},
          {"read|Third|alpha||20|base.ini", "1|1"},
          {"read|Valdconf|Use_Net||20|created.ini", "2|NO"},
          {"read|VorLink|Version||20|created.ini", "0|"},
          {"read|VorLink|Version||20|capital.ini", "19|1234567890123456789"},
          {"read|VorLink|Version||30|capital.ini", "23|12345678901234567890123"},
          {"read|VorLink|Version||20|long.ini", "19|1234567890123456789"},
          {"read|VorLink|Version||20|valdconf.ini", "5|empty"},
          {"read|Valdconf|timeout||20|VALDCONF.INI", "2|30"},
      },
  });
}

// Blanks around section names, key names and values, in the file and in the arguments: the
// program relies on none of this, but both implementations must read the same files alike.
TEST_F(DifferentialProfileTest, BlanksAroundNamesAndValues) {
  Check({
      {
          {"blanks.ini",
           "  [ Spaced Section ]  \r\n  key one  =  value one  \r\ntab\t=\ttabbed\t\r\n"
           "[Plain]\r\n lead=x\r\ntrail =y\r\ninner=a  b\r\n"},
      },
      {
          {"read|Spaced Section|key one||40|blanks.ini", nullptr},
          {"read| Spaced Section |key one||40|blanks.ini", nullptr},
          {"read|Spaced Section| key one ||40|blanks.ini", nullptr},
          {"read|Spaced Section|tab||40|blanks.ini", nullptr},
          {"read|Plain|lead||40|blanks.ini", nullptr},
          {"read|Plain|trail||40|blanks.ini", nullptr},
          {"read|Plain|inner||40|blanks.ini", nullptr},
          {"read|Plain|inner||3|blanks.ini", nullptr},
          {"write|Plain|  padded key  |  padded value  |blanks.ini", nullptr},
          {"write| Spaced Section |added|z|blanks.ini", nullptr},
          {"write|Plain|trail|  y2  |blanks.ini", nullptr},
      },
      {
          {"read|Plain|padded key||40|blanks.ini", nullptr},
          {"read|Plain|  padded key  ||40|blanks.ini", nullptr},
          {"read|Spaced Section|added||40|blanks.ini", nullptr},
          {"read| Spaced Section |added||40|blanks.ini", nullptr},
          {"read|Spaced Section|key one||40|blanks.ini", nullptr},
          {"read|Plain|trail||40|blanks.ini", nullptr},
          {"read|Plain|lead||40|blanks.ini", nullptr},
      },
  });
}

// Line ends of a lone carriage return (as old Macintosh editors leave them), and the other
// orders of the two characters: each character ends a line. The package's own keys must read
// from such a file, and writes into it must keep every key readable.
TEST_F(DifferentialProfileTest, CarriageReturnsAloneEndLines) {
  Check({
      {
          {"cr.ini",
           "[VorLink]\rVersion=3.10.2\r\r[Valdconf]\rtimeout=30\rUse_Net=NO\r[Third]\ralpha=1"},
          {"mixed.ini", "[VorLink]\n\rVersion=4.0\n\r[Valdconf]\rtimeout=5\r\n\r\nk=a\rb\n"},
      },
      {
          {"read|VorLink|Version||20|cr.ini", "6|3.10.2"},
          {"read|Valdconf|timeout||20|cr.ini", "2|30"},
          {"read|Valdconf|Use_Net||20|cr.ini", "2|NO"},
          {"read|Third|alpha||20|cr.ini", "1|1"},
          {"read|VorLink|Version||20|mixed.ini", "3|4.0"},
          {"read|Valdconf|timeout||20|mixed.ini", "1|5"},
          {"read|Valdconf|k||20|mixed.ini", nullptr},
          {"read|Valdconf|b|dflt|20|mixed.ini", nullptr},
          {"write|Vorlink|version|empty|cr.ini", "1"},
          {"write|Valdconf|timeout|0|cr.ini", "1"},
          {"write|Valdconf|Added|new key|cr.ini", "1"},
          {"write|Third|beta|2|cr.ini", "1"},
          {"write|Fresh|first|one|cr.ini", "1"},
          {"write|Valdconf|b|c|mixed.ini", nullptr},
      },
      {
          {"read|VorLink|Version||20|cr.ini", "5|empty"},
          {"read|Valdconf|timeout||20|cr.ini", "1|0"},
          {"read|Valdconf|Use_Net||20|cr.ini", "2|NO"},
          {"read|Valdconf|Added||20|cr.ini", "7|new key"},
          {"read|Third|alpha||20|cr.ini", "1|1"},
          {"read|Third|beta||20|cr.ini", "1|2"},
          {"read|Fresh|first||20|cr.ini", "3|one"},
          {"read|Valdconf|b||20|mixed.ini", nullptr},
          {"read|Valdconf|k||20|mixed.ini", nullptr},
          {"read|VorLink|Version||20|mixed.ini", "3|4.0"},
      },
  });
}

// A file that begins with a UTF-8 byte-order mark: the mark does not hide the first section,
// values are given in the ANSI code page (Windows-1252 here; characters it lacks and malformed
// bytes as "?"), names are matched in it, writes keep the mark and write UTF-8.
TEST_F(DifferentialProfileTest, Utf8ByteOrderMark) {
  Check({
      {
          {"mark.ini",
           "\xEF\xBB\xBF[VorLink]\r\nVersion=4.1.0\r\n[Valdconf]\r\ntimeout=30\r\n"
           "Name=Caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\x80 \xC2\x81\r\n"
           "Bad=a\xC3x\xE0\x80\x80y\xF0\x9F\x98\x80z\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF\xFF\r\n"
           "[Secti\xC3\xB3n]\r\nclave=\xC3\xB1\r\n"},
          {"markfirst.ini", "\xEF\xBB\xBFVersion=1\r\n[VorLink]\nVersion=2\n"},
          {"twomarks.ini", "\xEF\xBB\xBF\xEF\xBB\xBF[VorLink]\r\nVersion=3\r\n"},
          {"markonly.ini", "\xEF\xBB\xBF"},
          // Without the mark the same bytes are Windows-1252 text, given as they are.
          {"nomark.ini", "[VorLink]\r\nVersion=Caf\xC3\xA9\r\n[Secti\xF3n]\r\nclave=x\r\n"},
      },
      {
          {"read|VorLink|Version||20|mark.ini", "5|4.1.0"},
          {"read|vorlink|version||4|mark.ini", "3|4.1"},
          {"read|Valdconf|timeout||20|mark.ini", "2|30"},
          {"read|Valdconf|Name||40|mark.ini", "10|Caf\xE9 \x80 ? \x81"},
          {"read|Valdconf|Name||5|mark.ini", "4|Caf\xE9"},
          {"read|Valdconf|Bad||40|mark.ini", nullptr},
          {"read|Secti\xF3n|clave||20|mark.ini", "1|\xF1"},
          {"read|SECTI\xD3N|clave|dflt|20|mark.ini", nullptr},
          {"read|Secti\xC3\xB3n|clave|dflt|20|mark.ini", nullptr},
          {"read|VorLink|Version||20|markfirst.ini", "1|2"},
          {"read||Version||20|markfirst.ini", nullptr},
          {"read|VorLink|Version|dflt|20|twomarks.ini", nullptr},
          {"read|VorLink|Version||20|nomark.ini", "5|Caf\xC3\xA9"},
          {"read|Secti\xF3n|clave||20|nomark.ini", "1|x"},
          {"write|Vorlink|version|empty|mark.ini", "1"},
          {"write|Valdconf|timeout|0|mark.ini", "1"},
          {"write|Valdconf|Use_Net|YES|mark.ini", "1"},
          {"write|Valdconf|Name|\xE9\x80\x81\x8D\xFF|mark.ini", "1"},
          {"write|Secti\xF3n|\xD1|\xF1|mark.ini", "1"},
          {"write|Nuevo \xC9|k|v\xE9|mark.ini", "1"},
          {"write|VorLink|Version|2.0|markonly.ini", "1"},
          {"write|VorLink|Version|2.0|twomarks.ini", "1"},
      },
      {
          {"read|VorLink|Version||20|mark.ini", "5|empty"},
          {"read|Valdconf|timeout||20|mark.ini", "1|0"},
          {"read|Valdconf|Use_Net||20|mark.ini", "3|YES"},
          {"read|Valdconf|Name||20|mark.ini", "5|\xE9\x80\x81\x8D\xFF"},
          {"read|Valdconf|Bad||40|mark.ini", nullptr},
          {"read|Secti\xF3n|clave||20|mark.ini", "1|\xF1"},
          {"read|Secti\xF3n|\xD1||20|mark.ini", "1|\xF1"},
          {"read|Nuevo \xC9|K||20|mark.ini", "2|v\xE9"},
          {"read|VorLink|Version||20|markonly.ini", "3|2.0"},
          {"read|VorLink|Version||20|twomarks.ini", nullptr},
      },
  });
}

// NUL bytes: a name or value ends at its first one, wherever it stands in the line.
TEST_F(DifferentialProfileTest, NulBytesEndNamesAndValues) {
  Check({
      {
          {"nulbytes.ini",
           "[VorLink]\r\nVersion=\0"
           "4.1.0\r\nOther=x\0y\r\ncut\0off=v\r\n\0lead=w\r\n"
           "spaced = \0 z\r\n[Valdconf\0junk]\r\ntimeout=30\r\n[Third]\0after\r\nk=1\r\n"
           "\0[Fourth]\r\nm=2\r\n[Fifth]\0]\r\nn=3\r\n[ \0Sixth]\r\no=4\r\n"s},
          {"nulversion.ini", "[VorLink]\r\nVersion=4.1\0.0\r\n"s},
      },
      {
          {"read|VorLink|Version|dflt|20|nulbytes.ini", "0|"},
          {"read|VorLink|Version||20|nulversion.ini", "3|4.1"},
          {"read|VorLink|Other||20|nulbytes.ini", nullptr},
          {"read|VorLink|cut||20|nulbytes.ini", nullptr},
          {"read|VorLink|off|dflt|20|nulbytes.ini", nullptr},
          {"read|VorLink|lead|dflt|20|nulbytes.ini", nullptr},
          {"read|VorLink||dflt|20|nulbytes.ini", nullptr},
          {"read|VorLink|spaced|dflt|20|nulbytes.ini", nullptr},
          {"read|Valdconf|timeout||20|nulbytes.ini", nullptr},
          {"read|Third|k|dflt|20|nulbytes.ini", nullptr},
          {"read|Fourth|m|dflt|20|nulbytes.ini", nullptr},
          {"read|Third|m|dflt|20|nulbytes.ini", nullptr},
          {"read|Fifth]|n|dflt|20|nulbytes.ini", nullptr},
          {"read|Fifth|n|dflt|20|nulbytes.ini", nullptr},
          {"read|Sixth|o|dflt|20|nulbytes.ini", nullptr},
          {"read||o|dflt|20|nulbytes.ini", nullptr},
          {"write|Vorlink|version|empty|nulbytes.ini", "1"},
          {"write|VorLink|cut|replaced|nulbytes.ini", nullptr},
          {"write|Valdconf|timeout|0|nulbytes.ini", nullptr},
          {"write|Third|added|a|nulbytes.ini", nullptr},
          {"write|Vorlink|version|empty|nulversion.ini", "1"},
      },
      {
          {"read|VorLink|Version||20|nulbytes.ini", "5|empty"},
          {"read|VorLink|Version||20|nulversion.ini", "5|empty"},
          {"read|VorLink|Other||20|nulbytes.ini", nullptr},
          {"read|VorLink|cut||20|nulbytes.ini", nullptr},
          {"read|VorLink|lead|dflt|20|nulbytes.ini", nullptr},
          {"read|Valdconf|timeout||20|nulbytes.ini", nullptr},
          {"read|Third|k|dflt|20|nulbytes.ini", nullptr},
          {"read|Third|m|dflt|20|nulbytes.ini", nullptr},
          {"read|Third|added|dflt|20|nulbytes.ini", nullptr},
          {"read|Fifth]|n|dflt|20|nulbytes.ini", nullptr},
      },
  });
}

// Lines before the first section header are the section with the empty name, which shadows a
// header "[]"; a line without "=" names a key without a value, which reads as missing and
// which a write of that key gives a value.
TEST_F(DifferentialProfileTest, LeadingLinesAndKeysWithoutValue) {
  Check({
      {
          {"lead.ini", ";comment\r\nk=before\r\n[]\r\nk=empty header\r\n[S]\r\nbare\r\nbare=v\r\n"},
          {"header.ini", "\r\n[]\r\nk=v\r\n[S]\r\nj=w\r\n"},
      },
      {
          {"read||k|dflt|20|lead.ini", nullptr},
          {"read| |k|dflt|20|lead.ini", nullptr},
          {"read||;comment|dflt|20|lead.ini", nullptr},
          {"read|S|bare|dflt|20|lead.ini", nullptr},
          {"read||k|dflt|20|header.ini", nullptr},
          {"write|S|bare|set|lead.ini", "1"},
          {"write||k|again|lead.ini", "1"},
          {"write||new|n|header.ini", "1"},
          {"write||k|created|created.ini", "1"},
      },
      {
          {"read|S|bare|dflt|20|lead.ini", "3|set"},
          {"read||k|dflt|20|lead.ini", "5|again"},
          {"read||new|dflt|20|header.ini", "1|n"},
          {"read|S|j|dflt|20|header.ini", "1|w"},
          {"read||k|dflt|20|created.ini", "7|created"},
      },
  });
}

}  // namespace
