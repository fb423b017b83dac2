// Prints a Windows program's version information and application manifest as the system reads
// them: the fixed file and product versions and the file type (GetFileVersionInfoA,
// VerQueryValueA), each translation's strings, then "Manifest:" and the text of the manifest
// resource (FindResourceA with RT_MANIFEST) to the end. One "Name=value" line each.
// Usage: read_resources.exe PROGRAM. Exit code 0, or 1 when either part is missing.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

// Keys tried under a translation; one that the program lacks prints no line and is not a failure.
const char* const kStringNames[] = {"CompanyName",  "FileDescription", "FileVersion",
                                    "InternalName", "LegalCopyright",  "OriginalFilename",
                                    "ProductName",  "ProductVersion",  "Comments"};

// Each DWORD packs two 16-bit parts, high word first: 0x00010002 and 0x00030004 print as 1.2.3.4.
void PrintVersion(const char* name, DWORD mostSignificant, DWORD leastSignificant) {
  std::printf("%s=%u.%u.%u.%u\n", name, static_cast<unsigned>(HIWORD(mostSignificant)),
              static_cast<unsigned>(LOWORD(mostSignificant)),
              static_cast<unsigned>(HIWORD(leastSignificant)),
              static_cast<unsigned>(LOWORD(leastSignificant)));
}

// Returns false at the first missing piece, but lines already printed stay: without a translation
// table the fixed versions still appear before main's notice.
bool PrintVersionInformation(const char* program) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(program, &ignored);
  if (size == 0) return false;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(program, 0, size, data.data())) return false;

  // VerQueryValueA hands back pointers into data, so data must outlive what is read through value.
  void* value = nullptr;
  UINT length = 0;
  // The root block holds the fixed information; one shorter than the structure would be read past
  // its end.
  if (!VerQueryValueA(data.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  PrintVersion("FixedFileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  PrintVersion("FixedProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  std::printf("FileType=%lu\n", static_cast<unsigned long>(fixed->dwFileType));

  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", &value, &length)) return false;
  const WORD* translations = static_cast<const WORD*>(value);
  for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
    char block[64];
    // A string table is named by language and code page in eight hex digits: 0x0409 and 0x04B0
    // give 040904b0.
    std::snprintf(block, sizeof block, "%04x%04x", static_cast<unsigned>(translations[i]),
                  static_cast<unsigned>(translations[i + 1]));
    std::printf("Translation=%s\n", block);
    for (const char* name : kStringNames) {
      char path[128];
      std::snprintf(path, sizeof path, "\\StringFileInfo\\%s\\%s", block, name);
      if (VerQueryValueA(data.data(), path, &value, &length)) {
        std::printf("%s=%s\n", name, static_cast<const char*>(value));
      }
    }
  }
  return true;
}

bool PrintManifest(const char* program) {
  // Mapped as data only, so none of the program's code runs and its imports are not resolved.
  HMODULE module = LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return false;
  // Only the manifest with id 1 is looked up; one stored under another id counts as missing.
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  // Each step needs the one before it, so a failure in any of them ends as null bytes.
  HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return false;
  std::printf("Manifest:\n");
  // The resource need not end in a NUL, so its length comes from SizeofResource.
  std::fwrite(bytes, 1, SizeofResource(module, resource), stdout);
  return true;
}

}  // namespace

int main(int argumentCount, char** arguments) {
  // Exit code 2 keeps wrong usage apart from 1, a missing part.
  if (argumentCount != 2) {
    std::fprintf(stderr, "usage: read_resources.exe PROGRAM\n");
    return 2;
  }
  const bool versioned = PrintVersionInformation(arguments[1]);
  if (!versioned) std::printf("no version information\n");
  // Runs even when the version part failed, and comes last because the manifest's text has no end
  // marker.
  const bool manifested = PrintManifest(arguments[1]);
  if (!manifested) std::printf("no manifest\n");
  return versioned && manifested ? 0 : 1;
}
