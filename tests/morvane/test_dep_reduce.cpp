// Type reduction of learnt clauses and cubes by the dependency manager: fixtures, the verbose
// messages of the prefix-order reduction, and generated constraints checked against
// depends(): a literal of the other type stays exactly when a literal of the own type depends
// on it.
#include "dep_fixture.h"

#include <algorithm>

using namespace dep_test;

namespace
{

// The working constraint as learning prepares it: literals in prefix order with their res
// marks, and (for the qdag manager) registered with their class representatives.
struct Reduction
{
  Vexl *vexl;
  // Both point to stacks of the handle. The reduction gets the addresses of these pointers and may
  // exchange them, so the result has to be read through working after the call.
  VexlStack<LitID> *working;
  VexlStack<LitID> *other;

  Reduction (Vexl *v, std::vector<LitID> lits, bool cube)
      : vexl (v), working (&v->add_stack), other (&v->spare_stack)
  {
    VexlFormula &f = vexl->formula;
    // Nesting decides first and the id breaks ties. The prefix-order reduction works from the end
    // of the constraint, so it depends on the innermost literals coming last.
    std::sort (lits.begin (), lits.end (), [&f] (LitID a, LitID b) {
      VarID va = vexl_lit2varid (a), vb = vexl_lit2varid (b);
      Nesting na = f.vars[va].scope->nesting, nb = f.vars[vb].scope->nesting;
      return na != nb ? na < nb : va < vb;
    });
    for (LitID l : lits)
      {
        vexl_stack_push (vexl->mem, *working, l);
        VexlVar &x = var (vexl, vexl_lit2varid (l));
        (l < 0 ? x.res_mark_neg : x.res_mark_pos) = 1;
        if (vexl->dm->type == VEXL_DEPMAN_TYPE_SIMPLE)
          continue;
        bool exists = is_exists (vexl, x.id);
        // An existential is looked up by kind 1 for a cube, where the question is which universals
        // depend on it, and by kind 0 otherwise. Universals have kind 0 only.
        VarID r = vexl->dm->get_class_rep (vexl->dm, x.id, exists && cube ? 1 : 0);
        VexlVar &rv = var (vexl, r);
        // The flag keeps a representative from being pushed twice: two literals of one class give
        // one entry in the stack of representatives and two in its class_lits.
        if (!rv.rep_collected)
          {
            rv.rep_collected = 1;
            vexl_stack_push (vexl->mem, exists ? vexl->exist_reps : vexl->univ_reps, r);
          }
        vexl_stack_push (vexl->mem, rv.class_lits, l);
      }
  }

  uint64_t num_univ_reps = 0, num_exist_reps = 0;

  std::vector<LitID>
  run (VexlQuantifierType type)
  {
    // Taken before the reduction empties both stacks; the check of the effort needs these counts.
    num_univ_reps = vexl_stack_count (vexl->univ_reps);
    num_exist_reps = vexl_stack_count (vexl->exist_reps);
    vexl->dm->reduce_lits (vexl->dm, &working, &other, type, 1);
    std::vector<LitID> out (working->start, working->top);
    EXPECT_TRUE (vexl_stack_empty (*other)) << "the other stack is left empty";
    EXPECT_TRUE (vexl_stack_empty (vexl->univ_reps));
    EXPECT_TRUE (vexl_stack_empty (vexl->exist_reps));
    for (VarID v = 1; v < vexl->formula.size_vars; v++)
      if (vexl->formula.vars[v].id)
        {
          EXPECT_FALSE (var (vexl, v).rep_collected) << v;
          EXPECT_TRUE (vexl_stack_empty (var (vexl, v).class_lits)) << v;
        }
    return out;
  }

  // Clears what is still on the handle: the working stack and the res marks of the surviving
  // literals. Without it the next constraint on the same handle would start with old literals.
  void
  finish ()
  {
    vexl_stack_reset (*working);
    for (VarID v = 1; v < vexl->formula.size_vars; v++)
      {
        var (vexl, v).res_mark_pos = 0;
        var (vexl, v).res_mark_neg = 0;
      }
  }
};

TEST (DepReduce, PrefixOrderRemovesTrailingLiteralsOfTheOtherType)
{
  struct Case
  {
    const char *text;
    std::vector<LitID> lits;
    VexlQuantifierType type;
    // Literals go from the end of the constraint until one of the own type is met. In the third
    // case -3 goes, and -2 is universal and ends the removal, so 1 stays although it is
    // existential. With no literal of the own type, as in the last two cases, nothing is left.
    std::vector<LitID> kept;
    const char *message;
  } cases[] = {
    { "e 1 0 a 2 0 e 3 0 1 2 3 0", { 1, 2 }, VEXL_QTYPE_EXISTS, { 1 },
      "CDCL: type-reducing lit 2 by ordering\n" },
    { "e 1 0 a 2 0 e 3 0 1 2 3 0", { 1, -2, 3 }, VEXL_QTYPE_EXISTS, { 1, -2, 3 }, "" },
    { "e 1 0 a 2 0 e 3 0 1 2 3 0", { 1, -2, -3 }, VEXL_QTYPE_FORALL, { 1, -2 },
      "SDCL: type-reducing lit -3 by ordering\n" },
    { "e 1 0 a 2 0 e 3 0 1 2 3 0", { -1, 3 }, VEXL_QTYPE_FORALL, {},
      "SDCL: type-reducing lit 3 by ordering\nSDCL: type-reducing lit -1 by ordering\n" },
    { "a 1 2 0 e 3 0 1 2 3 0", { -1, 2 }, VEXL_QTYPE_EXISTS, {},
      "CDCL: type-reducing lit 2 by ordering\nCDCL: type-reducing lit -1 by ordering\n" },
  };
  for (const Case &c : cases)
    {
      Vexl *vexl = make_handle ("simple", c.text);
      EXPECT_EQ (vexl_configure (vexl, "-v"), nullptr);
      EXPECT_EQ (vexl_configure (vexl, "-v"), nullptr);
      Reduction r (vexl, c.lits, c.type == VEXL_QTYPE_FORALL);
      testing::internal::CaptureStderr ();
      std::vector<LitID> kept = r.run (c.type);
      EXPECT_EQ (testing::internal::GetCapturedStderr (), c.message);
      EXPECT_EQ (kept, c.kept);
      for (LitID l : c.lits)
        {
          // The res mark of a literal has to vanish together with the literal.
          bool stays = std::find (kept.begin (), kept.end (), l) != kept.end ();
          VexlVar &x = var (vexl, vexl_lit2varid (l));
          EXPECT_EQ ((bool) (l < 0 ? x.res_mark_neg : x.res_mark_pos), stays) << l;
        }
      EXPECT_EQ (vexl->stats.type_red_calls, 1u);
      EXPECT_EQ (vexl->stats.type_red_lits, c.lits.size () - c.kept.size ());
      r.finish ();
      delete_and_check_bytes (vexl);
    }
}

TEST (DepReduce, EmptyConstraintIsLeftAlone)
{
  for (const char *dep_man : { "simple", "qdag" })
    {
      Vexl *vexl = make_handle (dep_man, "e 1 0 a 2 0 e 3 0 1 2 3 0");
      // Nothing is pushed or marked here, so finish() is not needed. The call is counted all the
      // same.
      Reduction r (vexl, {}, false);
      EXPECT_TRUE (r.run (VEXL_QTYPE_EXISTS).empty ());
      EXPECT_EQ (vexl->stats.type_red_calls, 1u);
      EXPECT_EQ (vexl->stats.type_red_lits, 0u);
      delete_and_check_bytes (vexl);
    }
}

TEST (DepReduce, QdagRemovesOnlyLiteralsNothingDependsOn)
{
  // Two components: 3 shares a clause only with 1, and 4 only with 2. Hence 4 depends on 2 but 3
  // does not, though it is just as deep.
  const char *text = "e 1 0 a 2 0 e 3 4 0 1 3 0 2 4 0";
  struct Case
  {
    std::vector<LitID> lits;
    VexlQuantifierType type;
    std::vector<LitID> kept;
    bool same_stack; // nothing removed: the working stack is not exchanged
  } cases[] = {
    { { 2, 3 }, VEXL_QTYPE_EXISTS, { 3 }, false },    // 3 does not depend on 2
    { { -2, 4 }, VEXL_QTYPE_EXISTS, { -2, 4 }, true }, // 4 does
    { { 1, 2, 3, -4 }, VEXL_QTYPE_EXISTS, { 1, 2, 3, -4 }, true },
    { { 1, 2 }, VEXL_QTYPE_FORALL, { 2 }, false }, // 2 does not depend on 1
    { { 1, 2, 3, 4 }, VEXL_QTYPE_FORALL, { 2 }, false }, // 4 is deeper than 2
  };
  for (const Case &c : cases)
    {
      Vexl *vexl = make_handle ("qdag", text);
      Reduction r (vexl, c.lits, c.type == VEXL_QTYPE_FORALL);
      VexlStack<LitID> *before = r.working;
      std::vector<LitID> kept = r.run (c.type);
      EXPECT_EQ (kept, c.kept);
      EXPECT_EQ (r.working == before, c.same_stack);
      EXPECT_EQ (vexl->stats.type_red_lits, c.lits.size () - c.kept.size ());
      // The effort is one step for each pair of representatives: in the third case one universal
      // and the three existentials 1, 3 and 4, which makes 3.
      EXPECT_EQ (vexl->stats.type_red_effort, r.num_univ_reps * r.num_exist_reps);
      r.finish ();
      delete_and_check_bytes (vexl);
    }
}

void
run_generated (const char *dep_man, uint64_t seed_base)
{
  uint32_t n = num_formulas (400);
  for (uint32_t i = 0; i < n && !testing::Test::HasFailure (); i++)
    {
      uint64_t seed = seed_base + i;
      GenFormula g = generate (seed, 30);
      Vexl *vexl = make_handle (dep_man, g.text ());
      std::vector<VarID> ids;
      for (VarID v = 1; v < vexl->formula.size_vars; v++)
        if (present (vexl, v))
          ids.push_back (v);
      // A generator of its own, derived from the seed, so that a failing round can be repeated
      // from the seed number.
      Rng rng (seed * 3 + 1);
      for (int round = 0; round < 20 && !ids.empty (); round++)
        {
          bool cube = rng.chance (50);
          VexlQuantifierType type = cube ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS;
          std::vector<LitID> lits;
          // Gives at most one literal per variable, so a constraint never holds both signs of it.
          for (VarID v : ids)
            if (rng.chance (35))
              lits.push_back (rng.chance (50) ? (LitID) v : -(LitID) v);
          // Expected: own-type literals stay, other-type ones stay when an own-type literal
          // depends on them.
          std::set<LitID> want;
          for (LitID l : lits)
            {
              VarID x = vexl_lit2varid (l);
              // A clause keeps its existentials, a cube its universals.
              bool own = is_exists (vexl, x) == !cube;
              bool needed = own;
              // vexl_var_depends (vexl, x, y) asks whether y depends on x, so the literal under
              // test goes first. One own-type literal that depends on it suffices.
              for (LitID m : lits)
                if (!own && is_exists (vexl, vexl_lit2varid (m)) == !cube
                    && vexl_var_depends (vexl, x, vexl_lit2varid (m)))
                  needed = true;
              if (needed)
                want.insert (l);
            }
          // The counter runs on over the rounds, so only the difference belongs to this one.
          uint64_t removed_before = vexl->stats.type_red_lits;
          Reduction r (vexl, lits, cube);
          std::vector<LitID> kept = r.run (type);
          EXPECT_EQ (std::set<LitID> (kept.begin (), kept.end ()), want)
              << dep_man << " seed " << seed << " round " << round << (cube ? " cube" : " clause")
              << "\n"
              << g.text ();
          // A set hides duplicates, so the sizes are compared too.
          EXPECT_EQ (kept.size (), want.size ());
          for (size_t k = 1; k < kept.size (); k++)
            {
              EXPECT_LE (nesting (vexl, vexl_lit2varid (kept[k - 1])),
                         nesting (vexl, vexl_lit2varid (kept[k])))
                  << "prefix order kept";
            }
          for (LitID l : lits)
            {
              VexlVar &x = var (vexl, vexl_lit2varid (l));
              EXPECT_EQ ((bool) (l < 0 ? x.res_mark_neg : x.res_mark_pos), (bool) want.count (l))
                  << "res mark of " << l;
            }
          EXPECT_EQ (vexl->stats.type_red_lits - removed_before, lits.size () - want.size ());
          r.finish ();
          // Leaves the rounds only: the handle is still deleted, and the outer loop then ends by
          // its condition.
          if (testing::Test::HasFailure ())
            break;
        }
      delete_and_check_bytes (vexl);
    }
}

TEST (DepReduce, QdagGeneratedConstraintsAgreeWithDepends)
{
  run_generated ("qdag", 31000);
}

TEST (DepReduce, SimpleGeneratedConstraintsAgreeWithDepends)
{
  // In prefix order a variable depends on those of the other type further out, so cutting off the
  // tail must give the same result as the pairwise check in run_generated.
  run_generated ("simple", 33000);
}

} // namespace
