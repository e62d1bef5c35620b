// Helpers of the search tests: a handle with a formula ready for watcher set-up and
// propagation by hand, checks of the watcher structures, and capture of the solver's output.
#ifndef MORVANE_TEST_SEARCH_FIXTURE_H
#define MORVANE_TEST_SEARCH_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "dep_fixture.h"
#include "vexl.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_search.h"
#include "vexl_types.h"

namespace search_test
{

using dep_test::feed;

// A handle with the formula fed, the prefix cleaned up and dependencies initialised, as
// vexl_sat has it before placing watchers. Checks on destruction that every block went back.
class State
{
public:
  explicit State (const std::string &text, const std::vector<const char *> &options = {})
  {
    v = vexl_create ();
    for (const char *o : options)
      EXPECT_EQ (vexl_configure (v, o), nullptr) << o;
    feed (v, text);
    clean_up_formula (v);
    v->dm->init (v->dm);
    v->dep_epoch = 1;
    init_learnt_constraint_limits (v);
  }
  ~State ()
  {
    VexlMemMan *mm = vexl_release_handle (v);
    EXPECT_EQ (vexl_cur_allocated (mm), 0u);
    vexl_delete_mem_man (mm);
  }
  State (const State &) = delete;
  State &operator= (const State &) = delete;

  VexlVar *var (VarID id) { return v->formula.vars + id; }

  // The i-th original clause (0 = first).
  VexlConstraint *
  clause (uint32_t i)
  {
    VexlConstraint *c = v->formula.clauses.first;
    while (i--)
      c = c->next;
    return c;
  }

  // A learnt clause or cube with the given literals (ordered by nesting), at the front of its
  // list, not watched.
  VexlConstraint *
  add_learnt (const std::vector<LitID> &lits, bool cube)
  {
    uint32_t n = (uint32_t) lits.size ();
    VexlConstraint *c = (VexlConstraint *) vexl_malloc (v->mem, vexl_constraint_bytes (n));
    c->id = ++v->constraint_id_counter;
    c->size_lits = c->num_lits = n;
    c->is_cube = cube;
    c->learnt = 1;
    c->dep_epoch = v->dep_epoch;
    c->lwatcher_pos = c->rwatcher_pos = -1;
    for (uint32_t i = 0; i < n; i++)
      c->lits[i] = lits[i];
    learnt_list_push_front (v, c);
    return c;
  }

  // Clause watchers, then literal watchers of every constraint, as at the start of a solve;
  // the first result 10 or 20 is returned.
  int
  setup ()
  {
    init_clause_watchers (v);
    VexlConstraintList *lists[]
        = { &v->formula.clauses, &v->formula.lclauses, &v->formula.lcubes };
    for (VexlConstraintList *list : lists)
      for (VexlConstraint *c = list->first; c; c = c->next)
        if (int res = init_literal_watchers_for_constraint (v, c))
          return res;
    return 0;
  }

  void
  decide (LitID lit)
  {
    push_assigned_variable (v, vexl_lit2varid (lit), lit < 0 ? -1 : 1, VEXL_VARMODE_LBRANCH);
  }

  // Propagates the trail from bcp_ptr on, as the solve loop does; the first result.
  int
  propagate ()
  {
    while (v->bcp_ptr < vexl_stack_count (v->trail))
      {
        int res = propagate_variable_assigned (v, v->trail.start[v->bcp_ptr++]);
        if (res)
          return res;
      }
    return 0;
  }

  std::vector<VarID>
  trail () const
  {
    return std::vector<VarID> (v->trail.start, v->trail.top);
  }

  Vexl *v;
};

// A random formula that needs search: existential blocks of four variables around universal
// blocks of two (the innermost block existential), clauses of three distinct variables with
// at least two existential ones, two and a half clauses per variable.
inline std::string
search_formula (uint64_t seed, uint32_t universal_blocks = 2)
{
  dep_test::Rng rng (seed);
  std::vector<bool> is_exists (1);
  std::ostringstream o;
  for (uint32_t b = 0; b <= 2 * universal_blocks; b++)
    {
      bool exists = b % 2 == 0;
      o << (exists ? "e" : "a");
      for (uint32_t i = 0; i < (exists ? 4u : 2u); i++)
        {
          o << ' ' << is_exists.size ();
          is_exists.push_back (exists);
        }
      o << " 0\n";
    }
  uint32_t num_vars = (uint32_t) is_exists.size () - 1;
  for (uint32_t c = 0; c < 5 * num_vars / 2;)
    {
      uint32_t lits[3];
      uint32_t exists = 0;
      for (uint32_t i = 0; i < 3; i++)
        {
          bool fresh;
          do
            {
              lits[i] = 1 + rng.below (num_vars);
              fresh = true;
              for (uint32_t j = 0; j < i; j++)
                fresh = fresh && lits[j] != lits[i];
            }
          while (!fresh);
          exists += is_exists[lits[i]];
        }
      if (exists < 2)
        continue;
      for (uint32_t l : lits)
        o << (rng.chance (50) ? "" : "-") << l << ' ';
      o << "0\n";
      c++;
    }
  return o.str ();
}

// Every watched constraint has its two entries where its notify positions say, every entry of
// every notify list belongs to a watcher at that index, and the right watcher lies right of
// the left one.
inline void
expect_literal_watchers_consistent (Vexl *v)
{
  VexlConstraintList *lists[] = { &v->formula.clauses, &v->formula.lclauses, &v->formula.lcubes };
  size_t watched = 0;
  for (VexlConstraintList *list : lists)
    for (VexlConstraint *c = list->first; c; c = c->next)
      {
        if (c->lwatcher_pos == -1)
          {
            EXPECT_EQ (c->rwatcher_pos, -1) << "constraint " << c->id;
            continue;
          }
        watched++;
        ASSERT_GT (c->rwatcher_pos, c->lwatcher_pos) << "constraint " << c->id;
        ASSERT_LT (c->rwatcher_pos, (int32_t) c->num_lits) << "constraint " << c->id;
        for (int side = 0; side < 2; side++)
          {
            LitID lit = c->lits[side ? c->rwatcher_pos : c->lwatcher_pos];
            uint32_t pos = side ? c->rwatcher_notify_pos : c->lwatcher_notify_pos;
            VexlStack<VexlNotifyEntry> *nl = vexl_litw_notify_list (v, lit, c->is_cube);
            ASSERT_LT (pos, vexl_stack_count (*nl)) << "constraint " << c->id;
            EXPECT_EQ (vexl_ref_constraint (nl->start[pos].constraint), c) << "constraint " << c->id;
            EXPECT_EQ (vexl_ref_is_cube (nl->start[pos].constraint), (bool) c->is_cube);
          }
      }
  size_t entries = 0;
  for (VarID id = 1; id < v->formula.size_vars; id++)
    {
      VexlVar *x = v->formula.vars + id;
      entries += vexl_stack_count (x->litw_notify_on_true) + vexl_stack_count (x->litw_notify_on_false);
    }
  EXPECT_EQ (entries, 2 * watched);
}

// The clause watchers: every watching literal (its linked flag set) watches the first entry
// of its occurrence list, and each constraint's clausew_count counts its watchers. A watcher
// with pairs of its own has one entry in its links stack per literal of the constraint, each of
// another variable pointing at the pair (watcher, position) in that literal's list. A
// constraint whose watchers share their pairs (clausew_shared) has one holder among them,
// whose links point at one pair (holder, position) per literal; the other watchers' links are
// empty. No other pairs exist.

inline void
expect_clause_watchers_consistent (Vexl *v)
{
  std::vector<uint32_t> counts;
  std::vector<uint32_t> holders;
  std::vector<VexlConstraint *> seen;
  size_t pairs_expected = 0;
  for (VarID id = 1; id < v->formula.size_vars; id++)
    {
      VexlVar *x = v->formula.vars + id;
      if (!x->id)
        continue;
      for (int neg = 0; neg < 2; neg++)
        {
          VexlStack<uint32_t> &links = neg ? x->neg_clausew_links : x->pos_clausew_links;
          bool linked = neg ? x->neg_clausew_linked : x->pos_clausew_linked;
          LitID wlit = neg ? -(LitID) id : (LitID) id;
          if (!linked)
            {
              EXPECT_TRUE (vexl_stack_empty (links)) << "literal " << wlit;
              continue;
            }
          bool in_cubes = neg ? x->neg_watcher_in_cubes : x->pos_watcher_in_cubes;
          VexlStack<VexlNotifyEntry> &occ = neg ? (in_cubes ? x->neg_occ_cubes : x->neg_occ_clauses)
                                                : (in_cubes ? x->pos_occ_cubes : x->pos_occ_clauses);
          ASSERT_FALSE (vexl_stack_empty (occ)) << "variable " << id;
          VexlConstraint *w = vexl_ref_constraint (occ.start[0].constraint);
          bool shared = w->clausew_shared;
          size_t i = 0;
          while (i < seen.size () && seen[i] != w)
            i++;
          if (i == seen.size ())
            {
              seen.push_back (w);
              counts.push_back (0);
              holders.push_back (0);
            }
          counts[i]++;
          if (shared && vexl_stack_empty (links))
            continue;
          holders[i]++;
          ASSERT_EQ (vexl_stack_count (links), w->num_lits) << "literal " << wlit;
          for (uint32_t k = 0; k < w->num_lits; k++)
            {
              LitID u = w->lits[k];
              if (!shared && vexl_lit2varid (u) == id)
                continue;
              pairs_expected++;
              VexlVar *uv = vexl_lit2var (v, u);
              bool on_true = (u > 0) != (bool) w->is_cube;
              VexlStack<VexlClauseWatcherLink> &list
                  = on_true ? uv->clausew_notify_on_true : uv->clausew_notify_on_false;
              ASSERT_LT (links.start[k], vexl_stack_count (list)) << "literal " << wlit;
              EXPECT_EQ (list.start[links.start[k]].watching_lit, wlit);
              EXPECT_EQ (list.start[links.start[k]].link_pos, k);
            }
        }
    }
  for (size_t i = 0; i < seen.size (); i++)
    {
      EXPECT_EQ (seen[i]->clausew_count, counts[i]) << "constraint " << seen[i]->id;
      if (seen[i]->clausew_shared)
        {
          EXPECT_EQ (holders[i], 1u) << "constraint " << seen[i]->id;
        }
    }
  size_t pairs = 0;
  for (VarID id = 1; id < v->formula.size_vars; id++)
    {
      VexlVar *x = v->formula.vars + id;
      pairs += vexl_stack_count (x->clausew_notify_on_true) + vexl_stack_count (x->clausew_notify_on_false);
    }
  EXPECT_EQ (pairs, pairs_expected);
}

// Runs f with standard error captured and returns what was written.
template <typename F>
std::string
capture_stderr (F f)
{
  testing::internal::CaptureStderr ();
  f ();
  return testing::internal::GetCapturedStderr ();
}

template <typename F>
std::string
capture_stdout (F f)
{
  std::fflush (stdout);
  testing::internal::CaptureStdout ();
  f ();
  std::fflush (stdout);
  return testing::internal::GetCapturedStdout ();
}

} // namespace search_test

#endif
