// Test helpers for binary data sets: little-endian file images built from
// integers, reals, doubles and texts, framed records, and the splitting of a
// file image back into its record payloads.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace dsimage {

struct Bytes {
  std::string b;
  Bytes& i32(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& i32s(std::initializer_list<std::int32_t> v) {
    for (auto x : v) i32(x);
    return *this;
  }
  Bytes& f32(float v) { return i32(std::bit_cast<std::int32_t>(v)); }
  Bytes& f32s(std::initializer_list<float> v) {
    for (auto x : v) f32(x);
    return *this;
  }
  Bytes& f64(double v) {
    auto u = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& f64s(std::initializer_list<double> v) {
    for (auto x : v) f64(x);
    return *this;
  }
  Bytes& text(const std::string& t) {
    b += t;
    return *this;
  }
};
// One framed record: length, payload, length.
inline std::string frame(const Bytes& payload) {
  Bytes out;
  out.i32(static_cast<std::int32_t>(payload.b.size()));
  out.b += payload.b;
  out.i32(static_cast<std::int32_t>(payload.b.size()));
  return out.b;
}

// Splits a file image into record payloads, checking the framing.
inline std::vector<std::string> records(const std::string& img) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  auto le = [&](std::size_t at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(img[at + i])) << (8 * i);
    return u;
  };
  while (pos < img.size()) {
    EXPECT_LE(pos + 4, img.size());
    const std::uint32_t n = le(pos);
    EXPECT_LE(pos + 8 + n, img.size());
    if (pos + 8 + n > img.size()) break;
    EXPECT_EQ(le(pos + 4 + n), n);
    out.push_back(img.substr(pos + 4, n));
    pos += 8 + n;
  }
  return out;
}

}  // namespace dsimage
