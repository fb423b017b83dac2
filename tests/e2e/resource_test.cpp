// The Windows program's resources, read back from the built program the way Windows reads them
// (under Wine): the version information carries the project's version and the banner's texts,
// and the application manifest asks for an administrator and names Windows Vista to 10 and 11.
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "targets.h"
#include "text_lines.h"

namespace e2e {
namespace {

using test_support::LinesOf;

// The project's version as four numbers, the missing ones 0: "1.0" is "1.0.0.0".
std::string FourParts(const std::string& version) {
  std::vector<std::string> parts;
  std::istringstream text(version);
  for (std::string part; std::getline(text, part, '.');) parts.push_back(part);
  while (parts.size() < 4) parts.push_back("0");
  return parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
}

// What read_resources.exe printed: its "Name=value" lines, and the manifest's text.
struct Resources {
  std::multimap<std::string, std::string> values;
  std::string manifest;
};

Resources ParseResources(const std::string& output) {
  Resources resources;
  const std::string marker = "Manifest:";
  const std::size_t manifestAt = output.find(marker);
  const std::string head = output.substr(0, manifestAt);
  if (manifestAt != std::string::npos) {
    resources.manifest = output.substr(output.find('\n', manifestAt) + 1);
  }
  for (const std::string& line : LinesOf(head)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      resources.values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  return resources;
}

// The manifest without its comments, which could name anything.
std::string WithoutComments(std::string xml) {
  for (std::size_t start; (start = xml.find("<!--")) != std::string::npos;) {
    const std::size_t end = xml.find("-->", start);
    xml.erase(start, end == std::string::npos ? std::string::npos : end + 3 - start);
  }
  return xml;
}

// Every element of that name, as its opening tag's text.
std::vector<std::string> Elements(const std::string& xml, const std::string& name) {
  std::vector<std::string> elements;
  const std::regex element("<" + name + "\\b[^>]*>");
  for (std::sregex_iterator found(xml.begin(), xml.end(), element), end; found != end; ++found) {
    elements.push_back(found->str());
  }
  return elements;
}

std::string Attribute(const std::string& tag, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(tag, match, std::regex("\\b" + name + "=\"([^\"]*)\""))) return "(none)";
  return match[1];
}

class ResourceTest : public EndToEndTest {};

// Only the Windows program carries resources.
[[maybe_unused]] const bool kResourcesAreWindows = OnlyOn(TargetKind::kWindows, "ResourceTest.*");

TEST_F(ResourceTest, VersionInformationAndManifestAsBuilt) {
  const std::string version = VLUPDATE_PROJECT_VERSION;

  // The banner, as the program shows it when started without its arguments.
  RunOptions bannerRun;
  bannerRun.input = "";
  const RunResult banner = RunWithoutPartition(bannerRun);
  ASSERT_EQ(1, banner.exitCode) << Describe(banner);
  const std::vector<std::string> bannerLines = LinesOf(banner.output);
  ASSERT_GE(bannerLines.size(), 2u) << Describe(banner);
  const std::string versionMark = ", version ";
  const std::size_t markAt = bannerLines[0].find(versionMark);
  ASSERT_NE(std::string::npos, markAt) << bannerLines[0];
  const std::string bannerName = bannerLines[0].substr(0, markAt);
  const std::string bannerVersion = bannerLines[0].substr(markAt + versionMark.size());
  EXPECT_EQ(version, bannerVersion);

  RunOptions readRun;
  readRun.program = BuildBinDir() + "/read_resources.exe";
  readRun.arguments = {ProgramPath(BuildBinDir() + "/" + ProgramFileName())};
  readRun.input = "";
  const RunResult read = RunWithoutPartition(readRun);
  ASSERT_EQ(0, read.exitCode) << Describe(read);
  const Resources resources = ParseResources(read.output);

  // One translation, U.S. English in Unicode, whose strings are these exactly.
  const std::multimap<std::string, std::string> expected = {
      {"FixedFileVersion", FourParts(version)},
      {"FixedProductVersion", FourParts(version)},
      {"FileType", "1"},  // an application
      {"Translation", "040904b0"},
      {"FileDescription", bannerName},
      {"FileVersion", FourParts(version)},
      {"InternalName", "vlupdate"},
      {"LegalCopyright", bannerLines[1]},
      {"OriginalFilename", "vlupdate.exe"},
      {"ProductName", "QV e-VorLink"},
      {"ProductVersion", version},
  };
  EXPECT_EQ(expected, resources.values) << Escaped(read.output);

  const std::string manifest = WithoutComments(resources.manifest);
  const std::vector<std::string> levels = Elements(manifest, "requestedExecutionLevel");
  ASSERT_EQ(1u, levels.size()) << manifest;
  EXPECT_EQ("requireAdministrator", Attribute(levels[0], "level"));
  EXPECT_EQ("false", Attribute(levels[0], "uiAccess"));

  const std::set<std::string> vistaToEleven = {
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Windows Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
  };
  std::set<std::string> supported;
  for (const std::string& tag : Elements(manifest, "supportedOS")) {
    supported.insert(Attribute(tag, "Id"));
  }
  EXPECT_EQ(vistaToEleven, supported);
  EXPECT_EQ(5u, Elements(manifest, "supportedOS").size());

  // No other assembly, the common controls' least of all.
  EXPECT_EQ(std::vector<std::string>{}, Elements(manifest, "dependency"));
  const std::vector<std::string> identities = Elements(manifest, "assemblyIdentity");
  ASSERT_EQ(1u, identities.size()) << manifest;
  EXPECT_EQ(FourParts(version), Attribute(identities[0], "version"));
}

}  // namespace
}  // namespace e2e
