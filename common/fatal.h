// Fatal messages: routing of a message to the output file and the screen by
// the two info levels, the internal-error stop and the work-space carving and
// overflow stop.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "common/infolevels.h"

namespace kez {

// Writes one line group of a message: to channel 8 when the file level is
// above 0, then to channel 6 when the screen level is above 0. `group` is
// called once per receiving channel with that channel's number.
void msgroute(InfoLevels lv, const std::function<void(int ch)>& group);

// An error message of fixed lines after an empty line, on the channels
// chosen by the levels; then the run ends with status 1.
[[noreturn]] void errstop(InfoLevels lv, std::initializer_list<std::string_view> lines);

// The internal-error stop: the message to the channels chosen by the levels,
// then the run ends with status 1.
[[noreturn]] void bugstop(InfoLevels lv);

// Carves n elements of s bytes after `used` bytes: returns the 1-based start
// index of the piece in the view of element size s and advances used to
// s * (start + n), leaving one spare element after the piece. Stops through
// wsfull when used passes size.
std::int64_t wscarve(int s, std::int64_t n, std::int64_t& used, std::int64_t size, InfoLevels lv);

// The work-space overflow stop, with the advice of the edition whose work
// space has `size` bytes. `outcomes` above 0 adds the outcomes sentence.
[[noreturn]] void wsfull(std::int64_t size, std::int64_t needed, std::int64_t outcomes,
                         InfoLevels lv);

}  // namespace kez
