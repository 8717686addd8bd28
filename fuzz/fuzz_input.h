// A fuzz input read as a stream: bytes, big-endian words and short texts,
// zeros once it is used up.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  std::string text(size_t max) {
    size_t n = std::min<size_t>(byte() % (max + 1), static_cast<size_t>(end_ - p_));
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  bool more() const { return p_ < end_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};
