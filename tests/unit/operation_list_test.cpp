// The library's list of operations against the stand-in's export definitions for Windows
// (emulator/QvVald.def), the one place outside the list that names the operations again: the
// same ordinals and names, each exported by ordinal only.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "partition/vald_operations.h"

namespace {

using Exports = std::vector<std::pair<int, std::string>>;

struct Definitions {
  Exports exports;
  std::vector<std::string> notByOrdinalOnly;  // lines without NONAME
  std::vector<std::string> unreadable;        // lines of EXPORTS that are not "Name @N ..."
};

// The lines after EXPORTS, less comments (';' to the end of the line) and blank lines.
Definitions ReadDefinitions(const std::string& path) {
  Definitions definitions;
  std::ifstream file(path);
  bool inExports = false;
  for (std::string line; std::getline(file, line);) {
    line = line.substr(0, line.find(';'));
    std::istringstream words(line);
    std::string name;
    if (!(words >> name)) continue;
    if (name == "EXPORTS") {
      inExports = true;
      continue;
    }
    if (!inExports) continue;
    std::string ordinal;
    words >> ordinal;
    if (ordinal.size() < 2 || ordinal[0] != '@' ||
        ordinal.find_first_not_of("0123456789", 1) != std::string::npos) {
      definitions.unreadable.push_back(line);
      continue;
    }
    definitions.exports.emplace_back(std::stoi(ordinal.substr(1)), name);
    std::string flag;
    bool noName = false;
    while (words >> flag) noName = noName || flag == "NONAME";
    if (!noName) definitions.notByOrdinalOnly.push_back(line);
  }
  return definitions;
}

TEST(OperationList, DefinitionFileExportsExactlyTheListedOperationsByOrdinal) {
  const std::string path = std::string(VLUPDATE_SOURCE_DIR) + "/emulator/QvVald.def";
  const Definitions definitions = ReadDefinitions(path);
  ASSERT_FALSE(definitions.exports.empty()) << "no exports read from " << path;
  EXPECT_EQ(definitions.unreadable, std::vector<std::string>{});
  EXPECT_EQ(definitions.notByOrdinalOnly, std::vector<std::string>{});

  Exports listed;
  for (const ValdOperationEntry& operation : kValdOperations) {
    listed.emplace_back(operation.ordinal, operation.name);
  }
  Exports defined = definitions.exports;
  std::sort(listed.begin(), listed.end());
  std::sort(defined.begin(), defined.end());
  EXPECT_EQ(defined, listed);

  // Neither names one operation twice, nor gives one ordinal twice.
  std::set<int> ordinals;
  std::set<std::string> names;
  for (const auto& [ordinal, name] : definitions.exports) {
    EXPECT_TRUE(ordinals.insert(ordinal).second) << "ordinal " << ordinal << " twice";
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
  }
}

}  // namespace
