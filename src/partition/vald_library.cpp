#include "partition/vald_library.h"

#include "platform/platform.h"

namespace {

// The library's operations, resolved once when it is first loaded.
struct LibraryOperations {
  ValdOpenFunction open = nullptr;
  ValdFileOpenFunction fileOpen = nullptr;
  ValdFileCloseFunction fileClose = nullptr;
  ValdFileReadFunction fileRead = nullptr;
  ValdFileWriteFunction fileWrite = nullptr;
  ValdFileDeleteFunction fileDelete = nullptr;
  ValdFileRenameFunction fileRename = nullptr;
  ValdMakeDirFunction makeDir = nullptr;
  ValdFindFirstFunction findFirst = nullptr;
  ValdFindNextFunction findNext = nullptr;
  ValdPrepareFunction prepare = nullptr;
};

LibraryOperations operations;
bool loadAttempted = false;
// Set only when the library was loaded and every operation was found.
bool libraryUsable = false;

template <typename Function>
bool ResolveOperation(platform::LibraryHandle library, int ordinal, const char* name,
                      Function* function) {
  void* address = platform::FindLibraryOperation(library, ordinal, name);
  *function = reinterpret_cast<Function>(address);
  return address != nullptr;
}

bool LoadLibraryOperations() {
  platform::LibraryHandle library = platform::LoadPartitionLibrary();
  if (library == nullptr) return false;
  LibraryOperations found;
  const bool complete =
      ResolveOperation(library, kOrdinalValdOpen, "ValdOpen", &found.open) &&
      ResolveOperation(library, kOrdinalValdFileOpen, "ValdFileOpen", &found.fileOpen) &&
      ResolveOperation(library, kOrdinalValdFileClose, "ValdFileClose", &found.fileClose) &&
      ResolveOperation(library, kOrdinalValdFileRead, "ValdFileRead", &found.fileRead) &&
      ResolveOperation(library, kOrdinalValdFileWrite, "ValdFileWrite", &found.fileWrite) &&
      ResolveOperation(library, kOrdinalValdFileDelete, "ValdFileDelete", &found.fileDelete) &&
      ResolveOperation(library, kOrdinalValdFileRename, "ValdFileRename", &found.fileRename) &&
      ResolveOperation(library, kOrdinalValdMakeDir, "ValdMakeDir", &found.makeDir) &&
      ResolveOperation(library, kOrdinalValdFindFirst, "ValdFindFirst", &found.findFirst) &&
      ResolveOperation(library, kOrdinalValdFindNext, "ValdFindNext", &found.findNext) &&
      ResolveOperation(library, kOrdinalValdPrepare, "ValdPrepare", &found.prepare);
  if (!complete) return false;
  operations = found;
  return true;
}

}  // namespace

int ValdOpen() {
  if (!loadAttempted) {
    loadAttempted = true;
    libraryUsable = LoadLibraryOperations();
  }
  if (!libraryUsable) return 0;
  return operations.open();
}

int ValdFileOpen(const char* path, const char* mode) {
  if (!libraryUsable) return 0;
  return operations.fileOpen(path, mode);
}

int ValdFileClose(int handle) {
  if (!libraryUsable) return -1;
  return operations.fileClose(handle);
}

int ValdFileRead(void* buffer, int size, int count, int handle) {
  if (!libraryUsable) return 0;
  return operations.fileRead(buffer, size, count, handle);
}

int ValdFileWrite(const void* buffer, int size, int count, int handle) {
  if (!libraryUsable) return 0;
  return operations.fileWrite(buffer, size, count, handle);
}

int ValdFileDelete(const char* path) {
  if (!libraryUsable) return -1;
  return operations.fileDelete(path);
}

int ValdFileRename(const char* path, const char* newName) {
  if (!libraryUsable) return -1;
  return operations.fileRename(path, newName);
}

int ValdMakeDir(const char* path) {
  if (!libraryUsable) return -1;
  return operations.makeDir(path);
}

int ValdFindFirst(const char* pattern, int zero, ValdFindRecord* record) {
  if (!libraryUsable) return -1;
  return operations.findFirst(pattern, zero, record);
}

int ValdFindNext(ValdFindRecord* record) {
  if (!libraryUsable) return 1;
  return operations.findNext(record);
}

int ValdPrepare() {
  if (!libraryUsable) return -1;
  return operations.prepare();
}
