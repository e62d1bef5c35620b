// Helpers of the dependency manager's tests: feeding formulas to a handle, a small
// deterministic formula generator, an independent computation of the standard dependency
// scheme, and capture of the printers' output.
#ifndef MORVANE_TEST_DEP_FIXTURE_H
#define MORVANE_TEST_DEP_FIXTURE_H

#include <gtest/gtest.h>

#include "test_rng.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vexl.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_types.h"

namespace dep_test
{

// Feeds a compact formula text: "a" and "e" open a scope, numbers go to vexl_add.
inline void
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

// A handle with the given manager ("simple" or "qdag"), the formula fed and dependencies
// initialised.
inline Vexl *
make_handle (const std::string &dep_man, const std::string &text, bool by_search = false)
{
  Vexl *vexl = vexl_create ();
  if (by_search)
    {
      EXPECT_EQ (vexl_configure (vexl, "--qdag-print-deps-by-search"), nullptr);
    }
  std::string opt = "--dep-man=" + dep_man;
  EXPECT_EQ (vexl_configure (vexl, opt.c_str ()), nullptr);
  feed (vexl, text);
  vexl_init_deps (vexl);
  return vexl;
}

// Deletes the handle and checks that every block was given back.
inline void
delete_and_check_bytes (Vexl *vexl)
{
  VexlMemMan *mm = vexl_release_handle (vexl);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

inline VexlVar &
var (Vexl *vexl, VarID id)
{
  return vexl->formula.vars[id];
}

inline VexlVarDeps &
deps (Vexl *vexl, VarID id)
{
  return vexl->formula.vars[id].deps;
}

inline bool
present (Vexl *vexl, VarID id)
{
  return id < vexl->formula.size_vars && var (vexl, id).id != 0;
}

inline bool
is_exists (Vexl *vexl, VarID id)
{
  return var (vexl, id).scope->type == VEXL_QTYPE_EXISTS;
}

inline Nesting
nesting (Vexl *vexl, VarID id)
{
  return var (vexl, id).scope->nesting;
}

inline std::set<VarID>
table_targets (const VexlEdgeTable &t)
{
  std::set<VarID> s;
  for (uint32_t i = 0; i < t.size; i++)
    for (VexlDepEdge *e = t.buckets[i]; e; e = e->chain_next)
      s.insert (e->to);
  return s;
}

inline std::set<VarID>
queue_sources (const VexlEdgeQueue &q)
{
  std::set<VarID> s;
  for (VexlDepEdge **e = q.start; e < q.top; e++)
    s.insert ((*e)->from);
  return s;
}

inline VarID
rep (Vexl *vexl, VarID id, unsigned kind)
{
  return vexl->dm->get_class_rep (vexl->dm, id, kind);
}

inline std::vector<VarID>
members (Vexl *vexl, VarID r, unsigned kind)
{
  std::vector<VarID> m;
  for (VarID v = r; v; v = deps (vexl, v).uf[kind].member_next)
    m.push_back (v);
  return m;
}

inline std::vector<VarID>
children (Vexl *vexl, VarID node)
{
  std::vector<VarID> c;
  for (VarID v = deps (vexl, node).cchild_first; v; v = deps (vexl, v).csib_next)
    c.push_back (v);
  return c;
}

/* ------------------------------------------------------------------------------------------
 * Generator.
 * ---------------------------------------------------------------------------------------- */

struct Rng : TestRng
{
  explicit Rng (uint64_t seed) : TestRng{ seed * 0x9e3779b97f4a7c15ull + 1 } {}
};

// A formula as the generator makes it: scopes in order (type, variables) and clauses.
struct GenFormula
{
  std::vector<std::pair<int, std::vector<int>>> scopes;
  std::vector<std::vector<int>> clauses;

  std::string
  text () const
  {
    std::ostringstream o;
    for (const auto &s : scopes)
      {
        o << (s.first == VEXL_QTYPE_EXISTS ? "e" : "a");
        for (int v : s.second)
          o << ' ' << v;
        o << " 0\n";
      }
    for (const auto &c : clauses)
      {
        for (int l : c)
          o << l << ' ';
        o << "0\n";
      }
    return o.str ();
  }
};

// Varied prefixes (empty scopes, adjacent scopes of one type), free variables, quantified
// variables that occur nowhere, unit clauses, duplicates and tautologies.
inline GenFormula
generate (uint64_t seed, uint32_t max_vars = 24)
{
  Rng rng (seed);
  GenFormula f;
  uint32_t num_vars = 1 + rng.below (max_vars);
  uint32_t num_scopes = rng.below (8);
  int type = rng.chance (50) ? VEXL_QTYPE_EXISTS : VEXL_QTYPE_FORALL;
  for (uint32_t i = 0; i < num_scopes; i++)
    {
      if (i && rng.chance (75))
        type = -type;
      if (i + 1 == num_scopes && rng.chance (80))
        type = VEXL_QTYPE_EXISTS;
      f.scopes.push_back ({ type, {} });
    }
  std::vector<uint32_t> filled;
  for (uint32_t i = 0; i < num_scopes; i++)
    if (!rng.chance (10))
      filled.push_back (i);
  for (uint32_t v = 1; v <= num_vars; v++)
    if (!filled.empty () && !rng.chance (10))
      f.scopes[filled[rng.below ((uint32_t) filled.size ())]].second.push_back ((int) v);
  uint32_t num_clauses = 1 + num_vars / 3 + rng.below (2 * num_vars);
  uint32_t max_len = 2 + rng.below (4);
  for (uint32_t c = 0; c < num_clauses; c++)
    {
      uint32_t len = rng.chance (8) ? rng.below (2) : 2 + rng.below (max_len - 1);
      std::vector<int> clause;
      for (uint32_t i = 0; i < len; i++)
        {
          int v = 1 + (int) rng.below (num_vars);
          clause.push_back (rng.chance (50) ? v : -v);
        }
      f.clauses.push_back (clause);
    }
  return f;
}

// Number of generated formulas per check: the default, or QBF_LONG when set.
inline uint32_t
num_formulas (uint32_t dflt)
{
  const char *s = std::getenv ("QBF_LONG");
  if (s && std::atoi (s) > 0)
    return (uint32_t) std::atoi (s);
  return dflt;
}

/* ------------------------------------------------------------------------------------------
 * The standard dependency scheme computed directly: y depends on x when they differ in type,
 * y is deeper, and a chain of clauses links them in which consecutive clauses share an
 * existential variable deeper than x.
 * ---------------------------------------------------------------------------------------- */

struct Reference
{
  // deps[x] = the variables that depend on x
  std::map<VarID, std::set<VarID>> deps;
};

inline Reference
reference_deps (Vexl *vexl, bool simple)
{
  Reference ref;
  VexlFormula &f = vexl->formula;
  std::vector<VarID> ids;
  for (VarID v = 1; v < f.size_vars; v++)
    if (f.vars[v].id)
      ids.push_back (v);
  std::vector<std::vector<VarID>> clauses;
  std::vector<std::vector<size_t>> occs (f.size_vars);
  for (VexlConstraint *c = f.clauses.first; c; c = c->next)
    {
      std::vector<VarID> cl;
      for (uint32_t i = 0; i < c->num_lits; i++)
        {
          cl.push_back (vexl_lit2varid (c->lits[i]));
          occs[cl.back ()].push_back (clauses.size ());
        }
      clauses.push_back (cl);
    }
  for (VarID x : ids)
    {
      std::set<VarID> &out = ref.deps[x];
      Nesting k = nesting (vexl, x);
      if (simple)
        {
          for (VarID y : ids)
            if (nesting (vexl, y) > k && is_exists (vexl, y) != is_exists (vexl, x))
              out.insert (y);
          continue;
        }
      // Flood over clauses from x: a clause is reached when it contains x or an existential
      // deeper than x already reached.
      std::vector<bool> clause_seen (clauses.size ()), var_seen (f.size_vars);
      std::vector<size_t> todo;
      for (size_t i : occs[x])
        if (!clause_seen[i])
          {
            clause_seen[i] = true;
            todo.push_back (i);
          }
      while (!todo.empty ())
        {
          size_t ci = todo.back ();
          todo.pop_back ();
          for (VarID w : clauses[ci])
            {
              if (nesting (vexl, w) <= k)
                continue;
              if (is_exists (vexl, w) != is_exists (vexl, x))
                out.insert (w);
              if (!is_exists (vexl, w) || var_seen[w])
                continue;
              var_seen[w] = true;
              for (size_t j : occs[w])
                if (!clause_seen[j])
                  {
                    clause_seen[j] = true;
                    todo.push_back (j);
                  }
            }
        }
    }
  return ref;
}

/* ------------------------------------------------------------------------------------------
 * Printer output.
 * ---------------------------------------------------------------------------------------- */

// Lines "id: deps" for every id from 1 to the largest declared id, as the application writes.
inline std::string
printed_deps (Vexl *vexl)
{
  testing::internal::CaptureStdout ();
  for (VarID id = 1; id <= vexl_get_max_declared_var_id (vexl); id++)
    {
      printf ("%u: ", id);
      vexl_print_deps (vexl, id);
      printf ("\n");
    }
  fflush (stdout);
  return testing::internal::GetCapturedStdout ();
}

// The same through a chosen printer slot.
inline std::string
printed_deps_with (Vexl *vexl, void (*printer) (VexlDepMan *, VarID))
{
  void (*saved) (VexlDepMan *, VarID) = vexl->dm->print_deps;
  vexl->dm->print_deps = printer;
  std::string s = printed_deps (vexl);
  vexl->dm->print_deps = saved;
  return s;
}

// The listing the reference gives, in the printers' format.
inline std::string
reference_listing (Vexl *vexl, const Reference &ref)
{
  std::ostringstream o;
  for (VarID id = 1; id <= vexl_get_max_declared_var_id (vexl); id++)
    {
      o << id << ": ";
      if (!present (vexl, id))
        o << "unused";
      else
        {
          for (VarID y : ref.deps.at (id))
            o << y << ' ';
          o << '0';
        }
      o << '\n';
    }
  return o.str ();
}

inline std::string
dumped_graph (Vexl *vexl)
{
  testing::internal::CaptureStdout ();
  vexl_dump_dep_graph (vexl);
  fflush (stdout);
  return testing::internal::GetCapturedStdout ();
}

} // namespace dep_test

#endif
