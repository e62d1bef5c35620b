// The dependency manager as the library uses it: creation, initialisation and reset, the
// library functions with their checks, the printers' special cases, the dot dump, the
// verbose init line, and the release of every byte.
#include "dep_fixture.h"

#include <regex>

using namespace dep_test;

namespace
{

/* ------------------------------------------------------------------------------------------
 * Lifecycle.
 * ---------------------------------------------------------------------------------------- */

TEST (DepMan, NewHandleHasAnUninitialisedSimpleManager)
{
  Vexl *vexl = vexl_create ();
  EXPECT_EQ (vexl->dm->type, VEXL_DEPMAN_TYPE_SIMPLE);
  EXPECT_EQ (vexl->dm->is_init (vexl->dm), 0);
  EXPECT_EQ (vexl->dm->print_deps, vexl_dep_man_print_deps_by_graph);
  EXPECT_EQ (vexl->dm->handle, vexl);
  EXPECT_EQ (vexl->dm->formula, &vexl->formula);
  delete_and_check_bytes (vexl);
}

TEST (DepMan, PrinterIsChosenWhenTheManagerIsCreated)
{
  // The third argument asks for printing by search. The printer is a function pointer in the
  // manager, so the choice can be checked without printing anything.
  Vexl *vexl = make_handle ("qdag", "1 0", true);
  EXPECT_EQ (vexl->dm->print_deps, vexl_dep_man_print_deps_by_search);
  delete_and_check_bytes (vexl);
}

TEST (DepMan, InitDepsCountsTheEpochOnlyWhenItInitialises)
{
  Vexl *vexl = vexl_create ();
  feed (vexl, "e 1 0 a 2 0 e 3 0 1 2 3 0");
  // Feeding alone does not initialise the dependencies. The epoch goes from 1 to 2 at the first
  // vexl_init_deps, and a call that finds the manager initialised changes nothing.
  EXPECT_EQ (vexl->dep_epoch, 1u);
  vexl_init_deps (vexl);
  EXPECT_EQ (vexl->dm->is_init (vexl->dm), 1);
  EXPECT_EQ (vexl->dep_epoch, 2u);
  vexl_init_deps (vexl);
  EXPECT_EQ (vexl->dep_epoch, 2u);
  delete_and_check_bytes (vexl);
}

// "deps init" counts every initialisation, whoever asks for it: vexl_init_deps as vexl_sat.
TEST (DepMan, InitDepsCountsTheInitialisationAsSolvingDoes)
{
  for (const char *kind : { "simple", "qdag" })
    {
      SCOPED_TRACE (kind);
      Vexl *vexl = vexl_create ();
      std::string opt = std::string ("--dep-man=") + kind;
      EXPECT_EQ (vexl_configure (vexl, opt.c_str ()), nullptr);
      feed (vexl, "e 1 0 a 2 0 e 3 0 1 2 3 0 -1 -3 0");
      // The counter goes from 0 to 1 and stays there while the graph is in place. After each reset
      // the next request builds the graph again, giving 2 through vexl_init_deps and 3 through
      // vexl_sat, which initialises by itself. vexl_reset does not clear the counter.
      EXPECT_EQ (vexl->stats.deps_init, 0u);
      vexl_init_deps (vexl);
      EXPECT_EQ (vexl->stats.deps_init, 1u);
      vexl_init_deps (vexl);
      EXPECT_EQ (vexl->stats.deps_init, 1u);
      // Already initialised: solving counts nothing more.
      vexl_sat (vexl);
      EXPECT_EQ (vexl->stats.deps_init, 1u);
      vexl_reset (vexl);
      vexl_init_deps (vexl);
      EXPECT_EQ (vexl->stats.deps_init, 2u);
      vexl_reset (vexl);
      vexl_sat (vexl);
      EXPECT_EQ (vexl->stats.deps_init, 3u);
      delete_and_check_bytes (vexl);
    }
}

// A fresh variable's dependency data: empty tables of one bucket, empty queues of one slot.
void
expect_fresh_deps (Vexl *vexl, VarID v)
{
  // Checks more than emptiness: after a reset each table and queue must have its small array back,
  // not a null pointer of size 0, and the union-find, tree and candidate data must show no trace
  // of the old graph.
  VexlVarDeps &d = deps (vexl, v);
  EXPECT_EQ (d.dedges.size, 1u);
  EXPECT_EQ (d.dedges.count, 0u);
  EXPECT_EQ (d.sedges.size, 1u);
  EXPECT_EQ (d.sedges.count, 0u);
  EXPECT_EQ (d.dedges_in.end - d.dedges_in.start, 1);
  EXPECT_EQ (pq_count (&d.dedges_in), 0u);
  EXPECT_EQ (d.sedges_in.end - d.sedges_in.start, 1);
  EXPECT_EQ (pq_count (&d.sedges_in), 0u);
  EXPECT_EQ (d.uf[0].par, 0u);
  EXPECT_EQ (d.c_parent, 0u);
  EXPECT_FALSE (d.candidate);
  EXPECT_EQ (var (vexl, v).priority_pos, -1);
}

TEST (DepMan, ResetAndSecondInitRebuildTheSameGraph)
{
  for (const char *dep_man : { "simple", "qdag" })
    {
      SCOPED_TRACE (dep_man);
      Vexl *vexl = make_handle (dep_man, "e 1 0 a 2 5 0 e 3 4 0 1 2 3 0 -1 5 4 0 3 4 0");
      std::string dump = dumped_graph (vexl);
      std::string listing = printed_deps (vexl);
      // Marking 1 inactive changes the state of the manager, so the checks below show that the
      // reset clears its counters too and not just the graph.
      vexl->dm->notify_inactive (vexl->dm, 1);
      vexl_reset (vexl);
      EXPECT_EQ (vexl->dm->is_init (vexl->dm), 0);
      EXPECT_EQ (vexl->dm->get_candidate (vexl->dm), 0u);
      EXPECT_EQ (vexl->dm->num_inactive, 0u);
      EXPECT_EQ (vexl->dm->num_active_candidates, 0u);
      for (VarID v = 1; v <= 5; v++)
        expect_fresh_deps (vexl, v);
      // A scope heads the list of its classes; a head left behind would mix old classes into the
      // next initialisation.
      for (VexlScope *s = vexl->formula.scopes.first; s; s = s->next)
        EXPECT_EQ (s->deps.dclass_first, 0u);
      vexl_init_deps (vexl);
      EXPECT_EQ (dumped_graph (vexl), dump);
      EXPECT_EQ (printed_deps (vexl), listing);
      // 1 is the only variable that depends on nothing: 2 and 5 depend on it, and 3 and 4 on
      // those.
      EXPECT_EQ (vexl->dm->num_active_candidates, 1u);
      delete_and_check_bytes (vexl);
    }
}

TEST (DepMan, ReplacingAnInitialisedManagerStartsFromAFreshGraph)
{
  const char *text = "e 1 0 a 2 0 e 3 4 0 1 3 0 2 4 0";
  Vexl *fresh = make_handle ("qdag", text);
  Vexl *vexl = make_handle ("simple", text);
  // Under the prefix order 3 depends on 2, because it lies deeper. The qdag manager gives 0 for
  // the same pair below, as no clause or chain of clauses connects 2 and 3. The two answers show
  // that the manager has really changed.
  EXPECT_EQ (vexl_var_depends (vexl, 2, 3), 1);
  // Configuring replaces the manager along with its graph, so the new one has to be initialised
  // before it can be queried.
  EXPECT_EQ (vexl_configure (vexl, "--dep-man=qdag"), nullptr);
  vexl_init_deps (vexl);
  EXPECT_EQ (vexl_var_depends (vexl, 2, 3), 0);
  EXPECT_EQ (dumped_graph (vexl), dumped_graph (fresh));
  EXPECT_EQ (printed_deps (vexl), printed_deps (fresh));
  delete_and_check_bytes (vexl);
  delete_and_check_bytes (fresh);
}

TEST (DepMan, EveryByteIsReleasedAfterInitResetAndReinit)
{
  uint32_t n = num_formulas (200);
  for (uint32_t i = 0; i < n && !testing::Test::HasFailure (); i++)
    for (const char *dep_man : { "simple", "qdag" })
      {
        GenFormula g = generate (77000 + i, 40);
        SCOPED_TRACE (g.text ());
        Vexl *vexl = make_handle (dep_man, g.text ());
        vexl_reset (vexl);
        vexl_init_deps (vexl);
        delete_and_check_bytes (vexl);
        // Deleted without ever initialising, too.
        vexl = vexl_create ();
        feed (vexl, g.text ());
        delete_and_check_bytes (vexl);
      }
}

/* ------------------------------------------------------------------------------------------
 * Verbose output.
 * ---------------------------------------------------------------------------------------- */

TEST (DepMan, VerboseInitWritesItsTimeLine)
{
  // The pattern must match the whole of stderr, so the empty one demands silence. One -v gives the
  // time line, and a second adds the message in front of it.
  struct Case
  {
    const char *options;
    const char *dep_man;
    const char *pattern;
  } cases[] = {
    { "-v", "qdag", "DM qdag: init-time: [0-9]+\\.[0-9]{6}\n" },
    { "-v", "simple", "DM simple: init-time: [0-9]+\\.[0-9]{6}\n" },
    { "-v -v", "qdag", "Initializing dependencies\\.\nDM qdag: init-time: [0-9]+\\.[0-9]{6}\n" },
    { "", "qdag", "" },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (std::string (c.options) + " " + c.dep_man);
      Vexl *vexl = vexl_create ();
      std::string opt = std::string ("--dep-man=") + c.dep_man;
      EXPECT_EQ (vexl_configure (vexl, opt.c_str ()), nullptr);
      // Splits the options at blanks, because vexl_configure gets one option per call; an empty
      // string gives none.
      std::istringstream in (c.options);
      std::string o;
      while (in >> o)
        EXPECT_EQ (vexl_configure (vexl, o.c_str ()), nullptr);
      feed (vexl, "e 1 0 a 2 0 e 3 0 1 2 3 0");
      testing::internal::CaptureStderr ();
      vexl_init_deps (vexl);
      std::string err = testing::internal::GetCapturedStderr ();
      EXPECT_TRUE (std::regex_match (err, std::regex (c.pattern))) << err;
      delete_and_check_bytes (vexl);
    }
}

/* ------------------------------------------------------------------------------------------
 * Printing and the dump.
 * ---------------------------------------------------------------------------------------- */

struct ListingCase
{
  const char *name;
  const char *dep_man;
  const char *text;
  // One line for each id up to the largest: the variables that depend on it in ascending order,
  // closed by 0, or the word unused.
  const char *listing;
};

// In "two components" 2 lists only 4 under qdag, since 3 shares no clause with it, while simple
// lists both 3 and 4. In "free variables are outermost" 1 is not declared and is put in front of
// 2, so 2 depends on it. In "sorted by id" the clause -7 -2 joins 2 and 7, so both 4 and 9 list
// the two.
const ListingCase listing_cases[] = {
  { "chain", "qdag", "e 1 0 a 2 0 e 3 0 1 2 3 0", "1: 2 0\n2: 3 0\n3: 0\n" },
  { "two components", "qdag", "e 1 0 a 2 0 e 3 4 0 1 3 0 2 4 0", "1: 0\n2: 4 0\n3: 0\n4: 0\n" },
  { "prefix order ignores components", "simple", "e 1 0 a 2 0 e 3 4 0 1 3 0 2 4 0",
    "1: 2 0\n2: 3 4 0\n3: 0\n4: 0\n" },
  { "removed variables are unused", "qdag", "e 1 2 0 a 3 0 e 4 0 1 0 3 4 0",
    "1: 0\n2: unused\n3: 4 0\n4: 0\n" },
  { "free variables are outermost", "qdag", "a 2 0 e 3 0 1 2 3 0 -1 3 0",
    "1: 2 0\n2: 3 0\n3: 0\n" },
  { "sorted by id", "qdag", "a 9 4 0 e 7 2 0 9 7 0 4 2 0 -7 -2 0",
    "1: unused\n2: 0\n3: unused\n4: 2 7 0\n5: unused\n6: unused\n7: 0\n8: unused\n"
    "9: 2 7 0\n" },
};

TEST (DepMan, ListingsOfBothPrinters)
{
  for (const ListingCase &c : listing_cases)
    for (bool by_search : { false, true })
      {
        // The search option belongs to the qdag manager, so simple cases run with the graph
        // printer alone. The others expect the same text from both printers.
        if (by_search && std::string (c.dep_man) == "simple")
          continue;
        SCOPED_TRACE (std::string (c.name) + (by_search ? " (by search)" : " (by graph)"));
        Vexl *vexl = make_handle (c.dep_man, c.text, by_search);
        EXPECT_EQ (printed_deps (vexl), c.listing);
        delete_and_check_bytes (vexl);
      }
}

TEST (DepMan, VariablesAssignedAtTheTopLevelAreLeftOut)
{
  for (bool by_search : { false, true })
    {
      Vexl *vexl = vexl_create ();
      // The print option goes before --dep-man, since the printer is picked when that option
      // creates the manager.
      if (by_search)
        {
          EXPECT_EQ (vexl_configure (vexl, "--qdag-print-deps-by-search"), nullptr);
        }
      EXPECT_EQ (vexl_configure (vexl, "--dep-man=qdag"), nullptr);
      feed (vexl, "e 1 0 a 2 0 e 3 0 1 2 3 0");
      VexlVar &v2 = var (vexl, 2);
      // Sets by hand what a top-level assignment leaves behind: the value, the propagated flag and
      // decision level 0. This has to happen before the initialisation, which builds the graph
      // without such variables.
      v2.assignment = VEXL_ASSIGNMENT_TRUE;
      v2.propagated = 1;
      v2.decision_level = 0;
      vexl_init_deps (vexl);
      EXPECT_EQ (printed_deps (vexl), "1: 0\n2: disabled\n3: 0\n") << by_search;
      EXPECT_EQ (vexl_var_depends (vexl, 2, 3), 0);
      delete_and_check_bytes (vexl);
    }
}

TEST (DepMan, VariablesRemovedByCleanUpDependOnNothing)
{
  // 2 and 5 occur in no clause; their slots are free but within the declared ids.
  for (const char *dep_man : { "simple", "qdag" })
    {
      SCOPED_TRACE (dep_man);
      Vexl *vexl = make_handle (dep_man, "e 1 2 0 a 3 5 0 e 4 0 1 3 4 0");
      ASSERT_FALSE (present (vexl, 2));
      ASSERT_FALSE (present (vexl, 5));
      // Removed variables come first, second, on both sides and paired with themselves. Their ids
      // do not exceed the largest declared one, 5, so the id checks let them through and the
      // answer has to be 0.
      const VarID pairs[][2] = { { 2, 3 }, { 3, 2 }, { 5, 4 }, { 1, 5 }, { 2, 5 }, { 2, 2 } };
      for (const auto &p : pairs)
        EXPECT_EQ (vexl_var_depends (vexl, p[0], p[1]), 0) << p[0] << " " << p[1];
      EXPECT_EQ (vexl_var_depends (vexl, 1, 3), 1);
      EXPECT_EQ (vexl_var_depends (vexl, 3, 4), 1);
      delete_and_check_bytes (vexl);
    }
}

struct DumpCase
{
  const char *name;
  const char *text;
  const char *dump;
};

// Each scope gives a rank block, even an empty one. Diamonds are existentials, boxes universals,
// and peripheries=2 marks a class representative: in "class members" only e1 has it, and blue
// lines string e2 and e3 to it. Solid arrows without a colour are d-edges. Invisible ones link
// successive representatives.
const DumpCase dump_cases[] = {
  { "one variable", "1 0",
    "digraph qdag {\n"
    "  { rank=same;\n"
    "    e1[shape=diamond, peripheries=2];\n"
    "  }\n"
    "}\n" },
  { "chain of three scopes", "e 1 0 a 2 0 e 3 0 1 2 3 0",
    "digraph qdag {\n"
    "  { rank=same;\n"
    "    e1[shape=diamond, peripheries=2];\n"
    "  }\n"
    "  { rank=same;\n"
    "    a2[shape=box, peripheries=2];\n"
    "  }\n"
    "  { rank=same;\n"
    "    e3[shape=diamond, peripheries=2];\n"
    "  }\n"
    "e1 -> a2[style=invisible, arrowhead=none]\n"
    "  e1 -> a2[style=solid];\n"
    "  e1 -> e3[style=dotted];\n"
    "  e1 -> e3[style=dotted];\n"
    "a2 -> e3[style=invisible, arrowhead=none]\n"
    "  a2 -> e3[style=solid];\n"
    "}\n" },
  { "class members", "e 1 2 3 0 1 2 0 2 3 0",
    "digraph qdag {\n"
    "  { rank=same;\n"
    "    e1[shape=diamond, peripheries=2];\n"
    "    e2[shape=diamond];\n"
    "    e3[shape=diamond];\n"
    "  }\n"
    "  e1 -> e2[style=solid, color=blue, arrowhead=none];\n"
    "  e2 -> e3[style=solid, color=blue, arrowhead=none];\n"
    "}\n" },
  { "empty outermost scope, two classes", "a 1 0 e 2 3 0 1 2 0 -1 3 0",
    "digraph qdag {\n"
    "  { rank=same;\n"
    "  }\n"
    "  { rank=same;\n"
    "    a1[shape=box, peripheries=2];\n"
    "  }\n"
    "  { rank=same;\n"
    "    e2[shape=diamond, peripheries=2];\n"
    "    e3[shape=diamond, peripheries=2];\n"
    "  }\n"
    "a1 -> e2[style=invisible, arrowhead=none]\n"
    "  a1 -> e2[style=solid];\n"
    "  a1 -> e3[style=solid];\n"
    "e2 -> e3[style=invisible, arrowhead=none]\n"
    "}\n" },
};

TEST (DepMan, DotDump)
{
  for (const DumpCase &c : dump_cases)
    {
      SCOPED_TRACE (c.name);
      Vexl *vexl = make_handle ("qdag", c.text);
      EXPECT_EQ (dumped_graph (vexl), c.dump);
      delete_and_check_bytes (vexl);
    }
}

/* ------------------------------------------------------------------------------------------
 * Misuse.
 * ---------------------------------------------------------------------------------------- */

using DepManDeathTest = testing::Test;

// Googletest runs suites whose names end in DeathTest before the others.
TEST (DepManDeathTest, QueriesBeforeInitialisation)
{
  // In the threadsafe style the child process starts the test anew, so it repeats the set-up up to
  // the statement that must die. The handle of the parent is untouched by these deaths and is
  // still deleted at the end.
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  Vexl *vexl = vexl_create ();
  feed (vexl, "e 1 0 a 2 0 e 3 0 1 2 3 0");
  EXPECT_DEATH (vexl_var_depends (vexl, 1, 2),
                "^\\[VEXL\\] vexl_var_depends at line [0-9]+: dependency manager is not "
                "initialized!\n$");
  EXPECT_DEATH (vexl_print_deps (vexl, 1), "^\\[VEXL\\] vexl_print_deps at line [0-9]+: "
                                           "dependency manager is not initialized!\n$");
  EXPECT_DEATH (vexl_dump_dep_graph (vexl), "^\\[VEXL\\] vexl_dump_dep_graph at line [0-9]+: "
                                            "dependency manager is not initialized!\n$");
  // The id checks of vexl_print_deps come before the initialisation check.
  EXPECT_DEATH (vexl_print_deps (vexl, 0), "'id' must be greater than 0!\n$");
  vexl_delete (vexl);
}

TEST (DepManDeathTest, ArgumentChecksInOrder)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  Vexl *vexl = make_handle ("qdag", "e 1 0 a 2 0 e 3 0 1 2 3 0");
  struct Case
  {
    // The largest declared id is 3. The pairs 0 9 and 4 0 are wrong on both sides and expect the
    // message for x, so x is checked completely before y.
    VarID x, y;
    const char *message;
  } depends_cases[] = {
    { 0, 1, "variable ID must be greater than 0!" },
    { 0, 9, "variable ID must be greater than 0!" },
    { 4, 1, "variable ID larger than largest declared ID!" },
    { 4, 0, "variable ID larger than largest declared ID!" },
    { 1, 0, "variable ID must be greater than 0!" },
    { 1, 4, "variable ID larger than largest declared ID!" },
  };
  for (const Case &c : depends_cases)
    EXPECT_DEATH (vexl_var_depends (vexl, c.x, c.y),
                  std::string ("^\\[VEXL\\] vexl_var_depends at line [0-9]+: ") + c.message
                      + "\n$")
        << c.x << " " << c.y;
  EXPECT_DEATH (vexl_print_deps (vexl, 0),
                "^\\[VEXL\\] vexl_print_deps at line [0-9]+: 'id' must be greater than 0!\n$");
  EXPECT_DEATH (vexl_print_deps (vexl, 4), "^\\[VEXL\\] vexl_print_deps at line [0-9]+: 'id' "
                                           "larger than largest declared ID!\n$");
  // Puts the largest declared id out of range on purpose. The id 0 is wrong as well, yet the
  // message about the size of the variables must win, so that check comes first.
  vexl->formula.max_declared_var_id = vexl->formula.size_vars;
  EXPECT_DEATH (vexl_print_deps (vexl, 0), "largest declared ID larger than size of variables!");
  vexl->formula.max_declared_var_id = 3;
  vexl_delete (vexl);
}

TEST (DepManDeathTest, InitTwiceAndUnknownType)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  Vexl *vexl = make_handle ("qdag", "e 1 0 a 2 0 e 3 0 1 2 3 0");
  EXPECT_DEATH (vexl->dm->init (vexl->dm), "^\\[vexl_depman\\] vexl_dep_man_init at line "
                                           "[0-9]+: dependency manager already initialized\\.\n$");
  // After a reset the manager may be initialised again, which lets the next call get past the
  // first check to the one of the type.
  vexl_reset (vexl);
  vexl->dm->type = 2;
  EXPECT_DEATH (vexl_init_deps (vexl), "^\\[vexl_depman\\] vexl_dep_man_init at line [0-9]+: "
                                       "invalid dependency manager!\n$");
  // Restores the type the manager was created with before the deletion.
  vexl->dm->type = VEXL_DEPMAN_TYPE_QDAG;
  vexl_delete (vexl);
}

} // namespace
