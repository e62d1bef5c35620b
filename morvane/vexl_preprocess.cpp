// Preprocessing before the search: the clean formula is copied into a working form (a literal
// arena, lazy occurrence lists, live counts), simplified by the techniques, each sound under
// the quantifier prefix and bounded by its own budget, and written back as the original
// clauses of the search. The original clauses are kept aside; the layer of the formula as
// given puts them back (vexl_external_restore).
// Here: the working form's steps, units and pure literals, subsumption, blocked clauses,
// elimination, the rounds, and the recording of the outermost block's steps on the
// reconstruction stack; equivalences and expansion have files of their own.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#include "vexl_cert.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_error.h"
#include "vexl_incremental.h"
#include "vexl_preprocess.h"
#include "vexl_preprocess_form.h"
#include "vexl_search.h"

namespace vexl_pre
{

// Sums user and system time of the whole process, so the difference of two calls is CPU seconds
// rather than wall clock. A failing getrusage yields 0.
double
cpu_time (void)
{
  struct rusage u;
  if (getrusage (RUSAGE_SELF, &u))
    return 0;
  return (double) u.ru_utime.tv_sec + 1e-6 * (double) u.ru_utime.tv_usec
         + (double) u.ru_stime.tv_sec + 1e-6 * (double) u.ru_stime.tv_usec;
}

// This scan is what makes the occurrence lists usable although they are lazy: remove_clause and
// remove_lit leave old entries in place, so a reader asks here whether an entry still holds. A
// removed clause holds no literal, even though its literals are still in the arena.
bool
clause_has (Pre *p, uint32_t c, LitID lit)
{
  const PreClause &pc = clause (p, c);
  if (pc.removed)
    return false;
  const LitID *l = lits_of (p, c);
  for (uint32_t i = 0; i < pc.size; i++)
    if (l[i] == lit)
      return true;
  return false;
}


// Drops the entries of a literal's occurrence list that no longer hold (compaction in place).
void
compact_occs (Pre *p, LitID lit)
{
  VexlStack<uint32_t> &o = p->occs[lit_index (lit)];
  uint32_t *w = o.start;
  for (uint32_t *r = o.start; r < o.top; r++)
    if (clause_has (p, *r, lit))
      *w++ = *r;
  // Charged with the length before compaction, since every old entry was scanned.
  p->steps += (uint64_t) (o.top - o.start);
  o.top = w;
}

// Puts the open step, with its slots, onto the reconstruction stack.
void
flush_step (Pre *p)
{
  if (!p->step_open)
    return;
  vexl_reconstruct_push (p->mm, p->reconstruct, p->step_kind, false, p->step_var, p->step_lit,
                         p->step_slots.start, (uint32_t) vexl_stack_count (p->step_slots));
  vexl_stack_reset (p->step_slots);
  p->step_open = false;
}

void
record_outer_step (Pre *p, VarID v, LitID lit, bool fixed)
{
  flush_step (p);
  if (p->outer[v] || p->cert)
    vexl_reconstruct_push (p->mm, p->reconstruct,
                           fixed ? VEXL_RECONSTRUCT_FIXED : VEXL_RECONSTRUCT_COPY, p->outer[v], v,
                           lit);
}

void
record_step (Pre *p, VexlReconstructKind kind, VarID v, LitID lit, const LitID *lits, uint32_t n)
{
  flush_step (p);
  p->step_open = true;
  p->step_kind = kind;
  p->step_var = v;
  p->step_lit = lit;
  for (uint32_t i = 0; i < n; i++)
    vexl_stack_push (p->mm, p->step_slots, lits[i]);
}

void
record_step_lit (Pre *p, LitID lit)
{
  vexl_stack_push (p->mm, p->step_slots, lit);
}


// Removal only sets a flag: the literals stay in the arena and the occurrence entries go stale, so
// callers may remove clauses while walking an occurrence list. The early return keeps live and cnt
// from being decremented twice for one clause.
void
remove_clause (Pre *p, uint32_t c)
{
  PreClause &pc = clause (p, c);
  if (pc.removed)
    return;
  pc.removed = 1;
  p->live--;
  p->changed = true;
  p->stats[p->tech].clauses_removed++;
  const LitID *l = lits_of (p, c);
  // Only the first pc.size literals are counted down; those dropped earlier by remove_lit or by
  // reduction have already left cnt.
  for (uint32_t i = 0; i < pc.size; i++)
    p->cnt[lit_index (l[i])]--;
}


// Sets a literal true (existential units and pure literals; universal pure literals are set
// false through their complement). A clash is the end: the formula is false.
void
assign (Pre *p, LitID lit)
{
  // Records the value and queues the literal, but touches no clause. The clauses, and with them
  // cnt, change only when propagate takes the literal from p->units.
  VarID v = var_of (lit);
  int8_t value = lit < 0 ? -1 : 1;
  if (p->val[v])
    {
      // Setting the same value again changes nothing and must not queue the literal twice; the
      // opposite value is the clash.
      if (p->val[v] != value)
        p->unsat = true;
      return;
    }
  p->val[v] = value;
  p->gone[v] = 1;
  p->stats[p->tech].vars_removed++;
  p->changed = true;
  record_outer_step (p, v, lit, true);
  vexl_stack_push (p->mm, p->units, lit);
}


// Universal reduction of a changed clause, then the check for an empty or unit clause.
void
reduce_and_check (Pre *p, uint32_t c)
{
  PreClause &pc = clause (p, c);
  LitID *l = lits_of (p, c);
  int64_t max_exists = -1;
  for (uint32_t i = 0; i < pc.size; i++)
    {
      VarID v = var_of (l[i]);
      if (p->exists[v] && (int64_t) p->nesting[v] > max_exists)
        max_exists = p->nesting[v];
    }
  uint32_t i = 0;
  if (p->cert)
    vexl_stack_reset (p->reduced);
  while (i < pc.size)
    {
      VarID v = var_of (l[i]);
      if (!p->exists[v] && (int64_t) p->nesting[v] > max_exists)
        {
          if (p->cert)
            vexl_stack_push (p->mm, p->reduced, l[i]);
          p->cnt[lit_index (l[i])]--;
          l[i] = l[--pc.size];
        }
      else
        i++;
    }
  // The certificate's record: each removed literal with the literals kept.
  if (p->cert)
    for (const LitID *r = p->reduced.start; r < p->reduced.top; r++)
      record_step (p, VEXL_RECONSTRUCT_REDUCE, var_of (*r), *r, l, pc.size);
  if (pc.size == 0)
    p->unsat = true;
  else if (pc.size == 1 && !p->vexl->options.no_pre_units)
    {
      Technique t = p->tech;
      p->tech = TECH_UNITS;
      assign (p, l[0]);
      p->tech = t;
    }
}


// Removes one literal from a live clause.
void
remove_lit (Pre *p, uint32_t c, LitID lit)
{
  // The occurrence entry of lit and the bits of pc.sig are left as they are. The first is filtered
  // by clause_has, the second only makes the signature test let more clauses through.
  PreClause &pc = clause (p, c);
  LitID *l = lits_of (p, c);
  for (uint32_t i = 0; i < pc.size; i++)
    if (l[i] == lit)
      {
        l[i] = l[--pc.size];
        p->cnt[lit_index (lit)]--;
        p->changed = true;
        // Marks the clause for the next subsume, since a shorter clause may subsume clauses it did
        // not before.
        pc.dirty = 1;
        break;
      }
}


// Adds a clause (already free of duplicates and tautologies) from the scratch literals.
uint32_t
add_clause_from (Pre *p, const LitID *lits, uint32_t n)
{
  // Returns the index of the clause, which stays valid for the whole run because removed clauses
  // keep their slot. The callers here pass scratch literals or those of an input constraint; a
  // pointer into the arena would not do, as the arena may move while it grows.
  PreClause pc;
  pc.start = (uint32_t) vexl_stack_count (p->arena);
  pc.size = n;
  pc.removed = 0;
  pc.queued = 0;
  pc.dirty = 1;
  pc.sig = 0;
  for (uint32_t i = 0; i < n; i++)
    pc.sig |= var_sig_bit (lits[i]);
  for (uint32_t i = 0; i < n; i++)
    vexl_stack_push (p->mm, p->arena, lits[i]);
  uint32_t c = (uint32_t) vexl_stack_count (p->clauses);
  vexl_stack_push (p->mm, p->clauses, pc);
  for (uint32_t i = 0; i < n; i++)
    {
      uint32_t li = lit_index (lits[i]);
      p->cnt[li]++;
      vexl_stack_push (p->mm, p->occs[li], c);
    }
  p->live++;
  p->stats[p->tech].clauses_added++;
  p->changed = true;
  return c;
}


/* ------------------------------------------------------------------------------------------
 * Technique 1: units, universal reduction and pure literals.
 * ---------------------------------------------------------------------------------------- */

void
propagate (Pre *p)
{
  // Takes queued literals in order; units_head persists between calls, so each literal is handled
  // once. Clauses holding the true literal are removed, the others lose the false one, and that
  // may queue further units which this same loop then handles.
  while (!p->unsat && p->units_head < vexl_stack_count (p->units))
    {
      LitID lit = p->units.start[p->units_head++];
      VexlStack<uint32_t> &sat = p->occs[lit_index (lit)];
      for (uint32_t *c = sat.start; c < sat.top; c++)
        if (clause_has (p, *c, lit))
          remove_clause (p, *c);
      // Once a literal is handled, no live clause from either list holds its variable, so both
      // lists can be freed.
      vexl_stack_delete (p->mm, sat);
      VexlStack<uint32_t> &fal = p->occs[lit_index (-lit)];
      // Reduction may assign further units but never adds to this list.
      for (size_t k = 0; k < vexl_stack_count (fal) && !p->unsat; k++)
        {
          uint32_t c = fal.start[k];
          // Skips stale entries: the clause may have been removed or already have lost the
          // literal.
          if (!clause_has (p, c, -lit))
            continue;
          remove_lit (p, c, -lit);
          reduce_and_check (p, c);
        }
      vexl_stack_delete (p->mm, fal);
    }
}

// One sweep over all variables for pure literals; true when one was found.
bool
pure_literals (Pre *p)
{
  // Relies on cnt being exact for live clauses, with the positive literal at 2v and the negative
  // one at 2v + 1. Within a sweep the counts do not move, as assign only queues; literals that
  // become pure through these assignments are found by the next sweep.
  bool found = false;
  for (VarID v = 1; v < p->num_vars && !p->unsat; v++)
    {
      if (p->gone[v] || p->val[v])
        continue;
      uint32_t pos = p->cnt[2 * v], neg = p->cnt[2 * v + 1];
      // A variable without occurrences is left unassigned, so no step is recorded for it.
      if (pos == 0 && neg == 0)
        continue;
      if (pos && neg)
        continue;
      // Existential: the occurring literal becomes true; universal: it becomes false.
      LitID occurring = neg == 0 ? (LitID) v : -(LitID) v;
      // Example: if 7 occurs only positively, an existential 7 is set true and its clauses vanish,
      // while a universal 7 is assigned as -7, so that propagate deletes the literal from its
      // clauses.
      assign (p, p->exists[v] ? occurring : -occurring);
      found = true;
    }
  return found;
}

void
units_and_pure (Pre *p)
{
  if (p->vexl->options.no_pre_units)
    return;
  p->tech = TECH_UNITS;
  // The two steps feed each other: propagation removes clauses and so lowers counts, which can
  // make further literals pure, and pure literals are new work for propagation. It ends when a
  // sweep finds none or the formula is false.
  do
    propagate (p);
  while (!p->unsat && pure_literals (p));
  propagate (p);
}

/* ------------------------------------------------------------------------------------------
 * Technique 2: subsumption and strengthening by self-subsuming resolution (existential
 * pivots only).
 * ---------------------------------------------------------------------------------------- */

// Uses clause c against the clauses sharing its least frequent variable. Strengthened clauses
// are queued again.
void
subsume_with (Pre *p, uint32_t c)
{
  // A clause that c subsumes or strengthens contains every variable of c, so it is enough to walk
  // the two occurrence lists of a single variable. The variable with the shortest lists is taken.
  PreClause *pc = &clause (p, c);
  if (pc->removed || pc->size == 0)
    return;
  LitID *cl = lits_of (p, c);
  LitID best = cl[0];
  uint32_t best_cost = UINT32_MAX;
  for (uint32_t i = 0; i < pc->size; i++)
    {
      // List lengths, not cnt, because stale entries have to be walked as well.
      uint32_t cost = (uint32_t) (vexl_stack_count (p->occs[lit_index (cl[i])])
                                  + vexl_stack_count (p->occs[lit_index (-cl[i])]));
      if (cost < best_cost)
        {
          best_cost = cost;
          best = cl[i];
        }
    }
  if (best_cost > SUBSUME_OCC_LIMIT)
    return;
  next_stamp (p);
  uint64_t sig = 0;
  for (uint32_t i = 0; i < pc->size; i++)
    {
      // Stamps c's literals, so that each literal of another clause is compared with c in constant
      // time. A new stamp number invalidates the old marks without clearing the array.
      p->stamp[lit_index (cl[i])] = p->stamp_now;
      sig |= var_sig_bit (cl[i]);
    }
  pc->sig = sig; // exact again: only clause c's own signature must not hold stale bits
  uint32_t csize = pc->size;
  // The second side, the list of the complement, finds clauses that can be strengthened on best
  // itself.
  for (int side = 0; side < 2; side++)
    {
      LitID lit = side ? -best : best;
      VexlStack<uint32_t> &o = p->occs[lit_index (lit)];
      for (size_t k = 0; k < vexl_stack_count (o); k++)
        {
          uint32_t d = o.start[k];
          p->steps++;
          if (d == c)
            continue;
          PreClause &pd = clause (p, d);
          // Cheap rejections first: d must be at least as long as c, and each signature bit of c
          // must be set in d. Stale extra bits in d's signature cost only a needless comparison.
          if (pd.removed || pd.size < csize || (sig & ~pd.sig))
            continue;
          const LitID *dl = lits_of (p, d);
          uint32_t found = 0, flips = 0;
          LitID flipped = 0;
          p->steps += pd.size;
          for (uint32_t j = 0; j < pd.size; j++)
            {
              if (p->stamp[lit_index (dl[j])] == p->stamp_now)
                found++;
              else if (p->stamp[lit_index (-dl[j])] == p->stamp_now)
                {
                  flips++;
                  flipped = dl[j];
                }
            }
          // found + flips equals csize only when each literal of c is in d, as it is or
          // complemented. Example for c = (1 2): d = (1 2 3) gives found 2 and is removed; d = (-1
          // 2 3) gives found 1, flips 1, and since the resolvent on 1 is (2 3), d loses -1. Two
          // flips would make the resolvent a tautology.
          if (found + flips != csize || flips > 1)
            continue;
          if (flips == 0)
            remove_clause (p, d);
          else if (p->exists[var_of (flipped)])
            {
              remove_lit (p, d, flipped);
              reduce_and_check (p, d);
              // The shortened d may now subsume others, so it goes to the work stack; the queued
              // flag keeps it from being there twice.
              if (!clause (p, d).queued)
                {
                  clause (p, d).queued = 1;
                  vexl_stack_push (p->mm, p->work, d);
                }
              if (p->unsat)
                return;
            }
          // The clause itself may have been strengthened into the same literals.
          pc = &clause (p, c);
          if (pc->removed)
            return;
        }
    }
}

void
subsume (Pre *p)
{
  if (p->vexl->options.no_pre_subsume)
    return;
  p->tech = TECH_SUBSUME;
  // Steps continue from the earlier rounds, so SUBSUME_STEPS bounds the technique over the whole
  // run, not for one round.
  p->steps = p->used[TECH_SUBSUME];
  vexl_stack_reset (p->work);
  uint32_t n = (uint32_t) vexl_stack_count (p->clauses);
  // Shorter clauses subsume more: go by size. After the first pass over a large formula, only
  // clauses that were added or changed since are tried.
  bool all = p->round == 0 || p->live < SUBSUME_ALL_LIMIT;
  vexl_stack_reset (p->cand);
  for (uint32_t c = 0; c < n; c++)
    {
      PreClause &pc = clause (p, c);
      if (!pc.removed && (pc.dirty || all))
        vexl_stack_push (p->mm, p->cand, c);
      // Cleared here for all clauses, before the work begins, so that a clause strengthened below
      // is dirty again for the next round.
      pc.dirty = 0;
    }
  std::sort (p->cand.start, p->cand.top, [p] (uint32_t a, uint32_t b) {
    return p->clauses.start[a].size < p->clauses.start[b].size;
  });
  for (uint32_t *c = p->cand.start; c < p->cand.top && !p->unsat; c++)
    {
      if (p->steps > SUBSUME_STEPS)
        break;
      subsume_with (p, *c);
    }
  while (!vexl_stack_empty (p->work) && !p->unsat && p->steps <= SUBSUME_STEPS)
    {
      uint32_t c = vexl_stack_pop (p->work);
      // Cleared before the clause is used, so that it can be queued again if it is strengthened
      // later.
      clause (p, c).queued = 0;
      subsume_with (p, c);
    }
  // Clauses are left over when the budget ran out or the formula became false. Their flag must go
  // together with the stack, or a later call would take them for already queued and never push
  // them.
  for (uint32_t *c = p->work.start; c < p->work.top; c++)
    clause (p, *c).queued = 0;
  vexl_stack_reset (p->work);
  p->used[TECH_SUBSUME] = p->steps;
}

} // namespace vexl_pre

namespace
{

using namespace vexl_pre;

/* ------------------------------------------------------------------------------------------
 * Technique 4: quantified blocked clause elimination. A clause is blocked on an existential
 * literal when each resolvent on it is a tautology on a variable quantified at or outside
 * that literal's level.
 * ---------------------------------------------------------------------------------------- */

bool
blocked_on (Pre *p, uint32_t c, LitID lit)
{
  VexlStack<uint32_t> &o = p->occs[lit_index (-lit)];
  // Uses the live count, so stale entries in the list do not make a literal look too frequent.
  if (p->cnt[lit_index (-lit)] > QBCE_OCC_LIMIT)
    return false;
  const PreClause &pc = clause (p, c);
  const LitID *l = lits_of (p, c);
  Nesting level = p->nesting[var_of (lit)];
  next_stamp (p);
  // Only literals at or outside lit's level may supply the tautology, so deeper ones stay
  // unstamped. lit itself is left out too, otherwise the -lit in each partner clause would match
  // and everything would seem blocked.
  for (uint32_t i = 0; i < pc.size; i++)
    if (l[i] != lit && p->nesting[var_of (l[i])] <= level)
      p->stamp[lit_index (l[i])] = p->stamp_now;
  // Each live partner must contain the complement of a stamped literal. Example with 1 outside 2:
  // (1 2) is blocked on 2 if the only clause with -2 is (-2 -1), as the resolvent holds 1 and -1.
  // With no live partner at all the clause is blocked at once.
  for (uint32_t *d = o.start; d < o.top; d++)
    {
      p->steps++;
      if (!clause_has (p, *d, -lit))
        continue;
      const PreClause &pd = clause (p, *d);
      const LitID *dl = lits_of (p, *d);
      p->steps += pd.size;
      bool taut = false;
      for (uint32_t j = 0; j < pd.size && !taut; j++)
        if (p->stamp[lit_index (-dl[j])] == p->stamp_now)
          taut = true;
      if (!taut)
        return false;
    }
  return true;
}

// The certificate's record of a clause blocked on lit: its other literals at or outside lit's
// level, which the flip rule reads.
void
record_blocked (Pre *p, uint32_t c, LitID lit)
{
  record_step (p, VEXL_RECONSTRUCT_BLOCKED, var_of (lit), lit, nullptr, 0);
  const LitID *l = lits_of (p, c);
  Nesting level = p->nesting[var_of (lit)];
  for (uint32_t i = 0; i < clause (p, c).size; i++)
    if (l[i] != lit && p->nesting[var_of (l[i])] <= level)
      record_step_lit (p, l[i]);
}

void
blocked_clauses (Pre *p)
{
  if (p->vexl->options.no_pre_qbce)
    return;
  p->tech = TECH_QBCE;
  p->steps = p->used[TECH_QBCE];
  bool removed = true;
  for (int pass = 0; pass < 3 && removed && p->steps <= QBCE_STEPS; pass++)
    {
      removed = false;
      uint32_t n = (uint32_t) vexl_stack_count (p->clauses);
      for (uint32_t c = 0; c < n && p->steps <= QBCE_STEPS; c++)
        {
          if (clause (p, c).removed)
            continue;
          const LitID *l = lits_of (p, c);
          uint32_t size = clause (p, c).size;
          p->steps += size;
          for (uint32_t i = 0; i < size; i++)
            {
              VarID v = var_of (l[i]);
              if (!p->exists[v] || p->guarded[v])
                continue;
              if (blocked_on (p, c, l[i]))
                {
                  if (p->cert)
                    record_blocked (p, c, l[i]);
                  remove_clause (p, c);
                  removed = true;
                  break;
                }
            }
        }
    }
  p->used[TECH_QBCE] = p->steps;
}

/* ------------------------------------------------------------------------------------------
 * Technique 5: bounded elimination of existential variables of the innermost block by clause
 * distribution: no more clauses than before, resolvents of bounded size.
 * ---------------------------------------------------------------------------------------- */

// Collects the live clauses holding lit into cand (after the ones already there).
void
collect_live (Pre *p, LitID lit)
{
  // Compacting first means that the entries left are exactly the live clauses with lit and can be
  // copied without further checks.
  compact_occs (p, lit);
  VexlStack<uint32_t> &o = p->occs[lit_index (lit)];
  for (uint32_t *c = o.start; c < o.top; c++)
    vexl_stack_push (p->mm, p->cand, *c);
}

// Tries to eliminate v; the resolvents are built in scratch as (size, literals...) records.
bool
try_eliminate (Pre *p, VarID v)
{
  LitID pos = (LitID) v;
  vexl_stack_reset (p->cand);
  collect_live (p, pos);
  uint32_t num_pos = (uint32_t) vexl_stack_count (p->cand);
  collect_live (p, -pos);
  uint32_t num_all = (uint32_t) vexl_stack_count (p->cand);
  uint32_t num_neg = num_all - num_pos;
  if (num_pos > ELIM_OCC_LIMIT || num_neg > ELIM_OCC_LIMIT)
    return false;
  vexl_stack_reset (p->scratch);
  uint32_t resolvents = 0;
  for (uint32_t i = 0; i < num_pos; i++)
    {
      uint32_t a = p->cand.start[i];
      const LitID *al = lits_of (p, a);
      uint32_t asize = clause (p, a).size;
      for (uint32_t j = num_pos; j < num_all; j++)
        {
          uint32_t b = p->cand.start[j];
          const LitID *bl = lits_of (p, b);
          uint32_t bsize = clause (p, b).size;
          p->steps += asize + bsize;
          next_stamp (p);
          size_t head = vexl_stack_count (p->scratch);
          vexl_stack_push (p->mm, p->scratch, 0);
          uint32_t size = 0;
          bool taut = false;
          for (uint32_t k = 0; k < asize; k++)
            if (al[k] != pos)
              {
                p->stamp[lit_index (al[k])] = p->stamp_now;
                vexl_stack_push (p->mm, p->scratch, al[k]);
                size++;
              }
          for (uint32_t k = 0; k < bsize && !taut; k++)
            {
              LitID lit = bl[k];
              if (lit == -pos || p->stamp[lit_index (lit)] == p->stamp_now)
                continue;
              if (p->stamp[lit_index (-lit)] == p->stamp_now)
                taut = true;
              else
                {
                  vexl_stack_push (p->mm, p->scratch, lit);
                  size++;
                }
            }
          if (taut)
            {
              p->scratch.top = p->scratch.start + head;
              continue;
            }
          if (size > ELIM_RESOLVENT_SIZE || ++resolvents > num_all)
            return false;
          p->scratch.start[head] = (LitID) size;
        }
    }
  // Accepted: the clauses of v go, the resolvents come (each reduced).
  p->tech = TECH_ELIM;
  if (p->cert)
    {
      // The certificate's function of v: true where one of its positive clauses needs it.
      record_step (p, VEXL_RECONSTRUCT_ELIM, v, pos, nullptr, 0);
      for (uint32_t i = 0; i < num_pos; i++)
        {
          uint32_t a = p->cand.start[i];
          const LitID *al = lits_of (p, a);
          for (uint32_t k = 0; k < clause (p, a).size; k++)
            if (al[k] != pos)
              record_step_lit (p, al[k]);
          record_step_lit (p, 0);
        }
    }
  for (uint32_t i = 0; i < num_all; i++)
    remove_clause (p, p->cand.start[i]);
  size_t pos_in = 0, end = vexl_stack_count (p->scratch);
  while (pos_in < end && !p->unsat)
    {
      uint32_t size = (uint32_t) p->scratch.start[pos_in];
      uint32_t c = add_clause_from (p, p->scratch.start + pos_in + 1, size);
      reduce_and_check (p, c);
      pos_in += size + 1;
    }
  p->gone[v] = 1;
  p->stats[TECH_ELIM].vars_removed++;
  return true;
}

void
eliminate (Pre *p)
{
  if (p->vexl->options.no_pre_elim)
    return;
  p->tech = TECH_ELIM;
  p->steps = p->used[TECH_ELIM];
  // The innermost block among the variables that still occur.
  int64_t innermost = -1;
  // Universal variables count here as well. If the deepest block still occurring is universal, no
  // variable qualifies below and nothing is eliminated in this round.
  for (VarID v = 1; v < p->num_vars; v++)
    if (!p->gone[v] && (p->cnt[2 * v] || p->cnt[2 * v + 1]) && (int64_t) p->nesting[v] > innermost)
      innermost = p->nesting[v];
  if (innermost < 0)
    return;
  // A stack of its own, because try_eliminate overwrites both cand and scratch.
  VexlStack<uint32_t> order = { nullptr, nullptr, nullptr };
  for (VarID v = 1; v < p->num_vars; v++)
    if (!p->gone[v] && p->exists[v] && !p->guarded[v] && (int64_t) p->nesting[v] == innermost
        && p->cnt[2 * v] + p->cnt[2 * v + 1] > 0 && p->cnt[2 * v] <= ELIM_OCC_LIMIT
        && p->cnt[2 * v + 1] <= ELIM_OCC_LIMIT)
      vexl_stack_push (p->mm, order, v);
  std::sort (order.start, order.top, [p] (uint32_t a, uint32_t b) {
    // The product is the number of clause pairs to resolve, so the cheapest variables come first:
    // 2 by 3 occurrences (6) before 4 by 2 (8). Ties go by variable number, which makes the order
    // deterministic. The order is not updated as counts change.
    uint64_t ca = (uint64_t) p->cnt[2 * a] * p->cnt[2 * a + 1];
    uint64_t cb = (uint64_t) p->cnt[2 * b] * p->cnt[2 * b + 1];
    return ca != cb ? ca < cb : a < b;
  });
  for (uint32_t *v = order.start; v < order.top && !p->unsat && p->steps <= ELIM_STEPS; v++)
    {
      // An earlier elimination may have produced a unit that fixed this variable.
      if (p->gone[*v] || p->val[*v])
        continue;
      try_eliminate (p, *v);
      // Units from the resolvents are worked off at once, so the next variable is tried against
      // current clauses and counts.
      propagate (p);
    }
  vexl_stack_delete (p->mm, order);
  p->used[TECH_ELIM] = p->steps;
}

/* ------------------------------------------------------------------------------------------
 * Building the working form and writing the result back.
 * ---------------------------------------------------------------------------------------- */

// The block whose values "--qdo" prints: the first scope, or the next when it is empty.
VexlScope *
printed_scope (Vexl *vexl)
{
  // Skips at most one empty scope, and returns null when the formula has no scope.
  VexlScope *scope = vexl->formula.scopes.first;
  if (scope && vexl_stack_empty (scope->vars) && scope->next)
    scope = scope->next;
  return scope;
}

void
build (Pre *p)
{
  Vexl *vexl = p->vexl;
  VexlFormula *f = &vexl->formula;
  p->num_vars = f->size_vars;
  p->first_new_var = f->size_vars;
  p->cap_vars = vexl->options.no_pre_expand ? p->num_vars : p->num_vars + EXPAND_VAR_LIMIT;
  uint32_t nv = p->cap_vars;
  p->template_of = alloc_array<VarID> (p, nv);
  p->occs = alloc_array<VexlStack<uint32_t>> (p, 2 * (size_t) nv);
  p->cnt = alloc_array<uint32_t> (p, 2 * (size_t) nv);
  p->stamp = alloc_array<uint32_t> (p, 2 * (size_t) nv);
  p->nesting = alloc_array<Nesting> (p, nv);
  p->exists = alloc_array<uint8_t> (p, nv);
  p->val = alloc_array<int8_t> (p, nv);
  p->gone = alloc_array<uint8_t> (p, nv);
  p->guarded = alloc_array<uint8_t> (p, nv);
  p->outer = alloc_array<uint8_t> (p, nv);
  VexlScope *outer = printed_scope (vexl);
  size_t total_lits = 0;
  for (VarID v = 1; v < p->num_vars; v++)
    {
      const VexlVar *var = f->vars + v;
      if (!var->id)
        {
          p->gone[v] = 1;
          continue;
        }
      // Occurrence lists and the arena get their sizes at once (no regrowth while copying).
      size_t pos = vexl_stack_count (var->pos_occ_clauses);
      size_t neg = vexl_stack_count (var->neg_occ_clauses);
      reserve (p, p->occs[2 * v], pos);
      reserve (p, p->occs[2 * v + 1], neg);
      total_lits += pos + neg;
      p->nesting[v] = var->scope->nesting;
      p->exists[v] = var->scope->type == VEXL_QTYPE_EXISTS;
      p->outer[v] = var->scope == outer;
      p->guarded[v] = p->outer[v] && (vexl->options.pre_witness || !vexl->witness_unread);
    }
  reserve (p, p->arena, total_lits);
  reserve (p, p->clauses, f->clauses.cnt);
  p->tech = TECH_UNITS;
  for (VexlConstraint *c = f->clauses.first; c; c = c->next)
    {
      if (c->num_lits == 0)
        p->unsat = true;
      add_clause_from (p, c->lits, c->num_lits);
    }
  p->stats[TECH_UNITS].clauses_added = 0;
  for (uint32_t c = 0; c < vexl_stack_count (p->clauses); c++)
    if (clause (p, c).size == 1 && !vexl->options.no_pre_units)
      assign (p, lits_of (p, c)[0]);
}

void
release (Pre *p)
{
  uint32_t nv = p->cap_vars;
  free_array (p, p->template_of, nv);
  vexl_stack_delete (p->mm, p->step_slots);
  for (uint32_t i = 0; i < 2 * nv; i++)
    vexl_stack_delete (p->mm, p->occs[i]);
  free_array (p, p->occs, 2 * (size_t) nv);
  free_array (p, p->cnt, 2 * (size_t) nv);
  free_array (p, p->stamp, 2 * (size_t) nv);
  free_array (p, p->nesting, nv);
  free_array (p, p->exists, nv);
  free_array (p, p->val, nv);
  free_array (p, p->gone, nv);
  free_array (p, p->guarded, nv);
  free_array (p, p->outer, nv);
  vexl_stack_delete (p->mm, p->arena);
  vexl_stack_delete (p->mm, p->clauses);
  vexl_stack_delete (p->mm, p->units);
  vexl_stack_delete (p->mm, p->scratch);
  vexl_stack_delete (p->mm, p->cand);
  vexl_stack_delete (p->mm, p->work);
  vexl_stack_delete (p->mm, p->reduced);
}

VexlConstraint *
new_original_clause (Vexl *vexl, const LitID *lits, uint32_t n)
{
  VexlConstraint *c = (VexlConstraint *) vexl_malloc (vexl->mem, vexl_constraint_bytes (n));
  c->id = ++vexl->constraint_id_counter;
  c->size_lits = n;
  c->num_lits = n;
  c->dep_epoch = vexl->dep_epoch;
  c->rwatcher_pos = -1;
  c->lwatcher_pos = -1;
  if (n)
    std::memcpy (c->lits, lits, n * sizeof (LitID));
  VexlVar *vars = vexl->formula.vars;
  std::sort (c->lits, c->lits + n, [vars] (LitID a, LitID b) {
    VarID ida = vexl_lit2varid (a), idb = vexl_lit2varid (b);
    Nesting na = vars[ida].scope->nesting, nb = vars[idb].scope->nesting;
    return na != nb ? na < nb : ida < idb;
  });
  // A clause of the working formula: a step without antecedents for the search's certificate.
  if (vexl->cert)
    vexl_cert_record_step (vexl, c->id, c->lits, n, 0, 0, false);
  VexlConstraintList *list = &vexl->formula.clauses;
  c->prev = list->last;
  c->next = nullptr;
  if (list->last)
    list->last->next = c;
  else
    list->first = c;
  list->last = c;
  list->cnt++;
  for (uint32_t j = 0; j < n; j++)
    {
      LitID lit = c->lits[j];
      VexlVar *var = vars + vexl_lit2varid (lit);
      increase_var_activity (vexl, var->id);
      VexlNotifyEntry occ = { lit, vexl_ref_make (c, false) };
      vexl_stack_push (vexl->mem, lit < 0 ? var->neg_occ_clauses : var->pos_occ_clauses, occ);
    }
  return c;
}

// The recorded steps name the copies of expansion by their working ids: those that still occur
// by the variables made for them ('real', null when none was made), the others by ids after
// those, which only the certificate's graph knows.
void
rename_copies_in_steps (Pre *p, const VarID *real)
{
  VexlPreprocess *pre = p->vexl->pre;
  VarID next = p->vexl->formula.max_declared_var_id;
  uint32_t num_copies = p->num_vars - p->first_new_var;
  VarID *id = alloc_array<VarID> (p, num_copies + 1);
  for (uint32_t k = 0; k < num_copies; k++)
    id[k] = real && real[k] ? real[k] : ++next;
  auto rename = [&] (LitID lit) -> LitID {
    VarID v = var_of (lit);
    if (v < p->first_new_var)
      return lit;
    VarID r = id[v - p->first_new_var];
    return lit < 0 ? -(LitID) r : (LitID) r;
  };
  flush_step (p);
  VexlReconstruct *r = p->reconstruct;
  for (VexlReconstructCell *c = r->cells.top; c > r->cells.start;)
    {
      VexlReconstructEntry *e = &(--c)->entry;
      e->var = var_of (rename ((LitID) e->var));
      if (e->lit)
        e->lit = rename (e->lit);
      uint32_t size = e->size;
      c -= vexl_reconstruct_slot_cells (e);
      LitID *l = c->slots;
      for (uint32_t i = 0; i < size; i++)
        if (l[i])
          l[i] = rename (l[i]);
    }
  pre->step_max_var = next;
  free_array (p, id, num_copies + 1);
}

// The simplified clauses replace the original ones, which are kept aside.
void
write_back (Pre *p)
{
  Vexl *vexl = p->vexl;
  VexlFormula *f = &vexl->formula;
  VexlPreprocess *pre = vexl->pre;
  pre->orig = f->clauses;
  f->clauses.first = f->clauses.last = nullptr;
  f->clauses.cnt = 0;
  for (VarID v = 1; v < f->size_vars; v++)
    if (f->vars[v].id)
      {
        vexl_stack_reset (f->vars[v].neg_occ_clauses);
        vexl_stack_reset (f->vars[v].pos_occ_clauses);
        f->vars[v].priority = 1.0;
      }
  if (p->unsat)
    {
      if (p->cert)
        rename_copies_in_steps (p, nullptr);
      new_original_clause (vexl, nullptr, 0);
      return;
    }
  // Copies made by expansion that still occur become variables of their template's scope.
  uint32_t num_new = 0;
  for (VarID v = p->first_new_var; v < p->num_vars; v++)
    if (p->cnt[2 * v] || p->cnt[2 * v + 1])
      num_new++;
  VarID *real = nullptr;
  uint32_t num_copies = p->num_vars - p->first_new_var;
  if (num_new)
    {
      real = alloc_array<VarID> (p, num_copies);
      // The copies are no variables of the formula as given: its size stays as it was.
      VarID adjusted = f->adjusted_vars;
      vexl_adjust_vars (vexl, f->max_declared_var_id + num_new);
      for (VarID v = p->first_new_var; v < p->num_vars; v++)
        if (p->cnt[2 * v] || p->cnt[2 * v + 1])
          real[v - p->first_new_var] = vexl_new_working_var (vexl, p->template_of[v]);
      f->adjusted_vars = adjusted;
    }
  if (p->cert)
    rename_copies_in_steps (p, real);
  uint32_t n = (uint32_t) vexl_stack_count (p->clauses);
  for (uint32_t c = 0; c < n; c++)
    {
      if (clause (p, c).removed)
        continue;
      const LitID *l = lits_of (p, c);
      uint32_t size = clause (p, c).size;
      vexl_stack_reset (p->scratch);
      for (uint32_t i = 0; i < size; i++)
        {
          VarID v = var_of (l[i]);
          LitID lit = l[i];
          if (v >= p->first_new_var)
            {
              VarID r = real[v - p->first_new_var];
              lit = lit < 0 ? -(LitID) r : (LitID) r;
            }
          vexl_stack_push (p->mm, p->scratch, lit);
        }
      new_original_clause (vexl, p->scratch.start, size);
    }
  if (real)
    free_array (p, real, num_copies);
}

void
print_summary (Pre *p, uint32_t clauses_before, bool kept, double total)
{
  for (int t = 0; t < TECH_NUM; t++)
    {
      const TechStats &s = p->stats[t];
      std::fprintf (stderr,
                    "PRE %-8s clauses removed %llu added %llu, vars removed %llu added %llu, "
                    "time %.3f\n",
                    technique_names[t], (unsigned long long) s.clauses_removed,
                    (unsigned long long) s.clauses_added, (unsigned long long) s.vars_removed,
                    (unsigned long long) s.vars_added, s.time);
    }
  // A false formula is shown as one clause, the empty one that write_back makes.
  std::fprintf (stderr, "PRE total    clauses %u -> %u%s, time %.3f\n", clauses_before,
                p->unsat ? 1u : p->live,
                kept ? " (false, original kept for a counter-witness)" : p->unsat ? " (false)" : "",
                total);
}

typedef void (*TechniqueRun) (Pre *p);

// Runs one technique and then units and pure literals, so that the next technique starts without
// pending units. The cleanup time is booked under units; a formula already false skips everything.
void
timed (Pre *p, Technique t, TechniqueRun run)
{
  if (p->unsat)
    return;
  double start = cpu_time ();
  run (p);
  if (!p->unsat)
    {
      double mid = cpu_time ();
      p->stats[t].time += mid - start;
      Technique saved = p->tech;
      units_and_pure (p);
      p->tech = saved;
      p->stats[TECH_UNITS].time += cpu_time () - mid;
    }
  else
    p->stats[t].time += cpu_time () - start;
}

} // namespace

/* ------------------------------------------------------------------------------------------
 * Entry points.
 * ---------------------------------------------------------------------------------------- */

void
vexl_preprocess (Vexl *vexl)
{
  if (!vexl->options.preprocess || vexl->pre)
    return;
  VexlFormula *f = &vexl->formula;
  // Frames and assumptions (incremental use) need the clauses and the outermost block as
  // given.
  if (f->lclauses.cnt || f->lcubes.cnt || !vexl_stack_empty (vexl->trail)
      || vexl->dm->is_init (vexl->dm) || vexl_incremental_keeps_unused_vars (vexl))
    return;
  double start = cpu_time ();
  vexl->pre = (VexlPreprocess *) vexl_malloc (vexl->mem, sizeof (VexlPreprocess));
  vexl->pre->orig_max_declared_var_id = f->max_declared_var_id;
  vexl->pre->first_added_var = f->max_declared_var_id + 1;

  Pre p;
  std::memset ((void *) &p, 0, sizeof p);
  p.vexl = vexl;
  p.mm = vexl->mem;
  p.reconstruct = &vexl->pre->reconstruct;
  p.cert = vexl->options.cert != 0;
  uint32_t before = f->clauses.cnt;
  build (&p);
  p.input_clauses = p.live;
  p.changed = true;
  timed (&p, TECH_UNITS, units_and_pure);
  for (p.round = 0; p.round < MAX_ROUNDS && p.changed && !p.unsat; p.round++)
    {
      p.changed = false;
      timed (&p, TECH_EQUIV, equivalences);
      timed (&p, TECH_SUBSUME, subsume);
      timed (&p, TECH_QBCE, blocked_clauses);
      timed (&p, TECH_ELIM, eliminate);
      timed (&p, TECH_EXPAND, expand);
    }
  // A false formula whose outermost block is universal needs a counter-witness: the steps
  // that found it false (universal reduction of outer literals, clashes of universals) give
  // none, so with the witness guard the search gets the original formula.
  flush_step (&p);
  VexlScope *outer = printed_scope (vexl);
  bool keep_original = p.unsat && (vexl->options.pre_witness || !vexl->witness_unread) && outer
                       && outer->type == VEXL_QTYPE_FORALL;
  if (keep_original)
    {
      vexl_reconstruct_clear (vexl->mem, &vexl->pre->reconstruct);
      vexl_stack_delete (vexl->mem, vexl->pre->herbrand);
      vexl_free (vexl->mem, vexl->pre, sizeof (VexlPreprocess));
      vexl->pre = nullptr;
    }
  else
    write_back (&p);
  release (&p);
  if (vexl->options.verbosity >= 1)
    print_summary (&p, before, keep_original, cpu_time () - start);
}

void
vexl_preprocess_witness_unread (Vexl *vexl)
{
  vexl->witness_unread = true;
}
