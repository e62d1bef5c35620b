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

// Removes the pairs of w's current watched constraint o from the clausew lists.
void
unlink_watched_constraint (Vexl *vexl, LitID w, VexlConstraint *o)
{
  o->clausew_count--;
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

// Makes w watch k: one pair per literal of another variable, the links stack of w filled.
void
link_watched_constraint (Vexl *vexl, LitID w, VexlConstraint *k)
{
  k->clausew_count++;
  VexlStack<uint32_t> *links = links_of (vexl, w);
  VarID wid = vexl_lit2varid (w);
  for (uint32_t pos = 0; pos < k->num_lits; pos++)
    {
      LitID u = k->lits[pos];
      if (vexl_lit2varid (u) == wid)
        {
          vexl_stack_push (vexl->mem, *links, 0u);
          continue;
        }
      VexlStack<VexlClauseWatcherLink> *list = clausew_list (vexl, u, k->is_cube);
      uint32_t index = (uint32_t) vexl_stack_count (*list);
      VexlClauseWatcherLink pair = { w, pos };
      vexl_stack_push (vexl->mem, *list, pair);
      vexl_stack_push (vexl->mem, *links, index);
    }
}

// Searches s for a constraint that w can watch: one not settled. current is the stack whose
// first entry is w's watched constraint.
VexlConstraint *
find_and_set_new_watcher (Vexl *vexl, LitID w, VexlStack<VexlNotifyEntry> *s,
                          VexlStack<VexlNotifyEntry> *current, bool initialising)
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
      LitID settling = k->is_cube ? cube_settling_lit (vexl, k) : is_clause_satisfied (vexl, k);
      if (settling)
        {
          update_blocking_literal (vexl, e, settling, k->is_cube);
          continue;
        }
      if (!initialising)
        unlink_watched_constraint (vexl, w, vexl_ref_constraint (current->start[0].constraint));
      VexlNotifyEntry tmp = s->start[0];
      s->start[0] = *e;
      *e = tmp;
      link_watched_constraint (vexl, w, k);
      return k;
    }
  return nullptr;
}

inline VexlStack<VexlNotifyEntry> *
occ_stack (VexlVar *var, bool negative, bool cubes)
{
  if (negative)
    return cubes ? &var->neg_occ_cubes : &var->neg_occ_clauses;
  return cubes ? &var->pos_occ_cubes : &var->pos_occ_clauses;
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
  for (VexlScope *scope = vexl->formula.scopes.first; scope; scope = scope->next)
    {
      bool exists = scope->type == VEXL_QTYPE_EXISTS;
      for (VarID *p = scope->vars.start; p < scope->vars.top; p++)
        {
          for (int stage = 0; stage < watch_prefetch_stages; stage++)
            prefetch_first_occ_stage (vexl, p, scope->vars.top, stage);
          VexlVar *var = vexl->formula.vars + *p;
          if (var->assignment)
            continue;
          LitID neg = -(LitID) var->id, pos = (LitID) var->id;
          VexlConstraint *w
              = find_and_set_new_watcher (vexl, neg, &var->neg_occ_clauses, &var->neg_occ_clauses, true);
          if (!w && with_cubes)
            w = find_and_set_new_watcher (vexl, neg, &var->neg_occ_cubes, &var->neg_occ_cubes, true);
          if (!w)
            {
              if (!var->assumed)
                push_assigned_variable (vexl, var->id, exists ? 1 : -1, VEXL_VARMODE_PURE);
              continue;
            }
          if (w->is_cube)
            var->neg_watcher_in_cubes = 1;
          VexlConstraint *v
              = find_and_set_new_watcher (vexl, pos, &var->pos_occ_clauses, &var->pos_occ_clauses, true);
          if (!v && with_cubes)
            v = find_and_set_new_watcher (vexl, pos, &var->pos_occ_cubes, &var->pos_occ_cubes, true);
          if (!v)
            {
              if (!var->assumed)
                push_assigned_variable (vexl, var->id, exists ? -1 : 1, VEXL_VARMODE_PURE);
            }
          else if (v->is_cube)
            var->pos_watcher_in_cubes = 1;
        }
    }
}

void
propagate_pure_literals (Vexl *vexl, VarID id)
{
  VexlVar *x = vexl->formula.vars + id;
  VexlStack<VexlClauseWatcherLink> *list
      = x->assignment == VEXL_ASSIGNMENT_TRUE ? &x->clausew_notify_on_true : &x->clausew_notify_on_false;
  // Moving a watcher takes its pair out of this list (the last pair moves into its place);
  // pairs of new watched constraints never go into this list.
  size_t i = 0;
  while (i < vexl_stack_count (*list))
    {
      LitID w = list->start[i].watching_lit;
      VexlVar *y = var_of (vexl, w);
      if (y->assignment)
        {
          i++;
          continue;
        }
      bool negative = w < 0;
      bool in_cubes = negative ? y->neg_watcher_in_cubes : y->pos_watcher_in_cubes;
      VexlStack<VexlNotifyEntry> *primary = occ_stack (y, negative, in_cubes);
      VexlStack<VexlNotifyEntry> *secondary = occ_stack (y, negative, !in_cubes);
      bool exists = vexl_var_is_existential (y);
      int pure_value = negative == exists ? 1 : -1;
      if (find_and_set_new_watcher (vexl, w, primary, primary, false))
        continue;
      if (find_and_set_new_watcher (vexl, w, secondary, primary, false))
        {
          if (negative)
            y->neg_watcher_in_cubes = !in_cubes;
          else
            y->pos_watcher_in_cubes = !in_cubes;
          continue;
        }
      if (!y->assumed)
        push_assigned_variable (vexl, y->id, pure_value, VEXL_VARMODE_PURE);
      i++;
    }
}
