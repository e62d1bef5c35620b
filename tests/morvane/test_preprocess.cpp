// Preprocessing ("--preprocess"): per technique, small formulas with what it must and must not
// remove (above all the quantifier conditions that make a step sound in SAT but not under the
// prefix); the option's refusal with tracing; solving after vexl_reset with the original
// clauses; and the memory count after delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dep_fixture.h"
#include "vexl.h"
#include "vexl_external.h"
#include "vexl_preprocess.h"
#include "vexl_types.h"

namespace
{

using dep_test::feed;

const char *const all_techniques[] = { "units", "subsume", "equiv", "qbce", "elim", "expand" };

// The options that leave only the named technique on ("all": every technique).
std::vector<std::string>
only (const std::string &technique)
{
  std::vector<std::string> opts = { "--preprocess" };
  if (technique != "all")
    for (const char *t : all_techniques)
      if (technique != t)
        opts.push_back (std::string ("--no-pre-") + t);
  return opts;
}

// The clauses of the formula as a canonical text: each clause's literals sorted by value,
// clauses sorted, "0" after each; "FALSE" for a formula reduced to the empty clause.
std::string
clauses_text (Vexl *v)
{
  std::vector<std::vector<LitID>> all;
  for (VexlConstraint *c = v->formula.clauses.first; c; c = c->next)
    {
      if (c->num_lits == 0)
        return "FALSE";
      std::vector<LitID> lits (c->lits, c->lits + c->num_lits);
      std::sort (lits.begin (), lits.end ());
      all.push_back (lits);
    }
  std::sort (all.begin (), all.end ());
  std::ostringstream out;
  for (const auto &c : all)
    {
      for (LitID l : c)
        out << l << ' ';
      out << "0 ";
    }
  return out.str ();
}

struct Handle
{
  Vexl *v;
  explicit Handle (const std::vector<std::string> &opts)
  {
    v = vexl_create ();
    for (const std::string &o : opts)
      EXPECT_EQ (vexl_configure (v, o.c_str ()), nullptr) << o;
  }
  ~Handle ()
  {
    VexlMemMan *mm = vexl_release_handle (v);
    EXPECT_EQ (vexl_cur_allocated (mm), 0u);
    vexl_delete_mem_man (mm);
  }
  Handle (const Handle &) = delete;
  Handle &operator= (const Handle &) = delete;
};

struct Case
{
  const char *name;
  const char *technique;  // the one left on, or "all"
  bool witness;           // "--pre-witness" (the outermost block is guarded)
  const char *formula;    // scopes and clauses for feed
  const char *expected;   // clauses_text after preprocessing
};

// clang-format off
const Case cases[] = {
  // Units, universal reduction, pure literals.
  { "unit_propagates", "units", false, "e 1 2 3 0 1 0 -1 2 3 0 -2 -3 0 -1 -2 3 0", "-3 -2 0 -2 3 0 2 3 0 " },
  { "unit_then_universal_reduction", "units", false, "e 1 4 0 a 2 0 e 3 0 3 0 1 2 -3 0 -1 4 5 0 -4 -5 0 -5 4 0 4 5 3 0", "-5 -4 0 -5 4 0 4 5 0 " },
  { "units_clash_is_false", "units", false, "e 1 0 a 2 0 e 3 0 1 0 -1 2 0", "FALSE" },
  { "universal_pure_literal_is_set_false", "units", false, "a 1 0 e 2 3 0 1 2 3 0 -2 -3 0 2 -3 0", "-3 -2 0 -3 2 0 2 3 0 " },
  { "existential_pure_literal_is_set_true", "units", false, "e 1 2 0 1 2 0 1 -2 0", "" },
  { "both_signs_no_pure_literal", "units", false, "a 1 0 e 2 0 1 2 0 -1 -2 0", "-2 -1 0 1 2 0 " },

  // Subsumption and strengthening.
  { "subsumed_clause_goes", "subsume", false, "e 1 2 3 0 1 2 0 1 2 3 0", "1 2 0 " },
  { "strengthening_on_existential_pivot", "subsume", false, "e 1 2 3 0 1 2 0 -1 2 3 0", "1 2 0 2 3 0 " },
  { "no_strengthening_on_universal_pivot", "subsume", false, "a 1 0 e 2 3 0 1 2 0 -1 2 3 0", "-1 2 3 0 1 2 0 " },
  { "strengthened_clause_is_reduced", "subsume", false, "e 1 0 a 2 0 e 3 0 1 2 3 0 1 2 -3 0 -1 3 0", "1 0 3 0 " },

  // Equivalent literals.
  { "equivalence_substitutes_the_smaller_id", "equiv", false, "e 1 2 3 4 0 -1 2 0 1 -2 0 1 2 3 0 -2 -3 -4 0", "-4 -3 -1 0 1 3 0 " },
  { "universal_represents_inner_existential", "equiv", false, "a 1 0 e 2 3 4 0 -1 2 0 1 -2 0 2 3 4 0 -2 -3 -4 0", "-4 -3 -1 0 1 3 4 0 " },
  { "class_through_binary_clauses", "equiv", false, "a 1 0 e 2 3 0 -1 2 0 1 -2 0 2 3 0 -2 -3 0", "" },
  { "existential_outside_universal_is_false", "equiv", false, "e 1 0 a 2 0 e 3 0 -1 3 0 1 -3 0 -3 2 0 3 -2 0", "FALSE" },
  { "two_universals_are_false", "equiv", false, "a 1 2 0 e 3 0 -1 3 0 1 -3 0 -2 3 0 2 -3 0", "FALSE" },
  { "literal_and_complement_is_false", "equiv", false, "e 1 2 0 -1 2 0 -2 -1 0 1 -2 0 2 1 0", "FALSE" },

  // Quantified blocked clauses.
  { "blocked_by_outer_universal", "qbce", false, "a 2 0 e 1 3 0 1 2 3 0 -1 -2 3 0 -3 0", "" },
  { "not_blocked_by_inner_universal", "qbce", false, "e 1 0 a 2 0 e 3 0 1 2 3 0 -1 -2 3 0 -3 0", "-3 0 -2 -1 3 0 1 2 3 0 " },
  { "blocked_clauses_in_a_chain", "qbce", false, "e 1 0 a 2 0 e 3 0 1 -3 0 -1 2 3 0 -1 -2 -3 0", "" },
  { "pure_outer_literal_blocks", "qbce", false, "e 1 0 a 2 0 e 3 0 1 2 3 0 -3 0", "" },
  { "outer_block_guarded", "qbce", true, "e 1 0 a 2 0 e 3 0 1 2 3 0 -3 0", "-3 0 1 2 3 0 " },

  // Bounded elimination of innermost existentials.
  { "innermost_block_eliminated", "elim", false, "a 1 0 e 2 3 0 1 2 0 -2 3 0 -1 -3 0", "" },
  { "tautological_resolvents_drop", "elim", false, "e 1 0 a 2 0 e 3 0 1 2 3 0 -1 2 3 0 -2 -3 4 0 -2 -3 -4 0", "" },
  { "single_block", "elim", false, "e 1 2 0 1 2 0 -1 2 0", "" },
  { "single_block_guarded", "elim", true, "e 1 2 0 1 2 0 -1 2 0", "-1 2 0 1 2 0 " },

  // Bounded expansion of innermost universals (a copy over fresh variables for the value true).
  { "universal_expanded_with_a_fresh_copy", "expand", false, "a 1 0 e 2 0 1 2 0 -1 -2 0", "-3 0 2 0 " },
  { "innermost_universal_first", "expand", true, "a 1 0 e 2 0 a 3 0 e 4 0 1 2 3 4 0 -3 -4 0 2 4 0", "-5 0 1 2 4 0 2 4 0 2 5 0 " },
  { "outer_universal_guarded", "expand", true, "a 1 0 e 2 0 1 2 0 -1 -2 0", "-2 -1 0 1 2 0 " },
};
// clang-format on

class PreprocessTable : public ::testing::TestWithParam<Case>
{
};

TEST_P (PreprocessTable, RemovesWhatItMustAndKeepsWhatItMust)
{
  const Case &c = GetParam ();
  std::vector<std::string> opts = only (c.technique);
  if (c.witness)
    opts.push_back ("--pre-witness");
  Handle h (opts);
  // Without the guard the techniques reach the outermost block, as in the application
  // without answer lines (through the library the witness is always guarded).
  if (!c.witness)
    vexl_preprocess_witness_unread (h.v);
  feed (h.v, c.formula);
  clean_up_formula (h.v);
  vexl_preprocess (h.v);
  EXPECT_EQ (clauses_text (h.v), c.expected) << c.formula;
  vexl_external_restore (h.v);
}

INSTANTIATE_TEST_SUITE_P (Techniques, PreprocessTable, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case> &info) {
                            return std::string (info.param.name);
                          });

// An existential of an outer block is not eliminated, however few its clauses, while the
// innermost block still has a variable (here one over the occurrence limit).
TEST (Preprocess, EliminationOnlyInTheInnermostBlock)
{
  std::ostringstream f;
  f << "e 1 0 a";
  for (int u = 2; u <= 29; u++)
    f << ' ' << u;
  f << " 0 e 100 0 1 2 100 0 -1 3 -100 0";
  for (int u = 4; u <= 16; u++)
    f << ' ' << u << " 100 0";
  for (int u = 17; u <= 29; u++)
    f << ' ' << -u << " -100 0";
  Handle h (only ("elim"));
  feed (h.v, f.str ());
  clean_up_formula (h.v);
  std::string before = clauses_text (h.v);
  vexl_preprocess (h.v);
  EXPECT_EQ (clauses_text (h.v), before);
  vexl_external_restore (h.v);
}

// Every technique alone and all together give the same answer as no preprocessing on the
// table's formulas, and the original clauses come back at reset.
TEST (Preprocess, AnswersAgreeAndOriginalClausesComeBack)
{
  const char *techniques[] = { "units", "subsume", "equiv", "qbce", "elim", "expand", "all" };
  for (const Case &c : cases)
    {
      Handle plain ({});
      feed (plain.v, c.formula);
      VexlResult expected = vexl_sat (plain.v);
      for (const char *t : techniques)
        {
          Handle h (only (t));
          feed (h.v, c.formula);
          clean_up_formula (h.v);
          std::string before = clauses_text (h.v);
          VarID max_id = vexl_get_max_declared_var_id (h.v);
          uint32_t used = h.v->formula.used_vars;
          EXPECT_EQ (vexl_sat (h.v), expected) << c.name << " with " << t;
          vexl_reset (h.v);
          EXPECT_EQ (h.v->pre, nullptr);
          EXPECT_EQ (clauses_text (h.v), before) << c.name << " with " << t;
          // Variables made by expansion are gone again.
          EXPECT_EQ (vexl_get_max_declared_var_id (h.v), max_id) << c.name << " with " << t;
          EXPECT_EQ (h.v->formula.used_vars, used) << c.name << " with " << t;
          EXPECT_TRUE (vexl_stack_empty (h.v->trail)) << c.name << " with " << t;
          EXPECT_EQ (h.v->formula.lclauses.cnt + h.v->formula.lcubes.cnt, 0u);
        }
    }
}

// A second solve after vexl_reset and new clauses sees the original clauses, not what
// preprocessing made of them: here pure literals and blocked clauses empty the first formula.
TEST (Preprocess, SecondSolveAfterResetUsesTheOriginalFormula)
{
  struct Step
  {
    const char *clauses;
    VexlResult result;
  };
  const Step steps[] = { { "1 2 0 -1 -2 3 0", VEXL_RESULT_SAT },
                         { "-1 0", VEXL_RESULT_SAT },
                         { "-2 0", VEXL_RESULT_UNSAT } };
  for (const char *dm : { "--dep-man=simple", "--dep-man=qdag" })
    {
      Handle h ({ "--preprocess", dm });
      feed (h.v, "e 1 0 a 4 0 e 2 3 0");
      for (const Step &s : steps)
        {
          feed (h.v, s.clauses);
          EXPECT_EQ (vexl_sat (h.v), s.result) << s.clauses << " " << dm;
          vexl_reset (h.v);
        }
    }
}

// Without vexl_reset, a second vexl_sat puts the original clauses back before it preprocesses
// again, and the answer stays.
TEST (Preprocess, SolvingTwiceWithoutReset)
{
  Handle h ({ "--preprocess" });
  feed (h.v, "a 1 0 e 2 3 0 1 2 0 -1 3 0 -2 -3 0 2 3 0");
  VexlResult first = vexl_sat (h.v);
  EXPECT_EQ (vexl_sat (h.v), first);
}

// The outermost block's values after a true answer are a witness of the original formula:
// here preprocessing fixes 1 by a unit, 2 by a pure literal and 3 as equivalent to 1.
TEST (Preprocess, OuterValuesAreGivenBack)
{
  Handle h ({ "--preprocess", "--pre-witness" });
  feed (h.v, "e 1 2 3 0 a 4 0 e 5 0 1 0 2 5 4 0 2 -5 0 -1 3 0 1 -3 0 3 5 -4 0 -3 -5 4 0");
  ASSERT_EQ (vexl_sat (h.v), VEXL_RESULT_SAT);
  EXPECT_EQ (vexl_get_value (h.v, 1), VEXL_ASSIGNMENT_TRUE);
  EXPECT_EQ (vexl_get_value (h.v, 2), VEXL_ASSIGNMENT_TRUE);
  EXPECT_EQ (vexl_get_value (h.v, 3), VEXL_ASSIGNMENT_TRUE);
  vexl_reset (h.v);
  EXPECT_EQ (vexl_get_value (h.v, 2), VEXL_ASSIGNMENT_UNDEF);
}

TEST (Preprocess, RefusedWithTracingInEitherOrder)
{
  const char *text = "cannot combine '--trace' with '--preprocess'";
  for (const char *trace : { "--trace", "--trace=qrp", "--trace=bqrp" })
    {
      Handle a ({ "--preprocess" });
      const char *err = vexl_configure (a.v, trace);
      ASSERT_NE (err, nullptr);
      EXPECT_STREQ (err, text);
      EXPECT_EQ (a.v->options.trace, 0);
      Handle b ({ trace });
      err = vexl_configure (b.v, "--preprocess");
      ASSERT_NE (err, nullptr);
      EXPECT_STREQ (err, text);
      EXPECT_EQ (b.v->options.preprocess, 0);
    }
}

// "--deps-only" (vexl_init_deps) does not preprocess: the dependencies are those of the
// formula as given.
TEST (Preprocess, DependencyInitialisationIgnoresIt)
{
  Handle h ({ "--preprocess", "--dep-man=qdag" });
  feed (h.v, "e 1 2 0 1 2 0 1 -2 0");
  vexl_init_deps (h.v);
  EXPECT_EQ (h.v->pre, nullptr);
  EXPECT_EQ (clauses_text (h.v), "-2 1 0 1 2 0 ");
}

// At verbosity 1, one summary line per technique and a total after the configuration dump.
TEST (Preprocess, SummaryLinesAtVerbosityOne)
{
  Handle h ({ "--preprocess", "-v" });
  feed (h.v, "e 1 2 0 a 3 0 e 4 0 1 0 -1 2 0 2 3 4 0 -3 -4 0 3 -4 2 0");
  ::testing::internal::CaptureStderr ();
  EXPECT_EQ (vexl_sat (h.v), VEXL_RESULT_SAT);
  std::string err = ::testing::internal::GetCapturedStderr ();
  for (const char *t : { "units   ", "subsume ", "equiv   ", "qbce    ", "elim    " })
    EXPECT_TRUE (std::regex_search (err, std::regex (std::string ("\nPRE ") + t
                                                     + " clauses removed [0-9]+ added [0-9]+, "
                                                       "vars removed [0-9]+ added [0-9]+, "
                                                       "time [0-9]+\\.[0-9]{3}\n")))
        << t << "\n" << err;
  EXPECT_TRUE (std::regex_search (err, std::regex ("\nPRE total    clauses 5 -> 0, time [0-9.]+\n")));
  Handle quiet ({ "--preprocess" });
  feed (quiet.v, "e 1 2 0 1 2 0");
  ::testing::internal::CaptureStderr ();
  vexl_sat (quiet.v);
  EXPECT_EQ (::testing::internal::GetCapturedStderr ().find ("PRE "), std::string::npos);
}

} // namespace
