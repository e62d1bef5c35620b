// Decision heuristics of tessik: the per-level orders built by the search preparation, the
// decision rule (level order, scan direction, polarity), score bumps and decay, and the two
// zero-level passes.
#include <gtest/gtest.h>

#include "search_fixture.h"

using namespace tessik_test;

namespace {

TEST(SearchPreparation, OrdersEachLevelByActivityKeepingIndexOrderOnTies) {
  struct Case {
    const char* name;
    std::vector<int> levels;
    std::vector<std::vector<int>> clauses;
    std::vector<std::vector<int>> orders;
  };
  // Activity is the larger of a variable's two literal counts, not their sum. In the third case 1
  // occurs once, and 2 occurs once in each sign, so both have activity 1 and the index decides; a
  // sum would rate 2 above 1 and give 3, 2, 1.
  const Case cases[] = {
      {"counts 3/1 against 2/2: the larger single count wins", {0, 0},
       {{1, 2}, {1, -2}, {1, 2}, {-1, -2}}, {{1, 2}}},
      {"equal activities keep increasing index", {0, 0, 0}, {{1, 2, 3}, {-1, -2, -3}}, {{1, 2, 3}}},
      {"later variable with higher activity moves first", {0, 0, 0}, {{3, 1}, {3, 2}, {3, -2}},
       {{3, 1, 2}}},
      {"levels are ordered separately", {0, 1, 1, 2}, {{2, 3, 4}, {-3, 4}, {1, 3, -4}},
       {{1}, {3, 2}, {4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p(c.levels, c.clauses);
    ASSERT_EQ(p.s._ordered_vars.size(), c.orders.size());
    for (size_t ql = 0; ql < c.orders.size(); ++ql) {
      EXPECT_EQ(p.s._ordered_vars[ql], c.orders[ql]);
      // var_score_pos leads from a variable back to its place in the order, so the two have to
      // agree once the preparation is done.
      for (size_t i = 0; i < c.orders[ql].size(); ++i)
        EXPECT_EQ(p.s._vars[c.orders[ql][i]].var_score_pos(), (int)i);
    }
  }
}

TEST(SearchPreparation, SetsLevelTypesScoresCursorAndCounters) {
  // No variable is on level 0, yet the decision cursor starts there. Variables 1 and 4 are on the
  // odd levels 1 and 3, which gives two free universals.
  Prepared p({1, 2, 2, 3}, {{1, 2, 4}, {-2, 3, 4}, {-3, -4, 2}});
  QbfSolver& s = p.s;
  EXPECT_EQ(s._max_qlevel, 3);
  // Even levels are existential (0) and odd levels universal (1). The table reaches one level past
  // _max_qlevel.
  EXPECT_EQ(s._qtypes, (std::vector<int>{0, 1, 0, 1, 0}));
  EXPECT_EQ(s._num_free_vars, 4);
  EXPECT_EQ(s._num_free_univ_vars, 2);
  EXPECT_EQ(s._num_cls_at_start, 3);
  EXPECT_EQ(s._dec_qlevel, 0);
  EXPECT_EQ(s._dec_pos, 0);
  EXPECT_EQ(s._next_score_decay, 5000);
  EXPECT_EQ(s._next_cleanup, 3000);
  for (int v = 1; v <= 4; ++v) {
    EXPECT_EQ(s._vars[v].cube_mark(), 2);
    EXPECT_EQ(s._vars[v].lit_score[0], (uint32_t)s._vars[v].lit_count[0]);
    EXPECT_EQ(s._vars[v].lit_score[1], (uint32_t)s._vars[v].lit_count[1]);
  }
}

TEST(Decide, FollowsLevelsScanDirectionsAndPolarity) {
  struct Case {
    const char* name;
    std::vector<int> levels;
    std::vector<std::vector<int>> clauses;
    std::vector<int> decisions;  // every decision until none is left, input notation
  };
  // In the first case, deciding 1 leaves -2 as the last literal of (-1 -2), so 2 is implied and
  // does not show up as a decision. In the last case 3 implies 1 through (1 -3), which leaves 2 on
  // the universal level.
  const Case cases[] = {
      {"existential level from the most active; the implied variable is not decided", {0, 0},
       {{1, 2}, {1, -2}, {1, 2}, {-1, -2}}, {1}},
      {"equal scores of both literals decide the positive literal", {0, 0, 0},
       {{1, 3}, {-1, 3}, {2, -3}}, {3, 1}},
      {"a variable that occurs only negatively is decided negative", {0, 0},
       {{-1, 2}, {-1, -2}}, {-1, 2}},
      {"universal level from the least active (activities 5, 3, 1)", {1, 1, 1, 2},
       {{1, 2, 3, 4}, {1, 2, -4}, {1, 2, 4}, {1, -4}, {1, 4}}, {3, 2, 1, 4}},
      {"outer levels first", {2, 1, 0}, {{1, 2, 3}, {-1, -2, 3}, {1, -3}}, {3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p(c.levels, c.clauses);
    std::vector<int> got;
    // A return of 0 means that nothing is left to decide; 0 is no literal in input notation, so it
    // can end the loop.
    for (int d; (d = p.next_decision()) != 0;) got.push_back(d);
    EXPECT_EQ(got, c.decisions);
    EXPECT_EQ(p.s._num_decisions, (uint32_t)c.decisions.size());
    EXPECT_EQ(p.s._dec_pos, 0);
    // Each decision opens one level, while the last call, which finds nothing, adds neither a
    // decision nor a level.
    EXPECT_EQ(p.s._dlevel, (int)c.decisions.size());
  }
}

TEST(Decide, PendingImplicationsOrNoClausesMeanNoDecision) {
  Prepared pending({0, 0}, {{1, 2}});
  pending.s.queue_implication(lit(1), 0);
  // With an entry waiting, decide returns true without choosing anything: the entry stays queued
  // for propagation and no decision is counted.
  EXPECT_TRUE(pending.s.decide());
  EXPECT_EQ(pending.s._num_decisions, 0u);
  EXPECT_EQ(pending.s._implication_queue.size(), 1u);

  Prepared empty({0, 1}, {});
  EXPECT_FALSE(empty.s.decide());
  EXPECT_EQ(empty.s._num_decisions, 0u);
}

TEST(BumpConstraintScores, MovesTheBumpedVariableToTheFrontOfItsRunOfEqualActivities) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> clauses;  // original clauses, all on level 0
    std::vector<int> learnt;
    std::vector<int> order;
    uint32_t bubble;
  };
  // In the first case all four activities are 1. Bumping 3 to 2 swaps it with the head of the run,
  // so 1 lands in the old place of 3 and 2 stays put. In the last case 3 rises to 2, level with 1
  // and 2 but behind them, then 2 rises to 3 and passes 1, a distance of 1.
  const Case cases[] = {
      {"shares activity with the two before it: swapped to the first, distance 2",
       {{1, 2, 3}, {4, -3}}, {3}, {3, 2, 1, 4}, 2},
      {"the lower-scored literal of a variable moves nothing", {{1, 2}, {2}}, {-2}, {2, 1}, 0},
      {"already first of its run", {{1, 2}, {1}}, {1}, {1, 2}, 0},
      {"stops behind a more active variable", {{1, 2, 3}, {1}, {2}}, {3, 2},
       {2, 1, 3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> levels(4, 0);
    Prepared p(levels, c.clauses);
    QbfSolver& s = p.s;
    // Store the learnt constraint directly and bump it as a learnt clause would be.
    std::vector<int> ls;
    for (int k : c.learnt) ls.push_back(lit(k));
    int idx = s.add_clause(ls.data(), (int)ls.size(), Q_CONFLICT_CL);
    s.bump_constraint_scores(idx, true);
    std::vector<int> order = s._ordered_vars[0];
    // Each case has four variables on level 0; the cut drops the trailing ones that the expected
    // order does not list.
    order.resize(c.order.size());
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(s._total_bubble_move, c.bubble);
    s.check_ordered_vars(0);
  }
}

TEST(DecayScores, HalvesScoresAndActivitiesAndKeepsTheOrder) {
  Prepared p({0, 0, 0}, {{1, 2, 3}, {1, 2}, {1, -3}, {-2, 3}});
  QbfSolver& s = p.s;
  // An odd value shows that halving rounds down: 7 becomes 3.
  s._cls[1].set_activity(7);
  std::vector<int> before = s._ordered_vars[0];
  s.decay_scores();
  EXPECT_EQ(s._vars[1].lit_score[0], 1u);   // 3 -> 1
  EXPECT_EQ(s._vars[2].lit_score[0], 1u);   // 2 -> 1
  EXPECT_EQ(s._vars[3].lit_score[1], 0u);   // 1 -> 0
  EXPECT_EQ(s._cls[1].activity(), 3);
  // The activities 3, 2, 2 become 1, 1, 1. Halving with rounding down can create ties but cannot
  // reverse two values, so the order stays valid without moving a variable.
  EXPECT_EQ(s._ordered_vars[0], before);
  s.check_ordered_vars(0);
}

TEST(OrderInvariantsDeathTest, APlantedFaultInAnOrderStopsTheProgram) {
  struct Case {
    const char* name;
    void (*plant)(QbfSolver&);
    const char* report;
  };
  // The activities are 3, 2 and 1. Adding 5 to the second makes it 7, which stays above the first
  // after halving too (3 against 1), so the fault is not lost in the decay.
  const Case cases[] = {
      {"wrong position", [](QbfSolver& s) { s._vars[s._ordered_vars[0][0]].set_var_score_pos(1); },
       "var_score_pos\\(\\) == \\(int\\)i"},
      {"increasing activity", [](QbfSolver& s) { s._vars[s._ordered_vars[0][1]].lit_score[0] += 5; },
       "activity\\(\\) <= variable"},
      {"wrong level", [](QbfSolver& s) { s._vars[s._ordered_vars[0][1]].set_qlevel(1); },
       "qlevel\\(\\) == ql"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The statement runs in a child process, so the damaged solver is built and used there. The
    // report is matched as a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(
        {
          Prepared p({0, 0, 0}, {{1, 2, 3}, {1, 2}, {1}});
          c.plant(p.s);
          p.s.decay_scores();
        },
        c.report);
  }
}

TEST(ZeroLevelUnits, QueuesUnitClausesAndMarksThemSatisfied) {
  // Variable 1 universal on level 1, 2 and 3 existential on level 2, 4 free.
  Prepared p({1, 2, 2, 0}, {{4}, {1, 2}, {2, 3}, {-3}});
  QbfSolver& s = p.s;
  EXPECT_EQ(s.zero_level_units(), RESULT_UNDETERMINED);
  // The second number of a pair is the index of the unit clause, which becomes the antecedent.
  // Clause (2 3) is absent although -3 would make it unit: the units are queued here but not yet
  // propagated.
  EXPECT_EQ(queue_of(s), (std::vector<std::pair<int, int>>{{4, 0}, {-3, 3}}));
  EXPECT_EQ(s._cls[0].status(), Q_SAT_CL);
  EXPECT_EQ(s._cls[1].status(), Q_ORIG_CL);  // a universal literal before its existential
  EXPECT_EQ(s._cls[3].status(), Q_SAT_CL);
}

TEST(ZeroLevelUnits, AllUniversalClauseAnswersFalse) {
  // Capturing stderr before the solver is built shows that the preparation writes nothing there;
  // the later message comes from zero_level_units.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  Prepared p({1, 1, 2}, {{1, 3}, {-1, 2}});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "All universal clause added, QBF is false\n");
  EXPECT_EQ(p.s.zero_level_units(), RESULT_UNSAT);
  EXPECT_EQ(p.s._status, RESULT_UNSAT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "All universal clause found, Q-CNF unsatisfiable!\n");
}

TEST(ZeroLevelPures, SetsPureLiteralsByTypeAndPropagates) {
  struct Case {
    const char* name;
    std::vector<int> levels;
    std::vector<std::vector<int>> clauses;
    int result;
    std::vector<int> values;  // per variable 1..n: 0, 1 or 2 (unassigned)
    int free_vars;
  };
  // A pure universal is set against its literal, since a true one would only help to satisfy
  // clauses. With (1 2 3) and (1 -2 3), 1 becomes 0 and 3 becomes 1, which satisfies both clauses,
  // but 2 is still free and the answer stays undetermined.
  const Case cases[] = {
      {"pure existential true, pure universal with its literal false", {1, 2, 2}, {{1, 3}},
       RESULT_SAT, {0, 2, 1}, 0},
      {"negative pure existential false, negative pure universal true", {1, 2, 2}, {{-1, -3}},
       RESULT_SAT, {1, 2, 0}, 0},
      {"one variable left in both signs", {1, 2, 2}, {{1, 2, 3}, {1, -2, 3}}, RESULT_UNDETERMINED,
       {0, 2, 1}, 1},
      {"both signs: nothing set, search needed", {0, 0}, {{1, 2}, {-1, -2}}, RESULT_UNDETERMINED,
       {2, 2}, 2},
      {"a variable in no clause is not counted free", {0, 0, 0}, {{1, 2}, {-1, -2}},
       RESULT_UNDETERMINED, {2, 2, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p(c.levels, c.clauses);
    // The passes run in this order: units are queued first, then the pure literals are set and
    // everything is propagated.
    ASSERT_EQ(p.s.zero_level_units(), RESULT_UNDETERMINED);
    EXPECT_EQ(p.s.zero_level_pures(), c.result);
    for (size_t v = 1; v <= c.values.size(); ++v) EXPECT_EQ(p.s._vars[v].value(), c.values[v - 1]);
    EXPECT_EQ(p.s._num_free_vars, c.free_vars);
  }
}

TEST(ZeroLevelPures, ContradictoryUnitsGiveFalseWithoutSearch) {
  Prepared p({0}, {{1}, {-1}});
  // Queuing 1 and -1 reveals no contradiction yet; it appears when the second pass propagates the
  // queue.
  EXPECT_EQ(p.s.zero_level_units(), RESULT_UNDETERMINED);
  EXPECT_EQ(p.s.zero_level_pures(), RESULT_UNSAT);
  EXPECT_EQ(p.s._num_decisions, 0u);
}

}  // namespace
