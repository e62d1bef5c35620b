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
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include <unistd.h>

namespace {

// One line of the input and its tokens, as spans of the line's text. The buffers are kept from
// line to line, so that reading allocates only when a line is longer than any before.
struct Line {
  struct Token {
    size_t begin, len;
    int value;  // the token read as a number
  };
  std::vector<char> text;  // [0, len) is the line
  size_t len = 0;
  std::vector<Token> tokens;

  const char* at(const Token& t) const { return text.data() + t.begin; }
  bool is(const Token& t, const char* word) const {
    size_t n = std::strlen(word);
    return t.len == n && std::memcmp(at(t), word, n) == 0;
  }
  const Token& first() const { return tokens[0]; }
  const Token& last() const { return tokens.back(); }
  void print(std::ostream& os) const { os.write(text.data(), (std::streamsize)len); }
};

// Reads one line: bytes up to a line feed, the end of the file or a byte 0xFF (which ends the
// line and is not kept); carriage returns are dropped. The line ends at its first zero byte.
// Returns false when the file was already at its end. The bytes are taken from the stream's
// buffer a block at a time.
bool read_line(QbfInput& in, Line& line) {
  line.len = 0;
  const unsigned char* p;
  size_t n = in.available(&p);
  if (n == 0) return false;
  size_t nul = SIZE_MAX;  // position of the first zero byte in the line
  for (;;) {
    if (line.text.size() < line.len + n) line.text.resize(std::max(line.len + n, 2 * line.text.size()));
    char* out = line.text.data() + line.len;
    size_t i = 0, k = 0;
    bool ended = false;
    for (; i < n; ++i) {
      unsigned char c = p[i];
      if (c > '\r' && c != 0xFF) {
        out[k++] = (char)c;
        continue;
      }
      if (c == '\n' || c == 0xFF) {
        ended = true;
        break;
      }
      if (c == '\r') continue;
      if (c == 0 && nul == SIZE_MAX) nul = line.len + k;
      out[k++] = (char)c;
    }
    line.len += k;
    if (ended) {
      in.consume(i + 1);
      break;
    }
    in.consume(n);
    n = in.available(&p);
    if (n == 0) break;
  }
  if (nul < line.len) line.len = nul;
  return true;
}

// Base-10 conversion without checks, as strtoll reads it: leading white space is skipped, then
// an optional sign and the digits; no number gives 0, trailing characters are ignored, and
// values beyond the int range saturate (at -INT_MAX so that the magnitude stays printable).
inline int number(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  unsigned long long magnitude = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
    if (magnitude <= (unsigned long long)INT_MAX) magnitude = magnitude * 10 + (unsigned)(p[i] - '0');
  if (magnitude > (unsigned long long)INT_MAX) return negative ? -INT_MAX : INT_MAX;
  return negative ? -(int)magnitude : (int)magnitude;
}

// Splits the line at blanks and tabs; runs of separators give no empty tokens. Each token is
// read as a number on the way, while its bytes are at hand.
void tokenize(Line& line) {
  line.tokens.clear();
  const char* t = line.text.data();
  size_t i = 0, n = line.len;
  while (i < n) {
    while (i < n && (t[i] == ' ' || t[i] == '\t')) ++i;
    size_t j = i;
    while (j < n && t[j] != ' ' && t[j] != '\t') ++j;
    if (j > i) line.tokens.push_back({i, j - i, number(t + i, j - i)});
    i = j;
  }
}

void print_tokens(std::ostream& os, const Line& line) {
  for (const Line::Token& t : line.tokens) {
    os.write(line.at(t), (std::streamsize)t.len);
    os << ' ';
  }
  os << '\n';
}

// Sorts a short literal list in place (clauses have a few literals; longer ones go to std::sort).
void sort_literals(std::vector<int>& lits) {
  const size_t n = lits.size();
  if (n > 16) {
    std::sort(lits.begin(), lits.end());
    return;
  }
  int* a = lits.data();
  for (size_t i = 1; i < n; ++i) {
    int x = a[i];
    size_t j = i;
    for (; j > 0 && a[j - 1] > x; --j) a[j] = a[j - 1];
    a[j] = x;
  }
}

// Clause lines read but not yet stored. Storing a clause reads and writes the records of its
// variables, which lie scattered over a large table; with a batch of clauses at hand, the
// records of the clauses a few places ahead are fetched while the current one is stored.
class ClauseBatch {
 public:
  void add(const int* lits, int n) {
    _lits.insert(_lits.end(), lits, lits + n);
    _ends.push_back(_lits.size());
  }
  bool full() const { return _ends.size() >= kSize; }
  // Stores the waiting clauses in the order they were read; none once memory is exhausted.
  // One walk over the literals fetches ahead and stores each clause once its last literal has
  // been passed (a loop that only fetched would be dropped by the compiler as doing nothing).
  void flush(QbfSolver& s) {
    const size_t count = _ends.size(), total = _lits.size();
    const int* lits = _lits.data();
    size_t c = 0;
    for (size_t p = 0;; ++p) {
      for (; c < count && _ends[c] == p; ++c) {
        size_t begin = c == 0 ? 0 : _ends[c - 1];
        if (!s._mem_out) s.add_orig_clause(lits + begin, (int)(p - begin));
      }
      if (p == total) break;
      if (p + kRecordsAhead < total) fetch_record(s, (unsigned)lits[p + kRecordsAhead]);
      if (p + kWatchesAhead < total) fetch_watch_end(s, (unsigned)lits[p + kWatchesAhead]);
    }
    _lits.clear();
    _ends.clear();
  }

 private:
  static constexpr size_t kSize = 512;            // clauses
  static constexpr size_t kRecordsAhead = 24;     // literals
  static constexpr size_t kWatchesAhead = 12;     // literals

  // The part of the literal's variable record that storing reads and writes (the clause watch
  // list headers, level, type, value, literal counts): its first 64 bytes, two cache lines at most.
  static void fetch_record(QbfSolver& s, unsigned lit) {
    const QVar& var = s._vars[lit >> 1];
    __builtin_prefetch(&var);
    __builtin_prefetch(reinterpret_cast<const char*>(&var.lit_count[1] + 1) - 1);
  }
  // Where a watch of the literal would be added: the end of its watch list, or the entries
  // to be copied when the list is full and grows.
  static void fetch_watch_end(QbfSolver& s, unsigned lit) {
    const std::vector<QLit*>& list = s._vars[lit >> 1].clause_watches[lit & 1];
    if (list.capacity() > list.size())
      __builtin_prefetch(list.data() + list.size());
    else if (!list.empty())
      __builtin_prefetch(list.data());
  }

  std::vector<int> _lits;
  std::vector<size_t> _ends;
};

// The reader's stretch of appending original clauses (QbfSolver::_appending_originals): opened
// once the variable table is made, on a solver with nothing deleted, freed or started, and
// closed when the read ends, however it ends.
class AppendingStretch {
 public:
  explicit AppendingStretch(QbfSolver& s) : _s(s) {}
  ~AppendingStretch() { close(); }
  AppendingStretch(const AppendingStretch&) = delete;
  AppendingStretch& operator=(const AppendingStretch&) = delete;
  void open() {
    _s._checked.valid = false;
    _s._appending_originals = !_s._started && _s._free_cl_idx.empty() && _s._cl_pool.garbage == 0 &&
                              _s._cube_pool.garbage == 0;
  }
  void close() {
    _s._appending_originals = false;
    _s._checked.valid = false;
  }

 private:
  QbfSolver& _s;
};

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
  Line line;
  std::vector<int> lits;
  ClauseBatch batch;
  AppendingStretch stretch(s);
  std::vector<Placement> placements;
  std::vector<uint64_t> placed;  // one bit per variable in placements

  // Gives variable v the current level; false when it already had a level above 0. Level 0 is
  // every variable's level from the start, so placing on it changes nothing.
  auto place = [&](int v) {
    if (level == 0) return true;
    if (table_made) {
      QVar& var = s._vars[v];
      if (var.qlevel() != 0) return false;
      s._checked.valid = false;  // a variable changes: the next check is a complete one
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
    stretch.open();
    return true;
  };

  while (read_line(in, line)) {
    // A line cut by a damaged or truncated stream is not read; the stream's fault ends the read.
    if (in.fault() != QbfInput::NO_FAULT) break;
    tokenize(line);
    const std::vector<Line::Token>& tokens = line.tokens;
    if (tokens.empty()) continue;
    const Line::Token& first = line.first();
    if (line.is(first, "c")) continue;
    const bool quantifier_line = qcnf ? line.is(first, "q") : (line.is(first, "a") || line.is(first, "e"));
    const bool clause_line = header_seen && !quantifier_line && !line.is(first, "p");
    // Clause lines wait in the batch; everything else sees the formula with all of them stored.
    if (!clause_line) batch.flush(s);

    if (line.is(first, "p")) {
      if (header_seen) {
        std::cerr << "Duplicate p lines." << std::endl;
        continue;
      }
      if (tokens.size() < 2 || !line.is(tokens[1], "cnf")) {
        std::cerr << "Cannot find format name/unknown format." << std::endl;
        continue;
      }
      if (tokens.size() < 4) {
        std::cerr << "Incorrect preamble format." << std::endl;
        continue;
      }
      n = tokens[2].value;
      m = tokens[3].value;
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
      std::cerr << "not inited yet: ";
      line.print(std::cerr);
      std::cerr << '\n';
      print_tokens(std::cerr, line);
      std::cerr.flush();
      continue;
    }

    if (quantifier_line) {
      if (clause_stored) {
        // Earlier clauses already hold their literals' levels; a late prefix line cannot be
        // honoured without solving a different formula.
        std::cerr << "Quantifier definition after clauses: ";
        line.print(std::cerr);
        std::cerr << std::endl;
        return false;
      }
      if (qcnf) {
        ++level;
        current_type ^= 1;
      } else {
        int line_type = line.is(first, "a") ? Q_FORALL : Q_EXISTS;
        if (tokens.size() > 2 && line_type != current_type) {
          ++level;
          current_type = line_type;
        }
      }
      for (size_t i = 1; i + 1 < tokens.size(); ++i) {
        int v = tokens[i].value;
        if (v < 0 || v > n) {
          std::cerr << "Warning: Invalid variable id " << v << ", ignored" << std::endl;
          continue;
        }
        if (v == 0) {
          std::cerr << "Warning: premature clause ending." << std::endl;
          // Variables after the 0 would stay unquantified.
          for (size_t j = i + 1; j < tokens.size(); ++j)
            if (tokens[j].value != 0) formula_changed = true;
          break;
        }
        if (!place(v))
          std::cerr << "Warning: variable " << v << " has already been defined before" << std::endl;
      }
      if (!line.is(line.last(), "0")) {
        std::cerr << "Quantifier definition line doesn't ended with zero." << std::endl;
        // The last token is never taken: when it follows the letter, a variable is left out.
        if (tokens.size() > 1) formula_changed = true;
      }
      continue;
    }

    // A clause line. Whatever prints a message stores the waiting clauses first, so that the
    // messages keep their order with those of storing.
    if (qcnf) {
      if (n >= (1 << 20) || level >= (1 << 8)) {
        batch.flush(s);
        std::cout << "Cannot process " << n << " variables and " << level << " qlevels." << std::endl;
        return false;
      }
    } else {
      const int shift = QLit::shift();
      const uint32_t limit = shift >= 32 ? 0u : (1u << (31 - shift));
      if ((uint32_t)level >= limit) {
        batch.flush(s);
        std::cout << "Cannot process " << n << " variables and " << level << " qlevels." << std::endl;
        return false;
      }
    }
    if (!table_made && !make_table()) return false;
    if (!line.is(line.last(), "0")) {
      batch.flush(s);
      std::cerr << "Invalid clause:";
      line.print(std::cerr);
      std::cerr << '\n';
      print_tokens(std::cerr, line);
      std::cerr.flush();
      formula_changed = true;
      continue;
    }
    if (tokens.size() == 1) {
      if (qcnf) break;  // a line holding only 0 ends the input
      // In QDIMACS it is the empty clause: stored with no literal, it makes the formula false.
      batch.add(nullptr, 0);
      ++clauses_read;
      clause_stored = true;
      continue;
    }
    lits.clear();
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
      int v = tokens[i].value;
      int a = v < 0 ? -v : v;
      if (a == 0 || a > n) {
        batch.flush(s);
        std::cerr << "Invalid Variable Index: " << a << std::endl;
        formula_changed = true;
        continue;
      }
      lits.push_back(v > 0 ? 2 * a : 2 * a + 1);
    }
    sort_literals(lits);
    lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    // Both literals of a variable lie side by side in the sorted list.
    bool both_signs = false;
    for (size_t i = 1; i < lits.size(); ++i)
      if ((lits[i] >> 1) == (lits[i - 1] >> 1)) both_signs = true;
    if (!qcnf && both_signs) {
      batch.flush(s);
      std::cerr << "Tautology Clause, ignored.";
      line.print(std::cerr);
      std::cerr << std::endl;
      continue;
    }
    if (lits.empty()) continue;
    if (qcnf && has_universal_pair(s, lits)) {
      // Always true; universal reduction would turn it into a clause the formula does not imply.
      ++clauses_read;
      continue;
    }
    // Once memory is exhausted the run ends with MEM_OUT; the rest is only read and counted, as
    // every further attempt to store would first try to grow the pool again (the batch checks
    // before each clause).
    batch.add(lits.data(), (int)lits.size());
    if (batch.full()) batch.flush(s);
    ++clauses_read;
    clause_stored = true;
  }
  batch.flush(s);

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

void QbfSolver::flush_output() {
  if (!_unflushed_output) return;
  std::cout.flush();
  _unflushed_output = false;
}

bool QbfSolver::read_qdimacs(const char* filename) {
  QASSERT(filename);
  bool read = read_formula(*this, filename, Format::QDIMACS);
  flush_output();
  return read;
}

bool QbfSolver::read_qcnf(const char* filename) {
  QASSERT(filename);
  bool read = read_formula(*this, filename, Format::QCNF);
  flush_output();
  return read;
}
