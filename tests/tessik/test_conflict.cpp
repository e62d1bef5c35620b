// Conflict analysis of tessik on small hand-made formulas whose learnt clause, backtrack level
// and asserted literal are known: firstUIP learning with universal reduction, the report of a
// recorded clause, and the naive analysis that flips the latest existential decision.
#include <gtest/gtest.h>

#include "search_fixture.h"

using namespace tessik_test;

namespace {

using Queue = std::vector<std::pair<int, int>>;

struct LearnCase {
  const char* name;
  std::vector<int> levels;
  std::vector<std::vector<int>> clauses;
  std::vector<int> decisions;  // input literals, one decision level each; the last conflicts
  int level;                   // level returned (and current afterwards)
  std::vector<int> learnt;     // stored literals of the learnt clause, storage order
  int asserted;                // literal queued with the learnt clause as antecedent
};

TEST(AnalyzeConflict, LearnsTheFirstAssertingClauseAndBackjumps) {
  const LearnCase cases[] = {
      {"two parallel implications: the decision is the only asserting point", {0, 0, 0, 0},
       {{-1, 2}, {-1, 3}, {-2, -3, 4}, {-2, -3, -4}}, {1}, 0, {-1}, -1},
      {"a universal literal above every existential literal is reduced away", {0, 1, 2},
       {{1, 2, 3}, {1, 2, -3}}, {-1, -2}, 0, {1}, 1},
      {"an asserting clause on a level opened by a universal decision is resolved further",
       {0, 1, 2, 2}, {{-2, 3}, {-1, -3, 4}, {-1, -3, -4}}, {1, 2}, 0, {-1}, -1},
      {"a false universal literal below the asserting literal sets the backtrack level",
       {0, 1, 2, 2}, {{2, -3, 4}, {2, -3, -4}}, {1, -2, 3}, 2, {2, -3}, -3},
      {"second latest existential level", {0, 0, 0, 0, 0},
       {{-1, -3, 4}, {-1, -3, -4}, {2, 5}}, {1, 2, 3}, 1, {-1, -3}, -3},
  };
  for (const LearnCase& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p(c.levels, c.clauses);
    QbfSolver& s = p.s;
    for (size_t i = 0; i + 1 < c.decisions.size(); ++i) ASSERT_TRUE(p.decide(c.decisions[i]));
    ASSERT_FALSE(p.decide(c.decisions.back()));
    int conflict = s._conflicts[0];
    ASSERT_GE(conflict, 0);
    int num_cls = (int)s._cls.size();
    int got;
    captured_stdout([&] { got = s.analyze_conflict(conflict); });
    EXPECT_EQ(got, c.level);
    EXPECT_EQ(s.dlevel(), c.level);
    ASSERT_EQ((int)s._cls.size(), num_cls + 1);
    EXPECT_EQ(s._cls[num_cls].status(), Q_CONFLICT_CL);
    EXPECT_EQ(stored(s._cls[num_cls]), c.learnt);
    EXPECT_EQ(queue_of(s), (Queue{{c.asserted, num_cls}}));
    EXPECT_TRUE(s._conflicts.empty());
    EXPECT_TRUE(s._conf_exist.empty());
    EXPECT_TRUE(s._conf_univ.empty());
    // The asserted literal propagates without conflict and the state is consistent.
    EXPECT_TRUE(s.deduce());
    s.check_consistency(true);
  }
}

TEST(AnalyzeConflict, ReportsTheRecordedClauseAndItsResolutionTrace) {
  // The conflict is on clause 1, resolved on variable 4 with clause 0; learnt clauses in the
  // trace carry a star.
  struct Case {
    const char* name;
    std::vector<int> learnt_statuses;  // clause indices given the learnt status first
    const char* trace;
  };
  const Case cases[] = {
      {"original clauses", {}, "Resolved by clauses: 1 0(4) \n\n"},
      {"learnt antecedent", {0}, "Resolved by clauses: 1 0*(4) \n\n"},
      {"learnt conflicting clause", {1}, "Resolved by clauses: 1* 0(4) \n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p({0, 1, 2, 2}, {{2, -3, 4}, {2, -3, -4}});
    QbfSolver& s = p.s;
    for (int i : c.learnt_statuses) s._cls[i].set_status(Q_CONFLICT_CL);
    ASSERT_TRUE(p.decide(1));
    ASSERT_TRUE(p.decide(-2));
    ASSERT_FALSE(p.decide(3));
    ASSERT_EQ(s._conflicts, std::vector<int>{1});
    std::string out = captured_stdout([&] { s.analyze_conflict(1); });
    EXPECT_EQ(out, std::string("New conflict clause added with 2 literals.\n"
                               "Clause 2:+U2(0)@DL:2# + -E3(2)@DL:-1#\n") +
                       c.trace);
  }
}

TEST(AnalyzeConflict, CountsTheLiteralsHandedOverBeforeLevelZeroFiltering) {
  // 1 is false at level 0; the learnt clause (-3 v 1) is stored as (-3) but the report counts
  // both literals.
  Prepared p({0, 0, 0, 0}, {{-1}, {1, -3, 4}, {1, -3, -4}});
  QbfSolver& s = p.s;
  s.zero_level_units();
  ASSERT_TRUE(s.deduce());
  ASSERT_TRUE(p.decide(2));
  ASSERT_FALSE(p.decide(3));
  std::string out;
  out = captured_stdout([&] { EXPECT_EQ(s.analyze_conflict(s._conflicts[0]), 0); });
  EXPECT_EQ(out.substr(0, out.find('\n')), "New conflict clause added with 2 literals.");
  EXPECT_EQ(stored(s._cls[3]), std::vector<int>{-3});
}

TEST(AnalyzeConflict, SelfCheckAfterPoolGrowthSeesTheAssertedLiteralQueued) {
  // After a pool growth the analysis runs the periodic self-check once the clause is stored.
  // The new clause is unit with a false watch until its literal is queued; the check must
  // come after that, or its watch rule would stop the program on a sound state.
  Prepared p({0, 1, 2, 2}, {{2, -3, 4}, {2, -3, -4}});
  QbfSolver& s = p.s;
  ASSERT_TRUE(p.decide(1));
  ASSERT_TRUE(p.decide(-2));
  ASSERT_FALSE(p.decide(3));
  s._pool_enlarged = true;
  QbfSolver::_check_calls = 2002;  // the next call performs the full check
  captured_stdout([&] { EXPECT_EQ(s.analyze_conflict(1), 2); });
  EXPECT_EQ(QbfSolver::_check_calls, 2003u);
  EXPECT_FALSE(s._pool_enlarged);
}

TEST(AnalyzeConflict, FalseWhenResolutionLeavesNoExistentialAboveLevelZero) {
  // For all 2 there is 3 with (-2 v 3) and (-2 v -3): deciding 2 conflicts, and resolving on 3
  // leaves only the universal literal.
  Prepared p({0, 1, 2}, {{-2, 3}, {-2, -3}});
  QbfSolver& s = p.s;
  ASSERT_FALSE(p.decide(2));
  int got;
  std::string out = captured_stdout([&] { got = s.analyze_conflict(s._conflicts[0]); });
  EXPECT_EQ(got, -1);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(s._conflicts.empty());
  EXPECT_TRUE(s._conf_exist.empty());
  EXPECT_TRUE(s._conf_univ.empty());
}

TEST(AnalyzeConflictNaive, FlipsTheLatestExistentialDecisionSkippingUniversalLevels) {
  struct Case {
    const char* name;
    std::vector<int> levels;
    std::vector<std::vector<int>> clauses;
    std::vector<int> decisions;
    int level;
    Queue queue;
  };
  const Case cases[] = {
      {"universal level above the existential decision is skipped", {0, 1, 2},
       {{-1, -2, 3}, {-1, -2, -3}}, {1, 2}, 0, {{-1, QIMPLICATION_ANTE_FLIPPED_DECISION}}},
      {"latest existential decision of several", {0, 0, 0},
       {{-2, -3, 1}, {-2, -3, -1}}, {3, 2}, 1, {{-2, QIMPLICATION_ANTE_FLIPPED_DECISION}}},
      {"only universal decisions: the formula is false", {1, 2}, {{-1, 2}, {-1, -2}}, {1}, -1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p(c.levels, c.clauses);
    QbfSolver& s = p.s;
    for (size_t i = 0; i + 1 < c.decisions.size(); ++i) ASSERT_TRUE(p.decide(c.decisions[i]));
    ASSERT_FALSE(p.decide(c.decisions.back()));
    size_t num_cls = s._cls.size();
    EXPECT_EQ(s.analyze_conflict_naive(), c.level);
    EXPECT_EQ(queue_of(s), c.queue);
    EXPECT_EQ(s._cls.size(), num_cls);  // nothing learnt
    EXPECT_TRUE(s._conflicts.empty());
    if (c.level >= 0) {
      EXPECT_EQ(s.dlevel(), c.level);
      EXPECT_TRUE(s.deduce());
      EXPECT_EQ(s._vars[std::abs(c.queue[0].first)].antecedent(),
                QIMPLICATION_ANTE_FLIPPED_DECISION);
    }
  }
}

TEST(AnalyzeConflictNaive, BothValuesFailingFlipTheDecisionBelow) {
  // Under 1 both values of 2 fail: the first conflict flips 2 onto level 1, the second one
  // flips 1 onto level 0.
  Prepared p({0, 0, 0, 0}, {{-1, -2, 3}, {-1, -2, -3}, {-1, 2, 4}, {-1, 2, -4}});
  QbfSolver& s = p.s;
  ASSERT_TRUE(p.decide(1));
  ASSERT_FALSE(p.decide(2));
  EXPECT_EQ(s.analyze_conflict_naive(), 1);
  EXPECT_EQ(queue_of(s), (Queue{{-2, QIMPLICATION_ANTE_FLIPPED_DECISION}}));
  ASSERT_FALSE(s.deduce());
  EXPECT_EQ(s.analyze_conflict_naive(), 0);
  EXPECT_EQ(queue_of(s), (Queue{{-1, QIMPLICATION_ANTE_FLIPPED_DECISION}}));
  EXPECT_TRUE(s.deduce());
  EXPECT_EQ(s._vars[1].dlevel(), 0);
}

}  // namespace
