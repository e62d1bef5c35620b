// The body of both tessik fuzz targets: the input becomes a file, one reader fills a fresh
// solver, and a formula that was read is solved under a short time limit (the search and the
// self-check at its start then look at everything the reader stored). The input may be
// compressed; on what it holds, when that is plain QDIMACS or plain QCNF, the answer must be the
// evaluator's.
#pragma once

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "fuzz_common.h"
#include "qbf_input.h"
#include "qbfsolver.h"

namespace fuzz {

// Process CPU time in whole seconds (the solver's limit counts the whole process).
inline int cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (int)(u.ru_utime.tv_sec + u.ru_stime.tv_sec);
}

// The input as a file the reader can open by name: one memory file, rewritten per input.
inline const char* input_path(const uint8_t* data, size_t size) {
  static int fd = -1;
  static std::string path;
  if (fd < 0) {
    fd = memfd_create("fuzz-input", 0);
    if (fd < 0) __builtin_trap();
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  if (ftruncate(fd, 0) != 0) __builtin_trap();
  for (size_t done = 0; done < size;) {
    ssize_t w = pwrite(fd, data + done, size - done, (off_t)done);
    if (w <= 0) __builtin_trap();
    done += (size_t)w;
  }
  return path.c_str();
}

// True when a "p" line would declare more variables than a fuzz run should allocate. Only the
// header sizes a table in tessik; literals are checked against it.
inline bool huge_header(const uint8_t* data, size_t size) {
  std::string line;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != '\n' && data[i] != 0xFF) {
      if (data[i] != '\r') line.push_back((char)data[i]);
      continue;
    }
    size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    std::vector<std::string> tok;
    size_t a = 0;
    while (a < line.size()) {
      while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
      size_t b = a;
      while (b < line.size() && line[b] != ' ' && line[b] != '\t') ++b;
      if (b > a) tok.emplace_back(line, a, b - a);
      a = b;
    }
    if (tok.size() >= 4 && tok[0] == "p" && tok[1] == "cnf" &&
        std::strtoll(tok[2].c_str(), nullptr, 10) > (long long)kMaxTableNumber)
      return true;
    line.clear();
  }
  return false;
}

// Plain QCNF, written as QDIMACS for the evaluator: the QDIMACS rules of is_plain, but with
// "q v ... 0" lines (each a new level, existential first, then alternating) before the first
// clause and no line holding only 0 (which ends a QCNF file).
inline bool plain_qcnf_as_qdimacs(const uint8_t* data, size_t size, std::string& out) {
  for (size_t i = 0; i < size; ++i)
    if (data[i] != '\n' && (data[i] < ' ' || data[i] > '~')) return false;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string line, prefix, clauses;
  bool header = false, clause_seen = false;
  int level = 0;
  while (std::getline(in, line)) {
    if (!header && !line.empty() && line[0] == 'c' && (line.size() == 1 || line[1] == ' '))
      continue;
    std::vector<std::string> w = words(line);
    if (w.empty()) {
      if (!header) return false;
      continue;
    }
    if (!header) {
      if (line[0] != 'p' || w.size() != 4 || w[0] != "p" || w[1] != "cnf" ||
          !is_int(w[2], false) || !is_int(w[3], false) || std::atoi(w[2].c_str()) <= 0 ||
          std::atoi(w[3].c_str()) <= 0)
        return false;
      header = true;
      out = line + "\n";
      continue;
    }
    if (w.back() != "0" || w.size() == 1) return false;
    const bool q = w[0] == "q";
    if (q && clause_seen) return false;
    for (size_t i = q ? 1 : 0; i + 1 < w.size(); ++i)
      if (!is_int(w[i], !q) || w[i] == "0") return false;
    if (q) {
      if (w.size() > 2) prefix += (level % 2 ? "a" : "e") + line.substr(line.find('q') + 1) + "\n";
      ++level;
    } else {
      clause_seen = true;
      clauses += line + "\n";
    }
  }
  out += prefix + clauses;
  return header;
}

// The bytes the input stream delivers for the file at path (decompressed if it is compressed);
// false when the stream has a fault or would deliver more than limit bytes.
inline bool stream_bytes(const char* path, size_t limit, std::string& out) {
  QbfInput in;
  if (!in.open(path)) return false;
  out.clear();
  for (int c; (c = in.get()) != EOF;) {
    if (out.size() >= limit) return false;
    out.push_back((char)c);
  }
  return in.fault() == QbfInput::NO_FAULT;
}

inline int run_tessik(const uint8_t* raw, size_t raw_size, bool qcnf) {
  const char* path = input_path(raw, raw_size);
  // The checks below look at what the reader will see: the input itself, or what a compressed
  // input holds (kept small, so that a decompression bomb only costs its limit).
  std::string held;
  const bool readable = stream_bytes(path, 1 << 20, held);
  if (!readable && held.size() >= (1 << 20)) return 0;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(held.data());
  const size_t size = held.size();
  if (huge_header(data, size)) return 0;
  // The shift is process-wide; start each input from the program's initial value.
  QLit::set_shift(23);
  QbfSolver solver(1024, 0x4000000u);
  bool read = qcnf ? solver.read_qcnf(path) : solver.read_qdimacs(path);
  if (read && !readable) {
    std::fprintf(stderr, "fuzz: tessik read a stream with a fault\n");
    __builtin_trap();
  }
  if (!read) return 0;
  solver._max_cpu_time = cpu_seconds() + 3;
  int status = solver.solve();
  if (status != RESULT_SAT && status != RESULT_UNSAT) return 0;
  int expected = 0;
  if (qcnf) {
    std::string text;
    if (!plain_qcnf_as_qdimacs(data, size, text)) return 0;
    expected = evaluate(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 20);
  } else {
    bool empty_clause;  // tessik reads a line holding only 0 as the empty clause, as the evaluator does
    if (!is_plain(data, size, empty_clause)) return 0;
    expected = evaluate(data, size, 20);
  }
  int got = status == RESULT_SAT ? 10 : 20;
  if (expected && got != expected) wrong_answer("tessik", got, expected);
  return 0;
}

}  // namespace fuzz
