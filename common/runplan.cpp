// The plan of a run's files: added once at the command line, judged and
// held in one place.
#include "common/runplan.h"

#include "common/filehelp.h"
#include "common/filesafe.h"

namespace kez {

void RunPlan::add(const std::string& name, bool backup, bool create) {
  if (name.empty()) return;
  Entry e{name, "", create};
  if (backup && fexists(name) && !samepath(name, bakname(name))) e.bak = bakname(name);
  entries_.push_back(std::move(e));
}

void RunPlan::judge() const {
  for (std::size_t j = 0; j < entries_.size(); ++j) {
    if (entries_[j].bak.empty()) continue;
    for (std::size_t i = 0; i < j; ++i)
      if (!entries_[i].bak.empty()) refusesharedbackup(entries_[i].name, entries_[j].name);
  }
  for (const Entry& e : entries_)
    if (!e.bak.empty()) refusebackup(e.name);
}

void RunPlan::hold() const {
  for (const Entry& e : entries_) {
    lockrun(e.name, e.create);
    if (!e.bak.empty()) lockrun(e.bak, true);
  }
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
