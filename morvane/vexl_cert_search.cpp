// Certificates of the search's answers. While "--cert" is on, every step a Q-resolution trace
// would hold is kept in memory (the clause and cube steps with their antecedents, numbered by
// the constraint ids the trace would give them); after a true or false answer, Skolem or
// Herbrand functions are drawn from the steps that lead to the empty cube or clause.
//
// Each type reduction that removes a variable v from a constraint C, leaving C', is an entry
// of v: "when C' is falsified (clause) / satisfied (cube), v takes the value that keeps the
// removed literal so". v's function is the decision list of its entries in step order, the
// first whose condition holds deciding, false when none does. A long-distance resolvent that
// holds v in both signs gives v a function of the pivot (the value the antecedent on the
// pivot's side needs), which a later reduction of v gives as its value and a condition compares
// v with. Conditions read only the literals of C' quantified before v: with reductions by the
// prefix order these are all of C'; a reduction that only the dependency scheme allows leaves
// inner ones out.
#include <algorithm>
#include <cstring>

#include "vexl_cert.h"
#include "vexl_error.h"
#include "vexl_types.h"

namespace
{

// A step in the words: its number of literals, flags, the two antecedents (0 = none), then
// the literals.
enum StepWord
{
  STEP_NUM_LITS = 0,
  STEP_FLAGS = 1,
  STEP_ANTE1 = 2,
  STEP_ANTE2 = 3,
  STEP_LITS = 4
};
const uint32_t STEP_CUBE = 1;

const VexlAigLit NONE = 0xffffffffu;
// The chain of a step with entries before its first condition is built.
const uint32_t CHAIN_PENDING = 0xfffffffeu;

} // namespace

struct VexlCertSearch
{
  VexlStack<uint32_t> words;     // the steps, one after the other
  VexlStack<uint64_t> offset_of; // per constraint id: 1 + the offset of its step, 0 = none
  ConstraintID root;             // the empty constraint of the last answer, 0 = none
  bool root_cube;
  bool missed;                   // clauses were added before recording began
  bool underived;                // a solve learnt constraints without derivations
};

/* ------------------------------------------------------------------------------------------
 * Recording.
 * ---------------------------------------------------------------------------------------- */

void
vexl_cert_enable (Vexl *vexl)
{
  if (vexl->cert)
    return;
  VexlMemMan *mm = vexl->mem;
  VexlCert *cert = (VexlCert *) vexl_malloc (mm, sizeof (VexlCert));
  std::memset (cert, 0, sizeof (VexlCert));
  VexlCertSearch *search = (VexlCertSearch *) vexl_malloc (mm, sizeof (VexlCertSearch));
  std::memset (search, 0, sizeof (VexlCertSearch));
  // Steps of clauses that came before are unknown.
  search->missed = vexl->constraint_id_counter > 0;
  cert->search = search;
  vexl->cert = cert;
}

void
vexl_cert_search_begin_solve (Vexl *vexl)
{
  VexlCertSearch *s = vexl->cert->search;
  s->root = 0;
  // Predicted constraints have no steps, and they may outlive the solve.
  if (vexl->options.qpup_skip_res)
    s->underived = true;
}

static void
record (Vexl *vexl, ConstraintID id, const LitID *lits1, uint32_t n1, const LitID *lits2,
        uint32_t n2, ConstraintID ante1, ConstraintID ante2, bool cube)
{
  VexlMemMan *mm = vexl->mem;
  VexlCertSearch *s = vexl->cert->search;
  VexlStack<uint64_t> &map = s->offset_of;
  while (vexl_stack_count (map) <= id)
    vexl_stack_push (mm, map, (uint64_t) 0);
  map.start[id] = 1 + vexl_stack_count (s->words);
  VexlStack<uint32_t> &w = s->words;
  uint32_t n = n1 + n2;
  size_t count = vexl_stack_count (w), need = count + STEP_LITS + n;
  if (vexl_stack_size (w) < need)
    {
      size_t size = vexl_stack_size (w);
      size_t new_size = 2 * size > need ? 2 * size : need;
      w.start = (uint32_t *) vexl_realloc (mm, w.start, size * sizeof (uint32_t),
                                           new_size * sizeof (uint32_t));
      w.top = w.start + count;
      w.end = w.start + new_size;
    }
  uint32_t *p = w.top;
  p[STEP_NUM_LITS] = n;
  p[STEP_FLAGS] = cube ? STEP_CUBE : 0;
  p[STEP_ANTE1] = ante1;
  p[STEP_ANTE2] = ante2;
  p += STEP_LITS;
  for (uint32_t i = 0; i < n1; i++)
    *p++ = (uint32_t) lits1[i];
  for (uint32_t i = 0; i < n2; i++)
    *p++ = (uint32_t) lits2[i];
  w.top = p;
}

void
vexl_cert_record_step (Vexl *vexl, ConstraintID id, const LitID *lits, uint32_t n,
                       ConstraintID ante1, ConstraintID ante2, bool cube)
{
  record (vexl, id, lits, n, nullptr, 0, ante1, ante2, cube);
}

void
vexl_cert_record_cover (Vexl *vexl, ConstraintID id, const LitID *lits1, uint32_t n1,
                        const LitID *lits2, uint32_t n2)
{
  record (vexl, id, lits1, n1, lits2, n2, 0, 0, true);
}

void
vexl_cert_note_empty (Vexl *vexl, ConstraintID id, bool cube)
{
  VexlCertSearch *s = vexl->cert->search;
  s->root = id;
  s->root_cube = cube;
}

void
vexl_cert_search_release (VexlMemMan *mm, VexlCertSearch *search)
{
  if (!search)
    return;
  vexl_stack_delete (mm, search->words);
  vexl_stack_delete (mm, search->offset_of);
  vexl_free (mm, search, sizeof (VexlCertSearch));
}

const char *
vexl_cert_search_refusal (Vexl *vexl)
{
  const VexlCertSearch *s = vexl->cert->search;
  if (s->missed)
    return "no certificate: clauses were added before '--cert' was configured";
  if (s->underived)
    return "no certificate with '--qpup-skip-res': its learnt constraints have no derivation";
  bool sat = vexl->result == VEXL_RESULT_SAT;
  if (!s->root || s->root_cube != sat)
    return sat ? "no certificate: the true answer was found without cube learning ('--no-sdcl')"
               : "no certificate: the false answer was found without clause learning ('--no-cdcl')";
  return nullptr;
}

/* ------------------------------------------------------------------------------------------
 * Extraction.
 * ---------------------------------------------------------------------------------------- */

namespace
{

// Per-variable scratch with stamps: loading a constraint costs its length only.
struct VarTable
{
  uint32_t *stamp;
  uint8_t *signs; // 1 positive, 2 negative
  VexlAigLit *mu; // merge function, NONE when not merged
  uint32_t cur;
  uint32_t size;
};

void
table_init (VexlMemMan *mm, VarTable &t, uint32_t size)
{
  t.size = size;
  t.cur = 0;
  t.stamp = (uint32_t *) vexl_malloc (mm, size * sizeof (uint32_t));
  t.signs = (uint8_t *) vexl_malloc (mm, size);
  t.mu = (VexlAigLit *) vexl_malloc (mm, size * sizeof (VexlAigLit));
}

void
table_release (VexlMemMan *mm, VarTable &t)
{
  vexl_free (mm, t.stamp, t.size * sizeof (uint32_t));
  vexl_free (mm, t.signs, t.size);
  vexl_free (mm, t.mu, t.size * sizeof (VexlAigLit));
}

inline void
table_clear (VarTable &t)
{
  t.cur++;
}

inline uint8_t
table_get (const VarTable &t, VarID v)
{
  return t.stamp[v] == t.cur ? t.signs[v] : 0;
}

inline VexlAigLit
table_merge (const VarTable &t, VarID v)
{
  return t.stamp[v] == t.cur ? t.mu[v] : NONE;
}

inline void
table_add (VarTable &t, LitID lit)
{
  VarID v = vexl_lit2varid (lit);
  if (t.stamp[v] != t.cur)
    {
      t.stamp[v] = t.cur;
      t.signs[v] = 0;
      t.mu[v] = NONE;
    }
  t.signs[v] |= lit > 0 ? 1 : 2;
}

struct ChainLit
{
  LitID lit;
  VexlAigLit mu; // merge function of a merged variable (listed once, positive), else NONE
  Nesting level;
};

struct Entry
{
  VarID var;
  uint32_t step; // cone index
  VexlAigLit value;
};

struct MergedVar
{
  VarID var;
  VexlAigLit mu;
};

// Per cone step.
struct ConeStep
{
  const uint32_t *step;
  uint32_t merged_start;
  uint32_t merged_end;
  uint32_t chain_start; // chain of a step with entries, else both NONE
  uint32_t chain_end;
  uint32_t chain_cursor;
  VexlAigLit chain_node;
};

struct Extractor
{
  Vexl *vexl;
  VexlMemMan *mm;
  VexlAig *aig;
  VexlCertSearch *rec;
  bool cubes;
  VexlQuantifierType cert_type;
  uint32_t num_vars; // table size
  VarTable ta, tb, tr, ts;
  VexlStack<ConeStep> cone;
  VexlStack<MergedVar> merged;
  VexlStack<ChainLit> chain;
  VexlStack<Entry> entries;
  VexlStack<LitID> rlits;
  uint32_t *cone_of; // per id up to the root: 1 + its cone index, 0 = not in the cone
};

inline const uint32_t *
step_of (const VexlCertSearch *rec, ConstraintID id)
{
  if (id >= vexl_stack_count (rec->offset_of) || !rec->offset_of.start[id])
    VEXL_ABORT_LIB ("vexl_write_certificate", "a step of the answer's proof was not recorded!");
  return rec->words.start + rec->offset_of.start[id] - 1;
}

inline const LitID *
lits_of (const uint32_t *step)
{
  return (const LitID *) (step + STEP_LITS);
}

// A variable of the proof that is no longer in the working formula occurs only in an original
// clause as one of the trailing universal literals its reduction removed (the clean-up then
// dropped it): it counts as quantified after every other, with its declared type.
inline const VexlVar *
working_var (const Extractor &x, VarID v)
{
  const VexlFormula &f = x.vexl->formula;
  if (v >= f.size_vars || !f.vars[v].id || !f.vars[v].scope)
    return nullptr;
  return f.vars + v;
}

inline Nesting
level_of (const Extractor &x, VarID v)
{
  const VexlVar *var = working_var (x, v);
  return var ? var->scope->nesting : UINT32_MAX;
}

inline bool
certified (const Extractor &x, VarID v)
{
  const VexlVar *var = working_var (x, v);
  VexlQuantifierType type = var ? var->scope->type : vexl_get_var_qtype (x.vexl, v);
  return type == x.cert_type;
}

// The literal that holds when lit is falsified (clauses) or satisfied (cubes).
inline LitID
goal (const Extractor &x, LitID lit)
{
  return x.cubes ? lit : -lit;
}

// The value v needs in the constraint loaded in t (a constant or its merge function), NONE if
// v is not in it.
inline VexlAigLit
need (const Extractor &x, const VarTable &t, VarID v)
{
  uint8_t s = table_get (t, v);
  if (s == 3)
    return table_merge (t, v);
  if (s == 0)
    return NONE;
  LitID lit = s == 1 ? (LitID) v : -(LitID) v;
  return goal (x, lit) > 0 ? VEXL_AIG_TRUE : VEXL_AIG_FALSE;
}

void
load (Extractor &x, VarTable &t, uint32_t ci)
{
  const ConeStep &cs = x.cone.start[ci];
  table_clear (t);
  const LitID *lits = lits_of (cs.step);
  for (uint32_t i = 0; i < cs.step[STEP_NUM_LITS]; i++)
    table_add (t, lits[i]);
  for (uint32_t k = cs.merged_start; k < cs.merged_end; k++)
    t.mu[x.merged.start[k].var] = x.merged.start[k].mu;
}

// The cone index of the step with the given id.
inline uint32_t
cone_index (const Extractor &x, ConstraintID id)
{
  return x.cone_of[id] - 1;
}

// Walks one step of the cone: the constraint before reduction from its antecedents (with the
// merge functions of a long-distance resolvent), then entries for the variables reduction
// removed. Returns false (with the reason in *error) on a step the extraction cannot follow.
bool
walk_step (Extractor &x, uint32_t ci, const char **error)
{
  ConeStep &cs = x.cone.start[ci];
  const uint32_t *s = cs.step;
  cs.merged_start = cs.merged_end = (uint32_t) vexl_stack_count (x.merged);
  cs.chain_start = cs.chain_end = cs.chain_cursor = NONE;
  cs.chain_node = VEXL_AIG_TRUE;
  if (!s[STEP_ANTE1])
    return true;
  vexl_stack_reset (x.rlits);
  table_clear (x.tr);
  if (!s[STEP_ANTE2])
    {
      uint32_t a = cone_index (x, s[STEP_ANTE1]);
      load (x, x.tr, a);
      const uint32_t *as = x.cone.start[a].step;
      for (uint32_t i = 0; i < as[STEP_NUM_LITS]; i++)
        vexl_stack_push (x.mm, x.rlits, lits_of (as)[i]);
    }
  else
    {
      uint32_t a = cone_index (x, s[STEP_ANTE1]);
      uint32_t b = cone_index (x, s[STEP_ANTE2]);
      load (x, x.ta, a);
      load (x, x.tb, b);
      const uint32_t *as = x.cone.start[a].step, *bs = x.cone.start[b].step;
      const LitID *al = lits_of (as), *bl = lits_of (bs);
      VarID pivot = 0;
      for (uint32_t i = 0; i < as[STEP_NUM_LITS]; i++)
        {
          VarID v = vexl_lit2varid (al[i]);
          if (certified (x, v))
            continue;
          uint8_t p = table_get (x.ta, v), q = table_get (x.tb, v);
          if ((p == 1 && q == 2) || (p == 2 && q == 1))
            pivot = v;
        }
      if (!pivot)
        {
          *error = "a resolution step of the proof has no pivot";
          return false;
        }
      // The antecedent whose pivot literal holds when the pivot is true is the one walked
      // into then.
      LitID pivot_lit = table_get (x.ta, pivot) == 1 ? (LitID) pivot : -(LitID) pivot;
      bool a_on_true = goal (x, pivot_lit) > 0;
      for (uint32_t i = 0; i < as[STEP_NUM_LITS]; i++)
        if (vexl_lit2varid (al[i]) != pivot)
          {
            vexl_stack_push (x.mm, x.rlits, al[i]);
            table_add (x.tr, al[i]);
          }
      for (uint32_t i = 0; i < bs[STEP_NUM_LITS]; i++)
        {
          LitID lit = bl[i];
          if (vexl_lit2varid (lit) == pivot)
            continue;
          if (!(table_get (x.tr, vexl_lit2varid (lit)) & (lit > 0 ? 1 : 2)))
            vexl_stack_push (x.mm, x.rlits, lit);
          table_add (x.tr, lit);
        }
      VexlAigLit pivot_node = vexl_aig_var (x.mm, x.aig, pivot);
      for (LitID *p = x.rlits.start; p < x.rlits.top; p++)
        {
          VarID v = vexl_lit2varid (*p);
          if (!certified (x, v) || table_get (x.tr, v) != 3 || table_merge (x.tr, v) != NONE)
            continue;
          VexlAigLit na = need (x, x.ta, v), nb = need (x, x.tb, v);
          if (na == NONE)
            na = nb;
          if (nb == NONE)
            nb = na;
          VexlAigLit on_true = a_on_true ? na : nb, on_false = a_on_true ? nb : na;
          x.tr.mu[v] = vexl_aig_ite (x.mm, x.aig, pivot_node, on_true, on_false);
        }
    }
  // Compare with the step itself: kept variables carry their merge functions on, removed ones
  // get entries.
  table_clear (x.ts);
  const LitID *sl = lits_of (s);
  uint32_t n = s[STEP_NUM_LITS];
  for (uint32_t i = 0; i < n; i++)
    table_add (x.ts, sl[i]);
  size_t first_entry = vexl_stack_count (x.entries);
  for (LitID *p = x.rlits.start; p < x.rlits.top; p++)
    {
      LitID lit = *p;
      VarID v = vexl_lit2varid (lit);
      uint8_t r = table_get (x.tr, v), k = table_get (x.ts, v);
      if (r == 3 && lit < 0)
        continue; // a merged variable once
      if (k == r)
        {
          if (r == 3)
            {
              MergedVar m = { v, table_merge (x.tr, v) };
              vexl_stack_push (x.mm, x.merged, m);
            }
          continue;
        }
      if (k != 0)
        {
          *error = "a step of the proof drops one sign of a merged variable";
          return false;
        }
      Entry e = { v, ci, need (x, x.tr, v) };
      vexl_stack_push (x.mm, x.entries, e);
    }
  cs.merged_end = (uint32_t) vexl_stack_count (x.merged);
  if (vexl_stack_count (x.entries) == first_entry)
    return true;
  // Its condition is built when an entry first needs it.
  cs.chain_start = CHAIN_PENDING;
  return true;
}

// The step's literals by level (merged ones once, with their functions), for conditions built
// prefix by prefix; ordered by level, then literal, so that steps over the same literals build
// the same gates.
void
build_chain (Extractor &x, ConeStep &cs)
{
  const LitID *sl = lits_of (cs.step);
  uint32_t n = cs.step[STEP_NUM_LITS];
  table_clear (x.ts);
  for (uint32_t i = 0; i < n; i++)
    table_add (x.ts, sl[i]);
  cs.chain_start = cs.chain_cursor = (uint32_t) vexl_stack_count (x.chain);
  for (uint32_t i = 0; i < n; i++)
    {
      LitID lit = sl[i];
      VarID v = vexl_lit2varid (lit);
      ChainLit c = { lit, NONE, level_of (x, v) };
      if (table_get (x.ts, v) == 3)
        {
          if (lit < 0)
            continue;
          for (uint32_t k = cs.merged_start; k < cs.merged_end; k++)
            if (x.merged.start[k].var == v)
              c.mu = x.merged.start[k].mu;
        }
      vexl_stack_push (x.mm, x.chain, c);
    }
  cs.chain_end = (uint32_t) vexl_stack_count (x.chain);
  auto before = [] (const ChainLit &a, const ChainLit &b) { return a.level < b.level; };
  // The search keeps most constraints in this order already.
  ChainLit *first = x.chain.start + cs.chain_start, *last = x.chain.start + cs.chain_end;
  if (!std::is_sorted (first, last, before))
    std::stable_sort (first, last, before);
}

// The condition of a cone step for a variable at level L: its literals before L hold.
VexlAigLit
condition (Extractor &x, uint32_t ci, Nesting level)
{
  ConeStep &cs = x.cone.start[ci];
  if (cs.chain_start == CHAIN_PENDING)
    build_chain (x, cs);
  while (cs.chain_cursor < cs.chain_end && x.chain.start[cs.chain_cursor].level < level)
    {
      const ChainLit &c = x.chain.start[cs.chain_cursor];
      VexlAigLit v = vexl_aig_var (x.mm, x.aig, vexl_lit2varid (c.lit));
      VexlAigLit holds;
      if (c.mu != NONE)
        holds = vexl_aig_not (vexl_aig_xor (x.mm, x.aig, v, c.mu));
      else
        holds = goal (x, c.lit) > 0 ? v : vexl_aig_not (v);
      cs.chain_node = vexl_aig_and (x.mm, x.aig, cs.chain_node, holds);
      cs.chain_cursor++;
    }
  return cs.chain_node;
}

} // namespace

void
vexl_cert_search_functions (Vexl *vexl, VexlAig *aig)
{
  Extractor x = {};
  x.vexl = vexl;
  x.mm = vexl->mem;
  x.aig = aig;
  x.rec = vexl->cert->search;
  x.cubes = x.rec->root_cube;
  x.cert_type = x.cubes ? VEXL_QTYPE_EXISTS : VEXL_QTYPE_FORALL;
  VexlMemMan *mm = x.mm;
  ConstraintID root = x.rec->root;

  // The cone of the empty constraint, by a sweep down the ids (antecedents have smaller ids),
  // then numbered in id order.
  x.cone_of = (uint32_t *) vexl_malloc (mm, ((size_t) root + 1) * sizeof (uint32_t));
  x.cone_of[root] = 1;
  for (ConstraintID id = root; id > 0; id--)
    {
      if (!x.cone_of[id])
        continue;
      const uint32_t *s = step_of (x.rec, id);
      for (int k = STEP_ANTE1; k <= STEP_ANTE2; k++)
        {
          VEXL_ABORT_LIB_IF (s[k] >= id, "vexl_write_certificate",
                             "an antecedent of the proof comes after its step!");
          if (s[k])
            x.cone_of[s[k]] = 1;
        }
    }
  for (ConstraintID id = 1; id <= root; id++)
    if (x.cone_of[id])
      {
        ConeStep cs = {};
        cs.step = step_of (x.rec, id);
        vexl_stack_push (mm, x.cone, cs);
        x.cone_of[id] = (uint32_t) vexl_stack_count (x.cone);
      }

  x.num_vars = vexl->formula.size_vars;
  table_init (mm, x.ta, x.num_vars);
  table_init (mm, x.tb, x.num_vars);
  table_init (mm, x.tr, x.num_vars);
  table_init (mm, x.ts, x.num_vars);
  const char *error = nullptr;
  uint32_t num_cone = (uint32_t) vexl_stack_count (x.cone);
  for (uint32_t ci = 0; ci < num_cone && !error; ci++)
    walk_step (x, ci, &error);
  if (error)
    VEXL_ABORT_LIB ("vexl_write_certificate", error);

  // Entries bucketed by variable, keeping step order; variables by level so that a function
  // is set before a later one's conditions read it.
  size_t num_entries = vexl_stack_count (x.entries);
  size_t bucket_bytes = ((size_t) x.num_vars + 1) * sizeof (uint32_t);
  uint32_t *bucket = (uint32_t *) vexl_malloc (mm, bucket_bytes);
  for (const Entry *e = x.entries.start; e < x.entries.top; e++)
    bucket[e->var + 1]++;
  VexlStack<VarID> order = {};
  for (VarID v = 1; v < x.num_vars; v++)
    if (bucket[v + 1])
      vexl_stack_push (mm, order, v);
  for (VarID v = 1; v < x.num_vars; v++)
    bucket[v + 1] += bucket[v];
  Entry *by_var = (Entry *) vexl_malloc (mm, num_entries * sizeof (Entry));
  for (const Entry *e = x.entries.start; e < x.entries.top; e++)
    by_var[bucket[e->var]++] = *e;
  // Now bucket[v] is the end of v's entries, bucket[v - 1] their start.
  std::stable_sort (order.start, order.top, [&x] (VarID a, VarID b) {
    return level_of (x, a) < level_of (x, b);
  });
  for (const VarID *p = order.start; p < order.top; p++)
    {
      VarID v = *p;
      Nesting level = level_of (x, v);
      VexlAigLit acc = VEXL_AIG_FALSE;
      for (uint32_t k = bucket[v]; k-- > bucket[v - 1];)
        {
          // The same value either way: the condition's gates are not built for it.
          if (by_var[k].value == acc)
            continue;
          acc = vexl_aig_ite (mm, aig, condition (x, by_var[k].step, level), by_var[k].value, acc);
        }
      vexl_aig_set_function (mm, aig, v, acc);
    }
  vexl_free (mm, by_var, num_entries * sizeof (Entry));
  vexl_free (mm, bucket, bucket_bytes);
  vexl_stack_delete (mm, order);

  table_release (mm, x.ta);
  table_release (mm, x.tb);
  table_release (mm, x.tr);
  table_release (mm, x.ts);
  vexl_stack_delete (mm, x.cone);
  vexl_stack_delete (mm, x.merged);
  vexl_stack_delete (mm, x.chain);
  vexl_stack_delete (mm, x.entries);
  vexl_stack_delete (mm, x.rlits);
  vexl_free (mm, x.cone_of, ((size_t) root + 1) * sizeof (uint32_t));
}
