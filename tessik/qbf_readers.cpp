// tessik input readers: the line reader and tokenizer shared by both formats, the QDIMACS
// reader and the QCNF reader. Harmless faults of the file (tautologies, repeated literals,
// duplicate prefix entries, a clause count that differs from the header) are reported and read
// on; whatever drops part of the formula is reported the same way and then fails the read, so
// that no answer is given for a formula other than the one in the file.
#include "qbf_input.h"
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

#include <unistd.h>

namespace {

// Reads one line: bytes up to a line feed, the end of the file or a byte 0xFF (which ends the
// line and is not kept); carriage returns are dropped. The line ends at its first zero byte.
// Returns false when the file was already at its end.
bool read_line(QbfInput& in, std::string& line) {
  line.clear();
  int c = in.get();
  if (c == EOF) return false;
  for (; c != EOF && c != '\n' && c != 0xFF; c = in.get())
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

// True when a table of n variable records fits the machine's physical memory. Beyond that the
// table cannot be held, whatever the allocator promises.
bool table_fits(long long n) {
  long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return true;
  return (unsigned long long)(n + 1) * sizeof(QVar) <= (unsigned long long)pages * (unsigned long long)page_size;
}

// A prefix entry read before the variable table exists: the table is made only when the first
// clause line comes (or at the end of the input), after the level check, so that a formula whose
// levels do not fit is refused before a table sized by its header is filled.
struct Placement {
  int var;
  int level;
  int type;
};

}  // namespace

// Both readers: the same line handling, messages and streams; they differ in the quantifier
// lines ("a"/"e" against "q"), the level check at clause lines, the tautology test, what a line
// holding only 0 means (the empty clause, or the end of the input), and the literal-word shift
// (taken from the header, or kept at 23).
static bool read_formula(QbfSolver& s, const char* filename, Format format) {
  const bool qcnf = format == Format::QCNF;
  QbfInput in;  // the file, or standard input for "-"; plain or compressed
  if (!in.open(filename)) {
    std::cout << "Unable to open input file " << filename << "!" << std::endl;
    return false;
  }
  if (qcnf) QLit::set_shift(23);

  bool header_seen = false;
  bool m_set = false;
  bool clause_stored = false;    // a clause line stored a clause: its literals carry their levels
  bool table_made = false;       // the variable table exists and holds the prefix read so far
  bool formula_changed = false;  // part of the file was dropped: the read fails at its end
  int n = 0, m = 0;
  int level = qcnf ? -1 : 0;
  int current_type = qcnf ? Q_FORALL : Q_EXISTS;
  unsigned clauses_read = 0;
  std::string line;
  line.reserve(4096);
  std::vector<std::string> tokens;
  std::vector<int> lits, vars;
  std::vector<Placement> placements;
  std::vector<uint64_t> placed;  // one bit per variable in placements

  // Gives variable v the current level; false when it already had a level above 0. Level 0 is
  // every variable's level from the start, so placing on it changes nothing.
  auto place = [&](int v) {
    if (level == 0) return true;
    if (table_made) {
      QVar& var = s._vars[v];
      if (var.qlevel() != 0) return false;
      var.set_qlevel(level);
      var.set_qtype(current_type);
      return true;
    }
    size_t word = (size_t)v >> 6;
    uint64_t bit = (uint64_t)1 << (v & 63);
    if (word >= placed.size()) placed.resize(word + 1, 0);
    if (placed[word] & bit) return false;
    placed[word] |= bit;
    placements.push_back({v, level, current_type});
    return true;
  };
  auto make_table = [&]() {
    table_made = true;
    if (!header_seen) return true;
    bool made = table_fits(n);
    if (made) {
      try {
        s.set_num_variables(n);
      } catch (const std::bad_alloc&) {
        made = false;
      }
    }
    if (!made) {
      std::cout << "Not enough memory for " << n << " variables." << std::endl;
      return false;
    }
    for (const Placement& p : placements) {
      s._vars[p.var].set_qlevel(p.level);
      s._vars[p.var].set_qtype(p.type);
    }
    std::vector<Placement>().swap(placements);
    std::vector<uint64_t>().swap(placed);
    return true;
  };

  while (read_line(in, line)) {
    // A line cut by a damaged or truncated stream is not read; the stream's fault ends the read.
    if (in.fault() != QbfInput::NO_FAULT) break;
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
      // No variables or no clauses make a valid (trivial) formula; only negative counts are refused.
      if (n < 0) {
        std::cerr << "Invalid number of variables " << n << "." << std::endl;
        continue;
      }
      if (!qcnf) QLit::set_shift(QLit::shift_for(n));
      if (m < 0) {
        std::cerr << "Invalid number of clauses " << m << "." << std::endl;
        continue;
      }
      header_seen = true;
      continue;
    }

    if (!header_seen) {
      // Files in the field put unmarked comment lines before their header; such a line is
      // reported and passed over. Without any header at all the read fails at the end.
      std::cerr << "not inited yet: " << line << '\n';
      print_tokens(std::cerr, tokens);
      std::cerr.flush();
      continue;
    }

    const bool quantifier_line = qcnf ? first == "q" : (first == "a" || first == "e");
    if (quantifier_line) {
      if (clause_stored) {
        // Earlier clauses already hold their literals' levels; a late prefix line cannot be
        // honoured without solving a different formula.
        std::cerr << "Quantifier definition after clauses: " << line << std::endl;
        return false;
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
          // Variables after the 0 would stay unquantified.
          for (size_t j = i + 1; j < tokens.size(); ++j)
            if (to_int(tokens[j]) != 0) formula_changed = true;
          break;
        }
        if (!place(v))
          std::cerr << "Warning: variable " << v << " has already been defined before" << std::endl;
      }
      if (tokens.back() != "0") {
        std::cerr << "Quantifier definition line doesn't ended with zero." << std::endl;
        // The last token is never taken: when it follows the letter, a variable is left out.
        if (tokens.size() > 1) formula_changed = true;
      }
      continue;
    }

    // A clause line.
    if (qcnf) {
      if (n >= (1 << 20) || level >= (1 << 8)) {
        std::cout << "Cannot process " << n << " variables and " << level << " qlevels." << std::endl;
        return false;
      }
    } else {
      const int shift = QLit::shift();
      const uint32_t limit = shift >= 32 ? 0u : (1u << (31 - shift));
      if ((uint32_t)level >= limit) {
        std::cout << "Cannot process " << n << " variables and " << level << " qlevels." << std::endl;
        return false;
      }
    }
    if (!table_made && !make_table()) return false;
    if (tokens.back() != "0") {
      std::cerr << "Invalid clause:" << line << '\n';
      print_tokens(std::cerr, tokens);
      std::cerr.flush();
      formula_changed = true;
      continue;
    }
    if (tokens.size() == 1) {
      if (qcnf) break;  // a line holding only 0 ends the input
      // In QDIMACS it is the empty clause: stored with no literal, it makes the formula false.
      if (!s._mem_out) s.add_orig_clause(nullptr, 0);
      ++clauses_read;
      clause_stored = true;
      continue;
    }
    lits.clear();
    vars.clear();
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
      int v = to_int(tokens[i]);
      int a = v < 0 ? -v : v;
      if (a == 0 || a > n) {
        std::cerr << "Invalid Variable Index: " << a << std::endl;
        formula_changed = true;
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
    // Once memory is exhausted the run ends with MEM_OUT; the rest is only read and counted, as
    // every further attempt to store would first try to grow the pool again.
    if (!s._mem_out) s.add_orig_clause(lits.data(), (int)lits.size());
    ++clauses_read;
    clause_stored = true;
  }

  // A QCNF file ends at its line holding 0; a compressed one must still be whole behind it.
  if (in.format() != QbfInput::PLAIN) in.skip_rest();
  if (in.fault() != QbfInput::NO_FAULT) {
    std::cout << in.fault_message(filename) << std::endl;
    return false;
  }
  if (m_set && (long long)clauses_read != (long long)m)
    std::cerr << "Warning: " << clauses_read << " clauses read while there should be " << m << " clauses."
              << std::endl;
  if (!header_seen || formula_changed) return false;
  if (!table_made && !make_table()) return false;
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
