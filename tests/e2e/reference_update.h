// The reference update: a package of twenty files in three directory levels over a partition
// that holds an older version, a network file of its own and files the package does not hold.
#pragma once

#include <string>

#include "harness.h"

namespace e2e {
namespace reference {

extern const char kPackageVersion[];
extern const char kInstalledVersion[];

// valdconf.ini, a network.ini of its own, a program of four blocks and a part, a file of
// exactly two blocks, an empty file, a read-only file three levels down and an empty directory.
Tree PackageTree();
// IO.SYS, MSDOS.SYS, VADORIZ.AVA, the older valdconf.ini, the partition's own network.ini,
// older copies of two package files, and files and a directory the package does not hold.
Tree InstalledPartition();
// The partition's own network file, which every complete update keeps.
extern const char kNetworkFile[];
// The partition after a complete update over what the preparation left of it: the package's
// tree over it, the partition's own network.ini, "Persist" and the package's valdconf.ini
// with Use_Net set to NO.
TreeContents UpdatedPartition(const TreeContents& prepared);

}  // namespace reference
}  // namespace e2e
