// The message levels of a run as one value: FILE INFO LEVEL for the output
// file and SCREEN INFO LEVEL for the screen. A message goes to the file
// when its level there is high enough, and likewise to the screen.
#pragma once

namespace kez {

struct InfoLevels {
  int filelvl = 0;
  int scrlvl = 0;
};

}  // namespace kez
