// Repeated solves on one handle: clauses added after a solve and vexl_reset (level-0 values,
// learnt cubes and dependency-based learnt clauses that the new clauses may contradict);
// frames and assumptions as small scripted sequences with their answers and failed
// assumptions; misuse; the memory count around frames.
#include "search_fixture.h"
#include "vexl_incremental.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace
{

using dep_test::feed;

VexlResult
quiet_sat (Vexl *v)
{
  VexlResult r;
  search_test::capture_stderr ([&] { r = vexl_sat (v); });
  return r;
}

void
configure (Vexl *v, const char *options)
{
  std::istringstream in (options ? options : "");
  std::string o;
  while (in >> o)
    ASSERT_EQ (vexl_configure (v, o.c_str ()), nullptr) << o;
}

void
expect_no_bytes_left (Vexl *v)
{
  VexlMemMan *mm = vexl_release_handle (v);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

/* Clauses added after vexl_reset ----------------------------------------------------------- */

struct AddAfterResetCase
{
  const char *formula;
  const char *options;
  VexlResult first;
  const char *added; // clauses added after the reset
  VexlResult second;
};

const AddAfterResetCase add_after_reset_cases[] = {
  // 1 and 2 are pure at level 0; (-1) contradicts the kept value of 1.
  { "e 1 2 0 1 2 0", nullptr, VEXL_RESULT_SAT, "-1 0", VEXL_RESULT_SAT },
  { "e 1 2 0 1 2 0", nullptr, VEXL_RESULT_SAT, "-1 0 -2 0", VEXL_RESULT_UNSAT },
  { "e 1 2 0 1 2 0", "--dep-man=qdag", VEXL_RESULT_SAT, "-1 0", VEXL_RESULT_SAT },
  // The universal 1 is pure (false at level 0); the new clause makes 2 false too.
  { "a 1 0 e 2 0 1 2 0", nullptr, VEXL_RESULT_SAT, "-2 0", VEXL_RESULT_UNSAT },
  // Without pure literals the first solve learns cubes (2 follows 1); a unit on 2 makes the
  // formula false, which the old cubes would deny.
  { "a 1 0 e 2 0 -1 2 0 1 -2 0", "--no-pure-literals", VEXL_RESULT_SAT, "2 0", VEXL_RESULT_UNSAT },
  { "a 1 0 e 2 0 -1 2 0 1 -2 0", "--no-pure-literals --dep-man=qdag", VEXL_RESULT_SAT, "2 0",
    VEXL_RESULT_UNSAT },
  { "a 1 0 e 2 0 -1 2 0 1 -2 0", "--no-pure-literals --no-spure-literals", VEXL_RESULT_SAT,
    "2 0", VEXL_RESULT_UNSAT },
  // A learnt unit (1 is true at level 0) is kept by its learnt clause and found again.
  { "e 1 2 3 0 1 2 0 1 -2 0", "--no-pure-literals", VEXL_RESULT_SAT, "-1 3 0 -1 -3 0",
    VEXL_RESULT_UNSAT },
  { "e 1 2 3 0 1 2 0 1 -2 0 -1 3 0", "--no-pure-literals", VEXL_RESULT_SAT, "-3 2 0",
    VEXL_RESULT_SAT },
};

TEST (AddAfterReset, SecondSolveAnswersForTheNewFormula)
{
  for (const AddAfterResetCase &c : add_after_reset_cases)
    {
      SCOPED_TRACE (std::string (c.formula) + " | " + (c.options ? c.options : "") + " | + "
                    + c.added);
      Vexl *v = vexl_create ();
      configure (v, c.options);
      feed (v, c.formula);
      ASSERT_EQ (quiet_sat (v), c.first);
      vexl_reset (v);
      feed (v, c.added);
      EXPECT_EQ (quiet_sat (v), c.second);
      // And once more, now that nothing was added since the last solve.
      vexl_reset (v);
      EXPECT_EQ (quiet_sat (v), c.second);
      expect_no_bytes_left (v);
    }
}

// Without added clauses the reset keeps its level-0 values for the next solve (nothing else
// is undone).
TEST (AddAfterReset, NothingAddedKeepsLevelZero)
{
  Vexl *v = vexl_create ();
  feed (v, "e 1 2 0 1 2 0");
  ASSERT_EQ (quiet_sat (v), VEXL_RESULT_SAT);
  vexl_reset (v);
  size_t kept = vexl_stack_count (v->trail);
  EXPECT_EQ (kept, 2u);
  ASSERT_EQ (quiet_sat (v), VEXL_RESULT_SAT);
  EXPECT_EQ (v->formula.vars[1].mode, VEXL_VARMODE_PURE);
  expect_no_bytes_left (v);
}

/* Frames and assumptions: scripted sequences -------------------------------------------- */

// A script is a list of steps separated by ';':
//   "f <values>"       the values fed (scopes, clauses) as with vexl_add
//   "push N", "pop N"  the call and the frame number it must return
//   "assume L ..."     assumptions for the next solve
//   "sat R [need L ...] [spare L ...]"  the answer (SAT or UNSAT); need: assumptions that must
//                      be reported failed, spare: assumptions that must not be
//   "c OPT ..."        vexl_configure between calls (each option must be taken)
//   "n V W"            vexl_new_var (V) must return W
//   "reset"            vexl_reset
struct Script
{
  const char *name;
  const char *steps;
};

const Script scripts[] = {
  { "a frame's clauses go with it",
    "f e 1 2 0 1 2 0; sat SAT; push 1; f -1 0 -2 0; sat UNSAT; pop 0; sat SAT; sat SAT" },
  { "nested frames",
    "f e 1 2 3 0 1 2 3 0; push 1; f -1 0; push 2; f -2 0; sat SAT; f -3 0; sat UNSAT; pop 1; "
    "sat SAT; push 2; f -2 0; sat SAT; pop 1; pop 0; sat SAT" },
  { "clauses before any push stay",
    "f e 1 2 0 -1 2 0; push 1; f 1 0; sat SAT; pop 0; f -2 0; sat SAT; f 1 0; sat UNSAT; "
    "push 1; sat UNSAT" },
  { "learnt clauses of a frame go (the formula after the pop is satisfiable)",
    "f e 1 2 3 4 0 1 2 0 3 4 0; push 1; f -1 3 0 -1 -3 0 -2 3 0 -2 -3 0; sat UNSAT; pop 0; "
    "sat SAT; push 1; f -4 0; sat SAT" },
  { "a cube learnt before a clause is added does not answer after it",
    "f a 1 0 e 2 0 -1 2 0 1 -2 0; sat SAT; push 1; f 2 0; sat UNSAT; pop 0; sat SAT; f -2 0; "
    "sat UNSAT" },
  { "existential assumptions: the needed ones are failed, the others not",
    "f e 1 2 3 0 -1 -2 0 3 2 0; assume 1 2 3; sat UNSAT need 1 2 spare 3; sat SAT; "
    "assume 1; sat SAT; assume 1 -3; sat UNSAT need 1 -3" },
  { "an assumption against a learnt unit",
    "f e 1 2 3 0 1 2 0 1 -2 0 3 -1 0; sat SAT; assume -1 3; sat UNSAT need -1 spare 3" },
  { "an assumption against a pure literal is kept",
    "f e 1 2 0 1 2 0; assume -1; sat SAT; assume -1 -2; sat UNSAT need -1 -2" },
  { "a variable assumed with both values",
    "f e 1 2 0 1 2 0; assume 1 -1; sat UNSAT need 1 -1; sat SAT" },
  { "universal assumptions: the formula with the values substituted",
    "f a 1 2 0 e 3 0 1 3 0 2 -3 0; sat UNSAT; assume 1; sat SAT need 1; assume -1 -2; "
    "sat UNSAT; assume -1 2; sat SAT need 2; sat UNSAT" },
  { "a universal assumption satisfies a clause that reduction emptied",
    "f a 1 0 e 2 0 a 3 0 2 3 0 1 3 0; assume 1; sat SAT need 1; sat UNSAT; assume -1; "
    "sat UNSAT; assume 1; sat SAT need 1" },
  { "assumptions with frames",
    "f e 1 2 3 0 1 2 3 0; push 1; f -2 0 -3 0; assume -1; sat UNSAT need -1; sat SAT; pop 0; "
    "assume -1; sat SAT" },
  { "new variables in an existing scope and a new innermost scope",
    "f e 1 0 a 2 0 1 2 0; push 1; pop 0; sat SAT; push 1; f -1 0; sat UNSAT; pop 0; e 3 0; "
    "f 3 -2 0 -3 2 0; sat SAT; push 1; f 3 0; sat UNSAT; pop 0; f 4 -3 0; sat SAT" },
};

const char *const script_options[] = { "", "--dep-man=qdag", "--no-pure-literals",
                                       "--no-spure-literals --lclauses-init-size=1 --lcubes-init-size=1",
                                       "--no-cdcl --no-sdcl", "--qpup-learning" };

std::vector<LitID>
lits_after (std::istringstream &in, std::string *next_word)
{
  std::vector<LitID> out;
  std::string tok;
  next_word->clear ();
  while (in >> tok)
    {
      if (!std::isdigit ((unsigned char) tok.back ()))
        {
          *next_word = tok;
          break;
        }
      out.push_back ((LitID) std::stol (tok));
    }
  return out;
}

void
run_script (const Script &sc, const char *options)
{
  SCOPED_TRACE (std::string (sc.name) + " | " + options);
  Vexl *v = vexl_create ();
  configure (v, options);
  std::vector<LitID> assumed;
  std::string steps = sc.steps;
  size_t pos = 0;
  while (pos < steps.size ())
    {
      size_t end = steps.find (';', pos);
      if (end == std::string::npos)
        end = steps.size ();
      std::string step = steps.substr (pos, end - pos);
      pos = end + 1;
      SCOPED_TRACE (step);
      std::istringstream in (step);
      std::string word;
      in >> word;
      if (word == "f")
        {
          std::string rest;
          std::getline (in, rest);
          feed (v, rest);
        }
      else if (word == "e" || word == "a")
        feed (v, step);
      else if (word == "push" || word == "pop")
        {
          uint32_t want;
          in >> want;
          EXPECT_EQ (word == "push" ? vexl_push (v) : vexl_pop (v), want);
        }
      else if (word == "reset")
        vexl_reset (v);
      else if (word == "c")
        {
          std::string o;
          while (in >> o)
            EXPECT_EQ (vexl_configure (v, o.c_str ()), nullptr) << o;
        }
      else if (word == "n")
        {
          VarID of, want;
          in >> of >> want;
          EXPECT_EQ (vexl_new_var (v, of), want);
        }
      else if (word == "assume")
        {
          std::string none;
          for (LitID l : lits_after (in, &none))
            {
              vexl_assume (v, l);
              assumed.push_back (l);
            }
        }
      else if (word == "sat")
        {
          std::string want;
          in >> want;
          VexlResult got = quiet_sat (v);
          EXPECT_EQ (got, want == "SAT" ? VEXL_RESULT_SAT : VEXL_RESULT_UNSAT);
          std::string key;
          in >> key;
          while (!key.empty ())
            {
              std::string next;
              std::vector<LitID> lits = lits_after (in, &next);
              for (LitID l : lits)
                EXPECT_EQ (vexl_failed (v, l), key == "need" ? 1 : 0) << key << " " << l;
              key = next;
            }
          // Solving again with only the failed assumptions gives the same answer.
          std::vector<LitID> failed;
          for (LitID l : assumed)
            if (vexl_failed (v, l))
              failed.push_back (l);
          if (!failed.empty ())
            {
              for (LitID l : failed)
                vexl_assume (v, l);
              EXPECT_EQ (quiet_sat (v), got) << "with the failed assumptions only";
            }
          assumed.clear ();
        }
      else
        FAIL () << "bad step " << step;
    }
  expect_no_bytes_left (v);
}

TEST (Incremental, ScriptedSequences)
{
  for (const char *options : script_options)
    for (const Script &sc : scripts)
      run_script (sc, options);
}

/* Options between solves -------------------------------------------------------------------- */

// Every option of the table given between solves, without vexl_reset, is taken and the next
// solves answer right, with frames, assumptions, new variables and clauses after it. The
// formula is e 1 | a 2 | e 3 with (1 2 3) (-1 -2 3): true; -3 makes it false; a new universal
// 4 beside 2 with 4 = 3 makes it false too.
const char *const options_between_solves[] = {
  "--engine=qcdcl", "--dep-man=qdag", "--dep-man=simple", "--dep-man=qdag --dep-man=simple",
  "--preprocess", "--preprocess --pre-witness --no-pre-units --no-pre-subsume --no-pre-equiv "
  "--no-pre-qbce --no-pre-elim --no-pre-expand", "--qpup-learning", "--qpup-cdcl", "--qpup-sdcl",
  "--qpup-stats-only", "--qpup-cdcl --qpup-skip-res", "--long-dist-res", "--bump-vars-once",
  "--no-pure-literals", "--no-spure-literals", "--no-cdcl", "--no-sdcl", "--no-cdcl --no-sdcl",
  "--no-unit-mtf", "--no-res-mtf", "--strong-res-stop", "--var-act-bias=3", "--no-univ-cache",
  "--no-exists-cache", "--no-lin-lcubes-inc", "--no-lin-lclauses-inc", "--no-lin-orestart-inc",
  "--no-lin-irestart-inc", "--orestart-dist-init=1", "--orestart-dist-inc=1",
  "--irestart-dist-init=1", "--irestart-dist-inc=1", "--lclauses-init-size=1",
  "--lclauses-min-init-size=1", "--lclauses-max-init-size=1", "--lcubes-min-init-size=1",
  "--lcubes-max-init-size=1", "--lcubes-init-size=1", "--lclauses-resize-value=1",
  "--lcubes-resize-value=1", "--var-act-inc=2.5", "--var-act-dec-ifactor=0.5",
  "--lclauses-delfactor=0.1", "--lcubes-delfactor=0.1", "--dec-heur=simple", "--dec-heur=qtype",
  "--dec-heur=rand --seed=3", "--max-space=500", "--soft-max-space=400", "--max-dec=1000",
  "--qdag-print-deps-by-search", "--qdag-print-deps-by-search --dep-man=qdag", "--progress",
  "-v", "--abs-no-trim --abs-no-expand --abs-no-shrink",
};

TEST (Incremental, EveryOptionBetweenSolves)
{
  for (const char *base : { "", "--dep-man=qdag", "--preprocess", "--no-pure-literals" })
    for (const char *o : options_between_solves)
      {
        // Long-distance learning needs the prefix-order manager at the solve; the printing
        // by search is chosen before the dependency-scheme manager is (its own refusal).
        bool qdag = std::string (base).find ("qdag") != std::string::npos;
        if (qdag && (std::string (o).find ("long-dist") != std::string::npos
                     || std::string (o).find ("by-search") != std::string::npos))
          continue;
        std::string steps = "f e 1 0 a 2 0 e 3 0 1 2 3 0 -1 -2 3 0; sat SAT; c " + std::string (o)
                            + "; sat SAT; push 1; f -3 0; sat UNSAT; pop 0; assume -1; "
                              "sat SAT; n 2 4; f 4 -3 0 -4 3 0; sat UNSAT; push 1; f 1 0; "
                              "sat UNSAT; pop 0; c --engine=qcdcl; sat UNSAT";
        Script sc = { o, steps.c_str () };
        run_script (sc, base);
      }
}

// The engine switched between solves, both ways, with and without vexl_reset: after a false
// answer of the abstraction engine the search crashed on the values it left.
TEST (Incremental, EngineSwitchBetweenSolves)
{
  const Script engine_scripts[] = {
    { "a false answer, then the search",
      "c --engine=abstraction; f a 1 0 e 2 0 1 2 0 1 -2 0; sat UNSAT; c --engine=qcdcl; "
      "sat UNSAT; c --engine=abstraction; sat UNSAT; c --engine=qcdcl; f 3 0; sat UNSAT" },
    { "a true answer, then the search, then frames",
      "c --engine=abstraction; f e 1 0 a 2 0 e 3 0 1 2 3 0 -1 -2 3 0; sat SAT; "
      "c --engine=qcdcl; sat SAT; push 1; f -3 0; sat UNSAT; pop 0; c --engine=abstraction; "
      "sat SAT; n 2 4; f 4 -3 0 -4 3 0; sat UNSAT; c --engine=qcdcl; sat UNSAT" },
    { "the search first",
      "f e 1 0 a 2 0 e 3 0 1 2 3 0 -1 -2 3 0; sat SAT; c --engine=abstraction; sat SAT; "
      "c --engine=qcdcl; assume -1; sat SAT; f -3 0; c --engine=abstraction; sat UNSAT; "
      "c --engine=qcdcl; sat UNSAT" },
  };
  for (const char *base : { "", "--dep-man=qdag", "--preprocess" })
    for (const Script &sc : engine_scripts)
      {
        run_script (sc, base);
        // The same with vexl_reset after every switch.
        std::istringstream steps (sc.steps);
        std::string step, with_reset;
        while (std::getline (steps, step, ';'))
          {
            with_reset += step + ";";
            if (step.find ("c --engine=") != std::string::npos)
              with_reset += " reset;";
          }
        with_reset.pop_back ();
        Script again = { sc.name, with_reset.c_str () };
        run_script (again, base);
      }
}

// vexl_new_var on a declared variable that the clean-up of the last solve dropped: the new
// variable joins the declared block (it aborted as "not a declared variable").
TEST (Incremental, NewVarOfADroppedVariable)
{
  Vexl *v = vexl_create ();
  feed (v, "e 1 2 0 a 3 0 e 4 0 2 4 0 -2 4 0");
  EXPECT_EQ (quiet_sat (v), VEXL_RESULT_SAT);
  EXPECT_EQ (vexl_new_var (v, 1), 5u);
  EXPECT_EQ (vexl_new_var (v, 3), 6u);
  EXPECT_EQ (vexl_get_var_qtype (v, 5), VEXL_QTYPE_EXISTS);
  EXPECT_EQ (vexl_get_var_block (v, 5), 0u);
  EXPECT_EQ (vexl_get_var_qtype (v, 6), VEXL_QTYPE_FORALL);
  EXPECT_EQ (vexl_get_var_block (v, 6), 1u);
  EXPECT_EQ (vexl_get_max_declared_var_id (v), 6u);
  // 6 is universal: with 4 = 6 the formula is false; 5 = 4 alone keeps it true.
  feed (v, "5 -4 0 -5 4 0");
  EXPECT_EQ (quiet_sat (v), VEXL_RESULT_SAT);
  feed (v, "6 -4 0 -6 4 0");
  EXPECT_EQ (quiet_sat (v), VEXL_RESULT_UNSAT);
  expect_no_bytes_left (v);
}

/* Misuse ------------------------------------------------------------------------------------ */

struct MisuseCase
{
  const char *formula;
  const char *options;
  const char *steps; // "push", "pop", "assume L", "failed L", "sat", "qdo", "open"
  const char *message;
};

const MisuseCase misuse_cases[] = {
  { "e 1 0 1 0", nullptr, "pop", "vexl_pop at line [0-9]+: no frame to pop!" },
  { "e 1 0 1 0", nullptr, "push pop pop", "vexl_pop at line [0-9]+: no frame to pop!" },
  { "e 1 0 1 0", nullptr, "assume 0", "vexl_assume at line [0-9]+: 'lit' must not be zero!" },
  { "e 1 0 1 0", nullptr, "assume 5",
    "vexl_assume at line [0-9]+: assumption on an undeclared variable!" },
  { "e 1 0 a 2 0 e 3 0 1 2 3 0", nullptr, "assume 3 sat",
    "vexl_sat at line [0-9]+: assumption on a variable outside the outermost block!" },
  { "e 1 2 0 1 2 0", nullptr, "assume 1 sat failed 2",
    "vexl_failed at line [0-9]+: 'lit' is no assumption of the last solve!" },
  { "e 1 2 0 1 2 0", "--trace", "push",
    "vexl_push at line [0-9]+: frames and assumptions cannot be combined with a proof trace!" },
  { "e 1 2 0 1 2 0", "--trace", "assume 1",
    "vexl_assume at line [0-9]+: frames and assumptions cannot be combined with a proof trace!" },
  // A trace given after the push (refused once a scope or clause is there).
  { "", nullptr, "push trace sat",
    "vexl_sat at line [0-9]+: frames and assumptions cannot be combined with a proof trace!" },
  { "e 1 2 0 1 2 0", nullptr, "push sat qdo",
    "vexl_print_qdimacs_output at line [0-9]+: QDIMACS output cannot be combined with open "
    "frames or assumptions!" },
  { "e 1 2 0 1 2 0", nullptr, "assume 1 sat qdo",
    "vexl_print_qdimacs_output at line [0-9]+: QDIMACS output cannot be combined with open "
    "frames or assumptions!" },
  { "e 1 2 0 1 2", nullptr, "push",
    "vexl_push at line [0-9]+: a scope or clause is still open!" },
};

void
run_misuse (const MisuseCase &c)
{
  Vexl *v = vexl_create ();
  configure (v, c.options);
  feed (v, c.formula);
  std::istringstream in (c.steps);
  std::string w;
  while (in >> w)
    {
      if (w == "push")
        vexl_push (v);
      else if (w == "pop")
        vexl_pop (v);
      else if (w == "sat")
        vexl_sat (v);
      else if (w == "qdo")
        vexl_print_qdimacs_output (v);
      else if (w == "trace")
        vexl_configure (v, "--trace");
      else
        {
          LitID l;
          in >> l;
          if (w == "assume")
            vexl_assume (v, l);
          else
            vexl_failed (v, l);
        }
    }
}

TEST (IncrementalDeathTest, MisuseIsFatal)
{
  for (const MisuseCase &c : misuse_cases)
    {
      SCOPED_TRACE (c.steps);
      EXPECT_DEATH (run_misuse (c), std::string ("\\[VEXL\\] ") + c.message);
    }
}

// Tracing and answer lines stay available to a client that does not use frames or
// assumptions, also after all frames are popped and with no assumption in the last solve.
TEST (Incremental, QdimacsOutputAfterFramesAreGone)
{
  Vexl *v = vexl_create ();
  feed (v, "e 1 2 0 1 2 0");
  vexl_push (v);
  feed (v, "-1 0");
  vexl_pop (v);
  ASSERT_EQ (quiet_sat (v), VEXL_RESULT_SAT);
  std::string out = search_test::capture_stdout ([&] { vexl_print_qdimacs_output (v); });
  EXPECT_EQ (out.substr (0, 12), "s cnf 1 2 1\n");
  expect_no_bytes_left (v);
}

/* Memory ------------------------------------------------------------------------------------ */

// Deletes every learnt constraint (the reduction a test can ask for between solves).
void
drop_learnt (Vexl *v)
{
  vexl_release_search_state (v);
  for (VexlConstraint *c = v->formula.lclauses.first; c; c = c->next)
    c->del_mark = 1;
  for (VexlConstraint *c = v->formula.lcubes.first; c; c = c->next)
    c->del_mark = 1;
  vexl_delete_marked_learnt (v);
}

// After the matching pop and a reduction of the learnt lists, the count is back at its value
// before the push: the frame's clauses, their occurrences, the learnt constraints and the
// search's memory are all given back. Frames over the declared variables only (the variable
// table does not shrink).
TEST (Incremental, MemoryCountReturnsAfterPop)
{
  for (const char *options : script_options)
    {
      SCOPED_TRACE (options);
      Vexl *v = vexl_create ();
      configure (v, options);
      feed (v, search_test::search_formula (7));
      vexl_push (v); // from here on the declared prefix stays
      vexl_pop (v);
      quiet_sat (v);
      drop_learnt (v);
      vexl_push (v); // gives the search's memory back
      vexl_pop (v);
      for (int round = 0; round < 3; round++)
        {
          uint64_t before = vexl_cur_allocated (v->mem);
          vexl_push (v);
          std::string frame = search_test::search_formula (100 + round);
          // Only the clauses of the generated formula (its prefix is the handle's already).
          std::istringstream in (frame);
          std::string tok, clauses;
          bool in_prefix = false;
          while (in >> tok)
            {
              if (tok == "a" || tok == "e")
                {
                  in_prefix = true;
                  continue;
                }
              if (in_prefix)
                {
                  if (tok == "0")
                    in_prefix = false;
                  continue;
                }
              clauses += tok + " ";
            }
          feed (v, clauses);
          quiet_sat (v);
          vexl_assume (v, 1);
          quiet_sat (v);
          vexl_push (v);
          feed (v, "-1 2 0 -2 3 0");
          quiet_sat (v);
          vexl_pop (v);
          vexl_pop (v);
          drop_learnt (v);
          EXPECT_EQ (vexl_cur_allocated (v->mem), before) << "round " << round;
        }
      expect_no_bytes_left (v);
    }
}

/* Learnt units found while the watchers are placed ---------------------------------------- */

// A learnt clause found unit while the watchers are placed moves to the front of its list; the
// walk must not place the watchers of the constraints before it a second time (a solve after
// a pop or a reset meets such units all the time).
TEST (Incremental, LearntUnitAtSetUpIsWatchedOnce)
{
  Vexl *v = vexl_create ();
  configure (v, "--no-pure-literals --max-dec=1");
  feed (v, "e 1 2 3 4 0 -1 0 1 2 3 4 0 -3 -4 2 0");
  vexl_push (v);
  vexl_pop (v);
  auto learnt = [&] (std::vector<LitID> lits) {
    uint32_t n = (uint32_t) lits.size ();
    VexlConstraint *c = (VexlConstraint *) vexl_malloc (v->mem, vexl_constraint_bytes (n));
    c->id = ++v->constraint_id_counter;
    c->size_lits = c->num_lits = n;
    c->learnt = 1;
    c->lwatcher_pos = c->rwatcher_pos = -1;
    for (uint32_t i = 0; i < n; i++)
      c->lits[i] = lits[i];
    learnt_list_push_front (v, c);
  };
  learnt ({ 1, 2 });  // unit once -1 is set: moves to the front
  learnt ({ 3, 4 });  // walked first
  quiet_sat (v);
  search_test::expect_literal_watchers_consistent (v);
  expect_no_bytes_left (v);
}

} // namespace
