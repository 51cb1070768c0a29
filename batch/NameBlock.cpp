#include "NameBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace tarvel {

namespace {

// The first mapping: enough for the names of a command line without growing, and a few pages of memory
// only once they are written.
constexpr std::size_t FirstCapacity = 64 * 1024;

}  // namespace

NameBlock::NameBlock(NameBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      pending_(std::exchange(other.pending_, 0)),
      count_(std::exchange(other.count_, 0)) {}

NameBlock& NameBlock::operator=(NameBlock&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    pending_ = std::exchange(other.pending_, 0);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

NameBlock::~NameBlock() { Release(); }

void NameBlock::Release() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}

// Doubles the mapping until `bytes` fit. A mapping is remapped where it may move, so that the kernel moves
// its pages rather than this program copying its bytes.
void NameBlock::Reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  std::size_t capacity = capacity_ == 0 ? FirstCapacity : capacity_;
  while (capacity < bytes) {
    if (capacity > SIZE_MAX / 2) throw std::bad_alloc();
    capacity *= 2;
  }
  void* grown = data_ == nullptr
                    ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

void NameBlock::Append(std::string_view bytes) {
  if (bytes.size() > SIZE_MAX - size_ - pending_ - 1) throw std::bad_alloc();
  Reserve(size_ + pending_ + bytes.size() + 1);  // room for the NUL byte that ends it
  if (!bytes.empty()) std::memcpy(data_ + size_ + pending_, bytes.data(), bytes.size());
  pending_ += bytes.size();
}

std::uint64_t NameBlock::EndName() {
  Reserve(size_ + pending_ + 1);
  std::size_t begins = size_;
  data_[size_ + pending_] = '\0';
  size_ += pending_ + 1;
  pending_ = 0;
  ++count_;
  return begins;
}

std::uint64_t NameBlock::Add(std::string_view name) {
  Append(name);
  return EndName();
}

}  // namespace tarvel
