#include "staging/crc32.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define VLUPDATE_CRC32_FOLDING 1
#endif

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// Eight tables of 256: the first is the CRC of each byte value, table k that of a byte
// followed by k zero bytes, so eight bytes are taken with eight look-ups at once.
struct SliceTables {
  std::uint32_t table[8][256];
  constexpr SliceTables() : table() {
    for (std::uint32_t value = 0; value < 256; ++value) {
      std::uint32_t crc = value;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kPolynomial & (0u - (crc & 1u)));
      table[0][value] = crc;
    }
    for (std::uint32_t value = 0; value < 256; ++value) {
      for (int k = 1; k < 8; ++k) {
        const std::uint32_t before = table[k - 1][value];
        table[k][value] = (before >> 8) ^ table[0][before & 0xFF];
      }
    }
  }
};

constexpr SliceTables kTables;

std::uint32_t Load32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The register (the CRC before its final inversion) carried over bytes, one at a time.
std::uint32_t BytewiseState(std::uint32_t state, const unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    state = (state >> 8) ^ kTables.table[0][(state ^ bytes[i]) & 0xFF];
  }
  return state;
}

std::uint32_t SlicedState(std::uint32_t state, const unsigned char* bytes, std::size_t length) {
  const auto& t = kTables.table;
  for (; length >= 8; bytes += 8, length -= 8) {
    const std::uint32_t low = Load32(bytes) ^ state;
    const std::uint32_t high = Load32(bytes + 4);
    state = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
            t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
            t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  return BytewiseState(state, bytes, length);
}

#if VLUPDATE_CRC32_FOLDING

// What the folding below is built of, compiled for the same instructions.
#define VLUPDATE_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

VLUPDATE_FOLDING_TARGET inline __m128i Load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One lane carried further: its low half times one constant, its high half times the other,
// added to the bytes it lands on.
VLUPDATE_FOLDING_TARGET inline __m128i Fold(__m128i lane, __m128i constants, __m128i onto) {
  const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), onto);
}

// Carry-less multiplication folds the bytes 64 at a time into four 128-bit lanes, then into
// one, then reduces it to 32 bits (Barrett reduction). The constants are powers of x modulo
// the polynomial, bit-reflected: x^(4*128+32) and x^(4*128-32) for folding 64 bytes ahead,
// x^(128+32) and x^(128-32) for 16 bytes, x^64 for the last 64 bits, and the polynomial with
// its Barrett quotient. Takes a length of at least 64, a multiple of 16.
VLUPDATE_FOLDING_TARGET
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
std::uint32_t
FoldedState(std::uint32_t state, const unsigned char* bytes, std::size_t length) {
  alignas(16) static const std::uint64_t kFold64[2] = {0x0154442bd4ULL, 0x01c6e41596ULL};
  alignas(16) static const std::uint64_t kFold16[2] = {0x01751997d0ULL, 0x00ccaa009eULL};
  alignas(16) static const std::uint64_t kFold8[2] = {0x0163cd6124ULL, 0};
  alignas(16) static const std::uint64_t kBarrett[2] = {0x01db710641ULL, 0x01f7011641ULL};

  __m128i lane0 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i lane1 = Load(bytes + 16);
  __m128i lane2 = Load(bytes + 32);
  __m128i lane3 = Load(bytes + 48);
  bytes += 64;
  length -= 64;

  __m128i constants = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold64));
  for (; length >= 64; bytes += 64, length -= 64) {
    lane0 = Fold(lane0, constants, Load(bytes));
    lane1 = Fold(lane1, constants, Load(bytes + 16));
    lane2 = Fold(lane2, constants, Load(bytes + 32));
    lane3 = Fold(lane3, constants, Load(bytes + 48));
  }

  constants = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold16));
  __m128i folded = Fold(lane0, constants, lane1);
  folded = Fold(folded, constants, lane2);
  folded = Fold(folded, constants, lane3);
  for (; length >= 16; bytes += 16, length -= 16) folded = Fold(folded, constants, Load(bytes));

  // 128 bits to 64, then to the 64 bits the reduction takes.
  const __m128i low32Mask = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i product = _mm_clmulepi64_si128(folded, constants, 0x10);
  folded = _mm_xor_si128(_mm_srli_si128(folded, 8), product);
  constants = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold8));
  product = _mm_srli_si128(folded, 4);
  folded = _mm_clmulepi64_si128(_mm_and_si128(folded, low32Mask), constants, 0x00);
  folded = _mm_xor_si128(folded, product);

  // Barrett reduction to the 32-bit register.
  constants = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  product = _mm_clmulepi64_si128(_mm_and_si128(folded, low32Mask), constants, 0x10);
  product = _mm_clmulepi64_si128(_mm_and_si128(product, low32Mask), constants, 0x00);
  folded = _mm_xor_si128(folded, product);
  return static_cast<std::uint32_t>(_mm_extract_epi32(folded, 1));
}

bool ProcessorFolds() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
}

#else

bool ProcessorFolds() {
  return false;
}

std::uint32_t FoldedState(std::uint32_t state, const unsigned char*, std::size_t) {
  return state;
}

#endif

const bool kFolds = ProcessorFolds();

std::uint32_t FoldedThenSliced(std::uint32_t state, const unsigned char* bytes,
                               std::size_t length) {
  if (length >= 64) {
    const std::size_t folded = length & ~static_cast<std::size_t>(15);
    state = FoldedState(state, bytes, folded);
    bytes += folded;
    length -= folded;
  }
  return SlicedState(state, bytes, length);
}

}  // namespace

std::uint32_t Crc32Bytewise(std::uint32_t crc, const void* data, std::size_t length) {
  return ~BytewiseState(~crc, static_cast<const unsigned char*>(data), length);
}

std::uint32_t Crc32Sliced(std::uint32_t crc, const void* data, std::size_t length) {
  return ~SlicedState(~crc, static_cast<const unsigned char*>(data), length);
}

bool Crc32FoldedAvailable() {
  return kFolds;
}

std::uint32_t Crc32Folded(std::uint32_t crc, const void* data, std::size_t length) {
  return ~FoldedThenSliced(~crc, static_cast<const unsigned char*>(data), length);
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  return ~(kFolds ? FoldedThenSliced(~crc, bytes, length) : SlicedState(~crc, bytes, length));
}
