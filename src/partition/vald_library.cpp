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

// ---- The call gate ---------------------------------------------------------------------------
//
// The maker does not document the library's calling convention: its 32-bit exports may remove
// their own arguments from the stack (__stdcall) or leave them to the caller (__cdecl). A call
// made for the wrong one leaves the stack pointer off by the arguments' size and the program
// faults soon after. So on 32-bit x86 every call goes through this gate: it keeps the stack
// pointer from before the arguments in %ebp, which both conventions preserve, copies the
// arguments below it (16-byte aligned, as GCC's code expects), calls, and takes the stack
// pointer back from %ebp, whatever the callee removed. Only %eax, %ecx and %edx change, which
// both conventions leave to the caller, as they are to the gate's own caller. All arguments
// are 32-bit words there. Elsewhere (the native x86-64 build) there is one convention, and the
// gate is a plain call.

#if defined(__i386__)

// Calls function with count 32-bit argument words, the first at words[0]; gives %eax.
extern "C" std::int32_t CallThroughValdGate(const void* function, const std::uint32_t* words,
                                            std::int32_t count) __asm__("vlupdate_vald_gate");

__asm__(
    ".text\n"
    ".globl vlupdate_vald_gate\n"
    "vlupdate_vald_gate:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"      // the stack pointer before the arguments
    "  movl 16(%ebp), %ecx\n"  // count
    "  movl 12(%ebp), %edx\n"  // words
    "  leal 0(,%ecx,4), %eax\n"
    "  subl %eax, %esp\n"
    "  andl $-16, %esp\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  movl (%edx,%ecx,4), %eax\n"
    "  movl %eax, (%esp,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  call *8(%ebp)\n"
    "  movl %ebp, %esp\n"  // whatever the callee removed of its arguments
    "  popl %ebp\n"
    "  ret\n");

namespace {

std::uint32_t ArgumentWord(std::int32_t value) {
  return static_cast<std::uint32_t>(value);
}

std::uint32_t ArgumentWord(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// One call of the operation, with the arguments of its list entry.
struct OperationCall {
  ValdOperationIndex operation;

  template <typename... Arguments>
  std::int32_t operator()(Arguments... arguments) const {
    // One word more than needed, so that an operation without arguments has an array too.
    const std::uint32_t words[] = {ArgumentWord(arguments)..., 0};
    return CallThroughValdGate(operationAddresses[operation], words,
                               static_cast<std::int32_t>(sizeof...(Arguments)));
  }
};

}  // namespace

#else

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

#endif

// ---- The operations ----------------------------------------------------------------------------

#define VALD_DEFINE_BINDING(ordinal, name, parameters, arguments, unusable) \
  std::int32_t name parameters {                                            \
    if (!LibraryReady(k##name##Index)) return unusable;                     \
    return OperationCall{k##name##Index} arguments;                         \
  }
VALD_OPERATIONS(VALD_DEFINE_BINDING)
#undef VALD_DEFINE_BINDING
