// The solve loop: results found at set-up, the decision limit, decisions in heap order with the
// value heuristics and phase saving, chronological backtracking without learning, activity
// bumps with rescaling, the undo of one assignment, and a second solve after vexl_reset.
#include "search_fixture.h"

#include <map>
#include <regex>
#include <sstream>

namespace
{

using search_test::State;

// One "push assigned var." line of the verbose log.
struct Push
{
  VarID id;
  int value;
  int mode;
  bool
  operator== (const Push &o) const
  {
    return id == o.id && value == o.value && mode == o.mode;
  }
};

std::ostream &
operator<< (std::ostream &os, const Push &p)
{
  return os << "(" << p.id << " val " << p.value << " mode " << p.mode << ")";
}

std::vector<Push>
pushes (const std::string &log)
{
  static const std::regex line (
      "push assigned var\\.: id=([0-9]+), type=[EA]\\([0-9]+\\), dlevel=[0-9]+, val=(-?[0-9]+), mode=([0-9])");
  std::vector<Push> out;
  for (std::sregex_iterator it (log.begin (), log.end (), line), end; it != end; ++it)
    out.push_back ({ (VarID) std::stoul ((*it)[1]), std::stoi ((*it)[2]), std::stoi ((*it)[3]) });
  return out;
}

struct SolveRun
{
  VexlResult result;
  std::string log;
  uint64_t decisions;
};

SolveRun
solve (const std::string &formula, const std::vector<const char *> &options)
{
  Vexl *v = vexl_create ();
  for (const char *o : options)
    EXPECT_EQ (vexl_configure (v, o), nullptr) << o;
  SolveRun r;
  r.log = search_test::capture_stderr ([&] {
    search_test::feed (v, formula);
    r.result = vexl_sat (v);
  });
  EXPECT_EQ (v->result, r.result);
  r.decisions = v->stats.decisions;
  VexlMemMan *mm = vexl_release_handle (v);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
  return r;
}

const char *const NOTE_LINE = "NOTE: using the original quantifier prefix of the formula for dependency "
                              "analysis. Try '--dep-man=qdag' instead.\n";

struct SolveCase
{
  const char *name;
  const char *formula;
  std::vector<const char *> options;
  VexlResult result;
  uint64_t decisions;
  const char *message; // expected in the log
};

const SolveCase solve_cases[] = {
  { "no clauses: true without decisions", "e 1 0", { "-v", "-v" }, VEXL_RESULT_SAT, 0, "SDCL: formula is empty.\n" },
  { "empty clause: false without decisions", "e 1 2 0 1 2 0 0", { "-v", "-v" }, VEXL_RESULT_UNSAT, 0,
    "CDCL: empty original clause (2).\n" },
  { "universal clause reduced to empty", "a 1 0 e 2 0 1 0 2 0", { "-v", "-v" }, VEXL_RESULT_UNSAT, 0,
    "CDCL: empty original clause (1).\n" },
  { "decision limit before the second decision", "e 1 2 3 4 0 1 2 0 -1 -2 0 3 4 0 -3 -4 0",
    { "-v", "-v", "--max-dec=1" }, VEXL_RESULT_UNKNOWN, 1, "Aborting after decision limit of 1.\n" },
  { "decision limit not reached", "e 1 2 3 4 0 1 2 0 -1 -2 0 3 4 0 -3 -4 0", { "--max-dec=2" },
    VEXL_RESULT_SAT, 2, NOTE_LINE },
  { "simple manager: note at verbosity 0", "e 1 0 1 0", {}, VEXL_RESULT_SAT, 0, NOTE_LINE },
  { "dependencies initialised at verbosity 2", "e 1 0 1 0", { "-v", "-v" }, VEXL_RESULT_SAT, 0,
    "Initializing dependencies.\n" },
  { "set-up units and pure literals decide it", "a 1 0 e 2 0 1 2 0 1 -2 0", {}, VEXL_RESULT_UNSAT, 0, "" },
};

TEST (Solve, ResultsLimitsAndMessages)
{
  for (const SolveCase &tc : solve_cases)
    {
      SolveRun r = solve (tc.formula, tc.options);
      EXPECT_EQ (r.result, tc.result) << tc.name;
      EXPECT_EQ (r.decisions, tc.decisions) << tc.name;
      EXPECT_NE (r.log.find (tc.message), std::string::npos) << tc.name << "\n" << r.log;
    }
}

TEST (Solve, NoteOnlyWithTheSimpleManager)
{
  EXPECT_EQ (solve ("e 1 0 1 0", {}).log, NOTE_LINE);
  EXPECT_EQ (solve ("e 1 0 1 0", { "--dep-man=qdag" }).log, "");
}

TEST (SolveDeath, LongDistanceResolutionNeedsTheSimpleManager)
{
  EXPECT_DEATH (
      {
        Vexl *v = vexl_create ();
        vexl_configure (v, "--dep-man=qdag");
        vexl_configure (v, "--long-dist-res");
        search_test::feed (v, "e 1 0 1 0");
        vexl_sat (v);
      },
                "\\[VEXL\\] solve at line [0-9]+: \\(temporary restriction\\) Must combine "
                "'--long-dist-res' with '--dep-man=simple'!");
}

// Without learning the search backtracks chronologically: a conflict flips the last existential
// decision, a solution the last universal one; nothing left to flip ends the search.
TEST (Solve, ChronologicalBacktracking)
{
  const std::vector<const char *> opts
      = { "-v", "-v", "--no-cdcl", "--no-sdcl", "--no-pure-literals", "--dec-heur=simple" };
  // Equal activities: 2 is decided first (larger id), false; 1 follows; conflict; 2 flipped.
  SolveRun unsat = solve ("e 1 2 0 1 2 0 1 -2 0 -1 2 0 -1 -2 0", opts);
  EXPECT_EQ (unsat.result, VEXL_RESULT_UNSAT);
  EXPECT_EQ (pushes (unsat.log), (std::vector<Push>{ { 2, -1, 3 }, { 1, 1, 1 }, { 2, 1, 4 }, { 1, 1, 1 } }));
  EXPECT_NE (unsat.log.find ("push assigned var.: id=2, type=E(0), dlevel=1, val=-1, mode=3\n"
                             "push assigned var.: id=1, type=E(0), dlevel=1, val=1, mode=1\n"),
             std::string::npos);
  // Only the universal 1 is a candidate at first; each total assignment flips it.
  SolveRun sat = solve ("a 1 0 e 2 0 1 2 0 -1 -2 0", opts);
  EXPECT_EQ (sat.result, VEXL_RESULT_SAT);
  EXPECT_EQ (pushes (sat.log), (std::vector<Push>{ { 1, -1, 3 }, { 2, 1, 1 }, { 1, 1, 4 }, { 2, -1, 1 } }));
}

// Decision values on generated formulas: "simple" always decides false; "sdcl" and "qtype"
// decide a variable that had a value before with its last value (phase saving).
TEST (Solve, DecisionValuesAndPhaseSaving)
{
  uint32_t count = dep_test::num_formulas (60);
  uint32_t redecided = 0;
  for (const char *heur : { "--dec-heur=simple", "--dec-heur=sdcl", "--dec-heur=qtype" })
    for (uint32_t seed = 1; seed <= count; seed++)
      {
        std::string text = search_test::search_formula (seed);
        SolveRun r = solve (text, { "-v", "-v", heur, "--lclauses-init-size=3", "--irestart-dist-init=2" });
        std::map<VarID, int> last;
        for (const Push &p : pushes (r.log))
          {
            if (p.mode == VEXL_VARMODE_LBRANCH)
              {
                if (std::string (heur) == "--dec-heur=simple")
                  {
                    EXPECT_EQ (p.value, -1) << "seed " << seed;
                  }
                else if (last.count (p.id))
                  {
                    redecided++;
                    EXPECT_EQ (p.value, last[p.id]) << heur << " seed " << seed << " var " << p.id;
                  }
              }
            last[p.id] = p.value;
          }
      }
  // The formulas make the search decide variables again after backtracking.
  EXPECT_GT (redecided, 20u);
}

// The random heuristic is reproducible for one seed.
TEST (Solve, RandomHeuristicReproducible)
{
  bool some_differ = false;
  for (uint32_t seed = 1; seed <= 20; seed++)
    {
      std::string text = search_test::search_formula (seed);
      SolveRun a = solve (text, { "-v", "-v", "--dec-heur=rand", "--seed=5" });
      SolveRun b = solve (text, { "-v", "-v", "--dec-heur=rand", "--seed=5" });
      SolveRun c = solve (text, { "-v", "-v", "--dec-heur=rand", "--seed=6" });
      EXPECT_EQ (pushes (a.log), pushes (b.log)) << "seed " << seed;
      EXPECT_EQ (a.result, c.result) << "seed " << seed;
      some_differ = some_differ || !(pushes (a.log) == pushes (c.log));
    }
  EXPECT_TRUE (some_differ);
}

// The activity bump grows with the nesting by the bias: nesting 10 with bias 1 is twice the
// bump of nesting 0.
TEST (Solve, ActivityBumpByNesting)
{
  struct Case
  {
    const char *bias;
    const char *inc;
    VarID id; // variable id k lies at nesting k - 1
    double bump;
  };
  const Case cases[] = {
    { "--var-act-bias=1", "--var-act-inc=1", 1, 1.0 },  { "--var-act-bias=1", "--var-act-inc=1", 11, 2.0 },
    { "--var-act-bias=1", "--var-act-inc=1", 6, 1.5 },  { "--var-act-bias=0", "--var-act-inc=1", 11, 1.0 },
    { "--var-act-bias=3", "--var-act-inc=1", 11, 4.0 }, { "--var-act-bias=1", "--var-act-inc=0.5", 11, 1.0 },
  };
  const char *prefix = "e 1 0 a 2 0 e 3 0 a 4 0 e 5 0 a 6 0 e 7 0 a 8 0 e 9 0 a 10 0 e 11 0 "
                       "1 2 3 4 5 6 7 8 9 10 11 0";
  for (const Case &tc : cases)
    {
      State s (prefix, { tc.bias, tc.inc });
      ASSERT_EQ (s.var (tc.id)->scope->nesting, tc.id - 1);
      s.v->var_act_inc = s.v->options.var_act_inc;
      double before = s.var (tc.id)->priority;
      increase_var_activity (s.v, tc.id);
      EXPECT_DOUBLE_EQ (s.var (tc.id)->priority - before, tc.bump) << tc.bias << " " << tc.inc << " var " << tc.id;
    }
}

TEST (Solve, ActivityRescale)
{
  State s ("e 1 2 0 1 2 0 -1 -2 0");
  s.v->var_act_inc = 2e98;
  s.var (1)->priority = 9.9e99;
  s.var (2)->priority = 4e99;
  increase_var_activity (s.v, 1);
  EXPECT_EQ (s.v->stats.var_act_rescales, 1u);
  EXPECT_NEAR (s.var (1)->priority, 1.01, 1e-9);
  EXPECT_NEAR (s.var (2)->priority, 0.4, 1e-9);
  EXPECT_NEAR (s.v->var_act_inc, 0.02, 1e-12);
  increase_var_activity (s.v, 2);
  EXPECT_EQ (s.v->stats.var_act_rescales, 1u);
  EXPECT_NEAR (s.var (2)->priority, 0.42, 1e-9);
}

// Undone candidates enter the heap; bumping a variable in the heap moves it to the top, and
// among equal activities the larger id is on top.
TEST (Solve, HeapOrder)
{
  State s ("e 1 2 3 4 0 1 2 3 4 0 -1 -2 -3 -4 0", { "--no-pure-literals" });
  ASSERT_EQ (s.setup (), 0);
  for (LitID l : { 1, 2, 3, 4 })
    s.decide (l);
  backtrack_to_level (s.v, 1);
  ASSERT_EQ (s.v->var_pqueue.cnt, 4u);
  EXPECT_EQ (s.v->var_pqueue.elems[0], 4u);
  increase_var_activity (s.v, 1);
  EXPECT_EQ (s.v->var_pqueue.elems[0], 1u);
  for (uint32_t i = 0; i < s.v->var_pqueue.cnt; i++)
    {
      VarID id = s.v->var_pqueue.elems[i];
      EXPECT_EQ (s.var (id)->priority_pos, (int32_t) i);
      if (i)
        {
          VarID parent = s.v->var_pqueue.elems[(i - 1) / 2];
          EXPECT_GE (s.var (parent)->priority, s.var (id)->priority);
        }
    }
  EXPECT_EQ (s.v->cur_decision_level, 0u);
  EXPECT_TRUE (vexl_stack_empty (s.v->dec_vars));
  EXPECT_TRUE (vexl_stack_empty (s.v->trail));
}

uint32_t notify_active_calls;

unsigned int
count_notify_active (VexlDepMan *, VarID)
{
  notify_active_calls++;
  return 0;
}

// Undo clears the value, level, trail position, mode and antecedent (and its reason flag); the
// manager hears of it only for a propagated assignment it was told about.
TEST (Solve, UndoOneAssignment)
{
  State s ("e 1 2 0 1 2 0 -1 -2 0", { "--no-pure-literals" });
  ASSERT_EQ (s.setup (), 0);
  s.decide (1);
  ASSERT_EQ (s.propagate (), 0);
  VexlConstraint *reason = s.var (2)->antecedent;
  ASSERT_NE (reason, nullptr);
  ASSERT_TRUE (s.var (2)->propagated);
  s.v->dm->notify_active = count_notify_active;
  notify_active_calls = 0;

  backtrack_undo_assignment (s.v, 2, true);
  s.v->trail.top--;
  EXPECT_EQ (notify_active_calls, 1u);
  EXPECT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_UNDEF);
  EXPECT_EQ ((int) s.var (2)->mode, VEXL_VARMODE_UNDEF);
  EXPECT_EQ (s.var (2)->decision_level, -1);
  EXPECT_EQ (s.var (2)->trail_pos, -1);
  EXPECT_EQ (s.var (2)->antecedent, nullptr);
  EXPECT_FALSE (reason->is_reason);
  EXPECT_FALSE (s.var (2)->propagated);
  EXPECT_EQ ((int) s.var (2)->cached_assignment, -1);

  backtrack_undo_assignment (s.v, 1, false);
  s.v->trail.top--;
  EXPECT_EQ (notify_active_calls, 1u);
  EXPECT_TRUE (vexl_stack_empty (s.v->dec_vars));
  EXPECT_EQ (s.v->stats.assignment_flips, 0u);
}

// vexl_reset keeps the level-0 values and clears the result; a second solve gives the same
// answer as the first (also with learnt constraints and level-0 assignments kept).
TEST (Solve, SecondSolveAfterReset)
{
  const std::vector<std::vector<const char *>> option_sets = {
    {}, { "--dep-man=qdag" }, { "--no-cdcl", "--no-sdcl" }, { "--no-spure-literals", "--lclauses-init-size=3" },
  };
  uint32_t count = dep_test::num_formulas (60);
  for (uint32_t seed = 1; seed <= count; seed++)
    {
      std::string text = seed % 2 ? dep_test::generate (seed, 14).text () : search_test::search_formula (seed);
      for (const auto &opts : option_sets)
        {
          Vexl *v = vexl_create ();
          for (const char *o : opts)
            ASSERT_EQ (vexl_configure (v, o), nullptr);
          search_test::feed (v, text);
          VexlResult first, second;
          std::vector<std::pair<VarID, int>> level0;
          search_test::capture_stderr ([&] {
            first = vexl_sat (v);
            for (VarID *p = v->trail.start; p < v->trail.top; p++)
              if (v->formula.vars[*p].decision_level == 0)
                level0.push_back ({ *p, (int) v->formula.vars[*p].assignment });
            vexl_reset (v);
            EXPECT_EQ (v->result, VEXL_RESULT_UNKNOWN);
            for (const auto &a : level0)
              EXPECT_EQ (vexl_get_value (v, a.first), a.second);
            EXPECT_EQ (v->cur_decision_level, 0u);
            second = vexl_sat (v);
          });
          EXPECT_EQ (first, second) << "seed " << seed;
          EXPECT_NE (first, VEXL_RESULT_UNKNOWN);
          VexlMemMan *mm = vexl_release_handle (v);
          EXPECT_EQ (vexl_cur_allocated (mm), 0u);
          vexl_delete_mem_man (mm);
        }
    }
}

} // namespace
