#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvel {

// The two checks of a FLAC frame, both MSB-first with an initial value of 0 and nothing XORed at the end:
// CRC-8 (polynomial x^8 + x^2 + x + 1) over the frame header before its last byte, and CRC-16 (polynomial
// x^16 + x^15 + x^2 + 1) over the whole frame before its last two bytes. A check over the bytes followed by
// their own CRC comes out 0.
std::uint8_t FlacCrc8(const std::uint8_t* bytes, std::size_t size, std::uint8_t crc = 0);

// The check that the walk over the frames and the copy take of every byte: on an x86-64 core with
// carry-less multiplication, 16 bytes a step folded by it, and otherwise FlacCrc16Sliced.
std::uint16_t FlacCrc16(const std::uint8_t* bytes, std::size_t size, std::uint16_t crc = 0);

// Takes eight bytes a step through eight tables (slicing-by-8), at a few bytes a cycle.
std::uint16_t FlacCrc16Sliced(const std::uint8_t* bytes, std::size_t size, std::uint16_t crc = 0);

// The same check a byte a step through one table: the reference that the tests hold the sliced form to,
// and the speed it is measured against.
std::uint16_t FlacCrc16Bytewise(const std::uint8_t* bytes, std::size_t size, std::uint16_t crc = 0);

// The CRC-16 of some bytes followed by `zeros` zero bytes, from the CRC-16 of the bytes alone, in
// O(log zeros) steps. Since the check is linear and starts from 0, the CRC of a frame whose header changed
// is its old CRC XOR the CRC of the change followed by the rest of the frame's length in zeros: a frame
// copied with a new header gets its new CRC without a second pass over its bytes.
std::uint16_t FlacCrc16AfterZeros(std::uint16_t crc, std::uint64_t zeros);

}  // namespace tarvel
