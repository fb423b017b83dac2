// The seam's local calls that a test build can make fail, listed once, as vald_operations.h
// lists the partition library's operations. From this list come the name each function of the
// seam gives the fault point (local_faults.h) and the observer of local failures, the error
// number an injected failure leaves on each target, the fault point's check of a test's plan
// (a name not listed is refused), and the README's list of local fault points, which a unit
// test holds against it. Every other function of the seam (the tests of what is there, a
// listing's further entries and its close, the console, the environment, the run log and the
// partition library's loading) never fails so. Included by both platform layers, the fault
// point and the tests.
#pragma once

#include <cstddef>

// X(name, what the call gives when made to fail, POSIX error, Windows error): a failure that
// the fault point makes is one the system could report, without the call acting. The errors
// are the names of <cerrno>'s and <windows.h>'s constants; each target takes its own column.
#define LOCAL_CALLS(X)                                                                     \
  X(OpenLocalFile, "nullptr", EIO, ERROR_ACCESS_DENIED)                                    \
  X(OpenLocalFileToMove, "nullptr", EIO, ERROR_ACCESS_DENIED)                              \
  X(ReadLocalFile, "-1", EIO, ERROR_READ_FAULT)                                            \
  X(WriteLocalFile, "a short write: half of the bytes written", ENOSPC, ERROR_DISK_FULL)   \
  X(CloseLocalFile, "EOF; the file is closed", EIO, ERROR_WRITE_FAULT)                     \
  X(CloseAndRemoveLocalFile, "0; the file is closed", EACCES, ERROR_ACCESS_DENIED)         \
  X(RemoveLocalFile, "0", EACCES, ERROR_ACCESS_DENIED)                                     \
  X(RemoveLocalDirectory, "0", EACCES, ERROR_ACCESS_DENIED)                                \
  X(RemoveLink, "0", EACCES, ERROR_ACCESS_DENIED)                                          \
  X(ClearReadOnlyAttribute, "0", EACCES, ERROR_ACCESS_DENIED)                              \
  X(ReplaceLocalFile, "0", EACCES, ERROR_ACCESS_DENIED)                                    \
  X(CreateUniqueFile, "0", EACCES, ERROR_ACCESS_DENIED)                                    \
  X(ReadLocalFileAt, "0", EIO, ERROR_READ_FAULT)                                           \
  X(LocalFileSize, "0", EIO, ERROR_READ_FAULT)                                             \
  X(LocalFreeSpace, "0", EIO, ERROR_NOT_READY)                                             \
  X(TakeExclusiveLock, "-1", EACCES, ERROR_ACCESS_DENIED)                                  \
  X(MakeOwnDirectory, "0", EACCES, ERROR_ACCESS_DENIED)                                    \
  X(RemoveWholeTree, "0", EACCES, ERROR_ACCESS_DENIED)                                     \
  X(OpenListing, "nullptr", EACCES, ERROR_ACCESS_DENIED)                                   \
  X(ReadProfileString, "the default, as for a missing file", ENOENT, ERROR_FILE_NOT_FOUND) \
  X(WriteProfileString, "0", EACCES, ERROR_ACCESS_DENIED)                                  \
  X(RunProgramAndWait, "-1, as for a program that cannot be started", ENOENT, ERROR_FILE_NOT_FOUND)

namespace platform {

enum class LocalCall {
#define LOCAL_CALL_ENUMERATOR(name, failure, posixError, windowsError) k##name,
  LOCAL_CALLS(LOCAL_CALL_ENUMERATOR)
#undef LOCAL_CALL_ENUMERATOR
};

struct LocalCallEntry {
  LocalCall call;
  const char* name;
  const char* failure;       // what the call gives when made to fail
  const char* posixError;    // the constant's name
  const char* windowsError;  // the constant's name
};

inline constexpr LocalCallEntry kLocalCalls[] = {
#define LOCAL_CALL_ENTRY(name, failure, posixError, windowsError) \
  {LocalCall::k##name, #name, failure, #posixError, #windowsError},
    LOCAL_CALLS(LOCAL_CALL_ENTRY)
#undef LOCAL_CALL_ENTRY
};

inline constexpr std::size_t kLocalCallCount = sizeof kLocalCalls / sizeof kLocalCalls[0];

// The call's name, as the fault point, its plan and its journal and the observer of local
// failures know it.
inline const char* LocalCallName(LocalCall call) {
  return kLocalCalls[static_cast<std::size_t>(call)].name;
}

}  // namespace platform
