// Decision candidates: the variables whose dependencies are all assigned. The initial list
// comes from the graph; counters on class representatives and tree nodes keep it in step with
// assignments (notify_inactive) and their undoing (notify_active) without recomputation.
#include "vexl_dep_man_qdag.h"

#include "vexl_error.h"

/* ------------------------------------------------------------------------------------------
 * The candidate list, linked through the variables.
 * ---------------------------------------------------------------------------------------- */

static inline bool
cand_is_linked (VexlDepMan *dm, VarID id)
{
  // A sole element has both links at 0, just like an unlinked variable, so the head has to be
  // compared as well. Variable 0 stands for "none".
  const VexlVarDeps *d = dm_deps (dm, id);
  return d->cand_prev || d->cand_next || dm->cand_first == id;
}

// The variable must not be linked yet, since its old links are overwritten. Appending at the tail
// means candidates are handed out in the order they were added.
static void
cand_append (VexlDepMan *dm, VarID id)
{
  VexlVarDeps *d = dm_deps (dm, id);
  d->cand_next = 0;
  d->cand_prev = dm->cand_last;
  if (dm->cand_last)
    dm_deps (dm, dm->cand_last)->cand_next = id;
  else
    dm->cand_first = id;
  dm->cand_last = id;
}

// The variable must be linked. For an unlinked one both links are 0, and the code would clear head
// and tail and so lose the whole list.
static void
cand_unlink (VexlDepMan *dm, VarID id)
{
  VexlVarDeps *d = dm_deps (dm, id);
  if (d->cand_prev)
    dm_deps (dm, d->cand_prev)->cand_next = d->cand_next;
  else
    dm->cand_first = d->cand_next;
  if (d->cand_next)
    dm_deps (dm, d->cand_next)->cand_prev = d->cand_prev;
  else
    dm->cand_last = d->cand_prev;
  // Zeroed links are what cand_is_linked goes by to recognise a removed variable.
  d->cand_next = d->cand_prev = 0;
}

// Makes every member of the class of representative r (kind 0) a candidate.
static unsigned int
collect_class_as_candidate (VexlDepMan *dm, VarID r)
{
  unsigned int steps = 0;
  // The representative is itself the first member, so the walk starts at r and covers the full
  // class.
  for (VarID m = r; m; m = dm_deps (dm, m)->uf[0].member_next)
    {
      VexlVarDeps *d = dm_deps (dm, m);
      d->candidate = 1;
      // There is no test for being linked already, so callers must pass a class that is not a
      // candidate yet.
      cand_append (dm, m);
      // Assigned members join the list too but are left out of the count, which covers unassigned
      // candidates.
      if (!d->inactive)
        dm->num_active_candidates++;
      steps++;
    }
  return steps;
}

// Reverses collect_class_as_candidate for one class and likewise returns the number of members
// visited.
static unsigned int
undo_collect_class_as_candidate (VexlDepMan *dm, VarID r)
{
  unsigned int steps = 0;
  for (VarID m = r; m; m = dm_deps (dm, m)->uf[0].member_next)
    {
      VexlVarDeps *d = dm_deps (dm, m);
      d->candidate = 0;
      // A member may have left the list through vexl_dep_man_get_candidate while keeping its
      // candidate flag, so unlinking needs this test.
      if (cand_is_linked (dm, m))
        cand_unlink (dm, m);
      if (!d->inactive)
        dm->num_active_candidates--;
      steps++;
    }
  return steps;
}

/* ------------------------------------------------------------------------------------------
 * Initial state.
 * ---------------------------------------------------------------------------------------- */

static void
mark_subtree (VexlDepMan *dm, VarID node)
{
  VexlStack<VarID> &stack = dm->work;
  // A marked node had its whole subtree marked by an earlier call, so there is nothing left to do.
  if (dm_deps (dm, node)->mark)
    return;
  vexl_stack_reset (stack);
  // Nodes are marked when pushed, not when popped, so none enters the stack twice.
  dm_deps (dm, node)->mark = 1;
  dm_push (dm, stack, node);
  while (!vexl_stack_empty (stack))
    {
      VarID n = vexl_stack_pop (stack);
      for (VarID c = dm_deps (dm, n)->cchild_first; c; c = dm_deps (dm, c)->csib_next)
        if (!dm_deps (dm, c)->mark)
          {
            dm_deps (dm, c)->mark = 1;
            dm_push (dm, stack, c);
          }
    }
}

// Works in three passes: mark what is blocked, then collect the unmarked classes and set the edge
// counters, then set the member counters of the existential kind 1 classes. The marks must be
// complete before the second pass reads them.
void
dm_init_candidates (VexlDepMan *dm)
{
  VexlFormula *f = dm->formula;
  dm->num_inactive = (uint32_t) vexl_stack_count (dm->handle->trail);

  // Blocked classes: universals some existential blocks, nodes below a d-edge.
  for (VexlScope *s = f->scopes.first; s; s = s->next)
    {
      if (s->type == VEXL_QTYPE_EXISTS)
        {
          // Existential variables are visited one by one here, while universals below are visited
          // through their class representatives.
          for (VarID *p = s->vars.start; p < s->vars.top; p++)
            {
              const VexlEdgeTable *t = &dm_deps (dm, *p)->dedges;
              for (uint32_t i = 0; i < t->size; i++)
                for (VexlDepEdge *e = t->buckets[i]; e; e = e->chain_next)
                  dm_deps (dm, e->to)->mark = 1;
            }
        }
      else
        {
          for (VarID r = s->deps.dclass_first; r; r = dm_deps (dm, r)->uf[0].class_next)
            {
              const VexlEdgeTable *t = &dm_deps (dm, r)->dedges;
              // Being blocked passes down the tree, so everything below the target is marked as
              // well. An existential candidate therefore has no blocked ancestor, which the
              // notifications rely on.
              for (uint32_t i = 0; i < t->size; i++)
                for (VexlDepEdge *e = t->buckets[i]; e; e = e->chain_next)
                  mark_subtree (dm, e->to);
            }
        }
    }

  for (VexlScope *s = f->scopes.first; s; s = s->next)
    {
      bool exists = s->type == VEXL_QTYPE_EXISTS;
      for (VarID o = s->deps.dclass_first; o; o = dm_deps (dm, o)->uf[0].class_next)
        {
          VexlVarDeps *d = dm_deps (dm, o);
          // Roots start out free. Other nodes become free during notifications, when their
          // incoming s-edges have run out.
          if (exists && !d->c_parent)
            d->free = 1;
          // The mark is cleared as it is consumed.
          if (d->mark)
            d->mark = 0;
          else
            collect_class_as_candidate (dm, o);
          if (exists)
            {
              // Every incoming edge counts as active at first. The notifications lower these
              // counters when a source class has become fully inactive, not for single variables.
              d->dedges_in_active = pq_count (&d->dedges_in);
              d->sedges_in_active = pq_count (&d->sedges_in);
            }
          else
            d->active_count = d->uf[0].size;
        }
    }

  // For existentials active_count belongs to the kind 1 class, for universals to the kind 0 class;
  // the notifications look up the representative accordingly.
  for (VexlScope *s = f->scopes.first; s; s = s->next)
    if (s->type == VEXL_QTYPE_EXISTS)
      for (VarID r = s->deps.sclass_first; r; r = dm_deps (dm, r)->uf[1].class_next)
        dm_deps (dm, r)->active_count = dm_deps (dm, r)->uf[1].size;
}

/* ------------------------------------------------------------------------------------------
 * Notifications.
 * ---------------------------------------------------------------------------------------- */

static bool
all_dedge_targets_free (VexlDepMan *dm, VarID u)
{
  // A class without outgoing d-edges passes, as no target can object.
  const VexlEdgeTable *t = &dm_deps (dm, u)->dedges;
  for (uint32_t i = 0; i < t->size; i++)
    for (VexlDepEdge *e = t->buckets[i]; e; e = e->chain_next)
      if (!dm_deps (dm, e->to)->free)
        return false;
  return true;
}

// Returns the number of steps spent, as a measure of work. Counters change by class, so most of
// the work falls on the call that makes the last active member of a class inactive.
unsigned int
vexl_dep_man_notify_inactive (VexlDepMan *dm, VarID id)
{
  unsigned int steps = 1;
  VexlVarDeps *vd = dm_deps (dm, id);
  // Set before any class is collected below, so that collect_class_as_candidate does not count
  // this variable as active.
  vd->inactive = 1;
  dm->num_inactive++;
  if (vd->candidate)
    dm->num_active_candidates--;
  VexlStack<VarID> &stack = dm->work;

  if (dm_is_exists (dm, id))
    {
      VexlVarDeps *rd = dm_deps (dm, uf_find (dm, id, 1));
      // Read once before the walk, which itself raises free flags.
      bool node_free = dm_deps (dm, uf_find (dm, id, 0))->free;
      // In a class of three the counter goes 3, 2, 1, 0, and just the third call goes on to the
      // edges.
      if (--rd->active_count)
        return steps;
      const VexlEdgeTable *t = &rd->sedges;
      for (uint32_t i = 0; i < t->size; i++)
        for (VexlDepEdge *e = t->buckets[i]; e; e = e->chain_next)
          {
            steps++;
            VexlVarDeps *td = dm_deps (dm, e->to);
            td->sedges_in_active--;
            // The decrement above has to happen in either case; what is skipped is the spreading
            // of the free state.
            if (!node_free || td->sedges_in_active)
              continue;
            vexl_stack_reset (stack);
            dm_push (dm, stack, e->to);
            while (!vexl_stack_empty (stack))
              {
                VarID n = vexl_stack_pop (stack);
                VexlVarDeps *nd = dm_deps (dm, n);
                nd->free = 1;
                for (VexlDepEdge **p = nd->dedges_in.start; p < nd->dedges_in.top; p++)
                  {
                    steps++;
                    VarID u = (*p)->from;
                    // A universal class can be reached from several freed nodes. The candidate
                    // test keeps it from being appended twice, and the target test waits until the
                    // last of its nodes is free.
                    if (!dm_deps (dm, u)->candidate && all_dedge_targets_free (dm, u))
                      steps += collect_class_as_candidate (dm, u);
                  }
                // Children without active s-edges become free along with their parent. The others
                // stay as they are until their own counter drops to zero.
                for (VarID c = nd->cchild_first; c; c = dm_deps (dm, c)->csib_next)
                  if (!dm_deps (dm, c)->sedges_in_active)
                    dm_push (dm, stack, c);
              }
          }
    }
  else
    {
      VexlVarDeps *rd = dm_deps (dm, uf_find (dm, id, 0));
      if (--rd->active_count)
        return steps;
      const VexlEdgeTable *t = &rd->dedges;
      for (uint32_t i = 0; i < t->size; i++)
        for (VexlDepEdge *e = t->buckets[i]; e; e = e->chain_next)
          {
            steps++;
            VexlVarDeps *td = dm_deps (dm, e->to);
            if (--td->dedges_in_active)
              continue;
            // A node without active d-edges still has to wait for its parent. It is not lost: when
            // the parent is collected, the child loop below finds its counter at zero and collects
            // it then.
            if (td->c_parent && !dm_deps (dm, td->c_parent)->candidate)
              continue;
            vexl_stack_reset (stack);
            dm_push (dm, stack, e->to);
            while (!vexl_stack_empty (stack))
              {
                VarID n = vexl_stack_pop (stack);
                steps += collect_class_as_candidate (dm, n);
                for (VarID c = dm_deps (dm, n)->cchild_first; c; c = dm_deps (dm, c)->csib_next)
                  if (!dm_deps (dm, c)->dedges_in_active)
                    dm_push (dm, stack, c);
              }
          }
    }
  return steps;
}

// Mirrors vexl_dep_man_notify_inactive: the same edges are walked, counters go up instead of down,
// and free flags and candidates are withdrawn.
unsigned int
vexl_dep_man_notify_active (VexlDepMan *dm, VarID id)
{
  unsigned int steps = 1;
  VexlVarDeps *vd = dm_deps (dm, id);
  // Cleared before any undo below, so the count stays balanced: if this variable's own class is
  // withdrawn, the increment here is matched by the decrement there.
  vd->inactive = 0;
  dm->num_inactive--;
  if (vd->candidate)
    dm->num_active_candidates++;
  VexlStack<VarID> &stack = dm->work;

  if (dm_is_exists (dm, id))
    {
      VexlVarDeps *rd = dm_deps (dm, uf_find (dm, id, 1));
      bool node_free = dm_deps (dm, uf_find (dm, id, 0))->free;
      // Tests the old value, so just the first member to become active again touches the edges.
      if (rd->active_count++ == 0)
        {
          const VexlEdgeTable *t = &rd->sedges;
          for (uint32_t i = 0; i < t->size; i++)
            for (VexlDepEdge *e = t->buckets[i]; e; e = e->chain_next)
              {
                steps++;
                VexlVarDeps *td = dm_deps (dm, e->to);
                // Acts on the change from 0 to 1 alone; with an edge already active the node had
                // lost its free state before.
                if (td->sedges_in_active++ != 0 || !node_free)
                  continue;
                vexl_stack_reset (stack);
                dm_push (dm, stack, e->to);
                while (!vexl_stack_empty (stack))
                  {
                    VarID n = vexl_stack_pop (stack);
                    VexlVarDeps *nd = dm_deps (dm, n);
                    nd->free = 0;
                    for (VexlDepEdge **p = nd->dedges_in.start; p < nd->dedges_in.top; p++)
                      {
                        steps++;
                        VarID u = (*p)->from;
                        // A class may be reached again through another node after it was
                        // withdrawn. The flag is 0 by then, so it is not undone twice.
                        if (dm_deps (dm, u)->candidate)
                          steps += undo_collect_class_as_candidate (dm, u);
                      }
                    // Follows the same child condition as the freeing walk. A child with active
                    // s-edges is left to the handling of its own edges.
                    for (VarID c = nd->cchild_first; c; c = dm_deps (dm, c)->csib_next)
                      if (!dm_deps (dm, c)->sedges_in_active)
                        dm_push (dm, stack, c);
                  }
              }
        }
    }
  else
    {
      VexlVarDeps *rd = dm_deps (dm, uf_find (dm, id, 0));
      if (rd->active_count++ == 0)
        {
          const VexlEdgeTable *t = &rd->dedges;
          for (uint32_t i = 0; i < t->size; i++)
            for (VexlDepEdge *e = t->buckets[i]; e; e = e->chain_next)
              {
                steps++;
                VexlVarDeps *td = dm_deps (dm, e->to);
                td->dedges_in_active++;
                // The counter is raised regardless, but a target that was still blocked, or was
                // already withdrawn along with an ancestor, has nothing to undo.
                if (!td->candidate)
                  continue;
                vexl_stack_reset (stack);
                dm_push (dm, stack, e->to);
                while (!vexl_stack_empty (stack))
                  {
                    VarID n = vexl_stack_pop (stack);
                    steps += undo_collect_class_as_candidate (dm, n);
                    // Candidates below a withdrawn node must go too, because an existential
                    // candidate needs a candidate parent. Children that are not candidates end the
                    // descent.
                    for (VarID c = dm_deps (dm, n)->cchild_first; c;
                         c = dm_deps (dm, c)->csib_next)
                      if (dm_deps (dm, c)->candidate)
                        dm_push (dm, stack, c);
                  }
              }
        }
    }

  // A variable taken from the list for a decision comes back here once it is unassigned, at the
  // tail. This stands after the walks because they may have withdrawn its candidate flag.
  if (vd->candidate && !cand_is_linked (dm, id))
    cand_append (dm, id);
  return steps;
}

// Removes and returns the head, or 0 when the list is empty. The candidate flag and the count stay
// unchanged. Since vexl_dep_man_notify_inactive does not unlink anything, the returned variable
// may already be assigned, and the caller has to check for that.
VarID
vexl_dep_man_get_candidate (VexlDepMan *dm)
{
  VarID id = dm->cand_first;
  if (id)
    cand_unlink (dm, id);
  return id;
}
