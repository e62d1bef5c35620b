// Helpers of the tessik unit tests: building a solver with a given prefix, adding clauses in
// input notation, reading constraints back, assigning and unassigning variables, temp files.
#ifndef TESSIK_TEST_SOLVER_FIXTURE_H
#define TESSIK_TEST_SOLVER_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "qbfsolver.h"

namespace tessik_test {

// Input literal k > 0 is 2k, -k is 2k + 1.
inline int lit(int k) { return k > 0 ? 2 * k : -2 * k + 1; }
inline std::vector<int> lits(std::initializer_list<int> ks) {
  std::vector<int> out;
  for (int k : ks) out.push_back(lit(k));
  return out;
}
// Back to input notation.
inline int in_lit(int l) { return (l & 1) ? -(l >> 1) : (l >> 1); }

// Variables 1..levels.size() with the given quantifier levels (type = parity of the level).
// The shift is set as the QDIMACS reader would set it.
inline void make_prefix(QbfSolver& s, const std::vector<int>& levels) {
  QLit::set_shift(QLit::shift_for((long long)levels.size()));
  s.set_num_variables((int)levels.size());
  for (size_t v = 1; v <= levels.size(); ++v) {
    s._vars[v].set_qlevel(levels[v - 1]);
    s._vars[v].set_qtype(levels[v - 1] & 1);
  }
}

// The stored literals of a constraint in input notation, in storage order.
inline std::vector<int> stored(const QClause& c) {
  std::vector<int> out;
  for (int j = 0; j < c.num_lits(); ++j) out.push_back(in_lit(c.literal(j).s_var()));
  return out;
}
// The watched literals of a constraint in input notation, in storage order.
inline std::vector<int> watched(const QClause& c) {
  std::vector<int> out;
  for (int j = 0; j < c.num_lits(); ++j)
    if (c.literal(j).is_watched()) out.push_back(in_lit(c.literal(j).s_var()));
  return out;
}

// Watches the first two words of a stored clause (cube), for states built by hand.
inline void watch_first_two(QbfSolver& s, int idx, bool is_clause) {
  QClause& c = is_clause ? static_cast<QClause&>(s.clause(idx)) : static_cast<QClause&>(s.cube(idx));
  for (int j = 0; j < 2 && j < c.num_lits(); ++j) s.watch_literal(&c.literal(j), is_clause);
}

// The implication queue in input notation with antecedents.
inline std::vector<std::pair<int, int>> queue_of(const QbfSolver& s) {
  std::vector<std::pair<int, int>> out;
  for (const auto& e : s._implication_queue) out.emplace_back(in_lit(e.first), e.second);
  return out;
}

// Prepares the search state the way the search preparation does, without the decision orders:
// level 0 current, every variable free, solving started.
inline void start(QbfSolver& s) {
  s._dlevel = 0;
  s._assignment_stack.assign(1, std::vector<int>());
  s._num_free_vars = s.num_variables();
  s._num_free_univ_vars = 0;
  for (int v = 1; v <= s.num_variables(); ++v)
    if (s._vars[v].qtype() == Q_FORALL) ++s._num_free_univ_vars;
  s._started = true;
}

// Per-level decision orders in variable order, as the score bumps of learnt constraints need.
inline void build_orders(QbfSolver& s) {
  int max_level = 0;
  for (int v = 1; v <= s.num_variables(); ++v) max_level = std::max(max_level, s._vars[v].qlevel());
  s._max_qlevel = max_level;
  s._ordered_vars.assign(max_level + 1, std::vector<int>());
  for (int v = 1; v <= s.num_variables(); ++v) {
    std::vector<int>& level = s._ordered_vars[s._vars[v].qlevel()];
    s._vars[v].set_var_score_pos((int)level.size());
    level.push_back(v);
  }
}

// Opens a new decision level (as a decision does) and assigns input literal k there.
inline bool decide_lit(QbfSolver& s, int k) {
  s._dlevel += 1;
  if ((int)s._assignment_stack.size() <= s._dlevel) s._assignment_stack.resize(s._dlevel + 1);
  s._assignment_stack[s._dlevel].clear();
  s.queue_implication(lit(k), QIMPLICATION_ANTE_FREE_DECISION);
  return s.deduce();
}

// Undoes every assignment of decision levels >= level (level >= 1), as backtracking does.
inline void undo_to(QbfSolver& s, int level) {
  for (int dl = s._dlevel; dl >= level; --dl) {
    std::vector<int>& a = s._assignment_stack[dl];
    for (size_t i = a.size(); i-- > 0;) {
      QVar& var = s._vars[a[i] >> 1];
      if (var.value() == UNKNOWN) continue;
      var.set_value(UNKNOWN);
      var.set_dlevel(-1);
      var.set_asgn_stack_pos(-1);
      var.set_antecedent(QIMPLICATION_ANTE_NONE_DECISION);
      s._num_free_vars++;
      if (var.qtype() == Q_FORALL) s._num_free_univ_vars++;
    }
    a.clear();
  }
  s._dlevel = level - 1;
  s._implication_queue.clear();
  s._conflicts.clear();
}

// A file in the temporary folder, removed when the object goes away.
class TempFile {
 public:
  explicit TempFile(const std::string& contents) {
    char name[] = "/tmp/tessik_test_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream out(path_, std::ios::binary);
    out << contents;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace tessik_test

#endif
