#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel {

// Names one after another, each ended by a NUL byte, in one block of memory: a list of a hundred thousand
// names is held as its own bytes and one byte a name, with no allocation per name. The block grows by
// remapping its pages, which moves none of its bytes and never holds the old block beside the new one, and
// only the pages written to take memory: a block of N bytes of names is N bytes of memory, rounded up to a
// page, however it grew. A name is found by where it begins, which stays valid as the block grows; a
// pointer into the block does not.
class NameBlock {
 public:
  NameBlock() = default;
  NameBlock(const NameBlock&) = delete;
  NameBlock& operator=(const NameBlock&) = delete;
  NameBlock(NameBlock&& other) noexcept;
  NameBlock& operator=(NameBlock&& other) noexcept;
  ~NameBlock();

  // Appends bytes to the name being written, which EndName ends. Raises std::bad_alloc where the block
  // cannot grow.
  void Append(std::string_view bytes);
  // The bytes of the name being written so far.
  std::size_t PendingSize() const { return pending_; }
  // Ends the name being written, empty or not, and returns where it begins.
  std::uint64_t EndName();
  // Appends a whole name, and returns where it begins.
  std::uint64_t Add(std::string_view name);

  // The name that begins at `offset`, ended by its NUL byte. Valid until the block next grows.
  const char* At(std::uint64_t offset) const { return data_ + offset; }
  std::string_view NameAt(std::uint64_t offset) const { return At(offset); }
  std::string StringAt(std::uint64_t offset) const { return std::string(At(offset)); }

  // The bytes of the names ended so far, their NUL bytes included, and how many they are.
  std::uint64_t Size() const { return size_; }
  std::uint64_t Count() const { return count_; }

  // Where the name after the one at `offset` begins: Size() after the last.
  std::uint64_t Next(std::uint64_t offset) const { return offset + NameAt(offset).size() + 1; }

 private:
  void Reserve(std::size_t bytes);
  void Release();

  char* data_ = nullptr;
  std::size_t capacity_ = 0;  // the bytes mapped
  std::size_t size_ = 0;      // the bytes of the names ended so far
  std::size_t pending_ = 0;   // the bytes of the name being written, after them
  std::uint64_t count_ = 0;
};

}  // namespace tarvel
