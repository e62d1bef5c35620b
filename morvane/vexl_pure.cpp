// Pure literals by clause watching: each literal of an unassigned variable watches one
// constraint it occurs in that is not settled; when none is left, the variable is pure and is
// assigned at once.
#include <cstddef>

#include "vexl_search.h"

namespace
{

inline VexlVar *
var_of (Vexl *vexl, LitID lit)
{
  return vexl_lit2var (vexl, lit);
}

// The clausew list of the variable of u that is visited when u settles a constraint of the
// given kind: a clause when u becomes true, a cube when u becomes false.
inline VexlStack<VexlClauseWatcherLink> *
clausew_list (Vexl *vexl, LitID u, bool is_cube)
{
  VexlVar *var = var_of (vexl, u);
  bool on_true = (u > 0) != is_cube;
  return on_true ? &var->clausew_notify_on_true : &var->clausew_notify_on_false;
}

inline VexlStack<uint32_t> *
links_of (Vexl *vexl, LitID w)
{
  VexlVar *var = var_of (vexl, w);
  return w < 0 ? &var->neg_clausew_links : &var->pos_clausew_links;
}

// The notify entry of the literal watcher at position pos (the left or right watcher) of c.
inline VexlNotifyEntry *
watcher_entry (Vexl *vexl, VexlConstraint *c, bool left)
{
  LitID lit = c->lits[left ? c->lwatcher_pos : c->rwatcher_pos];
  VexlStack<VexlNotifyEntry> *list = vexl_litw_notify_list (vexl, lit, c->is_cube);
  return list->start + (left ? c->lwatcher_notify_pos : c->rwatcher_notify_pos);
}

// A false literal of the cube (offered to its watcher entry when it is a watcher), or 0.
LitID
cube_settling_lit (Vexl *vexl, VexlConstraint *k)
{
  if (k->lwatcher_pos != -1)
    {
      for (int side = 0; side < 2; side++)
        {
          bool left = side == 0;
          LitID lit = k->lits[left ? k->lwatcher_pos : k->rwatcher_pos];
          if (vexl_lit_is_false (var_of (vexl, lit), lit))
            {
              update_blocking_literal (vexl, watcher_entry (vexl, k, left), lit, true);
              return lit;
            }
        }
    }
  for (uint32_t i = 0; i < k->num_lits; i++)
    if (vexl_lit_is_false (var_of (vexl, k->lits[i]), k->lits[i]))
      return k->lits[i];
  return 0;
}

inline VexlStack<VexlNotifyEntry> *
occ_stack (VexlVar *var, bool negative, bool cubes)
{
  if (negative)
    return cubes ? &var->neg_occ_cubes : &var->neg_occ_clauses;
  return cubes ? &var->pos_occ_cubes : &var->pos_occ_clauses;
}

// The constraint that w watches: the first entry of the occurrence list it watches in.
inline VexlConstraint *
watched_constraint (VexlVar *var, bool negative)
{
  bool in_cubes = negative ? var->neg_watcher_in_cubes : var->pos_watcher_in_cubes;
  return vexl_ref_constraint (occ_stack (var, negative, in_cubes)->start[0].constraint);
}

inline bool
is_linked (VexlVar *var, bool negative)
{
  return negative ? var->neg_clausew_linked : var->pos_clausew_linked;
}

// True when lit, a literal of k, watches k.
inline bool
watches (Vexl *vexl, LitID lit, VexlConstraint *k)
{
  VexlVar *y = var_of (vexl, lit);
  bool negative = lit < 0;
  return is_linked (y, negative) && watched_constraint (y, negative) == k;
}

// True when clause c, found open by the last search that found a clause open, is still open:
// no trail entry has been undone since, and no variable assigned since has its true literal
// in c. A clause that a watcher's search meets is in the occurrence lists of all its literals,
// so that the occurrences of those true literals tell, as long as there are fewer of them
// than literals in c (otherwise c is read again). Many literals of one long open clause then
// test it once, not each of them at its full length.
bool
open_clause_still_open (Vexl *vexl, VexlConstraint *c)
{
  if (vexl->open_clause != c || vexl->open_clause_id != c->id)
    return false;
  uint32_t top = (uint32_t) vexl_stack_count (vexl->trail);
  uint64_t pushed = vexl->stats.pushed_assignments;
  if (top < vexl->open_clause_trail || top - vexl->open_clause_trail != pushed - vexl->open_clause_pushed)
    return false;
  size_t budget = c->num_lits;
  for (uint32_t i = vexl->open_clause_trail; i < top; i++)
    {
      VexlVar *v = vexl->formula.vars + vexl->trail.start[i];
      VexlStack<VexlNotifyEntry> *occ
          = v->assignment == VEXL_ASSIGNMENT_TRUE ? &v->pos_occ_clauses : &v->neg_occ_clauses;
      size_t n = vexl_stack_count (*occ);
      if (n > budget)
        return false;
      budget -= n;
      for (VexlNotifyEntry *e = occ->start; e < occ->top; e++)
        if (vexl_ref_constraint (e->constraint) == c)
          return false;
    }
  vexl->open_clause_trail = top;
  vexl->open_clause_pushed = pushed;
  return true;
}

// The true literal of a watched clause with shared pairs that a watcher's search meets, 0 when
// it is open.
LitID
long_candidate_satisfied (Vexl *vexl, VexlConstraint *c)
{
  if (open_clause_still_open (vexl, c))
    {
      vexl->stats.clause_sat_calls++;
      return 0;
    }
  LitID lit = is_clause_satisfied (vexl, c);
  if (lit)
    return lit;
  vexl->open_clause = c;
  vexl->open_clause_id = c->id;
  vexl->open_clause_trail = (uint32_t) vexl_stack_count (vexl->trail);
  vexl->open_clause_pushed = vexl->stats.pushed_assignments;
  return 0;
}

// A watcher lays pairs of its own: one per literal of another variable, in the clausew list of
// that literal's variable, their positions in its links stack. Once the watchers of one
// constraint would lay more than shared_links_max_pairs pairs, the constraint's pairs are
// kept once instead, however many literals watch it: one pair per literal, their positions in
// the links stack of one watching literal, the holder; a further watcher then costs a count.
// So the pairs of a constraint of n literals are at most min (n * n, 64 * n): the cost of n
// literals watching one clause of n literals stays linear in n, and a formula whose watchers
// never share a constraint that far has every pair where it always had it.
const uint64_t shared_links_max_pairs = 4096;

inline bool
shares_links (const VexlConstraint *k)
{
  return k->clausew_shared;
}

// Removes w's own pairs of o, which w watches, from the clausew lists.
void
drop_own_pairs (Vexl *vexl, LitID w, VexlConstraint *o)
{
  VexlStack<uint32_t> *links = links_of (vexl, w);
  VarID wid = vexl_lit2varid (w);
  for (uint32_t k = 0; k < o->num_lits; k++)
    {
      LitID u = o->lits[k];
      if (vexl_lit2varid (u) == wid)
        continue;
      VexlStack<VexlClauseWatcherLink> *list = clausew_list (vexl, u, o->is_cube);
      uint32_t j = links->start[k];
      VexlClauseWatcherLink last = vexl_stack_pop (*list);
      if (j == vexl_stack_count (*list))
        continue;
      list->start[j] = last;
      links_of (vexl, last.watching_lit)->start[last.link_pos] = j;
    }
  vexl_stack_reset (*links);
}

// w, a watcher with pairs of its own, stops watching o.
void
unlink_watched_constraint (Vexl *vexl, LitID w, VexlConstraint *o)
{
  o->clausew_count--;
  drop_own_pairs (vexl, w, o);
}

// Lays the pairs of k whose links owner keeps: one per literal, but for those of skip (0 for
// none), which get a link of 0 to keep the positions.
void
link_pairs (Vexl *vexl, LitID owner, VexlConstraint *k, VarID skip)
{
  VexlStack<uint32_t> *links = links_of (vexl, owner);
  for (uint32_t pos = 0; pos < k->num_lits; pos++)
    {
      LitID u = k->lits[pos];
      if (vexl_lit2varid (u) == skip)
        {
          vexl_stack_push (vexl->mem, *links, 0u);
          continue;
        }
      VexlStack<VexlClauseWatcherLink> *list = clausew_list (vexl, u, k->is_cube);
      uint32_t index = (uint32_t) vexl_stack_count (*list);
      VexlClauseWatcherLink pair = { owner, pos };
      vexl_stack_push (vexl->mem, *list, pair);
      vexl_stack_push (vexl->mem, *links, index);
    }
}

// Lays w's own pairs of k (none for w's own variable).
void
link_watched_constraint (Vexl *vexl, LitID w, VexlConstraint *k)
{
  link_pairs (vexl, w, k, vexl_lit2varid (w));
}

// Lays the shared pairs of k, the links kept by holder.
void
link_constraint (Vexl *vexl, LitID holder, VexlConstraint *k)
{
  link_pairs (vexl, holder, k, 0);
}

// Removes the shared pairs of k, whose links holder keeps, from the clausew lists; k has no
// watcher left.
void
unlink_constraint (Vexl *vexl, LitID holder, VexlConstraint *k)
{
  VexlStack<uint32_t> *links = links_of (vexl, holder);
  for (uint32_t pos = 0; pos < k->num_lits; pos++)
    {
      VexlStack<VexlClauseWatcherLink> *list = clausew_list (vexl, k->lits[pos], k->is_cube);
      uint32_t j = links->start[pos];
      VexlClauseWatcherLink last = vexl_stack_pop (*list);
      if (j == vexl_stack_count (*list))
        continue;
      list->start[j] = last;
      links_of (vexl, last.watching_lit)->start[last.link_pos] = j;
    }
  vexl_stack_reset (*links);
  k->clausew_shared = 0;
}

// Hands the links of k from holder to r, another literal watching k (whose links are empty:
// a literal watches one constraint).
void
pass_links (Vexl *vexl, LitID holder, LitID r, VexlConstraint *k)
{
  VexlStack<uint32_t> *from = links_of (vexl, holder);
  VexlStack<uint32_t> *to = links_of (vexl, r);
  VexlStack<uint32_t> tmp = *to;
  *to = *from;
  *from = tmp;
  for (uint32_t pos = 0; pos < k->num_lits; pos++)
    {
      VexlStack<VexlClauseWatcherLink> *list = clausew_list (vexl, k->lits[pos], k->is_cube);
      list->start[to->start[pos]].watching_lit = r;
    }
}

// The watchers of k, which have pairs of their own, share one set of pairs from now on: each
// takes its own out, the first of them lays k's.
void
share_links (Vexl *vexl, VexlConstraint *k)
{
  LitID holder = 0;
  for (uint32_t pos = 0; pos < k->num_lits; pos++)
    {
      LitID lit = k->lits[pos];
      if (!watches (vexl, lit, k) || vexl_stack_empty (*links_of (vexl, lit)))
        continue;
      drop_own_pairs (vexl, lit, k);
      if (!holder)
        holder = lit;
    }
  link_constraint (vexl, holder, k);
  k->clausew_shared = 1;
}

// Makes w watch k: with pairs of its own, or, once k's watchers would lay too many, with the
// pairs that they share (the first watcher of a shared constraint lays them).
void
join_watched_constraint (Vexl *vexl, LitID w, VexlConstraint *k)
{
  VexlVar *y = var_of (vexl, w);
  if (w < 0)
    y->neg_clausew_linked = 1;
  else
    y->pos_clausew_linked = 1;
  uint64_t pairs = ((uint64_t) k->clausew_count + 1) * k->num_lits;
  if (k->clausew_count == 0)
    {
      k->clausew_count = 1;
      k->clausew_shared = pairs > shared_links_max_pairs;
      if (k->clausew_shared)
        link_constraint (vexl, w, k);
      else
        link_watched_constraint (vexl, w, k);
      return;
    }
  if (!k->clausew_shared && pairs > shared_links_max_pairs)
    share_links (vexl, k);
  k->clausew_count++;
  if (!k->clausew_shared)
    link_watched_constraint (vexl, w, k);
}

// Searches s for a constraint that w can watch: one not settled, moved to the front of s.
// current is the stack whose first entry is w's watched constraint.
VexlConstraint *
find_new_watched (Vexl *vexl, VexlStack<VexlNotifyEntry> *s, VexlStack<VexlNotifyEntry> *current,
                  bool initialising)
{
  VexlStats *st = &vexl->stats;
  st->clausew_find_calls++;
  size_t i = (!initialising && s == current) ? 1 : 0;
  for (; i < vexl_stack_count (*s); i++)
    {
      // Entries whose blocking literal settles their constraint are passed over in a tight
      // loop, counted as tested and disabled in one step.
      {
        VexlVar *vars = vexl->formula.vars;
        VexlNotifyEntry *from = s->start + i, *p = from, *t = s->top;
        while (p < t
               && vexl_lit_settles (vars + vexl_lit2varid (p->blocking_lit), p->blocking_lit,
                                    vexl_ref_is_cube (p->constraint)))
          p++;
        uint64_t skipped = (uint64_t) (p - from);
        st->blits_pure_tested += skipped;
        st->blits_pure_disabled += skipped;
        i += skipped;
        if (p == t)
          break;
      }
      VexlNotifyEntry *e = s->start + i;
      VexlConstraint *k
          = check_disabling_blocking_lit (vexl, e->blocking_lit, e->constraint, VEXL_BLIT_CLAUSE_WATCHING);
      if (!k)
        continue;
      st->clausew_clause_visits++;
      if (k->learnt)
        st->clausew_lclause_visits++;
      LitID settling;
      if (k->is_cube)
        settling = cube_settling_lit (vexl, k);
      else if (k->clausew_count && shares_links (k))
        settling = long_candidate_satisfied (vexl, k);
      else
        settling = is_clause_satisfied (vexl, k);
      if (settling)
        {
          update_blocking_literal (vexl, e, settling, k->is_cube);
          continue;
        }
      VexlNotifyEntry tmp = s->start[0];
      s->start[0] = *e;
      *e = tmp;
      return k;
    }
  return nullptr;
}

// A new constraint for w, whose watched constraint is settled: first in the occurrence list it
// watches in, then in the other one (clauses or cubes). Null when there is none.
VexlConstraint *
find_next_watched (Vexl *vexl, LitID w)
{
  VexlVar *y = var_of (vexl, w);
  bool negative = w < 0;
  bool in_cubes = negative ? y->neg_watcher_in_cubes : y->pos_watcher_in_cubes;
  VexlStack<VexlNotifyEntry> *primary = occ_stack (y, negative, in_cubes);
  VexlStack<VexlNotifyEntry> *secondary = occ_stack (y, negative, !in_cubes);
  VexlConstraint *k = find_new_watched (vexl, primary, primary, false);
  if (k)
    return k;
  k = find_new_watched (vexl, secondary, primary, false);
  if (!k)
    return nullptr;
  if (negative)
    y->neg_watcher_in_cubes = !in_cubes;
  else
    y->pos_watcher_in_cubes = !in_cubes;
  return k;
}

// No constraint is left for w: its variable is pure and gets the value that makes w false
// (an existential one) or true (a universal one). w stays on its settled constraint, which is
// open again once the variable is unassigned.
void
assign_pure (Vexl *vexl, LitID w)
{
  VexlVar *y = var_of (vexl, w);
  if (y->assumed)
    return;
  bool exists = vexl_var_is_existential (y);
  push_assigned_variable (vexl, y->id, (w < 0) == exists ? 1 : -1, VEXL_VARMODE_PURE);
}

// The shared constraint k, whose links holder keeps, is settled: every literal watching it
// whose variable is unassigned moves on or is pure. The holder goes first, then the others in
// the order of k's literals; the holder joins its new constraint last, once its links of k are
// handed over or removed. True when k's pairs stay in the clausew lists.
bool
move_watchers (Vexl *vexl, LitID holder, VexlConstraint *k)
{
  VexlConstraint *next = nullptr;
  VexlVar *h = var_of (vexl, holder);
  if (!h->assignment)
    {
      next = find_next_watched (vexl, holder);
      if (!next)
        assign_pure (vexl, holder);
      // Until it joins next, the holder watches nothing: next, at the front of its list, must
      // not take it for one of its watchers when another literal joins next first.
      else if (holder < 0)
        h->neg_clausew_linked = 0;
      else
        h->pos_clausew_linked = 0;
    }
  if (k->clausew_count > 1)
    for (uint32_t pos = 0; pos < k->num_lits; pos++)
      {
        LitID lit = k->lits[pos];
        if (lit == holder || var_of (vexl, lit)->assignment || !watches (vexl, lit, k))
          continue;
        VexlConstraint *other = find_next_watched (vexl, lit);
        if (!other)
          {
            assign_pure (vexl, lit);
            continue;
          }
        k->clausew_count--;
        join_watched_constraint (vexl, lit, other);
      }
  if (!next)
    return true;
  bool kept = --k->clausew_count > 0;
  if (kept)
    {
      LitID r = 0;
      for (uint32_t pos = 0; pos < k->num_lits && !r; pos++)
        if (k->lits[pos] != holder && watches (vexl, k->lits[pos], k))
          r = k->lits[pos];
      pass_links (vexl, holder, r, k);
    }
  else
    unlink_constraint (vexl, holder, k);
  join_watched_constraint (vexl, holder, next);
  return kept;
}

// The first watching attempt of a variable reads, one after the other, the first entry of its
// occurrence lists, that entry's clause, the records of the clause's variables and the tops of
// their clausew lists: five dependent cache misses, the same for every variable. The set-up
// loop asks for them in stages ahead of itself, one stage per step of distance, each stage
// reading only what the stage before asked for, so that the misses of many variables overlap.
// Only hints: nothing is changed and no order depends on them. Forced inline: GCC counts a
// function of prefetches alone as without effect and drops its calls.
const ptrdiff_t watch_prefetch_step = 16;
const int watch_prefetch_stages = 5;
const uint32_t watch_prefetch_max_lits = 16;

[[gnu::always_inline]] inline void
prefetch_first_occ_stage (Vexl *vexl, const VarID *p, const VarID *end, int stage)
{
  ptrdiff_t ahead = (watch_prefetch_stages - stage) * watch_prefetch_step;
  if (end - p <= ahead)
    return;
  VexlVar *var = vexl->formula.vars + p[ahead];
  if (stage == 0)
    {
      __builtin_prefetch (var);
      __builtin_prefetch ((const char *) var + offsetof (VexlVar, antecedent) - 1);
      return;
    }
  for (int side = 0; side < 2; side++)
    {
      const VexlStack<VexlNotifyEntry> &occ = side ? var->pos_occ_clauses : var->neg_occ_clauses;
      if (occ.start == occ.top)
        continue;
      if (stage == 1)
        {
          __builtin_prefetch (occ.start);
          continue;
        }
      const VexlConstraint *c = vexl_ref_constraint (occ.start->constraint);
      if (stage == 2)
        {
          // The clause itself is not read here: its first literals follow its record, in the
          // two lines asked for.
          __builtin_prefetch (c);
          __builtin_prefetch ((const char *) c + 64);
          continue;
        }
      // A long clause is not worth its length here: the variable may pass over it at once.
      for (uint32_t i = 0; i < c->num_lits && i < watch_prefetch_max_lits; i++)
        {
          LitID u = c->lits[i];
          const VexlVar *v = var_of (vexl, u);
          const VexlStack<VexlClauseWatcherLink> *list
              = u > 0 ? &v->clausew_notify_on_true : &v->clausew_notify_on_false;
          if (stage == 3)
            {
              __builtin_prefetch (v);
              __builtin_prefetch (list);
            }
          else
            __builtin_prefetch (list->top, 1);
        }
    }
}

} // namespace

LitID
is_clause_satisfied (Vexl *vexl, VexlConstraint *c)
{
  VexlStats *st = &vexl->stats;
  st->clause_sat_calls++;
  if (c->num_lits > 1 && c->lwatcher_pos != -1 && c->rwatcher_pos != -1)
    {
      for (int side = 0; side < 2; side++)
        {
          bool left = side == 0;
          LitID lit = c->lits[left ? c->lwatcher_pos : c->rwatcher_pos];
          st->clause_sat_lit_visits++;
          if (vexl_lit_is_true (var_of (vexl, lit), lit))
            {
              update_blocking_literal (vexl, watcher_entry (vexl, c, left), lit, false);
              if (left)
                st->clause_sat_by_lw++;
              else
                st->clause_sat_by_rw++;
              return lit;
            }
        }
    }
  for (uint32_t i = 0; i < c->num_lits; i++)
    {
      st->clause_sat_lit_visits++;
      if (vexl_lit_is_true (var_of (vexl, c->lits[i]), c->lits[i]))
        return c->lits[i];
    }
  return 0;
}

void
init_clause_watchers (Vexl *vexl)
{
  if (vexl->options.no_pure_literals)
    return;
  bool with_cubes = vexl->options.no_spure_literals;
  vexl->open_clause = nullptr;
  for (VexlScope *scope = vexl->formula.scopes.first; scope; scope = scope->next)
    {
      bool exists = scope->type == VEXL_QTYPE_EXISTS;
      for (VarID *p = scope->vars.start; p < scope->vars.top; p++)
        {
          for (int stage = 0; stage < watch_prefetch_stages; stage++)
            prefetch_first_occ_stage (vexl, p, scope->vars.top, stage);
          VexlVar *var = vexl->formula.vars + *p;
          var->neg_clausew_linked = 0;
          var->pos_clausew_linked = 0;
          if (var->assignment)
            continue;
          LitID neg = -(LitID) var->id, pos = (LitID) var->id;
          VexlConstraint *w = find_new_watched (vexl, &var->neg_occ_clauses, &var->neg_occ_clauses, true);
          if (!w && with_cubes)
            {
              w = find_new_watched (vexl, &var->neg_occ_cubes, &var->neg_occ_cubes, true);
              if (w)
                var->neg_watcher_in_cubes = 1;
            }
          if (!w)
            {
              if (!var->assumed)
                push_assigned_variable (vexl, var->id, exists ? 1 : -1, VEXL_VARMODE_PURE);
              continue;
            }
          join_watched_constraint (vexl, neg, w);
          VexlConstraint *v = find_new_watched (vexl, &var->pos_occ_clauses, &var->pos_occ_clauses, true);
          if (!v && with_cubes)
            {
              v = find_new_watched (vexl, &var->pos_occ_cubes, &var->pos_occ_cubes, true);
              if (v)
                var->pos_watcher_in_cubes = 1;
            }
          if (!v)
            {
              if (!var->assumed)
                push_assigned_variable (vexl, var->id, exists ? -1 : 1, VEXL_VARMODE_PURE);
            }
          else
            join_watched_constraint (vexl, pos, v);
        }
    }
}

void
propagate_pure_literals (Vexl *vexl, VarID id)
{
  VexlVar *x = vexl->formula.vars + id;
  VexlStack<VexlClauseWatcherLink> *list
      = x->assignment == VEXL_ASSIGNMENT_TRUE ? &x->clausew_notify_on_true : &x->clausew_notify_on_false;
  // Each pair stands for a constraint that this assignment settles: one of its watchers, or all
  // of them when they share their pairs. A watcher with pairs of its own that moves, and a
  // shared constraint that loses its last watcher, take their pair out of this list (the last
  // pair moves into its place); pairs of new watched constraints never go into this list.
  size_t i = 0;
  while (i < vexl_stack_count (*list))
    {
      LitID w = list->start[i].watching_lit;
      VexlVar *y = var_of (vexl, w);
      VexlConstraint *k = watched_constraint (y, w < 0);
      if (shares_links (k))
        {
          if (move_watchers (vexl, w, k))
            i++;
          continue;
        }
      if (y->assignment)
        {
          i++;
          continue;
        }
      VexlConstraint *next = find_next_watched (vexl, w);
      if (!next)
        {
          assign_pure (vexl, w);
          i++;
          continue;
        }
      unlink_watched_constraint (vexl, w, k);
      join_watched_constraint (vexl, w, next);
    }
}
