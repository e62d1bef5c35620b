// The search of tessik: backtracking and the decision cursor, the phases of solve(), the
// maintenance schedule, the time and memory limits, and answers of every strategy on small
// formulas with known answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "search_fixture.h"

using namespace tessik_test;

namespace {

TEST(Backtrack, UndoesTheLevelsFromTheGivenOneAndResetsTheCursor) {
  // 1 and 2 existential on level 0, 3 and 4 universal on level 1, 5 existential on level 2.
  Prepared p({0, 0, 1, 1, 2}, {{1, 2, 3, 4, 5}, {-1, -2, -3, -4, -5}, {3, -5}});
  QbfSolver& s = p.s;
  ASSERT_TRUE(p.decide(1));
  ASSERT_TRUE(p.decide(2));
  ASSERT_TRUE(p.decide(-4));
  ASSERT_TRUE(p.decide(3));
  ASSERT_EQ(s.dlevel(), 4);

  s.backtrack(4);  // exactly the current level
  EXPECT_EQ(s.dlevel(), 3);
  EXPECT_EQ(s._vars[3].value(), UNKNOWN);
  EXPECT_EQ(s._vars[3].dlevel(), -1);
  EXPECT_EQ(s._vars[3].antecedent(), QIMPLICATION_ANTE_NONE_DECISION);
  EXPECT_EQ(s._vars[4].value(), 0);
  // Level 3 was opened by the universal 4: the cursor scans level 1 from its end.
  EXPECT_EQ(s._dec_qlevel, 1);
  EXPECT_EQ(s._dec_pos, (int)s._ordered_vars[1].size() - 1);

  s.backtrack(2);  // level 1 stays, opened by the existential 1
  EXPECT_EQ(s.dlevel(), 1);
  EXPECT_EQ(s._vars[2].value(), UNKNOWN);
  EXPECT_EQ(s._vars[4].value(), UNKNOWN);
  EXPECT_EQ(s._vars[1].value(), 1);
  EXPECT_EQ(s._dec_qlevel, 0);
  EXPECT_EQ(s._dec_pos, 0);
  EXPECT_EQ(s._num_free_vars, 4);
  EXPECT_EQ(s._num_free_univ_vars, 2);
  s.check_consistency(true);

  s.backtrack(0);  // everything, level 0 included; the level number stays
  EXPECT_EQ(s._vars[1].value(), UNKNOWN);
  EXPECT_EQ(s._num_free_vars, 5);
}

TEST(Solve, FormulaDecidedByTheZeroLevelPassesNeverSearches) {
  struct Case {
    const char* name;
    std::vector<int> levels;
    std::vector<std::vector<int>> clauses;
    int result;
  };
  const Case cases[] = {
      {"contradictory units", {0}, {{1}, {-1}}, RESULT_UNSAT},
      {"every variable pure or absent", {1, 2, 0, 0}, {{-1, 2}, {2, 3}}, RESULT_SAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QbfSolver s;
    make_prefix(s, c.levels);
    for (const std::vector<int>& cl : c.clauses) {
      std::vector<int> ls;
      for (int k : cl) ls.push_back(lit(k));
      s.add_orig_clause(ls);
    }
    s._num_orig_clauses = (uint32_t)s._cls.size();
    EXPECT_EQ(s.solve(), c.result);
    EXPECT_EQ(s._status, c.result);
    EXPECT_EQ(s._num_decisions, 0u);
    EXPECT_TRUE(s._started);
  }
}

// Builds a solver from input clauses, solves it, and returns the result.
int solve_formula(const std::vector<int>& levels, const std::vector<std::vector<int>>& clauses,
                  int conflict_strategy, int sat_strategy, QbfSolver* keep = nullptr) {
  QbfSolver local;
  QbfSolver& s = keep ? *keep : local;
  s._conflict_strategy = conflict_strategy;
  s._sat_strategy = sat_strategy;
  make_prefix(s, levels);
  for (const std::vector<int>& cl : clauses) {
    std::vector<int> ls;
    for (int k : cl) ls.push_back(lit(k));
    s.add_orig_clause(ls);
  }
  s._num_orig_clauses = (uint32_t)s._cls.size();
  int result;
  captured_stdout([&] { result = s.solve(); });
  return result;
}

TEST(Search, EveryStrategyGivesTheTrueAnswer) {
  struct Case {
    const char* name;
    std::vector<int> levels;
    std::vector<std::vector<int>> clauses;
    int result;
  };
  const Case cases[] = {
      {"no clauses", {0, 1}, {}, RESULT_SAT},
      {"for every x there is y equal to it", {1, 2}, {{1, -2}, {-1, 2}}, RESULT_SAT},
      {"there is y equal to every x", {0, 1}, {{1, -2}, {-1, 2}}, RESULT_UNSAT},
      {"xor of two universals", {1, 1, 2},
       {{-1, -2, -3}, {1, 2, -3}, {1, -2, 3}, {-1, 2, 3}}, RESULT_SAT},
      {"the universal can copy x1", {0, 1, 2}, {{1, 2, 3}, {1, 2, -3}, {-1, -2, 3}, {-1, -2, -3}},
       RESULT_UNSAT},
      {"a plain back-jump skips the branch x1 = 0", {1, 2, 2}, {{1, 2}, {1, -2}, {-1, 2, 3}},
       RESULT_UNSAT},
      {"pigeonhole 3 into 2", {0, 0, 0, 0, 0, 0},
       {{1, 2}, {3, 4}, {5, 6}, {-1, -3}, {-1, -5}, {-3, -5}, {-2, -4}, {-2, -6}, {-4, -6}},
       RESULT_UNSAT},
  };
  for (const Case& c : cases) {
    for (int cs : {0, 1}) {
      for (int ss : {0, 1, 2}) {
        SCOPED_TRACE(std::string(c.name) + " conflict " + std::to_string(cs) + " sat " +
                     std::to_string(ss));
        EXPECT_EQ(solve_formula(c.levels, c.clauses, cs, ss), c.result);
      }
    }
  }
}

TEST(Search, TimeLimitZeroEndsWithTimeOutOnceCpuTimeIsUsed) {
  // Burn a little CPU time first, so that the first check sees more than 0 ms.
  long long start = QbfSolver::cpu_time_ms();
  volatile unsigned long spin = 0;
  while (QbfSolver::cpu_time_ms() - start < 2) spin = spin + 1;
  QbfSolver s;
  s._max_cpu_time = 0;
  std::vector<std::vector<int>> php;
  // Pigeonhole 5 into 4 needs many rounds.
  auto v = [](int p, int h) { return p * 4 + h + 1; };
  for (int p = 0; p < 5; ++p) php.push_back({v(p, 0), v(p, 1), v(p, 2), v(p, 3)});
  for (int h = 0; h < 4; ++h)
    for (int p = 0; p < 5; ++p)
      for (int q = p + 1; q < 5; ++q) php.push_back({-v(p, h), -v(q, h)});
  EXPECT_EQ(solve_formula(std::vector<int>(20, 0), php, 1, 1, &s), RESULT_TIME_OUT);
  EXPECT_EQ(s._num_decisions, 1u);
}

// Pigeonhole with p pigeons and h holes, purely existential and false.
std::vector<std::vector<int>> pigeonhole(int p, int h) {
  std::vector<std::vector<int>> cls;
  auto v = [h](int i, int j) { return i * h + j + 1; };
  for (int i = 0; i < p; ++i) {
    cls.emplace_back();
    for (int j = 0; j < h; ++j) cls.back().push_back(v(i, j));
  }
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < p; ++i)
      for (int k = i + 1; k < p; ++k) cls.push_back({-v(i, j), -v(k, j)});
  return cls;
}

// The CPU clock is read only now and then during the search; a limit of one second must
// still end a long search soon after that second, not a whole reading interval later.
TEST(Search, TimeLimitEndsTheSearchSoonAfterTheLimit) {
  QbfSolver s;
  s._max_cpu_time = 1;
  long long start = QbfSolver::cpu_time_ms();
  EXPECT_EQ(solve_formula(std::vector<int>(14 * 13, 0), pigeonhole(14, 13), 1, 1, &s), RESULT_TIME_OUT);
  long long end = QbfSolver::cpu_time_ms();
  EXPECT_GT(end, 1000);
  // Generous for loaded machines and sanitizer builds; the reading interval itself is 10 ms.
  EXPECT_LT(end, std::max(start, 1000LL) + 400) << "CPU ms at the start " << start;
}

TEST(Search, ExhaustedMemoryEndsWithMemOut) {
  // A chain of positive two-literal clauses followed by the negative units that make it false.
  std::vector<std::vector<int>> chain;
  for (int i = 1; i < 30; ++i) chain.push_back({i, i + 1});
  for (int i = 1; i <= 30; ++i) chain.push_back({-i});
  struct Case {
    const char* name;
    unsigned pool_bytes, max_mem;
    std::vector<std::vector<int>> clauses;
    bool searched;
  };
  const Case cases[] = {
      // The formula is stored; learnt clauses make the clause pool grow up to the bound.
      {"while learning", 2048, 10000, pigeonhole(6, 5), true},
      // The pool cannot take the formula itself: no answer may be given for the clauses read.
      {"while reading, search not started", 1024, 10000, pigeonhole(6, 5), false},
      // Only part of the formula fits, and the zero-level passes would answer for that part.
      {"while reading, the stored part is decided at level 0", 512, 8000, chain, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QbfSolver s(c.pool_bytes, c.max_mem);
    EXPECT_EQ(solve_formula(std::vector<int>(30, 0), c.clauses, 1, 1, &s), RESULT_MEM_OUT);
    EXPECT_TRUE(s._mem_out);
    EXPECT_EQ(s._status, RESULT_MEM_OUT);
    EXPECT_EQ(s._num_decisions > 0, c.searched);
  }
}

TEST(Search, DecayAndCleanUpRunOnceTheirConflictCountsArePassed) {
  QbfSolver s;
  s._score_decay_interval = 3;
  s._cleanup_interval = 4;
  std::vector<std::vector<int>> php;
  auto v = [](int p, int h) { return p * 5 + h + 1; };
  for (int p = 0; p < 6; ++p) php.push_back({v(p, 0), v(p, 1), v(p, 2), v(p, 3), v(p, 4)});
  for (int h = 0; h < 5; ++h)
    for (int p = 0; p < 6; ++p)
      for (int q = p + 1; q < 6; ++q) php.push_back({-v(p, h), -v(q, h)});
  EXPECT_EQ(solve_formula(std::vector<int>(30, 0), php, 1, 1, &s), RESULT_UNSAT);
  int conflicts = (int)s._num_clause_conflicts;
  ASSERT_GT(conflicts, 20);
  // A threshold only moves when passed, by one interval per round: at the end it lies within
  // one interval of the conflict count (the last conflict may end the search before the next
  // round's maintenance).
  EXPECT_GT(s._next_score_decay, 3);
  EXPECT_GE(s._next_score_decay, conflicts - 3);
  EXPECT_LE(s._next_score_decay, conflicts + 3);
  EXPECT_GT(s._next_cleanup, 4);
  EXPECT_GE(s._next_cleanup, conflicts - 4);
  EXPECT_LE(s._next_cleanup, conflicts + 4);
  EXPECT_EQ((s._next_score_decay - 3) % 3, 0);
  EXPECT_EQ((s._next_cleanup - 4) % 4, 0);
}

TEST(PrintStatistics, VerboseAndCompactFormsShowTheCounters) {
  QbfSolver s;
  solve_formula({1, 2}, {{1, -2}, {-1, 2}}, 1, 1, &s);
  s._num_orig_clauses = 2;
  s._num_added_clauses = 5;  // three learnt
  s._num_orig_literals = 4;
  s._num_added_clause_literals = 11;
  s._total_bubble_move = 9;
  s._num_multiple_conflicts = 77;  // verbose form only
  std::ostringstream verbose, compact;
  s.print_statistics(verbose, true);
  s.print_statistics(compact, false);
  const std::string v = verbose.str();
  EXPECT_NE(v.find("\nNumber of added clauses:\t\t\t\t3\n"), std::string::npos) << v;
  EXPECT_NE(v.find("\nNumber of literals in added clauses:\t\t\t7\n"), std::string::npos);
  EXPECT_NE(v.find("\nNumber of multiple conflicts:\t\t\t\t77\n"), std::string::npos);
  EXPECT_NE(v.find("\nTotal bubble move\t\t\t\t\t9\n"), std::string::npos);
  EXPECT_EQ(v.substr(0, 28), "Solver statistics:\nCPU Time:");
  std::istringstream in(compact.str());
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  ASSERT_EQ(fields.size(), 30u);
  EXPECT_EQ(fields[22], "3");   // added clauses
  EXPECT_EQ(fields[23], "7");   // their literals
  EXPECT_EQ(fields[29], "9");   // bubble move
  for (const std::string& f : fields) EXPECT_NE(f, "77");
  EXPECT_EQ(compact.str().back(), '\n');
}

}  // namespace
