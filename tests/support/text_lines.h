// The lines of a text, for the unit and the end-to-end tests alike.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// Each line of text without its end ("\n" or "\r\n"); a last line without an end counts, an
// empty text has no line.
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace test_support
