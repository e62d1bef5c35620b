// Preprocessing, bounded expansion of innermost universals: the clauses with inner variables are
// copied over fresh variables for one value of the universal.
#include "vexl_preprocess_form.h"

namespace vexl_pre
{

/* ------------------------------------------------------------------------------------------
 * Technique 6: bounded expansion of a universal variable of the innermost universal block:
 * the clauses with inner (existential) variables are copied, the copy for the value true over
 * fresh inner variables, when the formula does not grow beyond the bound.
 * ---------------------------------------------------------------------------------------- */

// The clauses holding a variable quantified inside the given nesting, into cand.
void
collect_inner_clauses (Pre *p, Nesting universal_level)
{
  vexl_stack_reset (p->cand);
  for (VarID v = 1; v < p->num_vars; v++)
    {
      if (p->gone[v] || p->nesting[v] <= universal_level)
        continue;
      for (int side = 0; side < 2; side++)
        {
          LitID lit = side ? -(LitID) v : (LitID) v;
          compact_occs (p, lit);
          VexlStack<uint32_t> &o = p->occs[lit_index (lit)];
          for (uint32_t *c = o.start; c < o.top; c++)
            if (!clause (p, *c).queued)
              {
                clause (p, *c).queued = 1;
                vexl_stack_push (p->mm, p->cand, *c);
              }
        }
    }
  for (uint32_t *c = p->cand.start; c < p->cand.top; c++)
    clause (p, *c).queued = 0;
}

// A fresh copy of inner variable y (its template), or 0 when the limit is reached.
VarID
new_copy (Pre *p, VarID y)
{
  if (p->num_vars >= p->cap_vars)
    return 0;
  VarID v = p->num_vars++;
  p->nesting[v] = p->nesting[y];
  p->exists[v] = 1;
  p->template_of[v] = p->template_of[y] ? p->template_of[y] : y;
  p->stats[TECH_EXPAND].vars_added++;
  return v;
}

bool
expand_one (Pre *p)
{
  // The innermost universal block among the variables that still occur.
  int64_t level = -1;
  for (VarID v = 1; v < p->num_vars; v++)
    if (!p->gone[v] && !p->exists[v] && (p->cnt[2 * v] || p->cnt[2 * v + 1])
        && (int64_t) p->nesting[v] > level)
      level = p->nesting[v];
  if (level < 0)
    return false;
  // The universal with the most occurrences: the fewest clauses are copied for it.
  VarID u = 0;
  uint32_t best = 0;
  for (VarID v = 1; v < p->num_vars; v++)
    if (!p->gone[v] && !p->exists[v] && (int64_t) p->nesting[v] == level && !p->guarded[v])
      {
        uint32_t occ = p->cnt[2 * v] + p->cnt[2 * v + 1];
        if (occ > best)
          {
            best = occ;
            u = v;
          }
      }
  if (!u)
    return false;
  // Quick refusal from the counts: every clause to copy holds an inner literal.
  uint64_t inner_occs = 0;
  for (VarID v = 1; v < p->num_vars; v++)
    if (!p->gone[v] && p->nesting[v] > (Nesting) level)
      inner_occs += p->cnt[2 * v] + p->cnt[2 * v + 1];
  if (inner_occs > (uint64_t) EXPAND_COPY_LIMIT * ELIM_RESOLVENT_SIZE)
    return false;
  collect_inner_clauses (p, (Nesting) level);
  uint32_t copies = (uint32_t) vexl_stack_count (p->cand);
  p->steps += copies;
  if (copies > EXPAND_COPY_LIMIT)
    return false;
  uint64_t growth = copies - best;
  if ((double) (p->live + growth) > EXPAND_GROWTH * p->input_clauses + 100)
    return false;

  // Fresh variables for the inner variables of the copy (map: 0 = not yet made).
  LitID upos = (LitID) u;
  VexlStack<VarID> made = { nullptr, nullptr, nullptr };
  uint32_t *copy_of = alloc_array<uint32_t> (p, p->cap_vars);
  bool ok = true;
  for (uint32_t *c = p->cand.start; c < p->cand.top && ok; c++)
    {
      const LitID *l = lits_of (p, *c);
      for (uint32_t i = 0; i < clause (p, *c).size && ok; i++)
        {
          VarID y = var_of (l[i]);
          if (p->nesting[y] > (Nesting) level && !copy_of[y])
            {
              copy_of[y] = new_copy (p, y);
              ok = copy_of[y] != 0;
              vexl_stack_push (p->mm, made, y);
            }
        }
    }
  if (!ok)
    {
      // Out of fresh variables: undo the copies made so far (they have no clauses yet).
      p->num_vars -= (uint32_t) vexl_stack_count (made) - 1;
      p->stats[TECH_EXPAND].vars_added -= vexl_stack_count (made) - 1;
      vexl_stack_delete (p->mm, made);
      free_array (p, copy_of, p->cap_vars);
      p->expand_exhausted = true;
      return false;
    }
  p->tech = TECH_EXPAND;
  if (p->cert)
    {
      // The certificate's functions of the inner variables: the copy's where u is true.
      record_step (p, VEXL_RECONSTRUCT_EXPAND, u, (LitID) u, nullptr, 0);
      for (VarID *y = made.start; y < made.top; y++)
        {
          record_step_lit (p, (LitID) *y);
          record_step_lit (p, (LitID) copy_of[*y]);
        }
    }
  // The copy for u true: clauses without u, without -u, inner variables renamed.
  uint32_t n = (uint32_t) vexl_stack_count (p->cand);
  for (uint32_t k = 0; k < n && !p->unsat; k++)
    {
      uint32_t c = p->cand.start[k];
      if (clause_has (p, c, upos))
        continue;
      vexl_stack_reset (p->scratch);
      const LitID *l = lits_of (p, c);
      for (uint32_t i = 0; i < clause (p, c).size; i++)
        {
          LitID lit = l[i];
          VarID y = var_of (lit);
          if (lit == -upos)
            continue;
          if (p->nesting[y] > (Nesting) level)
            lit = lit < 0 ? -(LitID) copy_of[y] : (LitID) copy_of[y];
          vexl_stack_push (p->mm, p->scratch, lit);
        }
      uint32_t d = add_clause_from (p, p->scratch.start, (uint32_t) vexl_stack_count (p->scratch));
      reduce_and_check (p, d);
    }
  // The original clauses become the copy for u false.
  for (uint32_t k = 0; k < n && !p->unsat; k++)
    {
      uint32_t c = p->cand.start[k];
      if (clause_has (p, c, -upos))
        remove_clause (p, c);
      else if (clause_has (p, c, upos))
        {
          remove_lit (p, c, upos);
          reduce_and_check (p, c);
        }
    }
  p->gone[u] = 1;
  p->stats[TECH_EXPAND].vars_removed++;
  vexl_stack_delete (p->mm, made);
  free_array (p, copy_of, p->cap_vars);
  return true;
}

void
expand (Pre *p)
{
  if (p->vexl->options.no_pre_expand)
    return;
  p->tech = TECH_EXPAND;
  while (!p->unsat && !p->expand_exhausted && expand_one (p))
    {
      Technique saved = p->tech;
      units_and_pure (p);
      p->tech = saved;
    }
}

} // namespace vexl_pre
