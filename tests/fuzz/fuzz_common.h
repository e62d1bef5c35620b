// Helpers shared by the fuzz targets: an input filter that keeps huge declared sizes out (they
// only measure the machine's memory), a test for "plain" QDIMACS on which every reader must
// read the same formula, and the test suite's own evaluator as the oracle for such inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The evaluator of the test tools, reached as a class of this translation unit.
#define main qbf_eval_program_main
#include "../tools/qbf_eval.cpp"
#undef main

namespace fuzz {

// Largest number a fuzz input may hold where a reader would size a table by it.
constexpr uint64_t kMaxTableNumber = 1u << 16;

// True when some run of digits has a value in (kMaxTableNumber, limit]: such an input asks for
// a table of that many entries and is skipped. Runs above the limit are kept (readers refuse or
// saturate them before allocating).
inline bool asks_for_huge_table(const uint8_t* data, size_t size, uint64_t limit) {
  for (size_t i = 0; i < size;) {
    if (data[i] < '0' || data[i] > '9') {
      ++i;
      continue;
    }
    uint64_t v = 0;
    bool over = false;
    for (; i < size && data[i] >= '0' && data[i] <= '9'; ++i) {
      if (!over) v = v * 10 + (data[i] - '0');
      if (v > limit) over = true;
    }
    if (!over && v > kMaxTableNumber) return true;
  }
  return false;
}

// Splits at single blanks only: "plain" text has no other separators.
inline std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

inline bool is_int(const std::string& w, bool allow_minus) {
  size_t i = (allow_minus && !w.empty() && w[0] == '-') ? 1 : 0;
  if (i >= w.size() || w.size() - i > 6) return false;
  // "00", "-0" or "-07": the readers disagree on what a leading zero means.
  if (w[i] == '0' && (w.size() - i > 1 || i == 1)) return false;
  for (; i < w.size(); ++i)
    if (w[i] < '0' || w[i] > '9') return false;
  return true;
}

// Plain QDIMACS: only printable ASCII, blanks and line feeds; the first non-empty line is
// "p cnf N M" with N, M > 0 (comment lines "c ..." may come before it, directly after each
// other and unindented); then quantifier lines "a|e v ... 0" and clause lines "l ... 0", each
// on one line. On such text the readers of both programs and the evaluator mean one formula.
// empty_clause tells whether a line holding only 0 occurs.
inline bool is_plain(const uint8_t* data, size_t size, bool& empty_clause) {
  empty_clause = false;
  for (size_t i = 0; i < size; ++i)
    if (data[i] != '\n' && (data[i] < ' ' || data[i] > '~')) return false;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  std::string line;
  bool header = false;
  while (std::getline(in, line)) {
    if (!header && line.size() >= 1 && line[0] == 'c' && (line.size() == 1 || line[1] == ' '))
      continue;
    std::vector<std::string> w = words(line);
    if (w.empty()) {
      if (!header) return false;
      continue;
    }
    if (!header) {
      if (line[0] != 'p' || w.size() != 4 || w[0] != "p" || w[1] != "cnf" || !is_int(w[2], false) ||
          !is_int(w[3], false) || std::atoi(w[2].c_str()) <= 0 || std::atoi(w[3].c_str()) <= 0)
        return false;
      header = true;
      continue;
    }
    size_t first = (w[0] == "a" || w[0] == "e") ? 1 : 0;
    if (w.back() != "0") return false;
    for (size_t i = first; i + 1 < w.size(); ++i)
      if (!is_int(w[i], first == 0) || w[i] == "0") return false;
    if (first == 0 && w.size() == 1) empty_clause = true;
  }
  return header;
}

// Decides plain text with the evaluator: 10 (true), 20 (false), or 0 when the evaluator refuses
// the text or it has more than max_vars variables.
inline int evaluate(const uint8_t* data, size_t size, int max_vars) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  qbf_tools::Formula f;
  std::string err;
  if (!qbf_tools::read_qdimacs(in, f, err) || f.num_vars > max_vars) return 0;
  Evaluator ev(f);
  return ev.solve() ? 10 : 20;
}

// Reports a wrong answer and ends the run as a crash, so the fuzzer keeps the input.
[[noreturn]] inline void wrong_answer(const char* who, int got, int expected) {
  std::fprintf(stderr, "fuzz: %s answered %d, the evaluator %d\n", who, got, expected);
  std::fflush(stderr);
  __builtin_trap();
}

}  // namespace fuzz
