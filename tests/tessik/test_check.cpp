// Self-check of tessik: it accepts the states propagation leaves, catches each kind of planted
// fault with its assertion text, runs on its schedule, and the clause printer's format.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "solver_fixture.h"

using namespace tessik_test;

namespace {

// Variables 1 E0, 2 U1, 3 E2, 4 E2, 5 E2; clauses (1 3 4), (-1 2 3), (2 -3 -4); the learnt cube
// (1 2). Deciding 1 makes the cube imply -2, which makes (-1 2 3) imply 3 and then (2 -3 -4)
// imply -4. Variable 5 stays free.
void base(QbfSolver& s) {
  make_prefix(s, {0, 1, 2, 2, 2});
  s.add_orig_clause(lits({1, 3, 4}));
  s.add_orig_clause(lits({-1, 2, 3}));
  s.add_orig_clause(lits({2, -3, -4}));
  int k = s.add_cube(lits({1, 2}).data(), 2);
  s.watch_literal(&s.cube(k).literal(0), false);
  s.watch_literal(&s.cube(k).literal(1), false);
  start(s);
  ASSERT_TRUE(decide_lit(s, 1));
}

TEST(Check, AcceptsThePropagatedState) {
  QbfSolver s;
  base(s);
  EXPECT_EQ(s._vars[2].antecedent(), -7);
  EXPECT_EQ(s._vars[3].antecedent(), 1);
  EXPECT_EQ(s._vars[4].antecedent(), 2);
  EXPECT_EQ(s._vars[4].value(), 0);
  uint32_t calls = QbfSolver::_check_calls;
  s.check_consistency(true);
  EXPECT_EQ(QbfSolver::_check_calls, calls + 1);
}

// The second watched word of clause c.
QLit* watched_word(QbfSolver& s, int c) {
  QClause& cl = s.clause(c);
  QLit* last = nullptr;
  for (int j = 0; j < cl.num_lits(); ++j)
    if (cl.literal(j).is_watched()) last = &cl.literal(j);
  return last;
}

struct Fault {
  const char* name;
  std::function<void(QbfSolver&)> plant;
  const char* text;  // the assertion text, as a regular expression
};

TEST(CheckDeathTest, EveryKindOfPlantedFaultIsCaught) {
  const Fault faults[] = {
      {"watch list entry outside the pool",
       [](QbfSolver& s) { s._vars[3].clause_watches[0].push_back(s._cl_pool.start); },
       "plite> ppool->start && plite < ppool->end"},
      {"watch list entry of another literal",
       [](QbfSolver& s) { s._vars[4].clause_watches[0].push_back(s._vars[3].clause_watches[0][0]); },
       "plite->s_var\\(\\) == qlit \\|\\| plite->val\\(\\) == 0"},
      {"listed word not marked watched",
       [](QbfSolver& s) { s.clause(0).literal(1).clear_watched(); },
       "plite->is_watched\\(\\)"},
      {"unassigned variable keeps its level",
       [](QbfSolver& s) { s._vars[5].set_dlevel(2); },
       "var.dlevel\\(\\) == -1"},
      {"unassigned variable outside the levels left to decide",
       [](QbfSolver& s) { s._dec_qlevel = 3; },
       "var.qlevel\\(\\) >= qlevel\\(\\)"},
      {"assignment stack disagrees",
       [](QbfSolver& s) { std::swap(s._assignment_stack[1][1], s._assignment_stack[1][2]); },
       "_assignment_stack\\[var.dlevel\\(\\)\\]\\[var.asgn_stack_pos\\(\\)\\] == true_lit"},
      {"existential variable with a cube as reason",
       [](QbfSolver& s) { s._vars[3].set_antecedent(-7); },
       "ante > QIMPLICATION_ANTE_NONE_DECISION"},
      {"universal variable with a clause as reason",
       [](QbfSolver& s) { s._vars[2].set_antecedent(0); },
       "\"ante < 0\""},
      {"reason with another true existential literal",
       [](QbfSolver& s) { s._vars[4].set_antecedent(0); },
       "value == 0 && assigned_before\\(other, var\\)"},
      {"levels decrease along a clause",
       [](QbfSolver& s) {
         s._vars[1].set_qlevel(4);
         s.clause(0).literal(0)._val = QLit::encode(lit(1), 4);
       },
       "lit.qlevel\\(\\) >= prev_qlevel"},
      {"three watched words",
       [](QbfSolver& s) { s.clause(0).literal(0).set_watched(); },
       "nwatched == 2"},
      {"free slot keeps its literals",
       [](QbfSolver& s) { s.clause(0).set_status(Q_INVALID); },
       "cl.literals\\(\\) == NULL"},
      {"clause watch lists hold an extra entry",
       [](QbfSolver& s) { s._vars[3].clause_watches[0].push_back(s._vars[3].clause_watches[0][0]); },
       "num_cl_watches == num_watched_cls\\*2"},
      {"stray literal word after the last constraint",
       [](QbfSolver& s) {
         s._cl_pool.end[0]._val = QLit::encode(lit(5), 2);
         s._cl_pool.end += 2;
       },
       "run of literals ended by its terminator"},
      {"word in the pool with another level than its variable",
       [](QbfSolver& s) {
         s._cl_pool.end[0]._val = QLit::encode(lit(5), 0);
         s._cl_pool.end += 1;
       },
       "p->qlevel\\(\\) == _vars\\[p->var_index\\(\\)\\].qlevel\\(\\)"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    QbfSolver s;
    base(s);
    s.check_consistency(true);
    f.plant(s);
    EXPECT_DEATH(s.check_consistency(true), f.text);
  }
}

// A clause (cube) on three level-0 existentials (e1 u2 u3) watched on its last two words, with
// one variable given a value by hand, on an otherwise settled state.
void settled_with_value(QbfSolver& s, bool is_clause, int var, int value) {
  make_prefix(s, is_clause ? std::vector<int>{0, 0, 0} : std::vector<int>{0, 1, 1});
  if (is_clause) {
    s.add_orig_clause(lits({1, 2, 3}));
  } else {
    int k = s.add_cube(lits({1, 2, 3}).data(), 3);
    s.watch_literal(&s.cube(k).literal(1), false);
    s.watch_literal(&s.cube(k).literal(2), false);
  }
  start(s);
  QVar& v = s._vars[var];
  v.set_value(value);
  v.set_dlevel(0);
  v.set_asgn_stack_pos(0);
  v.set_antecedent(QIMPLICATION_ANTE_FREE_DECISION);
  s._assignment_stack[0].push_back(2 * var + (value ? 0 : 1));
}

TEST(CheckDeathTest, WatchesOfASettledStateMustBeFree) {
  struct Case { const char* name; bool is_clause; int var, value; const char* text; };
  const Case cases[] = {
      {"false first watch of a clause", true, 2, 0, "watch_val\\[1\\]==1"},
      {"false second watch of a clause", true, 3, 0, "watch_val\\[0\\] == 1"},
      {"true first watch of a cube", false, 2, 1, "watch_val\\[1\\]==0"},
      {"true second watch of a cube", false, 3, 1, "watch_val\\[0\\] == 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QbfSolver s;
    settled_with_value(s, c.is_clause, c.var, c.value);
    EXPECT_DEATH(s.check_consistency(true), c.text);
    // Pending work or a running satisfaction analysis (for cubes) suspends the rule.
    s.queue_implication(lit(1), QIMPLICATION_ANTE_FREE_DECISION);
    s.check_consistency(true);
    if (!c.is_clause) {
      s.clear_implication_queue();
      s._sat_analysis_running = true;
      s.check_consistency(true);
    }
  }
}

TEST(CheckDeathTest, ReportIsOneLineOnStandardErrorThenAnAbort) {
  QbfSolver s;
  base(s);
  s.clause(0).literal(1).clear_watched();
  EXPECT_EXIT(s.check_consistency(true), testing::KilledBySignal(SIGABRT),
              "^Assertion \"plite->is_watched\\(\\)\" failed: File \"qbf_check.cpp\", line [0-9]+\n$");
}

TEST(CheckDeathTest, UnforcedChecksRunOnEvery2003rdCall) {
  QbfSolver s;
  base(s);
  QbfSolver::_check_calls = 0;
  s.check_consistency(true);  // forced calls count too
  s.clause(0).literal(1).clear_watched();
  for (int i = 0; i < 2001; ++i) s.check_consistency(false);  // would abort if it checked
  EXPECT_EQ(QbfSolver::_check_calls, 2002u);
  EXPECT_DEATH(s.check_consistency(false), "plite->is_watched");
  QbfSolver::_check_calls = 2003;
  s.check_consistency(false);  // 2004: skipped
}

// Original clauses over existentials 1..6 at level 0, as the reader stores them.
void append_clauses(QbfSolver& s, int first, int count) {
  for (int i = first; i < first + count; ++i)
    s.add_orig_clause(lits({1 + i % 6, -(1 + (i + 1) % 6), 1 + (i + 3) % 6}));
}

// In the reader's stretch of appending, a check after a complete one looks only at what was
// appended: each kind of fault planted in the appended part is still caught with its text.
TEST(CheckDeathTest, AppendedPartIsCheckedInTheReadersStretch) {
  const Fault faults[] = {
      {"appended word not marked watched",
       [](QbfSolver& s) { watched_word(s, 12)->clear_watched(); }, "plite->is_watched\\(\\)"},
      {"appended watch list entry of another literal",
       [](QbfSolver& s) { s._vars[1].clause_watches[0].push_back(watched_word(s, 13)); },
       "plite->s_var\\(\\) == qlit \\|\\| plite->val\\(\\) == 0"},
      {"appended record with a wrong terminator",
       [](QbfSolver& s) { s.clause(14).literal(3)._val = -1; }, "cl.literal\\(cl.num_lits\\(\\)\\).val\\(\\) == -\\(i \\+ 1\\)"},
      {"stray word behind the appended clauses",
       [](QbfSolver& s) {
         s._cl_pool.end[0]._val = QLit::encode(lit(2), 0);
         s._cl_pool.end += 2;
       },
       "run of literals ended by its terminator"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    QbfSolver s;
    make_prefix(s, std::vector<int>(6, 0));
    s._appending_originals = true;
    append_clauses(s, 0, 10);
    s.check_consistency(true);  // complete
    EXPECT_TRUE(s._checked.valid);
    EXPECT_EQ(s._checked.num_cls, 10u);
    append_clauses(s, 10, 10);
    f.plant(s);
    EXPECT_DEATH(s.check_consistency(true), f.text);
  }
}

// The same checks pass on the unchanged state, and what they covered grows with the clauses;
// outside the stretch every check is complete again and finds a fault in the old part.
TEST(CheckDeathTest, StretchOfAppendingCoversEachPartOnce) {
  QbfSolver s;
  make_prefix(s, std::vector<int>(6, 0));
  s._appending_originals = true;
  append_clauses(s, 0, 10);
  s.check_consistency(true);
  append_clauses(s, 10, 10);
  s.check_consistency(true);
  EXPECT_EQ(s._checked.num_cls, 20u);
  EXPECT_EQ(s._checked.cl_words, s._cl_pool.end - s._cl_pool.start);
  s._appending_originals = false;
  s.check_consistency(true);
  EXPECT_FALSE(s._checked.valid);
  s.clause(3).literal(1).clear_watched();
  EXPECT_DEATH(s.check_consistency(true), "plite->is_watched\\(\\)");
}

// Reading a formula into a small pool grows it several times while the reader appends: the
// checks on the way (complete, moved-only and appended-only) pass, the stretch ends with the
// read, and the state is the one a complete check accepts.
TEST(Check, ReadingIntoASmallPoolChecksOnTheWay) {
  std::string text = "p cnf 6 300\n";
  for (int i = 0; i < 300; ++i)
    text += std::to_string(1 + i % 6) + " -" + std::to_string(1 + (i + 1) % 6) + " " +
            std::to_string(1 + (i + 3) % 6) + " 0\n";
  TempFile file(text);
  QbfSolver s(64);
  uint32_t calls = QbfSolver::_check_calls;
  ASSERT_TRUE(s.read_qdimacs(file.path()));
  EXPECT_GE(s._num_pool_expansions, 3u);
  EXPECT_EQ(QbfSolver::_check_calls - calls, 2 * s._num_pool_expansions);
  EXPECT_FALSE(s._appending_originals);
  EXPECT_FALSE(s._checked.valid);
  EXPECT_EQ(s._cls.size(), 300u);
  s.check_consistency(true);
}

TEST(PrintClause, LiteralsWithTypeValueLevelAndWatchMarks) {
  QbfSolver s;
  std::vector<int> levels(13, 0);
  levels[4 - 1] = 1;
  levels[13 - 1] = 2;
  make_prefix(s, levels);
  int c = s.add_orig_clause(lits({-12, 4, 13}));
  s._vars[12].set_value(0);
  s._vars[12].set_dlevel(3);
  testing::internal::CaptureStdout();
  s.print_clause(c);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "-E12(0)@DL:3# + +U4(2)@DL:-1 + +E13(2)@DL:-1#\n");
  s._vars[12].set_value(UNKNOWN);
  s._vars[12].set_dlevel(-1);
  s.delete_clause(c);
  testing::internal::CaptureStdout();
  s.print_clause(c);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "----------DELETED CLAUSE-----------\n");
}

}  // namespace
