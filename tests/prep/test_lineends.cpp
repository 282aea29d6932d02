// kezprep on raw data, ID and control files written with CR LF or lone CR
// line ends, or beginning with a UTF-8 byte-order mark: each run must give
// the data set, summary file and screen of the same files written with LF
// line ends (creation dates masked). The inputs are the bundled families
// example (ID file, three levels), pupils in classes without an ID file
// (records that run on over two lines) and a rectangular structure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/tempdir.h"

#ifdef KEZPREP_EXE

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::slurp;

namespace {

const fs::path examples = fs::path(KEZ_FIXTURES) / ".." / ".." / "examples";

// The files of one input set, name to content, all with LF line ends.
using Files = std::map<std::string, std::string>;

Files families() {
  Files f;
  for (const char* n : {"families.kzp", "famids.txt", "children.txt"})
    f[n] = slurp((examples / n).string());
  return f;
}

// Classes of pupils, one record a pupil: the class ID and size, then the
// pupil's score and sex; every fifth record runs on over two lines and
// every seventh separates its numbers by commas.
Files pupils() {
  std::string raw;
  int rec = 0;
  for (int id = 1; id <= 60; ++id) {
    const int size = 20 + id % 7;
    for (int p = 0; p <= id % 4; ++p, ++rec) {
      const std::string score = std::to_string(40 + (id * 7 + p * 13) % 50) + ".5";
      const std::string girl = std::to_string((id + p) % 2);
      const std::string sep = rec % 7 == 0 ? ", " : " ";
      raw += std::to_string(id) + sep + std::to_string(size) + (rec % 5 == 0 ? "\n  " : sep) +
             score + sep + girl + "\n";
    }
  }
  return {{"run.kzp",
           "/* Pupils in classes;\n   no ID file. */\nASCII DATA FILES = pupils.txt;\n"
           "OUTPUT DATA FILE = 'run.dat';\nLEVEL 1 VAR = size;\nLEVEL 2 VAR = score girl;\n"},
          {"pupils.txt", raw}};
}

// A rectangular structure: each record holds the number of relevant
// level-3 slots, the level-1 and level-2 values and two level-3 slots,
// irrelevant ones at -99.
Files rect() {
  std::string raw;
  for (int id = 1; id <= 40; ++id) {
    const int n3 = id % 3;
    raw += std::to_string(id) + " " + std::to_string(n3) + " " + std::to_string(id * 2) + " " +
           std::to_string(id % 5);
    for (int s = 0; s < 2; ++s) raw += s < n3 ? " " + std::to_string(id + s) + ".25" : " -99";
    raw += "\n";
  }
  return {{"run.kzp",
           "ASCII DATA FILES = rect.txt;\nOUTPUT DATA FILE = run.dat;\nLEVEL 1 VAR = a;\n"
           "LEVEL 2 VAR = b;\nLEVEL 3 VAR (NB=2) = c;\n"},
          {"rect.txt", raw}};
}

// The text with every LF line end replaced by `end`; without `last` the
// final line keeps no line end.
std::string relined(const std::string& text, const std::string& end, bool last = true) {
  std::string r;
  for (char c : text) r += c == '\n' ? end : std::string(1, c);
  if (!last && text.size() > 0 && text.back() == '\n') r.resize(r.size() - end.size());
  return r;
}

const std::string bom = "\xEF\xBB\xBF";

struct Change {
  std::string file;  // the file changed
  std::string end;   // its line ends
  bool bom;          // a byte-order mark put in front
  bool last;         // the last line keeps its end
};

struct LineCase {
  const char* name;
  Files (*inputs)();
  std::string stem;     // the command's argument
  std::string dataset;  // the data set written
  std::vector<Change> changes;
};

std::ostream& operator<<(std::ostream& os, const LineCase& c) { return os << c.name; }

const LineCase lineendcases[] = {
    {"raw_cr", families, "families", "families.dat", {{"children.txt", "\r", false, true}}},
    {"raw_crlf", families, "families", "families.dat", {{"children.txt", "\r\n", false, true}}},
    {"raw_bom", families, "families", "families.dat", {{"children.txt", "\n", true, true}}},
    {"raw_bom_cr", families, "families", "families.dat", {{"children.txt", "\r", true, false}}},
    {"id_bom_cr", families, "families", "families.dat", {{"famids.txt", "\r", true, true}}},
    {"ctl_bom_crlf", families, "families", "families.dat", {{"families.kzp", "\r\n", true, true}}},
    {"ctl_cr", families, "families", "families.dat", {{"families.kzp", "\r", false, false}}},
    {"all_bom_cr",
     families,
     "families",
     "families.dat",
     {{"families.kzp", "\r", true, true},
      {"famids.txt", "\r", true, false},
      {"children.txt", "\r", true, true}}},
    {"noid_cr", pupils, "run", "run.dat", {{"pupils.txt", "\r", false, true}}},
    {"noid_bom_crlf", pupils, "run", "run.dat", {{"pupils.txt", "\r\n", true, false}}},
    {"rect_bom_cr", rect, "run", "run.dat", {{"rect.txt", "\r", true, true}, {"run.kzp", "\r", true, true}}},
};

// The 24-character date and time text.
const std::regex datetext("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
std::string mask(const std::string& t) { return std::regex_replace(t, datetext, "<date>"); }

// Writes the files into dir, runs kezprep there on the stem and returns the
// exit status.
int runin(const fs::path& dir, const Files& files, const std::string& stem) {
  fs::create_directories(dir);
  for (const auto& [name, text] : files) put((dir / name).string(), text);
  put((dir / "keys").string(), "");
  return kez::testutil::waitchild(
      kez::testutil::startchild(KEZPREP_EXE, dir, {stem}, dir / "keys", dir / "screen"));
}

class LineEnds : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineEnds, SameDataSetAsWithLf) {
  const LineCase& c = GetParam();
  const fs::path root =
      fs::temp_directory_path() / ("kez_lineends_" + std::to_string(::getpid()) + "_" + c.name);
  fs::remove_all(root);
  const Files lf = c.inputs();
  ASSERT_EQ(runin(root / "lf", lf, c.stem), 0) << slurp((root / "lf" / "screen").string());

  Files changed = lf;
  for (const Change& ch : c.changes) {
    ASSERT_EQ(changed.count(ch.file), 1u) << ch.file;
    changed[ch.file] = (ch.bom ? bom : "") + relined(lf.at(ch.file), ch.end, ch.last);
  }
  const fs::path dir = root / "changed";
  EXPECT_EQ(runin(dir, changed, c.stem), 0) << slurp((dir / "screen").string());

  const std::string want = slurp((root / "lf" / c.dataset).string());
  ASSERT_GT(want.size(), 0u);
  EXPECT_TRUE(mask(slurp((dir / c.dataset).string())) == mask(want)) << "data set differs";
  EXPECT_EQ(mask(slurp((dir / (c.stem + ".sum")).string())),
            mask(slurp((root / "lf" / (c.stem + ".sum")).string())));
  EXPECT_EQ(mask(slurp((dir / "screen").string())), mask(slurp((root / "lf" / "screen").string())));
  // The inputs are read, never changed.
  for (const auto& [name, text] : changed) EXPECT_EQ(slurp((dir / name).string()), text) << name;
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Inputs, LineEnds, ::testing::ValuesIn(lineendcases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#endif  // KEZPREP_EXE
