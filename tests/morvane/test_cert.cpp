// Certificates of the search (vexl_write_certificate with "--cert"): each mechanism of the
// extraction on a formula that needs it, under every search configuration; generated
// formulas; incremental solves; the refusals; the option; the graph's sharing and the
// writer's cone. Every certificate is checked by brute force against the formula, and every
// handle gives all its memory back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cert_fixture.h"
#include "vexl_cert.h"

namespace
{

using cert_test::brute_check;
using cert_test::certificate;
using cert_test::Handle;
using cert_test::parse;
using cert_test::Problem;

typedef std::vector<std::string> Options;

// The search configurations whose certificates are checked.
const std::vector<Options> configurations = {
  { "--cert" },
  { "--cert", "--dep-man=qdag" },
  { "--cert", "--long-dist-res" },
  { "--cert", "--qpup-learning" },
  { "--cert", "--qpup-cdcl", "--dep-man=qdag" },
  { "--cert", "--qpup-sdcl" },
  { "--cert", "--no-pure-literals", "--dep-man=qdag" },
  { "--cert=aig", "--bump-vars-once", "--strong-res-stop" },
  { "--cert", "--lclauses-init-size=2", "--lcubes-init-size=2", "--irestart-dist-init=1",
    "--orestart-dist-init=2" },
};

std::string
joined (const Options &o)
{
  std::string s;
  for (const std::string &x : o)
    s += (s.empty () ? "" : " ") + x;
  return s;
}

struct MechanismCase
{
  const char *name;
  const char *qdimacs;
  int answer;
};

// Each formula makes the search use one mechanism of the extraction in the proof's cone.
const MechanismCase mechanism_cases[] = {
  // The reduction of an input clause's trailing universal (2 in "2 1") gives the Herbrand
  // function; the clean-up drops 2 from the working formula afterwards, and 4 has no clause.
  { "input_clause_reduction", "p cnf 4 3\ne 1 0\na 2 0\ne 3 0\na 4 0\n3 1 0\n2 1 0\n-1 -2 0\n",
    20 },
  // A cube from a cover set whose innermost literals are reduced: y3 = x1 xor x2.
  { "cover_set_reduction",
    "p cnf 3 4\na 1 2 0\ne 3 0\n-1 -2 -3 0\n1 2 -3 0\n1 -2 3 0\n-1 2 3 0\n", 10 },
  // A formula that long-distance resolution proves with merged universals (and others by
  // short resolution chains).
  { "long_distance_merges",
    "p cnf 13 14\ne 1 2 5 0\na 8 0\ne 3 6 0\na 9 0\ne 4 7 0\na 10 0\ne 11 12 13 0\n-1 0\n"
    "1 -2 -5 0\n2 8 -3 -6 0\n5 -8 -3 -6 0\n3 9 -4 -7 0\n6 -9 -4 -7 0\n4 10 -11 -12 -13 0\n"
    "7 -10 -11 -12 -13 0\n8 11 0\n-8 11 0\n9 12 0\n-9 12 0\n10 13 0\n-10 13 0\n",
    20 },
  // Units at decision level 0 (x1 from "1 2" and "1 -2") before a universal choice.
  { "level0_units", "p cnf 5 6\ne 1 2 0\na 3 0\ne 4 5 0\n1 2 0\n1 -2 0\n-1 3 4 0\n-1 -3 5 0\n"
                    "-4 -5 0\n4 5 -3 0\n",
    10 },
  // Two independent halves under one outer existential: the dependency scheme lets learnt
  // constraints of one half drop the other half's universal.
  { "independent_halves",
    "p cnf 7 8\ne 1 0\na 2 3 0\ne 4 5 6 7 0\n1 2 4 0\n1 -2 -4 0\n-1 3 5 0\n-1 -3 -5 0\n"
    "2 6 0\n-2 -6 0\n3 7 4 0\n-3 -7 0\n",
    10 },
  // An empty input clause, and a clause all of whose literals reduce away.
  { "empty_clause", "p cnf 2 2\na 1 0\ne 2 0\n0\n2 0\n", 20 },
  { "universal_clause", "p cnf 2 2\ne 1 0\na 2 0\n1 0\n2 0\n", 20 },
  // No clauses: every function may be constant.
  { "no_clauses", "p cnf 3 0\na 1 0\ne 2 3 0\n", 10 },
  // Free variables (no scope) and header variables in no clause.
  { "free_and_unused", "p cnf 6 3\na 2 0\ne 3 0\n1 2 3 0\n-2 -3 0\n1 -3 0\n", 10 },
};

class CertMechanism : public ::testing::TestWithParam<MechanismCase>
{
};

TEST_P (CertMechanism, CertificateHoldsUnderEveryConfiguration)
{
  const MechanismCase &c = GetParam ();
  Problem p = parse (c.qdimacs);
  for (const Options &o : configurations)
    {
      Handle h (o);
      cert_test::feed (h.v, p);
      EXPECT_EQ (h.solve_and_check (p, joined (o)), c.answer) << joined (o);
    }
}

INSTANTIATE_TEST_SUITE_P (Cert, CertMechanism, ::testing::ValuesIn (mechanism_cases),
                          [] (const ::testing::TestParamInfo<MechanismCase> &info) {
                            return std::string (info.param.name);
                          });

TEST (Cert, LongDistanceCaseMergesVariables)
{
  // The case above is there for its merges: the search must learn constraints with a
  // variable in both signs, whose functions come from the pivots.
  Problem p = parse (mechanism_cases[2].qdimacs);
  Handle h ({ "--cert", "--long-dist-res" });
  cert_test::feed (h.v, p);
  h.solve_and_check (p, "long distance");
  EXPECT_GT (h.v->stats.learnt_taut_clauses + h.v->stats.learnt_taut_cubes, 0u);
}

TEST (Cert, GeneratedFormulasUnderEveryConfiguration)
{
  TestRng rng{ 2027 };
  for (int i = 0; i < 150; i++)
    {
      int vars = 3 + (int) rng.below (10);
      Problem p = cert_test::random_problem (rng, vars, vars + (int) rng.below (3 * (uint32_t) vars),
                                             1 + (int) rng.below (4));
      for (const Options &o : configurations)
        {
          Handle h (o);
          cert_test::feed (h.v, p);
          h.solve_and_check (p, "formula " + std::to_string (i) + " " + joined (o));
        }
    }
}

TEST (Cert, IncrementalSolvesCertifyTheCurrentFormula)
{
  // Learnt clauses stay between solves and their steps with them; learnt cubes go when
  // clauses come. Each answer's certificate is of the formula at that solve, also after a
  // reset or a change of manager or format between solves.
  TestRng rng{ 77 };
  for (int i = 0; i < 60; i++)
    {
      int vars = 4 + (int) rng.below (8);
      Problem p = cert_test::random_problem (rng, vars, vars / 2, 1 + (int) rng.below (4));
      const Options &o = configurations[(size_t) i % configurations.size ()];
      Handle h (o);
      cert_test::feed (h.v, p);
      for (int round = 0; round < 4; round++)
        {
          h.solve_and_check (p, "formula " + std::to_string (i) + " round "
                                    + std::to_string (round) + " " + joined (o));
          Problem more = cert_test::random_problem (rng, vars, 1 + (int) rng.below (3), 1);
          for (const auto &c : more.clauses)
            {
              p.clauses.push_back (c);
              for (int lit : c)
                vexl_add (h.v, lit);
              vexl_add (h.v, 0);
            }
          // Changes between solves that keep the formula: a reset, the other manager, the
          // other format.
          if (rng.chance (25))
            vexl_reset (h.v);
          if (rng.chance (25) && !h.v->options.long_dist_res)
            {
              const char *dep_man = rng.chance (50) ? "--dep-man=qdag" : "--dep-man=simple";
              EXPECT_EQ (vexl_configure (h.v, dep_man), nullptr);
            }
          if (rng.chance (25))
            {
              const char *format = rng.chance (50) ? "--cert=aig" : "--cert=aag";
              EXPECT_EQ (vexl_configure (h.v, format), nullptr);
            }
        }
    }
}

TEST (Cert, FramesCertifyTheClausesOfTheOpenFrames)
{
  // Learnt constraints that rest on a popped frame go with it; the others keep their steps.
  // Each certificate is of the permanent clauses and those of the frames open at its solve.
  TestRng rng{ 4242 };
  for (int i = 0; i < 60; i++)
    {
      int vars = 4 + (int) rng.below (8);
      Problem base = cert_test::random_problem (rng, vars, vars / 2, 1 + (int) rng.below (4));
      const Options &o = configurations[(size_t) i % configurations.size ()];
      Handle h (o);
      cert_test::feed (h.v, base);
      std::vector<std::vector<std::vector<int>>> frames;
      for (int round = 0; round < 6; round++)
        {
          if (!frames.empty () && rng.chance (40))
            {
              vexl_pop (h.v);
              frames.pop_back ();
            }
          else
            {
              if (rng.chance (60))
                {
                  vexl_push (h.v);
                  frames.emplace_back ();
                }
              Problem more = cert_test::random_problem (rng, vars, 1 + (int) rng.below (3), 1);
              for (const auto &c : more.clauses)
                {
                  (frames.empty () ? base.clauses : frames.back ()).push_back (c);
                  for (int lit : c)
                    vexl_add (h.v, lit);
                  vexl_add (h.v, 0);
                }
            }
          Problem now = base;
          for (const auto &f : frames)
            now.clauses.insert (now.clauses.end (), f.begin (), f.end ());
          h.solve_and_check (now, "formula " + std::to_string (i) + " round "
                                      + std::to_string (round) + " " + joined (o));
        }
    }
}

TEST (Cert, BinaryAndAsciiHoldTheSameGraph)
{
  Problem p = parse (mechanism_cases[2].qdimacs);
  std::string text[2];
  const char *format[2] = { "--cert=aag", "--cert=aig" };
  for (int k = 0; k < 2; k++)
    {
      Handle h ({ format[k] });
      cert_test::feed (h.v, p);
      ASSERT_EQ (vexl_sat (h.v), VEXL_RESULT_UNSAT);
      text[k] = certificate (h.v);
    }
  EXPECT_EQ (text[0].compare (0, 4, "aag "), 0);
  EXPECT_EQ (text[1].compare (0, 4, "aig "), 0);
  EXPECT_EQ (cert_test::aig_to_aag (text[1]), text[0]);
  // Switching the format between solves is allowed while recording.
  Handle h ({ "--cert=aig" });
  cert_test::feed (h.v, p);
  ASSERT_EQ (vexl_sat (h.v), VEXL_RESULT_UNSAT);
  EXPECT_EQ (vexl_configure (h.v, "--cert=aag"), nullptr);
  EXPECT_EQ (certificate (h.v), text[0]);
}

TEST (Cert, CertificateListsVariablesInOrderWithTheirNames)
{
  // Inputs: the universals 2 and 4; outputs: the existentials 1, 3, 5 and the free 6.
  Problem p = parse ("p cnf 6 3\ne 1 0\na 2 0\ne 3 0\na 4 0\ne 5 0\n1 2 3 0\n-2 3 0\n4 5 6 0\n");
  Handle h;
  cert_test::feed (h.v, p);
  ASSERT_EQ (vexl_sat (h.v), VEXL_RESULT_SAT);
  std::string cert = certificate (h.v);
  EXPECT_NE (cert.find ("\ni0 2\ni1 4\no0 1\no1 3\no2 5\no3 6\nc\nSkolem functions"),
             std::string::npos)
      << cert;
}

struct RefusalCase
{
  const char *name;
  Options options;
  const char *qdimacs;
  int how; // 0: solve, 1: with an assumption, 3: no solve, 4: clause first
  const char *reason;
};

const char *const true_formula = "p cnf 3 4\na 1 0\ne 2 3 0\n1 2 0\n-1 -2 0\n2 3 0\n-2 -3 0\n";
const char *const false_formula
    = "p cnf 4 6\ne 1 0\na 2 0\ne 3 4 0\n1 3 0\n-1 4 0\n2 -3 4 0\n2 -4 3 0\n-3 -4 0\n3 4 -2 0\n";

// A true formula whose cube proof under the dependency scheme drops existential literals while
// keeping literals quantified at or after them: the conditions would leave those out.
const char *const dependency_formula
    = "p cnf 38 4\ne 8 11 12 14 15 22 26 30 31 34 35 38 0\na 17 4 27 25 10 19 24 7 0\n"
      "e 13 2 37 9 29 21 1 5 20 3 23 36 16 33 6 32 0\n25 22 -1 0\n-21 -21 -7 1 0\n21 -25 0\n"
      "30 -10 -34 25 -18 0\n";

const RefusalCase refusal_cases[] = {
  { "no_cert", {}, true_formula, 0,
    "no certificate: '--cert' was not configured before the first solve" },
  { "switched_off", { "--cert", "--cert=0" }, true_formula, 0,
    "no certificate: '--cert' was not configured before the first solve" },
  { "no_answer", { "--cert" }, true_formula, 3, "no certificate: the last solve gave no answer" },
  { "assumptions", { "--cert" }, true_formula, 1,
    "no certificate under assumptions: the answer holds for the assumed values only" },
  { "clauses_before_cert", { "--cert" }, false_formula, 4,
    "no certificate for a false answer: clauses were added before '--cert' was configured" },
  { "skip_res", { "--cert", "--qpup-learning", "--qpup-skip-res" }, false_formula, 0,
    "no certificate with '--qpup-skip-res': its learnt constraints have no derivation" },
  { "no_sdcl", { "--cert", "--no-sdcl" }, true_formula, 0,
    "no certificate: the true answer was found without cube learning ('--no-sdcl')" },
};

class CertRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P (CertRefusal, RefusesWithItsReasonAndWritesNothing)
{
  const RefusalCase &c = GetParam ();
  Problem p = parse (c.qdimacs);
  Handle h (c.how == 4 ? Options{} : c.options);
  if (c.how == 4)
    {
      vexl_add (h.v, 7);
      vexl_add (h.v, 0);
      for (const std::string &o : c.options)
        EXPECT_EQ (vexl_configure (h.v, o.c_str ()), nullptr);
    }
  cert_test::feed (h.v, p);
  if (c.how == 1)
    vexl_assume (h.v, 1);
  if (c.how != 3)
    vexl_sat (h.v);
  std::string why;
  certificate (h.v, &why);
  EXPECT_EQ (why, c.reason);
}

INSTANTIATE_TEST_SUITE_P (Cert, CertRefusal, ::testing::ValuesIn (refusal_cases),
                          [] (const ::testing::TestParamInfo<RefusalCase> &info) {
                            return std::string (info.param.name);
                          });

TEST (Cert, TrueAnswersNeedNoClauseSteps)
{
  // Clauses before "--cert" leave their steps unrecorded; cube proofs do not read them.
  Problem p = parse (true_formula);
  Handle h (Options{});
  cert_test::feed (h.v, p);
  EXPECT_EQ (vexl_configure (h.v, "--cert"), nullptr);
  EXPECT_EQ (h.solve_and_check (p, "clauses first"), 10);
}

TEST (Cert, PrefixOrderCertifiesWhatTheDependencySchemeRefuses)
{
  Problem p = parse (dependency_formula);
  Handle h ({ "--cert", "--no-pure-literals" });
  cert_test::feed (h.v, p);
  EXPECT_EQ (h.solve_and_check (p, "simple manager"), 10);
}

// A false random 3-CNF formula whose clause proof under the dependency scheme reduces where
// the Herbrand functions cannot follow it.
const char *const dependency_false_formula
    = "p cnf 28 32\n"
      "e 1 2 3 4 5 6 0\n"
      "a 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 0\n"
      "e 23 24 25 26 27 28 0\n"
      "-24 -2 -3 0\n"
      "25 21 27 0\n"
      "-25 1 28 0\n"
      "-24 -1 4 0\n"
      "6 -17 -2 0\n"
      "-4 -1 -3 0\n"
      "3 26 4 0\n"
      "-1 19 -6 0\n"
      "-2 7 -26 0\n"
      "7 -3 23 0\n"
      "24 12 -1 0\n"
      "-5 14 24 0\n"
      "-4 12 -27 0\n"
      "2 4 -12 0\n"
      "5 24 -19 0\n"
      "-25 -27 -3 0\n"
      "13 -23 -28 0\n"
      "6 -18 -5 0\n"
      "-13 -5 27 0\n"
      "6 20 -27 0\n"
      "17 -28 -27 0\n"
      "-14 -1 -5 0\n"
      "28 -27 19 0\n"
      "-1 -20 -2 0\n"
      "-5 22 -24 0\n"
      "26 6 13 0\n"
      "-3 9 26 0\n"
      "3 25 13 0\n"
      "9 3 -25 0\n"
      "5 16 28 0\n"
      "3 -12 23 0\n"
      "-14 -6 -1 0\n";

TEST (Cert, DependencySchemeProofIsCertifiedBySecondSolve)
{
  // The proof's conditions would not hold: the certificate comes from a solve under prefix
  // order; a second write gives the same text, and a solve of a changed formula its own.
  struct
  {
    const char *qdimacs;
    Options options;
    int answer;
  } const cases[] = {
    { dependency_formula, { "--cert", "--dep-man=qdag", "--no-pure-literals" }, 10 },
    { dependency_false_formula, { "--cert", "--dep-man=qdag" }, 20 },
  };
  for (const auto &c : cases)
    {
      Problem p = parse (c.qdimacs);
      Handle h (c.options);
      cert_test::feed (h.v, p);
      EXPECT_EQ (h.solve_and_check (p, joined (c.options)), c.answer);
      std::string first = certificate (h.v);
      EXPECT_EQ (certificate (h.v), first);
      const int added[] = { -22, 25, 0 };
      for (int lit : added)
        vexl_add (h.v, lit);
      p.clauses.push_back ({ -22, 25 });
      int answer = h.solve_and_check (p, joined (c.options) + ", one clause more");
      EXPECT_TRUE (answer == 10 || answer == 20);
    }
}

TEST (Cert, NoCdclRefusesFalseAnswersOnly)
{
  Problem f = parse (false_formula), t = parse (true_formula);
  Handle hf ({ "--cert", "--no-cdcl" });
  cert_test::feed (hf.v, f);
  ASSERT_EQ (vexl_sat (hf.v), VEXL_RESULT_UNSAT);
  std::string why;
  certificate (hf.v, &why);
  EXPECT_EQ (why, "no certificate: the false answer was found without clause learning "
                  "('--no-cdcl')");
  Handle ht ({ "--cert", "--no-cdcl" });
  cert_test::feed (ht.v, t);
  ht.solve_and_check (t, "--no-cdcl true");
}

TEST (Cert, OptionValuesAndTheFirstSolve)
{
  Handle h (Options{});
  EXPECT_STREQ (vexl_configure (h.v, "--cert=xyz"), "expecting 'aag', 'aig' or '0' after '--cert='");
  EXPECT_EQ (h.v->options.cert, VEXL_CERT_NONE);
  EXPECT_EQ (vexl_configure (h.v, "--cert=aig"), nullptr);
  EXPECT_EQ (h.v->options.cert, VEXL_CERT_AIG);
  EXPECT_EQ (vexl_configure (h.v, "--cert=0"), nullptr);
  EXPECT_EQ (vexl_configure (h.v, "--cert"), nullptr);
  EXPECT_EQ (h.v->options.cert, VEXL_CERT_AAG);
  cert_test::feed (h.v, parse (true_formula));
  vexl_sat (h.v);
  EXPECT_EQ (vexl_configure (h.v, "--cert=aig"), nullptr);
  EXPECT_EQ (vexl_configure (h.v, "--cert=0"), nullptr);
  // Once off after the first solve, recording cannot be asked for again.
  EXPECT_STREQ (vexl_configure (h.v, "--cert"), "'--cert' must come before the handle's first solve");

  Handle late (Options{});
  cert_test::feed (late.v, parse (true_formula));
  vexl_sat (late.v);
  EXPECT_STREQ (vexl_configure (late.v, "--cert=aag"),
                "'--cert' must come before the handle's first solve");
  EXPECT_EQ (late.v->cert, nullptr);
}

TEST (Cert, ConfigurationDumpShowsTheFormatOnlyWhileOn)
{
  auto dump = [] (Vexl *v) {
    ::testing::internal::CaptureStderr ();
    vexl_print_config (v);
    return ::testing::internal::GetCapturedStderr ();
  };
  Handle off (Options{});
  std::string plain = dump (off.v);
  EXPECT_EQ (plain.find ("--cert"), std::string::npos);
  Handle aig ({ "--cert=aig" });
  std::string with = dump (aig.v);
  std::string tail = "--cert=aig\n----------------------------\n\n";
  ASSERT_GE (with.size (), tail.size ());
  EXPECT_EQ (with.substr (with.size () - tail.size ()), tail);
  EXPECT_EQ (with.substr (0, with.size () - tail.size ()) + tail.substr (11), plain);
  EXPECT_EQ (vexl_configure (aig.v, "--cert=0"), nullptr);
  EXPECT_EQ (dump (aig.v), plain);
}

TEST (CertGraph, FoldsConstantsAndSharesEqualGates)
{
  VexlMemMan *mm = vexl_create_mem_man ();
  VexlAig *aig = vexl_aig_create (mm, VEXL_QTYPE_EXISTS, 4);
  vexl_aig_declare (mm, aig, 1, VEXL_QTYPE_FORALL);
  vexl_aig_declare (mm, aig, 2, VEXL_QTYPE_FORALL);
  vexl_aig_declare (mm, aig, 3, VEXL_QTYPE_EXISTS);
  VexlAigLit a = vexl_aig_var (mm, aig, 1), b = vexl_aig_lit (mm, aig, -2);
  EXPECT_EQ (vexl_aig_var (mm, aig, 1), a);
  EXPECT_EQ (vexl_aig_lit (mm, aig, 2), vexl_aig_not (b));
  EXPECT_EQ (vexl_aig_and (mm, aig, a, VEXL_AIG_TRUE), a);
  EXPECT_EQ (vexl_aig_and (mm, aig, a, VEXL_AIG_FALSE), VEXL_AIG_FALSE);
  EXPECT_EQ (vexl_aig_and (mm, aig, a, a), a);
  EXPECT_EQ (vexl_aig_and (mm, aig, a, vexl_aig_not (a)), VEXL_AIG_FALSE);
  size_t before = vexl_aig_num_nodes (aig);
  VexlAigLit g = vexl_aig_and (mm, aig, a, b);
  EXPECT_EQ (vexl_aig_and (mm, aig, b, a), g);
  EXPECT_EQ (vexl_aig_num_nodes (aig), before + 1);
  EXPECT_EQ (vexl_aig_ite (mm, aig, a, b, b), b);
  EXPECT_EQ (vexl_aig_ite (mm, aig, VEXL_AIG_TRUE, a, b), a);
  EXPECT_EQ (vexl_aig_xor (mm, aig, a, a), VEXL_AIG_FALSE);
  // A certified variable without a function reads false; with one, its function.
  EXPECT_EQ (vexl_aig_var (mm, aig, 3), VEXL_AIG_FALSE);
  EXPECT_FALSE (vexl_aig_has_function (aig, 3));
  vexl_aig_set_function (mm, aig, 3, g);
  EXPECT_TRUE (vexl_aig_has_function (aig, 3));
  EXPECT_EQ (vexl_aig_var (mm, aig, 3), g);
  vexl_aig_delete (mm, aig);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

TEST (CertGraph, WriterKeepsOnlyTheConeAndListsEveryInput)
{
  VexlMemMan *mm = vexl_create_mem_man ();
  VexlAig *aig = vexl_aig_create (mm, VEXL_QTYPE_EXISTS, 4);
  const VarID vars[] = { 4, 1, 2, 3 };
  const VexlQuantifierType types[] = { VEXL_QTYPE_EXISTS, VEXL_QTYPE_FORALL, VEXL_QTYPE_FORALL,
                                       VEXL_QTYPE_EXISTS };
  for (int k = 0; k < 4; k++)
    vexl_aig_declare (mm, aig, vars[k], types[k]);
  VexlAigLit u1 = vexl_aig_var (mm, aig, 1), u2 = vexl_aig_var (mm, aig, 2);
  vexl_aig_or (mm, aig, u1, u2); // built but read by no function: not written
  vexl_aig_set_function (mm, aig, 3, vexl_aig_not (vexl_aig_and (mm, aig, u2, vexl_aig_not (u1))));
  char *buf = nullptr;
  size_t size = 0;
  FILE *out = open_memstream (&buf, &size);
  vexl_aig_write (mm, aig, vars, 4, types, 0, "a comment", out);
  std::fclose (out);
  std::string text (buf, size);
  std::free (buf);
  EXPECT_EQ (text, "aag 3 2 0 2 1\n2\n4\n7\n0\n6 4 3\ni0 1\ni1 2\no0 3\no1 4\nc\na comment\n");
  vexl_aig_delete (mm, aig);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

} // namespace
