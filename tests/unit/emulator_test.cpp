// The stand-in partition library, loaded and called the way the program does it: its file
// operations over a local directory, listings and their find records, letter case and the name
// index, the drive part, the journal, the injected failures, the crashes and what a crash leaves
// of a file being written, and the breaches it records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "partition/vald_library.h"
#include "platform/platform.h"
#include "text_lines.h"
#include "unit_support.h"

namespace {

using unit::StandInPartition;

// Each byte follows from its place, and the pattern repeats only after 251 bytes, which does not
// divide the block size. With blocks of 9216 bytes the first starts with 3 and the second with
// (9216 * 7 + 3) % 251 = 8, so blocks swapped, repeated or written at the wrong place change the
// content a test compares.
std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

// Reads a partition file through the library, block by block, to its end.
std::string ReadPartitionFile(const char* path) {
  // GoogleTest's ASSERT macros need a function that returns void, so a failed open is only
  // recorded here and the function still runs on to its return.
  const int handle = ValdFileOpen(path, "r");
  EXPECT_NE(handle, 0) << path;
  std::string content;
  std::vector<char> block(kValdBlockSize);
  // A read that gives 0 or less ends the loop, so a failed read looks like the end of the file and
  // shows up as content that is too short. A file of 9316 bytes takes three reads: 9216, 100 and
  // then 0.
  for (int placed; (placed = ValdFileRead(block.data(), 1, kValdBlockSize, handle)) > 0;) {
    content.append(block.data(), static_cast<std::size_t>(placed));
  }
  EXPECT_EQ(ValdFileClose(handle), 0);
  return content;
}

// The whole content goes out in one write call, whatever its size. The ASSERT leaves only this
// helper when the open fails, and the calling test goes on, so its later checks must still hold
// the result.
void WritePartitionFile(const char* path, const std::string& content) {
  const int handle = ValdFileOpen(path, "w");
  ASSERT_NE(handle, 0) << path;
  const int count = static_cast<int>(content.size());
  // Empty content makes no write call at all: opening with "w" and closing is what creates or
  // empties the file.
  if (count > 0) {
    EXPECT_EQ(ValdFileWrite(content.data(), 1, count, handle), count);
  }
  EXPECT_EQ(ValdFileClose(handle), 0);
}

// The names a listing gives, in its order.
std::vector<std::string> ListPartition(const char* pattern) {
  std::vector<std::string> names;
  ValdFindRecord record;
  // A find-first that fails gives an empty list, so a directory with no entries, a missing one and
  // an injected failure look the same to the caller. Tests that must tell that the call failed use
  // ValdFindFirst themselves.
  if (ValdFindFirst(pattern, 0, &record) == -1) return names;
  do {
    // The first name comes with the find-first itself, hence the name is taken before the first
    // ValdFindNext. The limit of 100 names keeps a listing that never ends from hanging the test.
    names.push_back(FindRecordName(record));
  } while (ValdFindNext(&record) == 0 && names.size() < 100);
  return names;
}

using Lines = std::vector<std::string>;

// The content is one full block and 100 bytes more, so both a full and a partial block are written
// and read back. The journal must hold one line for each call in call order, including the last
// read, which asked for 9216 bytes and got 0.
TEST(StandInFiles, WrittenBlocksReadBackWithEveryCallJournaled) {
  StandInPartition partition;
  const std::string content = PatternBytes(kValdBlockSize + 100);

  const int handle = ValdFileOpen("\\DATA.BIN", "w");
  ASSERT_EQ(handle, 1);
  EXPECT_EQ(ValdFileWrite(content.data(), 1, kValdBlockSize, handle), kValdBlockSize);
  EXPECT_EQ(ValdFileWrite(content.data() + kValdBlockSize, 1, 100, handle), 100);
  EXPECT_EQ(ValdFileClose(handle), 0);
  // The bytes are read from the local disk before the library reads them, so a fault that its
  // write and its read share could not cancel itself out.
  EXPECT_EQ(unit::ReadFileBytes(partition.File("DATA.BIN")), content);

  EXPECT_EQ(ReadPartitionFile("\\DATA.BIN"), content);
  EXPECT_EQ(partition.JournalLines(), (Lines{
                                          "ValdFileOpen\t\\DATA.BIN\tw\t-> 1",
                                          "ValdFileWrite\t9216\t1\t-> 9216",
                                          "ValdFileWrite\t100\t1\t-> 100",
                                          "ValdFileClose\t1\t-> 0",
                                          "ValdFileOpen\t\\DATA.BIN\tr\t-> 1",
                                          "ValdFileRead\t9216\t1\t-> 9216",
                                          "ValdFileRead\t9216\t1\t-> 100",
                                          "ValdFileRead\t9216\t1\t-> 0",
                                          "ValdFileClose\t1\t-> 0",
                                      }));
}

// The steps lean on one another: the delete names the file as the rename left it, and the listing
// then finds just the two directories A and B. ValdPrepare comes after the listing because in
// "wipe" mode it would remove both.
TEST(StandInFiles, JournalLinesOfTheOtherOperations) {
  StandInPartition partition("", "wipe");
  unit::WriteFileBytes(partition.File("A/OLD.TXT"), "x");

  EXPECT_EQ(ValdMakeDir("\\B"), 0);
  EXPECT_EQ(ValdFileRename("\\A\\OLD.TXT", "new.txt"), 0);
  EXPECT_EQ(ValdFileDelete("\\A\\new.txt"), 0);
  ValdFindRecord record;
  EXPECT_EQ(ValdFindFirst("\\*.*", 0, &record), 0);
  EXPECT_EQ(ValdFindNext(&record), 0);
  // The program only needs a value other than 0 at the end of a listing; the journal line below
  // holds the exact value, 1, and that no name follows it.
  EXPECT_NE(ValdFindNext(&record), 0);
  EXPECT_EQ(ValdPrepare(), 0);
  EXPECT_EQ(ValdOpen(), 1);

  EXPECT_EQ(partition.JournalLines(), (Lines{
                                          "ValdMakeDir\t\\B\t-> 0",
                                          "ValdFileRename\t\\A\\OLD.TXT\tnew.txt\t-> 0",
                                          "ValdFileDelete\t\\A\\new.txt\t-> 0",
                                          "ValdFindFirst\t\\*.*\t0\t-> 0\tA",
                                          "ValdFindNext\t-> 0\tB",
                                          "ValdFindNext\t-> 1",
                                          "ValdPrepare\t-> 0",
                                          "ValdOpen\t-> 1",
                                      }));
  // Calls() gives the same calls in the same order, but without their results and the names found,
  // and with spaces where the journal has tabs.
  EXPECT_EQ(partition.Calls(), (Lines{"ValdMakeDir \\B", "ValdFileRename \\A\\OLD.TXT new.txt",
                                      "ValdFileDelete \\A\\new.txt", "ValdFindFirst \\*.* 0",
                                      "ValdFindNext", "ValdFindNext", "ValdPrepare", "ValdOpen"}));
}

// The new content is 3 bytes and the old one 20, so a file overwritten without being cut first
// would keep a tail of the old text and fail the comparison.
TEST(StandInFiles, WriteModeReplacesAFileAndCreatesAMissingOne) {
  StandInPartition partition;
  unit::WriteFileBytes(partition.File("OLD.TXT"), "a longer old content");

  WritePartitionFile("\\OLD.TXT", "new");
  WritePartitionFile("\\EMPTY.TXT", "");

  EXPECT_EQ(unit::ReadFileBytes(partition.File("OLD.TXT")), "new");
  EXPECT_EQ(unit::ReadFileBytes(partition.File("EMPTY.TXT")), "");
}

TEST(StandInFiles, OpenFailsWithHandleZero) {
  StandInPartition partition;
  unit::MakeDirectories(partition.File("DIR"));
  unit::WriteFileBytes(partition.File("FILE.TXT"), "x");
  // The root's own file, named through the root's parent.
  const std::string root = partition.root();
  // For a root whose last part is R this gives \..\R\FILE.TXT, a path that leads back to a file
  // that exists. The open can therefore fail only because the path climbs above the root, not
  // because nothing is there.
  const std::string throughParent =
      "\\..\\" + root.substr(root.find_last_of("/\\") + 1) + "\\FILE.TXT";

  const struct {
    const char* path;
    const char* mode;
  } cases[] = {
      {"\\MISSING.TXT", "r"},  // nothing to read
      {"\\DIR", "r"},          // a directory is no file
      {"\\DIR", "w"},
      {"\\NODIR\\NEW.TXT", "w"},     // its directory is missing
      {"\\FILE.TXT\\NEW.TXT", "w"},  // a file is no directory
      {"\\FILE.TXT", "a"},           // modes are "r" and "w" only
      {"\\FILE.TXT", "rw"},
      {throughParent.c_str(), "r"},  // never above the root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.mode);
    EXPECT_EQ(ValdFileOpen(c.path, c.mode), 0);
  }
  // The refused opens must also leave no trace: no new file or directory, and FILE.TXT not emptied
  // by a call with a mode that is not accepted.
  EXPECT_EQ(unit::DirectoryNames(partition.root()), (Lines{"DIR", "FILE.TXT"}));
  EXPECT_EQ(unit::ReadFileBytes(partition.File("FILE.TXT")), "x");
}

TEST(StandInFiles, DeleteRemovesAFileOnly) {
  StandInPartition partition;
  unit::WriteFileBytes(partition.File("A/F.TXT"), "x");

  EXPECT_EQ(ValdFileDelete("\\A\\F.TXT"), 0);
  EXPECT_FALSE(unit::PathExists(partition.File("A/F.TXT")));
  EXPECT_EQ(ValdFileDelete("\\A\\F.TXT"), -1);
  // The directory is empty by now, so it is refused for being a directory and not for what it
  // holds.
  EXPECT_EQ(ValdFileDelete("\\A"), -1);
  EXPECT_TRUE(unit::PathExists(partition.File("A")));
}

// ValdFileRename takes a full path first and then a bare name, which is placed in the directory of
// the old file. One rename succeeds, and the refused ones must then change neither the names nor
// the contents.
TEST(StandInFiles, RenameGivesABareNameInTheSameDirectory) {
  StandInPartition partition;
  unit::WriteFileBytes(partition.File("A/valdconf.txt"), "new config");
  unit::WriteFileBytes(partition.File("A/TAKEN.TXT"), "taken");

  EXPECT_EQ(ValdFileRename("\\A\\valdconf.txt", "valdconf.ini"), 0);
  EXPECT_EQ(unit::DirectoryNames(partition.File("A")), (Lines{"TAKEN.TXT", "valdconf.ini"}));
  EXPECT_EQ(unit::ReadFileBytes(partition.File("A/valdconf.ini")), "new config");

  const struct {
    const char* path;
    const char* newName;
  } refused[] = {
      {"\\A\\valdconf.ini", "taken.txt"},  // a file of that name exists, in any case
      {"\\A\\valdconf.ini", "B\\X.TXT"},   // not a bare name
      {"\\A\\MISSING.TXT", "OTHER.TXT"},   // nothing to rename
      {"\\A", "B"},                        // a directory is no file
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.path) + " " + r.newName);
    EXPECT_EQ(ValdFileRename(r.path, r.newName), -1);
  }
  EXPECT_EQ(unit::DirectoryNames(partition.root()), (Lines{"A"}));
  // The refusal of taken.txt matters most on a disk that tells letter case apart: there the rename
  // would succeed and leave two files whose names differ only in case.
  EXPECT_EQ(unit::DirectoryNames(partition.File("A")), (Lines{"TAKEN.TXT", "valdconf.ini"}));
  EXPECT_EQ(unit::ReadFileBytes(partition.File("A/TAKEN.TXT")), "taken");
}

TEST(StandInFiles, MakeDirAcceptsAnExistingDirectory) {
  StandInPartition partition;
  unit::WriteFileBytes(partition.File("FILE"), "x");

  EXPECT_EQ(ValdMakeDir("\\A"), 0);
  EXPECT_EQ(ValdMakeDir("\\A\\B"), 0);
  EXPECT_EQ(ValdMakeDir("\\A\\B"), 0);
  EXPECT_EQ(ValdMakeDir("\\X\\Y"), -1);  // its parent is missing
  EXPECT_EQ(ValdMakeDir("\\FILE"), -1);  // a file holds the name
  // X is not in the list: a missing parent makes the call fail, and the parent is not created on
  // the way.
  EXPECT_EQ(unit::DirectoryNames(partition.root()), (Lines{"A", "FILE"}));
  EXPECT_EQ(unit::DirectoryNames(partition.File("A")), (Lines{"B"}));
}

// Each path below is spelled in another case than the name on disk. The library has to find the
// existing entry and use its spelling, because on a disk that tells case apart the path taken
// literally would miss the file or make a second one beside it.
TEST(StandInNames, LetterCaseIsIgnoredAndExistingNamesKeepTheirCase) {
  StandInPartition partition;
  unit::WriteFileBytes(partition.File("Sub/Config.Ini"), "old");

  EXPECT_EQ(ReadPartitionFile("\\SUB\\CONFIG.INI"), "old");
  WritePartitionFile("\\sub\\config.ini", "replaced");
  WritePartitionFile("\\SUB\\NewFile.TXT", "new");
  EXPECT_EQ(ValdMakeDir("\\SUB"), 0);
  EXPECT_EQ(ValdMakeDir("\\sub\\Inner"), 0);
  EXPECT_EQ(ValdFileRename("\\SUB\\NEWFILE.TXT", "Renamed.txt"), 0);

  // Writing through \sub and making \SUB must both have gone to the existing Sub, so the root
  // still has a single entry.
  EXPECT_EQ(unit::DirectoryNames(partition.root()), (Lines{"Sub"}));
  EXPECT_EQ(unit::DirectoryNames(partition.File("Sub")),
            (Lines{"Config.Ini", "Inner", "Renamed.txt"}));
  EXPECT_EQ(unit::ReadFileBytes(partition.File("Sub/Config.Ini")), "replaced");
  EXPECT_EQ(ListPartition("\\SUB\\*.*"), (Lines{"Config.Ini", "Inner", "Renamed.txt"}));

  EXPECT_EQ(ValdFileDelete("\\SUB\\renamed.TXT"), 0);
  EXPECT_EQ(unit::DirectoryNames(partition.File("Sub")), (Lines{"Config.Ini", "Inner"}));
}

// The library looks a directory's names up in an index of its own once it has looked in it:
// every change the library itself makes must show at once, in any letter case.
TEST(StandInNames, TheLibrarysOwnChangesShowAtOnceInAnyCase) {
  StandInPartition partition;
  WritePartitionFile("\\VALDCONF.INI", "old");
  EXPECT_EQ(ValdMakeDir("\\Dir"), 0);
  EXPECT_EQ(ValdMakeDir("\\DIR"), 0) << "the directory made just now exists";
  WritePartitionFile("\\dir\\Made.Txt", "made");
  EXPECT_EQ(ReadPartitionFile("\\DIR\\MADE.TXT"), "made");
  WritePartitionFile("\\DIR\\made.txt", "replaced");
  // Three spellings of the name were used, and the first one written, Made.Txt, is the one that
  // stays on disk.
  EXPECT_EQ(unit::DirectoryNames(partition.File("Dir")), (Lines{"Made.Txt"}));
  EXPECT_EQ(unit::ReadFileBytes(partition.File("Dir/Made.Txt")), "replaced");

  // A renamed file is found by its new name only, which is then taken.
  EXPECT_EQ(ValdFileRename("\\dir\\MADE.txt", "Renamed.Bin"), 0);
  EXPECT_EQ(ValdFileOpen("\\Dir\\Made.Txt", "r"), 0);
  EXPECT_EQ(ReadPartitionFile("\\DIR\\RENAMED.BIN"), "replaced");
  WritePartitionFile("\\Dir\\Other.Bin", "other");
  // The new name differs from the taken one only in case and is refused all the same, so Other.Bin
  // keeps its name in the listing below.
  EXPECT_EQ(ValdFileRename("\\Dir\\Other.Bin", "renamed.bin"), -1);
  EXPECT_EQ(ListPartition("\\DIR\\*.*"), (Lines{"Other.Bin", "Renamed.Bin"}));

  // A deleted name is free at once, and made anew as written.
  EXPECT_EQ(ValdFileDelete("\\dir\\renamed.BIN"), 0);
  EXPECT_EQ(ValdFileOpen("\\Dir\\Renamed.Bin", "r"), 0);
  // The index must have dropped the old spelling with the delete. If it had kept it, this write
  // would bring back Renamed.Bin instead of creating RENAMED.BIN.
  WritePartitionFile("\\Dir\\RENAMED.BIN", "anew");
  EXPECT_EQ(unit::DirectoryNames(partition.File("Dir")), (Lines{"Other.Bin", "RENAMED.BIN"}));

  // The commit's order: the old configuration deleted, the pending one renamed onto its name.
  WritePartitionFile("\\VALDCONF.TXT", "new");
  // The delete has to come first, since a rename onto a name that exists is refused, as
  // renamed.bin showed above.
  EXPECT_EQ(ValdFileDelete("\\valdconf.ini"), 0);
  EXPECT_EQ(ValdFileRename("\\valdconf.txt", "valdconf.ini"), 0);
  EXPECT_EQ(ReadPartitionFile("\\VALDCONF.INI"), "new");
  EXPECT_EQ(ValdFileOpen("\\VALDCONF.TXT", "r"), 0);
  // The listing comes from the library and the next line reads the disk, so the index and the
  // directory are held to the same state. The name is in lower case because the rename gave it
  // that way.
  EXPECT_EQ(ListPartition("\\*.*"), (Lines{"Dir", "valdconf.ini"}));
  EXPECT_EQ(unit::DirectoryNames(partition.root()), (Lines{"Dir", "valdconf.ini"}));
}

// A wide tree: every directory keeps its own names, however many others were looked in since.
TEST(StandInNames, EachOfManyDirectoriesKeepsItsNames) {
  StandInPartition partition;
  const std::vector<std::string> directories = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
  for (const std::string& d : directories) {
    ASSERT_EQ(ValdMakeDir(("\\" + d).c_str()), 0);
    // The content starts with the letter of its directory, so a name resolved in the wrong
    // directory shows at once: AONE.BIN is expected from A, where B would give BONE.BIN.
    WritePartitionFile(("\\" + d + "\\ONE.BIN").c_str(), d + "ONE.BIN");
    WritePartitionFile(("\\" + d + "\\Two.Bin").c_str(), d + "Two.Bin");
  }
  for (const std::string& d : directories) {
    // Turns the directory's letter into its lower-case form, so that A is reached as \a.
    const std::string lower = "\\" + std::string(1, static_cast<char>(d[0] - 'A' + 'a'));
    EXPECT_EQ(ReadPartitionFile((lower + "\\one.bin").c_str()), d + "ONE.BIN");
    WritePartitionFile((lower + "\\TWO.BIN").c_str(), "replaced");
    // If the stored spelling Two.Bin were lost, the write to TWO.BIN would leave a third file on a
    // disk that tells case apart.
    EXPECT_EQ(unit::DirectoryNames(partition.File(d)), (Lines{"ONE.BIN", "Two.Bin"}));
    EXPECT_EQ(unit::ReadFileBytes(partition.File(d + "/Two.Bin")), "replaced");
  }
}

// The index belongs to one ValdOpen: the next one takes the partition as it is then, changes
// made outside in between included.
TEST(StandInNames, EachValdOpenTakesThePartitionAsItIs) {
  StandInPartition partition;
  // Making the directory and a file through the library gets D into its index first. Only then do
  // the changes made behind its back put that index out of date.
  ASSERT_EQ(ValdMakeDir("\\D"), 0);
  WritePartitionFile("\\D\\MADE.TXT", "made");
  ASSERT_EQ(std::remove(partition.File("D/MADE.TXT").c_str()), 0);
  unit::WriteFileBytes(partition.File("D/made.txt"), "outside");
  unit::WriteFileBytes(partition.File("D/Added.Txt"), "added");

  // This call is what makes the outside changes count. Without it the library could still answer
  // from the names it knew before, such as MADE.TXT.
  ASSERT_EQ(ValdOpen(), 1);
  EXPECT_EQ(ListPartition("\\D\\*.*"), (Lines{"Added.Txt", "made.txt"}));
  EXPECT_EQ(ReadPartitionFile("\\D\\ADDED.TXT"), "added");
  // A third spelling is used on purpose: the write must end up in made.txt, the name now on disk,
  // and not bring back MADE.TXT from the earlier index.
  WritePartitionFile("\\D\\Made.Txt", "again");
  EXPECT_EQ(unit::DirectoryNames(partition.File("D")), (Lines{"Added.Txt", "made.txt"}));
  EXPECT_EQ(unit::ReadFileBytes(partition.File("D/made.txt")), "again");
}

TEST(StandInNames, DrivePartStandsForTheRoot) {
  StandInPartition partition;
  unit::WriteFileBytes(partition.File("network.ini"), "net");

  EXPECT_EQ(ReadPartitionFile("#:\\network.ini"), "net");
  WritePartitionFile("#:\\OTHER.INI", "other");
  EXPECT_EQ(ValdMakeDir("#:\\DIR"), 0);
  // Listings are sorted without regard to case, so network.ini comes before OTHER.INI. In plain
  // byte order the capital O would come first.
  EXPECT_EQ(ListPartition("#:\\*.*"), (Lines{"DIR", "network.ini", "OTHER.INI"}));
  EXPECT_EQ(unit::ReadFileBytes(partition.File("OTHER.INI")), "other");
}

// A find record with guard bytes behind it, all set to a value the library never writes.
struct GuardedRecord {
  ValdFindRecord record;
  // An array of unsigned char needs no padding before it, so the first byte written beyond the
  // record lands in the canary.
  unsigned char canary[16];
};

// The record is filled as well as the canary. As 0xA5 is not zero, a name stored without its
// terminator cannot be completed by a zero byte that happened to be there.
void FillWithMarker(GuardedRecord* guarded) {
  std::memset(guarded, 0xA5, sizeof *guarded);
}

bool CanaryUntouched(const GuardedRecord& guarded) {
  for (unsigned char byte : guarded.canary) {
    if (byte != 0xA5) return false;
  }
  return true;
}

// The name in bytes 44-59, or a note of what is wrong with them.
std::string RecordName(const GuardedRecord& guarded) {
  // The terminator is looked for within the 16 bytes of the field before the name is used as a C
  // string; without one, reading the name would run on past the record.
  const unsigned char* name = guarded.record.bytes + kFindRecordNameOffset;
  const void* terminator = std::memchr(name, '\0', kFindRecordNameSize);
  if (terminator == nullptr) return "<no terminator in bytes 44-59>";
  return FindRecordName(guarded.record);
}

// The names are chosen for the limit of 15 characters and a terminator: FIFTEEN_CHARS.X fits
// exactly, and averyveryverylongname.extension is cut to averyveryverylo. The mixed case shows the
// sort order, and the entries within A show that a listing does not go down into directories.
TEST(StandInListings, SortedWithoutRegardToCaseAndCutTo15Characters) {
  StandInPartition partition;
  unit::WriteFileBytes(partition.File("b.txt"), "");
  unit::WriteFileBytes(partition.File("C.DAT"), "");
  unit::WriteFileBytes(partition.File("FIFTEEN_CHARS.X"), "");
  unit::WriteFileBytes(partition.File("averyveryverylongname.extension"), "");
  unit::MakeDirectories(partition.File("A/INNER"));
  unit::WriteFileBytes(partition.File("A/ONE.TXT"), "");
  unit::MakeDirectories(partition.File("EMPTY"));

  GuardedRecord guarded;
  FillWithMarker(&guarded);
  ASSERT_EQ(ValdFindFirst("\\*.*", 0, &guarded.record), 0);
  Lines names{RecordName(guarded)};
  int next;
  // The result is kept in a variable because the check after the loop needs the value that ended
  // it. The limit of 10 names stops a listing that would not end, and the check for 1 then fails.
  while ((next = ValdFindNext(&guarded.record)) == 0 && names.size() < 10) {
    names.push_back(RecordName(guarded));
    EXPECT_TRUE(CanaryUntouched(guarded)) << "written past byte 59 at " << names.back();
  }
  EXPECT_EQ(next, 1);
  EXPECT_EQ(names, (Lines{"A", "averyveryverylo", "b.txt", "C.DAT", "EMPTY", "FIFTEEN_CHARS.X"}));
  EXPECT_TRUE(CanaryUntouched(guarded));
  EXPECT_NE(ValdFindNext(&guarded.record), 0) << "a finished listing stays finished";

  EXPECT_EQ(ListPartition("\\A\\*.*"), (Lines{"INNER", "ONE.TXT"}));
  // The pattern is in capitals and the file in lower case, so matching ignores case as well.
  EXPECT_EQ(ListPartition("\\*.TXT"), (Lines{"b.txt"}));
  ValdFindRecord record;
  // A directory with nothing to list gives -1, the same as a missing one, so the result alone does
  // not tell the two apart.
  EXPECT_EQ(ValdFindFirst("\\EMPTY\\*.*", 0, &record), -1);
  EXPECT_EQ(ValdFindFirst("\\MISSING\\*.*", 0, &record), -1);
}

// The root's listing stops at D, another listing runs to its end with a record of its own, and the
// first then goes on with ONE. The library must keep the position of each listing apart, or going
// into a directory while listing its parent would lose the rest of the parent.
TEST(StandInListings, AnUnfinishedListingGoesOnAfterALaterOne) {
  StandInPartition partition;
  unit::WriteFileBytes(partition.File("ONE"), "");
  unit::WriteFileBytes(partition.File("TWO"), "");
  unit::WriteFileBytes(partition.File("D/INNER"), "");

  ValdFindRecord first;
  ASSERT_EQ(ValdFindFirst("\\*.*", 0, &first), 0);
  EXPECT_STREQ(FindRecordName(first), "D");
  EXPECT_EQ(ListPartition("\\D\\*.*"), (Lines{"INNER"}));
  ASSERT_EQ(ValdFindNext(&first), 0);
  EXPECT_STREQ(FindRecordName(first), "ONE");
  ASSERT_EQ(ValdFindNext(&first), 0);
  EXPECT_STREQ(FindRecordName(first), "TWO");
  EXPECT_NE(ValdFindNext(&first), 0);
}

TEST(StandInOpen, GivesZeroWithoutAUsableRoot) {
  StandInPartition partition;
  unit::WriteFileBytes(partition.File("FILE"), "");
  const std::string missing = partition.File("MISSING");
  const std::string file = partition.File("FILE");

  const char* roots[] = {nullptr, "", missing.c_str(), file.c_str()};
  for (const char* root : roots) {
    SCOPED_TRACE(root == nullptr ? "unset" : root);
    // The root is set anew before each call, and the open that succeeds at the end of the test
    // shows that ValdOpen goes by the variable as it is then and that earlier failures do not
    // stick.
    unit::SetEnvironment("VALD_ROOT", root);
    EXPECT_EQ(ValdOpen(), 0);
  }
  // All four failures are in the journal although no root could be used, so journaling does not
  // depend on a usable partition.
  EXPECT_EQ(partition.JournalLines(),
            (Lines{"ValdOpen\t-> 0", "ValdOpen\t-> 0", "ValdOpen\t-> 0", "ValdOpen\t-> 0"}));

  unit::SetEnvironment("VALD_ROOT", partition.root().c_str());
  EXPECT_EQ(ValdOpen(), 1);
}

// The second open still succeeds and gets handle 2; what makes it a breach is the extra journal
// line, which comes just before the line of the call itself. Closing a handle twice fails with -1
// but is not recorded as a breach.
TEST(StandInBreaches, ASecondOpenFileIsJournaled) {
  StandInPartition partition;
  const int first = ValdFileOpen("\\A.TXT", "w");
  const int second = ValdFileOpen("\\B.TXT", "w");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(ValdFileClose(first), 0);
  EXPECT_EQ(ValdFileClose(second), 0);
  EXPECT_EQ(ValdFileClose(first), -1) << "a closed handle is gone";

  EXPECT_EQ(partition.JournalLines(), (Lines{
                                          "ValdFileOpen\t\\A.TXT\tw\t-> 1",
                                          "BREACH\tValdFileOpen \\B.TXT while handle 1 is open",
                                          "ValdFileOpen\t\\B.TXT\tw\t-> 2",
                                          "ValdFileClose\t1\t-> 0",
                                          "ValdFileClose\t2\t-> 0",
                                          "ValdFileClose\t1\t-> -1",
                                      }));
}

// VALD_HOLD keeps the program at the first call it names until the release file is there, and
// says so in the journal before the call acts; later calls of the same text are not held.
TEST(StandInHold, TheFirstNamedCallWaitsForItsReleaseAndIsJournaledBeforeItActs) {
  StandInPartition partition;
  unit::TempDir scratch;
  const std::string release = scratch.Join("release");
  // The release file is there before the call is made, so the hold ends by itself. Without the
  // file, this single-threaded test would wait in ValdMakeDir with nothing left to release it.
  unit::WriteFileBytes(release, "");
  // The call is named the way the journal writes it, with a tab between the operation and its
  // argument.
  unit::SetEnvironment("VALD_HOLD", "ValdMakeDir\t\\B");
  unit::SetEnvironment("VALD_HOLD_UNTIL", release.c_str());
  ASSERT_EQ(ValdOpen(), 1);
  EXPECT_EQ(ValdMakeDir("\\A"), 0);
  EXPECT_EQ(ValdMakeDir("\\B"), 0);
  // This path begins with the text that was held, \B, and yet must get no HOLD line.
  EXPECT_EQ(ValdMakeDir("\\BB"), 0);
  // The variables belong to the whole process, so they are removed here to keep later tests from
  // being held.
  unit::SetEnvironment("VALD_HOLD", nullptr);
  unit::SetEnvironment("VALD_HOLD_UNTIL", nullptr);

  EXPECT_EQ(partition.JournalLines(), (Lines{
                                          "ValdOpen\t-> 1",
                                          "ValdMakeDir\t\\A\t-> 0",
                                          "HOLD\tValdMakeDir\t\\B",
                                          "ValdMakeDir\t\\B\t-> 0",
                                          "ValdMakeDir\t\\BB\t-> 0",
                                      }));
  EXPECT_EQ(unit::DirectoryNames(partition.root()), (Lines{"A", "B", "BB"}));
}

// A partition for a test whose statement runs in a child process. The child runs the test
// anew from its start, so it takes the parent's directory from the environment.
class SharedPartition {
 public:
  // The parent finds the variable unset, makes a temporary directory and stores its path in the
  // variable. The child inherits the variable and uses the same path, and its own_ stays empty, so
  // the parent alone owns the directory.
  SharedPartition() {
    const char* inherited = std::getenv(kSharedVariable);
    if (inherited != nullptr) {
      directory_ = inherited;
    } else {
      own_ = std::make_unique<unit::TempDir>();
      directory_ = own_->path();
      unit::SetEnvironment(kSharedVariable, directory_.c_str());
    }
    unit::MakeDirectories(root());
    unit::SetEnvironment("VALD_ROOT", root().c_str());
    unit::SetEnvironment("VALD_JOURNAL", journal().c_str());
    // These are cleared here, so a test has to set VALD_CRASH after it has made its partition. The
    // child goes through the same order, as it runs the constructor and the test's lines again.
    unit::SetEnvironment("VALD_FAIL", nullptr);
    unit::SetEnvironment("VALD_PREPARE", nullptr);
    unit::SetEnvironment("VALD_CRASH", nullptr);
  }
  // The shared variable must go too, or the next SharedPartition in this process would take itself
  // for a child and use the directory of the finished test.
  ~SharedPartition() {
    for (const char* name : {kSharedVariable, "VALD_ROOT", "VALD_JOURNAL", "VALD_CRASH"}) {
      unit::SetEnvironment(name, nullptr);
    }
  }

  std::string root() const { return directory_ + platform::kPathSeparator + "root"; }
  std::string journal() const { return directory_ + platform::kPathSeparator + "journal.txt"; }
  std::string File(const std::string& relative) const {
    return root() + platform::kPathSeparator + unit::LocalPath(relative);
  }
  // Scratch files lie beside the root, as the journal does, so they never show in a listing of the
  // partition.
  std::string Scratch(const std::string& name) const {
    return directory_ + platform::kPathSeparator + name;
  }
  Lines JournalLines() const {
    // A journal that was never written counts as one without lines, so the comparison fails with a
    // readable difference.
    return test_support::LinesOf(unit::PathExists(journal()) ? unit::ReadFileBytes(journal()) : "");
  }

 private:
  static constexpr const char* kSharedVariable = "EMULATOR_TEST_SHARED_DIR";
  std::unique_ptr<unit::TempDir> own_;
  std::string directory_;
};

// The child's exit code carries the result: 0 when both calls were refused, 1 when one was not,
// and 2 when an operation could not be found. Each call fails with its own value, 0 for the open
// and -1 for the directory.
TEST(StandInBreaches, ACallBeforeValdOpenIsJournaledAndFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, the library unopened
  SharedPartition partition;

  // Straight to the library, as the program's wrappers never pass such a call on.
  EXPECT_EXIT(
      {
        platform::LibraryHandle library = platform::LoadPartitionLibrary();
        auto fileOpen = reinterpret_cast<ValdFileOpenFunction>(platform::FindLibraryOperation(
            library, kValdOperations[kValdFileOpenIndex].ordinal, "ValdFileOpen"));
        auto makeDir = reinterpret_cast<ValdMakeDirFunction>(platform::FindLibraryOperation(
            library, kValdOperations[kValdMakeDirIndex].ordinal, "ValdMakeDir"));
        if (fileOpen == nullptr || makeDir == nullptr) std::_Exit(2);
        const bool refused = fileOpen("\\X.TXT", "w") == 0 && makeDir("\\D") == -1;
        std::_Exit(refused ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");

  // The child wrote these lines; the parent reads them after the child has ended, through the
  // journal path they share.
  EXPECT_EQ(partition.JournalLines(), (Lines{
                                          "BREACH\tValdFileOpen before ValdOpen",
                                          "ValdFileOpen\t\\X.TXT\tw\t-> 0",
                                          "BREACH\tValdMakeDir before ValdOpen",
                                          "ValdMakeDir\t\\D\t-> -1",
                                      }));
  EXPECT_EQ(unit::DirectoryNames(partition.root()), Lines{});
}

TEST(StandInCrash, EndsTheProcessWith99AndNothingFlushed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SharedPartition partition;
  const std::string unflushed = partition.Scratch("unflushed.txt");
  // Calls are counted across operations from ValdOpen on, so 3 means the second ValdMakeDir.
  unit::SetEnvironment("VALD_CRASH", "3");

  EXPECT_EXIT(
      {
        ValdOpen();          // call 1
        ValdMakeDir("\\A");  // call 2
        std::FILE* file = std::fopen(unflushed.c_str(), "wb");
        if (file == nullptr) std::_Exit(2);
        static char buffer[4096];
        std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
        std::fputs("still in the buffer", file);
        ValdMakeDir("\\B");  // call 3: the crash
        std::_Exit(1);
      },
      testing::ExitedWithCode(99), "");

  // The file exists because fopen created it, but its 19 bytes were still in the stdio buffer. An
  // ordinary exit would have flushed them, so an empty file shows that the process ended at once,
  // as in a power cut.
  EXPECT_EQ(unit::ReadFileBytes(unflushed), "");
  EXPECT_EQ(partition.JournalLines(),
            (Lines{"ValdOpen\t-> 1", "ValdMakeDir\t\\A\t-> 0", "CRASH\tValdMakeDir"}));
  // \B is missing: the crash comes before the named call acts, while the finished call before it
  // keeps its effect.
  EXPECT_EQ(unit::DirectoryNames(partition.root()), (Lines{"A"}));
}

// ValdOpen is itself call 1, so the crash setting must already apply when it starts. The journal
// then holds only the crash line and no result.
TEST(StandInCrash, AtValdOpenItself) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SharedPartition partition;
  unit::SetEnvironment("VALD_CRASH", "1");

  EXPECT_EXIT(
      {
        ValdOpen();
        std::_Exit(1);
      },
      testing::ExitedWithCode(99), "");
  EXPECT_EQ(partition.JournalLines(), (Lines{"CRASH\tValdOpen"}));
}

// A power cut while a file is written over an older one. Every write reaches the disk before
// its call returns, so the cut leaves the blocks written before it: a prefix of the new file.
struct CrashWhileWritingCase {
  const char* name;
  int crashAt;       // 1 ValdOpen, 2 ValdFileOpen, 3 to 5 the three writes, 6 ValdFileClose
  int newBytesLeft;  // -1: the older file as it was
};

// A crash at call n leaves the effects of the calls before it. At 2 the file has not been opened,
// so the older one is whole; at 3 the open has already emptied it; at 4 one write is done and 9216
// bytes are left; at 6 all three are done, 2 * 9216 + 100 = 18532 bytes.
const CrashWhileWritingCase kCrashesWhileWriting[] = {
    {"BeforeTheOpen", 2, -1},
    {"OpenedNothingWritten", 3, 0},
    {"OneBlockWritten", 4, kValdBlockSize},
    {"TwoBlocksWritten", 5, 2 * kValdBlockSize},
    {"AllWrittenNotClosed", 6, 2 * kValdBlockSize + 100},
};

// GoogleTest finds this function by the type of its argument and uses it to print the parameter;
// otherwise it would print the bytes of the struct.
void PrintTo(const CrashWhileWritingCase& crash, std::ostream* stream) {
  *stream << crash.name;
}

class StandInCrashWhileWriting : public testing::TestWithParam<CrashWhileWritingCase> {};

TEST_P(StandInCrashWhileWriting, LeavesThePrefixWrittenBeforeTheCut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SharedPartition partition;
  const std::string older = "the older file";
  const std::string content = PatternBytes(2 * kValdBlockSize + 100);
  // The child runs this line again before it reaches its own statement, which does no harm because
  // it writes the same older content before the library has opened the partition.
  unit::WriteFileBytes(partition.File("F.BIN"), older);
  unit::SetEnvironment("VALD_CRASH", std::to_string(GetParam().crashAt).c_str());

  EXPECT_EXIT(
      {
        ValdOpen();
        const int handle = ValdFileOpen("\\F.BIN", "w");
        for (std::size_t at = 0; at < content.size(); at += kValdBlockSize) {
          // The last step is shorter: 18532 - 18432 leaves 100 bytes, where a fixed block size
          // would read past the end of the content.
          const std::size_t count = std::min<std::size_t>(kValdBlockSize, content.size() - at);
          ValdFileWrite(content.data() + at, 1, static_cast<int>(count), handle);
        }
        ValdFileClose(handle);
        std::_Exit(1);
      },
      testing::ExitedWithCode(99), "");

  const std::string left = unit::ReadFileBytes(partition.File("F.BIN"));
  const int newBytesLeft = GetParam().newBytesLeft;
  // Minus one and zero are different outcomes: -1 expects the older text, while 0 expects an empty
  // file because the open has already cut it. The test on the sign also keeps -1 from reaching
  // substr, where it would mean the whole content.
  EXPECT_EQ(left, newBytesLeft < 0 ? older : content.substr(0, newBytesLeft))
      << left.size() << " bytes left";
}

INSTANTIATE_TEST_SUITE_P(Cuts, StandInCrashWhileWriting, testing::ValuesIn(kCrashesWhileWriting),
                         [](const testing::TestParamInfo<CrashWhileWritingCase>& caseInfo) {
                           // The case name becomes the end of the test name. GoogleTest requires
                           // such names to be unique and free of spaces, so a new row needs a name
                           // of that kind.
                           return std::string(caseInfo.param.name);
                         });

// One injected failure: its VALD_FAIL value and what the partition shows afterwards.
struct FailureCase {
  // The value pairs an operation with the number of the call that is to fail, as in
  // ValdFileOpen:2, and commas join several pairs. A star stands for any operation before the
  // colon and for every call after it.
  const char* failSpec;
  const char* prepare;
  // Runs once the partition exists with this failure set, so each check starts with a fresh
  // directory and fresh counters.
  std::function<void(StandInPartition&)> check;
};

TEST(StandInFailures, EachOperationFailsTheWayTheLibraryReportsIt) {
  const std::string ten = "0123456789";
  const FailureCase cases[] = {
      {"ValdFileOpen:2", "",
       [](StandInPartition& p) {
         WritePartitionFile("\\FIRST.TXT", "1");
         EXPECT_EQ(ValdFileOpen("\\SECOND.TXT", "w"), 0);
         // An open that fails must not leave an empty file behind.
         EXPECT_FALSE(unit::PathExists(p.File("SECOND.TXT")));
       }},
      {"ValdFileRead:1", "",
       [](StandInPartition& p) {
         unit::WriteFileBytes(p.File("F.TXT"), "abc");
         const int handle = ValdFileOpen("\\F.TXT", "r");
         char buffer[16];
         // A failed read gives 0, just as the end of a file does. The next read then returns all 3
         // bytes, so the failure did not move the position.
         EXPECT_EQ(ValdFileRead(buffer, 1, sizeof buffer, handle), 0);
         EXPECT_EQ(ValdFileRead(buffer, 1, sizeof buffer, handle), 3) << "nothing was consumed";
         EXPECT_EQ(ValdFileClose(handle), 0);
       }},
      {"ValdFileWrite:2,ValdFileWrite:3", "",
       [&ten](StandInPartition& p) {
         const int handle = ValdFileOpen("\\F.TXT", "w");
         EXPECT_EQ(ValdFileWrite(ten.data(), 1, 10, handle), 10);
         // A failed write gives one byte less than asked and does store those bytes: 9 of 10 here,
         // and 0 of 1 in the next call. The file ends up with 10 + 9 + 0 + 1 = 20 bytes.
         EXPECT_EQ(ValdFileWrite(ten.data(), 1, 10, handle), 9);
         EXPECT_EQ(ValdFileWrite(ten.data(), 1, 1, handle), 0);
         EXPECT_EQ(ValdFileWrite(ten.data(), 1, 1, handle), 1);
         EXPECT_EQ(ValdFileClose(handle), 0);
         EXPECT_EQ(unit::ReadFileBytes(p.File("F.TXT")), ten + "012345678" + "0");
       }},
      {"ValdFileClose:1", "",
       [&ten](StandInPartition& p) {
         const int handle = ValdFileOpen("\\F.TXT", "w");
         EXPECT_EQ(ValdFileWrite(ten.data(), 1, 10, handle), 10);
         EXPECT_EQ(ValdFileClose(handle), -1);
         EXPECT_EQ(unit::ReadFileBytes(p.File("F.TXT")), ten) << "the close still closed";
         EXPECT_EQ(ValdFileOpen("\\F.TXT", "r"), handle) << "the handle is free again";
         EXPECT_EQ(ValdFileClose(handle), 0);
         // If the failed close had left its handle counted as open, the open above would have
         // added a breach line. Searching backwards from position 0 finds the word only at the
         // start of a line.
         for (const std::string& line : p.JournalLines()) {
           EXPECT_NE(line.rfind("BREACH", 0), 0u) << line;
         }
       }},
      {"ValdFileDelete:1", "",
       [](StandInPartition& p) {
         unit::WriteFileBytes(p.File("F.TXT"), "x");
         EXPECT_EQ(ValdFileDelete("\\F.TXT"), -1);
         EXPECT_TRUE(unit::PathExists(p.File("F.TXT")));
         EXPECT_EQ(ValdFileDelete("\\F.TXT"), 0);
       }},
      {"ValdFileRename:1", "",
       [](StandInPartition& p) {
         unit::WriteFileBytes(p.File("F.TXT"), "x");
         EXPECT_EQ(ValdFileRename("\\F.TXT", "G.TXT"), -1);
         EXPECT_EQ(unit::DirectoryNames(p.root()), (Lines{"F.TXT"}));
       }},
      {"ValdMakeDir:2", "",
       [](StandInPartition& p) {
         EXPECT_EQ(ValdMakeDir("\\A"), 0);
         EXPECT_EQ(ValdOpen(), 1);  // the counters start anew
         // This is the first ValdMakeDir since the new ValdOpen and the second of the test. It
         // would fail here if the counters had not started anew, and \C is the second that the
         // setting means.
         EXPECT_EQ(ValdMakeDir("\\B"), 0);
         EXPECT_EQ(ValdMakeDir("\\C"), -1);
         EXPECT_EQ(unit::DirectoryNames(p.root()), (Lines{"A", "B"}));
       }},
      {"ValdFindFirst:1", "",
       [](StandInPartition& p) {
         unit::WriteFileBytes(p.File("F.TXT"), "x");
         ValdFindRecord record;
         EXPECT_EQ(ValdFindFirst("\\*.*", 0, &record), -1);
         EXPECT_EQ(ListPartition("\\*.*"), (Lines{"F.TXT"}));
       }},
      {"ValdFindNext:1", "",
       [](StandInPartition& p) {
         unit::WriteFileBytes(p.File("F.TXT"), "x");
         unit::WriteFileBytes(p.File("G.TXT"), "x");
         ValdFindRecord record;
         EXPECT_EQ(ValdFindFirst("\\*.*", 0, &record), 0);
         // A failed find-next gives 1, the same value as the end of a listing, although G.TXT has
         // not been given yet. The record still holds the name from the call before.
         EXPECT_EQ(ValdFindNext(&record), 1);
         EXPECT_STREQ(FindRecordName(record), "F.TXT");
       }},
      // ValdOpen is call 1, so "*:3" is the second call after it, whatever its operation.
      {"*:3", "",
       [](StandInPartition& p) {
         // This is call 2, \B is call 3 and fails, and \C is call 4 and works again.
         EXPECT_EQ(ValdMakeDir("\\A"), 0);
         EXPECT_EQ(ValdMakeDir("\\B"), -1);
         EXPECT_EQ(ValdMakeDir("\\C"), 0);
         EXPECT_EQ(unit::DirectoryNames(p.root()), (Lines{"A", "C"}));
       }},
      {"ValdMakeDir:*", "",
       [](StandInPartition& p) {
         EXPECT_EQ(ValdMakeDir("\\A"), -1);
         EXPECT_EQ(ValdMakeDir("\\B"), -1);
         // The star names just ValdMakeDir, so ValdOpen still succeeds, and starting anew does not
         // lift the failure.
         EXPECT_EQ(ValdOpen(), 1);
         EXPECT_EQ(ValdMakeDir("\\C"), -1);
         EXPECT_TRUE(unit::DirectoryNames(p.root()).empty());
       }},
      {"ValdPrepare:1", "wipe",
       [](StandInPartition& p) {
         unit::WriteFileBytes(p.File("F.TXT"), "x");
         // The mode is "wipe", so the file would be gone if a failed call had acted at all.
         EXPECT_EQ(ValdPrepare(), -1);
         EXPECT_EQ(unit::DirectoryNames(p.root()), (Lines{"F.TXT"}));
       }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.failSpec);
    // The partition is made anew in each round and gone before the next, so neither files nor
    // failure settings pass from one case to another.
    StandInPartition partition(c.failSpec, c.prepare);
    c.check(partition);
  }
}

TEST(StandInFailures, AFailedValdOpenLeavesThePartitionClosed) {
  StandInPartition partition;
  // The setting comes after the partition has been opened once, so the failure meets a library
  // that is already open.
  unit::SetEnvironment("VALD_FAIL", "ValdOpen:1");
  EXPECT_EQ(ValdOpen(), 0);
  // The earlier successful open no longer counts: after a failed ValdOpen the library treats calls
  // as made before any open, with a breach line and -1.
  EXPECT_EQ(ValdMakeDir("\\A"), -1);
  unit::SetEnvironment("VALD_FAIL", nullptr);
  EXPECT_EQ(ValdOpen(), 1);
  EXPECT_EQ(ValdMakeDir("\\B"), 0);

  EXPECT_EQ(unit::DirectoryNames(partition.root()), (Lines{"B"}));
  EXPECT_EQ(partition.JournalLines(), (Lines{
                                          "ValdOpen\t-> 0",
                                          "BREACH\tValdMakeDir before ValdOpen",
                                          "ValdMakeDir\t\\A\t-> -1",
                                          "ValdOpen\t-> 1",
                                          "ValdMakeDir\t\\B\t-> 0",
                                      }));
}

TEST(StandInPrepare, WipeKeepsTheSystemFilesOnly) {
  for (const char* prepare : {"", "wipe"}) {
    SCOPED_TRACE(prepare);
    StandInPartition partition("", prepare);
    for (const char* name : {"IO.SYS", "msdos.sys", "VADORIZ.AVA", "valdconf.ini", "A/B/C.TXT"}) {
      // Each file holds its own path as content, so a file that was kept can be told from one that
      // was emptied or swapped.
      unit::WriteFileBytes(partition.File(name), name);
    }
    unit::MakeDirectories(partition.File("EMPTY"));
    // A directory with the name of a system file, one level down. The wipe has to remove it with
    // A, as only the files in the root are kept.
    unit::MakeDirectories(partition.File("A/IO.SYS"));

    EXPECT_EQ(ValdPrepare(), 0);
    if (std::string(prepare) == "wipe") {
      // These names come from the disk in byte order, so the lower-case msdos.sys is last. That it
      // was kept shows that the system names are matched without regard to case.
      EXPECT_EQ(unit::DirectoryNames(partition.root()),
                (Lines{"IO.SYS", "VADORIZ.AVA", "msdos.sys"}));
    } else {
      // Without "wipe" the call reports the same success and leaves all as it was, so its result
      // does not tell whether anything was removed.
      EXPECT_EQ(unit::DirectoryNames(partition.root()),
                (Lines{"A", "EMPTY", "IO.SYS", "VADORIZ.AVA", "msdos.sys", "valdconf.ini"}));
      EXPECT_EQ(unit::ReadFileBytes(partition.File("A/B/C.TXT")), "A/B/C.TXT");
    }
    EXPECT_EQ(unit::ReadFileBytes(partition.File("msdos.sys")), "msdos.sys");
  }
}

}  // namespace
