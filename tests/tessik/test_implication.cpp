// Propagation of tessik: watches placed on new constraints, watch moves and implications after
// each assignment, conflicting clauses and satisfied cubes, deduce, and a generator-driven
// check that propagation is complete and keeps every invariant of the self-check.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "solver_fixture.h"

using namespace tessik_test;

namespace {

using Queue = std::vector<std::pair<int, int>>;

// ----- watches of new constraints -----

TEST(OriginalClauseWatches, PlacedOnTheLastExistentialsOrTheLastExistentialAndUniversal) {
  struct Case {
    const char* name;
    std::vector<int> levels;
    std::vector<int> clause;
    std::vector<int> stored, watched;
  };
  // In the third case the universal 3 lies between the existentials 2 and 4 and is passed over,
  // because two existentials are available. A universal is watched when the clause has a single
  // existential.
  const Case cases[] = {
      {"universal above the existential is reduced away, unit unwatched", {0, 1}, {1, 2}, {1}, {}},
      {"one existential pairs with the universal just before it", {1, 2, 3}, {1, 2, 3}, {1, 2}, {1, 2}},
      {"two highest existentials", {0, 0, 1, 2}, {1, 2, 3, 4}, {1, 2, 3, 4}, {2, 4}},
      {"several universals, last one watched", {1, 1, 2}, {-1, -2, 3}, {-1, -2, 3}, {-2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> ls;
    for (int k : c.clause) ls.push_back(lit(k));
    QbfSolver t;
    make_prefix(t, c.levels);
    int i = t.add_orig_clause(ls);
    ASSERT_EQ(i, 0);
    EXPECT_EQ(stored(t.clause(0)), c.stored);
    EXPECT_EQ(watched(t.clause(0)), c.watched);
    for (int w : c.watched) {
      // The watch lists of a variable are split by sign: index 0 for the positive literal, 1 for
      // the negative one.
      const std::vector<QLit*>& list = t._vars[std::abs(w)].clause_watches[w < 0];
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0]->s_var(), lit(w));
    }
    t.check_consistency(true);
  }
}

TEST(OriginalClauseWatchesDeathTest, OnlyBeforeSolving) {
  QbfSolver s;
  make_prefix(s, {0, 0});
  // Setting the flag by hand is enough to trigger the assertion; no search has to run.
  s._started = true;
  EXPECT_DEATH(s.add_orig_clause(lits({1, 2})), "\"!_started\"");
}

// ----- assignments, one step at a time -----

struct Step {
  int var, value;          // assignment made by set_var_value at the current level
  bool result;             // what set_var_value returns
  std::vector<std::vector<int>> watched;  // watched literals of every clause afterwards
  Queue queue;             // implication queue afterwards (input notation, antecedent)
  std::vector<int> conflicts;
};

struct Scenario {
  const char* name;
  std::vector<int> levels;
  std::vector<std::vector<int>> clauses;
  std::vector<Step> steps;
};

TEST(Assignment, WatchesImplicationsAndConflictsAfterEachStep) {
  // A clause with no true literal and no free existential is a conflict even if a universal is
  // unassigned, since that universal can still be set false. So in the third scenario, with 2 and
  // 3 false, clause (1 2 3) is conflicting, not unit on 1. In the last scenario clause 0 conflicts
  // on 2, the scan stops, and clause 1 does not get to queue 3.
  const Scenario scenarios[] = {
      {"falsified universal makes the clause unit",
       {1, 2, 3},
       {{1, 2, 3}},  // stored as (1 2)
       {{1, 0, true, {{1, 2}}, {{2, 0}}, {}}}},
      {"universal watch moves to the earlier universal, then unit",
       {1, 1, 2},
       {{1, 2, 3}},
       {{2, 0, true, {{1, 3}}, {}, {}}, {1, 0, true, {{1, 3}}, {{3, 0}}, {}}}},
      {"existential watch moves to a universal before the other watch, then conflict, not unit",
       {1, 2, 2},
       {{1, 2, 3}},
       {{2, 0, true, {{1, 3}}, {}, {}}, {3, 0, false, {{1, 3}}, {}, {0}}}},
      {"existential watch moves to a free existential",
       {0, 0, 0},
       {{1, 2, 3}},
       {{3, 0, true, {{1, 2}}, {}, {}}, {2, 1, true, {{1, 2}}, {}, {}}}},
      {"a true literal keeps the watches",
       {0, 0, 0},
       {{1, 2, 3}},
       {{1, 1, true, {{2, 3}}, {}, {}}, {3, 0, true, {{2, 3}}, {}, {}}}},
      {"two clauses share a watched literal",
       {0, 0, 0},
       {{-1, 2}, {-1, 3}},
       {{1, 1, true, {{-1, 2}, {-1, 3}}, {{2, 0}, {3, 1}}, {}}}},
      {"a literal and its complement in one clause: the true one finishes it",
       {0, 0},
       {{1, 2}, {1, 2, -2}},  // a tautology, as the QCNF reader keeps it
       {{2, 0, true, {{1, 2}, {2, -2}}, {{1, 0}}, {}}}},
      {"conflict stops the scan of the rest of the list",
       {1, 2, 2},
       {{1, 2}, {2, 3}},
       {{2, 0, false, {{1, 2}, {2, 3}}, {}, {0}}}},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    QbfSolver s;
    make_prefix(s, sc.levels);
    for (const std::vector<int>& c : sc.clauses) {
      std::vector<int> ls;
      for (int k : c) ls.push_back(lit(k));
      ASSERT_GE(s.add_orig_clause(ls), 0);
    }
    // The clauses go in first, because add_orig_clause refuses to run once _started is set.
    start(s);
    int n = 0;
    for (const Step& st : sc.steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      // This call updates watches and may fill the queue or the conflict list, but it does not
      // process the queue, so the effect of one assignment can be seen alone. Antecedent and level
      // are passed through to the variable and checked below.
      EXPECT_EQ(s.set_var_value(st.var, st.value, QIMPLICATION_ANTE_FREE_DECISION, 0), st.result);
      for (size_t i = 0; i < st.watched.size(); ++i) EXPECT_EQ(watched(s.clause((int)i)), st.watched[i]) << "clause " << i;
      EXPECT_EQ(queue_of(s), st.queue);
      EXPECT_EQ(s._conflicts, st.conflicts);
      EXPECT_EQ(s._vars[st.var].value(), st.value);
      EXPECT_EQ(s._vars[st.var].antecedent(), QIMPLICATION_ANTE_FREE_DECISION);
      EXPECT_EQ(s._vars[st.var].dlevel(), 0);
    }
  }
}

TEST(Assignment, CountersForImplicationsSeeksAndMoves) {
  QbfSolver s;
  make_prefix(s, {1, 1, 2});
  s.add_orig_clause(lits({1, 2, 3}));  // watched on 2 and 3
  start(s);
  // 2 false: scan from 2 meets 3 (first element), the terminator (1 seek), then 1 beside the
  // watch (1 seek), which takes the watch.
  s.set_var_value(2, 0, QIMPLICATION_ANTE_FREE_DECISION, 0);
  // The element a scan reads first is not counted. The second scan reads 2 first and then counts
  // three elements, which takes the total from 2 to 5.
  EXPECT_EQ(s._num_clause_watch_seeks, 2u);
  EXPECT_EQ(s._num_clause_watch_moves, 1u);
  // 1 false: scan from 1 meets 2, 3, the terminator and the preceding terminator.
  s.set_var_value(1, 0, QIMPLICATION_ANTE_FREE_DECISION, 0);
  EXPECT_EQ(s._num_clause_watch_seeks, 5u);
  EXPECT_EQ(s._num_clause_watch_moves, 1u);
  EXPECT_EQ(s._num_clause_other_watch_moves, 0u);
  // Implications are counted when deduce assigns them, not when a clause puts them in the queue.
  EXPECT_EQ(s._num_clause_implications, 0u);  // queued, not yet assigned
  EXPECT_TRUE(s.deduce());
  EXPECT_EQ(s._num_clause_implications, 1u);
  EXPECT_EQ(s._vars[3].antecedent(), 0);
  EXPECT_EQ(s._vars[3].value(), 1);
  EXPECT_EQ(s._num_free_vars, 0);
  EXPECT_EQ(s._num_free_univ_vars, 0);
  // The stack keeps the order of assignment within a level, and asgn_stack_pos is the index in it,
  // so the implied literal 3 is at position 2.
  EXPECT_EQ(s._assignment_stack[0], (std::vector<int>{lit(-2), lit(-1), lit(3)}));
  EXPECT_EQ(s._vars[3].asgn_stack_pos(), 2);
  s.check_consistency(true);
}

// The main-type procedure moving both watches: the falsified existential watch finds two free
// existential literals before the universal other watch.
TEST(Assignment, OtherWatchMoveToTwoExistentialsBeforeAUniversalWatch) {
  // The universal 4 must not stay watched beside 3. If 1 and 2 became false later, the clause
  // would be unit on 3, as 4 is on a higher level than 3, and no watch would have been touched to
  // notice it.
  QbfSolver s;
  make_prefix(s, {0, 0, 0, 1, 2});
  // Stored (1 2 3 4 5); watch 4 (universal) and 5 by hand, a state the scheme allows.
  s.add_clause(lits({1, 2, 3, 4, 5}).data(), 5, Q_ORIG_CL);
  s.watch_literal(&s.clause(0).literal(3), true);
  s.watch_literal(&s.clause(0).literal(4), true);
  start(s);
  EXPECT_TRUE(s.set_var_value(5, 0, QIMPLICATION_ANTE_FREE_DECISION, 0));
  EXPECT_EQ(watched(s.clause(0)), (std::vector<int>{2, 3}));
  EXPECT_EQ(s._num_clause_other_watch_moves, 1u);
  EXPECT_EQ(s._num_clause_watch_moves, 1u);
  EXPECT_TRUE(s._vars[4].clause_watches[0].empty());
  EXPECT_TRUE(s._vars[5].clause_watches[0].empty());
  EXPECT_TRUE(s.implication_queue_empty());
  s.check_consistency(true);
}

// ----- cubes -----

// A cube stored by hand and watched on the given positions.
int add_watched_cube(QbfSolver& s, std::vector<int> cube, std::vector<int> positions) {
  std::vector<int> ls;
  for (int k : cube) ls.push_back(lit(k));
  int c = s.add_cube(ls.data(), (int)ls.size());
  // Positions index the cube as stored, counted from 0. The false argument selects the cube watch
  // lists.
  for (int p : positions) s.watch_literal(&s.cube(c).literal(p), false);
  return c;
}

TEST(CubeAssignment, TrueUniversalsSatisfyTheCubeAndAnExistentialMakesItUnit) {
  {
    // When 2 becomes true, no other free universal remains beside 3, so the watch goes to the
    // existential 1. When 3 is true too, the cube is satisfied with 1 still unassigned, and
    // set_var_value returns false as it does for a conflicting clause.
    SCOPED_TRACE("satisfied with an existential literal unassigned");
    QbfSolver s;
    make_prefix(s, {0, 1, 1});
    add_watched_cube(s, {1, 2, 3}, {1, 2});
    start(s);
    EXPECT_TRUE(s.set_var_value(2, 1, QIMPLICATION_ANTE_FREE_DECISION, 0));
    EXPECT_EQ(watched(s.cube(0)), (std::vector<int>{1, 3}));  // moved to the existential
    EXPECT_FALSE(s.set_var_value(3, 1, QIMPLICATION_ANTE_FREE_DECISION, 0));
    // Clauses and cubes share the conflict list: clauses appear as their index, from 0 up, and
    // cubes as negative codes. Cube 0 has code -7.
    EXPECT_EQ(s._conflicts, (std::vector<int>{-7}));
    EXPECT_TRUE(s.is_satisfied_cube(0));
    EXPECT_EQ(s._num_cube_watch_moves, 1u);
  }
  {
    // A cube is the mirror image of a clause: true literals drop out, and the last free universal
    // is implied false. With 1 false, -1 is true and 2 is left, so -2 is queued.
    SCOPED_TRACE("true existential leaves the universal implied false");
    QbfSolver s;
    make_prefix(s, {0, 1});
    add_watched_cube(s, {-1, 2}, {0, 1});
    start(s);
    EXPECT_TRUE(s.set_var_value(1, 0, QIMPLICATION_ANTE_FREE_DECISION, 0));
    EXPECT_EQ(queue_of(s), (Queue{{-2, -7}}));
    EXPECT_TRUE(s.deduce());
    EXPECT_EQ(s._vars[2].value(), 0);
    EXPECT_EQ(s._vars[2].antecedent(), -7);
    EXPECT_EQ(s._num_cube_implications, 1u);
    s.check_consistency(true);
  }
  {
    SCOPED_TRACE("a false literal finishes the cube");
    // Literal 1 is not watched, so its assignment does not visit the cube. The visit comes with 2,
    // finds the false literal 1 and leaves the watch on 2, although 2 is now true.
    QbfSolver s;
    make_prefix(s, {0, 1, 1});
    add_watched_cube(s, {1, 2, 3}, {1, 2});
    start(s);
    EXPECT_TRUE(s.set_var_value(1, 0, QIMPLICATION_ANTE_FREE_DECISION, 0));
    EXPECT_TRUE(s.set_var_value(2, 1, QIMPLICATION_ANTE_FREE_DECISION, 0));
    EXPECT_EQ(watched(s.cube(0)), (std::vector<int>{2, 3}));
    EXPECT_TRUE(s.implication_queue_empty());
    EXPECT_TRUE(s._conflicts.empty());
  }
}

TEST(Satisfaction, ConflictingClausesAndSatisfiedCubes) {
  struct Case {
    const char* name;
    std::vector<int> values;  // value of variables 1..3 (2 = unassigned)
    bool conflicting;         // of the clause (u1 e2 e3)
    bool satisfied;           // of the cube (e1 u2 u3), levels as below
  };
  // One set of values is applied to both formulas. A clause conflicts when it has no true literal
  // and no free existential; a cube is satisfied when it has no false literal and no free
  // universal. Hence {2, 0, 0} conflicts and {2, 1, 1} satisfies with variable 1 open.
  const Case cases[] = {
      {"all false", {0, 0, 0}, true, false},
      {"universal unassigned", {2, 0, 0}, true, false},
      {"existential unassigned", {0, 2, 0}, false, false},
      {"universal true", {1, 0, 0}, false, false},
      {"cube universals true, existential unassigned", {2, 1, 1}, false, true},
      {"cube existential false", {0, 1, 1}, false, false},
      {"all true", {1, 1, 1}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QbfSolver s;
    make_prefix(s, {1, 2, 2});
    s.add_clause(lits({1, 2, 3}).data(), 3, Q_ORIG_CL);
    QbfSolver t;
    make_prefix(t, {0, 1, 1});
    t.add_cube(lits({1, 2, 3}).data(), 3);
    for (int v = 1; v <= 3; ++v) {
      // The values are written directly, without set_var_value, so the two predicates are tested
      // on the literal values alone, with no help from watches or the queue.
      s._vars[v].set_value(c.values[v - 1]);
      t._vars[v].set_value(c.values[v - 1]);
    }
    EXPECT_EQ(s.is_conflicting_clause(0), c.conflicting);
    EXPECT_EQ(t.is_satisfied_cube(0), c.satisfied);
  }
}

// ----- deduce -----

// The cube (-4 2) of the prefix {0, 1, 2, 0}, watched on both literals.
void add_watched_cube_for_deduce(QbfSolver& s) {
  // Variable 4 is existential and 2 universal. Making 4 false turns -4 true and leaves 2 as the
  // last literal, so the cube implies -2.
  int c = s.add_cube(lits({-4, 2}).data(), 2);
  s.watch_literal(&s.cube(c).literal(0), false);
  s.watch_literal(&s.cube(c).literal(1), false);
}

TEST(Deduce, ShorterConstraintBecomesTheAntecedentAboveLevelZeroOnly) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> clauses;
    bool open_levels;
    int antecedent;
  };
  // Both clauses become unit on 4 with the same assignment and queue it twice. The second entry
  // does not assign again; it can just replace the antecedent, when its clause is strictly shorter
  // (two literals against three) and the level is above 0.
  const Case cases[] = {
      {"shorter second wins above level 0", {{-1, -2, 4}, {-2, 4}}, true, 1},
      {"first stays at level 0", {{-1, -2, 4}, {-2, 4}}, false, 0},
      {"first stays on a tie", {{-1, -2, 4}, {-3, -2, 4}}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QbfSolver s;
    make_prefix(s, {0, 0, 0, 0});
    for (const auto& cl : c.clauses) {
      std::vector<int> ls;
      for (int k : cl) ls.push_back(lit(k));
      s.add_orig_clause(ls);
    }
    start(s);
    // Variable 2 comes last because -2 is in both clauses; with 1 and 3 already true, neither
    // clause can imply 4 before the other.
    for (int v : {1, 3, 2}) {
      if (c.open_levels) {
        ASSERT_TRUE(decide_lit(s, v));
      } else {
        // Queuing the literal and calling deduce without opening a level keeps everything at level
        // 0.
        s.queue_implication(lit(v), QIMPLICATION_ANTE_FREE_DECISION);
        ASSERT_TRUE(s.deduce());
      }
    }
    EXPECT_EQ(s._vars[4].value(), 1);
    EXPECT_EQ(s._vars[4].antecedent(), c.antecedent);
    EXPECT_EQ(s._vars[4].dlevel(), c.open_levels ? 3 : 0);
    // Queued twice but assigned once, 4 counts as one implication.
    EXPECT_EQ(s._num_clause_implications, 1u);
    s.check_consistency(true);
  }
}

TEST(Deduce, ConflictFoundByPropagationIsReportedButNotCounted) {
  QbfSolver s;
  make_prefix(s, {1, 2, 2});
  s.add_orig_clause(lits({1, 2, 3}));
  start(s);
  ASSERT_TRUE(decide_lit(s, -2));
  // After -2, clause 0 still has 3 as a free existential. Making 3 false leaves just the universal
  // 1, so the conflict is found while watches are updated, not by two opposite queue entries, and
  // the counter stays at 0.
  EXPECT_FALSE(decide_lit(s, -3));
  EXPECT_EQ(s._conflicts, (std::vector<int>{0}));
  EXPECT_TRUE(s.implication_queue_empty());
  EXPECT_EQ(s._num_clause_conflicts, 0u);
  EXPECT_FALSE(s.deduce());  // stays reported until the analysis empties the list
}

TEST(Deduce, OppositeImplicationsCountOneConflict) {
  struct Case { const char* name; int status; };
  const Case cases[] = {{"original unit clauses", Q_ORIG_CL}, {"units settled at level 0", Q_SAT_CL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QbfSolver s;
    make_prefix(s, {0});
    s.add_orig_clause(lits({1}));
    s.add_orig_clause(lits({-1}));
    // The second case gives the units the satisfied status that zero_level_units sets; a clause
    // marked this way must still be accepted as the reason for a conflict.
    s.clause(0).set_status(c.status);
    s.clause(1).set_status(c.status);
    start(s);
    // The first entry assigns 1, the second contradicts it and makes clause 1 the conflict, and
    // the rest of the queue is discarded, so the third entry adds nothing.
    s.queue_implication(lit(1), 0);
    s.queue_implication(lit(-1), 1);
    s.queue_implication(lit(1), 0);
    EXPECT_FALSE(s.deduce());
    EXPECT_EQ(s._conflicts, (std::vector<int>{1}));
    EXPECT_EQ(s._num_clause_conflicts, 1u);
    EXPECT_EQ(s._num_cube_conflicts, 0u);
    EXPECT_TRUE(s.implication_queue_empty());
  }
}

// A clause becomes unit on 1 while a cube implication that satisfies it through the universal
// literal -2 waits before it in the queue. Assigning 1 from the satisfied clause would leave an
// antecedent that is no reason (the self-check and conflict analysis reject it); it is dropped.
TEST(Deduce, ImplicationFromAConstraintFinishedMeanwhileIsDropped) {
  QbfSolver s;
  make_prefix(s, {0, 1, 2, 0});
  s.add_orig_clause(lits({1, -2, 3}));  // watched on 1 and 3
  add_watched_cube_for_deduce(s);
  start(s);
  // Assigning -4 lets the cube queue -2 behind -3. Assigning -3 then makes the clause unit on 1,
  // since the free universal -2 is on a higher level than 1, and queues 1 last. By the time 1 is
  // taken, -2 is true and has satisfied the clause.
  s.queue_implication(lit(-4), QIMPLICATION_ANTE_FREE_DECISION);
  s.queue_implication(lit(-3), QIMPLICATION_ANTE_FREE_DECISION);
  EXPECT_TRUE(s.deduce());
  EXPECT_EQ(s._vars[2].value(), 0);
  EXPECT_EQ(s._vars[2].antecedent(), -7);
  // Dropping the entry leaves the variable unassigned and uncounted, rather than assigned for
  // another reason.
  EXPECT_EQ(s._vars[1].value(), UNKNOWN);
  EXPECT_EQ(s._num_clause_implications, 0u);
  s.check_consistency(true);
}

TEST(Deduce, PureLiteralsAreNeverConflicts) {
  QbfSolver s;
  make_prefix(s, {0, 0});
  start(s);
  // The first entry sets the value. The opposite one that follows is discarded without a conflict,
  // and so the value stays 1.
  s.queue_implication(lit(1), QIMPLICATION_ANTE_PURE_LITERAL);
  s.queue_implication(lit(-1), QIMPLICATION_ANTE_PURE_LITERAL);
  s.queue_implication(lit(1), QIMPLICATION_ANTE_PURE_LITERAL);
  EXPECT_TRUE(s.deduce());
  EXPECT_EQ(s._vars[1].value(), 1);
  EXPECT_EQ(s._vars[1].antecedent(), QIMPLICATION_ANTE_PURE_LITERAL);
  EXPECT_TRUE(s._conflicts.empty());
}

TEST(DeduceDeathTest, FalseImplicationOfANonConflictingClauseIsReported) {
  QbfSolver s;
  make_prefix(s, {0, 0, 0});
  s.add_orig_clause(lits({1, 2, 3}));
  start(s);
  // This makes 1 false with its clause still open, so the entry for 1 queued next contradicts the
  // value but has no conflicting clause behind it. Deduce checks that clause before it records a
  // conflict.
  s.queue_implication(lit(-1), QIMPLICATION_ANTE_FREE_DECISION);
  ASSERT_TRUE(s.deduce());
  s.queue_implication(lit(1), 0);  // clause 0 still has 2 and 3 free
  EXPECT_DEATH(s.deduce(), "Assertion \"is_conflicting_clause\\(idx\\)\" failed: File \"qbf_implication.cpp\"");
}

TEST(UnwatchLiteral, RemovesThePointerAndAlwaysClearsTheBit) {
  QbfSolver s;
  make_prefix(s, {0, 0, 0});
  s.add_orig_clause(lits({1, 2}));
  s.add_orig_clause(lits({2, 3}));
  s.add_orig_clause(lits({-3, 2}));
  QLit* w0 = &s.clause(0).literal(1);
  // The third clause is stored with 2 first, so position 0 is its literal of variable 2. All three
  // clauses thus share one watch list.
  QLit* w2 = &s.clause(2).literal(0);
  ASSERT_EQ(s._vars[2].clause_watches[0].size(), 3u);
  s.unwatch_literal(w0, true);
  EXPECT_FALSE(w0->is_watched());
  EXPECT_EQ(s._vars[2].clause_watches[0].size(), 2u);
  for (QLit* p : s._vars[2].clause_watches[0]) EXPECT_NE(p, w0);
  // The bit is set again by hand without listing the pointer, to reach the state where bit and
  // list disagree.
  w0->set_watched();
  s.unwatch_literal(w0, true);  // not listed any more: only the bit changes
  EXPECT_FALSE(w0->is_watched());
  EXPECT_EQ(s._vars[2].clause_watches[0].size(), 2u);
  EXPECT_TRUE(w2->is_watched());
}

// ----- learnt constraints -----

TEST(LearntClause, WatchesTheFreeExistentialAndTheLatestFalseLiteral) {
  QbfSolver s;
  make_prefix(s, {0, 1, 2, 2});
  start(s);
  // Storing a learnt constraint bumps its variables, which may move them in the level orders, so
  // the orders have to be built beforehand.
  build_orders(s);
  ASSERT_TRUE(decide_lit(s, -1));  // level 1
  ASSERT_TRUE(decide_lit(s, -2));  // level 2
  ASSERT_TRUE(decide_lit(s, -4));  // level 3
  int c = s.add_conflict_clause(lits({1, 2, 3, 4}));
  ASSERT_EQ(c, 0);
  EXPECT_EQ(s.clause(0).status(), Q_CONFLICT_CL);
  // The free literal 3 pairs with 4, assigned on level 3, the latest of the false literals.
  // Backtracking frees the latest assignments first, so this watch is not left false while another
  // literal of the clause becomes free again.
  EXPECT_EQ(watched(s.clause(0)), (std::vector<int>{3, 4}));
  EXPECT_EQ(s._vars[3].lit_score[0], 1u);  // bumped
  // The bump covers the universal literals of the clause as well as the existential ones.
  EXPECT_EQ(s._vars[2].lit_score[0], 1u);
  // The asserted literal goes through the queue, as the analysis hands it on.
  s.queue_implication(lit(3), c);
  EXPECT_TRUE(s.deduce());
  EXPECT_EQ(s._vars[3].antecedent(), c);
  s.check_consistency(true);
  // Only existential false literals may pair with the watch once it is placed.
  QbfSolver t;
  make_prefix(t, {0, 1, 2, 2});
  start(t);
  build_orders(t);
  ASSERT_TRUE(decide_lit(t, -4));  // level 1
  ASSERT_TRUE(decide_lit(t, -2));  // level 2: universal, later than 4 but after the free literal
  ASSERT_TRUE(decide_lit(t, -1));  // level 3
  // (1 2 3 4): 1 is the latest false literal before the free 3; after it 4 (level 1) is older.
  int d = t.add_conflict_clause(lits({1, 2, 3, 4}));
  EXPECT_EQ(watched(t.clause(d)), (std::vector<int>{1, 3}));
}

TEST(LearntClauseDeathTest, BrokenShapesAreReported) {
  struct Case { const char* name; std::vector<int> decisions; std::vector<int> clause; const char* text; };
  // The variables alternate from existential 1 to existential 5, one per level. In the last case 3
  // is free and the watch goes to 5, assigned on level 1; the universal 4 follows 3 in the clause
  // and was assigned on level 2, later than that watch, which breaks the required order.
  const Case cases[] = {
      {"true literal", {1}, {1, 3}, "\"litval != 1\""},
      {"two free existentials", {-1}, {1, 3, 5}, "\"nwatched == 1\""},
      {"free universal before the free existential", {-1}, {1, 2, 3}, "\"nwatched == 1\""},
      {"universal after the free existential assigned later than the watch", {-5, -4}, {3, 4, 5},
       "\"max_univ_dl <= max_dl\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QbfSolver s;
    make_prefix(s, {0, 1, 2, 3, 4});
    start(s);
    build_orders(s);
    for (int k : c.decisions) ASSERT_TRUE(decide_lit(s, k));
    std::vector<int> ls;
    for (int k : c.clause) ls.push_back(lit(k));
    // The decisions are made outside the death statement, so a failure in them is reported as an
    // ordinary test failure and not taken for the expected assertion.
    EXPECT_DEATH(s.add_conflict_clause(ls), c.text);
  }
}

TEST(LearntCube, WatchesTheFreeUniversalAndTheLatestTrueLiteral) {
  QbfSolver s;
  make_prefix(s, {0, 1, 2, 3});
  start(s);
  build_orders(s);
  ASSERT_TRUE(decide_lit(s, 1));  // level 1
  ASSERT_TRUE(decide_lit(s, 3));  // level 2
  int c = s.add_sat_cube(lits({1, 3, 4}));  // 4 universal, free
  ASSERT_EQ(c, 0);
  EXPECT_EQ(stored(s.cube(0)), (std::vector<int>{1, 3, 4}));
  // The latest true literal plays the part that the latest false one plays in a clause: 3 was
  // assigned on level 2 and 1 on level 1, so 3 is watched beside the free 4.
  EXPECT_EQ(watched(s.cube(0)), (std::vector<int>{3, 4}));
  EXPECT_EQ(s._vars[4].lit_score[0], 1u);
  // The cube implies the complement of its free universal. The queue takes the cube's code, not
  // the index returned by add_sat_cube, because index 0 would name a clause.
  s.queue_implication(lit(-4), QbfSolver::cube_code(c));
  EXPECT_TRUE(s.deduce());
  EXPECT_EQ(s._vars[4].value(), 0);
  EXPECT_EQ(s._vars[4].antecedent(), -7);
  s.check_consistency(true);
}

TEST(LearntCubeDeathTest, FalseLiteralIsReported) {
  QbfSolver s;
  make_prefix(s, {0, 1, 2, 3});
  start(s);
  build_orders(s);
  // With 1 false the cube can no longer be satisfied, so it cannot imply anything about 4.
  ASSERT_TRUE(decide_lit(s, -1));
  EXPECT_DEATH(s.add_sat_cube(lits({1, 4})), "\"litval != 0\"");
}

// ----- generator-driven: propagation is complete and keeps the self-check happy -----

// After deduce returns true no clause is conflicting or unit and no cube is satisfied or unit;
// after it returns false the first entry of _conflicts really is conflicting (satisfied).
struct Oracle {
  QbfSolver& s;
  int value(const QLit& q) { return s.litelem_value(q); }
  // Clause (cube when !is_clause): 0 nothing, 1 unit, 2 terminal.
  int state(const QClause& c, bool is_clause) {
    // One procedure serves both kinds by swapping roles: existentials matter in clauses and a true
    // literal finishes them, while universals matter in cubes and a false literal does.
    const int main_type = is_clause ? Q_EXISTS : Q_FORALL;
    const int finishing = is_clause ? 1 : 0;
    // The start value of min_free_side_level is above any real level, so a constraint without free
    // literals of the other type passes the unit test below.
    int free_main = 0, free_main_level = -1, min_free_side_level = 1 << 30;
    for (int j = 0; j < c.num_lits(); ++j) {
      const QLit& q = c.literal(j);
      int v = value(q);
      if (v == finishing) return 0;
      if (v != UNKNOWN) continue;
      if (q.qtype() == main_type) {
        ++free_main;
        free_main_level = q.qlevel();
      } else {
        min_free_side_level = std::min(min_free_side_level, q.qlevel());
      }
    }
    // Free literals of the other type do not prevent this result, because their player can still
    // choose the value that completes the conflict or the satisfaction.
    if (free_main == 0) return 2;
    // The comparison is strict: a free side literal on a lower level blocks the implication, and
    // one on a higher level is reduced away. With 1 existential on level 0 and 2 universal on
    // level 1, both free, the clause (1 2) is unit on 1.
    if (free_main == 1 && min_free_side_level > free_main_level) return 1;
    return 0;
  }
};

TEST(PropagationProperty, RandomFormulasAndAssignments) {
  const char* long_mode = std::getenv("QBF_LONG");
  // QBF_LONG gives the number of formulas. Text that is not a number reads as 0 and is raised to
  // 1, so the long mode runs at least one formula.
  const int formulas = long_mode ? std::max(1, std::atoi(long_mode)) : 2000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(long_mode ? 3600 : 20);
  // The fixed seed makes a failing formula number repeatable; the deadline can shorten the run but
  // does not change the formulas before it.
  std::mt19937 rng(20261222);
  int checked_conflicts = 0, checked_states = 0;
  for (int f = 0; f < formulas && std::chrono::steady_clock::now() < deadline; ++f) {
    const int n = 3 + (int)(rng() % 8);
    const int nlevels = 1 + (int)(rng() % 4);
    std::vector<int> levels(n);
    for (int& l : levels) l = (int)(rng() % nlevels);
    QbfSolver s(256);  // small pools: growth happens under propagation too
    make_prefix(s, levels);
    const int nclauses = 2 + (int)(rng() % (3 * n));
    for (int i = 0; i < nclauses; ++i) {
      std::vector<int> c;
      int len = 2 + (int)(rng() % 4);
      for (int j = 0; j < len; ++j) {
        int v = 1 + (int)(rng() % n);
        int k = (rng() & 1) ? v : -v;
        // Complements are skipped, which rules out tautologies and may leave the clause shorter
        // than len. Repeated literals stay in.
        if (std::find(c.begin(), c.end(), lit(-k)) == c.end()) c.push_back(lit(k));
      }
      // Keep only clauses that are stored with at least two literals after reduction.
      int max_exist = -1;
      for (int l : c)
        if (levels[(l >> 1) - 1] % 2 == 0) max_exist = std::max(max_exist, levels[(l >> 1) - 1]);
      std::vector<int> kept;
      for (int l : c)
        if (levels[(l >> 1) - 1] <= max_exist && std::find(kept.begin(), kept.end(), l) == kept.end()) kept.push_back(l);
      // Clauses of one literal get no watches, so propagation would not notice them and the oracle
      // would report them as unit. The raw literals are passed, not kept, so that the solver does
      // its own reduction.
      if (kept.size() >= 2) s.add_orig_clause(c);
    }
    // A few cubes, watched as the scheme allows: on the two universal literals of highest
    // position, or on the only universal and the existential before it.
    const int ncubes = (int)(rng() % 4);
    for (int i = 0; i < ncubes; ++i) {
      std::vector<int> c;
      for (int j = 0; j < 3; ++j) {
        int v = 1 + (int)(rng() % n);
        int k = (rng() & 1) ? v : -v;
        if (std::find(c.begin(), c.end(), lit(-k)) == c.end()) c.push_back(lit(k));
      }
      bool has_univ = false;
      for (int l : c) has_univ |= s._vars[l >> 1].qtype() == Q_FORALL;
      // Without a universal literal the oracle would call the cube satisfied before any
      // assignment.
      if (!has_univ) continue;
      int cb = s.add_cube(c.data(), (int)c.size());
      QCube& cube = s.cube(cb);
      // Two watches need two literals, so a cube stored with fewer is removed again.
      if (cube.num_lits() < 2) {
        s.delete_cube(cb);
        continue;
      }
      int placed = 0;
      for (int j = cube.num_lits() - 1; j >= 0 && placed < 2; --j)
        if (cube.literal(j).qtype() == Q_FORALL) {
          s.watch_literal(&cube.literal(j), false);
          ++placed;
        }
      if (placed == 1)
        for (int j = cube.num_lits() - 1; j >= 0; --j)
          if (cube.literal(j).qtype() == Q_EXISTS) {
            s.watch_literal(&cube.literal(j), false);
            break;
          }
    }
    start(s);
    s.check_consistency(true);
    Oracle oracle{s};
    // Undoing after a conflict frees variables again, so more than n rounds can be useful; a
    // formula also ends as soon as no variable is free.
    for (int round = 0; round < 3 * n; ++round) {
      std::vector<int> free_vars;
      for (int v = 1; v <= n; ++v)
        if (s._vars[v].value() == UNKNOWN) free_vars.push_back(v);
      if (free_vars.empty()) break;
      // The variable is picked without regard to its level or type, so propagation has to hold up
      // under assignment orders that the decision rule would not produce.
      int v = free_vars[rng() % free_vars.size()];
      int dk = (rng() & 1) ? v : -v;
      bool ok = decide_lit(s, dk);
      if (ok) {
        s.check_consistency(true);
        for (int i = 0; i < (int)s._cls.size(); ++i) {
          // State 0 excludes a missed conflict as well as a missed implication, which is what
          // makes propagation complete here.
          ASSERT_EQ(oracle.state(s.clause(i), true), 0) << "formula " << f << " clause " << i;
          ++checked_states;
        }
        for (int i = 0; i < (int)s._cubes.size(); ++i)
          if (s.cube(i).status() == Q_SAT_CUBE) {
            ASSERT_EQ(oracle.state(s.cube(i), false), 0);
          }
      } else {
        ASSERT_FALSE(s._conflicts.empty());
        ASSERT_TRUE(s.implication_queue_empty());
        // The sign tells the two kinds apart: a negative code has to be turned back into a cube
        // index first.
        int code = s._conflicts[0];
        if (code >= 0)
          ASSERT_TRUE(s.is_conflicting_clause(code));
        else
          ASSERT_TRUE(s.is_satisfied_cube(QbfSolver::get_cube_index(code)));
        ++checked_conflicts;
        // The target lies between 1 and the current level: with three levels open it is 1, 2 or 3.
        // decide_lit has just opened a level, so the divisor is not 0.
        undo_to(s, 1 + (int)(rng() % s._dlevel));
        s.check_consistency(true);
      }
    }
  }
  // These two checks keep the test from passing without having tested anything: both outcomes of
  // deduce must have occurred.
  EXPECT_GT(checked_conflicts, 0);
  EXPECT_GT(checked_states, 0);
}

}  // namespace
