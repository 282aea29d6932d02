// The key lines of the estimation program's report: the texts its writers
// put at fixed columns and the post-estimation programs look for there. A
// text written in one place and read in another is defined once, here.
#pragma once

#include <string_view>

namespace kez {

// Texts that start a line (column 1).
inline constexpr std::string_view keynote = "Note: the number of observations";
inline constexpr std::string_view keydata = "Input data file:";
inline constexpr std::string_view keynpar = "Number of parameters in model:";
inline constexpr std::string_view keyest = "Number of parameters estimated:";
inline constexpr std::string_view keylnl = "Log Likelihood:";

// A text at a fixed column (1-based) of a line.
struct KeyText {
  std::string_view text;
  int col;
};

// The banners of the rounds, in lines framed by "=": the final success, a
// round that failed, and a converged round k of several ("ROUND", k in two
// columns, then the rest).
inline constexpr KeyText keysuccess{"ESTIMATION CONVERGED SUCCESSFULLY", 19};
inline constexpr KeyText keyfailed{"ESTIMATION FAILED TO CONVERGE", 21};
inline constexpr KeyText keyround{"ROUND", 21};
inline constexpr KeyText keyroundok{"CONVERGED SUCCESSFULLY", 29};

}  // namespace kez
