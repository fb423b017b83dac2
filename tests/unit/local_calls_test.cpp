// The seam's list of local calls that can be made to fail (platform/local_calls.h) against the
// places outside it that name them: the README's list of local fault points, row for row, and
// the seam's implementations, where every listed call opens with the fault point under its
// entry of the list and no call's name is written as a text of its own.
#include "platform/local_calls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string SourceText(const std::string& relativePath) {
  std::ifstream file(std::string(VLUPDATE_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A cell of a Markdown table row, without its blanks and, when it is code, its backquotes.
std::string Cell(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  if (text.size() >= 2 && text.front() == '`' && text.back() == '`') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

// The rows of the README's table between its markers, each as its cells joined by " | ", the
// heading and its rule left out.
std::vector<std::string> ReadmeRows() {
  std::istringstream readme(SourceText("README.md"));
  std::vector<std::string> rows;
  bool inList = false;
  int tableLine = 0;
  for (std::string line; std::getline(readme, line);) {
    if (line.find("<!-- local fault points: begin -->") != std::string::npos) {
      inList = true;
      continue;
    }
    if (line.find("<!-- local fault points: end -->") != std::string::npos) break;
    if (!inList || line.empty() || line[0] != '|') continue;
    if (++tableLine <= 2) continue;
    std::vector<std::string> cells;
    std::size_t at = 1;
    for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
      cells.push_back(Cell(line.substr(at, bar - at)));
    }
    std::string row;
    for (const std::string& cell : cells) row += (row.empty() ? "" : " | ") + cell;
    rows.push_back(row);
  }
  return rows;
}

TEST(LocalCallList, ReadmeListsExactlyTheCallsWithTheirFailureAndErrors) {
  std::vector<std::string> listed;
  for (const platform::LocalCallEntry& entry : platform::kLocalCalls) {
    listed.push_back(std::string(entry.name) + " | " + entry.failure + " | " + entry.posixError +
                     " | " + entry.windowsError);
  }
  EXPECT_EQ(listed, ReadmeRows());
}

// Each target's sources open every listed call with the fault point under its entry, and none
// gives a call's name as a text: the names come from the list alone.
TEST(LocalCallList, BothImplementationsAskTheFaultPointForEveryListedCall) {
  const struct {
    const char* target;
    std::string sources;
  } targets[] = {
      {"POSIX",
       SourceText("src/platform/posix.cpp") + SourceText("src/platform/posix_profile.cpp")},
      {"Windows", SourceText("src/platform/win32.cpp")},
  };
  for (const auto& target : targets) {
    ASSERT_FALSE(target.sources.empty()) << target.target << ": sources not read";
    for (const platform::LocalCallEntry& entry : platform::kLocalCalls) {
      const std::string name = entry.name;
      EXPECT_NE(std::string::npos, target.sources.find("InjectedFailure(LocalCall::k" + name + ","))
          << target.target << " never asks the fault point for " << name;
      EXPECT_EQ(std::string::npos, target.sources.find("\"" + name + "\""))
          << target.target << " names " << name << " as a text";
    }
  }
}

}  // namespace
