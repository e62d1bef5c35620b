// Generator-driven cross-checks of the dependency manager: the graph printer, the clause-search
// printer, depends() and an independent computation of the dependency scheme agree on every
// variable of many generated formulas, for both managers. QBF_LONG=N checks N formulas.
#include "dep_fixture.h"

using namespace dep_test;

namespace
{

const double time_bound_seconds = 30.0;

struct CrossStats
{
  uint32_t formulas = 0;
  uint32_t with_deps = 0; // formulas where some variable depends on another
};

// Checks one formula with one manager; returns whether any dependency exists.
bool
check_formula (const GenFormula &g, const char *dep_man, uint64_t seed)
{
  bool simple = std::string (dep_man) == "simple";
  Vexl *vexl = make_handle (dep_man, g.text ());
  Reference ref = reference_deps (vexl, simple);
  std::string expected = reference_listing (vexl, ref);
  std::string by_graph = printed_deps_with (vexl, vexl_dep_man_print_deps_by_graph);
  EXPECT_EQ (by_graph, expected) << dep_man << " seed " << seed << "\n" << g.text ();
  if (!simple)
    {
      std::string by_search = printed_deps_with (vexl, vexl_dep_man_print_deps_by_search);
      EXPECT_EQ (by_search, expected) << "seed " << seed << "\n" << g.text ();
    }
  bool any = false;
  VarID max_id = vexl_get_max_declared_var_id (vexl);
  for (VarID x = 1; x <= max_id; x++)
    for (VarID y = 1; y <= max_id; y++)
      {
        bool want = present (vexl, x) && present (vexl, y) && ref.deps[x].count (y);
        any |= want;
        if (vexl_var_depends (vexl, x, y) != (want ? 1 : 0))
          {
            ADD_FAILURE () << dep_man << " seed " << seed << " depends(" << x << ", " << y
                           << ") should be " << want << "\n"
                           << g.text ();
            delete_and_check_bytes (vexl);
            return any;
          }
      }
  delete_and_check_bytes (vexl);
  return any;
}

void
run_cross_check (const char *dep_man, uint32_t max_vars, uint64_t seed_base)
{
  auto start = std::chrono::steady_clock::now ();
  uint32_t n = num_formulas (2000);
  CrossStats st;
  for (uint32_t i = 0; i < n; i++)
    {
      uint64_t seed = seed_base + i;
      GenFormula g = generate (seed, max_vars);
      st.with_deps += check_formula (g, dep_man, seed);
      st.formulas++;
      if (testing::Test::HasFailure ())
        return;
      std::chrono::duration<double> spent = std::chrono::steady_clock::now () - start;
      if (!std::getenv ("QBF_LONG") && spent.count () > time_bound_seconds)
        break;
    }
  // The generator must produce dependencies at all, or the check proves nothing.
  EXPECT_GT (st.with_deps, st.formulas / 4);
}

TEST (DepCross, QdagPrintersAndDependsAgreeWithDirectComputation)
{
  run_cross_check ("qdag", 24, 1000);
}

TEST (DepCross, QdagOnLargerFormulas)
{
  run_cross_check ("qdag", 60, 500000);
}

TEST (DepCross, SimplePrintsPrefixOrderAmongKeptVariables)
{
  run_cross_check ("simple", 24, 1000);
}

} // namespace
