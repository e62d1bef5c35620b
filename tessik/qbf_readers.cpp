// tessik input readers: the line reader and tokenizer shared by both formats, the QDIMACS
// reader and the QCNF reader. Faults of the file are reported and the offending line or token
// skipped; only an unreadable file or a formula that does not fit the literal words fails.
#include "qbfsolver.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include <sys/stat.h>

namespace {

// Reads one line: bytes up to a line feed, the end of the file or a byte 0xFF (which ends the
// line and is not kept); carriage returns are dropped. The line ends at its first zero byte.
// Returns false when the file was already at its end.
bool read_line(std::FILE* fp, std::string& line) {
  line.clear();
  int c = std::getc(fp);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n' && c != 0xFF; c = std::getc(fp))
    if (c != '\r') line.push_back((char)c);
  size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
  return true;
}

// Splits a line at blanks and tabs; runs of separators give no empty tokens.
void tokenize(const std::string& line, std::vector<std::string>& tokens) {
  tokens.clear();
  size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < n && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) tokens.emplace_back(line, i, j - i);
    i = j;
  }
}

// Base-10 conversion without checks: no number gives 0, trailing characters are ignored, and
// values beyond the int range saturate (at -INT_MAX so that the magnitude stays printable).
int to_int(const std::string& token) {
  errno = 0;
  long long v = std::strtoll(token.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < -INT_MAX) return -INT_MAX;
  return (int)v;
}

void print_tokens(std::ostream& os, const std::vector<std::string>& tokens) {
  for (const std::string& t : tokens) os << t << ' ';
  os << '\n';
}

enum class Format { QDIMACS, QCNF };

// True when sorted literals hold both signs of a universal variable (the clause is a tautology).
bool has_universal_pair(QbfSolver& s, const std::vector<int>& lits) {
  for (size_t i = 1; i < lits.size(); ++i)
    if ((lits[i] ^ 1) == lits[i - 1] && s.variable(lits[i] >> 1).qtype() == Q_FORALL) return true;
  return false;
}

}  // namespace

// Both readers: the same line handling, messages and streams; they differ in the quantifier
// lines ("a"/"e" against "q"), the level check at clause lines, the tautology test, what ends
// the input, and the literal-word shift (taken from the header, or kept at 23).
static bool read_formula(QbfSolver& s, const char* filename, Format format) {
  const bool qcnf = format == Format::QCNF;
  std::FILE* fp = std::fopen(filename, "rb");
  // A directory opens on Linux but reads as an empty file; it is no formula.
  struct stat st;
  if (fp && fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(fp);
    fp = nullptr;
  }
  if (!fp) {
    std::cout << "Unable to open input file " << filename << "!" << std::endl;
    return false;
  }
  if (qcnf) QLit::set_shift(23);

  bool header_seen = false;
  bool m_set = false;
  bool clause_line_seen = false;
  int n = 0, m = 0;
  int level = qcnf ? -1 : 0;
  int current_type = qcnf ? Q_FORALL : Q_EXISTS;
  unsigned clauses_read = 0;
  std::string line;
  line.reserve(4096);
  std::vector<std::string> tokens;
  std::vector<int> lits, vars;

  auto fail = [&]() {
    std::fclose(fp);
    return false;
  };

  while (read_line(fp, line)) {
    tokenize(line, tokens);
    if (tokens.empty()) continue;
    const std::string& first = tokens[0];
    if (first == "c") continue;

    if (first == "p") {
      if (header_seen) {
        std::cerr << "Duplicate p lines." << std::endl;
        continue;
      }
      if (tokens.size() < 2 || tokens[1] != "cnf") {
        std::cerr << "Cannot find format name/unknown format." << std::endl;
        continue;
      }
      if (tokens.size() < 4) {
        std::cerr << "Incorrect preamble format." << std::endl;
        continue;
      }
      n = to_int(tokens[2]);
      m = to_int(tokens[3]);
      m_set = true;
      if (n <= 0) {
        std::cerr << "Invalid number of variables " << n << "." << std::endl;
        continue;
      }
      if (!qcnf) QLit::set_shift(QLit::shift_for(n));
      if (m <= 0) {
        std::cerr << "Invalid number of clauses " << m << "." << std::endl;
        continue;
      }
      // A header may announce far more variables than the machine can hold; refuse a table
      // beyond the memory bound rather than be killed while filling it.
      if ((unsigned long long)(n + 1ll) * sizeof(QVar) > s._max_mem) {
        std::cout << "Not enough memory for " << n << " variables." << std::endl;
        return fail();
      }
      try {
        s.set_num_variables(n);
      } catch (const std::bad_alloc&) {
        std::cout << "Not enough memory for " << n << " variables." << std::endl;
        return fail();
      }
      for (int v = 1; v <= n; ++v) {
        s._vars[v].set_qtype(Q_EXISTS);
        s._vars[v].set_qlevel(0);
      }
      header_seen = true;
      continue;
    }

    if (!header_seen) {
      std::cerr << "not inited yet: " << line << '\n';
      print_tokens(std::cerr, tokens);
      std::cerr.flush();
      continue;
    }

    const bool quantifier_line = qcnf ? first == "q" : (first == "a" || first == "e");
    if (quantifier_line) {
      if (clause_line_seen) {
        // Earlier clauses already hold their literals' levels; a late prefix line cannot be
        // honoured without solving a different formula.
        std::cerr << "Quantifier definition after clauses: " << line << std::endl;
        return fail();
      }
      if (qcnf) {
        ++level;
        current_type ^= 1;
      } else {
        int line_type = first == "a" ? Q_FORALL : Q_EXISTS;
        if (tokens.size() > 2 && line_type != current_type) {
          ++level;
          current_type = line_type;
        }
      }
      for (size_t i = 1; i + 1 < tokens.size(); ++i) {
        int v = to_int(tokens[i]);
        if (v < 0 || v > n) {
          std::cerr << "Warning: Invalid variable id " << v << ", ignored" << std::endl;
          continue;
        }
        if (v == 0) {
          std::cerr << "Warning: premature clause ending." << std::endl;
          break;
        }
        QVar& var = s._vars[v];
        if (var.qlevel() == 0) {
          var.set_qlevel(level);
          var.set_qtype(current_type);
        } else {
          std::cerr << "Warning: variable " << v << " has already been defined before" << std::endl;
        }
      }
      if (tokens.back() != "0")
        std::cerr << "Quantifier definition line doesn't ended with zero." << std::endl;
      continue;
    }

    // A clause line.
    clause_line_seen = true;
    if (qcnf) {
      if (n >= (1 << 20) || level >= (1 << 8)) {
        std::cout << "Cannot process " << n << " variables and " << level << " qlevels." << std::endl;
        return fail();
      }
    } else {
      const int shift = QLit::shift();
      const uint32_t limit = shift >= 32 ? 0u : (1u << (31 - shift));
      if ((uint32_t)level >= limit) {
        std::cout << "Cannot process " << n << " variables and " << level << " qlevels." << std::endl;
        return fail();
      }
    }
    if (tokens.back() != "0") {
      std::cerr << "Invalid clause:" << line << '\n';
      print_tokens(std::cerr, tokens);
      std::cerr.flush();
      continue;
    }
    if (tokens.size() == 1) {
      if (qcnf) break;  // a line holding only 0 ends the input
      continue;
    }
    lits.clear();
    vars.clear();
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
      int v = to_int(tokens[i]);
      int a = v < 0 ? -v : v;
      if (a == 0 || a > n) {
        std::cerr << "Invalid Variable Index: " << a << std::endl;
        continue;
      }
      lits.push_back(v > 0 ? 2 * a : 2 * a + 1);
      vars.push_back(a);
    }
    std::sort(lits.begin(), lits.end());
    lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    std::sort(vars.begin(), vars.end());
    vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
    if (!qcnf && vars.size() < lits.size()) {
      std::cerr << "Tautology Clause, ignored." << line << std::endl;
      continue;
    }
    if (lits.empty()) continue;
    if (qcnf && has_universal_pair(s, lits)) {
      // Always true; universal reduction would turn it into a clause the formula does not imply.
      ++clauses_read;
      continue;
    }
    s.add_orig_clause(lits.data(), (int)lits.size());
    ++clauses_read;
  }

  std::fclose(fp);
  if (m_set && (long long)clauses_read != (long long)m)
    std::cerr << "Warning: " << clauses_read << " clauses read while there should be " << m << " clauses."
              << std::endl;
  s._num_orig_clauses = s._num_added_clauses;
  s._num_orig_literals = s._num_added_clause_literals;
  return true;
}

bool QbfSolver::read_qdimacs(const char* filename) {
  QASSERT(filename);
  return read_formula(*this, filename, Format::QDIMACS);
}

bool QbfSolver::read_qcnf(const char* filename) {
  QASSERT(filename);
  return read_formula(*this, filename, Format::QCNF);
}
