// The plan of a run's files: every file a run may write, back up, replace or
// remove, settled at its command line before it writes a byte. Each name is
// one entry, judged, held once and judged again as held, here; whether it
// holds a file of the user's, and whether that file gets a backup, is
// decided from what the entry holds once it is held. Later stages open,
// back up, rename and remove only through what was settled, and first check
// that each name still names the file held under it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kez {

class RunPlan {
 public:
  // The file's own open-failure message, which ends the run: what a name
  // that cannot be held (a placeholder's name the file system refuses as
  // too long, a lock it refuses) stops with, a line giving the cause after
  // it.
  using Refusal = std::function<void()>;

  // A file the run writes. backup: the run backs it up before it replaces
  // it, when it holds a file of the user's and its backup name is another
  // name (backsup; decided from what is held). create: a missing name is
  // made empty to be held (lockrun).
  void add(const std::string& name, bool backup, bool create, Refusal refuse);

  // The run's inputs (the files it reads): no name of the plan and no
  // backup may reach one of them ("ERROR: '<name>' is also an input of this
  // run."), nor another file of the plan.
  void inputs(std::vector<std::string> files);

  // The judgement of the files there now, before anything is held: every
  // name reaches a regular file or a new one (else the file's refusal), none
  // is an input or another file of the plan, no backup is another name of
  // its file (refuseselfbackup), two files never share a backup
  // (refusesharedbackup) and every backup can be made (refusebackup, and
  // the temporary name its copy is made under is within its folder's limit
  // on the length of a name). Each refusal ends the run with its message.
  void judge();

  // Holds every name, in the order added, and then its backup: another run
  // that holds one stops this one before it writes anything, and a name
  // that cannot be held stops it with the file's refusal and the cause. A
  // name that holds a file this run did not make (also one another run made
  // and finished since the run began) is the user's: it is backed up; where
  // the run would make the name (create), a file found there that may not
  // be written stops it as at the start (refusereadonly). Once every name
  // is held, what each name and backup holds is judged again, as judge
  // does, whatever the start saw: a name that became a link to an input or
  // to another file of the run, or that holds no regular file now, stops
  // the run before anything is written, and so does a name that no longer
  // names the file held under it (keepsheld). No name is held again after
  // this.
  void hold();

  // After hold: the name held a file the run did not make (the run asks
  // before it replaces it, or backs it up).
  bool existed(const std::string& name) const;

  // After a question: every name and backup still names the file held
  // under it, or the run ends with keepsheld's message before it writes
  // anything.
  void keepsheld() const;

  // The backup this run makes of the named file ("" for none).
  std::string backupof(const std::string& name) const;

  // Every name of the plan and every backup it makes: the run's own files,
  // which none of its other files may be.
  std::vector<std::string> files() const;

 private:
  struct Entry {
    std::string name;
    bool backup = false;  // the file's kind has a backup
    bool create = true;
    Refusal refuse;
    std::string bak;        // the backup made ("" for none)
    bool existed = false;   // held a file the run did not make
  };
  // The judgement of judge and hold: the name of entry j, then its backup;
  // held: after the hold, when every name still names the file held.
  void judgeentry(std::size_t j, bool held) const;
  void judgebackup(std::size_t j, bool held) const;
  std::vector<Entry> entries_;
  std::vector<std::string> inputs_;
};

}  // namespace kez
