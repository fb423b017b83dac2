// Expands the package's archive into the staging directory with the package's archive tool.
#pragma once

// Runs "unzip.exe" of sourceDir on "eVL_VALD.zip" into ".\expanded" of the working directory.
// The archive is checked first (CheckPackageArchive) and the tool not started for one it could
// ask about. Returns 1 when the tool ran and exited with code 0 and the tree it made holds no
// link, else 0.
int ExpandPackage();
