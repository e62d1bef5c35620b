// Preprocessing, equivalent literals: strongly connected components of the implication graph of
// the binary clauses, and substitution of the outermost literal of each class.
#include "vexl_preprocess_form.h"

namespace vexl_pre
{

/* ------------------------------------------------------------------------------------------
 * Technique 3: equivalent literals from the binary clauses (strongly connected components of
 * the implication graph). The outermost literal of a class replaces the others; a class with
 * a literal and its complement, with two universals, or with a universal and an existential
 * quantified outside it, makes the formula false.
 * ---------------------------------------------------------------------------------------- */

struct Graph
{
  uint32_t *first; // per literal index: first edge, num_lits + 1 entries
  LitID *edges;
  uint32_t num_edges;
};

// Rewrites a clause through the substitution map; tautologies go, duplicates merge.
void
substitute_clause (Pre *p, uint32_t c, const LitID *map)
{
  PreClause &pc = clause (p, c);
  LitID *l = lits_of (p, c);
  next_stamp (p);
  uint32_t n = 0;
  bool taut = false;
  // First pass: which literals the clause holds after mapping.
  vexl_stack_reset (p->scratch);
  for (uint32_t i = 0; i < pc.size; i++)
    {
      LitID lit = l[i];
      VarID v = var_of (lit);
      LitID m = map[v] ? (lit < 0 ? -map[v] : map[v]) : lit;
      if (p->stamp[lit_index (-m)] == p->stamp_now)
        taut = true;
      if (p->stamp[lit_index (m)] == p->stamp_now)
        continue;
      p->stamp[lit_index (m)] = p->stamp_now;
      vexl_stack_push (p->mm, p->scratch, m);
      n++;
    }
  if (taut)
    {
      remove_clause (p, c);
      return;
    }
  // The old literals leave the counts, the new ones enter; new literals get list entries.
  next_stamp (p);
  for (uint32_t i = 0; i < pc.size; i++)
    {
      p->cnt[lit_index (l[i])]--;
      p->stamp[lit_index (l[i])] = p->stamp_now;
    }
  for (uint32_t i = 0; i < n; i++)
    {
      LitID m = p->scratch.start[i];
      l[i] = m;
      pc.sig |= var_sig_bit (m);
      p->cnt[lit_index (m)]++;
      if (p->stamp[lit_index (m)] != p->stamp_now)
        vexl_stack_push (p->mm, p->occs[lit_index (m)], c);
    }
  pc.size = n;
  pc.dirty = 1;
  p->changed = true;
  reduce_and_check (p, c);
}

// The certificate of a class with two universals (the formula is false): the inner one's
// literal takes the complement of the other's, which breaks one of the class's binary clauses
// whatever the existentials are.
void
record_universal_clash (Pre *p, const LitID *begin, const LitID *end)
{
  LitID outer = 0;
  LitID inner = 0;
  for (const LitID *q = begin; q < end; q++)
    {
      if (p->exists[var_of (*q)])
        continue;
      if (!outer || p->nesting[var_of (*q)] < p->nesting[var_of (outer)])
        outer = *q;
    }
  for (const LitID *q = begin; q < end && !inner; q++)
    if (!p->exists[var_of (*q)] && *q != outer)
      inner = *q;
  record_step (p, VEXL_RECONSTRUCT_CLASH, var_of (inner), inner < 0 ? outer : -outer, nullptr, 0);
}

void
equivalences (Pre *p)
{
  if (p->vexl->options.no_pre_equiv)
    return;
  p->tech = TECH_EQUIV;
  uint32_t num_lits = 2 * p->num_vars;
  uint32_t n = (uint32_t) vexl_stack_count (p->clauses);

  // The implication graph of the binary clauses: (a b) gives -a -> b and -b -> a.
  Graph g;
  g.first = alloc_array<uint32_t> (p, num_lits + 1);
  g.num_edges = 0;
  for (uint32_t c = 0; c < n; c++)
    {
      const PreClause &pc = clause (p, c);
      if (pc.removed || pc.size != 2)
        continue;
      const LitID *l = lits_of (p, c);
      g.first[lit_index (-l[0])]++;
      g.first[lit_index (-l[1])]++;
      g.num_edges += 2;
    }
  if (g.num_edges == 0)
    {
      free_array (p, g.first, num_lits + 1);
      return;
    }
  uint32_t sum = 0;
  for (uint32_t i = 0; i <= num_lits; i++)
    {
      uint32_t d = g.first[i];
      g.first[i] = sum;
      sum += d;
    }
  g.edges = alloc_array<LitID> (p, g.num_edges);
  uint32_t *fill = alloc_array<uint32_t> (p, num_lits);
  for (uint32_t i = 0; i < num_lits; i++)
    fill[i] = g.first[i];
  for (uint32_t c = 0; c < n; c++)
    {
      const PreClause &pc = clause (p, c);
      if (pc.removed || pc.size != 2)
        continue;
      const LitID *l = lits_of (p, c);
      g.edges[fill[lit_index (-l[0])]++] = l[1];
      g.edges[fill[lit_index (-l[1])]++] = l[0];
    }

  // Tarjan's algorithm without recursion: index, low link, on-stack flag per literal.
  uint32_t *index = alloc_array<uint32_t> (p, num_lits); // 0 = not visited
  uint32_t *low = alloc_array<uint32_t> (p, num_lits);
  uint32_t *edge_pos = fill; // reused: next edge to follow
  uint8_t *on_stack = alloc_array<uint8_t> (p, num_lits);
  LitID *map = alloc_array<LitID> (p, p->num_vars);
  uint8_t *done = alloc_array<uint8_t> (p, p->num_vars);
  VexlStack<LitID> stack = { nullptr, nullptr, nullptr };
  VexlStack<LitID> call = { nullptr, nullptr, nullptr };
  uint32_t counter = 0;
  bool any = false;
  for (VarID v = 1; v < p->num_vars && !p->unsat; v++)
    for (int sign = 0; sign < 2 && !p->unsat; sign++)
      {
        LitID root = sign ? -(LitID) v : (LitID) v;
        if (p->gone[v] || index[lit_index (root)])
          continue;
        vexl_stack_push (p->mm, call, root);
        index[lit_index (root)] = low[lit_index (root)] = ++counter;
        edge_pos[lit_index (root)] = g.first[lit_index (root)];
        vexl_stack_push (p->mm, stack, root);
        on_stack[lit_index (root)] = 1;
        while (!vexl_stack_empty (call))
          {
            LitID x = call.top[-1];
            uint32_t xi = lit_index (x);
            if (edge_pos[xi] < g.first[xi + 1])
              {
                LitID y = g.edges[edge_pos[xi]++];
                uint32_t yi = lit_index (y);
                if (!index[yi])
                  {
                    index[yi] = low[yi] = ++counter;
                    edge_pos[yi] = g.first[yi];
                    vexl_stack_push (p->mm, stack, y);
                    on_stack[yi] = 1;
                    vexl_stack_push (p->mm, call, y);
                  }
                else if (on_stack[yi] && index[yi] < low[xi])
                  low[xi] = index[yi];
                continue;
              }
            call.top--;
            if (!vexl_stack_empty (call))
              {
                uint32_t pi = lit_index (call.top[-1]);
                if (low[xi] < low[pi])
                  low[pi] = low[xi];
              }
            if (low[xi] != index[xi])
              continue;
            // x is the root of a component: pop it.
            LitID *begin = stack.top;
            do
              begin--;
            while (*begin != x);
            uint32_t size = (uint32_t) (stack.top - begin);
            for (LitID *q = begin; q < stack.top; q++)
              on_stack[lit_index (*q)] = 0;
            if (size > 1 && !done[var_of (*begin)])
              {
                // The representative: the outermost literal (universal if there is one).
                LitID rep = 0;
                uint32_t universals = 0;
                for (LitID *q = begin; q < stack.top; q++)
                  {
                    VarID qv = var_of (*q);
                    if (done[qv])
                      p->unsat = true; // a literal and its complement
                    done[qv] = 1;
                    if (!p->exists[qv])
                      {
                        universals++;
                        rep = *q;
                      }
                  }
                if (universals > 1)
                  {
                    p->unsat = true;
                    if (p->cert)
                      record_universal_clash (p, begin, stack.top);
                  }
                if (universals == 1)
                  {
                    for (LitID *q = begin; q < stack.top; q++)
                      if (p->exists[var_of (*q)]
                          && p->nesting[var_of (*q)] < p->nesting[var_of (rep)])
                        {
                          // The certificate: the universal's literal against the other's.
                          LitID against = rep < 0 ? *q : -*q;
                          if (p->cert && !p->unsat)
                            record_step (p, VEXL_RECONSTRUCT_CLASH, var_of (rep), against,
                                         nullptr, 0);
                          p->unsat = true;
                        }
                  }
                else
                  for (LitID *q = begin; q < stack.top; q++)
                    {
                      VarID qv = var_of (*q);
                      if (!rep || p->nesting[qv] < p->nesting[var_of (rep)]
                          || (p->nesting[qv] == p->nesting[var_of (rep)] && qv < var_of (rep)))
                        rep = *q;
                    }
                if (!p->unsat)
                  for (LitID *q = begin; q < stack.top; q++)
                    {
                      if (*q == rep)
                        continue;
                      // q is equivalent to rep: its variable maps to rep with q's sign.
                      VarID qv = var_of (*q);
                      map[qv] = *q < 0 ? -rep : rep;
                      any = true;
                    }
              }
            stack.top = begin;
          }
      }

  if (any && !p->unsat)
    {
      // The copy steps come before any step that the substitution takes (a unit on a
      // representative fixes it): the reverse replay then gives the representative its value
      // before the class copies it.
      for (VarID v = 1; v < p->num_vars; v++)
        if (map[v])
          record_outer_step (p, v, map[v], false);
      for (VarID v = 1; v < p->num_vars && !p->unsat; v++)
        {
          if (!map[v])
            continue;
          for (int side = 0; side < 2 && !p->unsat; side++)
            {
              LitID lit = side ? -(LitID) v : (LitID) v;
              VexlStack<uint32_t> &o = p->occs[lit_index (lit)];
              for (size_t k = 0; k < vexl_stack_count (o) && !p->unsat; k++)
                if (clause_has (p, o.start[k], lit))
                  substitute_clause (p, o.start[k], map);
              vexl_stack_delete (p->mm, o);
            }
          p->gone[v] = 1;
          p->stats[TECH_EQUIV].vars_removed++;
        }
    }

  vexl_stack_delete (p->mm, stack);
  vexl_stack_delete (p->mm, call);
  free_array (p, done, p->num_vars);
  free_array (p, map, p->num_vars);
  free_array (p, on_stack, num_lits);
  free_array (p, low, num_lits);
  free_array (p, index, num_lits);
  free_array (p, fill, num_lits);
  free_array (p, g.edges, g.num_edges);
  free_array (p, g.first, num_lits + 1);
}

} // namespace vexl_pre
