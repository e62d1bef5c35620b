// Satisfaction analysis of tessik on small hand-made formulas: the chronological and the
// back-jumping strategy (with the two cases where a plain back-jump would skip an untried
// universal branch), cube building from a satisfying assignment, and cube recording.
#include <gtest/gtest.h>

#include "search_fixture.h"

using namespace tessik_test;

namespace {

using Queue = std::vector<std::pair<int, int>>;
const int FLIPPED = QIMPLICATION_ANTE_FLIPPED_DECISION;

// Takes the decisions (input literals, one level each); each must propagate without conflict.
void take(Prepared& p, const std::vector<int>& decisions) {
  for (int d : decisions) ASSERT_TRUE(p.decide(d)) << "decision " << d;
}

TEST(SatisfactionStrategies, NoUniversalDecisionMeansTheFormulaIsTrue) {
  // 2 is a pure universal set at level 0; only existential decisions remain.
  for (int strategy : {0, 1, 2}) {
    SCOPED_TRACE(strategy);
    Prepared p({0, 1, 2}, {{1, 2, 3}, {-1, 2, -3}});
    QbfSolver& s = p.s;
    ASSERT_EQ(s.zero_level_units(), RESULT_UNDETERMINED);
    ASSERT_EQ(s.zero_level_pures(), RESULT_UNDETERMINED);
    while (p.next_decision() != 0) {
    }
    ASSERT_EQ(s._num_free_vars, 0);
    int got = strategy == 0 ? s.analyze_sat_naive()
                            : strategy == 1 ? s.analyze_sat_cube_recording() : s.analyze_sat_backjump();
    EXPECT_EQ(got, -1);
    EXPECT_TRUE(s._implication_queue.empty());
  }
}

TEST(AnalyzeSatNaive, FlipsTheLatestUniversalDecision) {
  Prepared p({0, 1, 2, 1}, {{1, 2, 3}, {-1, -2, 3}, {4, 3}});
  QbfSolver& s = p.s;
  take(p, {1, 2, -4});  // 3 is implied on level 2
  ASSERT_EQ(s._num_free_vars, 0);
  EXPECT_EQ(s.analyze_sat_naive(), 2);
  EXPECT_EQ(s.dlevel(), 2);
  EXPECT_EQ(queue_of(s), (Queue{{4, FLIPPED}}));
}

TEST(AnalyzeSatBackjump, PlacesTheFlippedDecisionOnTheLevelTheClausesNeed) {
  struct Case {
    const char* name;
    std::vector<int> levels;
    std::vector<std::vector<int>> clauses;
    std::vector<int> decisions;
    int level;
    int flipped;
  };
  const Case cases[] = {
      // 1 @1, 2 @2, 3 @3, 4 @4: clause 0 needs level 1, clause 1 is satisfied from level 3 on.
      {"jumps over the universal decision no clause needs", {0, 1, 1, 2},
       {{1, 4}, {-2, 3, 4}}, {1, 2, 3, 4}, 1, -3},
      // No clause needs a level below the flipped decision: a plain back-jump would answer
      // true without trying the other value of 1, which makes the formula false.
      {"nothing needed below: the flip goes to level 0", {1, 2, 2},
       {{1, 2}, {1, -2}, {-1, 2, 3}}, {1, 2, 3}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p(c.levels, c.clauses);
    QbfSolver& s = p.s;
    take(p, c.decisions);
    EXPECT_EQ(s.analyze_sat_backjump(), c.level);
    EXPECT_EQ(s.dlevel(), c.level);
    EXPECT_EQ(queue_of(s), (Queue{{c.flipped, FLIPPED}}));
  }
}

TEST(AnalyzeSatBackjump, DoesNotJumpBelowAFlippedUniversalOfALaterLevel) {
  // 1 existential, 2 and 3 universal, 4 innermost. The first satisfaction flips 3 onto level 2
  // (clause 0 needs the decision 2). The second one finds 2 as latest universal decision with
  // the flipped 3 on its level: the branch 3 was settled with level 1 in place, so the flip of
  // 2 must not jump below level 1.
  Prepared p({0, 1, 1, 2}, {{2, 4}});
  QbfSolver& s = p.s;
  take(p, {1, 2, 3, 4});
  ASSERT_EQ(s.analyze_sat_backjump(), 2);
  ASSERT_EQ(queue_of(s), (Queue{{-3, FLIPPED}}));
  ASSERT_TRUE(s.deduce());
  take(p, {4});
  EXPECT_EQ(s.analyze_sat_backjump(), 1);
  EXPECT_EQ(queue_of(s), (Queue{{-2, FLIPPED}}));
}

TEST(BuildSatCube, TakesSingleTrueLiteralsThenPrefersInnermostLiterals) {
  // 1 on level 0, 2 universal on level 1, 3 and 4 innermost. Under 1, 2, 3, -4 clause 2 has
  // the single true literal 2 and clause 3 is covered by it; clauses 0 and 1 take their
  // innermost true literal although 1 is more active; clause 4 is covered by 3.
  Prepared p({0, 1, 2, 2}, {{1, 3}, {1, -4}, {-1, 2, 4}, {2, -3, 4}, {1, -2, 3}});
  QbfSolver& s = p.s;
  take(p, {1, 2, 3, -4});
  std::vector<int> cube;
  s.build_sat_cube(cube);
  std::vector<int> got;
  for (int l : cube) got.push_back(in_lit(l));
  EXPECT_EQ(got, (std::vector<int>{2, 3, -4}));
  EXPECT_EQ(s._num_assigned_in_cube, 0);
  for (int v = 1; v <= 4; ++v) EXPECT_EQ(s._vars[v].cube_mark(), 2);
}

TEST(AnalyzeSatCubeRecording, RecordsTheAssertingCubeAndAssertsItsUniversalLiteralFalse) {
  struct Case {
    const char* name;
    std::vector<int> levels;
    std::vector<std::vector<int>> clauses;
    std::vector<int> decisions;
    int level;
    std::vector<int> cube;  // stored literals
    int asserted;
  };
  const Case cases[] = {
      {"innermost existential literals are left out", {0, 1, 2, 2},
       {{1, 3}, {1, -4}, {-1, 2, 4}, {2, -3, 4}, {1, -2, 3}}, {1, 2, 3, -4}, 0, {2}, -2},
      {"an outer existential literal keeps the level it was set on", {0, 1, 2},
       {{1, -3}, {-1, 2, -3}}, {1, 2, 3}, 1, {1, 2}, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p(c.levels, c.clauses);
    QbfSolver& s = p.s;
    take(p, c.decisions);
    EXPECT_EQ(s.analyze_sat_cube_recording(), c.level);
    EXPECT_EQ(s.dlevel(), c.level);
    ASSERT_EQ(s._cubes.size(), 1u);
    EXPECT_EQ(stored(s._cubes[0]), c.cube);
    EXPECT_EQ(queue_of(s), (Queue{{c.asserted, QbfSolver::cube_code(0)}}));
    EXPECT_TRUE(s._sat_univ.empty());
    EXPECT_TRUE(s._sat_exist.empty());
    EXPECT_TRUE(s.deduce());
    EXPECT_EQ(s._vars[std::abs(c.asserted)].antecedent(), QbfSolver::cube_code(0));
    s.check_consistency(true);
  }
}

TEST(AnalyzeSatCubeRecording, SelfCheckAfterPoolGrowthSeesTheAssertedLiteralQueued) {
  // The dual of the learnt-clause case: the new cube is unit with a true watch until its
  // universal literal is queued.
  Prepared p({0, 1, 2}, {{1, -3}, {-1, 2, -3}});
  QbfSolver& s = p.s;
  take(p, {1, 2, 3});
  s._pool_enlarged = true;
  QbfSolver::_check_calls = 2002;
  EXPECT_EQ(s.analyze_sat_cube_recording(), 1);
  EXPECT_EQ(QbfSolver::_check_calls, 2003u);
  EXPECT_FALSE(s._pool_enlarged);
}

}  // namespace
