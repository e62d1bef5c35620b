// Scale of the dependency graph: a random formula of 50 000 variables and 100 000 clauses is
// built into a qdag quickly (timed in optimised builds without sanitizers), and every byte is
// given back afterwards.
#include "dep_fixture.h"

using namespace dep_test;

namespace
{

#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
const bool timed = true;
#else
const bool timed = false;
#endif

// Feeds a random formula with the given number of alternating blocks (outermost
// existential) and three literals per clause, each clause with an existential literal in
// the innermost block it touches.
void
feed_random (Vexl *vexl, uint32_t num_vars, uint32_t num_clauses, uint32_t blocks, uint64_t seed)
{
  Rng rng (seed);
  std::vector<uint32_t> block_of (num_vars + 1);
  for (uint32_t b = 0; b < blocks; b++)
    {
      vexl_new_scope (vexl, b % 2 ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS);
      for (uint32_t v = 1 + b; v <= num_vars; v += blocks)
        {
          vexl_add (vexl, (LitID) v);
          block_of[v] = b;
        }
      vexl_add (vexl, 0);
    }
  for (uint32_t c = 0; c < num_clauses; c++)
    {
      uint32_t deepest = 0;
      for (int i = 0; i < 3; i++)
        {
          uint32_t v = 1 + rng.below (num_vars);
          deepest = std::max (deepest, block_of[v]);
          vexl_add (vexl, rng.chance (50) ? (LitID) v : -(LitID) v);
        }
      // An existential of the deepest block touched (or one below it) keeps the clause's
      // universal literals.
      uint32_t b = deepest % 2 ? deepest + 1 : deepest;
      if (b >= blocks)
        b = blocks - 1 - ((blocks - 1) % 2);
      uint32_t v = 1 + b + blocks * rng.below ((num_vars - 1 - b) / blocks + 1);
      vexl_add (vexl, (LitID) v);
      vexl_add (vexl, 0);
    }
}

TEST (DepScale, QdagOfFiftyThousandVariablesAndHundredThousandClauses)
{
  for (uint32_t blocks : { 2u, 3u, 5u })
    {
      SCOPED_TRACE (blocks);
      Vexl *vexl = vexl_create ();
      ASSERT_EQ (vexl_configure (vexl, "--dep-man=qdag"), nullptr);
      feed_random (vexl, 50000, 100000, blocks, 99 + blocks);
      clean_up_formula (vexl);
      auto start = std::chrono::steady_clock::now ();
      vexl_init_deps (vexl);
      std::chrono::duration<double> spent = std::chrono::steady_clock::now () - start;
      if (timed)
        {
          EXPECT_LT (spent.count (), 1.0) << "building the qdag took " << spent.count () << " s";
        }
      // The graph answers: some candidates exist and the outermost existentials are among them.
      EXPECT_GT (vexl->dm->num_active_candidates, 0u);
      EXPECT_TRUE (vexl->dm->is_candidate (vexl->dm, 1));
      vexl_reset (vexl);
      vexl_init_deps (vexl);
      delete_and_check_bytes (vexl);
    }
}

} // namespace
