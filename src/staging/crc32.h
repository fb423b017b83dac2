// The CRC-32 of zip archives (the reflected polynomial 0xEDB88320, all ones before and after),
// as the central directory states it for every file, computed fast enough to run over every
// byte the upload hands the partition library.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of the bytes that came before (0 for none) continued over length bytes at data:
// Crc32(Crc32(0, a, n), b, m) is the CRC of a followed by b. The fastest method the processor
// offers, chosen once.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t length);

// Each method on its own, for the tests that compare them. Crc32Folded needs the processor's
// carry-less multiplication; Crc32FoldedAvailable says whether it has it.
std::uint32_t Crc32Bytewise(std::uint32_t crc, const void* data, std::size_t length);
std::uint32_t Crc32Sliced(std::uint32_t crc, const void* data, std::size_t length);
bool Crc32FoldedAvailable();
std::uint32_t Crc32Folded(std::uint32_t crc, const void* data, std::size_t length);
