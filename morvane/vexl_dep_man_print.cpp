// Dependency printing, from the graph or by a direct search over the clauses (the latter
// cross-checks the former), the graph in dot form, and the library functions that reach them.
#include "vexl_dep_man_qdag.h"

#include <cstdio>
#include <cstdlib>

#include "vexl_error.h"
// Writes its results to standard output and changes only scratch state. Each printer first rules
// out unused and disabled variables, then fills the manager's collected stack while using the work
// stack for pending nodes, and finishes by sorting and printing. Marks on the variables keep
// duplicates out and must be cleared again before returning. The library functions check their
// arguments and go through the manager's operation slots, so the printer used is the one installed
// in the slot.
static int
qsort_compare_deps_by_id (const void *a, const void *b)
{
  VarID x = *(const VarID *) a, y = *(const VarID *) b;
  // Ids are unsigned, so they are compared rather than subtracted: 1 - 2 would wrap to a large
  // value.
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Writes "unused" or "disabled" for a variable that has no dependencies to show.
static bool
print_deps_check_var (VexlDepMan *dm, VarID id)
{
  // A record whose id is 0 is not in use. On both early exits the word stands alone, with no
  // terminating 0 after it.
  if (!dm_var (dm, id)->id)
    {
      fputs ("unused", stdout);
      return false;
    }
  if (dm_is_disabled (dm, id))
    {
      fputs ("disabled", stdout);
      return false;
    }
  return true;
}

// Sorts the collected variables by id and writes them, then the terminating 0.
static void
print_collected (VexlDepMan *dm)
{
  VexlStack<VarID> &c = dm->collected;
  if (!vexl_stack_empty (c))
    qsort (c.start, vexl_stack_count (c), sizeof (VarID), qsort_compare_deps_by_id);
  for (VarID *p = c.start; p < c.top; p++)
    printf ("%u ", *p);
  fputs ("0", stdout);
  vexl_stack_reset (c);
}

// Adds a variable to the output at most once. It is also recorded in marked, so that clear_marks
// can undo the flags without scanning the whole variable table.
static inline void
collect_once (VexlDepMan *dm, VarID id)
{
  VexlVarDeps *d = dm_deps (dm, id);
  if (d->mark)
    return;
  d->mark = 1;
  dm_push (dm, dm->marked, id);
  dm_push (dm, dm->collected, id);
}

// Collects a d-class: its representative and every other member.
static void
collect_dclass (VexlDepMan *dm, VarID rep)
{
  // Must start at the representative: member_next only runs forward, so starting at a later member
  // would miss the earlier ones. Id 0 ends the chain.
  for (VarID m = rep; m; m = dm_deps (dm, m)->uf[0].member_next)
    collect_once (dm, m);
}

// The same marks and stack serve type reduction, where a leftover mark would end an upward walk
// too early.
static void
clear_marks (VexlDepMan *dm)
{
  for (VarID *p = dm->marked.start; p < dm->marked.top; p++)
    dm_deps (dm, *p)->mark = 0;
  vexl_stack_reset (dm->marked);
}

static void
push_targets (VexlDepMan *dm, const VexlEdgeTable *t)
{
  for (uint32_t i = 0; i < t->size; i++)
    for (VexlDepEdge *e = t->buckets[i]; e; e = e->chain_next)
      dm_push (dm, dm->work, e->to);
}

// Finds the dependent variables by walking down from edge targets. A universal variable's d-edges
// lead straight to dependent existential classes; an existential one's s-edges lead to existential
// nodes, whose incoming d-edges then name the universal classes to collect.
void
vexl_dep_man_print_deps_by_graph (VexlDepMan *dm, VarID id)
{
  if (!print_deps_check_var (dm, id))
    return;
  VexlStack<VarID> &stack = dm->work;
  vexl_stack_reset (stack);
  vexl_stack_reset (dm->collected);
  // A variable declared after initialisation is not in the graph.
  if (dm_deps (dm, id)->uf[0].par)
    {
      bool exists = dm_is_exists (dm, id);
      // Edges are kept at the class representative: the s-class for an existential variable, the
      // d-class for a universal one.
      VarID r = uf_find (dm, id, exists ? 1 : 0);
      push_targets (dm, exists ? &dm_deps (dm, r)->sedges : &dm_deps (dm, r)->dedges);
      while (!vexl_stack_empty (stack))
        {
          VarID n = vexl_stack_pop (stack);
          VexlVarDeps *nd = dm_deps (dm, n);
          // For a universal variable the node itself is the answer. Otherwise the answer is the
          // sources of its d-edges; a source already marked had its class collected before, so the
          // member walk is skipped.
          if (!exists)
            collect_dclass (dm, n);
          else
            for (VexlDepEdge **e = nd->dedges_in.start; e < nd->dedges_in.top; e++)
              if (!dm_deps (dm, (*e)->from)->mark)
                collect_dclass (dm, (*e)->from);
          // An edge names only the outermost node of a chain, so the nodes below it have to be
          // reached through the child links.
          for (VarID c = nd->cchild_first; c; c = dm_deps (dm, c)->csib_next)
            dm_push (dm, stack, c);
        }
      clear_marks (dm);
    }
  print_collected (dm);
}

// Follows chains of clauses linked by existential variables deeper than id. With universal 1
// outside existentials 2 and 3 and clauses (1 2) and (2 3), popping 1 collects and pushes 2,
// popping 2 collects 3, and the output is "2 3 0".
void
vexl_dep_man_print_deps_by_search (VexlDepMan *dm, VarID id)
{
  if (!print_deps_check_var (dm, id))
    return;
  VexlFormula *f = dm->formula;
  VexlStack<VarID> &stack = dm->work;
  vexl_stack_reset (stack);
  vexl_stack_reset (dm->collected);
  VexlQuantifierType type = dm_var (dm, id)->scope->type;
  // The bound stays that of the starting variable throughout, not of the variable being expanded.
  Nesting k = dm_var (dm, id)->scope->nesting;

  dm_deps (dm, id)->mark_search = 1;
  dm_push (dm, stack, id);
  while (!vexl_stack_empty (stack))
    {
      VarID y = vexl_stack_pop (stack);
      for (int sign = 0; sign < 2; sign++)
        {
          VexlStack<VexlNotifyEntry> &occs
              = sign ? f->vars[y].pos_occ_clauses : f->vars[y].neg_occ_clauses;
          for (VexlNotifyEntry *o = occs.start; o < occs.top; o++)
            {
              VexlConstraint *c = vexl_ref_constraint (o->constraint);
              // collect_deps_from_cnf_check_clause: original clauses only.
              if (c->learnt || c->is_cube || c->is_taut || c->del_mark)
                continue;
              for (uint32_t i = 0; i < c->num_lits; i++)
                {
                  VarID w = vexl_lit2varid (c->lits[i]);
                  VexlVar *wv = f->vars + w;
                  if (dm_is_disabled (dm, w) || wv->scope->nesting <= k)
                    continue;
                  if (wv->scope->type != type)
                    collect_once (dm, w);
                  // Universal variables are collected but not expanded. A separate flag is needed
                  // because mark only says that a variable was collected, while existentials must
                  // be expanded even when they are not part of the answer.
                  if (wv->scope->type == VEXL_QTYPE_EXISTS && !wv->deps.mark_search)
                    {
                      wv->deps.mark_search = 1;
                      dm_push (dm, stack, w);
                    }
                }
            }
        }
    }
  // No list of the variables with mark_search set is kept, so the whole table is swept; id 0 is
  // not a variable.
  for (VarID v = 1; v < f->size_vars; v++)
    f->vars[v].deps.mark_search = 0;
  clear_marks (dm);
  print_collected (dm);
}

/* ------------------------------------------------------------------------------------------
 * The graph in dot form.
 * ---------------------------------------------------------------------------------------- */

static void
dump_edges (const VexlEdgeTable *t, char from_letter, VarID from,
            char to_letter, const char *style)
{
  for (uint32_t i = 0; i < t->size; i++)
    for (VexlDepEdge *e = t->buckets[i]; e; e = e->chain_next)
      printf ("  %c%d -> %c%d[style=%s];\n", from_letter, (int) from, to_letter, (int) e->to,
              style);
}

// Emits the nodes grouped by scope first, then walks the d-class representatives of each scope for
// the edges.
void
vexl_dep_man_dump_dep_graph (VexlDepMan *dm)
{
  VexlFormula *f = dm->formula;
  printf ("digraph qdag {\n");
  for (VexlScope *s = f->scopes.first; s; s = s->next)
    {
      printf ("  { rank=same;\n");
      const char *shape = s->type == VEXL_QTYPE_EXISTS ? "diamond" : "box";
      char letter = s->type == VEXL_QTYPE_EXISTS ? 'e' : 'a';
      for (VarID *p = s->vars.start; p < s->vars.top; p++)
        {
          // A double border marks a d-class representative.
          if (uf_find (dm, *p, 0) == *p)
            printf ("    %c%d[shape=%s, peripheries=%s];\n", letter, (int) *p, shape, "2");
          else
            printf ("    %c%d[shape=%s];\n", letter, (int) *p, shape);
        }
      printf ("  }\n");
    }

  for (VexlScope *s = f->scopes.first; s; s = s->next)
    {
      if (!s->deps.dclass_first)
        continue;
      bool exists = s->type == VEXL_QTYPE_EXISTS;
      char own = exists ? 'e' : 'a', other = exists ? 'a' : 'e';
      // The next scope's node gets the opposite letter, so this relies on neighbouring scopes
      // differing in type.
      if (s->next && s->next->deps.dclass_first)
        printf ("%c%d -> %c%d[style=invisible, arrowhead=none]\n", own,
                (int) s->deps.dclass_first, other, (int) s->next->deps.dclass_first);
      for (VarID x = s->deps.dclass_first; x; x = dm_deps (dm, x)->uf[0].class_next)
        {
          VexlVarDeps *xd = dm_deps (dm, x);
          if (xd->uf[0].class_next)
            printf ("%c%d -> %c%d[style=invisible, arrowhead=none]\n", own, (int) x, own,
                    (int) xd->uf[0].class_next);
          dump_edges (&xd->dedges, own, x, other, "solid");
          if (exists)
            {
              dump_edges (&xd->sedges, own, x, own, "dotted");
              for (VarID c = xd->cchild_first; c; c = dm_deps (dm, c)->csib_next)
                printf ("  %c%d -> %c%d[style=%s];\n", own, (int) x, own, (int) c, "dotted");
            }
          VarID m = xd->uf[0].member_next;
          if (!m)
            continue;
          // Links the representative to its first member; the loop below continues the chain. A
          // class 3, 5, 8 gives 3 -> 5 here and 5 -> 8 there.
          printf ("  %c%d -> %c%d[style=%s, color=%s, arrowhead=none];\n", own, (int) x, own,
                  (int) m, "solid", "blue");
          for (; m; m = dm_deps (dm, m)->uf[0].member_next)
            {
              VexlVarDeps *md = dm_deps (dm, m);
              if (md->uf[0].member_next)
                printf ("  %c%d -> %c%d[style=%s, color=%s, arrowhead=none];\n", own, (int) m,
                        own, (int) md->uf[0].member_next, "solid", "blue");
              // Prints the member's own tables, whereas dependency queries read d-edges only at
              // the representative.
              dump_edges (&md->dedges, own, m, other, "solid");
              if (exists)
                dump_edges (&md->sedges, own, m, own, "dotted");
            }
        }
    }
  printf ("}\n");
}

/* ------------------------------------------------------------------------------------------
 * Library functions.
 * ---------------------------------------------------------------------------------------- */

void
vexl_print_deps (Vexl *vexl, VarID id)
{
  static const char *fn = "vexl_print_deps";
  VexlDepMan *dm = vexl->dm;
  VexlFormula *f = &vexl->formula;
  // Together with the upper bound on id below, this keeps the index inside the variable table.
  VEXL_ABORT_LIB_IF (f->max_declared_var_id >= f->size_vars, fn,
                     "largest declared ID larger than size of variables!");
  VEXL_ABORT_LIB_IF (id == 0, fn, "'id' must be greater than 0!");
  VEXL_ABORT_LIB_IF (id > f->max_declared_var_id, fn, "'id' larger than largest declared ID!");
  VEXL_ABORT_LIB_IF (!dm->is_init (dm), fn, "dependency manager is not initialized!");
  dm->print_deps (dm, id);
}

void
vexl_dump_dep_graph (Vexl *vexl)
{
  VexlDepMan *dm = vexl->dm;
  VEXL_ABORT_LIB_IF (!dm->is_init (dm), "vexl_dump_dep_graph",
                     "dependency manager is not initialized!");
  dm->dump_dep_graph (dm);
}
