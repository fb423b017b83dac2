/*
 * Fixed data for the update that the reliability tests repeat: the package's tree, the partition
 * before the update and the partition expected after it. The expected state is computed from
 * PackageTree, so a file added there is expected on the partition too. File contents are generated
 * from a seed and a size, the same on every call.
 */
#include "reference_update.h"

namespace e2e {
namespace reference {

const char kPackageVersion[] = "3.0.7";
const char kInstalledVersion[] = "2.4.1";
const char kNetworkFile[] = "[Network]\r\nDHCP=NO\r\nAddress=10.20.30.40\r\nGateway=10.20.30.1\r\n";

namespace {

const char kPackageConfig[] =
    "[VorLink]\r\nVersion=3.0.7\r\nVendor=QV\r\n[Valdconf]\r\ntimeout=45\r\n";
// Differs from the package's file in timeout and holds a Use_Net of its own, so any value carried
// over from it shows.
const char kInstalledConfig[] =
    "[VorLink]\r\nVersion=2.4.1\r\n[Valdconf]\r\ntimeout=10\r\nUse_Net=YES\r\n";

// Must equal kBlockSize in reliability_test.cpp, which turns these sizes into progress counts:
// kBlock + 1 bytes count as 2 blocks, kBlock - 1 as 1.
constexpr std::size_t kBlock = 9216;

// Bytes that differ from block to block and file to file, so a block written twice, left out
// or put in the wrong place shows.
std::string Bytes(const std::string& seed, std::size_t size) {
  std::string bytes;
  for (int line = 0; bytes.size() < size; ++line) bytes += seed + " " + std::to_string(line) + "\n";
  // The last line may overshoot: for "net" and 10, two lines make 12 bytes, cut to 10.
  bytes.resize(size);
  return bytes;
}

}  // namespace

Tree PackageTree() {
  return {
      {"valdconf.ini", kPackageConfig},
      {"network.ini", "[Network]\r\nDHCP=YES\r\n"},
      {"README.TXT", "e-VorLink diagnostics 3.0.7\r\n"},
      {"VALDMENU.EXE", Bytes("menu", 4 * kBlock + 517)},
      {"DIAG/DIAG.EXE", Bytes("diagnostics", 2 * kBlock)},
      {"DIAG/MEMTEST.EXE", Bytes("memory", kBlock + 1)},
      {"DIAG/DISK.EXE", Bytes("disk", 5000)},
      {"DIAG/CPU.DAT", ""},
      {"DIAG/VIDEO.DAT", Bytes("video", 700)},
      {"DIAG/HELP/INDEX.HLP", "index\r\n"},
      {"DIAG/HELP/MEM.HLP", "memory help\r\n"},
      {"DIAG/HELP/DISK.HLP", "disk help\r\n"},
      {"DIAG/HELP/EN/INDEX.TXT", "Index\r\n"},
      {"DIAG/HELP/EN/MEM.TXT", "Memory test\r\n"},
      {"DIAG/HELP/EN/DISK.TXT", "Disk test\r\n", true},
      {"DIAG/HELP/DE/MEM.TXT", "Speichertest\r\n"},
      {"TOOLS/FLASH.EXE", Bytes("flash", kBlock - 1)},
      {"TOOLS/FLASH.CFG", "[Flash]\r\nPort=1\r\n"},
      {"TOOLS/LOGS/"},
      {"DRIVERS/NET.SYS", Bytes("net", 3000)},
      {"DRIVERS/USB.SYS", Bytes("usb", 2000)},
  };
}

// DIAG.EXE is one block longer here than in the package, so an upload that leaves the old tail
// shows.
Tree InstalledPartition() {
  return {
      {"IO.SYS", "io"},
      {"MSDOS.SYS", "msdos"},
      {"VADORIZ.AVA", "vadoriz"},
      {"valdconf.ini", kInstalledConfig},
      {"network.ini", kNetworkFile},
      {"VALDMENU.EXE", "old menu\r\n"},
      {"DIAG/DIAG.EXE", Bytes("old diagnostics", 3 * kBlock)},
      {"DIAG/OLD.DAT", "kept\r\n"},
      {"DIAG/HELP/EN/MEM.TXT", "Old memory test\r\n"},
      {"USERDATA/RESULTS.LOG", "run 1: passed\r\n"},
      {"USERDATA/2019/RUN1.LOG", "passed\r\n"},
  };
}

TreeContents UpdatedPartition(const TreeContents& prepared) {
  TreeContents updated = prepared;
  for (const auto& [path, content] : ContentsOf(PackageTree())) updated[path] = content;
  // After the loop, which has just put the package's network.ini here.
  updated["network.ini"] = kNetworkFile;
  // The key can simply be appended because [Valdconf] is the package file's last section.
  updated["valdconf.ini"] = std::string(kPackageConfig) + "Use_Net=NO\r\n";
  updated["Persist/"] = "";
  return updated;
}

}  // namespace reference
}  // namespace e2e
