// Construction of the dependency graph: edge tables and queues, classes, the c-tree, d-edges
// and s-edges of small formulas whose graph is known, for both constructions.
#include "dep_fixture.h"

#include <algorithm>

using namespace dep_test;

namespace
{

/* ------------------------------------------------------------------------------------------
 * Edge tables and edge queues.
 * ---------------------------------------------------------------------------------------- */

class DepTables : public testing::Test
{
protected:
  Vexl *vexl = nullptr;
  VexlDepMan *dm = nullptr;
  // Every edge handed out by edge() is recorded here, because the tables and queues under test
  // only link edges and do not free them.
  std::vector<VexlDepEdge *> edges;

  void
  SetUp () override
  {
    vexl = vexl_create ();
    dm = vexl->dm;
  }

  // Edges go first and the handle last, since their memory comes from vexl->mem. An edge is freed
  // whether or not a test has removed it from its table or queue; releasing the bucket and heap
  // arrays is left to each test.
  void
  TearDown () override
  {
    for (VexlDepEdge *e : edges)
      vexl_free (vexl->mem, e, sizeof (VexlDepEdge));
    delete_and_check_bytes (vexl);
  }

  VexlDepEdge *
  edge (VarID from, VarID to)
  {
    VexlDepEdge *e = (VexlDepEdge *) vexl_malloc (vexl->mem, sizeof (VexlDepEdge));
    e->from = from;
    e->to = to;
    edges.push_back (e);
    return e;
  }
};

TEST_F (DepTables, TableFindsEveryTargetAcrossEnlargementsAndRemovals)
{
  VexlEdgeTable t = { nullptr, 0, 0 };
  // Targets chosen so that several share buckets at every size.
  std::vector<VarID> targets;
  // The low six bits of a target are just i % 7, so the targets differ there in only seven ways,
  // while the step of 64 keeps all 300 distinct: 65, 130, 195 and so on.
  for (VarID i = 1; i <= 300; i++)
    targets.push_back (i * 64 + (i % 7));
  for (VarID to : targets)
    {
      et_insert (dm, &t, edge (1, to));
      EXPECT_LE (t.count, t.size) << "load factor above 1";
      EXPECT_EQ (t.size & (t.size - 1), 0u) << "size not a power of two";
    }
  EXPECT_EQ (t.count, targets.size ());
  for (VarID to : targets)
    ASSERT_NE (et_lookup (&t, to), nullptr) << to;
  EXPECT_EQ (et_lookup (&t, 5), nullptr);
  // Removes the 150 edges at even indices, by pointer. The edges stay allocated, since the fixture
  // frees them. Those at odd indices must still be found although neighbours in their chains have
  // gone.
  for (size_t i = 0; i < targets.size (); i += 2)
    et_remove (&t, et_lookup (&t, targets[i]));
  for (size_t i = 0; i < targets.size (); i++)
    EXPECT_EQ (et_lookup (&t, targets[i]) != nullptr, i % 2 == 1) << targets[i];
  EXPECT_EQ (t.count, targets.size () / 2);
  EXPECT_EQ (table_targets (t).size (), targets.size () / 2);
  vexl_free (vexl->mem, t.buckets, t.size * sizeof (VexlDepEdge *));
}

TEST_F (DepTables, TableEnlargementPutsEdgesAtTheHeadOfTheirNewChains)
{
  // Targets 2 and 4 share the only bucket, then land in one bucket of two in reversed order.
  VexlEdgeTable t = { nullptr, 0, 0 };
  et_insert (dm, &t, edge (1, 2));
  EXPECT_EQ (t.size, 1u);
  et_insert (dm, &t, edge (1, 4));
  EXPECT_EQ (t.size, 2u);
  // The multiplier is odd, so with two buckets an even target gives an even product and bucket 0.
  // Both 2 and 4 land there.
  uint32_t b = (4u * 1183477u) & 1u;
  ASSERT_NE (t.buckets[b], nullptr);
  EXPECT_EQ (t.buckets[b]->to, 2u);
  ASSERT_NE (t.buckets[b]->chain_next, nullptr);
  EXPECT_EQ (t.buckets[b]->chain_next->to, 4u) << "new edge appended at the chain's end";
  et_insert (dm, &t, edge (1, 6));
  EXPECT_EQ (t.size, 4u);
  vexl_free (vexl->mem, t.buckets, t.size * sizeof (VexlDepEdge *));
}

// Checks the array form of a min-heap: the parent of element i sits at (i - 1) / 2, so elements 1
// and 2 are compared with element 0. Each edge also has to know its own index, because
// pq_remove_elem is called with a position. An empty queue passes.
void
expect_heap (const VexlEdgeQueue &q)
{
  uint32_t n = pq_count (&q);
  for (uint32_t i = 0; i < n; i++)
    {
      EXPECT_EQ (q.start[i]->pq_pos, i) << "position of element " << i;
      if (i)
        {
          EXPECT_LE (q.start[(i - 1) / 2]->priority, q.start[i]->priority) << "heap at " << i;
        }
    }
}

TEST_F (DepTables, QueueHandsOutMinimaAndKeepsPositionsWhenElementsAreRemoved)
{
  VexlEdgeQueue q = { nullptr, nullptr, nullptr };
  Rng rng (17);
  for (VarID i = 1; i <= 200; i++)
    {
      pq_insert (dm, &q, edge (i, 1), rng.below (20));
      expect_heap (q);
    }
  EXPECT_EQ (pq_count (&q), 200u);
  EXPECT_GE ((size_t) (q.end - q.start), 200u);
  // Remove from arbitrary positions.
  for (int k = 0; k < 60; k++)
    {
      uint32_t pos = rng.below (pq_count (&q));
      VexlDepEdge *e = q.start[pos];
      pq_remove_elem (&q, pos);
      // UINT32_MAX marks an edge that is in no queue. After a removal from the middle, the element
      // moved into the gap may have to rise or sink, which is why the whole heap is checked again.
      EXPECT_EQ (e->pq_pos, UINT32_MAX);
      expect_heap (q);
      if (testing::Test::HasFailure ())
        break;
    }
  uint32_t last = 0;
  EXPECT_EQ (pq_access_min (&q), q.start[0]);
  VexlDepEdge *e;
  uint32_t taken = 0;
  while ((e = pq_remove_min (&q)))
    {
      EXPECT_GE (e->priority, last);
      last = e->priority;
      taken++;
      expect_heap (q);
    }
  EXPECT_EQ (taken, 140u);
  EXPECT_EQ (pq_access_min (&q), nullptr);
  // The capacity end - start is the allocated length; the count is zero by now and would give the
  // wrong size.
  vexl_free (vexl->mem, q.start, (size_t) (q.end - q.start) * sizeof (VexlDepEdge *));
}

TEST_F (DepTables, QueueGrowsToTwiceItsElements)
{
  VexlEdgeQueue q = { nullptr, nullptr, nullptr };
  // A full queue doubles and one with room keeps its array: the third insertion takes the capacity
  // from 2 to 4, the fourth fits, the fifth makes it 8. Priorities fall from 5 to 1, so each new
  // edge has to rise to the top.
  const uint32_t sizes[] = { 1, 2, 4, 4, 8 };
  for (uint32_t i = 0; i < 5; i++)
    {
      pq_insert (dm, &q, edge (i + 1, 1), 5 - i);
      EXPECT_EQ ((uint32_t) (q.end - q.start), sizes[i]) << "after " << i + 1 << " inserts";
    }
  EXPECT_EQ (pq_access_min (&q)->priority, 1u);
  vexl_free (vexl->mem, q.start, (size_t) (q.end - q.start) * sizeof (VexlDepEdge *));
}

/* ------------------------------------------------------------------------------------------
 * Graphs of small formulas.
 * ---------------------------------------------------------------------------------------- */

struct Graph
{
  // Owned by this struct: make_handle returns it with the dependencies already initialised, and
  // the destructor deletes it and checks the bytes.
  Vexl *vexl;
  explicit Graph (const char *dep_man, const char *text) : vexl (make_handle (dep_man, text)) {}
  ~Graph () { delete_and_check_bytes (vexl); }
  VarID
  node (VarID v)
  {
    return rep (vexl, v, 0);
  }
  // Goes through the class representative, because only that one has a parent in the c-tree. A
  // result of 0 means a root.
  VarID
  parent (VarID v)
  {
    return deps (vexl, node (v)).c_parent;
  }
  // Reads the table of v itself, not that of its representative. A caller who wants the edges of a
  // class passes node (v); passing another member shows whether a merge left edges behind.
  std::set<VarID>
  dedges (VarID v)
  {
    return table_targets (deps (vexl, v).dedges);
  }
  std::set<VarID>
  sedges (VarID v)
  {
    return table_targets (deps (vexl, v).sedges);
  }
  uint32_t
  num_dedges_in (VarID v)
  {
    return pq_count (&deps (vexl, v).dedges_in);
  }
  uint32_t
  num_sedges_in (VarID v)
  {
    return pq_count (&deps (vexl, v).sedges_in);
  }
};

class BothConstructions : public testing::TestWithParam<const char *>
{
};

TEST_P (BothConstructions, ThreeScopeChain)
{
  Graph g (GetParam (), "e 1 0 a 2 0 e 3 0 1 2 3 0");
  EXPECT_EQ (g.parent (3), g.node (1));
  EXPECT_EQ (g.parent (1), 0u);
  EXPECT_EQ (children (g.vexl, g.node (1)), std::vector<VarID> ({ g.node (3) }));
  EXPECT_EQ (g.dedges (2), std::set<VarID> ({ g.node (3) }));
  // S-edges are kept at the representative of kind 1, which need not be the one that node()
  // returns for kind 0.
  EXPECT_EQ (g.sedges (rep (g.vexl, 1, 1)), std::set<VarID> ({ g.node (3) }));
  // The universal that depends on 1 is listed with 1.
  EXPECT_EQ (g.dedges (1), std::set<VarID> ({ 2 }));
  EXPECT_EQ (g.num_dedges_in (2), 1u);
}

TEST_P (BothConstructions, ExistentialsOnlyGiveNoEdges)
{
  Graph g (GetParam (), "e 1 2 3 0 1 2 0 -2 3 0 1 0");
  for (VarID v = 1; v <= 3; v++)
    {
      EXPECT_TRUE (g.dedges (v).empty ()) << v;
      EXPECT_TRUE (g.sedges (v).empty ()) << v;
      EXPECT_EQ (g.parent (v), 0u) << v;
      EXPECT_TRUE (deps (g.vexl, v).candidate) << v;
    }
}

INSTANTIATE_TEST_SUITE_P (Dep, BothConstructions, testing::Values ("simple", "qdag"));

TEST (DepGraph, SimpleConstructionFollowsThePrefix)
{
  // The clauses do not matter: one class per scope, the existential scopes in a chain, each
  // universal scope with a d-edge to the next existential scope inside it.
  Graph g ("simple", "e 1 0 a 2 7 0 e 3 0 a 4 0 e 5 6 0 1 2 3 0 -7 5 0 3 4 5 0 6 1 0");
  // 2 and 7 share no clause, nor do 5 and 6; being in one scope is enough here.
  EXPECT_EQ (g.node (2), g.node (7));
  EXPECT_EQ (g.node (5), g.node (6));
  EXPECT_EQ (g.node (5), 5u) << "the first variable of a scope represents it";
  EXPECT_EQ (members (g.vexl, 5, 0), std::vector<VarID> ({ 5, 6 }));
  EXPECT_EQ (g.parent (5), g.node (3));
  EXPECT_EQ (g.parent (3), g.node (1));
  // 7 occurs only with 5, yet the edge of its class goes to 3, as the scope order alone decides.
  EXPECT_EQ (g.dedges (g.node (2)), std::set<VarID> ({ g.node (3) }));
  EXPECT_EQ (g.dedges (4), std::set<VarID> ({ g.node (5) }));
  EXPECT_EQ (g.sedges (rep (g.vexl, 1, 1)), std::set<VarID> ({ g.node (3) }));
  EXPECT_EQ (g.sedges (rep (g.vexl, 3, 1)), std::set<VarID> ({ g.node (5) }));
  // 1 -> {2, 7} and 3 -> 4 directly; 1 -> 4 follows through 3 and is left out.
  EXPECT_EQ (g.dedges (1), std::set<VarID> ({ g.node (2) }));
  EXPECT_EQ (g.dedges (3), std::set<VarID> ({ 4 }));
}

TEST (DepGraph, ExistentialsOfOneScopeInClausesTogetherFormOneClass)
{
  Graph g ("qdag", "a 1 0 e 2 3 4 5 6 0 1 2 3 0 3 4 0 1 5 6 0");
  EXPECT_EQ (g.node (2), g.node (3));
  EXPECT_EQ (g.node (3), g.node (4)) << "4 occurs only with 3";
  EXPECT_EQ (g.node (5), g.node (6));
  EXPECT_NE (g.node (2), g.node (5));
  std::vector<VarID> m = members (g.vexl, g.node (2), 0);
  EXPECT_EQ (std::set<VarID> (m.begin (), m.end ()), std::set<VarID> ({ 2, 3, 4 }));
  EXPECT_EQ (deps (g.vexl, g.node (2)).uf[0].size, 3u);
  // One d-edge from 1 to each component.
  EXPECT_EQ (g.dedges (1), std::set<VarID> ({ g.node (2), g.node (5) }));
}

TEST (DepGraph, UniversalsWithEqualComponentsAreMerged)
{
  Graph g ("qdag", "a 1 2 3 0 e 4 5 0 1 4 0 -2 4 0 3 5 0 2 -4 0");
  EXPECT_EQ (g.node (1), g.node (2));
  EXPECT_NE (g.node (1), g.node (3));
  VarID r = g.node (1), other = r == 1 ? 2 : 1;
  EXPECT_EQ (g.dedges (r), std::set<VarID> ({ g.node (4) }));
  EXPECT_TRUE (g.dedges (other).empty ()) << "merged class keeps one edge set";
  EXPECT_EQ (g.num_dedges_in (g.node (4)), 1u);
  EXPECT_EQ (g.dedges (3), std::set<VarID> ({ g.node (5) }));
  // The scope lists the two remaining classes.
  VexlScope *s = var (g.vexl, 1).scope;
  std::vector<VarID> reps;
  // Walks the classes of the scope from dclass_first along class_next until id 0: one for 1 and 2,
  // one for 3.
  for (VarID x = s->deps.dclass_first; x; x = deps (g.vexl, x).uf[0].class_next)
    reps.push_back (x);
  EXPECT_EQ (reps.size (), 2u);
}

TEST (DepGraph, ExistentialsWithEqualSEdgesShareAnSClass)
{
  Graph g ("qdag", "e 1 2 3 0 a 4 0 e 5 0 1 4 5 0 2 5 0 3 0");
  EXPECT_EQ (rep (g.vexl, 1, 1), rep (g.vexl, 2, 1));
  EXPECT_NE (rep (g.vexl, 1, 1), rep (g.vexl, 3, 1)) << "3 has no s-edges";
  // 1 and 2 share no clause, but each shares one with 5. A node has a single parent, so two nodes
  // of one scope above 5 have to become one class.
  EXPECT_EQ (g.node (1), g.node (2));
}

TEST (DepGraph, ClauseOfOneLiteralContributesNothing)
{
  {
    Graph g ("qdag", "e 1 0 a 2 0 e 3 0 1 0 -1 0 2 3 0");
    EXPECT_EQ (g.parent (3), 0u);
    EXPECT_TRUE (g.sedges (1).empty ());
    EXPECT_TRUE (g.dedges (1).empty ()) << "3, and so 2, does not depend on 1";
  }
  Graph g ("qdag", "e 1 0 a 2 0 e 3 0 1 0 -1 0 2 3 0 1 3 0");
  EXPECT_EQ (g.parent (3), 1u);
  EXPECT_EQ (g.dedges (1), std::set<VarID> ({ 2 }));
}

TEST (DepGraph, JoinedChainsAreOrderedByNestingAndEdgesMoveUp)
{
  // 1 < 3 < 5 by nesting. The second clause puts 3 between 1 and 5, which moves the s-edge
  // of 1 from 5 up to 3; 2's d-edge, made before, moves with it.
  const char *orders[] = { "e 1 0 a 2 0 e 3 0 a 4 0 e 5 0 1 5 0 2 5 0 3 5 0 4 5 0",
                           "e 1 0 a 2 0 e 3 0 a 4 0 e 5 0 4 5 0 3 5 0 2 5 0 1 5 0",
                           "e 1 0 a 2 0 e 3 0 a 4 0 e 5 0 2 5 0 3 5 0 4 5 0 1 5 0" };
  // The clause order decides which links exist when the next clause arrives, so an edge is either
  // moved later or goes to the right node at once. The final graph has to be the same.
  for (const char *text : orders)
    {
      SCOPED_TRACE (text);
      Graph g ("qdag", text);
      EXPECT_EQ (g.parent (5), g.node (3));
      EXPECT_EQ (g.parent (3), g.node (1));
      EXPECT_EQ (g.sedges (1), std::set<VarID> ({ 3 }));
      EXPECT_EQ (g.sedges (3), std::set<VarID> ({ 5 }));
      // 2 sits between 1 and 3 in the prefix, so 3 is the outermost node of the chain deeper than
      // 2. 4 lies inside 3, so its edge stays at 5.
      EXPECT_EQ (g.dedges (2), std::set<VarID> ({ 3 }));
      // The queue of 5 may hold the s-edge from 3 alone; a second entry would mean that the edge
      // of 1 was moved without leaving its old queue.
      EXPECT_EQ (g.num_sedges_in (5), 1u);
      EXPECT_EQ (g.num_sedges_in (3), 1u);
      EXPECT_EQ (g.dedges (4), std::set<VarID> ({ 5 }));
      EXPECT_EQ (g.num_dedges_in (5), 1u);
    }
}

TEST (DepGraph, InterleavedChainsZipTogether)
{
  // Chains 1 -> 5 and 3 -> 7 (nestings 0, 4 and 2, 6 with universals between) are joined by
  // the clause 5 7: the result is the chain 1 -> 3 -> 5 -> 7.
  Graph g ("qdag", "e 1 0 a 2 0 e 3 0 a 4 0 e 5 0 a 6 0 e 7 0 2 3 0 4 5 0 6 7 0 1 5 0 3 7 0 5 7 0");
  EXPECT_EQ (g.parent (7), g.node (5));
  EXPECT_EQ (g.parent (5), g.node (3));
  EXPECT_EQ (g.parent (3), g.node (1));
  EXPECT_EQ (g.sedges (1), std::set<VarID> ({ 3 }));
  EXPECT_EQ (g.sedges (3), std::set<VarID> ({ 5 }));
  EXPECT_EQ (g.sedges (5), std::set<VarID> ({ 7 }));
  EXPECT_EQ (g.dedges (2), std::set<VarID> ({ 3 }));
  EXPECT_EQ (g.dedges (4), std::set<VarID> ({ 5 }));
  EXPECT_EQ (g.dedges (6), std::set<VarID> ({ 7 }));
}

TEST (DepGraph, SiblingsOfOneScopeMergeAndShareTheirIncomingEdges)
{
  // 3 and 4 hang below 1 separately until the clause 3 4 unites them; the two s-edges of 1
  // become one, and 2's two d-edges become one.
  Graph g ("qdag", "e 1 0 a 2 0 e 3 4 0 1 3 0 1 4 0 2 3 0 2 4 0 3 4 0");
  VarID n = g.node (3);
  EXPECT_EQ (g.node (4), n);
  EXPECT_EQ (g.parent (3), g.node (1));
  EXPECT_EQ (children (g.vexl, g.node (1)), std::vector<VarID> ({ n }));
  EXPECT_EQ (g.sedges (1), std::set<VarID> ({ n }));
  // The set of targets would hide two edges to the same node, so the count is checked as well.
  EXPECT_EQ (deps (g.vexl, 1).sedges.count, 1u);
  EXPECT_EQ (g.num_sedges_in (n), 1u);
  EXPECT_EQ (g.dedges (2), std::set<VarID> ({ n }));
  EXPECT_EQ (g.num_dedges_in (n), 1u);
  VarID other = n == 3 ? 4 : 3;
  EXPECT_EQ (g.num_sedges_in (other), 0u);
  EXPECT_EQ (g.num_dedges_in (other), 0u);
}

TEST (DepGraph, EveryEdgeTargetsTheOutermostNodeDeeperThanItsSource)
{
  // On generated formulas: each chain has strictly decreasing nesting, every member of a
  // class shares its scope, and every d-edge and s-edge points to the outermost node of its
  // chain deeper than its source.
  uint32_t n = num_formulas (400);
  for (uint32_t i = 0; i < n && !testing::Test::HasFailure (); i++)
    {
      GenFormula gf = generate (42000 + i, 30);
      Graph g ("qdag", gf.text ().c_str ());
      Vexl *vexl = g.vexl;
      SCOPED_TRACE (gf.text ());
      for (VarID v = 1; v < vexl->formula.size_vars; v++)
        {
          if (!present (vexl, v))
            continue;
          for (unsigned kind = 0; kind < (is_exists (vexl, v) ? 2u : 1u); kind++)
            EXPECT_EQ (var (vexl, rep (vexl, v, kind)).scope, var (vexl, v).scope);
          VexlVarDeps &d = deps (vexl, v);
          if (is_exists (vexl, v) && d.c_parent)
            {
              EXPECT_LT (nesting (vexl, d.c_parent), nesting (vexl, v));
              EXPECT_EQ (rep (vexl, v, 0), v) << "only nodes have parents";
            }
          // The d-edges of an existential list the universals that depend on it, which the chain
          // rule does not cover, so they are left out.
          const VexlEdgeTable &out = is_exists (vexl, v) ? d.sedges : d.dedges;
          for (VarID t : table_targets (out))
            {
              EXPECT_GT (nesting (vexl, t), nesting (vexl, v)) << v << " -> " << t;
              // A target deeper than its source whose parent is not deeper is the outermost such
              // node. On a chain with nestings 0, 2 and 4 and a source at 1, the node at 2 passes;
              // the one at 4 fails, as its parent at 2 is deeper than 1. A target without a parent
              // is the root and thus the outermost.
              VarID p = deps (vexl, t).c_parent;
              if (p)
                {
                  EXPECT_LE (nesting (vexl, p), nesting (vexl, v)) << v << " -> " << t;
                }
            }
        }
    }
}

} // namespace
