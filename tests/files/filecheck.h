// The one invariant of the file table, checked after every run: every file
// the user had is as it was (its bytes, its inode and its permission bits),
// or, where the run replaced it, new and complete with its old self in its
// backup and its permission bits kept; a backup changes only with its file;
// no temporary file, placeholder or anonymous scratch file is left; a link
// stays a link; the exit status and the last message agree. A run killed
// without a chance to clean up (SIGKILL) may leave besides only what the
// steps it took before the kill made, in the forms listed at killleft.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/files/filerun.h"

namespace kez::filetest {

// A name the run may write, as the user gave it.
struct Role {
  std::string name;
  std::string backup;      // its backup's name ("" when it has none)
  bool whole = false;      // replaced whole through a temporary file
  bool optional = true;    // may be absent when the run starts
  bool isbackup = false;   // the backup of another role
  bool cut = false;        // written as the run goes (a report, a named scratch file):
                           // a kill may leave its beginning
};

// What the user did while the run waited at its question.
struct UserAct {
  std::string path;        // the name acted on ("" nothing)
  bool removed = false;
  std::string body;        // else the file put there
};

// What the check knows of the run besides the two trees.
struct Judged {
  const std::vector<Role>* roles = nullptr;
  const Outcome* out = nullptr;
  bool injected = false;   // a step was failed or signalled
  bool stepfailed = false; // the failed step was not an unlink
  bool signalled = false;  // a signal was raised in the run
  bool answeredno = false;
  bool killed = false;     // the run was killed without a chance to clean up
  bool nameless = true;    // the folder takes files without a name (O_TMPFILE)
  // A killed run's names by what the kill left under them ("held", "cut",
  // "temporary", ...), for a test that tells what kills leave.
  std::map<std::string, std::string>* left = nullptr;
  std::string expect;      // a line the run must stop with (status 1)
  const Tree* atquestion = nullptr;  // the folder when the first question came
  const std::map<std::string, std::string>* complete = nullptr;  // role -> a finished run's bytes
  // The clean run's steps and the planned one (from 1, 0 for none), with
  // whether its signal came just after it.
  const std::vector<Step>* steps = nullptr;
  long at = 0;
  bool after = false;
  UserAct act;
};

namespace detail {

inline bool endswith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool istemp(const std::string& path) {
  const std::string base = fs::path(path).filename().string();
  return base.find(".tmp") != std::string::npos || base.find(".hold") != std::string::npos ||
         base.rfind("kezscr", 0) == 0;
}

// The names a signal's message says were not replaced.
inline std::vector<std::string> notreplaced(const std::string& screen) {
  std::vector<std::string> r;
  const std::string head = "stopped by a signal; '", tail = "' was not replaced.";
  for (std::size_t p = screen.find(head); p != std::string::npos; p = screen.find(head, p + 1)) {
    const std::size_t b = p + head.size();
    const std::size_t e = screen.find(tail, b);
    if (e != std::string::npos) r.push_back(screen.substr(b, e - b));
  }
  return r;
}

inline const Entry* find(const Tree& t, const std::string& p) {
  auto it = t.find(p);
  return it == t.end() ? nullptr : &it->second;
}

inline bool startswith(const std::string& s, const std::string& head) {
  return s.rfind(head, 0) == 0;
}

// A name as the steps and the trees give it ("./r.out" is "r.out"), with
// the six letters mkstemp chose for an anonymous scratch file's name left
// out (the step that makes it names its template).
inline std::string stepkey(const std::string& path) {
  const fs::path p = fs::path(path).lexically_normal();
  const std::string base = p.filename().string();
  if (startswith(base, "kezscr") && base.size() == 12)
    return (p.parent_path() / "kezscrXXXXXX").lexically_normal().string();
  return p.string();
}

// The name a temporary name of the form base + tag + digits ("r.out.tmp",
// "r.out.hold2") is made beside: base ("" for a name of another form).
inline std::string besideof(const std::string& name, const std::string& tag) {
  const std::size_t t = name.rfind(tag);
  if (t == std::string::npos || t == 0) return {};
  for (std::size_t i = t + tag.size(); i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return {};
  return name.substr(0, t);
}

// What the steps a run took before it was killed (steps 1 to at - 1: the
// kill came as step `at` began) did to names. Where files are made without
// a name, only a link gives one; elsewhere a create names the file too.
struct DoneSteps {
  const std::vector<Step>* steps = nullptr;
  long at = 0;
  bool nameless = true;

  template <class F>
  void each(F f) const {
    if (steps == nullptr) return;
    for (long i = 1; i < at && i <= static_cast<long>(steps->size()); ++i)
      f((*steps)[static_cast<std::size_t>(i - 1)]);
  }
  bool done(FsStep kind, const std::string& path) const {
    bool d = false;
    each([&](const Step& s) { d = d || (s.kind == kind && stepkey(s.path) == stepkey(path)); });
    return d;
  }
  // The name holds a file the run made, not taken away since: a temporary
  // name goes when it is unlinked or its file renamed onto `dest`.
  bool named(const std::string& name, const std::string& dest) const {
    bool n = false;
    const std::string key = stepkey(name);
    each([&](const Step& s) {
      const std::string k = stepkey(s.path);
      if (k == key && (s.kind == FsStep::link || (!nameless && s.kind == FsStep::create))) n = true;
      if ((k == key && s.kind == FsStep::unlink) ||
          (!dest.empty() && s.kind == FsStep::rename && k == dest))
        n = false;
    });
    return n;
  }
};

}  // namespace detail

// What a run killed without a chance to clean up may leave under a name
// that is none of the user's files and none of the run's own (a file or a
// backup), each only while the steps before the kill had it named:
//   where files are made without a name: dest.tmp (or .tmp1, .tmp2, ...),
//     a file taking the place of dest, linked to that name for its rename
//     (killed between the link and the rename), holding the beginning of
//     what dest was to hold;
//   elsewhere also: dest.tmp made under its name from the start; name.hold
//     (.hold1, ...), the empty file made to hold a new name, under its
//     temporary name until it is moved onto the name (or, where the file
//     system cannot move it so, linked to it); and kezscrXXXXXX, the
//     anonymous scratch file between its making and its unlinking, empty.
// `final` gives what each of the run's own files was to hold (nullptr:
// unknown).
// The faults (empty when the name is one of these); what it is goes to
// `what`.
inline std::vector<std::string> killleft(const std::string& path, const Entry& now,
                                         const Tree& after, const std::set<std::string>& own,
                                         const std::map<std::string, const std::string*>& final,
                                         const detail::DoneSteps& done, std::string& what) {
  std::vector<std::string> faults;
  const std::string key = detail::stepkey(path);
  const std::string base = fs::path(key).filename().string();
  auto prefixof = [&](const std::string& dest) {
    auto it = final.find(dest);
    if (it == final.end() || it->second == nullptr) return true;
    return now.body.size() <= it->second->size() &&
           it->second->compare(0, now.body.size(), now.body) == 0;
  };
  if (const std::string dest = detail::besideof(key, ".tmp"); !dest.empty() && own.count(dest)) {
    what = "temporary";
    if (!done.named(key, dest))
      faults.push_back("left '" + path + "', which the steps before the kill had not named");
    else if (now.type != 'f' || !prefixof(dest))
      faults.push_back("left '" + path + "', which is not the beginning of '" + dest + "'");
    return faults;
  }
  if (const std::string dest = detail::besideof(key, ".hold");
      !done.nameless && !dest.empty() && own.count(dest)) {
    // Moved onto dest, it is gone; only where it is linked (killed between
    // its link and its unlinking) is it a second name of the file that
    // holds dest.
    const Entry* d = detail::find(after, dest);
    what = "placeholder";
    if (d != nullptr && d->ino == now.ino) what += ", another name of " + dest;
    if (!done.named(key, dest))
      faults.push_back("left '" + path + "', which the steps before the kill had not named");
    else if (now.type != 'f' || !now.body.empty())
      faults.push_back("left '" + path + "', which is not empty");
    return faults;
  }
  if (!done.nameless && base == "kezscrXXXXXX") {
    what = "scratch";
    if (!done.named(key, ""))
      faults.push_back("left '" + path + "', which the steps before the kill had not named");
    else if (now.type != 'f' || !now.body.empty())
      faults.push_back("left '" + path + "', which is not empty");
    return faults;
  }
  what = "stray";
  faults.push_back("left '" + path + "', which no kill may leave");
  return faults;
}

// The faults of one run (empty when the invariant holds).
inline std::vector<std::string> checkrun(const Tree& before, const Tree& after, const Judged& j) {
  using detail::find;
  std::vector<std::string> faults;
  const Outcome& out = *j.out;
  auto fault = [&](const std::string& f) { faults.push_back(f); };

  // The role files and backups, by the name a write reaches.
  std::map<std::string, const Role*> filerole, bakrole;
  for (const Role& r : *j.roles) {
    if (!r.isbackup) filerole[reach(before, r.name)] = &r;
    // A backup name two roles share belongs to the one whose file is there.
    if (!r.backup.empty()) {
      const std::string b = reach(before, r.backup);
      if (!bakrole.count(b) || find(before, reach(before, bakrole[b]->name)) == nullptr)
        bakrole[b] = &r;
    }
  }
  const std::string actpath = j.act.path.empty() ? "" : reach(before, j.act.path);
  // A report that the run keeps at its stop (kezprep's summary) holds the
  // line the run stopped with: it is whole as the stop left it.
  auto stopreport = [&](const Entry& e) {
    return !j.expect.empty() && e.body.find(j.expect) != std::string::npos;
  };
  auto oldself = [&](const Role& r) { return find(before, reach(before, r.name)); };
  auto replaced = [&](const Role& r) {
    const std::string p = reach(before, r.name);
    const Entry *a = find(before, p), *b = find(after, p);
    return (a == nullptr) != (b == nullptr) || (a != nullptr && !(*a == *b));
  };
  // The backup took its place before the run stopped, after its file's new
  // content was complete: the file's own rename comes after it, and a stop
  // between the two leaves the backup new and the file as it was.
  auto backupdone = [&](const std::string& bpath, const std::string& fpath) {
    if (j.steps == nullptr) return false;
    const std::vector<Step>& st = *j.steps;
    auto norm = [](const std::string& p) { return fs::path(p).lexically_normal().string(); };
    // The empty file made under bpath.hold to hold the name, moved (or
    // linked) onto it, is no backup.
    bool placeholder = false;
    for (long i = 1; i <= j.at && i <= static_cast<long>(st.size()); ++i) {
      const Step& s = st[static_cast<std::size_t>(i - 1)];
      if (s.kind == FsStep::create && detail::besideof(norm(s.path), ".hold") == bpath) {
        placeholder = true;
        continue;
      }
      if (placeholder && (s.kind == FsStep::rename || s.kind == FsStep::link) &&
          norm(s.path) == bpath) {
        placeholder = false;
        continue;
      }
      // A signal at the rename itself waits where the signals are held there.
      if (s.kind != FsStep::rename || norm(s.path) != bpath || (i == j.at && !j.after && !j.signalled))
        continue;
      for (std::size_t k = static_cast<std::size_t>(i); k < st.size(); ++k)
        if ((st[k].kind == FsStep::create || st[k].kind == FsStep::write) &&
            norm(st[k].path).rfind(fpath + ".tmp", 0) == 0)
          return false;  // the new content was still to come
      return true;
    }
    return false;
  };

  // A killed run: what its steps had done before the kill, the files it
  // writes (by the name a write reaches) and what each was to hold (a
  // file its finished content, a backup its file's old self).
  const detail::DoneSteps done{j.steps, j.at, j.nameless};
  std::set<std::string> own;
  std::map<std::string, const std::string*> final;
  for (const Role& r : *j.roles) {
    const std::string p = reach(before, r.name);
    own.insert(p);
    if (r.isbackup) continue;
    if (j.complete != nullptr && j.complete->count(r.name)) final[p] = &j.complete->at(r.name);
    if (!r.backup.empty()) {
      const std::string b = reach(before, r.backup);
      own.insert(b);
      const Entry* old = oldself(r);
      final[b] = old != nullptr && old->type == 'f' ? &old->body : nullptr;
    }
  }
  auto tell = [&](const std::string& path, const std::string& what) {
    if (j.killed && j.left != nullptr) (*j.left)[path] = what;
  };
  // What a finished run writes under a role's name (nullptr unknown).
  auto finished = [&](const Role& r) -> const std::string* {
    if (j.complete == nullptr) return nullptr;
    auto c = j.complete->find(r.name);
    return c == j.complete->end() ? nullptr : &c->second;
  };
  // A kill leaves a file written as the run goes whole, or cut where it
  // came: the beginning of what the finished run writes.
  auto killedinplace = [&](const std::string& path, const Role& r, const Entry& now) {
    const std::string* fin = finished(r);
    if (fin != nullptr && now.body == *fin) {
      tell(path, "finished");
      return;
    }
    tell(path, "cut at " + std::to_string(now.body.size()) + " bytes");
    if (!r.cut) fault("'" + path + "' left cut by a kill, which only a file written as the run goes may be");
    if (fin != nullptr &&
        (now.body.size() > fin->size() || fin->compare(0, now.body.size(), now.body) != 0))
      fault("'" + path + "' left by a kill is not the beginning of the finished run's");
  };
  // The empty file made to hold a new name took the name before the kill
  // (linked to it, or moved onto it from its temporary name).
  auto heldbefore = [&](const std::string& path) {
    return done.done(FsStep::link, path) || done.done(FsStep::rename, path);
  };

  // The exit status and the last message.
  if (out.status == -1) return {"the run did not end"};
  if (j.killed && out.status != 128 + SIGKILL)
    fault("killed, and exit status " + std::to_string(out.status));
  if (!j.expect.empty() && (out.status != 1 || out.screen.find(j.expect) == std::string::npos))
    fault("did not stop with \"" + j.expect + "\"");
  if (!j.killed && out.status != 0 && out.status != 1)
    fault("exit status " + std::to_string(out.status));
  const bool saiderror = out.screen.find("ERROR") != std::string::npos;
  if (out.status == 0 && saiderror) fault("exit 0 after an ERROR line");
  if (out.status == 0 && j.stepfailed && out.hit) fault("a failed step and exit 0");
  if (out.status == 0 && j.signalled && out.hit) fault("a signal and exit 0");
  if (out.status == 1 && !saiderror) {
    const bool quietno = j.answeredno && detail::endswith(out.screen, "(Y/N) ");
    if (!quietno) fault("exit 1 without an ERROR line");
  }
  if (out.status == 1 && out.hit && j.signalled &&
      out.screen.find("stopped by a signal") == std::string::npos)
    fault("a signal and no word of it");

  // Each name the user had.
  for (const auto& [path, was] : before) {
    const Entry* now = find(after, path);
    if (path == actpath) continue;
    if (was.type == 'l' || was.type == 'd' || was.type == 'p') {
      if (now == nullptr || !(*now == was)) fault("'" + path + "' was changed (a " +
                                                  std::string(1, was.type) + ")");
      continue;
    }
    if (was.type != 'f' || (now != nullptr && *now == was)) continue;
    if (now == nullptr) {
      fault("'" + path + "' was removed");
      continue;
    }
    auto fr = filerole.find(path);
    auto br = bakrole.find(path);
    if (fr != filerole.end()) {
      const Role& r = *fr->second;
      // A file replaced keeps the permission bits of the one it replaces.
      if (now->type == 'f' && now->mode != was.mode)
        fault("'" + path + "' was replaced with other permission bits");
      // A file replaced keeps its old self in its backup (an empty one
      // needs none).
      if (!r.backup.empty() && !was.body.empty() && reach(before, r.backup) != actpath) {
        const Entry* bak = find(after, reach(before, r.backup));
        if (bak == nullptr || bak->body != was.body)
          fault("'" + path + "' was replaced and its backup does not hold its old self");
      }
      if (r.whole && now->type == 'f' && j.complete != nullptr && !stopreport(*now)) {
        auto c = j.complete->find(r.name);
        if (c != j.complete->end() && now->body != c->second)
          fault("'" + path + "' was replaced by an incomplete file");
      }
      if (j.killed && !r.whole && now->type == 'f')
        killedinplace(path, r, *now);
      else
        tell(path, "replaced");
      continue;
    }
    if (br != bakrole.end()) continue;  // judged with the backups below
    fault("'" + path + "' was changed and is none of the run's files");
  }

  // Each backup that changed or appeared holds its file's old self, and
  // only a file that was replaced (or, written in place, opened) changes it.
  for (const auto& [bpath, rp] : bakrole) {
    const Role& r = *rp;
    const Entry *was = find(before, bpath), *now = find(after, bpath);
    if (filerole.count(bpath) || bpath == actpath) continue;  // judged above
    if (was == nullptr && now == nullptr) continue;
    if (was != nullptr && now != nullptr && *was == *now) continue;
    if (now == nullptr) continue;  // removal was reported above
    // A killed run leaves a backup name it held as it was: empty.
    if (j.killed && was == nullptr && now->type == 'f' && now->body.empty() && heldbefore(bpath)) {
      tell(bpath, "held, empty");
      continue;
    }
    tell(bpath, was == nullptr ? "backup" : "backup replaced");
    const Entry* old = oldself(r);
    if (old == nullptr || old->type != 'f') {
      fault("backup '" + bpath + "' made of a file the user did not have");
      continue;
    }
    if (now->body != old->body) fault("backup '" + bpath + "' does not hold its file's old self");
    if (old->body.empty() && was != nullptr)
      fault("backup '" + bpath + "' replaced by an empty file");
    if (r.whole && !replaced(r) && reach(before, r.name) != actpath &&
        !backupdone(bpath, reach(before, r.name)))
      fault("backup '" + bpath + "' replaced though '" + r.name + "' was not");
  }

  // Names that are new: only the run's own files, never a temporary file or
  // an empty placeholder.
  for (const auto& [path, now] : after) {
    if (before.count(path) || path == actpath) continue;
    if (j.killed && !filerole.count(path) && !bakrole.count(path)) {
      std::string what;
      for (const std::string& f : killleft(path, now, after, own, final, done, what)) fault(f);
      tell(path, what + ", " + std::to_string(now.body.size()) + " bytes");
      continue;
    }
    if (detail::istemp(path)) {
      fault("left '" + path + "'");
      continue;
    }
    if (now.type != 'f') {
      fault("new '" + path + "' that is not a file");
      continue;
    }
    if (now.body.empty()) {
      // A killed run leaves a new name it held as it was: empty. An empty
      // file's new backup is its old self.
      const bool emptyheld =
          j.killed && (filerole.count(path) || bakrole.count(path)) && heldbefore(path);
      if (emptyheld) tell(path, "held, empty");
      const bool emptycopy = bakrole.count(path) && oldself(*bakrole[path]) != nullptr &&
                             oldself(*bakrole[path])->type == 'f' &&
                             oldself(*bakrole[path])->body.empty();
      if (!emptyheld && !emptycopy) fault("left an empty '" + path + "'");
      continue;
    }
    if (filerole.count(path)) {
      const Role& r = *filerole[path];
      if (r.whole && j.complete != nullptr && !stopreport(now)) {
        auto c = j.complete->find(r.name);
        if (c != j.complete->end() && now.body != c->second)
          fault("new '" + path + "' is incomplete");
      }
      if (j.killed && !r.whole)
        killedinplace(path, r, now);
      else
        tell(path, "finished");
      continue;
    }
    tell(path, "backup");
    if (!bakrole.count(path)) fault("new '" + path + "' is none of the run's files");
  }

  // The user's own act is kept: what was put there stays, what was removed
  // stays away.
  if (!actpath.empty()) {
    const Entry* now = find(after, actpath);
    if (j.act.removed ? now != nullptr : (now == nullptr || now->body != j.act.body))
      fault("the file the user " + std::string(j.act.removed ? "removed" : "put") + " at '" +
            actpath + "' was not kept");
    for (const auto& [bpath, rp] : bakrole)
      if (reach(before, rp->name) == actpath && !j.act.removed)
        if (const Entry* b = find(after, bpath); b != nullptr && b->body == j.act.body)
          fault("the file the user put at '" + actpath + "' was backed up");
  }

  // A signal's message names only files that were not replaced.
  for (const std::string& name : detail::notreplaced(out.screen)) {
    const std::string p = reach(before, name);
    const Entry *was = find(before, p), *now = find(after, p);
    if (p == actpath) continue;
    if ((was == nullptr) != (now == nullptr) || (was != nullptr && !(*was == *now)))
      fault("says '" + name + "' was not replaced, and it was");
  }

  // A run refused by the state of a file touches nothing: with no step
  // failed, a run that stops changes nothing but what it wrote before its
  // question.
  if (!j.injected && out.status != 0) {
    for (const auto& [path, now] : after) {
      const Entry* was = find(before, path);
      if (path == actpath || (was != nullptr && *was == now)) continue;
      const Entry* q = j.atquestion ? find(*j.atquestion, path) : nullptr;
      if (q != nullptr && *q == now) continue;
      if (was == nullptr && detail::istemp(path)) continue;  // reported above
      fault("'" + path + "' touched by a run that stopped");
    }
  }
  return faults;
}

}  // namespace kez::filetest
