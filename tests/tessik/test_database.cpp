// Formula database of tessik: literal words, the variable table, adding clauses and cubes with
// their reductions, the pool layout, growth under the memory bound and compaction.
#include <gtest/gtest.h>

#include <algorithm>

#include "solver_fixture.h"

using namespace tessik_test;

namespace {

// ----- literal words -----

TEST(LiteralWord, ShiftFollowsTheVariableCount) {
  // The expected shift is the bit length of the variable count plus three (two watch bits and the
  // sign bit), capped at 32. For n = 7 that is 3 + 3 = 6, and n = 8 needs a fourth index bit, so
  // 7. For 2^31 - 1 the sum would be 34 and the cap gives 32.
  struct Case { long long n; int shift; };
  const Case cases[] = {{1, 4}, {7, 6}, {8, 7}, {(1 << 20) - 1, 23}, {1 << 20, 24},
                        {(1 << 28) - 1, 31}, {1 << 28, 32}, {(1LL << 31) - 1, 32}};
  for (const Case& c : cases) EXPECT_EQ(QLit::shift_for(c.n), c.shift) << "n = " << c.n;
}

TEST(LiteralWord, EncodeAndDecodeAtSeveralShifts) {
  // A literal is coded as 2 * variable + sign, and the word is (level << shift) | (lit << 2).
  // First case: variable 5 negated is 11, so (2 << 6) | (11 << 2) = 128 + 44 = 172. In the third
  // case the literal fills bits 2 to 22 and level 255 fills bits 23 to 30, so the word is the
  // largest that is still positive with its watch bits clear.
  struct Case { int shift; unsigned lit; int level; int word; };
  const Case cases[] = {
      {6, 11, 2, 172},                       // negative literal of variable 5 on level 2
      {23, 2, 0, 8},                         // positive literal of variable 1, outermost level
      {23, 2 * 1048575 + 1, 255, (255 << 23) | ((2 * 1048575 + 1) << 2)},  // largest fitting
      {31, 2 * 3 + 1, 0, (2 * 3 + 1) << 2},  // S = 31 leaves only level 0
  };
  for (const Case& c : cases) {
    // The shift is static state of QLit, so a word decodes correctly only under the shift it was
    // encoded with.
    QLit::set_shift(c.shift);
    QLit w{QLit::encode(c.lit, c.level)};
    EXPECT_EQ(w.val(), c.word);
    // Literal words must be positive because pool scans tell them from the zero or negative
    // terminator words by sign alone.
    EXPECT_GT(w.val(), 0);
    EXPECT_EQ(w.s_var(), (int)c.lit);
    EXPECT_EQ(w.var_index(), (int)(c.lit >> 1));
    EXPECT_EQ(w.sign(), (int)(c.lit & 1));
    EXPECT_EQ(w.qlevel(), c.level);
    // The lowest bit of the level gives the quantifier: even levels are existential, odd ones
    // universal.
    EXPECT_EQ(w.qtype(), c.level & 1);
    EXPECT_FALSE(w.is_watched());
    w.set_watched();
    EXPECT_TRUE(w.is_watched());
    EXPECT_EQ(w.watch_direction(), 0);
    EXPECT_EQ(w.s_var(), (int)c.lit);  // the watch bits do not disturb the literal
    EXPECT_EQ(w.qlevel(), c.level);
    w.clear_watched();
    EXPECT_EQ(w.val(), c.word);
  }
  // Shift 23 leaves 23 - 3 = 20 bits for the variable index, hence the maximum 2^20 - 1. The limit
  // follows the current shift and is no fixed constant.
  QLit::set_shift(23);
  EXPECT_EQ(QLIT_VAR_INDEX_MAX, (1 << 20) - 1);
}

// ----- variable table -----

TEST(Variables, RecordsStartUnassignedAndAreReinitialisedWhenTheTableGrows) {
  QbfSolver s;
  EXPECT_EQ(s.num_variables(), 0);
  s.set_num_variables(3);
  // Variables are numbered from 1, so the table holds one more record than there are variables and
  // slot 0 stands for no variable.
  EXPECT_EQ(s._vars.size(), 4u);
  s._vars[3].set_qlevel(5);
  s._vars[3].set_value(1);
  s._vars[3].lit_count[1] = 7;
  // Shrinking to 2 drops the modified record 3. Growing to 4 must then create records 3 and 4
  // afresh, without the old level, value or counts showing through.
  s.set_num_variables(2);
  s.set_num_variables(4);
  for (int v = 1; v <= 4; ++v) {
    const QVar& var = s.variable(v);
    // Records 1 and 2 survived the resizing, so only 3 and 4 are checked for initial values.
    if (v <= 2) continue;
    EXPECT_EQ(var.qtype(), Q_EXISTS);
    EXPECT_EQ(var.qlevel(), 0);
    EXPECT_EQ(var.value(), UNKNOWN);
    EXPECT_EQ(var.cube_mark(), 0);
    EXPECT_EQ(var.dlevel(), -1);
    EXPECT_EQ(var.antecedent(), QIMPLICATION_ANTE_NONE_DECISION);
    EXPECT_EQ(var.asgn_stack_pos(), -1);
    EXPECT_EQ(var.var_score_pos(), -1);
    EXPECT_EQ(var.lit_count[0] + var.lit_count[1], 0);
    EXPECT_EQ(var.activity(), 0u);
  }
}

// A literal's value is the variable's value flipped by the sign: with variable 2 set to 0, literal
// 2 gives 0 and -2 gives 1. An unassigned variable gives UNKNOWN.
TEST(Variables, LiteralValueFollowsSignAndValue) {
  QbfSolver s;
  s.set_num_variables(2);
  EXPECT_EQ(s.literal_value(lit(1)), UNKNOWN);
  s._vars[1].set_value(1);
  s._vars[2].set_value(0);
  EXPECT_EQ(s.literal_value(lit(1)), 1);
  EXPECT_EQ(s.literal_value(lit(-1)), 0);
  EXPECT_EQ(s.literal_value(lit(2)), 0);
  EXPECT_EQ(s.literal_value(lit(-2)), 1);
}

TEST(VariablesDeathTest, LiteralOutsideTheTableIsReported) {
  QbfSolver s;
  s.set_num_variables(2);
  // Two variables make three records, so valid literal codes run from 2 to 5. Code 6 would be
  // variable 3, and code 1 belongs to the unused slot 0. Each death statement runs in a child
  // process, so the solver here stays usable for the next one.
  EXPECT_DEATH(s.literal_value(6),
               "Assertion \"lit>=2 && lit < \\(_vars.size\\(\\)\\*2\\)\" failed: File \"qbfsolver.h\", line [0-9]+");
  EXPECT_DEATH(s.literal_value(1), "lit>=2");
}

// ----- pools and adding -----

TEST(Pools, FreshSolverHasEmptyPoolsWithALeadingZeroWord) {
  QbfSolver s;
  for (QLitPool* p : {&s._cl_pool, &s._cube_pool}) {
    ASSERT_NE(p->start, nullptr);
    EXPECT_EQ(p->end, p->start + 1);
    EXPECT_EQ(p->start->val(), 0);
    // The default pool is 0x800000 bytes, or 2097152 words of four bytes. With one word held back,
    // pool_end lies 2097151 words past start.
    EXPECT_EQ(p->pool_end - p->start, 0x800000 / 4 - 1);  // the last word is never filled
    EXPECT_EQ(p->garbage, 0);
  }
  EXPECT_FALSE(s._mem_out);
}

struct AddCase {
  const char* name;
  std::vector<int> levels;   // quantifier level of variables 1..n
  std::vector<int> clause;   // input notation
  std::vector<int> expect;   // stored literals in storage order
  // Covers both universal literals reduced away and repeated literals, so its sum with the size of
  // expect is the length of the input clause.
  unsigned removed;          // literals counted as removed
};

TEST(AddClause, ReductionOrderingAndCounters) {
  // Storage order is by level, then by literal code. Universal literals above the innermost
  // existential level are dropped. In the fifth case that level is 2 (variable 2), so -3 on level
  // 3 goes, while 1 and 4 on level 1 stay and are stored ahead of 2.
  const AddCase cases[] = {
      {"kept in level order", {1, 0, 2}, {3, -1}, {-1, 3}, 0},
      {"universal above the only existential dropped", {0, 1}, {2, 1}, {1}, 1},
      {"same level ordered by literal", {0, 0, 0}, {3, -1, 2}, {-1, 2, 3}, 0},
      {"repeat kept once and counted", {0, 0}, {1, 1, 2}, {1, 2}, 1},
      {"universals below the innermost existential kept", {1, 2, 3, 1}, {-3, 4, 2, 1}, {1, 4, 2}, 1},
      {"all universal", {1, 1}, {1, -2}, {}, 2},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    QbfSolver s;
    make_prefix(s, c.levels);
    testing::internal::CaptureStdout();
    std::vector<int> ls;
    for (int k : c.clause) ls.push_back(lit(k));
    int idx = s.add_clause(ls.data(), (int)ls.size(), Q_ORIG_CL);
    // The capture is ended before the first ASSERT. An early return with the capture still open
    // would leave stdout redirected and make the next CaptureStdout fail.
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(idx, 0);
    EXPECT_EQ(stored(s.clause(0)), c.expect);
    EXPECT_EQ(s._num_univ_lits_removed, c.removed);
    // Counts clauses that lost a literal, not the literals: the all-universal case loses two and
    // still adds one here. A dropped repeat counts as well.
    EXPECT_EQ(s._num_cls_univ_removed, c.removed ? 1u : 0u);
    EXPECT_EQ(s._num_added_clauses, 1u);
    EXPECT_EQ(s._num_added_clause_literals, c.expect.size());
    if (c.expect.empty()) {
      // A clause reduced to nothing is still stored and gets an index, but it decides the formula
      // at once, so the status is UNSAT before any search.
      EXPECT_EQ(out, "All universal clause added, QBF is false\n");
      EXPECT_EQ(s._status, RESULT_UNSAT);
    } else {
      EXPECT_EQ(out, "");
      EXPECT_EQ(s._status, RESULT_UNDETERMINED);
    }
    // Every stored word carries its variable's level and no watch.
    for (int j = 0; j < s.clause(0).num_lits(); ++j) {
      const QLit& w = s.clause(0).literal(j);
      EXPECT_EQ(w.qlevel(), s._vars[w.var_index()].qlevel());
      EXPECT_FALSE(w.is_watched());
    }
  }
}

TEST(AddClause, PoolLayoutTerminatorsAndLiteralCounts) {
  QbfSolver s;
  make_prefix(s, {0, 0, 0, 1});
  int a = s.add_orig_clause(lits({1, -2}));
  int b = s.add_orig_clause(lits({-2, 3, 1}));
  testing::internal::CaptureStdout();
  int c = s.add_orig_clause(lits({4}));  // universal only
  testing::internal::GetCapturedStdout();
  // The temporary vector lives until the end of the full expression, so the pointer from data() is
  // valid for this call but must not be kept.
  int d = s.add_clause(lits({2}).data(), 1, Q_CONFLICT_CL);
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 1);
  ASSERT_EQ(c, 2);
  ASSERT_EQ(d, 3);
  const QLit* p = s._cl_pool.start;
  // 0 | 1 -2 | -1 | 1 -2 3 | -2 | -3 | 2 | -4
  std::vector<int> words;
  for (const QLit* q = p; q < s._cl_pool.end; ++q)
    words.push_back(q->val() > 0 ? in_lit(q->s_var()) * 1000 : q->val());
  // Clause i ends with the word -(i + 1), which makes the owner recoverable from the terminator.
  // Literals are scaled by 1000 so that they cannot be mistaken for terminators. Clause 2 lost its
  // only literal and consists of just its terminator -3.
  EXPECT_EQ(words, (std::vector<int>{0, 1000, -2000, -1, 1000, -2000, 3000, -2, -3, 2000, -4}));
  EXPECT_EQ(s.clause(0).literals(), p + 1);
  EXPECT_EQ(s.clause(1).literals(), p + 4);
  // For an empty clause the literal pointer points straight at the terminator, here word 8.
  EXPECT_EQ(s.clause(2).literals(), p + 8);
  EXPECT_EQ(s.clause(2).num_lits(), 0);
  EXPECT_EQ(s.clause(1).status(), Q_ORIG_CL);
  EXPECT_EQ(s.clause(3).status(), Q_CONFLICT_CL);
  // Reading one position past the last literal reaches the terminator: -2 decodes to clause 1.
  EXPECT_EQ(s.clause(1).literal(3).get_lit_clause_index(), 1);
  EXPECT_EQ(s._vars[1].lit_count[0], 2);
  EXPECT_EQ(s._vars[2].lit_count[1], 2);
  // The single positive occurrence comes from the learnt clause, so learnt clauses enter the
  // counts like original ones.
  EXPECT_EQ(s._vars[2].lit_count[0], 1);
  EXPECT_EQ(s._vars[3].lit_count[0], 1);
  EXPECT_EQ(s._vars[3].lit_count[1], 0);
  EXPECT_EQ(s._vars[4].lit_count[0], 0);  // dropped literals are not counted
  s.check_consistency(true);  // a clause without literals is accepted
}

TEST(AddClause, LevelZeroLiteralsAreDroppedOnlyOnceSolvingHasStarted) {
  QbfSolver s;
  make_prefix(s, {0, 0, 0});
  s._vars[1].set_value(0);
  s._vars[1].set_dlevel(0);
  s._vars[2].set_value(1);
  s._vars[2].set_dlevel(1);
  int before = s.add_clause(lits({1, 3}).data(), 2, Q_ORIG_CL);
  EXPECT_EQ(stored(s.clause(before)), (std::vector<int>{1, 3}));
  // From here on level 0 assignments are permanent, so literal 1, false at level 0, can be left
  // out. Literal -2 is also false, but on level 1, which backtracking may undo, so it has to stay.
  s._started = true;
  int after = s.add_clause(lits({1, -2, 3}).data(), 3, Q_CONFLICT_CL);
  EXPECT_EQ(stored(s.clause(after)), (std::vector<int>{-2, 3}));  // level 1 stays
  // The counter also takes literals dropped for being false at level 0; all variables here are
  // existential.
  EXPECT_EQ(s._num_univ_lits_removed, 1u);
}

TEST(AddClauseDeathTest, TrueLevelZeroLiteralAndBadArgumentsAreReported) {
  QbfSolver s;
  make_prefix(s, {0, 0});
  s._started = true;
  s._vars[1].set_value(1);
  s._vars[1].set_dlevel(0);
  // Only a false literal may be dropped from a clause. One that is true at level 0 would satisfy
  // the clause, and adding such a clause is treated as a caller's error.
  EXPECT_DEATH(s.add_clause(lits({1, 2}).data(), 2, Q_CONFLICT_CL), "\"literal_value\\(lits\\[i\\]\\) == 0\"");
  // A clause may be empty (the input's empty clause); a cube may not.
  EXPECT_DEATH(s.add_cube(lits({2}).data(), 0), "\"nlits > 0 \\|\\| is_clause\"");
  EXPECT_DEATH(s.add_clause(lits({2}).data(), 1, Q_SAT_CUBE), "failed");
  // Cubes mirror clauses: a level 0 literal is dropped from a cube when it is true, so the false
  // literal -1 trips the assertion.
  EXPECT_DEATH(s.add_cube(lits({-1, 2}).data(), 2), "\"literal_value\\(lits\\[i\\]\\) == 1\"");
}

TEST(AddClauseDeathTest, VariableTooLargeForTheWordIsReported) {
  QbfSolver s;
  // The table is made large enough for variable 9, so that the failure comes from the width of the
  // index field and not from the table bounds.
  s.set_num_variables(20);
  QLit::set_shift(6);  // variable indexes below 8 fit
  EXPECT_DEATH(s.add_clause(lits({9}).data(), 1, Q_ORIG_CL),
               "Assertion \"\\(\\(int\\)var_idx\\) <= QLIT_VAR_INDEX_MAX\" failed");
}

TEST(AddClauseDeathTest, LevelTooLargeForTheWordIsReported) {
  QbfSolver s;
  s.set_num_variables(2);
  s._vars[2].set_qlevel(2);
  // Shift 30 leaves only bit 30 for the level. Level 2 would need bit 31, the sign bit, and make
  // the word look like a terminator.
  QLit::set_shift(30);  // levels below 2 fit
  EXPECT_DEATH(s.add_clause(lits({1, 2}).data(), 2, Q_ORIG_CL), "Assertion \"qlevel fits the literal word\" failed");
  QLit::set_shift(32);  // nothing fits
  s._vars[2].set_qlevel(0);
  EXPECT_DEATH(s.add_clause(lits({1}).data(), 1, Q_ORIG_CL), "qlevel fits the literal word");
}

TEST(AddCube, ExistentialReductionLevelZeroAndCounters) {
  QbfSolver s;
  make_prefix(s, {0, 1, 2, 1, 0});
  s._started = true;
  s._vars[5].set_value(1);
  s._vars[5].set_dlevel(0);
  // 3 is existential above the innermost universal (level 1): dropped; 5 is true at level 0.
  int idx = s.add_cube(lits({3, -2, 1, 5, 4}).data(), 5);
  ASSERT_EQ(idx, 0);
  EXPECT_EQ(s.cube(0).status(), Q_SAT_CUBE);
  // The reduction is dual to that of clauses: existential literals above the innermost universal
  // level go. What remains is ordered by level, so 1 on level 0 comes before -2 and 4 on level 1.
  EXPECT_EQ(stored(s.cube(0)), (std::vector<int>{1, -2, 4}));
  EXPECT_EQ(s.cube(0).literal(3).get_lit_cube_index(), 0);
  EXPECT_EQ(s._num_added_cubes, 1u);
  EXPECT_EQ(s._num_added_cube_literals, 3u);
  EXPECT_EQ(s._num_added_clauses, 0u);
  // Two literals were dropped, yet this counter stays at zero: cube reductions are not recorded in
  // it. Nor do cubes touch lit_count, as the loop below checks.
  EXPECT_EQ(s._num_univ_lits_removed, 0u);
  for (int v = 1; v <= 5; ++v) EXPECT_EQ(s._vars[v].lit_count[0] + s._vars[v].lit_count[1], 0);
}

TEST(AddCubeDeathTest, CubeWithoutUniversalLiteralIsReported) {
  QbfSolver s;
  make_prefix(s, {0, 2});
  // Both levels are even, so both variables are existential and reduction would leave an empty
  // cube, which is not allowed.
  EXPECT_DEATH(s.add_cube(lits({1, 2}).data(), 2), "\"nlita > 0\"");
}

// ----- growth -----

// Clauses over 3 existential variables, watched as the reader watches them.
void add_many(QbfSolver& s, int count) {
  // The two variables are neighbours in the cycle 1, 2, 3 and so never equal; the low bits of i
  // choose the signs. For i = 5 the clause is (3 v -1). Each call restarts at i = 0, so
  // add_many(s, 1) adds (-1 v -2) again and again.
  for (int i = 0; i < count; ++i) {
    int a = 1 + i % 3, b = 1 + (i + 1) % 3;
    std::vector<int> c = lits({(i & 1) ? a : -a, (i & 2) ? b : -b});
    ASSERT_GE(s.add_orig_clause(c), 0);
  }
}

TEST(PoolGrowth, SmallPoolGrowsAndWatchesFollowTheBlock) {
  QbfSolver s(64);  // 16 words
  make_prefix(s, {0, 0, 0});
  // Each clause takes three words, so 200 of them need 601 with the leading zero, far beyond the
  // initial block. Watch lists hold raw pointers into the pool, so they have to be moved along
  // whenever the block is reallocated.
  add_many(s, 200);
  EXPECT_GT(s._num_pool_expansions, 0u);
  EXPECT_TRUE(s._pool_enlarged);
  EXPECT_FALSE(s._mem_out);
  EXPECT_EQ(s._cls.size(), 200u);
  // Each clause of two literals sits where its record says, watched on both words, and every
  // watch list entry points at a watched word of its literal.
  size_t entries = 0;
  for (int v = 1; v <= 3; ++v)
    for (int sign = 0; sign < 2; ++sign)
      for (QLit* p : s._vars[v].clause_watches[sign]) {
        ++entries;
        ASSERT_TRUE(p > s._cl_pool.start && p < s._cl_pool.end);
        EXPECT_EQ(p->s_var(), 2 * v + sign);
        EXPECT_TRUE(p->is_watched());
      }
  EXPECT_EQ(entries, 400u);
  for (int i = 0; i < 200; ++i) {
    int a = 1 + i % 3, b = 1 + (i + 1) % 3;
    std::vector<int> want = {(i & 1) ? a : -a, (i & 2) ? b : -b};
    // The variables share one level, so sorting the expected literals by their codes gives the
    // storage order.
    std::sort(want.begin(), want.end(), [](int x, int y) { return lit(x) < lit(y); });
    EXPECT_EQ(stored(s.clause(i)), want) << "clause " << i;
    EXPECT_EQ(watched(s.clause(i)).size(), 2u);
  }
  s.check_consistency(true);
}

TEST(PoolGrowth, FreeHalfAvoidsReallocation) {
  QbfSolver s(64);
  make_prefix(s, {0, 0, 0});
  QLit* start = s._cl_pool.start;
  long long size = s._cl_pool.pool_end - s._cl_pool.start;
  EXPECT_TRUE(s.enlarge_pool(s._cl_pool, true));  // 1 word used, 14 free
  EXPECT_EQ(s._cl_pool.start, start);
  EXPECT_EQ(s._cl_pool.pool_end - s._cl_pool.start, size);
  // The expansion counter and the enlarged flag record the call even when the free space suffices
  // and the block stays where it is.
  EXPECT_EQ(s._num_pool_expansions, 1u);
  EXPECT_TRUE(s._pool_enlarged);
}

// The new size and the tightened deletion settings for the memory estimate E relative to the
// bound M. Each case fills the pool past half so that the block must grow.
TEST(PoolGrowth, SizeStepsAndDeletionSettingsFollowTheMemoryEstimate) {
  struct Case {
    const char* name;
    // The ratio places the estimate inside a band: 7.0 gives E = M/7, below M/6; 3.0 gives M/3,
    // between M/6 and M/2; 1/0.65 gives 0.65 M, just under 0.7 M.
    double bound_over_estimate;  // M = E * this
    int factor_num, factor_den;  // expected W' = W * num / den (or -1 for out of memory)
    int cl_min_len, cube_min_len;
  };
  const Case cases[] = {
      {"E < M/6 doubles", 7.0, 2, 1, 50, 50},
      {"E < M/2 grows by half", 3.0, 3, 2, 45, 43},
      {"E < 0.7 M grows by a fifth", 1.0 / 0.65, 6, 5, 42, 38},
      {"E >= M is out of memory", 1.0, -1, 1, 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QbfSolver s(4096);
    make_prefix(s, {0, 0, 0});
    while (s._cl_pool.pool_end - s._cl_pool.end > s._cl_pool.end - s._cl_pool.start) add_many(s, 1);
    long long w = s._cl_pool.pool_end - s._cl_pool.start;
    // The estimate is taken after filling, because it is the value at the time of the call that is
    // compared with the bound.
    long long e = s.mem_estimate();
    s._max_mem = (unsigned)((double)e * c.bound_over_estimate);
    bool ok = s.enlarge_pool(s._cl_pool, true);
    if (c.factor_num < 0) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(s._mem_out);
      // A refused growth leaves the old block in place, so the clauses already stored remain
      // readable and consistent.
      EXPECT_EQ(s._cl_pool.pool_end - s._cl_pool.start, w);
      EXPECT_EQ(s.add_clause(lits({1}).data(), 1, Q_ORIG_CL), -1);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_FALSE(s._mem_out);
      // The product is truncated to whole words: a pool of 1023 usable words grows by half to
      // 1534, not 1534.5.
      EXPECT_EQ(s._cl_pool.pool_end - s._cl_pool.start, (long long)((double)w * c.factor_num / c.factor_den));
    }
    EXPECT_EQ(s._cl_del_min_len, c.cl_min_len);
    EXPECT_EQ(s._cube_del_min_len, c.cube_min_len);
    s.check_consistency(true);
  }
}

TEST(PoolGrowth, NearTheBoundTheRestOfTheBudgetIsTakenAndSettingsBottomOut) {
  QbfSolver s(4096);
  make_prefix(s, {0, 0, 0});
  while (s._cl_pool.pool_end - s._cl_pool.end > s._cl_pool.end - s._cl_pool.start) add_many(s, 1);
  // The minimum lengths start just above their floors, so the tightening step stops at 10 for
  // clauses and 20 for cubes and does not take its full reduction.
  s._cl_del_min_len = 12;
  s._cube_del_min_len = 25;
  long long w = s._cl_pool.pool_end - s._cl_pool.start;
  long long e = s.mem_estimate();
  // Dividing by 0.8 puts E at 0.8 M, past the 0.7 M band but still below M. Growth then takes 95
  // percent of the remainder M - E in place of a fixed factor.
  long long m = (long long)((double)e / 0.8);
  s._max_mem = (unsigned)m;
  ASSERT_TRUE(s.enlarge_pool(s._cl_pool, true));
  EXPECT_EQ(s._cl_pool.pool_end - s._cl_pool.start, (long long)((double)w + (double)(m - e) * 0.95));
  EXPECT_EQ(s._cl_del_min_len, 10);
  EXPECT_EQ(s._cube_del_min_len, 20);
}

TEST(PoolGrowth, ExhaustedBoundStoresNothingMore) {
  QbfSolver s(64, 2000);
  make_prefix(s, {0, 0, 0});
  int last = 0;
  // The loop ends at the first refused clause; the limit of 1000 only keeps the test finite if the
  // bound were ignored.
  for (int i = 0; i < 1000 && last >= 0; ++i) {
    std::vector<int> c = lits({1, -2, 3});
    last = s.add_orig_clause(c);
  }
  EXPECT_EQ(last, -1);
  EXPECT_TRUE(s._mem_out);
  size_t records = s._cls.size();
  uint32_t added = s._num_added_clauses;
  // Running out of memory is a lasting state: later additions are refused whatever their size, and
  // they leave neither a record nor a count behind.
  EXPECT_EQ(s.add_clause(lits({1}).data(), 1, Q_ORIG_CL), -1);  // even when it would fit
  EXPECT_EQ(s._cls.size(), records);
  EXPECT_EQ(s._num_added_clauses, added);
  s.check_consistency(true);
}

TEST(PoolGrowth, CubePoolGrowsWithItsWatches) {
  QbfSolver s(64);
  make_prefix(s, {1, 1, 0});
  s._started = true;
  for (int i = 0; i < 100; ++i) {
    int c = s.add_cube(lits({(i & 1) ? 1 : -1, (i & 2) ? 2 : -2}).data(), 2);
    ASSERT_GE(c, 0);
    // add_cube sets no watches, so they are entered by hand, both as the mark in the word and as
    // the pointer in the list. The words are fetched by index after the call because add_cube may
    // have moved the pool.
    s.cube(c).literal(0).set_watched();
    s.cube(c).literal(1).set_watched();
    s._vars[s.cube(c).literal(0).var_index()].cube_watches[s.cube(c).literal(0).sign()].push_back(&s.cube(c).literal(0));
    s._vars[s.cube(c).literal(1).var_index()].cube_watches[s.cube(c).literal(1).sign()].push_back(&s.cube(c).literal(1));
  }
  EXPECT_GT(s._num_pool_expansions, 0u);
  s.check_consistency(true);
  // 99 has both low bits set, so the last cube is (1, 2).
  EXPECT_EQ(stored(s.cube(99)), (std::vector<int>{1, 2}));
}

// ----- compaction -----

TEST(Compaction, SqueezesDeletedWordsAndRebuildsWatchesInPoolOrder) {
  QbfSolver s;
  make_prefix(s, {0, 0, 0, 0});
  s.add_orig_clause(lits({1, 2}));
  s._started = true;
  int learnt = s.add_clause(lits({-1, -2, 3}).data(), 3, Q_CONFLICT_CL);
  // A watch has two halves that must agree: the mark in the word and the pointer in the list of
  // that literal's variable and sign. Stored order is -1, -2, 3, so positions 1 and 2 are -2 and
  // 3.
  s.clause(learnt).literal(1).set_watched();
  s.clause(learnt).literal(2).set_watched();
  s._vars[2].clause_watches[1].push_back(&s.clause(learnt).literal(1));
  s._vars[3].clause_watches[0].push_back(&s.clause(learnt).literal(2));
  s._started = false;
  s.add_orig_clause(lits({-3, 4, 1}));
  s.delete_clause(learnt);
  // Three literals and the terminator; deletion only marks the words as garbage, and end moves
  // when the pool is compacted.
  EXPECT_EQ(s._cl_pool.garbage, 4);
  QLit* old_end = s._cl_pool.end;
  s.compact_pool(s._cl_pool, true);
  EXPECT_EQ(s._cl_pool.end, old_end - 4);
  EXPECT_EQ(s._cl_pool.garbage, 0);
  EXPECT_EQ(s._num_clause_pool_compactions, 1u);
  EXPECT_EQ(s._num_cube_pool_compactions, 0u);
  EXPECT_EQ(s.clause(0).literals(), s._cl_pool.start + 1);
  // The last clause slides down from word 8 to word 4 but keeps index 2, since compaction updates
  // the record and does not renumber clauses.
  EXPECT_EQ(s.clause(2).literals(), s._cl_pool.start + 4);
  EXPECT_EQ(stored(s.clause(2)), (std::vector<int>{1, -3, 4}));
  EXPECT_EQ(watched(s.clause(2)), (std::vector<int>{-3, 4}));
  EXPECT_EQ(s._cl_pool.end->val(), 0);  // freed tail is zero
  ASSERT_EQ(s._vars[1].clause_watches[0].size(), 1u);
  EXPECT_EQ(s._vars[1].clause_watches[0][0], s._cl_pool.start + 1);
  ASSERT_EQ(s._vars[3].clause_watches[1].size(), 1u);
  // Clause 2 is stored as 1, -3, 4 from word 4 on, so its watched literal -3 is at word 5. The
  // lists of the deleted clause's watches must come out empty.
  EXPECT_EQ(s._vars[3].clause_watches[1][0], s._cl_pool.start + 5);
  EXPECT_TRUE(s._vars[2].clause_watches[1].empty());
  EXPECT_TRUE(s._vars[3].clause_watches[0].empty());
  s.check_consistency(true);
  // The slot of the deleted clause is taken by the next clause.
  EXPECT_EQ(s.add_orig_clause(lits({2, 3})), learnt);
  // Reusing a freed index must leave records, terminators and watches in agreement.
  s.check_consistency(true);
}

TEST(Compaction, GrowthWithMuchGarbageCleansAndCompactsFirst) {
  QbfSolver s(256);
  make_prefix(s, std::vector<int>(60, 0));
  s._started = true;
  // Learnt clauses of 50 literals that are no antecedent: the clean-up deletes them.
  std::vector<int> big;
  for (int v = 1; v <= 50; ++v) big.push_back(lit(v));
  // Each clause needs 51 words and the pool has 64 in all, so the first fits and the second forces
  // the growth that ends the loop.
  while (s._num_pool_expansions == 0) {
    int c = s.add_clause(big.data(), (int)big.size(), Q_CONFLICT_CL);
    ASSERT_GE(c, 0);
    watch_first_two(s, c, true);
  }
  ASSERT_EQ(s._cls.size(), 2u);
  s.delete_clause(0);
  // The deleted clause accounts for 51 of 103 used words, about half, which is well over the 0.3
  // share checked here.
  ASSERT_GT((double)s._cl_pool.garbage, 0.3 * (double)(s._cl_pool.end - s._cl_pool.start));
  uint32_t compactions = s._num_clause_pool_compactions;
  ASSERT_TRUE(s.enlarge_pool(s._cl_pool, true));
  EXPECT_EQ(s._num_clause_pool_compactions, compactions + 1);
  EXPECT_EQ(s._cl_pool.garbage, 0);
  EXPECT_EQ(s.clause(1).status(), Q_INVALID);  // deleted by the clean-up on the way
  // Both clauses are gone, so only the leading zero word remains in use.
  EXPECT_EQ(s._cl_pool.end, s._cl_pool.start + 1);
  for (int v = 1; v <= 60; ++v) EXPECT_TRUE(s._vars[v].clause_watches[0].empty());
  s.check_consistency(true);
}

TEST(MemoryEstimate, CountsPoolsVariablesFreeListsAndRecords) {
  QbfSolver s(64);
  s.set_num_variables(3);
  // Vector capacities depend on the library's growth policy, so they are read back here and not
  // written as constants.
  long long base = 2 * 15 + 1152 + 232LL * (long long)s._vars.capacity();
  EXPECT_EQ(s.mem_estimate(), base);
  s._free_cl_idx.reserve(10);
  s._cls.resize(2);
  s._cubes.resize(1);
  // Reserved but unused free-list entries count at four bytes each, and the two clause records and
  // one cube record at 16 each.
  EXPECT_EQ(s.mem_estimate(), base + 4LL * (long long)s._free_cl_idx.capacity() + 16 * 3);
}

}  // namespace
