// The plan of a run's files: added once at the command line, judged and
// held in one place, each backup decided from the file held, and every
// name and backup judged again once held.
#include "common/runplan.h"

#include <unistd.h>

#include <cerrno>

#include "common/channels.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/runend.h"

namespace kez {

namespace {

// Ends the run with the file's refusal, followed by the line that says why
// the name could not be held. The refusal ends the run itself; its end is
// let through once the cause is written.
[[noreturn]] void refusewith(const RunPlan::Refusal& refuse, const std::string& cause) {
  try {
    refuse();
  } catch (const RunEnd&) {
    writeline(chscreen, cause);
    throw;
  }
  writeline(chscreen, cause);
  endrun(1);
}

// Ends the run with the file's refusal (which ends it itself).
[[noreturn]] void refusenow(const RunPlan::Refusal& refuse) {
  refuse();
  endrun(1);
}

// Ends the run as the backup itself would, when the temporary name its copy
// is made under (the file the backup name reaches, + ".tmp") would pass
// the limit its folder's file system sets on the length of a name: found
// here, before any backup is made, not when the copy is made.
void refuselongtemp(const std::string& bak) {
  const std::string target = heldpath(bak);
  const long limit = ::pathconf(folderpart(target).c_str(), _PC_NAME_MAX);
  if (limit < 0) return;
  const std::size_t slash = target.rfind('/');
  const std::size_t leaf = target.size() - (slash == std::string::npos ? 0 : slash + 1);
  if (leaf + 4 > static_cast<std::size_t>(limit)) nobackup(bak, tempfault(bak, ENAMETOOLONG));
}

}  // namespace

void RunPlan::add(const std::string& name, bool backup, bool create, Refusal refuse) {
  if (name.empty()) return;
  Entry e;
  e.name = name;
  e.backup = backup;
  e.create = create;
  e.refuse = std::move(refuse);
  entries_.push_back(std::move(e));
}

void RunPlan::inputs(std::vector<std::string> files) { inputs_ = std::move(files); }

void RunPlan::judgeentry(std::size_t j, bool held) const {
  const Entry& e = entries_[j];
  // Only a regular file, or a new name, is written: a name that reaches a
  // folder, a FIFO or a device is refused with the file's own message.
  if (notregular(e.name)) refusenow(e.refuse);
  // Held, the name still names the file held under it: what is compared
  // below is what the run holds.
  if (held) kez::keepsheld(e.name);
  for (const std::string& f : inputs_)
    if (!f.empty() && samepath(e.name, f)) alsoinput(e.name);
  for (std::size_t i = 0; i < j; ++i)
    if (samepath(e.name, entries_[i].name)) alsoinput(e.name);
  if (!e.bak.empty()) judgebackup(j, held);
}

void RunPlan::judgebackup(std::size_t j, bool held) const {
  const Entry& e = entries_[j];
  if (held) kez::keepsheld(e.bak);
  refuseselfbackup(e.name);
  // The backup is none of the run's inputs and none of its other files; a
  // backup name that another file backs up to as well is a shared backup.
  for (const std::string& f : inputs_)
    if (!f.empty() && samepath(e.bak, f)) alsoinput(e.bak);
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (i != j && samepath(e.bak, entries_[i].name)) alsoinput(e.bak);
  for (std::size_t i = 0; i < j; ++i)
    if (!entries_[i].bak.empty()) refusesharedbackup(entries_[i].name, e.name);
  refusebackup(e.name);
  refuselongtemp(e.bak);
}

void RunPlan::judge() {
  for (Entry& e : entries_)
    if (e.backup && backsup(e.name)) e.bak = bakname(e.name);
  for (std::size_t j = 0; j < entries_.size(); ++j) judgeentry(j, false);
}

void RunPlan::hold() {
  for (Entry& e : entries_) {
    bool made = false;
    if (const std::string cause = lockrun(e.name, e.create, &made); !cause.empty())
      refusewith(e.refuse, cause);
    // From here on, what the name holds is what the run holds: a file it
    // made has nothing to back up, and a file found (the user's, or one
    // another run finished since the run began) is asked about and backed
    // up.
    e.existed = !made && filekind(e.name) == Kind::regular;
    // A file found where the run would make one (also one another run
    // finished since the start checks) is refused as one found at the
    // start when its owner may not write it.
    if (e.existed && e.create) refusereadonly(e.name);
    if (!e.backup || !backsup(e.name)) {
      e.bak.clear();
      continue;
    }
    e.bak = bakname(e.name);
    // A backup that cannot be made is refused as at the start, before its
    // name is held.
    refusebackup(e.name);
    refuselongtemp(e.bak);
    if (const std::string cause = lockrun(e.bak, true); !cause.empty())
      refusewith([&] { nobackup(e.bak); }, cause);
  }
  // What every name and backup reaches now is what is judged, before
  // anything is written: a name may have become a link, or another file,
  // since the start.
  for (std::size_t j = 0; j < entries_.size(); ++j) judgeentry(j, true);
}

bool RunPlan::existed(const std::string& name) const {
  for (const Entry& e : entries_)
    if (e.name == name) return e.existed;
  return false;
}

void RunPlan::keepsheld() const {
  for (const std::string& f : files()) kez::keepsheld(f);
}

std::string RunPlan::backupof(const std::string& name) const {
  for (const Entry& e : entries_)
    if (e.name == name) return e.bak;
  return {};
}

std::vector<std::string> RunPlan::files() const {
  std::vector<std::string> v;
  for (const Entry& e : entries_) {
    v.push_back(e.name);
    if (!e.bak.empty()) v.push_back(e.bak);
  }
  return v;
}

}  // namespace kez
