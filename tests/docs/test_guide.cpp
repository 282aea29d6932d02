// The documents held against the code: every keyword that the control
// languages of kez and kezprep accept is named in the guide, every control
// file that the guide quotes is, byte for byte, the file it names, and
// every file and routine that the maintainers' map names exists, where the
// map says it is; a figure the guide derives from an example's data is
// derived here again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/specials.h"

namespace {

namespace fs = std::filesystem;

const fs::path root = KEZ_SOURCE_DIR;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> sources(const fs::path& dir, std::initializer_list<const char*> exts) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(root / dir))
    for (const char* x : exts)
      if (e.path().extension() == x) out.push_back(e.path());
  return out;
}

// A keyword pattern (upper-case letters required, lower-case letters
// optional, blanks and punctuation free) in its full form, reduced to the
// letters, digits and underscores that must appear in this order.
std::string letters(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

void addmatches(const std::string& text, const std::regex& re, std::set<std::string>& out) {
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    out.insert((*it)[1].str());
}

// The string literals of the table `name` in `text` (from the brace after
// the name up to the closing "};"); empty when there is no such table.
std::vector<std::string> tableliterals(const std::string& text, const std::string& name) {
  std::vector<std::string> out;
  const std::regex head("\\b" + name + "(\\[\\])?\\s*(=\\s*)?\\{");
  std::smatch m;
  if (!std::regex_search(text, m, head)) return out;
  const std::size_t from = static_cast<std::size_t>(m.position(0) + m.length(0));
  const std::size_t to = text.find("};", from);
  const std::string body = text.substr(from, to - from);
  const std::regex lit("\"([^\"]*)\"");
  for (std::sregex_iterator it(body.begin(), body.end(), lit), end; it != end; ++it)
    out.push_back((*it)[1].str());
  return out;
}

// Every keyword pattern in the readers of one control language: the
// literals handed to the keyword matcher, and those of the tables that pair
// a pattern with a code or kind.
std::set<std::string> patterns(const std::vector<fs::path>& files) {
  const std::regex call(R"re(kwmatch\(\s*[A-Za-z_.]+\s*,\s*"([^"]*)"\s*\))re");
  const std::regex pair(R"re(\{\s*"([^"]*)"\s*,\s*-?[A-Za-z0-9_:]+\s*\})re");
  std::set<std::string> out;
  for (const fs::path& f : files) {
    const std::string text = slurp(f);
    addmatches(text, call, out);
    addmatches(text, pair, out);
  }
  std::set<std::string> words;
  for (const std::string& p : out)
    if (!letters(p).empty()) words.insert(p);
  return words;
}

// The OPTION keywords of the estimation program, from its option reader's
// tables; the limits after "MAXimum NUMber of" in their full form.
std::set<std::string> optionwords() {
  const std::string text = slurp(root / "estimate/ctl/option.cpp");
  std::set<std::string> out;
  for (const char* table : {"keywords", "laterkw", "crit", "levels"})
    for (const std::string& w : tableliterals(text, table)) out.insert(w);
  for (const std::string& w : tableliterals(text, "maxnumkw"))
    out.insert("MAXimum NUMber of " + w);
  return out;
}

std::string missing(const std::set<std::string>& words, const std::string& guide) {
  std::string out;
  for (const std::string& w : words)
    if (guide.find(letters(w)) == std::string::npos) out += "  " + w + "\n";
  return out;
}

const std::string& guidetext() {
  static const std::string text = slurp(root / "docs/guide.md");
  return text;
}

TEST(Guide, NamesEveryOptionOfTheEstimationProgram) {
  const std::set<std::string> words = optionwords();
  // The option reader's tables: 42 rows, the 7 limits after "MAXimum NUMber
  // of", the 4 convergence criteria and the 4 proficiency levels.
  ASSERT_GE(words.size(), 50u) << "the option tables of estimate/ctl/option.cpp were not found";
  for (const char* w : {"TITLE =", "MAXimum NUMber of HAZard MODEL SPLines =", "WGN<", "GURU"})
    EXPECT_TRUE(words.count(w)) << w;
  EXPECT_EQ(missing(words, letters(guidetext())), "") << "options the guide does not name";
}

TEST(Guide, NamesEveryKeywordOfTheEstimationControlFile) {
  std::vector<fs::path> files = sources("estimate/ctl", {".cpp", ".h"});
  const std::set<std::string> words = patterns(files);
  for (const char* w : {"DSN =", "DEFINE", "STARTING VALUES;", "HAZARD MODEL", "Cumulative ARMA(",
                        "INTegrated RESidual", "GHQ POINTS(STD=", "THRESHOLD VARS =", "EXP("})
    EXPECT_TRUE(words.count(w)) << "not found among the patterns of estimate/ctl: " << w;
  EXPECT_EQ(missing(words, letters(guidetext())), "") << "keywords the guide does not name";
}

// The forms in which the programs write the autocorrelated distributions
// (the echo, the syntax messages) are named as the guide's own keywords.
TEST(Guide, NamesTheFormsOfTheAutocorrelatedDistributions) {
  const std::string guide = letters(guidetext());
  for (const char* w : {"DEFINE AR(", "DEFINE MA(", "DEFINE ARMA(", "DEFINE CAR(1)"})
    EXPECT_NE(guide.find(letters(w)), std::string::npos) << w;
}

TEST(Guide, NamesEveryKeywordOfTheDataPreparationControlFile) {
  const std::set<std::string> words = patterns(sources("prep", {".cpp"}));
  for (const char* w : {"ID FILE=", "ASCII DATA FILEs=", "OUTPUT DATA FILE=", "DEViations",
                        "CROSSMEANS", "MAXimum NUMber of LEVEL 2 BRANCHES =", "(NB="})
    EXPECT_TRUE(words.count(w)) << "not found among the patterns of prep: " << w;
  EXPECT_EQ(missing(words, letters(guidetext())), "") << "keywords the guide does not name";
}

struct Quote {
  std::string path;
  std::string body;
};

// The fenced blocks whose opening line names a file: ```kez path.
std::vector<Quote> quotes(const std::string& guide) {
  std::vector<Quote> out;
  std::istringstream in(guide);
  std::string line;
  const std::regex open(R"(^```(kez|kzp) (\S+)$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, m, open)) continue;
    Quote q{m[2].str(), ""};
    while (std::getline(in, line) && line != "```") q.body += line + "\n";
    out.push_back(q);
  }
  return out;
}

TEST(Guide, QuotesControlFilesAsTheyStand) {
  const std::vector<Quote> qs = quotes(guidetext());
  ASSERT_GE(qs.size(), 3u);
  for (const Quote& q : qs) {
    const fs::path file = root / q.path;
    // An example that this tree does not carry yet is not compared.
    if (!fs::exists(file.parent_path())) continue;
    ASSERT_TRUE(fs::exists(file)) << q.path << " is quoted by the guide and does not exist";
    EXPECT_EQ(q.body, slurp(file)) << "the guide's quote of " << q.path << " is out of date";
  }
}

TEST(Guide, QuotesEveryExampleControlFile) {
  std::set<std::string> quoted;
  for (const Quote& q : quotes(guidetext())) quoted.insert(q.path);
  int files = 0;
  for (const char* dir : {"examples", "docs/examples"})
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      const fs::path p = e.path();
      if (p.extension() != ".kez" && p.extension() != ".kzp") continue;
      const std::string rel = fs::relative(p, root).generic_string();
      EXPECT_TRUE(quoted.count(rel)) << rel << " is not quoted in docs/guide.md";
      ++files;
    }
  EXPECT_GE(files, 4);
}

// The code spans of a Markdown text outside its fenced blocks.
std::vector<std::string> codespans(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  bool fenced = false;
  const std::regex span("`([^`]+)`");
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (fenced) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), span), end; it != end; ++it)
      out.push_back((*it)[1].str());
  }
  return out;
}

// Every source text of the programs, for the names of routines.
const std::string& allsources() {
  static const std::string text = [] {
    std::string all;
    for (const char* dir : {"common", "numeric", "prep", "estimate", "post"})
      for (const auto& e : fs::recursive_directory_iterator(root / dir))
        if (e.path().extension() == ".h" || e.path().extension() == ".cpp")
          all += slurp(e.path()) + "\n";
    return all;
  }();
  return text;
}

// Whether text holds name( with no letter, digit or underscore just before.
bool called(const std::string& text, const std::string& name) {
  const std::string key = name + "(";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const unsigned char before = at == 0 ? ' ' : static_cast<unsigned char>(text[at - 1]);
    if (!std::isalnum(before) && before != '_') return true;
  }
  return false;
}

// The map names files by their path from the top of the tree, and routines
// as name() in code spans: each path exists, and each routine is declared
// or defined somewhere in the sources.
// The text of every string literal of the programs' sources, escapes
// decoded, comments and character literals passed over, joined by blanks
// and with every run of white space made one blank: a message written
// line by line reads here as one sentence.
std::string programtexts() {
  std::string all;
  for (const char* dir : {"common", "numeric", "prep", "estimate", "post"})
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string src = slurp(e.path());
      for (std::size_t i = 0; i < src.size();) {
        if (src.compare(i, 2, "//") == 0) {
          i = src.find('\n', i);
        } else if (src.compare(i, 2, "/*") == 0) {
          i = src.find("*/", i + 2);
          if (i != std::string::npos) i += 2;
        } else if (src[i] == '\'' || src[i] == '"') {
          const char q = src[i];
          std::size_t j = i + 1;
          for (; j < src.size() && src[j] != q; ++j) {
            if (src[j] != '\\') {
              if (q == '"') all += src[j];
              continue;
            }
            ++j;
            if (q == '"') all += src[j] == 'n' || src[j] == 't' ? ' ' : src[j];
          }
          if (q == '"') all += ' ';
          i = j + 1;
        } else {
          ++i;
        }
        if (i == std::string::npos) break;
      }
    }
  std::string out;
  for (char ch : all) {
    const bool blank = std::isspace(static_cast<unsigned char>(ch)) != 0;
    if (!blank || (!out.empty() && out.back() != ' ')) out += blank ? ' ' : ch;
  }
  return out;
}

// Every message the tables of common errors quote is one the programs
// write: each quoted message (its lines separated by " / ") is cut at the
// parts a run fills in (a name in apostrophes, a number, "...", a
// <placeholder>, and the words a message takes from its context), and
// each remaining piece of eight characters or more must stand in the
// sources' string literals.
TEST(Guide, CommonErrorsQuoteMessagesTheProgramsWrite) {
  const std::string& g = guidetext();
  const std::size_t from = g.find("## Common errors and what they mean");
  ASSERT_NE(from, std::string::npos);
  const std::string texts = programtexts();
  const std::regex quoted("`([^`]*)`");
  const std::regex filled(
      R"re('[^']*'|-?[0-9]+(\.[0-9]+)?|\.\.\.|<[^>]*>| / |\blogit\b|strictly positive|)re"
      R"re(regressor spline|\bspline\b|a scratch data set|a data set)re");
  std::istringstream rows(g.substr(from));
  std::string row, absent;
  int pieces = 0;
  while (std::getline(rows, row)) {
    if (row.rfind("| ", 0) != 0 || row.rfind("| message", 0) == 0) continue;
    const std::string cell = row.substr(2, row.find(" | ", 2) - 2);
    for (std::sregex_iterator q(cell.begin(), cell.end(), quoted), end; q != end; ++q) {
      const std::string msg = (*q)[1].str();
      for (std::sregex_token_iterator p(msg.begin(), msg.end(), filled, -1), pend; p != pend;
           ++p) {
        std::string piece;
        for (char ch : p->str())
          if (ch != ' ' || (!piece.empty() && piece.back() != ' ')) piece += ch;
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        if (piece.size() < 8) continue;
        ++pieces;
        if (texts.find(piece) == std::string::npos) absent += "  " + piece + "\n";
      }
    }
  }
  EXPECT_GT(pieces, 50);
  EXPECT_EQ(absent, "") << "quoted in the common errors but written by no program:\n" << absent;
}

// glmer's logLik() of an adaptive fit of the Poisson model of the first 9
// firms of examples/ri_poisson (-58.7946, printed by
// tests/tools/examples/ri_poisson9.R) leaves out the saturated model's
// log-likelihood, the sum of log P(y | mean y) over the 108 workers: the
// guide's sum and the total it gives, from the data file.
TEST(Guide, SaturatedPoissonTermOfTheNineFirms) {
  std::istringstream in(slurp(root / "examples/ri_poisson/sickdays.txt"));
  std::vector<std::string> firms;
  std::string line;
  double sum = 0.0;
  int workers = 0;
  while (std::getline(in, line)) {
    std::istringstream rec(line);
    std::string id;
    double shifts = 0, y = 0;
    if (!(rec >> id >> shifts >> y)) continue;
    if (std::find(firms.begin(), firms.end(), id) == firms.end()) firms.push_back(id);
    if (firms.size() > 9) break;
    if (y > 0) sum += y * std::log(y) - y - std::lgamma(y + 1);
    ++workers;
  }
  ASSERT_EQ(workers, 108);
  auto fixed4 = [](double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", x);
    return std::string(buf);
  };
  EXPECT_EQ(fixed4(sum), "-85.6308");
  const std::string text = "prints -58.7946 and the sum is " + fixed4(sum) + ": together " +
                           fixed4(-58.7946 + sum) + ",";
  const std::string flat = std::regex_replace(guidetext(), std::regex("[ \\n]+"), " ");
  EXPECT_NE(flat.find(text), std::string::npos) << "the guide lacks: " << text;
}

// The floor at which an observation whose likelihood underflows is
// counted: the guide gives its value and what it is, the lowest double
// whose exponential is still the smallest positive double (the one below
// it, the double nearest log 2^-1075, has an exponential of 0), and sets
// it beside the log of that smallest double.
TEST(Guide, UnderflowFloorIsWhatTheGuideSaysItIs) {
  const double floor = kez::lnlzero();
  const double below = std::nextafter(floor, -1000.0);
  EXPECT_EQ(std::exp(floor), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(std::exp(below), 0.0);
  auto fixed = [](double x, int decimals) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    return std::string(buf);
  };
  // log 2^-1075 = -745.13321910194120762..., between the two doubles.
  EXPECT_EQ(fixed(below, 13), "-745.1332191019412");
  const std::string flat = std::regex_replace(guidetext(), std::regex("[ \\n]+"), " ");
  for (const std::string& text :
       {"at a floor, " + fixed(floor, 7) + " (`lnlzero`).",
        "2^-1074, which is " + fixed(std::log(std::numeric_limits<double>::denorm_min()), 7),
        "(whose nearest double is " + fixed(below, 13) + ")"})
    EXPECT_NE(flat.find(text), std::string::npos) << "the guide lacks: " << text;
}

TEST(Architecture, NamesOnlyFilesAndRoutinesThatExist) {
  const std::string text = slurp(root / "docs/architecture.md");
  ASSERT_FALSE(text.empty()) << "docs/architecture.md is missing";
  const std::regex path(R"(^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*/?$)");
  const std::regex routine(R"(^(?:[A-Za-z_][A-Za-z0-9_]*::)*([A-Za-z_][A-Za-z0-9_]*)\(\)$)");
  int paths = 0, routines = 0;
  std::smatch m;
  for (const std::string& s : codespans(text)) {
    if (std::regex_match(s, path)) {
      const bool source = s.ends_with(".h") || s.ends_with(".cpp");
      if (s.find('/') == std::string::npos) {
        EXPECT_FALSE(source) << "`" << s << "`: name a source file by its path";
        continue;
      }
      EXPECT_TRUE(fs::exists(root / s)) << "`" << s << "` does not exist";
      ++paths;
    } else if (std::regex_match(s, m, routine)) {
      EXPECT_TRUE(called(allsources(), m[1].str())) << "`" << s << "` is in no source file";
      ++routines;
    }
  }
  EXPECT_GE(paths, 40);
  EXPECT_GE(routines, 10);
}

// The table of packed codes names, per code, the headers that encode and
// decode it and the routines that do: each routine of a row is declared or
// defined in one of the source files that the same row names, so that a
// maintainer who opens the file finds it there.
TEST(Architecture, PackedCodeRoutinesLieInTheFilesTheirRowNames) {
  const std::string text = slurp(root / "docs/architecture.md");
  const std::size_t from = text.find("## Packed codes");
  ASSERT_NE(from, std::string::npos) << "the map has no table of packed codes";
  const std::size_t to = text.find("\n## ", from + 1);
  std::istringstream in(text.substr(from, to == std::string::npos ? to : to - from));
  const std::regex span("`([^`]+)`");
  const std::regex routine(R"(^([A-Za-z_][A-Za-z0-9_]*)\(\)$)");
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| ", 0) != 0 || line.rfind("| code", 0) == 0) continue;
    const std::string cell = line.substr(line.rfind(" | ") + 3);
    std::string files;
    std::vector<std::string> names;
    for (std::sregex_iterator it(cell.begin(), cell.end(), span), end; it != end; ++it) {
      const std::string s = (*it)[1].str();
      std::smatch m;
      if (s.ends_with(".h") || s.ends_with(".cpp"))
        files += slurp(root / s) + "\n";
      else if (std::regex_match(s, m, routine))
        names.push_back(m[1].str());
    }
    for (const std::string& n : names)
      EXPECT_TRUE(called(files, n)) << "`" << n << "()` is in none of the files of its row:\n"
                                    << line;
    ++rows;
  }
  EXPECT_GE(rows, 10);
}

// Where the map says that routines are defined inline in a header, each
// routine that the same sentence names has an inline definition there.
TEST(Architecture, RoutinesSaidToBeInlineAreInlineInTheirHeader) {
  const std::string text = slurp(root / "docs/architecture.md");
  const std::string claim = "defined inline in `";
  const std::regex routine("`([A-Za-z_][A-Za-z0-9_]*)\\(\\)`");
  int claims = 0;
  for (std::size_t at = text.find(claim); at != std::string::npos;
       at = text.find(claim, at + 1)) {
    const std::size_t fileat = at + claim.size();
    const std::string file = text.substr(fileat, text.find('`', fileat) - fileat);
    const std::string header = slurp(root / file);
    ASSERT_FALSE(header.empty()) << file;
    // The sentence up to the claim: from the last full stop or colon.
    const std::size_t start = text.find_last_of(".:", at);
    const std::string sentence = text.substr(start == std::string::npos ? 0 : start, at - start);
    for (std::sregex_iterator it(sentence.begin(), sentence.end(), routine), end; it != end;
         ++it) {
      const std::regex def("inline[^;{}]*[^A-Za-z0-9_]" + (*it)[1].str() + "\\(");
      EXPECT_TRUE(std::regex_search(header, def))
          << "`" << (*it)[1].str() << "()` has no inline definition in " << file;
    }
    ++claims;
  }
  EXPECT_GE(claims, 1);
}

}  // namespace
