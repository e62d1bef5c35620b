// Certificates through preprocessing: per step of preprocessing a small formula that needs its
// rule (a fixed value, an equivalence copy, an eliminated variable, a blocked clause, an
// expanded universal, universal reduction under a false answer, a class of equivalent
// literals that makes the formula false), solved under "--preprocess" with each technique
// alone, all of them, and each one switched off; every certificate is checked by brute force
// against the formula as given (clauses unreduced). Then a false formula after expansion, and
// generated formulas under the same option sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cert_pre_fixture.h"
#include "test_rng.h"
#include "vexl.h"
#include "vexl_types.h"

namespace
{

using cert_pre_test::check_certificate;
using cert_pre_test::parse_formula;

const char *const techniques[] = { "units", "subsume", "equiv", "qbce", "elim", "expand" };

// The option sets: all techniques, each alone, all but one, and the witness guard.
std::vector<std::vector<std::string>>
option_sets ()
{
  std::vector<std::vector<std::string>> sets;
  sets.push_back ({ "--preprocess" });
  sets.push_back ({ "--preprocess", "--pre-witness" });
  for (const char *t : techniques)
    {
      std::vector<std::string> alone = { "--preprocess" };
      for (const char *o : techniques)
        if (std::string (o) != t)
          alone.push_back (std::string ("--no-pre-") + o);
      sets.push_back (alone);
      sets.push_back ({ "--preprocess", std::string ("--no-pre-") + t });
    }
  return sets;
}

std::string
joined (const std::vector<std::string> &opts)
{
  std::string s;
  for (const std::string &o : opts)
    s += o + " ";
  return s;
}

void
feed (Vexl *vexl, const std::string &text)
{
  std::istringstream in (text);
  std::string tok;
  while (in >> tok)
    {
      if (tok == "a")
        vexl_new_scope (vexl, VEXL_QTYPE_FORALL);
      else if (tok == "e")
        vexl_new_scope (vexl, VEXL_QTYPE_EXISTS);
      else
        vexl_add (vexl, (LitID) std::stol (tok));
    }
}

struct Outcome
{
  VexlResult result;
  const char *refusal; // null: 'aag' holds the certificate
  std::string aag;
  std::vector<int> witness; // per variable id from 1: the answer's value (read after the certificate)
};

Outcome
solve_with_certificate (const std::string &formula, const std::vector<std::string> &opts,
                        bool cert = true, VarID header = 0)
{
  Vexl *v = vexl_create ();
  if (header)
    vexl_adjust_vars (v, header);
  if (cert)
    {
      EXPECT_EQ (vexl_configure (v, "--cert"), nullptr);
    }
  for (const std::string &o : opts)
    EXPECT_EQ (vexl_configure (v, o.c_str ()), nullptr) << o;
  feed (v, formula);
  Outcome out;
  out.result = vexl_sat (v);
  char *buf = nullptr;
  size_t size = 0;
  FILE *mem = open_memstream (&buf, &size);
  out.refusal = cert ? vexl_write_certificate (v, mem) : "not asked";
  std::fclose (mem);
  out.aag.assign (buf, size);
  std::free (buf);
  for (VarID id = 1; id <= vexl_get_max_declared_var_id (v); id++)
    out.witness.push_back ((int) vexl_get_witness_value (v, id));
  // Every block of the steps and of a second solve is given back.
  VexlMemMan *mm = vexl_release_handle (v);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u) << joined (opts);
  vexl_delete_mem_man (mm);
  return out;
}

struct Case
{
  const char *name;
  const char *formula; // scopes and clauses as given (vexl_add reduces them)
  VexlResult answer;
};

// clang-format off
const Case cases[] = {
  // Fixed values: a unit and then a function of the rest; a pure existential literal; a pure
  // universal literal under a false answer.
  { "unit_fixes_a_constant", "e 1 0 a 2 0 e 3 0 1 0 -1 2 3 0 -1 -2 -3 0", VEXL_RESULT_SAT },
  { "pure_existential_is_true", "a 1 0 e 2 3 0 1 2 3 0 -1 2 -3 0 1 3 0", VEXL_RESULT_SAT },
  { "pure_universal_is_false", "e 1 0 a 2 0 e 3 0 1 2 3 0 1 2 -3 0 -1 3 0 -1 -3 0", VEXL_RESULT_UNSAT },
  // Equivalences: an existential copies a universal, another the complement of the first.
  { "equivalence_copies_a_universal", "a 1 0 e 2 3 0 -1 2 0 1 -2 0 2 3 0 -2 -3 0", VEXL_RESULT_SAT },
  { "equivalence_copies_an_existential", "a 4 0 e 1 2 3 0 -1 2 0 1 -2 0 1 2 4 0 -2 -3 -4 0 3 -4 0", VEXL_RESULT_SAT },
  // Classes that make the formula false: two universals; a universal and an existential
  // outside it. (An outer existential block keeps the preprocessed formula: one that is false
  // with a universal outermost block goes to the search as given, for its counter-witness.)
  { "two_universals_equivalent", "e 4 0 a 1 2 0 e 3 0 -1 3 0 1 -3 0 -2 3 0 2 -3 0 4 1 3 0", VEXL_RESULT_UNSAT },
  { "universal_equivalent_to_outer_existential", "e 1 0 a 2 0 e 3 0 -1 3 0 1 -3 0 -3 2 0 3 -2 0", VEXL_RESULT_UNSAT },
  // Elimination: the function of the innermost existential from its positive clauses.
  { "eliminated_innermost_existential", "a 1 2 0 e 3 0 1 2 3 0 -1 -3 0 -2 -3 0", VEXL_RESULT_SAT },
  { "eliminated_pair_same_level", "a 1 2 0 e 3 4 0 1 3 4 0 -1 -3 0 2 -4 0 -3 -4 0", VEXL_RESULT_SAT },
  { "elimination_under_false_answer", "e 9 0 a 1 2 0 e 3 0 1 3 0 2 -3 0 -1 -2 3 0 9 1 2 3 0", VEXL_RESULT_UNSAT },
  // Blocked clauses: the flip rule.
  { "blocked_by_outer_universal", "a 2 0 e 1 3 0 1 2 3 0 -1 -2 3 0 -3 0", VEXL_RESULT_SAT },
  { "blocked_clauses_in_a_chain", "e 1 0 a 2 0 e 3 0 1 -3 0 -1 2 3 0 -1 -2 -3 0", VEXL_RESULT_SAT },
  // Expansion of the innermost universal: copies selected by its value.
  { "expanded_universal", "e 1 0 a 2 0 e 3 4 0 2 3 0 -2 -3 0 1 3 4 0 -1 -4 3 0 -3 4 2 0", VEXL_RESULT_SAT },
  { "expanded_two_universals", "a 1 2 0 e 3 0 1 2 3 0 -1 -2 -3 0 1 -2 3 0 -1 2 3 0", VEXL_RESULT_SAT },
  // Universal reduction under a false answer: after a unit, inside preprocessing, and in the
  // clauses as given.
  { "reduction_after_unit", "e 1 0 a 2 0 e 3 0 1 2 3 0 -3 0 -1 -2 3 0", VEXL_RESULT_UNSAT },
  { "reduction_of_given_clauses", "e 1 0 a 2 0 1 2 0 -1 -2 0", VEXL_RESULT_UNSAT },
  { "reduction_to_the_empty_clause", "e 4 0 a 1 0 e 2 0 a 3 0 e 5 0 -4 0 4 1 3 5 0 -5 0 2 -1 0", VEXL_RESULT_UNSAT },
  // Subsumption and strengthening need nothing: the subsumer stays, the strengthened clause
  // implies its origin.
  { "subsumed_and_strengthened", "a 1 0 e 2 3 0 1 2 0 1 2 3 0 -1 -2 3 0 -3 2 0 -2 -3 1 0", VEXL_RESULT_SAT },
  { "strengthened_false", "e 1 0 a 2 0 e 3 0 1 3 0 1 -3 0 -1 2 3 0 -1 2 -3 0", VEXL_RESULT_UNSAT },
  // The prefix clean-up: a universal of no clause between two existential blocks.
  { "unused_universal_between_blocks", "e 1 0 a 2 0 e 3 0 a 4 0 e 5 0 1 3 0 -3 5 0 -1 -5 4 0 1 -4 5 0", VEXL_RESULT_SAT },
};
// clang-format on

class CertThroughPreprocessing : public ::testing::TestWithParam<Case>
{
};

TEST_P (CertThroughPreprocessing, EveryOptionSetGivesACertificateOfTheFormulaAsGiven)
{
  const Case &c = GetParam ();
  cert_pre_test::Formula f = parse_formula (c.formula);
  for (const auto &opts : option_sets ())
    {
      Outcome out = solve_with_certificate (c.formula, opts);
      ASSERT_EQ (out.result, c.answer) << joined (opts);
      ASSERT_EQ (out.refusal, nullptr) << joined (opts) << out.refusal;
      std::string error = check_certificate (f, out.result == VEXL_RESULT_SAT, out.aag);
      EXPECT_EQ (error, "") << joined (opts) << "\n" << out.aag;
    }
}

INSTANTIATE_TEST_SUITE_P (Steps, CertThroughPreprocessing, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case> &info) {
                            return std::string (info.param.name);
                          });

// A false formula whose universals preprocessing expanded: the steps give no Herbrand function
// of an expanded universal, so the formula as given is solved again without expansion and that
// certificate is given (the expansion's own statistics show it happened).
TEST (CertThroughPreprocessing, FalseAfterExpansionIsSolvedAgainWithoutExpansion)
{
  const char *formula
      = "e 1 2 0 a 3 0 e 4 0 a 5 0 e 6 7 0 -1 6 -5 7 0 6 -1 -3 7 0 -6 2 1 -7 0 3 -6 -2 5 0 "
        "2 -5 1 -3 0 -3 -4 5 6 0 -5 -6 2 1 0 3 -5 -4 2 0 -2 -4 -5 -6 0 4 1 6 -3 0 6 -4 -5 1 0 "
        "4 6 -1 -2 0 6 -2 -4 1 0 -4 3 5 1 0 -2 6 3 4 0 -2 6 -7 -1 0 -7 2 1 4 0 -7 5 2 -1 0 "
        "-7 -4 -2 -6 0 5 4 2 -1 0 4 6 -3 -5 0";
  const std::vector<std::vector<std::string>> sets
      = { { "--preprocess", "--no-pre-qbce" },
          { "--preprocess", "--no-pre-qbce", "--no-pre-units", "--no-pre-equiv", "--no-pre-elim" } };
  for (const auto &opts : sets)
    {
      Outcome out = solve_with_certificate (formula, opts);
      ASSERT_EQ (out.result, VEXL_RESULT_UNSAT) << joined (opts);
      ASSERT_EQ (out.refusal, nullptr) << joined (opts) << out.refusal;
      EXPECT_EQ (check_certificate (parse_formula (formula), false, out.aag), "") << joined (opts);
    }
}

// A header's count names variables after the largest of the formula, where the copies of
// expansion are numbered too: those variables get constants, not the copies' functions.
TEST (CertThroughPreprocessing, HeaderVariablesAfterTheCopiesOfExpansion)
{
  // The copy of 4 for 3 true is the complement of universal 1.
  const char *formula = "a 1 0 e 2 0 a 3 0 e 4 0 1 -3 4 0 -1 -3 -4 0 1 3 4 0 -1 3 -4 0 2 -1 0";
  cert_pre_test::Formula f = parse_formula (formula);
  cert_pre_test::add_header_vars (f, 12);
  for (const auto &opts : option_sets ())
    {
      Outcome out = solve_with_certificate (formula, opts, true, 12);
      ASSERT_EQ (out.result, VEXL_RESULT_SAT) << joined (opts);
      ASSERT_EQ (out.refusal, nullptr) << joined (opts) << out.refusal;
      EXPECT_EQ (check_certificate (f, true, out.aag), "") << joined (opts) << "\n" << out.aag;
    }
}

// Random formulas of a few blocks: every answer's certificate wins the formula as given, and
// the answer and the witness are those of the same solve without "--cert".
std::string
random_formula (TestRng &rng)
{
  uint32_t num_vars = 3 + rng.below (7);
  uint32_t num_blocks = 1 + rng.below (4);
  bool exists = rng.chance (50);
  std::string text;
  uint32_t v = 1;
  for (uint32_t b = 0; b < num_blocks && v <= num_vars; b++)
    {
      uint32_t size = b + 1 == num_blocks ? num_vars - v + 1 : 1 + rng.below (3);
      text += exists ? "e" : "a";
      for (uint32_t k = 0; k < size && v <= num_vars; k++)
        text += " " + std::to_string (v++);
      text += " 0 ";
      exists = !exists;
    }
  uint32_t num_clauses = 2 + rng.below (3 * num_vars);
  for (uint32_t c = 0; c < num_clauses; c++)
    {
      uint32_t len = 1 + rng.below (4);
      for (uint32_t k = 0; k < len; k++)
        {
          int var = 1 + (int) rng.below (num_vars);
          text += std::to_string (rng.chance (50) ? var : -var) + " ";
        }
      text += "0 ";
    }
  return text;
}

TEST (CertThroughPreprocessing, GeneratedFormulasUnderEveryOptionSet)
{
  TestRng rng = { 2701 };
  auto sets = option_sets ();
  for (int n = 0; n < 2000; n++)
    {
      std::string formula = random_formula (rng);
      cert_pre_test::Formula f = parse_formula (formula);
      const auto &opts = sets[(size_t) n % sets.size ()];
      Outcome out = solve_with_certificate (formula, opts);
      ASSERT_NE (out.result, VEXL_RESULT_UNKNOWN);
      // The recording changes neither the answer nor the witness.
      Outcome plain = solve_with_certificate (formula, opts, false);
      EXPECT_EQ (plain.result, out.result) << formula << "\n" << joined (opts);
      EXPECT_EQ (plain.witness, out.witness) << formula << "\n" << joined (opts);
      ASSERT_EQ (out.refusal, nullptr) << formula << "\n" << joined (opts) << out.refusal;
      EXPECT_EQ (check_certificate (f, out.result == VEXL_RESULT_SAT, out.aag), "")
          << formula << "\n" << joined (opts) << "\n" << out.aag;
    }
}

} // namespace
