// Certificates of the abstraction engine (vexl_cert_abstraction.cpp) through vexl.h: per
// mechanism a small formula (a level's case list with two cases, the gates' values where no
// case holds, an expansion that closes a level above the innermost one and above another,
// a definition that moves a variable outward and is read in its place, a literal reduced after
// a move, a clause of universals only, 2 to 5 levels, true and false answers), and generated
// formulas of 2 to 5 levels under every switch of the engine. Each certificate is judged
// against the formula by brute force (every function reads only variables quantified before
// its own; every assignment of the other type meets the answer), the answer against the
// search, and the handle gives back every block after delete.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/cert_brute.h"
#include "../tools/qdimacs_formula.h"
#include "abstraction_fixture.h"
#include "test_rng.h"
#include "vexl.h"
#include "vexl_types.h"

namespace
{

// The compact text ("e 1 2 0 a 3 0 1 -3 0 ...") as QDIMACS.
std::string
qdimacs (const std::string &text)
{
  std::istringstream in (text);
  std::string tok, body;
  long max_var = 0, clauses = 0;
  bool prefix = false;
  while (in >> tok)
    {
      if (tok == "a" || tok == "e")
        {
          prefix = true;
          body += "\n" + tok;
          continue;
        }
      long x = std::stol (tok);
      max_var = std::max (max_var, x < 0 ? -x : x);
      body += " " + tok;
      if (x == 0)
        {
          if (!prefix)
            clauses++;
          body += "\n";
          prefix = false;
        }
    }
  return "p cnf " + std::to_string (max_var) + " " + std::to_string (clauses) + "\n" + body;
}

// The certificate of the last answer as text, or the refusal prefixed with "refused: ".
std::string
certificate (Vexl *v)
{
  FILE *f = std::tmpfile ();
  const char *why = vexl_write_certificate (v, f);
  std::string text;
  if (why)
    text = std::string ("refused: ") + why;
  else
    {
      std::rewind (f);
      char buf[4096];
      size_t n;
      while ((n = std::fread (buf, 1, sizeof buf, f)) > 0)
        text.append (buf, n);
    }
  std::fclose (f);
  return text;
}

// Solves with "--engine=abstraction --cert" and the options, checks the certificate by brute
// force and the answer against the search; returns the answer (the handle in *kept when asked).
VexlResult
solve_and_check (const std::string &text, const std::vector<const char *> &options,
                 const std::string &label, Vexl **kept = nullptr)
{
  std::vector<const char *> all = { "--engine=abstraction", "--cert" };
  all.insert (all.end (), options.begin (), options.end ());
  Vexl *v = abs_test::make (text, all);
  VexlResult r = vexl_sat (v);
  VexlResult expected = abs_test::qcdcl_answer (text, {});
  EXPECT_EQ (r, expected) << label;
  std::string cert = certificate (v);
  qbf_tools::Formula f;
  std::string err;
  std::istringstream in (qdimacs (text));
  EXPECT_TRUE (qbf_tools::read_qdimacs (in, f, err)) << err;
  std::string why;
  int verdict = qbf_tools::brute_check_certificate (f, cert, why);
  EXPECT_EQ (verdict, r == VEXL_RESULT_SAT ? 10 : 20) << label << ": " << why << "\n" << cert;
  if (kept)
    *kept = v;
  else
    {
      VexlMemMan *mm = vexl_release_handle (v);
      EXPECT_EQ (vexl_cur_allocated (mm), 0u) << label;
      vexl_delete_mem_man (mm);
    }
  return r;
}

struct CertCase
{
  const char *name;
  const char *text;
  std::vector<const char *> options;
  VexlResult answer;
  const char *count;  // a line of the statistics that shows the mechanism ran
  uint64_t at_least;
};

// Blocks and clauses.
const std::vector<CertCase> cert_cases = {
  // Trailing universal literals go when a clause is added: 3 and 4 occur nowhere else, 2 only
  // before an existential literal; their functions falsify the clause whose kept literals are
  // false.
  { "reduced_when_added", "e 1 0 a 2 0 e 5 0 a 3 4 0 1 5 3 0 -1 -5 4 0 5 -2 0 1 -5 2 -3 0", {},
    VEXL_RESULT_UNSAT, "levels", 2 },
  // 10 occurs only where it goes when added: its block goes and e 11 merges with e 2 ... 9;
  // 10's function must still read only variables declared before it.
  { "reduced_block_gone",
    "a 1 0 e 2 3 4 5 6 7 8 9 0 a 10 0 e 11 0 a 12 13 0 8 -10 0 13 -4 0 6 8 0 8 -4 0 11 -7 0 "
    "9 -4 0 -12 -2 0 4 11 0 5 -3 0 -12 11 0 2 -12 0 -5 10 0 5 6 0 -5 -11 0 12 2 0 8 3 0 -5 8 0 "
    "12 -2 0 -2 6 0 2 7 0 5 -3 0 8 13 0 12 3 0 -8 -11 0 9 -2 0 -13 -7 0 7 10 0 -6 8 0 -5 -1 0 "
    "6 -9 0 -4 -1 0 -3 4 0 3 -9 0 9 10 0 10 -4 0 -6 1 0 -5 4 0 6 -10 0 7 9 0 8 -6 0",
    {}, VEXL_RESULT_UNSAT, "levels", 2 },
  // (1 -3) of universals only goes entirely: the empty clause; 1 and 3 falsify it.
  { "reduced_when_added_to_nothing", "a 1 0 e 2 0 a 3 0 2 1 0 1 -3 0 -1 2 0", {},
    VEXL_RESULT_UNSAT, "levels", 0 },
  // y = -x: two wins of the inner level, two cases (the universal level aims at the gate's
  // clauses too), or no case and the gate's value.
  { "two_cases", "a 1 0 e 2 0 1 2 0 -1 -2 0", { "--abs-no-gate-clauses" }, VEXL_RESULT_SAT,
    "refinements", 2 },
  { "gate_where_no_case", "a 1 0 e 2 0 1 2 0 -1 -2 0", {}, VEXL_RESULT_SAT, "levels", 2 },
  { "two_cases_four_levels", "a 1 0 e 2 0 a 3 0 e 4 0 1 2 0 -1 -2 0 3 4 0 -3 -4 0 -2 3 4 0",
    { "--abs-no-gate-clauses" }, VEXL_RESULT_SAT, "refinements", 3 },
  // Each value of 1 loses to a value of 2: the values of 2 expanded into level 0 close it.
  { "expansion_closes_level", "e 1 0 a 2 0 e 3 0 1 2 3 0 1 2 -3 0 -1 -2 3 0 -1 -2 -3 0", {},
    VEXL_RESULT_UNSAT, "expansions", 1 },
  { "expansion_closes_level_no_trim",
    "e 1 0 a 2 0 e 3 0 1 2 3 0 1 2 -3 0 -1 -2 3 0 -1 -2 -3 0", { "--abs-no-trim" },
    VEXL_RESULT_UNSAT, "expansions", 1 },
  { "without_expansion", "e 1 0 a 2 0 e 3 0 1 2 3 0 1 2 -3 0 -1 -2 3 0 -1 -2 -3 0",
    { "--abs-no-expand" }, VEXL_RESULT_UNSAT, "refinements", 1 },
  // The same above a level that is not the innermost (expansion at every level).
  { "expansion_above_inner_level",
    "e 1 0 a 2 0 e 3 0 a 4 0 e 5 0 1 2 3 0 1 2 -3 0 -1 -2 3 0 -1 -2 -3 0 4 5 0 3 -4 -5 0", {},
    VEXL_RESULT_UNSAT, "expansions", 1 },
  { "expansion_four_levels_true",
    "a 1 0 e 2 0 a 3 0 e 4 0 1 2 0 -1 -2 0 3 4 0 -3 -4 0 2 3 4 0", { "--abs-no-gate-clauses" },
    VEXL_RESULT_SAT, "levels", 4 },
  // Generated formulas whose level 0 fails on expansions that its refinements alone do not
  // close: the universal level needs cases from the expanded values.
  { "expansion_cases_needed",
    "e 1 0 a 2 0 e 3 4 5 6 7 0 a 8 9 10 11 12 0 4 -6 0 -2 3 6 7 0 1 -7 0 -5 -3 0 -5 3 6 0 2 7 -5 0 "
    "7 -5 0 2 -5 6 0 -4 3 -5 0 -2 3 -4 0 4 -3 0 2 -7 6 0 1 2 -7 0 1 -7 -5 0 -6 -3 0 2 -6 -5 0 "
    "1 -2 -3 -7 0 -2 -6 5 0 -6 4 0 -1 6 0 -1 -7 4 0 6 -3 0 -1 3 0 1 -4 0 -3 7 0 1 5 7 -3 0 "
    "-5 3 0 4 -3 0 -2 -5 -3 0 -4 5 6 0 7 6 0 -1 4 -6 0 -6 7 0 -2 -6 -4 0",
    {}, VEXL_RESULT_UNSAT, "expansions", 1 },
  { "expansion_cases_needed_wide",
    "e 12 13 0 e 1 0 a 2 3 4 5 6 0 e 7 8 9 10 11 0 -1 5 7 0 -6 11 10 0 -13 3 -7 0 -13 -3 9 0 "
    "-3 -11 -10 0 -13 1 0 1 -6 -8 0 -13 -3 -11 0 1 -5 -9 0 12 2 7 0 -2 -8 -10 0 1 -3 -7 0 "
    "-3 9 -11 0 -13 12 0 -1 -7 9 0 -1 -7 -10 0 -1 -10 7 0 13 4 7 0 -3 -8 -9 0 -8 -11 7 0 "
    "12 -2 -11 0 -1 -6 8 0 12 -2 -8 0 13 -10 8 0 12 6 7 0 -5 -9 10 0 3 9 -11 0 -12 3 11 0 "
    "-13 3 10 0 -13 5 9 0 -2 10 9 0 5 11 10 0 -8 10 7 0 -12 -4 -11 0 12 -4 9 0 13 -3 10 0 "
    "12 -6 11 0",
    {}, VEXL_RESULT_UNSAT, "expansions", 1 },
  // 3 = -1 moves to level 0; 2 must differ from 1: the Herbrand function of 2 reads 3's
  // definition over 1.
  { "definition_read_false", "e 1 0 a 2 0 e 3 4 0 3 1 0 -3 -1 0 2 3 4 0 2 3 -4 0 -2 -3 4 0 -2 -3 -4 0",
    {}, VEXL_RESULT_UNSAT, "variables moved by definitions", 1 },
  { "definition_moved_true", "e 1 0 a 2 0 e 3 4 0 3 1 0 -3 -1 0 2 3 4 0 -2 -3 -4 0", {},
    VEXL_RESULT_SAT, "variables moved by definitions", 1 },
  { "definition_and_true",
    "e 1 2 0 a 3 0 e 4 5 0 -4 1 0 -4 2 0 4 -1 -2 0 4 3 5 0 -4 -3 -5 0 -5 -1 0", {},
    VEXL_RESULT_SAT, "variables moved by definitions", 1 },
  // After 3 moves to level 0 the literals of 2 in (2 3) and (-2 -3) are reduced: 2's function
  // falsifies the clause whose kept literal is false.
  { "reduced_after_move", "e 1 0 a 2 0 e 3 0 3 1 0 -3 -1 0 2 3 0 -2 -3 0", {},
    VEXL_RESULT_UNSAT, "variables moved by definitions", 1 },
  // (1) loses its universal literal when added: the empty clause.
  { "universal_clause", "a 1 0 e 2 0 1 0 -1 2 0", {}, VEXL_RESULT_UNSAT, "levels", 0 },
  { "five_levels_false",
    "a 1 0 e 2 0 a 3 0 e 4 0 a 5 0 e 6 0 1 2 0 -1 -2 0 3 4 0 -3 -4 0 5 6 0 -5 -6 0 2 4 6 0 -2 -4 -6 0",
    { "--abs-inner-guess" }, VEXL_RESULT_UNSAT, "levels", 6 },
};

class CertTest : public ::testing::TestWithParam<CertCase>
{
};

TEST_P (CertTest, CertificateHoldsAndMechanismRan)
{
  const CertCase &c = GetParam ();
  Vexl *v = nullptr;
  VexlResult r = solve_and_check (c.text, c.options, c.name, &v);
  EXPECT_EQ (r, c.answer);
  std::string report = abs_test::report (v);
  EXPECT_GE (abs_test::report_count (report, c.count), c.at_least) << report;
  VexlMemMan *mm = vexl_release_handle (v);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

INSTANTIATE_TEST_SUITE_P (Mechanisms, CertTest, ::testing::ValuesIn (cert_cases),
                          [] (const ::testing::TestParamInfo<CertCase> &info) {
                            return std::string (info.param.name);
                          });

// A random formula of 2 to 5 blocks; with 'reduced' its clauses lose their trailing universal
// literals here already.
std::string
random_formula (TestRng &rng, bool reduced)
{
  uint32_t blocks = 2 + rng.below (4);
  uint32_t num_vars = blocks + 3 + rng.below (9);
  bool exists_first = rng.chance (50);
  std::vector<uint32_t> block_of (num_vars + 1);
  std::ostringstream o;
  VarID next = 1;
  for (uint32_t b = 0; b < blocks; b++)
    {
      uint32_t left = num_vars + 1 - next;
      uint32_t size = b + 1 == blocks ? left : 1 + rng.below (std::max (1u, left - (blocks - b - 1)));
      bool exists = (b % 2 == 0) == exists_first;
      o << (exists ? "e" : "a");
      for (uint32_t k = 0; k < size; k++, next++)
        {
          o << " " << next;
          block_of[next] = b;
        }
      o << " 0 ";
    }
  uint32_t num_clauses = num_vars + rng.below (num_vars * 3);
  for (uint32_t k = 0; k < num_clauses; k++)
    {
      std::vector<LitID> lits;
      uint32_t size = 2 + rng.below (3);
      for (uint32_t i = 0; i < size; i++)
        {
          VarID v = 1 + rng.below (num_vars);
          lits.push_back (rng.chance (50) ? (LitID) v : -(LitID) v);
        }
      std::sort (lits.begin (), lits.end (), [&] (LitID x, LitID y) {
        return block_of[std::abs (x)] < block_of[std::abs (y)];
      });
      while (reduced && !lits.empty ()
             && ((block_of[std::abs (lits.back ())] % 2 == 0) != exists_first))
        lits.pop_back ();
      if (lits.empty ())
        continue;
      for (LitID l : lits)
        o << l << " ";
      o << "0 ";
    }
  return o.str ();
}

TEST (CertAbstraction, GeneratedFormulasInEverySwitch)
{
  const std::vector<std::vector<const char *>> switches = {
    {},
    { "--abs-no-expand" },
    { "--abs-no-expand-all" },
    { "--abs-no-gates" },
    { "--abs-no-gate-clauses" },
    { "--abs-inner-guess" },
    { "--abs-no-shrink", "--abs-no-trim" },
    { "--abs-no-gates", "--abs-no-gate-clauses", "--abs-inner-guess" },
  };
  TestRng rng = { 2027 };
  int answers[2] = { 0, 0 };
  for (int n = 0; n < 300; n++)
    {
      std::string text = random_formula (rng, n % 2 == 0);
      for (size_t s = 0; s < switches.size (); s++)
        {
          VexlResult r = solve_and_check (text, switches[s], "formula " + std::to_string (n)
                                                                + " switches " + std::to_string (s)
                                                                + ": " + text);
          answers[r == VEXL_RESULT_SAT]++;
        }
      if (HasFailure ())
        break;
    }
  // Both answers among the formulas.
  EXPECT_GT (answers[0], 300);
  EXPECT_GT (answers[1], 300);
}

} // namespace
