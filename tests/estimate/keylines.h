// Test support for the output report: reads a report as the post-estimation
// programs do, by fixed texts at fixed columns of each line's first 80
// columns, and checks every key line it finds; golden files of reports under
// tests/fixtures/report.
#pragma once

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kez::testutil {

// A report or screen with the texts that change from run to run masked: the
// date as @DATE@, the elapsed seconds as @N@.
inline std::string maskedtimes(std::string s) {
  static const std::regex date(
      "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
  static const std::regex secs("Elapsed clock time is [0-9]+ seconds\\.");
  s = std::regex_replace(s, date, "@DATE@");
  return std::regex_replace(s, secs, "Elapsed clock time is @N@ seconds.");
}

// What the readers take from a report.
struct KeyRead {
  std::string fault;          // "" when every key line found is well formed
  bool haveobs = false;       // the "Note:" sentence
  long long nobs = -1;        // the count after "is" or "in the data set is"
  long long nused = -1;       // the count after "Of these," (or nobs)
  long long nparm = -1;       // "Number of parameters in model:"
  std::vector<long long> nest;  // "Number of parameters estimated:"
  int rounds = 0;             // banners of finished rounds
  bool converged = false;     // the state of the last banner
  bool havelnl = false;       // the first "Log Likelihood:" after the banners
  double lnl = 0.0;
  std::string tabletitle;     // columns 43 on of the line after it
  int rows = 0;               // table rows up to the empty line
};

namespace keydetail {

// The first 80 columns, padded with blanks.
inline std::string cols80(const std::string& l) {
  std::string s = l.substr(0, 80);
  s.resize(80, ' ');
  return s;
}
// Columns a to b (1-based) of a padded line.
inline std::string cols(const std::string& s, int a, int b) {
  return s.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(b - a + 1));
}
inline bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }
// An integer right-aligned in a field: blanks, then digits up to its end.
inline bool rightint(const std::string& f, long long& v) {
  std::size_t p = f.find_first_not_of(' ');
  if (p == std::string::npos) return false;
  for (std::size_t i = p; i < f.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(f[i]))) return false;
  v = std::stoll(f.substr(p));
  return true;
}
// The integer that starts at column c and runs to a non-digit.
inline bool intat(const std::string& s, int c, long long& v, int& end) {
  std::size_t p = static_cast<std::size_t>(c - 1), q = p;
  while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) ++q;
  if (q == p) return false;
  v = std::stoll(s.substr(p, q - p));
  end = static_cast<int>(q) + 1;
  return true;
}
inline std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

}  // namespace keydetail

// Reads the report's key lines. A key text found at its columns whose
// numbers are not where the readers look for them is a fault; so is a
// result table that does not end in an empty line.
inline KeyRead readkeys(const std::string& text) {
  using namespace keydetail;
  KeyRead r;
  const std::vector<std::string> lines = split(text);
  auto fail = [&](std::size_t i, const std::string& why) {
    if (r.fault.empty()) r.fault = "line " + std::to_string(i + 1) + ": " + why;
  };
  bool banners = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string s = cols80(lines[i]);
    if (cols(s, 1, 32) == "Note: the number of observations") {
      r.haveobs = true;
      int end = 0;
      if (cols(s, 34, 35) == "is") {
        if (s[32] != ' ' || s[35] != ' ' || !intat(s, 37, r.nobs, end))
          fail(i, "observation count not in column 37");
        r.nused = r.nobs;
      } else if (cols(s, 34, 51) == "in the data set is") {
        if (s[32] != ' ' || s[51] != ' ' || !intat(s, 53, r.nobs, end) || s[end - 1] != '.')
          fail(i, "data set count not in column 53");
        // "Of these," and the count used, on this line or a later one.
        std::string rest = lines[i].substr(static_cast<std::size_t>(end));
        for (std::size_t j = i + 1; j < lines.size() && j < i + 3; ++j) rest += " " + lines[j];
        const std::size_t p = rest.find("Of these,");
        if (p == std::string::npos) {
          fail(i, "no \"Of these,\"");
        } else {
          std::istringstream in(rest.substr(p + 9));
          if (!(in >> r.nused)) fail(i, "no count after \"Of these,\"");
        }
      } else {
        fail(i, "neither \"is\" nor \"in the data set is\" in column 34");
      }
    } else if (cols(s, 1, 30) == "Number of parameters in model:") {
      long long a = 0, b = 0;
      if (!rightint(cols(s, 31, 39), a) || !rightint(cols(s, 36, 39), b) || a != b ||
          !blank(cols(s, 40, 80)))
        fail(i, "parameter count not in columns 31-39");
      r.nparm = a;
    } else if (cols(s, 1, 31) == "Number of parameters estimated:") {
      long long v = 0;
      if (!blank(cols(s, 32, 35)) || !rightint(cols(s, 36, 39), v)) {
        fail(i, "estimated count not in columns 36-39");
      } else {
        r.nest.push_back(v);
        int c = 40;
        while (c <= 76 && s[static_cast<std::size_t>(c - 1)] == ';') {
          if (!rightint(cols(s, c + 1, c + 4), v)) fail(i, "count after ';' not in 4 columns");
          r.nest.push_back(v);
          c += 5;
        }
        if (!blank(cols(s, c, 80))) fail(i, "text after the estimated counts");
      }
    } else if (cols(s, 21, 25) == "ROUND" && cols(s, 29, 50) == "CONVERGED SUCCESSFULLY") {
      long long k = 0;
      if (!rightint(cols(s, 26, 27), k)) fail(i, "round number not in columns 26-27");
      banners = true;
      ++r.rounds;
      r.converged = true;
    } else if (cols(s, 21, 49) == "ESTIMATION FAILED TO CONVERGE") {
      banners = true;
      ++r.rounds;
      r.converged = false;
    } else if (cols(s, 19, 51) == "ESTIMATION CONVERGED SUCCESSFULLY") {
      // A multi-round run ends on it after the last round's banner.
      if (r.rounds == 0) ++r.rounds;
      banners = true;
      r.converged = true;
    } else if (cols(s, 1, 15) == "Log Likelihood:" && banners && !r.havelnl) {
      r.havelnl = true;
      std::istringstream in(lines[i].substr(15));
      std::string extra;
      if (!(in >> r.lnl) || (in >> extra)) fail(i, "the log-likelihood is not one number");
      if (i + 3 >= lines.size()) {
        fail(i, "the table ends early");
        break;
      }
      const std::string t = cols80(lines[i + 1]);
      r.tabletitle = cols(t, 43, 80);
      while (!r.tabletitle.empty() && r.tabletitle.back() == ' ') r.tabletitle.pop_back();
      if (!blank(cols(t, 1, 42)) ||
          (r.tabletitle != "" && r.tabletitle != "==== Huber-corrected ====" &&
           r.tabletitle != "Based on numerical Hessian" &&
           r.tabletitle != "BHHH-based, non-corrected"))
        fail(i + 1, "unknown table title");
      if (!blank(lines[i + 3])) fail(i + 3, "no empty line after the heading");
      std::size_t j = i + 4;
      for (; j < lines.size() && !blank(lines[j]); ++j) {
        const std::string row = cols80(lines[j]);
        long long num = 0;
        const char f = row[17];
        if (!rightint(cols(row, 1, 3), num) || num != r.rows + 1 || blank(cols(row, 4, 13)) ||
            (f != 'T' && f != 'F') || row[16] != ' ')
          fail(j, "table row out of its columns");
        std::istringstream in(lines[j].substr(18));
        double est = 0.0;
        if (!(in >> est)) fail(j, "no estimate");
        ++r.rows;
      }
      if (j >= lines.size()) fail(j, "no empty line after the table");
      i = j;
    }
  }
  return r;
}

// The golden file tests/fixtures/report/<name>. With KEZ_GOLDEN_WRITE set
// in the environment the file is written from `got` instead (to renew the
// goldens after a deliberate change; read every renewed file).
inline std::string golden(const std::string& name, const std::string& got) {
  const std::string path = std::string(KEZ_FIXTURES) + "/report/" + name;
  if (std::getenv("KEZ_GOLDEN_WRITE") != nullptr) {
    std::ofstream(path, std::ios::binary) << got;
    return got;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kez::testutil
