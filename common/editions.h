// The editions of the estimation program: kez, widekez and maxkez are one
// program built three times, differing only in the bytes of their work space.
// The build names the edition; its size, and the advice to run a larger
// edition when the work space is full, are read from here.
#pragma once

#include <cstdint>

namespace kez {

enum class Edition { kez, widekez, maxkez };

// The bytes of work space of each edition.
constexpr std::int64_t editionsize(Edition e) {
  switch (e) {
    case Edition::kez:
      return 16000000;
    case Edition::widekez:
      return 64000000;
    case Edition::maxkez:
      return 128000000;
  }
  return 0;
}

inline constexpr std::int64_t kezworksize = editionsize(Edition::kez);
inline constexpr std::int64_t widekezworksize = editionsize(Edition::widekez);
inline constexpr std::int64_t maxkezworksize = editionsize(Edition::maxkez);

// The edition whose work space has `size` bytes; false for a size that is no
// edition's (a test's own work space).
constexpr bool editionof(std::int64_t size, Edition& e) {
  for (Edition x : {Edition::kez, Edition::widekez, Edition::maxkez}) {
    if (editionsize(x) == size) {
      e = x;
      return true;
    }
  }
  return false;
}

}  // namespace kez
