// Decision candidates: the initial list, get_candidate order, and the flags and counters after
// random sequences of assignments and their undoing, checked against a direct computation
// from the graph and against depends().
#include "dep_fixture.h"

#include <algorithm>

using namespace dep_test;

namespace
{

// Walks the links without taking anything off, so unlike drain it can be called at any point
// without changing the list. Id 0 ends the list, and an empty list gives an empty vector.
std::vector<VarID>
cand_list (Vexl *vexl)
{
  std::vector<VarID> l;
  for (VarID v = vexl->dm->cand_first; v; v = deps (vexl, v).cand_next)
    l.push_back (v);
  return l;
}

// Calls get_candidate until it returns 0, which empties the manager's list. The candidate flags
// stay set, so is_cand still holds for the drained variables.
std::vector<VarID>
drain (Vexl *vexl)
{
  std::vector<VarID> l;
  VarID v;
  while ((v = vexl->dm->get_candidate (vexl->dm)))
    l.push_back (v);
  return l;
}

bool
is_cand (Vexl *vexl, VarID v)
{
  return vexl->dm->is_candidate (vexl->dm, v);
}

// Marks v as assigned. It does not require v to be a candidate, and the random test relies on
// that. Undo with unassign in reverse order, as the tests here do.
void
assign (Vexl *vexl, VarID v)
{
  vexl->dm->notify_inactive (vexl->dm, v);
}

void
unassign (Vexl *vexl, VarID v)
{
  vexl->dm->notify_active (vexl->dm, v);
}

/* ------------------------------------------------------------------------------------------
 * Fixtures with known behaviour.
 * ---------------------------------------------------------------------------------------- */

class BothManagers : public testing::TestWithParam<const char *>
{
};

TEST_P (BothManagers, ChainOfThreeScopesFreesOneScopeAfterAnother)
{
  Vexl *vexl = make_handle (GetParam (), "e 1 0 a 2 0 e 3 0 1 2 3 0");
  EXPECT_EQ (cand_list (vexl), std::vector<VarID> ({ 1 }));
  EXPECT_EQ (vexl->dm->num_active_candidates, 1u);
  assign (vexl, 1);
  EXPECT_TRUE (is_cand (vexl, 2));
  EXPECT_FALSE (is_cand (vexl, 3));
  assign (vexl, 2);
  EXPECT_TRUE (is_cand (vexl, 3));
  EXPECT_EQ (vexl->dm->num_inactive, 2u);
  // The counter covers candidates that are not yet assigned: 1 and 2 are candidates too but
  // already inactive, so only 3 counts.
  EXPECT_EQ (vexl->dm->num_active_candidates, 1u);
  unassign (vexl, 2);
  EXPECT_FALSE (is_cand (vexl, 3));
  EXPECT_TRUE (is_cand (vexl, 2));
  // Variable 1 is assigned but still listed, since nothing here called get_candidate. The list may
  // therefore hold inactive variables.
  EXPECT_EQ (cand_list (vexl), std::vector<VarID> ({ 1, 2 }));
  delete_and_check_bytes (vexl);
}

TEST_P (BothManagers, HandedOutCandidateStaysCandidateAndReturnsAfterUndo)
{
  Vexl *vexl = make_handle (GetParam (), "e 1 2 0 a 3 0 e 4 0 1 2 3 4 0");
  std::vector<VarID> first = drain (vexl);
  EXPECT_EQ (first.size (), 2u);
  // Compared as a set because the order of 1 and 2 is not part of this test.
  EXPECT_EQ (std::set<VarID> (first.begin (), first.end ()), std::set<VarID> ({ 1, 2 }));
  EXPECT_EQ (vexl->dm->get_candidate (vexl->dm), 0u);
  EXPECT_TRUE (is_cand (vexl, 1));
  EXPECT_TRUE (is_cand (vexl, 2));
  assign (vexl, 1);
  // Assigning 1 frees nothing, since 3 still waits for 2, and 2 was already handed out.
  EXPECT_EQ (drain (vexl), std::vector<VarID> ());
  unassign (vexl, 1);
  // Only the undone variable comes back. Variable 2 was handed out and never assigned or undone,
  // so it is not offered a second time.
  EXPECT_EQ (drain (vexl), std::vector<VarID> ({ 1 }));
  delete_and_check_bytes (vexl);
}

TEST_P (BothManagers, UniversalClassIsFreedOnlyWhenAllMembersAreAssigned)
{
  // 2 and 3 form one universal class (same dependencies), which waits for 1.
  Vexl *vexl = make_handle (GetParam (), "e 1 0 a 2 3 0 e 4 0 1 4 0 2 3 4 0 -2 -3 -4 0");
  EXPECT_EQ (rep (vexl, 2, 0), rep (vexl, 3, 0));
  EXPECT_FALSE (is_cand (vexl, 2));
  assign (vexl, 1);
  EXPECT_TRUE (is_cand (vexl, 2));
  EXPECT_TRUE (is_cand (vexl, 3));
  EXPECT_FALSE (is_cand (vexl, 4));
  assign (vexl, 2);
  // One of the two class members is still active, so the class as a whole still blocks 4.
  EXPECT_FALSE (is_cand (vexl, 4));
  assign (vexl, 3);
  EXPECT_TRUE (is_cand (vexl, 4));
  unassign (vexl, 3);
  EXPECT_FALSE (is_cand (vexl, 4));
  delete_and_check_bytes (vexl);
}

INSTANTIATE_TEST_SUITE_P (Dep, BothManagers, testing::Values ("simple", "qdag"));

TEST (DepCand, OnlyExistentialsWithoutUniversalsAreAllInitialCandidatesInPrefixOrder)
{
  Vexl *vexl = make_handle ("qdag", "e 3 1 2 0 1 2 0 3 0");
  // The expected order 3, 1, 2 is that of the quantifier prefix, not of the numeric ids.
  EXPECT_EQ (cand_list (vexl), std::vector<VarID> ({ 3, 1, 2 }));
  EXPECT_EQ (vexl->dm->num_active_candidates, 3u);
  delete_and_check_bytes (vexl);
}

TEST (DepCand, QdagFreesIndependentComponentsSeparately)
{
  // 4 depends on 2 only, 3 on nothing universal.
  Vexl *vexl = make_handle ("qdag", "e 1 0 a 2 0 e 3 4 0 1 3 0 2 4 0");
  EXPECT_TRUE (is_cand (vexl, 3));
  EXPECT_FALSE (is_cand (vexl, 4));
  // Variables 1 and 2 share no clause, directly or through others, so under this manager 2 need
  // not wait for the outer variable 1.
  EXPECT_TRUE (is_cand (vexl, 2));
  assign (vexl, 2);
  EXPECT_TRUE (is_cand (vexl, 4));
  delete_and_check_bytes (vexl);

  // With the prefix order instead, 3 and 4 wait for 2, and 2 waits for 1.
  vexl = make_handle ("simple", "e 1 0 a 2 0 e 3 4 0 1 3 0 2 4 0");
  EXPECT_FALSE (is_cand (vexl, 3));
  EXPECT_FALSE (is_cand (vexl, 2));
  delete_and_check_bytes (vexl);
}

/* ------------------------------------------------------------------------------------------
 * Random sequences against a direct computation.
 * ---------------------------------------------------------------------------------------- */

bool
class_active (Vexl *vexl, VarID r, unsigned kind)
{
  // A class counts as active while at least one member is unassigned. The kind selects which of
  // the two class partitions is walked.
  for (VarID m : members (vexl, r, kind))
    if (!deps (vexl, m).inactive)
      return true;
  return false;
}

uint32_t
active_members (Vexl *vexl, VarID r, unsigned kind)
{
  uint32_t n = 0;
  for (VarID m : members (vexl, r, kind))
    n += !deps (vexl, m).inactive;
  return n;
}

// Checks every flag and counter of the candidate scheme against its definition.
void
check_state (Vexl *vexl, const std::set<VarID> &handed, const std::string &where)
{
  // Attaches the formula and the operations so far to each failure reported below, so a failing
  // random sequence can be replayed by hand.
  SCOPED_TRACE (where);
  VexlFormula &f = vexl->formula;
  // Both maps are keyed by the representatives of existential classes and are filled parents
  // first, because each node's value builds on its parent's.
  std::map<VarID, bool> free_node, cand_node;
  // Existential nodes, outermost first so parents are known before children.
  std::vector<VarID> nodes;
  for (VexlScope *s = f.scopes.first; s; s = s->next)
    if (s->type == VEXL_QTYPE_EXISTS)
      for (VarID r = s->deps.dclass_first; r; r = deps (vexl, r).uf[0].class_next)
        nodes.push_back (r);
  for (VarID n : nodes)
    {
      VexlVarDeps &d = deps (vexl, n);
      // These count source classes, not variables: an edge from a class of two universals adds 1
      // until both are assigned, then 0.
      uint32_t dactive = 0, sactive = 0;
      for (VexlDepEdge **e = d.dedges_in.start; e < d.dedges_in.top; e++)
        dactive += class_active (vexl, (*e)->from, 0);
      for (VexlDepEdge **e = d.sedges_in.start; e < d.sedges_in.top; e++)
        sactive += class_active (vexl, (*e)->from, 1);
      EXPECT_EQ (d.dedges_in_active, dactive) << "node " << n;
      EXPECT_EQ (d.sedges_in_active, sactive) << "node " << n;
      VarID p = d.c_parent;
      // A fatal check, because indexing the map with an unseen parent would silently insert false
      // and distort the values computed from it.
      ASSERT_TRUE (!p || free_node.count (p)) << "parent of " << n << " not outer";
      // A node is free when no active class points at it and its parent, if it has one, is free.
      // One blocked ancestor thus blocks the whole chain below it.
      free_node[n] = sactive == 0 && (!p || free_node[p]);
      cand_node[n] = dactive == 0 && (!p || cand_node[p]);
      EXPECT_EQ ((bool) d.free, free_node[n]) << "free flag of node " << n;
    }

  uint32_t num_inactive = 0, num_active_cands = 0;
  for (VarID v = 1; v < f.size_vars; v++)
    {
      // Ids may have gaps; an entry whose id is 0 holds no variable.
      if (!f.vars[v].id)
        continue;
      VexlVarDeps &d = deps (vexl, v);
      bool want;
      if (is_exists (vexl, v))
        want = cand_node[rep (vexl, v, 0)];
      else
        {
          // A universal is a candidate when each node its class points to is free. With no targets
          // the value stays true.
          want = true;
          for (VarID t : table_targets (deps (vexl, rep (vexl, v, 0)).dedges))
            want &= free_node[t];
        }
      EXPECT_EQ ((bool) d.candidate, want) << "candidate flag of " << v;
      // The candidates are exactly the variables whose dependencies are all assigned.
      bool deps_assigned = true;
      // Second, independent derivation: v must be a candidate exactly when no active x exists on
      // which v depends. This ties the incremental flags to the answers of depends.
      for (VarID x = 1; x < f.size_vars; x++)
        if (f.vars[x].id && vexl->dm->depends (vexl->dm, x, v) && !deps (vexl, x).inactive)
          deps_assigned = false;
      EXPECT_EQ (want, deps_assigned) << "candidate " << v << " versus depends";
      num_inactive += d.inactive;
      num_active_cands += d.candidate && !d.inactive;
      // The active_count field is compared only at representatives: over the kind 0 class for
      // universals, over the kind 1 class for existentials.
      if (v == rep (vexl, v, 0) && !is_exists (vexl, v))
        {
          EXPECT_EQ (d.active_count, active_members (vexl, v, 0)) << "universal class " << v;
        }
      if (is_exists (vexl, v) && v == rep (vexl, v, 1))
        {
          EXPECT_EQ (d.active_count, active_members (vexl, v, 1)) << "s-class " << v;
        }
    }
  EXPECT_EQ (vexl->dm->num_inactive, num_inactive);
  EXPECT_EQ (vexl->dm->num_active_candidates, num_active_cands);

  // The list: consistent links, no repetition, only candidates; every candidate is listed
  // or was handed out.
  std::set<VarID> listed;
  VarID prev = 0;
  for (VarID v = vexl->dm->cand_first; v; v = deps (vexl, v).cand_next)
    {
      EXPECT_TRUE (listed.insert (v).second) << "listed twice: " << v;
      EXPECT_EQ (deps (vexl, v).cand_prev, prev);
      EXPECT_TRUE (deps (vexl, v).candidate) << "listed non-candidate " << v;
      prev = v;
      // The duplicate check above does not stop the loop, so a cycle in the links would otherwise
      // run forever.
      if (listed.size () > f.size_vars)
        break;
    }
  // For an empty list prev is still 0, so cand_last must be 0 as well.
  EXPECT_EQ (vexl->dm->cand_last, prev);
  for (VarID v = 1; v < f.size_vars; v++)
    if (f.vars[v].id && deps (vexl, v).candidate)
      {
        EXPECT_TRUE (listed.count (v) || handed.count (v)) << "candidate lost: " << v;
      }
}

void
run_random_sequences (const char *dep_man, uint64_t seed_base)
{
  auto start = std::chrono::steady_clock::now ();
  uint32_t n = num_formulas (600);
  for (uint32_t i = 0; i < n && !testing::Test::HasFailure (); i++)
    {
      uint64_t seed = seed_base + i;
      GenFormula g = generate (seed, 20);
      Vexl *vexl = make_handle (dep_man, g.text ());
      Rng rng (seed ^ 0x5555);
      // Variables handed out by get_candidate that have stayed candidates and have not been undone
      // since. check_state accepts these as missing from the list.
      std::set<VarID> handed;
      std::vector<VarID> present_vars, trail;
      for (VarID v = 1; v < vexl->formula.size_vars; v++)
        if (vexl->formula.vars[v].id)
          present_vars.push_back (v);
      std::string trace = std::string (dep_man) + " seed " + std::to_string (seed) + "\n"
                          + g.text () + "ops:";
      check_state (vexl, handed, trace + " (initial)");
      // Scales with the formula: 5 variables give 24 steps, and a formula without variables still
      // gets 4.
      uint32_t steps = 4 * (uint32_t) present_vars.size () + 4;
      for (uint32_t s = 0; s < steps && !testing::Test::HasFailure (); s++)
        {
          // Values 0 to 4 assign, 5 to 7 undo, 8 and 9 fetch candidates. When all variables are
          // assigned, 0 to 4 fall through to undo; with an empty trail, 5 to 7 fall through to
          // fetching.
          uint32_t op = rng.below (10);
          if (op < 5 && trail.size () < present_vars.size ())
            {
              VarID v;
              // Redraws until an active variable turns up. This ends because the trail is shorter
              // than the variable list, so at least one is active.
              do
                v = present_vars[rng.below ((uint32_t) present_vars.size ())];
              while (deps (vexl, v).inactive);
              assign (vexl, v);
              trail.push_back (v);
              trace += " +" + std::to_string (v);
            }
          else if (op < 8 && !trail.empty ())
            {
              // An undone candidate must be offered to the search again.
              unassign (vexl, trail.back ());
              handed.erase (trail.back ());
              trace += " -" + std::to_string (trail.back ());
              trail.pop_back ();
            }
          else
            {
              // Fetches at most two candidates. The count is tested before the call, so a draw of
              // 0 takes nothing off the list.
              uint32_t k = rng.below (3);
              VarID v;
              while (k-- && (v = vexl->dm->get_candidate (vexl->dm)))
                {
                  handed.insert (v);
                  trace += " get" + std::to_string (v);
                }
            }
          // A variable that lost its candidate flag must be listed again once it regains it, so
          // its handed-out mark is dropped here, before the state is checked.
          for (auto it = handed.begin (); it != handed.end ();)
            it = deps (vexl, *it).candidate ? std::next (it) : handed.erase (it);
          check_state (vexl, handed, trace);
        }
      // Undoes the remaining assignments in reverse order, so the inactive counter must return to
      // exactly 0.
      while (!trail.empty ())
        {
          unassign (vexl, trail.back ());
          trail.pop_back ();
        }
      EXPECT_EQ (vexl->dm->num_inactive, 0u);
      delete_and_check_bytes (vexl);
      std::chrono::duration<double> spent = std::chrono::steady_clock::now () - start;
      // Stops after the first formula that ends past 30 seconds, unless QBF_LONG is set.
      if (!std::getenv ("QBF_LONG") && spent.count () > 30.0)
        break;
    }
}

TEST (DepCand, QdagRandomAssignmentSequencesMatchDefinitions)
{
  run_random_sequences ("qdag", 7000);
}

TEST (DepCand, SimpleRandomAssignmentSequencesMatchDefinitions)
{
  run_random_sequences ("simple", 9000);
}

} // namespace
