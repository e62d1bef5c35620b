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
// inner ones out, and such functions need not hold: the certificate then comes from a second
// solve of the formula as given under prefix order (vexl_cert_resolve.cpp).
#include <algorithm>
#include <cstring>

#include "vexl_cert.h"
#include "vexl_error.h"
#include "vexl_types.h"

namespace
{

// A step in the bytes, each number in seven-bit groups (least significant first, bit 128 on
// all but the last): its number of literals, flags, the two antecedents (0 = none), then the
// literals as 2 * variable + sign, as a binary trace holds them.
const uint32_t STEP_CUBE = 1;
// The longest step head: four numbers of at most five bytes.
const size_t STEP_HEAD_MAX = 20;

const VexlAigLit NONE = 0xffffffffu;
// The chain of a step with entries before its first condition is built.
const uint32_t CHAIN_PENDING = 0xfffffffeu;

} // namespace

struct VexlCertSearch
{
  VexlStack<uint8_t> bytes;      // the steps, one after the other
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

static inline uint8_t *
put_number (uint8_t *p, uint32_t n)
{
  while (n >= 128)
    {
      *p++ = (uint8_t) ((n & 127) | 128);
      n >>= 7;
    }
  *p++ = (uint8_t) n;
  return p;
}

static inline uint32_t
lit_code (LitID lit)
{
  return 2 * vexl_lit2varid (lit) + (lit < 0 ? 1u : 0u);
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
  VexlStack<uint8_t> &b = s->bytes;
  map.start[id] = 1 + vexl_stack_count (b);
  uint32_t n = n1 + n2;
  size_t count = vexl_stack_count (b), need = count + STEP_HEAD_MAX + 5 * (size_t) n;
  if (vexl_stack_size (b) < need)
    {
      size_t size = vexl_stack_size (b);
      size_t new_size = 2 * size > need ? 2 * size : need;
      b.start = (uint8_t *) vexl_realloc (mm, b.start, size, new_size);
      b.top = b.start + count;
      b.end = b.start + new_size;
    }
  uint8_t *p = b.top;
  p = put_number (p, n);
  p = put_number (p, cube ? STEP_CUBE : 0);
  p = put_number (p, ante1);
  p = put_number (p, ante2);
  for (uint32_t i = 0; i < n1; i++)
    p = put_number (p, lit_code (lits1[i]));
  for (uint32_t i = 0; i < n2; i++)
    p = put_number (p, lit_code (lits2[i]));
  b.top = p;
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
  vexl_stack_delete (mm, search->bytes);
  vexl_stack_delete (mm, search->offset_of);
  vexl_free (mm, search, sizeof (VexlCertSearch));
}

const char *
vexl_cert_search_refusal (Vexl *vexl)
{
  const VexlCertSearch *s = vexl->cert->search;
  bool sat = vexl->result == VEXL_RESULT_SAT;
  // A cube proof reads no clause step: its initial cubes come from cover sets.
  if (s->missed && !sat)
    return "no certificate for a false answer: clauses were added before '--cert' was "
           "configured";
  if (s->underived)
    return "no certificate with '--qpup-skip-res': its learnt constraints have no derivation";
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

// A recorded step's head, and where its literals start.
struct StepView
{
  uint32_t num_lits;
  uint32_t flags;
  ConstraintID ante1;
  ConstraintID ante2;
  const uint8_t *lits;
};

// Per cone step, in id order: its merged variables start where the previous step's end.
struct ConeStep
{
  ConstraintID id;
  uint32_t merged_start;
  uint32_t chain; // NONE without entries, CHAIN_PENDING until built, else its index
};

// The condition chain of a step with entries: its literals by level, how far the condition
// reads them, and the condition so far. A step whose recorded literals are in level order
// and hold no merged variable (the common case) is read in place: 'bytes' is the position of
// the next literal in the recording, 'left' how many follow. Otherwise its literals are
// copied into the chain literals, sorted, from 'start' to 'end'.
struct Chain
{
  uint64_t bytes;
  uint32_t left;
  uint32_t start;
  uint32_t end;
  uint32_t cursor;
  VexlAigLit node;
  bool in_place;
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
  VexlStack<Chain> chains;
  VexlStack<MergedVar> merged;
  VexlStack<ChainLit> chain;
  VexlStack<ChainLit> chain_merge; // the work area of sort_by_level
  VexlStack<Entry> entries;
  VexlStack<LitID> rlits;
  VexlStack<LitID> la, lb, ls; // decoded literals of the antecedents and of the step
  uint32_t *cone_of; // per id up to the root: 1 + its cone index, 0 = not in the cone
  bool dependency_reduction; // a step of the cone reduces what prefix order keeps
  Nesting *levels;           // per variable: its scope's nesting (innermost when dropped)
  uint8_t *certified;        // per variable: of the certified type
};

inline const uint8_t *
get_number (const uint8_t *p, uint32_t *n)
{
  uint32_t x = 0;
  for (int shift = 0;; shift += 7)
    {
      uint8_t b = *p++;
      x |= (uint32_t) (b & 127) << shift;
      if (!(b & 128))
        break;
    }
  *n = x;
  return p;
}

StepView
step_of (const VexlCertSearch *rec, ConstraintID id)
{
  if (id >= vexl_stack_count (rec->offset_of) || !rec->offset_of.start[id])
    VEXL_ABORT_LIB ("vexl_write_certificate", "a step of the answer's proof was not recorded!");
  const uint8_t *p = rec->bytes.start + rec->offset_of.start[id] - 1;
  StepView v;
  p = get_number (p, &v.num_lits);
  p = get_number (p, &v.flags);
  p = get_number (p, &v.ante1);
  p = get_number (p, &v.ante2);
  v.lits = p;
  return v;
}

// The step's literals into 'out'.
void
decode_lits (VexlMemMan *mm, const StepView &v, VexlStack<LitID> &out)
{
  vexl_stack_reset (out);
  const uint8_t *p = v.lits;
  for (uint32_t i = 0; i < v.num_lits; i++)
    {
      uint32_t code;
      p = get_number (p, &code);
      LitID lit = (LitID) (code >> 1);
      vexl_stack_push (mm, out, code & 1 ? -lit : lit);
    }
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

// Per variable, read once from the working formula into compact arrays (the extraction reads
// them for every literal).
void
load_prefix (Extractor &x)
{
  x.levels = (Nesting *) vexl_malloc (x.mm, x.num_vars * sizeof (Nesting));
  x.certified = (uint8_t *) vexl_malloc (x.mm, x.num_vars);
  for (VarID v = 1; v < x.num_vars; v++)
    {
      const VexlVar *var = working_var (x, v);
      x.levels[v] = var ? var->scope->nesting : UINT32_MAX;
      VexlQuantifierType type = var ? var->scope->type : vexl_get_var_qtype (x.vexl, v);
      x.certified[v] = type == x.cert_type;
    }
}

inline Nesting
level_of (const Extractor &x, VarID v)
{
  return x.levels[v];
}

inline bool
certified (const Extractor &x, VarID v)
{
  return x.certified[v];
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

// The end of a walked cone step's merged variables.
inline uint32_t
merged_end (const Extractor &x, uint32_t ci)
{
  if (ci + 1 < vexl_stack_count (x.cone))
    return x.cone.start[ci + 1].merged_start;
  return (uint32_t) vexl_stack_count (x.merged);
}

// Decodes the literals of a cone step into 'lits' and loads them (with its merge functions)
// into t.
void
load (Extractor &x, VarTable &t, uint32_t ci, VexlStack<LitID> &lits)
{
  decode_lits (x.mm, step_of (x.rec, x.cone.start[ci].id), lits);
  table_clear (t);
  for (const LitID *p = lits.start; p < lits.top; p++)
    table_add (t, *p);
  for (uint32_t k = x.cone.start[ci].merged_start, e = merged_end (x, ci); k < e; k++)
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
  const StepView s = step_of (x.rec, cs.id);
  cs.merged_start = (uint32_t) vexl_stack_count (x.merged);
  cs.chain = NONE;
  if (!s.ante1)
    return true;
  vexl_stack_reset (x.rlits);
  table_clear (x.tr);
  if (!s.ante2)
    {
      load (x, x.tr, cone_index (x, s.ante1), x.la);
      for (const LitID *p = x.la.start; p < x.la.top; p++)
        vexl_stack_push (x.mm, x.rlits, *p);
    }
  else
    {
      load (x, x.ta, cone_index (x, s.ante1), x.la);
      load (x, x.tb, cone_index (x, s.ante2), x.lb);
      const LitID *al = x.la.start, *bl = x.lb.start;
      uint32_t na = (uint32_t) vexl_stack_count (x.la), nb = (uint32_t) vexl_stack_count (x.lb);
      VarID pivot = 0;
      for (uint32_t i = 0; i < na; i++)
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
      for (uint32_t i = 0; i < na; i++)
        if (vexl_lit2varid (al[i]) != pivot)
          {
            vexl_stack_push (x.mm, x.rlits, al[i]);
            table_add (x.tr, al[i]);
          }
      for (uint32_t i = 0; i < nb; i++)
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
  decode_lits (x.mm, s, x.ls);
  const LitID *sl = x.ls.start;
  uint32_t n = s.num_lits;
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
  if (vexl_stack_count (x.entries) == first_entry)
    return true;
  // A reduction that only the dependency scheme allows keeps a literal quantified at or after
  // a removed variable; the condition leaves it out, and such functions need not hold.
  Nesting min_removed = UINT32_MAX, max_kept = 0;
  for (const Entry *e = x.entries.start + first_entry; e < x.entries.top; e++)
    if (level_of (x, e->var) < min_removed)
      min_removed = level_of (x, e->var);
  for (uint32_t i = 0; i < n; i++)
    if (level_of (x, vexl_lit2varid (sl[i])) > max_kept)
      max_kept = level_of (x, vexl_lit2varid (sl[i]));
  if (n && max_kept >= min_removed)
    x.dependency_reduction = true;
  // Its condition is built when an entry first needs it.
  x.cone.start[ci].chain = CHAIN_PENDING;
  return true;
}

// Orders the literals of x.chain from 'first' to 'last' by level, keeping the order of those of
// one level (a merge sort through a work area of the extraction, no allocation of its own).
void
sort_by_level (Extractor &x, uint32_t first, uint32_t last)
{
  uint32_t n = last - first;
  if (n < 2)
    return;
  vexl_stack_reset (x.chain_merge);
  for (uint32_t i = 0; i < n; i++)
    vexl_stack_push (x.mm, x.chain_merge, x.chain.start[first + i]);
  ChainLit *from = x.chain_merge.start;
  ChainLit *to = x.chain.start + first;
  for (uint32_t width = 1; width < n; width *= 2)
    {
      for (uint32_t lo = 0; lo < n; lo += 2 * width)
        {
          uint32_t mid = lo + width < n ? lo + width : n;
          uint32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
          uint32_t a = lo;
          uint32_t b = mid;
          uint32_t w = lo;
          while (a < mid && b < hi)
            to[w++] = from[b].level < from[a].level ? from[b++] : from[a++];
          while (a < mid)
            to[w++] = from[a++];
          while (b < hi)
            to[w++] = from[b++];
        }
      ChainLit *t = from;
      from = to;
      to = t;
    }
  if (from != x.chain.start + first)
    for (uint32_t i = 0; i < n; i++)
      x.chain.start[first + i] = from[i];
}

// The step's literals by level (merged ones once, with their functions), for conditions built
// prefix by prefix; ordered by level, then literal, so that steps over the same literals build
// the same gates.
void
build_chain (Extractor &x, uint32_t ci)
{
  const StepView s = step_of (x.rec, x.cone.start[ci].id);
  decode_lits (x.mm, s, x.ls);
  const LitID *sl = x.ls.start;
  uint32_t n = s.num_lits;
  uint32_t merged_start = x.cone.start[ci].merged_start, merged_stop = merged_end (x, ci);
  Chain ch = {};
  ch.node = VEXL_AIG_TRUE;
  bool sorted = true;
  for (uint32_t i = 1; i < n && sorted; i++)
    sorted = level_of (x, vexl_lit2varid (sl[i - 1])) <= level_of (x, vexl_lit2varid (sl[i]));
  if (sorted && merged_start == merged_stop)
    {
      ch.in_place = true;
      ch.bytes = (uint64_t) (s.lits - x.rec->bytes.start);
      ch.left = n;
    }
  else
    {
      ch.start = ch.cursor = (uint32_t) vexl_stack_count (x.chain);
      table_clear (x.ts);
      for (uint32_t i = 0; i < n; i++)
        table_add (x.ts, sl[i]);
      for (uint32_t i = 0; i < n; i++)
        {
          LitID lit = sl[i];
          VarID v = vexl_lit2varid (lit);
          ChainLit c = { lit, NONE, level_of (x, v) };
          if (table_get (x.ts, v) == 3)
            {
              if (lit < 0)
                continue;
              for (uint32_t k = merged_start; k < merged_stop; k++)
                if (x.merged.start[k].var == v)
                  c.mu = x.merged.start[k].mu;
            }
          vexl_stack_push (x.mm, x.chain, c);
        }
      ch.end = (uint32_t) vexl_stack_count (x.chain);
      sort_by_level (x, ch.start, ch.end);
    }
  x.cone.start[ci].chain = (uint32_t) vexl_stack_count (x.chains);
  vexl_stack_push (x.mm, x.chains, ch);
}

// One more literal of a condition: lit holds (or, for a merged variable, equals its
// function).
inline void
condition_and (Extractor &x, Chain &cs, LitID lit, VexlAigLit mu)
{
  VexlAigLit v = vexl_aig_var (x.mm, x.aig, vexl_lit2varid (lit));
  VexlAigLit holds;
  if (mu != NONE)
    holds = vexl_aig_not (vexl_aig_xor (x.mm, x.aig, v, mu));
  else
    holds = goal (x, lit) > 0 ? v : vexl_aig_not (v);
  cs.node = vexl_aig_and (x.mm, x.aig, cs.node, holds);
}

// The condition of a cone step for a variable at level L: its literals before L hold.
VexlAigLit
condition (Extractor &x, uint32_t ci, Nesting level)
{
  if (x.cone.start[ci].chain == CHAIN_PENDING)
    build_chain (x, ci);
  Chain &cs = x.chains.start[x.cone.start[ci].chain];
  if (cs.in_place)
    while (cs.left)
      {
        uint32_t code;
        const uint8_t *p = x.rec->bytes.start + cs.bytes;
        const uint8_t *next = get_number (p, &code);
        LitID lit = code & 1 ? -(LitID) (code >> 1) : (LitID) (code >> 1);
        if (level_of (x, code >> 1) >= level)
          break;
        condition_and (x, cs, lit, NONE);
        cs.bytes += (uint64_t) (next - p);
        cs.left--;
      }
  else
    while (cs.cursor < cs.end && x.chain.start[cs.cursor].level < level)
      {
        const ChainLit &c = x.chain.start[cs.cursor];
        condition_and (x, cs, c.lit, c.mu);
        cs.cursor++;
      }
  return cs.node;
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
      StepView s = step_of (x.rec, id);
      ConstraintID antes[2] = { s.ante1, s.ante2 };
      for (ConstraintID a : antes)
        {
          VEXL_ABORT_LIB_IF (a >= id, "vexl_write_certificate",
                             "an antecedent of the proof comes after its step!");
          if (a)
            x.cone_of[a] = 1;
        }
    }
  for (ConstraintID id = 1; id <= root; id++)
    if (x.cone_of[id])
      {
        ConeStep cs = { id, 0, NONE };
        vexl_stack_push (mm, x.cone, cs);
        x.cone_of[id] = (uint32_t) vexl_stack_count (x.cone);
      }

  x.num_vars = vexl->formula.size_vars;
  load_prefix (x);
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
  // By level, and by variable within a level (the order they were pushed in).
  std::sort (order.start, order.top, [&x] (VarID a, VarID b) {
    Nesting la = level_of (x, a);
    Nesting lb = level_of (x, b);
    return la < lb || (la == lb && a < b);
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
  vexl_stack_delete (mm, x.chains);
  vexl_stack_delete (mm, x.merged);
  vexl_stack_delete (mm, x.chain);
  vexl_stack_delete (mm, x.chain_merge);
  vexl_stack_delete (mm, x.entries);
  vexl_stack_delete (mm, x.rlits);
  vexl_stack_delete (mm, x.la);
  vexl_stack_delete (mm, x.lb);
  vexl_stack_delete (mm, x.ls);
  vexl_free (mm, x.cone_of, ((size_t) root + 1) * sizeof (uint32_t));
  vexl_free (mm, x.levels, x.num_vars * sizeof (Nesting));
  vexl_free (mm, x.certified, x.num_vars);
  if (x.dependency_reduction)
    vexl->cert->solve_again = true;
}

bool
vexl_cert_unreduced_clause (Vexl *vexl, ConstraintID id, VexlStack<LitID> &out)
{
  const VexlCertSearch *rec = vexl->cert ? vexl->cert->search : nullptr;
  if (!rec || id >= vexl_stack_count (rec->offset_of) || !rec->offset_of.start[id])
    return false;
  StepView v = step_of (rec, id);
  if (!v.ante1 || v.ante2 || v.ante1 >= vexl_stack_count (rec->offset_of)
      || !rec->offset_of.start[v.ante1])
    return false;
  decode_lits (vexl->mem, step_of (rec, v.ante1), out);
  return true;
}
