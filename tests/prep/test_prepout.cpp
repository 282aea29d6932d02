// Output and input files: the data set and summary names, the output
// statement and its (REPLACE) clause against "-o" and "-r", the refusal of an
// output that is one of the run's inputs, and the temporary data set that
// never replaces an old one unless complete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/fsstep.h"
#include "prep/prepout.h"
#include "preptest.h"

using namespace kez;
using namespace preptest;

namespace {

const std::string question = "do you wish to overwrite it? (Y/N) ";
const std::string liststmts = "ASCII DATA FILES = a.txt;\nVAR = x;\n";

// The bytes of a small data set, made by a run in a folder of its own.
std::string smalldataset() {
  WorkDir wd;
  put("mk.kzp", "ASCII DATA FILES = mk.txt;\nVAR = x;\n");
  put("mk.txt", "1 2\n2 3\n");
  PrepState st;
  std::string screen;
  EXPECT_EQ(runprep(st, {"mk"}, screen), 0) << screen;
  return slurp("mk.dat");
}

}  // namespace

TEST(PrepOut, NamesFollowFromTheDataSetName) {
  struct Row {
    const char* given;
    const char* dsname;
    const char* sumname;
  };
  const Row rows[] = {
      {"run.", "run", "run.sum"},
      {"run.bin", "run.bin", "run.bin.sum"},
      {"dir.x/run", "dir.x/run.dat", "dir.x/run.sum"},
      {"dir.x\\run", "dir.x\\run.dat", "dir.x\\run.sum"},
      {"run", "run.dat", "run.sum"},
      {"run.dat", "run.dat", "run.sum"},
      {"RUN.DAT", "RUN.DAT", "RUN.sum"},
      {"run.Dat", "run.Dat", "run.Dat.sum"},
      {"a.b.dat", "a.b.dat", "a.b.sum"},
  };
  for (const Row& r : rows) {
    std::string ds, sum;
    outnames(r.given, ds, sum);
    EXPECT_EQ(ds, r.dsname) << r.given;
    EXPECT_EQ(sum, r.sumname) << r.given;
  }
  EXPECT_EQ(defaultdsname("run.kzp"), "run.dat");
  EXPECT_EQ(defaultdsname("RUN.KZP"), "RUN.DAT");
  EXPECT_EQ(defaultdsname("run.Kzp"), "run.Kzp.dat");
  EXPECT_EQ(defaultdsname("dir/run"), "dir/run.dat");
}

TEST(PrepOut, OutputStatementForms) {
  struct Row {
    std::vector<std::string> args;
    const char* statement;
    const char* dsname;
    const char* sumname;
    int replace;
  };
  const Row rows[] = {
      {{"run"}, "", "run.dat", "run.sum", 1},
      {{"run"}, "OUTPUT DATA FILE = out.bin;", "out.bin", "out.bin.sum", 1},
      {{"run"}, "OPTION OUTPUT DATA FILE = 'my out.dat' (REPLACE);", "my out.dat", "my out.sum", 0},
      {{"run"}, "output data file = x(replace=yes);", "x.dat", "x.sum", 0},
      {{"-r", "run"}, "OUTPUT DATA FILE=run.(REPLACE=NO);", "run", "run.sum", 1},
      {{"-r", "run"}, "OPTIONS OUTPUT DATA FILE = z.dat;", "run.dat", "run.sum", 0},
      // "-o" wins, and the control file's statement is not read at all.
      {{"-o", "sub.x/new", "run"}, "OUTPUT DATA FILE = out.dat (REPLACE);", "sub.x/new.dat",
       "sub.x/new.sum", 1},
      {{"run", "-o", "-new.dat"}, "", "-new.dat", "-new.sum", 1},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    std::filesystem::create_directory("sub.x");
    put("run.kzp", std::string(r.statement) + "\n" + liststmts);
    put("a.txt", "1 2\n");
    PrepState st;
    std::string screen;
    EXPECT_EQ(runprep(st, r.args, screen), 0) << r.statement << "\n" << screen;
    EXPECT_EQ(st.dsname, r.dsname) << r.statement;
    EXPECT_EQ(st.sumname, r.sumname) << r.statement;
    EXPECT_EQ(st.replace, r.replace) << r.statement;
    EXPECT_TRUE(fexists(r.sumname)) << r.statement;
  }
}

TEST(PrepOut, ReplaceQuestion) {
  // A name from "-o" is replaced only when it holds a data set.
  const std::string dataset = smalldataset();
  struct Row {
    std::vector<std::string> args;
    const char* statement;
    const char* keys;
    int status;
    bool asked;
  };
  const Row rows[] = {
      {{"run"}, "", "n\n", 1, true},
      {{"run"}, "", "", 1, true},  // no answer counts as no
      {{"run"}, "", "Yes\n", 0, true},
      {{"-r", "run"}, "", "", 0, false},
      {{"run"}, "OUTPUT DATA FILE = run.dat (REPLACE);", "", 0, false},
      // (REPLACE=NO) asks even after "-r".
      {{"-r", "run"}, "OUTPUT DATA FILE = run.dat (REPLACE=NO);", "n\n", 1, true},
      // With "-o" the (REPLACE) of the control file has no effect.
      {{"-o", "run.dat", "run"}, "OUTPUT DATA FILE = run.dat (REPLACE);", "n\n", 1, true},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", std::string(r.statement) + "\n" + liststmts);
    put("a.txt", "1 2\n");
    const std::string old = r.args[0] == "-o" ? dataset : "old data set";
    put("run.dat", old);
    std::string screen;
    {
      PrepState st;
      EXPECT_EQ(runsetup(st, r.args, screen, r.keys), r.status) << r.statement;
    }
    EXPECT_EQ(screen.find("WARNING: 'run.dat' already exists;") != std::string::npos, r.asked)
        << r.statement << "\n"
        << screen;
    // Until a complete data set takes its place the old one stays as it was,
    // and nothing temporary is left.
    EXPECT_EQ(slurp("run.dat"), old);
    std::vector<std::string> files = {"a.txt", "run.dat", "run.kzp"};
    if (r.status == 0) files.push_back("run.sum");
    EXPECT_EQ(wd.files(), files) << r.statement;
  }
}

// The names the seam saw made.
std::vector<std::string> madenames;
int notemade(FsStep step, const std::string& path) {
  if (step == FsStep::create) madenames.push_back(path);
  return 0;
}

TEST(PrepOut, DataSetIsWrittenBesideItsName) {
  WorkDir wd;
  put("run.kzp", liststmts);
  put("a.txt", "1 2\n");
  put("run.dat.tmp", "someone else's file");
  std::string screen;
  madenames.clear();
  {
    PrepState st;
    setfsstephook(notemade);
    const int status = runsetup(st, {"-r", "run"}, screen);
    setfsstephook(nullptr);
    ASSERT_EQ(status, 0) << screen;
    // The temporary file takes a name not yet used, in the data set's folder.
    // It is made there under that name, or without a name until it takes
    // its place where the file system allows it (the seam saw it made as
    // that name either way); the file already there stays.
    EXPECT_EQ(st.dstemp.path(), "run.dat.tmp1");
    EXPECT_NE(std::find(madenames.begin(), madenames.end(), "run.dat.tmp1"), madenames.end());
    EXPECT_EQ(slurp("run.dat.tmp"), "someone else's file");
    // Until then an empty file holds the data set's name for the run.
    EXPECT_EQ(slurp("run.dat"), "");
    EXPECT_TRUE(fexists("run.dat"));
    // The run stops here.
    EXPECT_EQ(runprogram([]() -> int { endrun(1); }), 1);
  }
  // A run that stops before the data set is complete removes both.
  EXPECT_FALSE(fexists("run.dat.tmp1"));
  EXPECT_FALSE(fexists("run.dat"));
  EXPECT_EQ(slurp("run.dat.tmp"), "someone else's file");
}

TEST(PrepOut, FatalStopRemovesTheTemporaryDataSet) {
  WorkDir wd;
  put("run.kzp", "ASCII DATA FILES = a.txt;\nLEVEL 1 VAR = x;\nLEVEL 1 VAR = y;\n");
  put("a.txt", "1 2\n");
  put("run.dat", "old data set");
  std::string screen;
  int status = runprogram([&] {
    attachoutput(chscreen, &screen);
    return prepmain({"-r", "run"});
  });
  resetstdchannels();
  EXPECT_EQ(status, 1);
  EXPECT_NE(screen.find("ERROR:  variable lists must be specified in increasing order of levels."),
            std::string::npos);
  EXPECT_EQ(slurp("run.dat"), "old data set");
  EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "run.dat", "run.kzp", "run.sum"}));
}

TEST(PrepOut, OutputsThatAreInputsAreRefused) {
  struct Row {
    std::vector<std::string> args;
    const char* control;
    const char* refused;
  };
  const Row rows[] = {
      // The data set over the control file.
      {{"-o", "run.kzp", "run"}, "", "run.kzp"},
      // The macro expansion file over the summary file, a raw data file or
      // an existing data set.
      {{"-m", "run.sum", "run"}, "", "run.sum"},
      {{"-m", "a.txt", "run"}, "", "a.txt"},
      {{"run", "-m", "run.dat"}, "", "run.dat"},
      // The summary file over a raw data file.
      {{"run"}, "OUTPUT DATA FILE = a.dat;", "a.sum"},
      // The data set over the ID file.
      {{"run"}, "ID FILE = ids.dat; OUTPUT DATA FILE = ids.dat;", "ids.dat"},
      // The data set over a raw data file reached through a link.
      {{"run"}, "OUTPUT DATA FILE = link.dat;", "link.dat"},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", std::string(r.control) + "\nASCII DATA FILES = a.txt a.sum;\nVAR = x;\n");
    put("a.txt", "1 2\n");
    put("a.sum", "3 4\n");
    put("ids.dat", "1\n");
    put("run.dat", "old data set");
    std::filesystem::create_symlink("a.txt", "link.dat");
    std::string screen;
    PrepState st;
    EXPECT_EQ(runprep(st, r.args, screen, "y\ny\n"), 1) << r.refused;
    EXPECT_EQ(screen, "ERROR: '" + std::string(r.refused) + "' is also an input of this run.\n");
    EXPECT_EQ(slurp("a.txt"), "1 2\n");
    EXPECT_EQ(slurp("a.sum"), "3 4\n");
    EXPECT_EQ(slurp("ids.dat"), "1\n");
    EXPECT_EQ(slurp("run.dat"), "old data set");
    EXPECT_FALSE(fexists("a.bak"));
  }
}

TEST(PrepOut, SummaryBackupNeverOverwritesAnInput) {
  // The control file keep.bak gives the data set keep.bak.dat and the
  // summary keep.bak.sum, whose backup would be keep.bak itself.
  WorkDir wd;
  put("keep.bak", liststmts);
  put("a.txt", "1 2\n");
  put("keep.bak.sum", "old summary");
  std::string screen;
  PrepState st;
  EXPECT_EQ(runprep(st, {"keep.bak"}, screen), 1);
  EXPECT_EQ(screen, "ERROR: 'keep.bak' is also an input of this run.\n");
  EXPECT_EQ(slurp("keep.bak"), liststmts);
  EXPECT_EQ(slurp("keep.bak.sum"), "old summary");
}

TEST(PrepOut, OpenFailures) {
  WorkDir wd;
  put("run.kzp", liststmts);
  put("a.txt", "1 2\n");
  {
    std::string screen;
    PrepState st;
    EXPECT_EQ(runprep(st, {"-o", "nodir/x.dat", "run"}, screen), 1);
    EXPECT_EQ(screen,
              "ERROR opening \"nodir/x.dat\"; you probably do not have write permission.\n"
              "The folder 'nodir' does not exist.\n");
  }
  {
    // A name longer than its field is refused whole, never cut to fit.
    std::string longname(130, 'x');
    std::string screen;
    PrepState st;
    EXPECT_EQ(runprep(st, {"-o", longname + ".dat", "run"}, screen), 1);
    EXPECT_EQ(screen,
              "ERROR: the name '" + longname + ".dat' is longer than 128 characters.\n");
  }
  EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "run.kzp"}));
}

TEST(PrepOut, InputFileStatements) {
  struct Row {
    const char* control;
    int status;
    const char* screen;  // the screen, or its start
  };
  const std::string lastline =
      "\nERROR encountered in control file.  Last line read:\n"
      "ID FILE = ids.txt ASCII DATA FILES = a.txt;" +
      std::string(128 - 43, ' ') + "\n\nThe correct syntax is:\n";
  const Row rows[] = {
      {"ID FILE = ; ASCII DATA FILES = a.txt; VAR = x;", 0,
       "Documentation for 'run.dat'\nCreated on "},
      {"ID FILE = ids.txt ASCII DATA FILES = a.txt;\nVAR = x;", 1, lastline.c_str()},
      {"ASCII DATA FILES = a.txt 'no file.txt'; VAR = x;", 1,
       "\nERROR: ascii input file 'no file.txt' not found.\n"},
      // A second statement is refused, also when the first named only some
      // of the files.
      {"ASCII DATA FILES = a.txt; ID FILE = ids.txt; ASCII DATA FILES = b.txt; VAR = x;", 1,
       "\nERROR: multiple ascii data files need to be specified in one statement:\n"
       "      ASCII DATA FILES = filename [filename ...]];\n"},
      {"ASCII DATA FILES = ; VAR = x;", 1, "\nASCII DATA FILES = ; VAR = x;\n"},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", std::string(r.control) + "\n");
    put("a.txt", "1 2\n");
    put("b.txt", "1 2\n");
    put("ids.txt", "1\n");
    std::string screen;
    PrepState st;
    EXPECT_EQ(runprep(st, {"run"}, screen), r.status) << r.control;
    EXPECT_EQ(screen.substr(0, std::string(r.screen).size()), r.screen) << r.control;
    if (r.status == 0) {
      // No ID file line.
      EXPECT_EQ(screen.find("ID file"), std::string::npos);
    }
  }
}

// ---- names that are not regular files, names with control characters ----------

TEST(PrepOut, OutputNamesThatAreNotRegularFilesAreRefusedFirst) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Row {
    const char* what;
    const char* refused;
  };
  // Each would never end, hang, or fail only after the old backup was gone.
  const Row rows[] = {
      {"sum->/dev/zero", "run.sum"}, {"sum->/dev/full", "run.sum"}, {"sum fifo", "run.sum"},
      {"sum folder", "run.sum"},     {"dat->/dev/null", "run.dat"}, {"dat fifo", "run.dat"},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", liststmts);
    put("a.txt", "1 2\n");
    put("run.bak", "old backup");
    const std::string w = r.what;
    if (w.rfind("sum", 0) == 0) put("run.dat", "old data set");
    std::string target = w.substr(0, 3) == "sum" ? "run.sum" : "run.dat";
    if (w.find("->") != std::string::npos)
      std::filesystem::create_symlink(w.substr(w.find("->") + 2), target);
    else if (w.find("fifo") != std::string::npos)
      ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    else
      std::filesystem::create_directory(target);
    const auto before = wd.files();
    std::string screen;
    PrepState st;
    EXPECT_EQ(runprep(st, {"run"}, screen, "y\n"), 1) << w;
    // Refused before the question, the backup and any open.
    EXPECT_EQ(screen, "ERROR opening \"" + std::string(r.refused) +
                          "\"; you probably do not have write permission.\n")
        << w;
    EXPECT_EQ(slurp("run.bak"), "old backup") << w;
    if (target == "run.sum") {
      EXPECT_EQ(slurp("run.dat"), "old data set") << w;
    }
    EXPECT_EQ(wd.files(), before) << w;
  }
}

TEST(PrepOut, InputsThatAreNotRegularFilesAreRefused) {
  struct Row {
    const char* control;
    const char* what;  // what a.txt is
    const char* screen;
  };
  const Row rows[] = {
      {"ASCII DATA FILES = a.txt; VAR = x;", "fifo", "\nERROR opening 'a.txt' for reading.\n"},
      {"ASCII DATA FILES = a.txt; VAR = x;", "folder", "\nERROR opening 'a.txt' for reading.\n"},
      {"ASCII DATA FILES = b.txt a.txt; VAR = x;", "->/dev/zero",
       "\nERROR opening 'a.txt' for reading.\n"},
      {"ID FILE = a.txt; ASCII DATA FILES = b.txt; VAR = x;", "fifo",
       "\nERROR opening 'a.txt' for reading.\n"},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", std::string(r.control) + "\n");
    put("b.txt", "1 2\n");
    put("run.dat", "old data set");
    const std::string w = r.what;
    if (w == "fifo")
      ASSERT_EQ(::mkfifo("a.txt", 0600), 0);
    else if (w == "folder")
      std::filesystem::create_directory("a.txt");
    else
      std::filesystem::create_symlink(w.substr(2), "a.txt");
    std::string screen;
    {
      PrepState st;
      // A FIFO nobody writes to would hang the run: it is never opened.
      EXPECT_EQ(runprep(st, {"-r", "run"}, screen), 1) << r.control << " " << w;
    }
    EXPECT_EQ(screen, r.screen) << r.control << " " << w;
    EXPECT_EQ(slurp("run.dat"), "old data set");
    EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "b.txt", "run.dat", "run.kzp",
                                                   "run.sum"}))
        << r.control << " " << w;
  }
}

TEST(PrepOut, FileNamesWithControlCharactersAreSyntaxErrors) {
  const std::string lastline = "\nERROR encountered in control file.  Last line read:\n";
  struct Row {
    std::string control;
    std::string screen;  // the screen's start
  };
  const std::string nul("\0", 1);
  const Row rows[] = {
      // The caret stands under the control character.
      {"OUTPUT DATA FILE = new" + nul + ".txt;",
       "\nOUTPUT DATA FILE = new" + nul + ".txt;\n                      ^\n"
       "ERROR in syntax of output data file specification.  The syntax is:\n"
       "   OPTION OUTPUT DATA FILE = filename.dat [(REPLACE)];\n"},
      {"OUTPUT DATA FILE = 'out\x01.dat' (REPLACE);",
       "\nOUTPUT DATA FILE = 'out\x01.dat' (REPLACE);\n                       ^\n"
       "ERROR in syntax of output data file specification.  The syntax is:\n"},
      {"ID FILE = ids" + nul + ".txt; ASCII DATA FILES = a.txt;", lastline + "ID FILE = ids"},
      {"ASCII DATA FILES = a.txt b" + nul + ".txt;", lastline + "ASCII DATA FILES = a.txt b"},
      {"ASCII DATA FILES = 'a.txt\x1b';", lastline + "ASCII DATA FILES = 'a.txt\x1b';"},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", r.control + "\nVAR = x;\n");
    put("a.txt", "1 2\n");
    put("new", "not to be touched");
    put("ids", "1\n");
    put("b", "1 2\n");
    std::string screen;
    {
      PrepState st;
      EXPECT_EQ(runprep(st, {"run"}, screen), 1) << r.control;
    }
    EXPECT_EQ(screen.substr(0, r.screen.size()), r.screen) << r.control << "\n" << screen;
    EXPECT_EQ(slurp("new"), "not to be touched");
    EXPECT_EQ(slurp("ids"), "1\n");
    for (const auto& f : wd.files()) {
      EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
      EXPECT_NE(f, "run.dat") << r.control;
    }
  }
}

TEST(PrepOut, ReplacedDataSetKeepsItsPermissionBits) {
  WorkDir wd;
  put("run.kzp", liststmts);
  put("a.txt", "1 2\n");
  put("run.dat", "old data set");
  // Bits the owner may write under (a read-only data set is not replaced).
  ASSERT_EQ(::chmod("run.dat", 0604), 0);
  std::string screen;
  PrepState st;
  ASSERT_EQ(runprep(st, {"run"}, screen, "y\n"), 0) << screen;
  struct stat s;
  ASSERT_EQ(::stat("run.dat", &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0604u);
  EXPECT_NE(slurp("run.dat"), "old data set");
  EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "run.dat", "run.kzp", "run.sum"}));
}

// ---- names the run does not own, long names, the macro expansion file ----------

TEST(PrepOut, NameFromCommandLineIsReplacedOnlyWhenEmptyOrADataSet) {
  const std::string dataset = smalldataset();
  const std::string control = "ASCII DATA FILES = a.txt;\nVAR = x;\n";
  struct Row {
    std::vector<std::string> args;
    const char* keys;
    const char* refused;  // the name refused, or nullptr when the run ends normally
  };
  const Row rows[] = {
      // An estimation control file is not a data set, with or without "-r",
      // also through a symbolic link; no question is asked.
      {{"-r", "-o", "spells.kez", "run"}, "", "spells.kez"},
      {{"-o", "spells.kez", "run"}, "y\n", "spells.kez"},
      {{"-r", "-o", "link.dat", "run"}, "", "link.dat"},
      // The name as settled: "-o spells" names spells.dat.
      {{"-r", "-o", "spells", "run"}, "", "spells.dat"},
      // A data set whose trailer does not read is not taken for one.
      {{"-r", "-o", "cut.dat", "run"}, "", "cut.dat"},
      // An empty file, a data set or a new name is written.
      {{"-r", "-o", "empty.dat", "run"}, "", nullptr},
      {{"-r", "-o", "old.dat", "run"}, "", nullptr},
      {{"-o", "old.dat", "run"}, "y\n", nullptr},
      {{"-r", "-o", "new.dat", "run"}, "", nullptr},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", control);
    put("a.txt", "1 2\n");
    put("spells.kez", "DSN = 'pupils.dat';\n");
    put("spells.dat", "a text\n");
    put("cut.dat", dataset.substr(0, dataset.size() - 10));
    put("empty.dat", "");
    put("old.dat", dataset);
    std::filesystem::create_symlink("spells.kez", "link.dat");
    std::map<std::string, std::string> before;
    for (const auto& f : wd.files()) before[f] = slurp(f);
    std::string screen;
    {
      PrepState st;
      EXPECT_EQ(runprep(st, r.args, screen, r.keys), r.refused ? 1 : 0) << r.args[2] << screen;
    }
    if (r.refused) {
      // Refused before anything is asked, backed up or written.
      EXPECT_EQ(screen, "ERROR: '" + std::string(r.refused) +
                            "' exists and is not a data set; it was not replaced.\n");
      EXPECT_EQ(wd.files().size(), before.size()) << r.args[2];
      for (const auto& [f, text] : before) EXPECT_EQ(slurp(f), text) << f;
    } else {
      const std::string out = r.args[r.args[0] == "-r" ? 2 : 1];
      EXPECT_NE(slurp(out), before[out]) << out;
      EXPECT_EQ(slurp("spells.kez"), "DSN = 'pupils.dat';\n");
    }
  }
}

TEST(PrepOut, NamesLongerThanTheirField) {
  // A folder name that makes every path through it longer than 128
  // characters, with a control file and raw data that exist.
  const std::string dir(123, 'd');
  const std::string longctl = dir + "/run.kzp";
  const std::string longbin(126, 'b');
  struct Row {
    std::vector<std::string> args;
    std::string name;  // the name the message shows
  };
  const Row rows[] = {
      {{longctl}, longctl},
      {{dir + "/run"}, longctl},
      {{"-o", dir + "/x.dat", "run"}, dir + "/x.dat"},
      // The data set name fits, its summary name does not.
      {{"-o", longbin + ".b", "run"}, longbin + ".b.sum"},
      {{"-m", dir + "/mac.txt", "run"}, dir + "/mac.txt"},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", liststmts);
    put("a.txt", "1 2\n");
    put(longctl, liststmts);
    const auto before = wd.files();
    std::string screen;
    PrepState st;
    EXPECT_EQ(runprep(st, r.args, screen), 1) << r.name;
    EXPECT_EQ(screen, "ERROR: the name '" + r.name + "' is longer than 128 characters.\n");
    EXPECT_EQ(wd.files(), before) << r.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(PrepOut, MacroExpansionFileThatIsNotAFileOfItsOwn) {
  // The message is wrapped at 72 columns; compared here as one line.
  const std::string openfail =
      "ERROR opening macro pre-process file '%'.  You probably do not have write "
      "permission.  Use command line option \"-m /path/filename\" to specify a filename in "
      "a directory in which you do have write permission.";
  struct Row {
    std::vector<std::string> args;
    std::string screen;  // '%' stands for the name
  };
  const Row rows[] = {
      {{"-m", "/dev/null", "run"}, openfail},
      {{"-m", "/dev/full", "-r", "run"}, openfail},
      {{"-m", "folder", "run"}, openfail},
      // One name for both: the data set would replace the macro file.
      {{"-m", "x.txt", "-o", "x.txt", "run"}, "ERROR: 'x.txt' is also an input of this run.\n"},
  };
  for (const Row& r : rows) {
    if (r.args[1].rfind("/dev/", 0) == 0 && !std::filesystem::exists(r.args[1])) continue;
    WorkDir wd;
    put("run.kzp", liststmts);
    put("a.txt", "1 2\n");
    put("run.sum", "old summary");
    std::filesystem::create_directory("folder");
    const auto before = wd.files();
    std::string screen;
    PrepState st;
    std::string line;
    for (const auto& a : r.args) line += a + " ";
    EXPECT_EQ(runprep(st, r.args, screen, "y\n"), 1) << line;
    std::string want = r.screen;
    if (auto p = want.find('%'); p != std::string::npos) {
      want.replace(p, 1, r.args[1]);
      // An empty line, then the wrapped lines.
      ASSERT_EQ(screen.substr(0, 1), "\n") << line;
      screen = screen.substr(1, screen.size() - 2);
      for (char& c : screen)
        if (c == '\n') c = ' ';
    }
    EXPECT_EQ(screen, want) << line;
    EXPECT_EQ(wd.files(), before) << line;
    EXPECT_EQ(slurp("run.sum"), "old summary");
  }
}

TEST(PrepOut, OneBackupPerRun) {
  // kezprep backs up its summary file only. "-o x.bak" gives the summary
  // x.bak.sum, whose backup would be the data set itself.
  WorkDir wd;
  put("run.kzp", liststmts);
  put("a.txt", "1 2\n");
  put("x.bak.sum", "old summary");
  std::string screen;
  PrepState st;
  EXPECT_EQ(runprep(st, {"-r", "-o", "x.bak", "run"}, screen), 1);
  EXPECT_EQ(screen, "ERROR: 'x.bak' is also an input of this run.\n");
  EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "run.kzp", "x.bak.sum"}));
  EXPECT_EQ(slurp("x.bak.sum"), "old summary");
}

// ---- the summary file and the data set appear only when both are complete --------

TEST(PrepOut, FailedWritesLeaveTheOldFiles) {
  // A run with a cross-structure part and closing notes after the trailer.
  const std::string control =
      "ASCII DATA FILES = a.txt;\nLEVEL 1 VAR = x;\nDATA STRUCTURE = 1;\n"
      "LEVEL 2 VAR = y;\nDATA STRUCTURE = 2;\nLEVEL 2 VAR = y;\n";
  const std::string data = "1 1 1\n1 5\n2 2 1\n2 7\n";
  std::int64_t sumsize = 0, dssize = 0;
  {
    WorkDir wd;
    put("run.kzp", control);
    put("a.txt", data);
    PrepState st;
    std::string screen;
    ASSERT_EQ(runprep(st, {"run"}, screen), 0) << screen;
    sumsize = static_cast<std::int64_t>(slurp("run.sum").size());
    dssize = static_cast<std::int64_t>(slurp("run.dat").size());
  }
  const std::string sumerr = "\nERROR writing 'run.sum'.\n";
  const std::string dserr =
      "\nERROR encountered while writing the output data set.\nIs there sufficient space on "
      "the disk?\n";
  struct Row {
    const char* file;
    std::int64_t after;
    FaultAt at;
    std::string tail;  // the end of the screen
  };
  const Row rows[] = {
      // The last lines of the summary, written after the trailer.
      {"run.sum.tmp", sumsize - 20, FaultAt::write, sumerr},
      {"run.sum.tmp", sumsize - 20, FaultAt::flush, sumerr},
      {"run.sum.tmp", sumsize - 20, FaultAt::close, sumerr},
      // The end of the trailer, and the data set's close.
      {"run.dat.tmp", dssize - 8, FaultAt::write, dserr},
      {"run.dat.tmp", dssize - 8, FaultAt::close, dserr},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", control);
    put("a.txt", data);
    put("run.dat", "old data set");
    put("run.sum", "old summary");
    injectwritefault(r.file, r.after, r.at);
    std::string screen;
    int status;
    {
      PrepState st;
      status = runprep(st, {"-r", "run"}, screen);
    }
    clearwritefaults();
    EXPECT_EQ(status, 1) << r.file << " " << static_cast<int>(r.at);
    ASSERT_GE(screen.size(), r.tail.size());
    EXPECT_EQ(screen.substr(screen.size() - r.tail.size()), r.tail)
        << r.file << " " << static_cast<int>(r.at) << "\n" << screen;
    EXPECT_EQ(slurp("run.dat"), "old data set") << r.file << " " << static_cast<int>(r.at);
    EXPECT_EQ(slurp("run.sum"), "old summary") << r.file << " " << static_cast<int>(r.at);
    // The new files were never complete: the old summary was not backed up.
    EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "run.dat", "run.kzp", "run.sum"}))
        << r.file << " " << static_cast<int>(r.at);
  }
}

TEST(PrepOut, StoppedRunKeepsItsSummaryAndMakesNoDataSet) {
  // A stop on bad data: the summary holds the message; no data set is left
  // where none was, not even an empty one.
  WorkDir wd;
  put("run.kzp", liststmts);
  put("a.txt", "1 2\nx 3\n");
  put("run.sum", "old summary");
  std::string screen;
  {
    PrepState st;
    EXPECT_EQ(runprep(st, {"run"}, screen), 1);
  }
  EXPECT_NE(screen.find("ERROR"), std::string::npos);
  EXPECT_EQ(slurp("run.sum"), screen);
  EXPECT_EQ(slurp("run.bak"), "old summary");
  EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "run.bak", "run.kzp", "run.sum"}));
}

TEST(PrepOut, MacroFileAndDataSetAsTwoNamesOfOneNewFile) {
  // Neither exists yet: the names are one file by their folder and name.
  WorkDir wd;
  put("run.kzp", liststmts);
  put("a.txt", "1 2\n");
  std::string screen;
  {
    PrepState st;
    EXPECT_EQ(runprep(st, {"-m", "x.txt", "-o", "./x.txt", "run"}, screen), 1);
  }
  EXPECT_EQ(screen, "ERROR: 'x.txt' is also an input of this run.\n");
  EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "run.kzp"}));
}

// ---- a run removes only what it made --------------------------------------------

namespace {

// As the run makes the empty file that holds the name new.dat, another run's
// data set is renamed onto that name.
void othersdataset(const std::string& path) {
  if (path.size() < 7 || path.compare(path.size() - 7, 7, "new.dat") != 0) return;
  put(path + ".other", "another run's data set");
  std::filesystem::rename(path + ".other", path);
}

// The same, and then the run is stopped by a signal.
void othersdatasetandterm(const std::string& path) {
  othersdataset(path);
  if (path.size() >= 7 && path.compare(path.size() - 7, 7, "new.dat") == 0) ::raise(SIGTERM);
}

}  // namespace

// A data set named by a dangling symbolic link is made where the link
// points, and the link stays; a stop before the data set is written removes
// the file made there and keeps the link. A file another run put under a
// new data set's name while this run went is left as it is, at a fatal stop
// as at a signal.
TEST(PrepOut, OnlyWhatTheRunMadeIsRemoved) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    bool link;                              // latest.dat -> v2.dat, made first
    const char* held;                       // a file another run holds ("" none)
    void (*hook)(const std::string&);       // at the making of a held name
    bool forked;                            // a signal ends the run: run in a child
    int status;
    std::string says;                       // a line the screen holds
    std::vector<std::string> files;         // the folder afterwards
    std::map<std::string, std::string> texts;  // files with their texts
  } rows[] = {
      {"a dangling link as the data set", {"-r", "-o", "latest.dat", "run"}, true, "", nullptr,
       false, 0, "", {"a.txt", "latest.dat", "latest.sum", "run.kzp", "v2.dat"}, {}},
      {"a dangling link, the summary held by another run", {"-r", "-o", "latest.dat", "run"},
       true, "latest.sum", nullptr, false, 1,
       "ERROR: 'latest.sum' is being written by another run.\n",
       {"a.txt", "latest.dat", "latest.sum", "run.kzp"}, {{"latest.sum", ""}}},
      {"another run's data set under the new name, a fatal stop", {"-r", "-o", "new.dat", "run"},
       false, "", othersdataset, false, 1,
       "ERROR: 'new.dat' was changed while the run waited; nothing was written.\n",
       {"a.txt", "new.dat", "run.kzp"}, {{"new.dat", "another run's data set"}}},
      {"another run's data set under the new name, a signal", {"-r", "-o", "new.dat", "run"},
       false, "", othersdatasetandterm, true, 1, "", {"a.txt", "new.dat", "run.kzp"},
       {{"new.dat", "another run's data set"}}},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    put("run.kzp", liststmts);
    put("a.txt", "1 2\n2 3\n");
    if (r.link) std::filesystem::create_symlink("v2.dat", "latest.dat");
    int lockfd = -1;
    if (*r.held) {
      put(r.held, "");
      lockfd = ::open(r.held, O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(lockfd, LOCK_EX | LOCK_NB), 0) << r.what;
    }
    std::string screen;
    int status = -1;
    if (r.forked) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 1) < 0) ::_exit(120);
        setmadehook(r.hook);
        PrepState st;
        ::_exit(runprep(st, r.args, screen));
      }
      int ws = 0;
      ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
      status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    } else {
      setmadehook(r.hook);
      PrepState st;
      status = runprep(st, r.args, screen);
      setmadehook(nullptr);
    }
    if (lockfd >= 0) ::close(lockfd);
    releaseruns();
    EXPECT_EQ(status, r.status) << r.what << "\n" << screen;
    EXPECT_NE(screen.find(r.says), std::string::npos) << r.what << "\n" << screen;
    EXPECT_EQ(wd.files(), r.files) << r.what;
    for (const auto& [f, text] : r.texts) EXPECT_EQ(slurp(f), text) << r.what << ": " << f;
    if (r.link) EXPECT_TRUE(std::filesystem::is_symlink("latest.dat")) << r.what;
    if (r.status == 0) EXPECT_FALSE(slurp("v2.dat").empty()) << r.what;
  }
}

// ---- the pre-processor's own errors inside a statement that names a file ---------

namespace {

// How often the text occurs in the screen.
int occurrences(const std::string& screen, const std::string& text) {
  int n = 0;
  for (std::size_t at = screen.find(text); at != std::string::npos;
       at = screen.find(text, at + text.size()))
    ++n;
  return n;
}

}  // namespace

// One of the pre-processor's own errors met inside each statement that names
// a file, at each place of it: the run stops with that error's message
// alone (the statement cut short by it is no syntax error of its own), and
// the macro expansion file holds the text cleaned up to the error, an old
// one replaced or a missing one made; nothing else is written.
TEST(PrepOut, OwnErrorInAFileStatementKeepsTheMacroFile) {
  const std::string ascii = "ASCII DATA FILES = a.txt;\n";
  struct Stmt {
    const char* what;
    std::string before;  // the lines before the statement's last line
    std::string line;    // the statement's last line, up to the error
  } const stmts[] = {
      {"ASCII DATA FILES", "", "ASCII DATA FILES = a.txt"},
      {"ID FILE", ascii, "ID FILE = id.txt"},
      {"OUTPUT DATA FILE before its name", ascii, "OUTPUT DATA FILE ="},
      {"OUTPUT DATA FILE after its name", ascii, "OUTPUT DATA FILE = new.dat"},
      {"OUTPUT DATA FILE in its (REPLACE", ascii, "OUTPUT DATA FILE = new.dat (REPLACE"},
      {"OPTION OUTPUT DATA FILE after its name", ascii, "OPTION OUTPUT DATA FILE = new.dat"},
      {"after a wrong OUTPUT DATA FILE", ascii + "OUTPUT DATA FILE = new.dat (REPLACE=MAYBE);\n",
       "VAR = x"},
  };
  struct Err {
    const char* what;
    std::string tail;  // after the statement's line
    std::string says;
    bool keepsline;    // the statement's line is part of the text kept
    std::string kept;  // after it
  } const errs[] = {
      {"a comment not closed", " /* left open\n", "ERROR: comment in 'run.kzp' was not closed.",
       true, " "},
      {"a string not closed", " 'left open", "ERROR: string in 'run.kzp' was not closed.", true,
       " 'left open"},
      {"a string over two lines", " 'left\nopen';\n",
       "ERROR in 'run.kzp': string spans multiple lines around line", false, ""},
      {"a macro fault", "\n%nothing ;\n",
       "ERROR: macro reference '%nothing' could not be resolved.", true, ""},
  };
  for (bool there : {true, false}) {
    for (const Stmt& s : stmts) {
      for (const Err& e : errs) {
        // A missing file is tried with the first error only.
        if (!there && &e != &errs[0]) continue;
        const std::string row =
            std::string(s.what) + "/" + e.what + (there ? "" : "/no macro expansion file");
        WorkDir wd;
        put("run.kzp", s.before + s.line + e.tail);
        put("a.txt", "1 2\n");
        put("id.txt", "1\n");
        if (there) put("m.txt", "the old expansion\n");
        std::string screen;
        PrepState st;
        EXPECT_EQ(runprep(st, {"-r", "-m", "m.txt", "run"}, screen), 1) << row;
        EXPECT_NE(screen.find(e.says), std::string::npos) << row << "\n" << screen;
        EXPECT_EQ(occurrences(screen, "ERROR"), 1) << row << "\n" << screen;
        EXPECT_EQ(slurp("m.txt"), s.before + (e.keepsline ? s.line + e.kept + "\n" : ""))
            << row << "\n" << screen;
        EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "id.txt", "m.txt", "run.kzp"}))
            << row;
      }
    }
  }
}

// The name an output statement cut short by the error read whole is still
// none the macro expansion file may take: the old data set stays.
TEST(PrepOut, OwnErrorInTheOutputStatementStillGuardsItsName) {
  WorkDir wd;
  put("run.kzp", "ASCII DATA FILES = a.txt;\nOUTPUT DATA FILE = new.dat /* left open\n");
  put("a.txt", "1 2\n");
  put("new.dat", "old data set");
  std::string screen;
  PrepState st;
  EXPECT_EQ(runprep(st, {"-r", "-m", "new.dat", "run"}, screen), 1);
  EXPECT_EQ(screen,
            "\nERROR: comment in 'run.kzp' was not closed.\n"
            "ERROR: 'new.dat' is also an input of this run.\n");
  EXPECT_EQ(slurp("new.dat"), "old data set");
  EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "new.dat", "run.kzp"}));
}

// ---- the cause of a failed write ---------------------------------------------------

namespace {

// The step of one of the run's files that fails, from its nth time on (a
// full disk stays full), and how.
struct CauseStep {
  FsStep kind = FsStep::write;
  std::string file;  // the end of the name the step concerns
  int from = 1;
  int err = 0;
  int seen = 0;
};
CauseStep causestep;

int failcausestep(FsStep kind, const std::string& path) {
  CauseStep& c = causestep;
  if (kind != c.kind || !path.ends_with(c.file)) return 0;
  return ++c.seen >= c.from ? c.err : 0;
}

}  // namespace

// A write, flush or sync of the data set or of the summary file that fails
// for want of room, or at the limit on the size of files, says so in a line
// after the file's own message: the permission or owner that message asks
// about is not what was lacking. Any other failure adds no line. The old
// files stay as they were.
TEST(PrepOut, FailedWriteNamesItsCause) {
  const std::string obsmsg =
      "\nERROR encountered while writing the output data set.  Is there\n"
      "sufficient space on the disk?  Does the data set already exist\n"
      "and is it owned by someone else?\n";
  const std::string trailermsg =
      "\nERROR encountered while writing the output data set.\n"
      "Is there sufficient space on the disk?\n";
  const std::string summsg = "\nERROR writing 'run.sum'.\n";
  const std::string full = "The disk is full.\n";
  const std::string limit = "The file would pass the limit on the size of files.\n";
  struct Row {
    const char* what;
    CauseStep step;
    std::string tail;  // the end of the screen
  } const rows[] = {
      // The observations fail at once, and so does the flush of those
      // still buffered; the trailer's flush and the data set's close fail
      // with the trailer's message; its sync with the data set's.
      {"the data set's first write", {FsStep::write, "run.dat.tmp", 1, ENOSPC}, obsmsg + full},
      {"the data set's first write", {FsStep::write, "run.dat.tmp", 1, EFBIG}, obsmsg + limit},
      {"the data set's first write", {FsStep::write, "run.dat.tmp", 1, EDQUOT}, obsmsg + full},
      {"the data set's first write", {FsStep::write, "run.dat.tmp", 1, EIO}, obsmsg},
      {"the flush of the observations", {FsStep::flush, "run.dat.tmp", 1, ENOSPC},
       obsmsg + full},
      {"the flush of the trailer", {FsStep::flush, "run.dat.tmp", 2, EFBIG}, trailermsg + limit},
      {"the close of the data set", {FsStep::flush, "run.dat.tmp", 3, ENOSPC},
       trailermsg + full},
      {"the sync of the data set", {FsStep::flush, "run.dat.tmp", 4, EFBIG}, obsmsg + limit},
      {"the sync of the data set", {FsStep::flush, "run.dat.tmp", 4, EIO}, obsmsg},
      // The summary's failed writes show at its flush, before the data set
      // takes its name.
      {"the summary's first write", {FsStep::write, "run.sum.tmp", 1, ENOSPC}, summsg + full},
      {"the summary's first write", {FsStep::write, "run.sum.tmp", 1, EFBIG}, summsg + limit},
      {"the summary's first write", {FsStep::write, "run.sum.tmp", 1, EIO}, summsg},
      {"the summary's flush", {FsStep::flush, "run.sum.tmp", 1, ENOSPC}, summsg + full},
      {"the summary's sync", {FsStep::flush, "run.sum.tmp", 2, EFBIG}, summsg + limit},
      {"the summary's close", {FsStep::flush, "run.sum.tmp", 3, ENOSPC}, summsg + full},
  };
  for (const Row& r : rows) {
    const std::string row = std::string(r.what) + "/" + std::strerror(r.step.err);
    WorkDir wd;
    put("run.kzp", "ASCII DATA FILES = a.txt;\nVAR = x;\n");
    put("a.txt", "1 2\n2 3\n");
    put("run.dat", "old data set");
    put("run.sum", "old summary");
    causestep = r.step;
    setfsstephook(failcausestep);
    std::string screen;
    int status;
    {
      PrepState st;
      status = runprep(st, {"-r", "run"}, screen);
    }
    setfsstephook(nullptr);
    EXPECT_EQ(status, 1) << row << "\n" << screen;
    EXPECT_TRUE(screen.ends_with(r.tail)) << row << "\n" << screen;
    EXPECT_EQ(slurp("run.dat"), "old data set") << row;
    EXPECT_EQ(slurp("run.sum"), "old summary") << row;
    EXPECT_EQ(wd.files(), (std::vector<std::string>{"a.txt", "run.dat", "run.kzp", "run.sum"}))
        << row;
  }
}
