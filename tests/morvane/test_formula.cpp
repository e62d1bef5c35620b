// Formula building through the public interface: scopes, clauses with tautologies, duplicates,
// sorting and universal reduction, clean-up of the prefix, printing, misuse, and the exact
// release of every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "vexl.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_types.h"

namespace
{

// Feeds a compact formula text to a handle: "a" and "e" open a scope, numbers go to vexl_add,
// "|" runs the clean-up.
void
feed (Vexl *vexl, const std::string &text)
{
  // Tokens are split on white space, so a sign must touch its number, and any token that is not a,
  // e or | must parse as a number, since std::stol throws otherwise. A 0 passes through like the
  // other numbers and closes the open scope or clause.
  std::istringstream in (text);
  std::string tok;
  while (in >> tok)
    {
      if (tok == "a")
        vexl_new_scope (vexl, VEXL_QTYPE_FORALL);
      else if (tok == "e")
        vexl_new_scope (vexl, VEXL_QTYPE_EXISTS);
      else if (tok == "|")
        clean_up_formula (vexl);
      else
        vexl_add (vexl, (LitID) std::stol (tok));
    }
}

// The same as feed, but the numbers between two scope letters (or clean-ups) go to the handle
// as one run through vexl_add_values.
void
feed_runs (Vexl *vexl, const std::string &text)
{
  std::istringstream in (text);
  std::string tok;
  std::vector<LitID> run;
  // Scope letters and clean-ups must take effect at their place in the text, so the numbers
  // collected so far are handed over first. When a letter opens the text the run is still empty,
  // and the handle gets a count of 0 with a pointer that may be null.
  auto flush = [&] () {
    vexl_add_values (vexl, run.data (), run.size ());
    run.clear ();
  };
  while (in >> tok)
    {
      if (tok == "a" || tok == "e" || tok == "|")
        flush ();
      if (tok == "a")
        vexl_new_scope (vexl, VEXL_QTYPE_FORALL);
      else if (tok == "e")
        vexl_new_scope (vexl, VEXL_QTYPE_EXISTS);
      else if (tok == "|")
        clean_up_formula (vexl);
      else
        run.push_back ((LitID) std::stol (tok));
    }
  // The numbers after the last letter have no following token to push them out. Without this call
  // the final clauses would be lost.
  flush ();
}

std::string
printed (Vexl *vexl)
{
  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream (&buf, &len);
  vexl_print (vexl, out);
  // With open_memstream, buf and len are only dependable after a flush or close, so the stream is
  // closed before the string is built. The buffer then belongs to the caller and is freed below.
  std::fclose (out);
  std::string s (buf, len);
  std::free (buf);
  return s;
}

// Deletes the handle and checks that every block was given back.
void
delete_and_check_bytes (Vexl *vexl)
{
  // The memory manager outlives the handle here, which is what makes its byte counter readable
  // after the handle is gone. It has to be deleted last, and a handle passed to this function must
  // not be used again.
  VexlMemMan *mm = vexl_release_handle (vexl);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

struct PrintCase
{
  // Also becomes the test name once characters other than letters and digits are turned into
  // underscores, so two names must differ in more than punctuation.
  const char *name;
  // Written in the small language of feed, so | may appear to force a clean-up in mid-formula.
  const char *input;
  const char *expected;
};

// An empty clause is printed as the contradicting pair 1 and -1, which counts as two clauses: "1 0
// 0" holds one unit clause and one empty clause, and its header therefore says 3. The prefix keeps
// the order of declaration while literals are sorted: with "e 3 1 2 0" the prefix stays 3 1 2, but
// the clause -3 2 -1 comes out as -1 2 -3. The header keeps the largest declared id even if that
// variable has vanished from the prefix.
const PrintCase print_cases[] = {
  { "fresh handle", "", "p cnf 0 0\n" },
  { "tautology dropped, duplicate removed", "1 -1 0 1 1 2 0", "p cnf 2 1\ne 1 2 0\n1 2 0\n" },
  { "duplicates replaced by the last literal", "1 2 1 1 3 0", "p cnf 3 1\ne 1 2 3 0\n1 2 3 0\n" },
  { "tautology after a duplicate", "3 3 2 -3 0 2 0", "p cnf 3 1\ne 2 0\n2 0\n" },
  { "sorted by nesting, universal outer kept", "a 1 0 e 2 0 2 1 0",
    "p cnf 2 1\na 1 0\ne 2 0\n1 2 0\n" },
  { "inner universal reduced", "e 2 0 a 1 0 2 1 0", "p cnf 2 1\ne 2 0\n2 0\n" },
  { "only trailing universals reduced", "a 1 0 e 2 0 a 3 0 3 2 1 0",
    "p cnf 3 1\na 1 0\ne 2 0\n1 2 0\n" },
  { "within one scope sorted by id, sign ignored", "e 3 1 2 0 -3 2 -1 0",
    "p cnf 3 1\ne 3 1 2 0\n-1 2 -3 0\n" },
  { "empty clause", "1 0 0", "p cnf 1 3\ne 1 0\n1 0\n1 0\n-1 0\n" },
  // The header admits the variable 1 that writes the empty clause, and counts its two lines.
  { "only an empty clause", "0", "p cnf 1 2\n1 0\n-1 0\n" },
  { "two empty clauses", "0 0", "p cnf 1 4\n1 0\n-1 0\n1 0\n-1 0\n" },
  { "universal-only clause becomes empty", "a 1 2 0 1 2 0", "p cnf 2 2\n1 0\n-1 0\n" },
  { "free variable goes to the default scope", "a 1 0 e 2 0 7 1 2 0",
    "p cnf 7 1\ne 7 0\na 1 0\ne 2 0\n7 1 2 0\n" },
  { "adjacent existential scopes merge into the default scope", "e 1 0 e 2 0 a 3 0 e 4 0 1 2 3 4 0",
    "p cnf 4 1\ne 1 2 0\na 3 0\ne 4 0\n1 2 3 4 0\n" },
  { "unused variable disappears, largest id stays", "e 1 2 3 0 2 0", "p cnf 3 1\ne 2 0\n2 0\n" },
  { "emptied scope removed and its neighbours merged", "a 1 0 e 5 0 a 2 0 e 3 0 1 2 3 0",
    "p cnf 5 1\na 1 2 0\ne 3 0\n1 2 3 0\n" },
  { "empty scope declared", "a 0 e 1 0 1 0", "p cnf 1 1\ne 1 0\n1 0\n" },
  { "scope never closed declares nothing", "1 0 a 2 3", "p cnf 1 1\ne 1 0\n1 0\n" },
  // A clause over a variable the clean-up dropped puts it back into its declared block.
  { "removed variable comes back to its declared block", "a 1 0 e 2 3 0 1 2 0 | 3 1 0",
    "p cnf 3 2\na 1 0\ne 2 3 0\n1 2 0\n1 3 0\n" },
  { "removed inner universal splits the merged block again", "e 1 0 a 2 0 e 3 0 1 3 0 | 2 3 0",
    "p cnf 3 2\ne 1 0\na 2 0\ne 3 0\n1 3 0\n2 3 0\n" },
  { "clause order kept, reduced clause in place", "e 1 0 a 2 0 -1 0 1 -2 0 -2 0",
    "p cnf 2 4\ne 1 0\n-1 0\n1 0\n1 0\n-1 0\n" },
};

struct PrintTest : ::testing::TestWithParam<PrintCase>
{
};

TEST_P (PrintTest, PrintsTheNormalisedFormulaAndReleasesEverything)
{
  Vexl *vexl = vexl_create ();
  feed (vexl, GetParam ().input);
  // Inputs without | are still expected in merged and reduced form, so printing has to deliver the
  // cleaned-up formula by itself. The second call checks that doing so twice is harmless.
  EXPECT_EQ (printed (vexl), GetParam ().expected);
  // Printing again changes nothing.
  EXPECT_EQ (printed (vexl), GetParam ().expected);
  delete_and_check_bytes (vexl);
}

// Feeds the same text value by value and in runs, then requires equal current and peak byte
// counts. The peak matters because a run that built temporary blocks could end at the same total
// and still differ on the way.
TEST_P (PrintTest, RunsThroughAddValuesGiveTheSameFormulaAndBytes)
{
  Vexl *one = vexl_create (), *runs = vexl_create ();
  feed (one, GetParam ().input);
  feed_runs (runs, GetParam ().input);
  // Compared before anything is printed, so the figures cover the building alone.
  EXPECT_EQ (vexl_cur_allocated (runs->mem), vexl_cur_allocated (one->mem));
  EXPECT_EQ (vexl_max_allocated (runs->mem), vexl_max_allocated (one->mem));
  EXPECT_EQ (printed (runs), GetParam ().expected);
  vexl_delete (one);
  delete_and_check_bytes (runs);
}

INSTANTIATE_TEST_SUITE_P (Formulas, PrintTest, ::testing::ValuesIn (print_cases),
                          [] (const ::testing::TestParamInfo<PrintCase> &info) {
                            // GoogleTest accepts only letters, digits and underscores in these
                            // names, so "fresh handle" becomes "fresh_handle". The cast to
                            // unsigned char is needed because isalnum is undefined for negative
                            // char values.
                            std::string n;
                            for (const char *p = info.param.name; *p; p++)
                              n += isalnum ((unsigned char) *p) ? *p : '_';
                            return n;
                          });

// Numbering starts at 1 because the default scope holds nesting 0. Two existential scopes in a row
// still get separate numbers, as merging waits for the clean-up.
TEST (Formula, NewScopeReturnsConsecutiveNestingsWhateverTheTypes)
{
  Vexl *vexl = vexl_create ();
  EXPECT_EQ (vexl_new_scope (vexl, VEXL_QTYPE_EXISTS), 1u);
  // Closes the scope. Opening the next one while this is still open would abort, as the misuse
  // cases show.
  vexl_add (vexl, 0);
  EXPECT_EQ (vexl_new_scope (vexl, VEXL_QTYPE_EXISTS), 2u);
  vexl_add (vexl, 0);
  EXPECT_EQ (vexl_new_scope (vexl, VEXL_QTYPE_FORALL), 3u);
  vexl_add (vexl, 0);
  delete_and_check_bytes (vexl);
}

// The first clause is dropped but has used up id 1, so the two that remain carry ids 2 and 3.
TEST (Formula, TautologyConsumesAClauseId)
{
  Vexl *vexl = vexl_create ();
  feed (vexl, "1 -1 0 1 2 0 -2 -2 0");
  const VexlFormula &f = vexl->formula;
  ASSERT_EQ (f.clauses.cnt, 2u);
  EXPECT_EQ (f.clauses.first->id, 2u);
  EXPECT_EQ (f.clauses.last->id, 3u);
  EXPECT_EQ (f.clauses.last->num_lits, 1u);
  // The record keeps the room it was given for both literals as fed, although removing the
  // duplicate leaves one in use. Byte accounting must go by size_lits, not num_lits.
  EXPECT_EQ (f.clauses.last->size_lits, 2u);
  // Marks are clear after every clause, also after a tautology.
  for (VarID id = 1; id < f.size_vars; id++)
    EXPECT_FALSE (f.vars[id].mark_pos || f.vars[id].mark_neg) << id;
  delete_and_check_bytes (vexl);
}

TEST (Formula, ClauseRecordsAndOccurrences)
{
  Vexl *vexl = vexl_create ();
  feed (vexl, "a 1 0 e 2 0 -2 1 0");
  const VexlFormula &f = vexl->formula;
  VexlConstraint *c = f.clauses.first;
  ASSERT_NE (c, nullptr);
  EXPECT_EQ (c->num_lits, 2u);
  // Fed as -2 1, but variable 1 lies in the outer scope, so its literal is sorted to the front.
  EXPECT_EQ (c->lits[0], 1);
  EXPECT_EQ (c->lits[1], -2);
  EXPECT_EQ (c->rwatcher_pos, -1);
  EXPECT_EQ (c->lwatcher_pos, -1);
  EXPECT_EQ (c->dep_epoch, 1u);
  EXPECT_FALSE (c->is_cube || c->learnt || c->is_reason);
  ASSERT_EQ (vexl_stack_count (f.vars[2].neg_occ_clauses), 1u);
  // The entry sits in the list for the literal's sign and names that same literal as its blocking
  // literal.
  EXPECT_EQ (f.vars[2].neg_occ_clauses.start[0].blocking_lit, -2);
  // An occurrence entry stores a reference that carries both the record and the cube flag, so it
  // is taken apart with the helper functions and not used as a plain pointer.
  EXPECT_EQ (vexl_ref_constraint (f.vars[2].neg_occ_clauses.start[0].constraint), c);
  EXPECT_FALSE (vexl_ref_is_cube (f.vars[2].neg_occ_clauses.start[0].constraint));
  // Universal literals get occurrence entries as well, again split by sign.
  EXPECT_EQ (vexl_stack_count (f.vars[1].pos_occ_clauses), 1u);
  EXPECT_TRUE (vexl_stack_empty (f.vars[1].neg_occ_clauses));
  delete_and_check_bytes (vexl);
}

// The table is indexed by id, so declaring 3 alone also creates slots 1 and 2. Their id stays 0,
// which marks them as undeclared, and that is why used_vars is 1 while the largest declared id is
// 3.
TEST (Formula, DeclaredVariableSlot)
{
  Vexl *vexl = vexl_create ();
  feed (vexl, "a 3 0");
  const VexlVar &v = vexl->formula.vars[3];
  EXPECT_EQ (v.id, 3u);
  EXPECT_EQ (v.scope, vexl->formula.scopes.last);
  EXPECT_EQ (v.priority_pos, -1);
  EXPECT_EQ (v.decision_level, -1);
  EXPECT_EQ (v.trail_pos, -1);
  EXPECT_EQ (v.assignment, 0);
  EXPECT_EQ (vexl->formula.vars[1].id, 0u);
  EXPECT_EQ (vexl->formula.used_vars, 1u);
  EXPECT_EQ (vexl_get_max_declared_var_id (vexl), 3u);
  delete_and_check_bytes (vexl);
}

// Six scopes exist before the clean-up: the empty default scope and five declared ones. They
// collapse to {1, 2}, {3, 4} and {5}. The clause uses all five variables and ends in the innermost
// existential 5, so nothing is dropped from the prefix or reduced.
TEST (Formula, CleanUpRenumbersAndMergesScopes)
{
  Vexl *vexl = vexl_create ();
  feed (vexl, "e 1 0 e 2 0 a 3 0 a 4 0 e 5 0 1 2 3 4 5 0 |");
  const VexlFormula &f = vexl->formula;
  ASSERT_EQ (f.scopes.cnt, 3u);
  const VexlScope *s = f.scopes.first;
  EXPECT_EQ (s->type, VEXL_QTYPE_EXISTS);
  EXPECT_EQ (s->nesting, 0u);
  EXPECT_EQ (vexl_stack_count (s->vars), 2u);
  s = s->next;
  EXPECT_EQ (s->type, VEXL_QTYPE_FORALL);
  EXPECT_EQ (s->nesting, 1u);
  // Variable 4 came from a scope that was merged away, so its scope pointer must have been moved
  // to the surviving one.
  EXPECT_EQ (f.vars[4].scope, s);
  s = s->next;
  EXPECT_EQ (s->nesting, 2u);
  EXPECT_EQ (s, f.scopes.last);
  EXPECT_EQ (f.vars[5].scope, s);
  delete_and_check_bytes (vexl);
}

// The default scope survives the clean-up even when empty, keeping nesting 0 for free variables
// that may still arrive. The printed prefix leaves it out.
TEST (Formula, EmptyDefaultScopeStaysBeforeAUniversalScope)
{
  Vexl *vexl = vexl_create ();
  feed (vexl, "a 1 0 e 2 0 1 2 0 |");
  const VexlFormula &f = vexl->formula;
  ASSERT_EQ (f.scopes.cnt, 3u);
  EXPECT_EQ (f.scopes.first->type, VEXL_QTYPE_EXISTS);
  EXPECT_TRUE (vexl_stack_empty (f.scopes.first->vars));
  EXPECT_EQ (f.scopes.first->next->nesting, 1u);
  delete_and_check_bytes (vexl);
}

// size_vars counts the unused slot 0, so room for 10 variables means 11 slots. Growing the table
// declares nothing, hence the largest declared id is still 0 until the clause over 12 is fed.
TEST (Formula, AdjustVarsGrowsExactlyAndNeverShrinks)
{
  Vexl *vexl = vexl_create ();
  EXPECT_EQ (vexl->formula.size_vars, 1u);
  vexl_adjust_vars (vexl, 10);
  EXPECT_EQ (vexl->formula.size_vars, 11u);
  vexl_adjust_vars (vexl, 4);
  EXPECT_EQ (vexl->formula.size_vars, 11u);
  EXPECT_EQ (vexl_get_max_declared_var_id (vexl), 0u);
  feed (vexl, "12 0");
  EXPECT_EQ (vexl->formula.size_vars, 13u);
  delete_and_check_bytes (vexl);
}

// The argument is a declared variable whose scope the new one joins, not the wanted id. With 2 as
// the largest id, the result is 3, placed beside variable 1 in the universal scope.
TEST (Formula, NewVarDeclaresTheNextIdIntoTheGivenVariablesScope)
{
  Vexl *vexl = vexl_create ();
  feed (vexl, "a 1 0 e 2 0 1 2 0");
  VarID v = vexl_new_var (vexl, 1);
  EXPECT_EQ (v, 3u);
  EXPECT_EQ (vexl_get_max_declared_var_id (vexl), 3u);
  EXPECT_GE (vexl->formula.size_vars, 4u);
  EXPECT_EQ (vexl->formula.vars[3].scope, vexl->formula.vars[1].scope);
  // Using 3 in a clause keeps it in the printed prefix, and the inner existential -2 keeps the
  // literal 3 from being reduced away.
  feed (vexl, "3 -2 0");
  EXPECT_EQ (printed (vexl), "p cnf 3 2\na 1 3 0\ne 2 0\n1 2 0\n3 -2 0\n");
  delete_and_check_bytes (vexl);
}

TEST (Formula, ByteCountsOfHandleTableAndDroppedClauses)
{
  Vexl *vexl = vexl_create ();
  VexlMemMan *mm = vexl->mem;
  // A fresh handle owns exactly the handle itself, the default scope, variable slot 0 and the
  // dependency manager. A new block allocated at creation has to be added to this sum.
  EXPECT_EQ (vexl_cur_allocated (mm),
             sizeof (Vexl) + sizeof (VexlScope) + sizeof (VexlVar) + sizeof (VexlDepMan));
  uint64_t before = vexl_cur_allocated (mm);
  vexl_adjust_vars (vexl, 9);
  EXPECT_EQ (vexl_cur_allocated (mm) - before, 9 * sizeof (VexlVar));
  // Declares 1 and 2 beforehand, in a table already grown to ten slots, so the differences
  // measured below contain neither table growth nor declaration costs.
  feed (vexl, "1 2 0");
  before = vexl_cur_allocated (mm);
  // A tautology and a clause of only duplicates of known variables: the tautology's record
  // is given back, the other one costs its record (two slots) and one occurrence entry.
  feed (vexl, "1 -1 0");
  EXPECT_EQ (vexl_cur_allocated (mm), before);
  feed (vexl, "2 2 0");
  EXPECT_EQ (vexl_cur_allocated (mm) - before,
             vexl_constraint_bytes (2) + sizeof (VexlNotifyEntry));
  delete_and_check_bytes (vexl);
}

TEST (Formula, GetValueOutsideTheTableIsUndefined)
{
  Vexl *vexl = vexl_create ();
  feed (vexl, "1 2 0");
  // After "1 2 0" the table has slots 0 to 2. Thus 0 is the unused slot, 3 is the first id past
  // the end, and the last two lie far outside; the lookup must check the bound before indexing.
  const VarID ids[] = { 0, 1, 2, 3, 1000000, 0xffffffffu };
  for (VarID id : ids)
    EXPECT_EQ (vexl_get_value (vexl, id), VEXL_ASSIGNMENT_UNDEF) << id;
  // Set directly instead of by solving, to show that the lookup reports the slot's own value.
  vexl->formula.vars[2].assignment = VEXL_ASSIGNMENT_FALSE;
  EXPECT_EQ (vexl_get_value (vexl, 2), VEXL_ASSIGNMENT_FALSE);
  delete_and_check_bytes (vexl);
}

// A random formula as text for feed: 20 scopes of 50 variables, then 3000 clauses of up to
// five literals over 1100 ids (free ones among them).
std::string
random_formula_text ()
{
  std::string text;
  unsigned seed = 12345;
  // A fixed seed gives the same formula on each run. The unsigned arithmetic wraps by definition,
  // and the shift discards the low bits, which repeat quickly in this kind of generator.
  auto rnd = [&seed] () { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  for (int s = 0; s < 20; s++)
    {
      text += s % 2 ? "a" : "e";
      // Scope s declares ids s * 50 + 1 to s * 50 + 50, so the 20 scopes cover 1 to 1000. Clause
      // literals range up to 1100, which leaves 1001 to 1100 as free variables.
      for (int v = 1; v <= 50; v++)
        text += " " + std::to_string (s * 50 + v);
      text += " 0\n";
    }
  for (int c = 0; c < 3000; c++)
    {
      // Lengths run from 0 to 5, and a length of 0 yields an empty clause.
      int len = (int) (rnd () % 6);
      for (int i = 0; i < len; i++)
        {
          LitID lit = (LitID) (rnd () % 1100 + 1);
          text += std::to_string (rnd () % 2 ? lit : -lit) + " ";
        }
      text += "0\n";
    }
  return text;
}

TEST (Formula, ManyClausesAndVariablesAreReleasedExactly)
{
  Vexl *vexl = vexl_create ();
  feed (vexl, random_formula_text ());
  clean_up_formula (vexl);
  // Every remaining scope alternates in type and has consecutive nestings.
  Nesting n = 0;
  for (const VexlScope *s = vexl->formula.scopes.first; s; s = s->next, n++)
    {
      EXPECT_EQ (s->nesting, n);
      // Two neighbours of equal type would mean the clean-up missed a merge. The last scope has no
      // neighbour to compare with.
      if (s->next)
        {
          EXPECT_NE (s->type, s->next->type);
        }
    }
  delete_and_check_bytes (vexl);
}

// One long run of clauses through vexl_add_values builds what vexl_add builds value by value:
// the same records in the same order, occurrences, activities and byte counts.
TEST (Formula, LongRunThroughAddValuesBuildsTheSameFormula)
{
  Vexl *one = vexl_create (), *runs = vexl_create ();
  std::string text = random_formula_text ();
  feed (one, text);
  feed_runs (runs, text);
  EXPECT_EQ (vexl_cur_allocated (runs->mem), vexl_cur_allocated (one->mem));
  EXPECT_EQ (vexl_max_allocated (runs->mem), vexl_max_allocated (one->mem));
  // Must hold before the loop, which indexes both tables by the bound of the first.
  ASSERT_EQ (runs->formula.size_vars, one->formula.size_vars);
  for (VarID id = 1; id < one->formula.size_vars; id++)
    {
      const VexlVar &a = one->formula.vars[id], &b = runs->formula.vars[id];
      EXPECT_EQ (b.id, a.id) << id;
      EXPECT_EQ (b.priority, a.priority) << id;
      EXPECT_EQ (vexl_stack_count (b.pos_occ_clauses), vexl_stack_count (a.pos_occ_clauses)) << id;
      EXPECT_EQ (vexl_stack_count (b.neg_occ_clauses), vexl_stack_count (a.neg_occ_clauses)) << id;
    }
  EXPECT_EQ (runs->formula.clauses.cnt, one->formula.clauses.cnt);
  EXPECT_EQ (printed (runs), printed (one));
  EXPECT_EQ (vexl_sat (runs), vexl_sat (one));
  delete_and_check_bytes (one);
  delete_and_check_bytes (runs);
}

TEST (Formula, PrintLitsShowsQuantifierNestingValueModeAndLevel)
{
  Vexl *vexl = vexl_create ();
  feed (vexl, "a 2 0 e 1 3 0 2 1 -3 0");
  VexlVar *vars = vexl->formula.vars;
  // The values are written straight into the slots, so each printed part can be traced: variable 2
  // is universal at nesting 1, false, set as a right branch at level 12, giving A(1)2(FR@12).
  // Variable 3 stays unassigned and shows no bracket after its literal.
  vars[1].assignment = VEXL_ASSIGNMENT_TRUE;
  vars[1].mode = VEXL_VARMODE_UNIT;
  vars[1].decision_level = 0;
  vars[2].assignment = VEXL_ASSIGNMENT_FALSE;
  vars[2].mode = VEXL_VARMODE_RBRANCH;
  vars[2].decision_level = 12;
  LitID lits[] = { 2, 1, -3 };
  ::testing::internal::CaptureStderr ();
  print_lits (vexl, lits, 3);
  // With no literals just the line end is printed, which accounts for the second newline expected
  // below.
  print_lits (vexl, lits, 0);
  EXPECT_EQ (::testing::internal::GetCapturedStderr (), "A(1)2(FR@12) E(2)1(TU@0) E(2)-3 \n\n");
  // No trail entry stands behind these hand-set values, so they are taken back before the handle
  // is deleted.
  vars[1].assignment = vars[2].assignment = 0;
  delete_and_check_bytes (vexl);
}

/* Reset after solving -------------------------------------------------------------------- */

struct ResetCase
{
  const char *input;
  const char *options; // blank-separated, null = defaults
  VexlResult result;
};

// The stated result must hold for the first solve and for both solves after a reset. In the third
// case, setting 1 to false leaves the clauses 2 and -2, so the formula is unsatisfiable. The
// formula starting with "e 5 0" is satisfiable, but with --max-dec=1 the search stops early and
// the result is unknown.
const ResetCase reset_cases[] = {
  { "e 1 0 a 2 0 e 3 0 1 0 -2 3 0 2 -3 0", nullptr, VEXL_RESULT_SAT },
  { "a 1 2 0 e 3 4 0 -1 3 4 0 1 -3 0 2 -4 0 -2 4 3 0", nullptr, VEXL_RESULT_SAT },
  { "a 1 0 e 2 0 1 2 0 1 -2 0", nullptr, VEXL_RESULT_UNSAT },
  { "e 1 2 3 0 1 2 0 -1 3 0 -2 -3 0 1 -3 0 -1 2 0 -2 3 0", "--no-pure-literals", VEXL_RESULT_UNSAT },
  { "a 1 2 0 e 3 4 0 -1 3 4 0 1 -3 0 2 -4 0 -2 4 3 0", "--dep-man=qdag", VEXL_RESULT_SAT },
  { "e 5 0 a 1 2 0 e 3 4 0 5 0 -1 3 4 0 1 -3 0 2 -4 0 -2 4 3 0", "--no-cdcl", VEXL_RESULT_SAT },
  { "e 1 2 0 1 2 0 -1 -2 0", "--no-pure-literals --no-sdcl", VEXL_RESULT_SAT },
  // A level-0 existential in front of the universals: after the reset the prefix-order manager
  // must learn again that it is assigned, or no universal ever becomes a decision candidate.
  { "e 5 0 a 1 2 0 e 3 4 0 5 0 -1 3 4 0 1 -3 0 2 -4 0 -2 4 3 0", "--max-dec=1 --no-pure-literals",
    VEXL_RESULT_UNKNOWN },
  { "e 5 0 a 1 2 0 e 3 4 0 5 0 -1 3 4 0 1 -3 0 2 -4 0 -2 4 3 0",
    "--dep-man=qdag --max-dec=1 --no-pure-literals", VEXL_RESULT_UNKNOWN },
  { "e 5 0 a 1 2 0 e 3 4 0 5 0 -1 3 4 0 1 -3 0 2 -4 0 -2 4 3 0", "--no-pure-literals",
    VEXL_RESULT_SAT },
};

// Level-0 values stay, everything above is undone, and the handle solves again.
TEST (Reset, KeepsLevelZeroAndSolvesAgain)
{
  // Guards against an empty check: if no case ever assigned a variable above level 0, the undoing
  // part of the reset would go untested.
  bool saw_higher_level = false;
  for (const ResetCase &c : reset_cases)
    {
      SCOPED_TRACE (c.input);
      ::testing::internal::CaptureStderr ();
      Vexl *vexl = vexl_create ();
      std::istringstream options (c.options ? c.options : "");
      std::string opt;
      while (options >> opt)
        ASSERT_EQ (vexl_configure (vexl, opt.c_str ()), nullptr);
      feed (vexl, c.input);
      ASSERT_EQ (vexl_sat (vexl), c.result);
      const VexlFormula &f = vexl->formula;
      // The trail order and the values are copied now, because the reset cuts the trail and clears
      // assignments.
      std::vector<VarID> level0;
      std::vector<int> values (f.size_vars, 0);
      for (VarID *p = vexl->trail.start; p < vexl->trail.top; p++)
        {
          if (f.vars[*p].decision_level == 0)
            level0.push_back (*p);
          else
            saw_higher_level = true;
          values[*p] = f.vars[*p].assignment;
        }
      uint32_t backtracks = vexl->num_backtracks;

      vexl_reset (vexl);
      EXPECT_EQ (vexl->result, VEXL_RESULT_UNKNOWN);
      EXPECT_EQ (vexl->num_backtracks, backtracks + 1);
      EXPECT_EQ (vexl->cur_decision_level, 0u);
      EXPECT_EQ (vexl->var_pqueue.cnt, 0u);
      EXPECT_TRUE (vexl_stack_empty (vexl->dec_vars));
      EXPECT_FALSE (vexl->dm->is_init (vexl->dm));
      // Checked with ASSERT because the loop below reads the trail up to the size of level0.
      ASSERT_EQ (vexl_stack_count (vexl->trail), level0.size ());
      // The kept assignments count as already propagated, so this pointer stands at the end of the
      // shortened trail.
      EXPECT_EQ (vexl->bcp_ptr, level0.size ());
      // The dependency manager is no longer initialised and has forgotten what it was told, so
      // notification starts again from the first trail entry, level-0 variables included.
      EXPECT_EQ (vexl->dm_notified_ptr, 0u);
      for (size_t i = 0; i < level0.size (); i++)
        EXPECT_EQ (vexl->trail.start[i], level0[i]);
      for (VarID id = 1; id < f.size_vars; id++)
        {
          // Slots with id 0 were never declared and have no state to compare.
          if (!f.vars[id].id)
            continue;
          bool kept = std::find (level0.begin (), level0.end (), id) != level0.end ();
          EXPECT_EQ (vexl_get_value (vexl, id), kept ? values[id] : 0) << id;
          if (!kept)
            {
              EXPECT_EQ (f.vars[id].decision_level, -1) << id;
              EXPECT_EQ (f.vars[id].trail_pos, -1) << id;
              EXPECT_EQ (f.vars[id].antecedent, nullptr) << id;
            }
        }

      EXPECT_EQ (vexl_sat (vexl), c.result);
      // A second reset shows that the first left the handle fit for another full round. The third
      // solve is not followed by a reset, so deletion is also checked from the solved state.
      vexl_reset (vexl);
      EXPECT_EQ (vexl_sat (vexl), c.result);
      delete_and_check_bytes (vexl);
      ::testing::internal::GetCapturedStderr ();
    }
  EXPECT_TRUE (saw_higher_level);
}

/* Misuse --------------------------------------------------------------------------------- */

struct MisuseCase
{
  const char *name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*run) ();
  // The function named in the message, which need not be the one called: a faulty run given to
  // vexl_add_values is reported under vexl_add.
  const char *function;
  const char *message;
};

// Handles made here are not deleted, since each case runs in a child process that ends in the
// abort. In "free variable quantified later" the clause already places 1 in the default scope,
// which makes the later "a 1" a second quantification.
const MisuseCase misuse_cases[] = {
  { "quantified twice", [] { feed (vexl_create (), "e 1 0 a 1 0"); }, "vexl_add",
    "variable already quantified!" },
  { "quantified twice in one scope", [] { feed (vexl_create (), "e 1 1 0"); }, "vexl_add",
    "variable already quantified!" },
  { "free variable quantified later", [] { feed (vexl_create (), "1 0 a 1 0"); }, "vexl_add",
    "variable already quantified!" },
  { "negative id in scope", [] { feed (vexl_create (), "e 2 -1 0"); }, "vexl_add",
    "negative variable ID in scope!" },
  // Reported before the table would grow to the negated value.
  { "huge negative id in scope", [] { feed (vexl_create (), "e 1 -2147483648 0"); }, "vexl_add",
    "negative variable ID in scope!" },
  { "open scope twice", [] { feed (vexl_create (), "e 1 e"); }, "vexl_new_scope",
    "there is already a new, open scope!" },
  { "invalid qtype", [] { vexl_new_scope (vexl_create (), VEXL_QTYPE_UNDEF); },
    "vexl_new_scope", "invalid 'qtype'!" },
  { "null handle in add", [] { vexl_add (nullptr, 1); }, "vexl_add", "'vexl' is null!" },
  { "null handle in add values", [] { vexl_add_values (nullptr, nullptr, 0); },
    "vexl_add_values", "'vexl' is null!" },
  { "null values in add values", [] { vexl_add_values (vexl_create (), nullptr, 1); },
    "vexl_add_values", "'values' is null!" },
  // A run reports what vexl_add reports for the value at fault.
  { "quantified twice in a run", [] { feed_runs (vexl_create (), "e 1 0 1 0 a 2 2 0"); },
    "vexl_add", "variable already quantified!" },
  { "null handle in delete", [] { vexl_delete (nullptr); }, "vexl_delete", "'vexl' is null!" },
  { "null handle in new scope", [] { vexl_new_scope (nullptr, VEXL_QTYPE_EXISTS); },
    "vexl_new_scope", "'vexl' is null!" },
  { "null handle in adjust", [] { vexl_adjust_vars (nullptr, 1); }, "vexl_adjust_vars",
    "'vexl' is null!" },
  { "adjust to zero", [] { vexl_adjust_vars (vexl_create (), 0); }, "vexl_adjust_vars",
    "'num' must not be zero!" },
  { "new var of an undeclared id",
    [] {
      Vexl *v = vexl_create ();
      feed (v, "1 0");
      // Variable 5 lies beyond the table, which has two slots after "1 0", so the id must be
      // checked against the bound before its slot is read.
      vexl_new_var (v, 5);
    },
    "vexl_new_var", "'id' is not a declared variable!" },
  { "new var of id zero", [] { vexl_new_var (vexl_create (), 0); }, "vexl_new_var",
    "'id' is not a declared variable!" },
  { "new var overflows",
    [] {
      Vexl *v = vexl_create ();
      feed (v, "1 0");
      // The next id would be 0xffffffff + 1, which wraps to 0 in 32 bits. The request for 0
      // variables is then refused by vexl_adjust_vars, hence that name in the expected message.
      v->formula.max_declared_var_id = 0xffffffffu;
      vexl_new_var (v, 1);
    },
    "vexl_adjust_vars", "'num' must not be zero!" },
};

struct MisuseTest : ::testing::TestWithParam<MisuseCase>
{
};

TEST_P (MisuseTest, AbortsWithTheLibraryMessage)
{
  const MisuseCase &c = GetParam ();
  // Only the source line is left open, as [0-9]+. The anchors at both ends require that the child
  // prints this one message and nothing else.
  std::string pattern = std::string ("^\\[VEXL\\] ") + c.function + " at line [0-9]+: ";
  for (const char *p = c.message; *p; p++)
    {
      // Messages contain characters such as dots and brackets that a regular expression would
      // interpret, so these are escaped to match literally.
      if (std::strchr ("()[]{}.*+?^$|\\", *p))
        pattern += '\\';
      pattern += *p;
    }
  pattern += "\n$";
  EXPECT_DEATH (c.run (), pattern);
}

INSTANTIATE_TEST_SUITE_P (Misuse, MisuseTest, ::testing::ValuesIn (misuse_cases),
                          [] (const ::testing::TestParamInfo<MisuseCase> &info) {
                            // Same naming rule as for the print cases: "new var of id zero"
                            // becomes "new_var_of_id_zero", and the results must stay distinct.
                            std::string n;
                            for (const char *p = info.param.name; *p; p++)
                              n += isalnum ((unsigned char) *p) ? *p : '_';
                            return n;
                          });

} // namespace
