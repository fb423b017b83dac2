#include "partition/vald_library.h"

#include <cstdint>

#include "platform/platform.h"

namespace {

// The library's operations by their place in kValdOperations, resolved once when it is first
// loaded.
void* operationAddresses[kValdOperationCount] = {};
bool loadAttempted = false;
// Set only when the library was loaded and every operation was found.
bool libraryUsable = false;

bool LoadLibraryOperations() {
  platform::LibraryHandle library = platform::LoadPartitionLibrary();
  if (library == nullptr) return false;
  void* found[kValdOperationCount] = {};
  for (int i = 0; i < kValdOperationCount; ++i) {
    found[i] = platform::FindLibraryOperation(library, kValdOperations[i].ordinal,
                                              kValdOperations[i].name);
    if (found[i] == nullptr) return false;
  }
  for (int i = 0; i < kValdOperationCount; ++i) operationAddresses[i] = found[i];
  return true;
}

// Whether the library can be called; ValdOpen loads it at its first call.
bool LibraryReady(ValdOperationIndex operation) {
  if (operation == kValdOpenIndex && !loadAttempted) {
    loadAttempted = true;
    libraryUsable = LoadLibraryOperations();
  }
  return libraryUsable;
}

}  // namespace

namespace {

// One call of the operation, with the arguments of its list entry, whose types are the
// library's parameter types.
struct OperationCall {
  ValdOperationIndex operation;

  template <typename... Arguments>
  std::int32_t operator()(Arguments... arguments) const {
    using Function = std::int32_t (*)(Arguments...);
    return reinterpret_cast<Function>(operationAddresses[operation])(arguments...);
  }
};

}  // namespace

// ---- The operations ----------------------------------------------------------------------------

#define VALD_DEFINE_BINDING(ordinal, name, parameters, arguments, unusable) \
  std::int32_t name parameters {                                            \
    if (!LibraryReady(k##name##Index)) return unusable;                     \
    return OperationCall{k##name##Index} arguments;                         \
  }
VALD_OPERATIONS(VALD_DEFINE_BINDING)
#undef VALD_DEFINE_BINDING
