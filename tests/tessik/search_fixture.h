// Helpers of the tessik search tests: a solver built from a prefix and input clauses and
// prepared for the search, with decisions taken one at a time.
#ifndef TESSIK_TEST_SEARCH_FIXTURE_H
#define TESSIK_TEST_SEARCH_FIXTURE_H

#include <string>
#include <vector>

#include "solver_fixture.h"

namespace tessik_test {

// A solver with the given prefix (level per variable 1..n) and input clauses, prepared for the
// search as solve() prepares it, before the zero-level passes.
struct Prepared {
  QbfSolver s;
  Prepared(const std::vector<int>& levels, const std::vector<std::vector<int>>& clauses) {
    make_prefix(s, levels);
    for (const std::vector<int>& c : clauses) {
      std::vector<int> ls;
      for (int k : c) ls.push_back(lit(k));
      s.add_orig_clause(ls);
    }
    s._num_orig_clauses = (uint32_t)s._cls.size();
    s.prepare_search();
    s._started = true;
  }
  // Queues the next decision of the heuristic, propagates, and returns the decision in input
  // notation (0 when none was made).
  int next_decision() {
    if (!s.decide()) return 0;
    int d = in_lit(s._implication_queue.back().first);
    s.deduce();
    return d;
  }
  // Decides input literal k on a new level and propagates; false on a conflict.
  bool decide(int k) { return decide_lit(s, k); }
};

// Runs f with standard output captured and returns what it printed.
template <typename F>
std::string captured_stdout(F f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

}  // namespace tessik_test

#endif
