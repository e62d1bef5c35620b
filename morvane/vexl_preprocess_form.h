// The working form of preprocessing, shared by its files: the literal arena with clause
// records, lazy occurrence lists with exact live counts, per-variable data, the budgets, and
// the steps every technique uses to change clauses (keeping universal reduction and the counts).
#ifndef VEXL_PREPROCESS_FORM_H_INCLUDED
#define VEXL_PREPROCESS_FORM_H_INCLUDED

#include <cstdint>
#include <cstring>

#include "vexl_preprocess.h"
#include "vexl_types.h"

namespace vexl_pre
{

/* ------------------------------------------------------------------------------------------
 * Working form.
 * ---------------------------------------------------------------------------------------- */

enum Technique
{
  TECH_UNITS,   // units, universal reduction, pure literals
  TECH_SUBSUME, // subsumption and self-subsuming strengthening
  TECH_EQUIV,   // equivalent literals
  TECH_QBCE,    // quantified blocked clauses
  TECH_ELIM,    // bounded elimination of innermost existentials
  TECH_EXPAND,  // bounded expansion of innermost universals
  TECH_NUM
};

const char *const technique_names[TECH_NUM] = { "units", "subsume", "equiv", "qbce", "elim", "expand" };

// Budgets: occurrence limits, resolvent size and step limits, so that a formula of a million
// clauses is done in a few seconds.
const uint64_t SUBSUME_STEPS = 40000000;
const uint64_t QBCE_STEPS = 10000000;
const uint64_t ELIM_STEPS = 10000000;
const uint32_t QBCE_OCC_LIMIT = 128;
const uint32_t ELIM_OCC_LIMIT = 16;
const uint32_t ELIM_RESOLVENT_SIZE = 32;
const uint32_t SUBSUME_OCC_LIMIT = 2000;
const uint32_t SUBSUME_ALL_LIMIT = 200000;
const int MAX_ROUNDS = 10;
// Expansion: at most this many new variables in all, clauses that hold inner variables at
// most EXPAND_COPY_LIMIT per step, and the clauses at most EXPAND_GROWTH times the clauses
// of the input (plus a small constant).
const uint32_t EXPAND_VAR_LIMIT = 4096;
const uint32_t EXPAND_COPY_LIMIT = 4000;
const double EXPAND_GROWTH = 1.25;

struct PreClause
{
  uint64_t sig;   // a bit per variable hash; may hold stale bits of removed literals
  uint32_t start; // first literal in the arena
  uint32_t size;
  uint32_t removed : 1;
  uint32_t queued : 1;
  uint32_t dirty : 1; // added or changed since the last subsumption pass
};

struct TechStats
{
  uint64_t clauses_removed;
  uint64_t clauses_added;
  uint64_t vars_removed;
  uint64_t vars_added;
  double time;
};

struct Pre
{
  Vexl *vexl;
  VexlMemMan *mm;
  uint32_t num_vars; // slots in use: ids 0 .. num_vars - 1 (expansion adds)
  uint32_t cap_vars; // slots allocated
  uint32_t first_new_var; // variables from here on were made by expansion
  VarID *template_of;     // per new variable: the inner variable it copies
  uint32_t input_clauses;
  bool expand_exhausted;
  VexlStack<LitID> arena;
  VexlStack<PreClause> clauses;
  VexlStack<uint32_t> *occs; // per literal index; may hold removed clauses or stale entries
  uint32_t *cnt;             // live occurrences per literal index
  uint32_t *stamp;           // per literal index
  uint32_t stamp_now;
  Nesting *nesting;          // per variable
  uint8_t *exists;           // per variable: existential
  int8_t *val;               // per variable: fixed value, 0 = none
  uint8_t *gone;             // per variable: removed from the formula by a technique
  uint8_t *guarded;          // per variable: of the outermost block, which must stay a witness
  uint8_t *outer;            // per variable: of the outermost block (values to give back)
  VexlStack<LitID> units;    // assigned literals still to propagate
  uint32_t units_head;
  VexlStack<LitID> scratch;
  VexlStack<uint32_t> cand;
  VexlStack<uint32_t> work;
  VexlStack<LitID> reduced;  // the universal literals one reduction removed ("--cert")
  bool unsat;
  bool changed;
  uint32_t live;
  uint64_t steps; // work of the running technique, kept per technique across rounds
  int round;
  Technique tech; // the technique whose effects are being counted
  TechStats stats[TECH_NUM];
  uint64_t used[TECH_NUM]; // steps spent in earlier rounds
  VexlReconstruct *reconstruct; // where the steps go: those of the outermost block, all with "--cert"
  bool cert; // every step that changes the formula is recorded ("--cert")
  // The newest step while its slots still come one by one (record_step_lit); it goes onto the
  // stack, slots first, when the next step begins or the steps are read (flush_step).
  bool step_open;
  VexlReconstructKind step_kind;
  VarID step_var;
  LitID step_lit;
  VexlStack<LitID> step_slots;
};

inline uint64_t
var_sig_bit (LitID lit)
{
  return (uint64_t) 1 << ((vexl_lit2varid (lit) * 0x9E3779B1u) >> 26);
}

inline uint32_t
lit_index (LitID lit)
{
  return lit < 0 ? 2 * (uint32_t) -lit + 1 : 2 * (uint32_t) lit;
}

inline VarID
var_of (LitID lit)
{
  return vexl_lit2varid (lit);
}

double cpu_time (void);

template <typename T>
T *
alloc_array (Pre *p, size_t n)
{
  return (T *) vexl_malloc (p->mm, n * sizeof (T));
}

template <typename T>
void
free_array (Pre *p, T *a, size_t n)
{
  vexl_free (p->mm, a, n * sizeof (T));
}

// Gives an empty stack room for n elements.
template <typename T>
void
reserve (Pre *p, VexlStack<T> &s, size_t n)
{
  if (!n)
    return;
  s.start = s.top = (T *) vexl_malloc (p->mm, n * sizeof (T));
  s.end = s.start + n;
}

inline LitID *
lits_of (Pre *p, uint32_t c)
{
  return p->arena.start + p->clauses.start[c].start;
}

inline PreClause &
clause (Pre *p, uint32_t c)
{
  return p->clauses.start[c];
}

// Whether clause c is live and holds lit (occurrence lists may hold stale entries).
bool clause_has (Pre *p, uint32_t c, LitID lit);

// Drops the stale entries of a literal's occurrence list.
void compact_occs (Pre *p, LitID lit);

inline void
next_stamp (Pre *p)
{
  if (++p->stamp_now == 0)
    {
      std::memset (p->stamp, 0, 2 * (size_t) p->cap_vars * sizeof (uint32_t));
      p->stamp_now = 1;
    }
}

// Records how a removed variable of the outermost block gets its value back.
void record_outer_step (Pre *p, VarID v, LitID lit, bool fixed);

// Records a step for the certificate ("--cert" only): its kind, variable, literal and slots.
void record_step (Pre *p, VexlReconstructKind kind, VarID v, LitID lit, const LitID *lits,
                  uint32_t n);
// The slots of the step recorded last grow by one literal.
void record_step_lit (Pre *p, LitID lit);

// Removes a clause (lazily from the occurrence lists, at once from the counts).
void remove_clause (Pre *p, uint32_t c);

// Fixes a literal true and queues it for propagation; a clash makes the formula false.
void assign (Pre *p, LitID lit);

// Universal reduction of a changed clause, then the empty and unit clause checks.
void reduce_and_check (Pre *p, uint32_t c);

// Removes one literal from a live clause.
void remove_lit (Pre *p, uint32_t c, LitID lit);

// Adds a clause free of duplicates and tautologies; returns its index.
uint32_t add_clause_from (Pre *p, const LitID *lits, uint32_t n);

// Technique entry points, each in the file of its technique.
void propagate (Pre *p);
void units_and_pure (Pre *p);
void equivalences (Pre *p);
void expand (Pre *p);

} // namespace vexl_pre

#endif
