// Certificates of answers: the and-inverter graph the parts build functions in (structural
// hashing, constant folding), its AIGER writer, the record of a handle with "--cert", and
// vexl_write_certificate, which runs the parts in order and writes the declared variables'
// functions.
#include <cstdio>
#include <cstring>

#include "vexl_cert.h"
#include "vexl_error.h"
#include "vexl_external.h"
#include "vexl_incremental.h"
#include "vexl_preprocess.h"
#include "vexl_types.h"

// A node is two words: the children of a gate (larger literal first), or for an input
// VEXL_AIG_INPUT_MARK and its variable; node 0 is the constant.
#define VEXL_AIG_INPUT_MARK 0xffffffffu
// Per variable: its literal (input or function), or unset.
#define VEXL_AIG_UNSET 0xffffffffu

// Functions are built bottom-up as literals of one append-only node array, where a hash table
// finds an existing gate before a new one is made. Because children exist before their gate, the
// writer can mark the cone in one downward sweep and number it in one upward sweep.
// vexl_cert_begin_solve notes what a solve was, and vexl_write_certificate later reads those notes
// to refuse or to choose the parts that fill the graph. Variables must be declared before they are
// read or given a function. Refusals are settled before the first byte goes to the output.
enum VexlAigKind : uint8_t
{
  VEXL_AIG_UNDECLARED = 0,
  VEXL_AIG_INPUT_VAR = 1,
  VEXL_AIG_CERTIFIED_VAR = 2
};

struct VexlAig
{
  VexlQuantifierType certified;
  // Node g is at words 2 * g and 2 * g + 1. Nodes are not removed or reordered, so a literal stays
  // valid while the graph lives.
  VexlStack<uint32_t> nodes; // two words per node
  // Open addressing over gate nodes: node index, 0 = empty slot (node 0 is never a gate).
  uint32_t *table;
  // The power of two lets size - 1 serve as the mask for probing.
  uint32_t table_size; // a power of two
  // Counts gates; inputs and the constant are not in the table.
  uint32_t table_count;
  // Per variable id below var_size.
  VexlAigLit *var_lit;
  uint8_t *var_kind;
  uint32_t var_size;
};

namespace
{

// The result depends on the order of a and b, so lookups and rehashing both pass the larger
// literal first. The high half of the product is taken because it depends on the bits of both
// words.
uint32_t
hash_pair (uint32_t a, uint32_t b)
{
  uint64_t h = (((uint64_t) a << 32) | b) * 0x9e3779b97f4a7c15ull;
  return (uint32_t) (h >> 32);
}

uint32_t
num_nodes (const VexlAig *aig)
{
  return (uint32_t) (vexl_stack_count (aig->nodes) / 2);
}

// Doubles until var fits: from size 4, variable 9 gives 16. Both arrays share var_size, so they
// must grow together.
void
grow_vars (VexlMemMan *mm, VexlAig *aig, VarID var)
{
  if (var < aig->var_size)
    return;
  uint32_t new_size = aig->var_size ? aig->var_size : 1;
  while (new_size <= var)
    new_size *= 2;
  aig->var_lit = (VexlAigLit *) vexl_realloc (mm, aig->var_lit, aig->var_size * sizeof (VexlAigLit),
                                              new_size * sizeof (VexlAigLit));
  aig->var_kind = (uint8_t *) vexl_realloc (mm, aig->var_kind, aig->var_size, new_size);
  for (uint32_t i = aig->var_size; i < new_size; i++)
    {
      aig->var_lit[i] = VEXL_AIG_UNSET;
      aig->var_kind[i] = VEXL_AIG_UNDECLARED;
    }
  aig->var_size = new_size;
}

// Entries are distinct gates, so moving them needs a free slot but no comparison. The table starts
// with 1024 slots, and table_count stays as it is.
void
grow_table (VexlMemMan *mm, VexlAig *aig)
{
  uint32_t old_size = aig->table_size;
  uint32_t *old = aig->table;
  uint32_t new_size = old_size ? 2 * old_size : 1024;
  aig->table = (uint32_t *) vexl_malloc (mm, new_size * sizeof (uint32_t));
  std::memset (aig->table, 0, new_size * sizeof (uint32_t));
  aig->table_size = new_size;
  uint32_t mask = new_size - 1;
  const uint32_t *n = aig->nodes.start;
  for (uint32_t i = 0; i < old_size; i++)
    {
      uint32_t g = old[i];
      if (!g)
        continue;
      uint32_t h = hash_pair (n[2 * g], n[2 * g + 1]) & mask;
      while (aig->table[h])
        h = (h + 1) & mask;
      aig->table[h] = g;
    }
  vexl_free (mm, old, old_size * sizeof (uint32_t));
}

// The limit keeps 2 * index + 1 below 0xffffffff, so no literal can be mistaken for VEXL_AIG_UNSET
// or the input mark. A push may move the array, so pointers taken from nodes.start before this
// call must not be used after it.
uint32_t
new_node (VexlMemMan *mm, VexlAig *aig, uint32_t w0, uint32_t w1)
{
  uint32_t index = num_nodes (aig);
  VEXL_ABORT_MEM_IF (index >= 0x7fffffffu, "vexl_aig_and", "certificate graph too large!");
  vexl_stack_push (mm, aig->nodes, w0);
  vexl_stack_push (mm, aig->nodes, w1);
  return index;
}

// Output through one buffer: large certificates are millions of short lines.
struct Writer
{
  FILE *out;
  size_t pos;
  char buf[1 << 16];
};

void
flush (Writer &w)
{
  std::fwrite (w.buf, 1, w.pos, w.out);
  w.pos = 0;
}

// Flushes before storing, so there is always room for c; the last partial buffer needs an explicit
// flush.
inline void
put_char (Writer &w, char c)
{
  if (w.pos == sizeof w.buf)
    flush (w);
  w.buf[w.pos++] = c;
}

void
put_text (Writer &w, const char *text)
{
  while (*text)
    put_char (w, *text++);
}

// Digits come out lowest first and are written backwards. Ten places hold the largest value,
// 4294967295, and the do loop prints 0 as one digit.
void
put_uint (Writer &w, uint32_t n)
{
  char digits[10];
  int k = 0;
  do
    {
      digits[k++] = (char) ('0' + n % 10);
      n /= 10;
    }
  while (n);
  while (k)
    put_char (w, digits[--k]);
}

// A number in the binary AIGER's seven-bit groups.
void
put_delta (Writer &w, uint32_t n)
{
  // Low groups go first, with the top bit set on all but the last: 300 becomes the bytes 172 and
  // 2.
  while (n >= 128)
    {
      put_char (w, (char) ((n & 127) | 128));
      n >>= 7;
    }
  put_char (w, (char) n);
}

} // namespace

// The constant must be the first node, as literals 0 and 1 rely on index 0. The table is made here
// because vexl_aig_and masks with its size.
VexlAig *
vexl_aig_create (VexlMemMan *mm, VexlQuantifierType certified, VarID num_vars)
{
  VexlAig *aig = (VexlAig *) vexl_malloc (mm, sizeof (VexlAig));
  std::memset (aig, 0, sizeof (VexlAig));
  aig->certified = certified;
  new_node (mm, aig, 0, 0); // the constant
  grow_table (mm, aig);
  grow_vars (mm, aig, num_vars);
  return aig;
}

// vexl_free is given the sizes, so these must be the current ones. Null is accepted.
void
vexl_aig_delete (VexlMemMan *mm, VexlAig *aig)
{
  if (!aig)
    return;
  vexl_stack_delete (mm, aig->nodes);
  vexl_free (mm, aig->table, aig->table_size * sizeof (uint32_t));
  vexl_free (mm, aig->var_lit, aig->var_size * sizeof (VexlAigLit));
  vexl_free (mm, aig->var_kind, aig->var_size);
  vexl_free (mm, aig, sizeof (VexlAig));
}

VexlQuantifierType
vexl_aig_certified (const VexlAig *aig)
{
  return aig->certified;
}

size_t
vexl_aig_num_nodes (const VexlAig *aig)
{
  return num_nodes (aig);
}

VexlAigLit
vexl_aig_and (VexlMemMan *mm, VexlAig *aig, VexlAigLit a, VexlAigLit b)
{
  // With the larger literal in front, a constant operand ends up in b: for 1 and 7, b is 1 and the
  // result is 7. It also makes both argument orders find the same gate.
  if (a < b)
    {
      VexlAigLit t = a;
      a = b;
      b = t;
    }
  if (b == VEXL_AIG_FALSE)
    return VEXL_AIG_FALSE;
  if (b == VEXL_AIG_TRUE)
    return a;
  if (a == b)
    return a;
  if (a == vexl_aig_not (b))
    return VEXL_AIG_FALSE;
  // Keeps the table at most half full, so probing meets an empty slot. It has to come before the
  // probe, because growing would make h stale.
  if (2 * (aig->table_count + 1) > aig->table_size)
    grow_table (mm, aig);
  uint32_t mask = aig->table_size - 1;
  uint32_t h = hash_pair (a, b) & mask;
  for (;; h = (h + 1) & mask)
    {
      uint32_t g = aig->table[h];
      if (!g)
        break;
      const uint32_t *n = aig->nodes.start + 2 * g;
      if (n[0] == a && n[1] == b)
        return 2 * g;
    }
  uint32_t g = new_node (mm, aig, a, b);
  // h is the empty slot where the probe ended; new_node may move the nodes but leaves the table
  // alone.
  aig->table[h] = g;
  aig->table_count++;
  return 2 * g;
}

// De Morgan's rule; complements are a bit of the literal and cost no node.
VexlAigLit
vexl_aig_or (VexlMemMan *mm, VexlAig *aig, VexlAigLit a, VexlAigLit b)
{
  return vexl_aig_not (vexl_aig_and (mm, aig, vexl_aig_not (a), vexl_aig_not (b)));
}

// The shortcuts cover constant branches and branches equal to c or its complement, each with at
// most one new gate; the general case needs up to three.
VexlAigLit
vexl_aig_ite (VexlMemMan *mm, VexlAig *aig, VexlAigLit c, VexlAigLit t, VexlAigLit e)
{
  if (c == VEXL_AIG_TRUE || t == e)
    return t;
  if (c == VEXL_AIG_FALSE)
    return e;
  if (t == VEXL_AIG_TRUE || t == c)
    return vexl_aig_or (mm, aig, c, e);
  if (t == VEXL_AIG_FALSE || t == vexl_aig_not (c))
    return vexl_aig_and (mm, aig, vexl_aig_not (c), e);
  if (e == VEXL_AIG_TRUE || e == vexl_aig_not (c))
    return vexl_aig_or (mm, aig, vexl_aig_not (c), t);
  if (e == VEXL_AIG_FALSE || e == c)
    return vexl_aig_and (mm, aig, c, t);
  VexlAigLit then_part = vexl_aig_and (mm, aig, c, t);
  VexlAigLit else_part = vexl_aig_and (mm, aig, vexl_aig_not (c), e);
  return vexl_aig_or (mm, aig, then_part, else_part);
}

VexlAigLit
vexl_aig_xor (VexlMemMan *mm, VexlAig *aig, VexlAigLit a, VexlAigLit b)
{
  return vexl_aig_ite (mm, aig, a, vexl_aig_not (b), b);
}

// Declaring again with the same type changes nothing; the other type is fatal, since a variable
// cannot be both input and output.
void
vexl_aig_declare (VexlMemMan *mm, VexlAig *aig, VarID var, VexlQuantifierType qtype)
{
  grow_vars (mm, aig, var);
  uint8_t kind = qtype == aig->certified ? VEXL_AIG_CERTIFIED_VAR : VEXL_AIG_INPUT_VAR;
  VEXL_ABORT_LIB_IF (aig->var_kind[var] && aig->var_kind[var] != kind, "vexl_aig_declare",
                     "variable declared with both types!");
  aig->var_kind[var] = kind;
}

int
vexl_aig_is_declared (const VexlAig *aig, VarID var)
{
  return var < aig->var_size && aig->var_kind[var] != VEXL_AIG_UNDECLARED;
}

// A certified variable yields its function as it is now. Gates built from it keep that literal, so
// setting the function later does not change them; hence functions are set before they are read.
VexlAigLit
vexl_aig_var (VexlMemMan *mm, VexlAig *aig, VarID var)
{
  VEXL_ABORT_LIB_IF (!vexl_aig_is_declared (aig, var), "vexl_aig_var",
                     "variable not declared to the certificate graph!");
  VexlAigLit lit = aig->var_lit[var];
  if (aig->var_kind[var] == VEXL_AIG_CERTIFIED_VAR)
    return lit == VEXL_AIG_UNSET ? VEXL_AIG_FALSE : lit;
  if (lit == VEXL_AIG_UNSET)
    {
      lit = 2 * new_node (mm, aig, VEXL_AIG_INPUT_MARK, var);
      aig->var_lit[var] = lit;
    }
  return lit;
}

VexlAigLit
vexl_aig_lit (VexlMemMan *mm, VexlAig *aig, LitID lit)
{
  VexlAigLit v = vexl_aig_var (mm, aig, vexl_lit2varid (lit));
  return lit < 0 ? vexl_aig_not (v) : v;
}

// An empty list gives true.
VexlAigLit
vexl_aig_all_false (VexlMemMan *mm, VexlAig *aig, const LitID *lits, uint32_t n)
{
  VexlAigLit acc = VEXL_AIG_TRUE;
  for (uint32_t i = 0; i < n; i++)
    acc = vexl_aig_and (mm, aig, acc, vexl_aig_not (vexl_aig_lit (mm, aig, lits[i])));
  return acc;
}

// An undeclared variable fails here too, as its kind is not the certified one. Replacing a
// function affects later reads only.
void
vexl_aig_set_function (VexlMemMan *mm, VexlAig *aig, VarID var, VexlAigLit f)
{
  grow_vars (mm, aig, var);
  VEXL_ABORT_LIB_IF (aig->var_kind[var] != VEXL_AIG_CERTIFIED_VAR, "vexl_aig_set_function",
                     "function for a variable of the other type!");
  aig->var_lit[var] = f;
}

int
vexl_aig_has_function (const VexlAig *aig, VarID var)
{
  return var < aig->var_size && aig->var_kind[var] == VEXL_AIG_CERTIFIED_VAR
         && aig->var_lit[var] != VEXL_AIG_UNSET;
}

// Runs in passes over the graph: number the listed inputs, mark the cone, number its gates, then
// print. In number, 0 means outside the cone, 1 marked but not yet numbered, and an even value
// from 2 up is the final AIGER literal. No node may be added meanwhile, since n and nodes are
// taken once.
void
vexl_aig_write (VexlMemMan *mm, VexlAig *aig, const VarID *vars, size_t num_vars,
                const VexlQuantifierType *qtypes, int binary, const char *comment, FILE *out)
{
  // Inputs and outputs in variable order: the callers' list need not be sorted.
  VarID max_var = 0;
  for (size_t i = 0; i < num_vars; i++)
    if (vars[i] > max_var)
      max_var = vars[i];
  grow_vars (mm, aig, max_var);
  // -1: not listed; else the position of vars[i] with that id.
  int64_t *slot = (int64_t *) vexl_malloc (mm, ((size_t) max_var + 1) * sizeof (int64_t));
  for (VarID v = 0; v <= max_var; v++)
    slot[v] = -1;
  // For an id listed twice the later position wins. Id 0 would be ignored, as the loops below
  // start at 1.
  for (size_t i = 0; i < num_vars; i++)
    slot[vars[i]] = (int64_t) i;

  uint32_t n = num_nodes (aig);
  // The AIGER literal of each node once numbered (0 = not in the cone).
  uint32_t *number = (uint32_t *) vexl_malloc (mm, (size_t) n * sizeof (uint32_t));
  std::memset (number, 0, (size_t) n * sizeof (uint32_t));
  const uint32_t *nodes = aig->nodes.start;
  uint32_t num_inputs = 0;
  uint32_t num_outputs = 0;
  for (VarID v = 1; v <= max_var; v++)
    {
      if (slot[v] < 0)
        continue;
      if (qtypes[slot[v]] == aig->certified)
        {
          num_outputs++;
          VexlAigLit f = v < aig->var_size && aig->var_kind[v] == VEXL_AIG_CERTIFIED_VAR
                             && aig->var_lit[v] != VEXL_AIG_UNSET
                           ? aig->var_lit[v]
                           : VEXL_AIG_FALSE;
          // A function may be a plain input that already has its number, which the mark 1 must not
          // overwrite.
          if (!number[f >> 1])
            number[f >> 1] = 1;
        }
      else
        {
          num_inputs++;
          VexlAigLit lit = v < aig->var_size && aig->var_kind[v] == VEXL_AIG_INPUT_VAR
                             ? aig->var_lit[v]
                             : VEXL_AIG_UNSET;
          // The third listed input gets 6, even when earlier ones were never read and have no
          // node; it also replaces a mark left by an output.
          if (lit != VEXL_AIG_UNSET)
            number[lit >> 1] = 2 * num_inputs;
        }
    }
  // The cone: nodes are made after their children, so one sweep downwards marks it.
  uint32_t num_ands = 0;
  for (uint32_t g = n; g-- > 1;)
    {
      if (!number[g] || nodes[2 * g] == VEXL_AIG_INPUT_MARK)
        continue;
      // Children have smaller indices, so the sweep still reaches those marked here.
      for (int side = 0; side < 2; side++)
        if (!number[nodes[2 * g + side] >> 1])
          number[nodes[2 * g + side] >> 1] = 1;
      num_ands++;
    }
  // An input node in the cone must be a listed input (numbered above, so even and non-zero).
  for (uint32_t g = 1; g < n; g++)
    if (number[g] == 1 && nodes[2 * g] == VEXL_AIG_INPUT_MARK)
      VEXL_ABORT_LIB ("vexl_write_certificate", "a function reads a variable that is no input!");
  // An output that is constant may have marked node 0; resetting it makes literals 0 and 1 print
  // as 0 and 1.
  number[0] = 0;
  // Gates follow the inputs: with 3 inputs the first gate is 8. Numbering upwards gives each gate
  // a larger literal than its children, which the binary differences need.
  uint32_t next = 2 * (num_inputs + 1);
  for (uint32_t g = 1; g < n; g++)
    if (number[g] == 1 && nodes[2 * g] != VEXL_AIG_INPUT_MARK)
      {
        number[g] = next;
        next += 2;
      }
  auto aiger = [&] (VexlAigLit lit) { return number[lit >> 1] | (lit & 1); };

  Writer *w = (Writer *) vexl_malloc (mm, sizeof (Writer));
  w->out = out;
  put_text (*w, binary ? "aig " : "aag ");
  // The first header number is the highest variable index, inputs plus gates, since there are no
  // latches: 3 inputs, 1 output and 2 gates give "5 3 0 1 2".
  put_uint (*w, num_inputs + num_ands);
  put_char (*w, ' ');
  put_uint (*w, num_inputs);
  put_text (*w, " 0 ");
  put_uint (*w, num_outputs);
  put_char (*w, ' ');
  put_uint (*w, num_ands);
  put_char (*w, '\n');
  // The binary format leaves out the input lines, as its inputs are implied by their count.
  if (!binary)
    for (uint32_t k = 1; k <= num_inputs; k++)
      {
        put_uint (*w, 2 * k);
        put_char (*w, '\n');
      }
  for (VarID v = 1; v <= max_var; v++)
    if (slot[v] >= 0 && qtypes[slot[v]] == aig->certified)
      {
        VexlAigLit f = vexl_aig_has_function (aig, v) ? aig->var_lit[v] : VEXL_AIG_FALSE;
        put_uint (*w, aiger (f));
        put_char (*w, '\n');
      }
  for (uint32_t g = 1; g < n; g++)
    {
      // A number below the first gate literal means the node is outside the cone.
      if (nodes[2 * g] == VEXL_AIG_INPUT_MARK || number[g] < 2 * (num_inputs + 1))
        continue;
      uint32_t lhs = number[g];
      uint32_t r0 = aiger (nodes[2 * g]);
      uint32_t r1 = aiger (nodes[2 * g + 1]);
      // Node order and AIGER order can differ: if variable 5 was read before variable 2, its node
      // is older but its number is larger. Without the swap r0 - r1 would wrap around.
      if (r0 < r1)
        {
          uint32_t t = r0;
          r0 = r1;
          r1 = t;
        }
      if (binary)
        {
          // For the gate 8 = 5 AND 2 this writes 3 and 3.
          put_delta (*w, lhs - r0);
          put_delta (*w, r0 - r1);
        }
      else
        {
          put_uint (*w, lhs);
          put_char (*w, ' ');
          put_uint (*w, r0);
          put_char (*w, ' ');
          put_uint (*w, r1);
          put_char (*w, '\n');
        }
    }
  // The symbols: "i<k> <var>" and "o<k> <var>".
  for (int outputs = 0; outputs < 2; outputs++)
    {
      // Positions restart for outputs and follow the same ascending order in which inputs were
      // numbered and outputs printed, so each symbol names the right line.
      uint32_t k = 0;
      for (VarID v = 1; v <= max_var; v++)
        if (slot[v] >= 0 && (qtypes[slot[v]] == aig->certified) == (outputs == 1))
          {
            put_char (*w, outputs ? 'o' : 'i');
            put_uint (*w, k++);
            put_char (*w, ' ');
            put_uint (*w, v);
            put_char (*w, '\n');
          }
    }
  if (comment)
    {
      put_text (*w, "c\n");
      put_text (*w, comment);
      // The test for an empty text comes first, as the length minus one would wrap.
      if (*comment && comment[std::strlen (comment) - 1] != '\n')
        put_char (*w, '\n');
    }
  flush (*w);
  vexl_free (mm, w, sizeof (Writer));
  vexl_free (mm, number, (size_t) n * sizeof (uint32_t));
  vexl_free (mm, slot, ((size_t) max_var + 1) * sizeof (int64_t));
}

/* ------------------------------------------------------------------------------------------
 * The record of a handle with "--cert", and the certificate of the last answer.
 * ---------------------------------------------------------------------------------------- */

void
vexl_cert_begin_solve (Vexl *vexl)
{
  // Options may change between the solve and the writing, so the values of this solve are copied.
  // The kept text of a second solve belongs to the earlier answer and is dropped.
  VexlCert *cert = vexl->cert;
  cert->last_engine = vexl->options.engine;
  cert->last_assumptions = !vexl_stack_empty (vexl->inc.assumptions);
  cert->last_preprocessed = vexl->options.preprocess != 0;
  vexl_stack_reset (cert->again);
  vexl_cert_search_begin_solve (vexl);
}

// The search's part hangs on the record and goes first. Clearing the pointer makes a second call
// harmless and turns vexl_steps_recorded off unless tracing is on.
void
vexl_cert_release (Vexl *vexl)
{
  VexlCert *cert = vexl->cert;
  if (!cert)
    return;
  vexl_cert_search_release (vexl->mem, cert->search);
  vexl_stack_delete (vexl->mem, cert->again);
  vexl_free (vexl->mem, cert, sizeof (VexlCert));
  vexl->cert = nullptr;
}

namespace
{

// The graph of a certificate with every variable up to max_var declared with its declared
// type (those of clauses only and of no clause nor scope as outermost existentials), and the
// variables of the working prefix beyond.
VexlAig *
new_graph (Vexl *vexl, VexlQuantifierType certified, VarID max_var)
{
  VexlMemMan *mm = vexl->mem;
  VexlAig *aig = vexl_aig_create (mm, certified, max_var);
  for (VarID id = 1; id <= max_var; id++)
    {
      VexlQuantifierType type = vexl_get_var_qtype (vexl, id);
      if (type == VEXL_QTYPE_UNDEF)
        type = VEXL_QTYPE_EXISTS;
      vexl_aig_declare (mm, aig, id, type);
    }
  const VexlFormula *f = &vexl->formula;
  // Variables already declared are skipped, so the type given above stands and a differing scope
  // type cannot cause the fatal mismatch.
  for (VarID id = 1; id < f->size_vars; id++)
    if (f->vars[id].id && f->vars[id].scope && !vexl_aig_is_declared (aig, id))
      vexl_aig_declare (mm, aig, id, f->vars[id].scope->type);
  return aig;
}

// The record is tested before its fields are read. The engine comes from the record rather than
// the options, which may have changed since, and its refusal goes before that of preprocessing.
const char *
refusal (Vexl *vexl)
{
  const VexlCert *cert = vexl->cert;
  if (!vexl->options.cert || !cert)
    return "no certificate: '--cert' was not configured before the first solve";
  if (vexl->result != VEXL_RESULT_SAT && vexl->result != VEXL_RESULT_UNSAT)
    return "no certificate: the last solve gave no answer";
  if (cert->last_assumptions)
    return "no certificate under assumptions: the answer holds for the assumed values only";
  const char *part = cert->last_engine == VEXL_ENGINE_ABSTRACTION
                       ? vexl_cert_abstraction_refusal (vexl)
                       : vexl_cert_search_refusal (vexl);
  if (part)
    return part;
  if (cert->last_preprocessed)
    return vexl_cert_preprocess_refusal (vexl);
  return nullptr;
}

} // namespace

// Returns null once the certificate is written, else the reason, with nothing put into out.
const char *
vexl_write_certificate (Vexl *vexl, FILE *out)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_write_certificate", "'vexl' is null!");
  VEXL_ABORT_LIB_IF (!out, "vexl_write_certificate", "'out' is null!");
  if (const char *reason = refusal (vexl))
    return reason;
  VexlMemMan *mm = vexl->mem;
  bool sat = vexl->result == VEXL_RESULT_SAT;
  VexlQuantifierType certified = sat ? VEXL_QTYPE_EXISTS : VEXL_QTYPE_FORALL;
  // Every variable up to the largest declared one or the count given to vexl_adjust_vars (a
  // QDIMACS header's), with its declared type; those of clauses only and those of no clause
  // nor scope are outermost existentials.
  // (While a preprocessed formula stands in, the copies of expansion are no variables of it.)
  VarID max_var = vexl_external_given_max_var (vexl);
  if (vexl->formula.adjusted_vars > max_var)
    max_var = vexl->formula.adjusted_vars;
  VexlAig *aig = new_graph (vexl, certified, max_var);
  // Two parallel lists; a missing type becomes existential exactly as in new_graph, so the writer
  // and the graph agree on which variables are inputs.
  VexlStack<VarID> vars = {};
  VexlStack<VexlQuantifierType> qtypes = {};
  for (VarID id = 1; id <= max_var; id++)
    {
      VexlQuantifierType type = vexl_get_var_qtype (vexl, id);
      if (type == VEXL_QTYPE_UNDEF)
        type = VEXL_QTYPE_EXISTS;
      vexl_stack_push (mm, vars, id);
      vexl_stack_push (mm, qtypes, type);
    }

  VexlCert *cert = vexl->cert;
  // Both are answers of the parts called below, so leftovers of an earlier write must be cleared
  // first.
  cert->late_refusal = nullptr;
  cert->solve_again = false;
  if (cert->last_engine == VEXL_ENGINE_ABSTRACTION)
    vexl_cert_abstraction_functions (vexl, aig);
  else
    vexl_cert_search_functions (vexl, aig);
  if (cert->solve_again)
    {
      // The search's functions need not hold: the certificate of a solve under prefix order
      // (the same for every later write until the next solve) stands for them.
      vexl_aig_delete (mm, aig);
      aig = new_graph (vexl, certified, max_var);
      // A kept text is reused, so a repeated write does not solve again.
      if (vexl_stack_empty (cert->again))
        cert->late_refusal = vexl_cert_solve_given (
          vexl, "--dep-man=simple", cert->again,
          "no certificate: the proof reduces by the dependency scheme where the functions cannot "
          "follow it, and the solve under prefix order that gives them had no answer");
      if (!cert->late_refusal)
        vexl_cert_read_kept (vexl, aig, cert->again.start);
    }
  else if (!cert->late_refusal)
    vexl_cert_preprocess_functions (vexl, aig);
  // Tested after the parts have run, since any of them may have set it; the unfinished graph is
  // discarded.
  if (cert->late_refusal)
    {
      vexl_stack_delete (mm, vars);
      vexl_stack_delete (mm, qtypes);
      vexl_aig_delete (mm, aig);
      return cert->late_refusal;
    }

  const char *comment = sat ? "Skolem functions of the existential variables, written by morvane\n"
                            : "Herbrand functions of the universal variables, written by morvane\n";
  vexl_aig_write (mm, aig, vars.start, vexl_stack_count (vars), qtypes.start,
                  vexl->options.cert == VEXL_CERT_AIG, comment, out);
  vexl_stack_delete (mm, vars);
  vexl_stack_delete (mm, qtypes);
  vexl_aig_delete (mm, aig);
  return nullptr;
}
