// Clean-up of tessik: which learnt clauses and cubes the two clean-ups delete, and what a
// deletion leaves behind (free slot, zero words, watch lists, garbage count).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "solver_fixture.h"

using namespace tessik_test;

namespace {

// A learnt clause (cube) stored with watches on the given positions.
int learnt(QbfSolver& s, std::vector<int> ks, std::vector<int> watch_positions, bool is_clause = true) {
  std::vector<int> ls;
  for (int k : ks) ls.push_back(lit(k));
  bool started = s._started;
  s._started = true;
  int idx = is_clause ? s.add_clause(ls.data(), (int)ls.size(), Q_CONFLICT_CL) : s.add_cube(ls.data(), (int)ls.size());
  s._started = started;
  QClause& c = is_clause ? static_cast<QClause&>(s.clause(idx)) : static_cast<QClause&>(s.cube(idx));
  for (int p : watch_positions) s.watch_literal(&c.literal(p), is_clause);
  return idx;
}

std::vector<int> statuses(QbfSolver& s, bool is_clause) {
  std::vector<int> out;
  if (is_clause)
    for (const QClause& c : s._cls) out.push_back(c.status());
  else
    for (const QCube& c : s._cubes) out.push_back(c.status());
  return out;
}

TEST(CleanClauses, OnlyLongLearntClausesThatAreNoReasonGo) {
  QbfSolver s;
  make_prefix(s, std::vector<int>(60, 0));
  std::vector<int> long_clause, short_clause;
  for (int v = 1; v <= 50; ++v) long_clause.push_back(v);
  for (int v = 51; v <= 59; ++v) short_clause.push_back(-v);
  s.add_orig_clause(lits({1, 2, 3}));
  std::vector<int> orig_long;
  for (int v = 1; v <= 55; ++v) orig_long.push_back(lit(-v));
  s.add_orig_clause(orig_long);
  learnt(s, long_clause, {48, 49});          // 2: deleted with the defaults
  learnt(s, short_clause, {7, 8});           // 3: 9 literals, kept
  std::vector<int> sat = {60};
  learnt(s, sat, {});                        // 4: a unit settled at level 0 is never deleted
  s.clause(4).set_status(Q_SAT_CL);
  start(s);
  s.clean_clause_database();
  EXPECT_EQ(statuses(s, true), (std::vector<int>{Q_ORIG_CL, Q_ORIG_CL, Q_INVALID, Q_CONFLICT_CL, Q_SAT_CL}));
  EXPECT_EQ(s._free_cl_idx, (std::vector<int>{2}));
  EXPECT_EQ(s._cl_pool.garbage, 51);
  // With the minimum length lowered, the short learnt clause goes too.
  s._cl_del_min_len = 9;
  s.clean_clause_database();
  EXPECT_EQ(statuses(s, true), (std::vector<int>{Q_ORIG_CL, Q_ORIG_CL, Q_INVALID, Q_INVALID, Q_SAT_CL}));
  // A clean-up that met the zero words left behind still passes the self-check.
  s.check_consistency(true);
}

TEST(CleanClauses, ActivityAndTheRunningCountsDecide) {
  struct Case {
    const char* name;
    std::vector<int> decisions;  // literals made true in order, each on its own level
    int threshold;
    int activity;
    bool level0_true;  // make variable 3 true at level 0 first
    bool deleted;
  };
  // The clause is (1 2 3 4 5), all existential on level 0, watched on 4 and 5.
  const Case cases[] = {
      {"first literal true keeps it at threshold 1", {1}, 1, 0, false, false},
      {"first literal false deletes it at threshold 1", {-1}, 1, 0, false, true},
      {"first literal unassigned deletes it at threshold 1", {}, 1, 0, false, true},
      {"threshold 0 never deletes by the counts", {-1, -2}, 0, 0, false, false},
      {"a true literal at level 0 deletes it even then", {}, 0, 0, true, true},
      {"activity at the maximum keeps it", {-1}, 20, 10, false, false},
      {"activity below the maximum lets it go", {-1}, 20, 9, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QbfSolver s;
    make_prefix(s, {0, 0, 0, 0, 0});
    int idx = learnt(s, {1, 2, 3, 4, 5}, {3, 4});
    s.clause(idx).set_activity(c.activity);
    s._cl_del_min_len = 5;
    s._cl_del_threshold = c.threshold;
    start(s);
    if (c.level0_true) {
      s.queue_implication(lit(3), QIMPLICATION_ANTE_FREE_DECISION);
      ASSERT_TRUE(s.deduce());
    }
    for (int k : c.decisions) ASSERT_TRUE(decide_lit(s, k));
    s.clean_clause_database();
    EXPECT_EQ(s.clause(idx).status(), c.deleted ? Q_INVALID : Q_CONFLICT_CL);
  }
}

TEST(CleanClauses, TheReasonOfAnAssignmentSurvives) {
  QbfSolver s;
  make_prefix(s, {0, 0, 0, 0, 0, 0});
  int reason = learnt(s, {1, 2, 3}, {1, 2});
  int twin = learnt(s, {4, 5, 6}, {1, 2});
  s._cl_del_min_len = 3;
  start(s);
  ASSERT_TRUE(decide_lit(s, -1));
  ASSERT_TRUE(decide_lit(s, -2));  // implies 3 by the first clause
  ASSERT_EQ(s._vars[3].antecedent(), reason);
  s.clean_clause_database();
  EXPECT_EQ(s.clause(reason).status(), Q_CONFLICT_CL);
  EXPECT_EQ(s.clause(twin).status(), Q_INVALID);
}

TEST(CleanCubes, LongCubesThatAreNoReasonGo) {
  QbfSolver s;
  make_prefix(s, {0, 1, 1, 0, 1, 1, 0, 1});
  int reason = learnt(s, {1, 2, 3}, {1, 2}, false);
  int twin = learnt(s, {4, 5, 6}, {1, 2}, false);
  int short_cube = learnt(s, {7, 8}, {0, 1}, false);
  s._cube_del_min_len = 3;
  start(s);
  ASSERT_TRUE(decide_lit(s, 1));
  ASSERT_TRUE(decide_lit(s, 2));  // the first cube makes 3 false
  ASSERT_EQ(s._vars[3].antecedent(), QbfSolver::cube_code(reason));
  s.clean_cube_database();
  EXPECT_EQ(s.cube(reason).status(), Q_SAT_CUBE);
  EXPECT_EQ(s.cube(twin).status(), Q_INVALID);
  EXPECT_EQ(s.cube(short_cube).status(), Q_SAT_CUBE);
  EXPECT_EQ(s._free_cube_idx, (std::vector<int>{twin}));
  EXPECT_EQ(s._cube_pool.garbage, 4);
}

TEST(CleanCubes, FalseLiteralsCountAgainstDeletion) {
  struct Case { const char* name; std::vector<int> decisions; int threshold; bool deleted; };
  // The cube (1 2 3), existential 1, universal 2 and 3, watched on 2 and 3.
  const Case cases[] = {
      {"first literal false keeps it at threshold 1", {-1}, 1, false},
      {"first literal true deletes it", {1}, 1, true},
      {"first literal unassigned deletes it", {}, 1, true},
      {"threshold 0 keeps it", {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QbfSolver s;
    make_prefix(s, {0, 1, 1});
    int idx = learnt(s, {1, 2, 3}, {1, 2}, false);
    s._cube_del_min_len = 3;
    s._cube_del_threshold = c.threshold;
    start(s);
    for (int k : c.decisions) ASSERT_TRUE(decide_lit(s, k));
    s.clean_cube_database();
    EXPECT_EQ(s.cube(idx).status(), c.deleted ? Q_INVALID : Q_SAT_CUBE);
  }
}

TEST(DeleteClause, LeavesAFreeSlotZeroWordsAndTheOtherWatchesInPlace) {
  QbfSolver s;
  make_prefix(s, {0, 0, 0});
  s.add_orig_clause(lits({1, 2}));
  int c = learnt(s, {-1, 2, 3}, {1, 2});
  s.add_orig_clause(lits({2, 3}));
  QLit* words = s.clause(c).literals();
  std::vector<QLit*> before2 = s._vars[2].clause_watches[0];
  ASSERT_EQ(before2.size(), 3u);
  s.delete_clause(c);
  EXPECT_EQ(s.clause(c).status(), Q_INVALID);
  EXPECT_EQ(s.clause(c).literals(), nullptr);
  EXPECT_EQ(s.clause(c).num_lits(), 0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(words[j].val(), 0);
  EXPECT_EQ(s._cl_pool.garbage, 4);
  std::vector<QLit*> after2 = s._vars[2].clause_watches[0];
  std::vector<QLit*> expect2;
  for (QLit* p : before2)
    if (p != &words[1]) expect2.push_back(p);
  std::sort(after2.begin(), after2.end());
  std::sort(expect2.begin(), expect2.end());
  EXPECT_EQ(after2, expect2);
  EXPECT_EQ(s._vars[3].clause_watches[0].size(), 1u);  // only the third clause's watch is left
  EXPECT_EQ(s._vars[1].clause_watches[1].size(), 0u);
  s.check_consistency(true);
  // A second deletion changes nothing; the next clause takes the slot.
  s.delete_clause(c);
  EXPECT_EQ(s._free_cl_idx, (std::vector<int>{c}));
  EXPECT_EQ(s._cl_pool.garbage, 4);
  EXPECT_EQ(s.add_orig_clause(lits({1, 3})), c);
  EXPECT_TRUE(s._free_cl_idx.empty());
  s.check_consistency(true);
}

TEST(DeleteDeathTest, BrokenRecordsAreReported) {
  QbfSolver s;
  make_prefix(s, {0, 1, 0});
  s.add_orig_clause(lits({1, 3}));
  learnt(s, {1, 2}, {0, 1}, false);
  EXPECT_DEATH(s.delete_clause(-1), "Assertion \"cl_idx >= 0\" failed: File \"qbf_cleanup.cpp\"");
  EXPECT_DEATH(s.delete_clause(1), "\"cl_idx < \\(int\\)_cls.size\\(\\)\"");
  EXPECT_DEATH(s.delete_cube(1), "\"cube_idx < \\(int\\)_cubes.size\\(\\)\"");
  EXPECT_DEATH(s.delete_cube(-2), "\"cube_idx >= 0\"");
  EXPECT_DEATH({ s.clause(0).set_status(Q_SAT_CUBE); s.delete_clause(0); }, "\"cl.status\\(\\) != Q_SAT_CUBE\"");
  EXPECT_DEATH({ s.cube(0).set_status(Q_ORIG_CL); s.delete_cube(0); }, "\"cb.status\\(\\) == Q_SAT_CUBE\"");
  EXPECT_DEATH({ s.clause(0).literal(2)._val = -5; s.delete_clause(0); },
               "\"cl.literal\\(cl.num_lits\\(\\)\\).val\\(\\) == -\\(cl_idx\\+1\\)\"");
  EXPECT_DEATH({ s.cube(0).literal(2)._val = -5; s.delete_cube(0); },
               "\"cb.literal\\(cb.num_lits\\(\\)\\).val\\(\\) == -\\(cube_idx\\+1\\)\"");
  EXPECT_DEATH({ s._vars[1].clause_watches[0].clear(); s.delete_clause(0); }, "Assertion \"found\" failed");
}

}  // namespace

// ----- generator-driven: clean-ups, growth and compaction inside real searches -----

namespace {

// Brute-force truth of a prenex CNF: variables decided level by level (lower index first
// within a level), universals on odd levels.
bool evaluate(const std::vector<int>& levels, const std::vector<std::vector<int>>& clauses,
              std::vector<int>& order, size_t pos, std::vector<int>& value) {
  for (const std::vector<int>& c : clauses) {
    bool sat = false, open = false;
    for (int k : c) {
      int v = value[std::abs(k)];
      if (v < 0) open = true;
      else if ((v == 1) == (k > 0)) sat = true;
    }
    if (!sat && !open) return false;
  }
  if (pos == order.size()) return true;
  int var = order[pos];
  bool univ = levels[var - 1] & 1;
  for (int b = 0; b < 2; ++b) {
    value[var] = b;
    bool r = evaluate(levels, clauses, order, pos + 1, value);
    value[var] = -1;
    if (univ && !r) return false;
    if (!univ && r) return true;
  }
  return univ;
}

}  // namespace

TEST(CleanupInSearch, AggressiveCleanUpsAndTinyPoolsKeepAnswersAndInvariants) {
  const char* long_mode = std::getenv("QBF_LONG");
  const int formulas = long_mode ? std::max(1, std::atoi(long_mode)) : 150;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(long_mode ? 3600 : 30);
  std::mt19937 rng(4242);
  uint32_t compactions = 0, deletions_seen = 0, expansions = 0;
  int solved = 0;
  for (int f = 0; f < formulas && std::chrono::steady_clock::now() < deadline; ++f) {
    const int n = 8 + (int)(rng() % 9);
    const int nlevels = 1 + (int)(rng() % 4);
    std::vector<int> levels(n);
    for (int& l : levels) l = (int)(rng() % nlevels);
    std::vector<std::vector<int>> clauses;
    const int m = 3 * n + (int)(rng() % (2 * n));
    for (int i = 0; i < m; ++i) {
      std::vector<int> c;
      int len = 3 + (int)(rng() % 2);
      for (int j = 0; j < len; ++j) {
        int v = 1 + (int)(rng() % n);
        int k = (rng() & 1) ? v : -v;
        if (std::find(c.begin(), c.end(), -k) == c.end() && std::find(c.begin(), c.end(), k) == c.end()) c.push_back(k);
      }
      clauses.push_back(c);
    }
    std::vector<int> order;
    for (int l = 0; l < nlevels; ++l)
      for (int v = 1; v <= n; ++v)
        if (levels[v - 1] == l) order.push_back(v);
    std::vector<int> value(n + 1, -1);
    const bool truth = evaluate(levels, clauses, order, 0, value);

    for (int strategy = 0; strategy < 3; ++strategy) {
      SCOPED_TRACE("formula " + std::to_string(f) + " sat strategy " + std::to_string(strategy));
      QbfSolver s(64);  // 16-word pools: they grow, and compact once clean-ups leave garbage
      make_prefix(s, levels);
      s._sat_strategy = strategy;
      s._cleanup_interval = 0;  // a clean-up in every round once a conflict was counted
      s._cl_del_min_len = 2;
      s._cube_del_min_len = 2;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      for (const std::vector<int>& c : clauses) {
        std::vector<int> ls;
        for (int k : c) ls.push_back(lit(k));
        s.add_orig_clause(ls);
      }
      s._num_orig_clauses = s._num_added_clauses;  // as the readers leave it
      s._num_orig_literals = s._num_added_clause_literals;
      // The solver checks itself in full at every clean-up and compaction.
      int result = s.solve();
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
      ASSERT_TRUE(result == RESULT_SAT || result == RESULT_UNSAT) << result;
      EXPECT_EQ(result == RESULT_SAT, truth);
      compactions += s._num_clause_pool_compactions + s._num_cube_pool_compactions;
      expansions += s._num_pool_expansions;
      // Learnt constraints stored minus those still alive: what the clean-ups removed.
      uint32_t learnt_added = s._num_added_clauses - s._num_orig_clauses + s._num_added_cubes;
      uint32_t alive = 0;
      for (const QClause& c : s._cls) alive += c.status() == Q_CONFLICT_CL;
      for (const QCube& c : s._cubes) alive += c.status() == Q_SAT_CUBE;
      deletions_seen += learnt_added - alive;
      ++solved;
    }
  }
  EXPECT_GT(solved, 0);
  EXPECT_GT(expansions, 0u);
  EXPECT_GT(deletions_seen, 0u);
  // Compaction needs garbage above 30 % when a pool must grow, which these small searches
  // rarely reach; the compaction tests of the database cover it. Long runs do reach it.
  if (long_mode) {
    EXPECT_GT(compactions, 0u);
  }
}
