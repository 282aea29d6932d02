// The plan of a run's files: every file a run may write, back up, replace or
// remove, settled at its command line before it writes a byte. Each name is
// judged and held once, here; later stages open, back up, rename and remove
// only through what was settled, and first check that the name still names
// the file held.
#pragma once

#include <string>
#include <vector>

namespace kez {

class RunPlan {
 public:
  // A file the run writes. backup: the run backs it up before it replaces
  // it, when it exists now and its backup name names another file (decided
  // here, once: a file the run makes later to hold the name has none).
  // create: a missing name is made empty to be held (lockrun).
  void add(const std::string& name, bool backup, bool create = true);

  // What every program judges alike, before anything is held: two files
  // never share a backup (refusesharedbackup) and every backup can be made
  // (refusebackup). Each refusal ends the run with its message.
  void judge() const;

  // Holds every name and every backup the run makes, in the order added:
  // another run that holds one stops this one before it writes anything.
  // No name is held again after this.
  void hold() const;

  // After a question: every name and backup still names the file held, or
  // the run ends with keepsheld's message before it writes anything.
  void keepsheld() const;

  // The backup this run makes of the named file ("" for none).
  std::string backupof(const std::string& name) const;

  // Every name of the plan and every backup it makes: the run's own files,
  // which none of its other files may be.
  std::vector<std::string> files() const;

 private:
  struct Entry {
    std::string name;
    std::string bak;  // "" when the file is not backed up
    bool create = true;
  };
  std::vector<Entry> entries_;
};

}  // namespace kez
