// The library's circuit reader: reads QCIR-G14 piece by piece from the client's source, checks
// all of it (a fault is an error the client reads, never the end of the process), and gives
// its prenex CNF translation to a handle or to the client (scopes, then clauses). The
// translation keeps the circuit's sharing (one variable per reachable gate), drops the gates
// that the output does not reach, and writes for each gate only the implications its
// occurrences need. The morvane program and the Python module both read circuits here.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "vexl.h"
#include "vexl_error.h"

namespace
{

/* ------------------------------------------------------------------------------------------
 * Growable arrays through the reader's memory manager.
 * ---------------------------------------------------------------------------------------- */

template <typename T> struct Array
{
  T *data;
  size_t size, cap;
};

template <typename T>
void
reserve (VexlMemMan *mm, Array<T> &a, size_t need)
{
  if (need <= a.cap)
    return;
  size_t cap = a.cap ? a.cap : 16;
  while (cap < need)
    cap *= 2;
  a.data = (T *) vexl_realloc (mm, a.data, a.cap * sizeof (T), cap * sizeof (T));
  a.cap = cap;
}

template <typename T>
inline void
push (VexlMemMan *mm, Array<T> &a, T value)
{
  if (a.size == a.cap)
    reserve (mm, a, a.size + 1);
  a.data[a.size++] = value;
}

template <typename T>
void
release (VexlMemMan *mm, Array<T> &a)
{
  if (a.data)
    vexl_free (mm, a.data, a.cap * sizeof (T));
  a.data = nullptr;
  a.size = a.cap = 0;
}

/* ------------------------------------------------------------------------------------------
 * Records.
 * ---------------------------------------------------------------------------------------- */

// What a name is. A name that so far only the output statement names is NAMED: a gate defined
// later may take it. A name read by a gate before any definition is READ: no gate may take it
// later, and unless a block declared it, it is undefined.
enum SymKind : uint8_t
{
  SYM_NAMED,
  SYM_QUANT,
  SYM_READ,
  SYM_GATE
};

// The polarities a gate or input occurs in, seen from the output.
enum : uint8_t
{
  POL_POS = 1,
  POL_NEG = 2,
  POL_BOTH = 3
};

enum GateKind : uint8_t
{
  GATE_AND,
  GATE_OR,
  GATE_XOR,
  GATE_ITE
};

struct Sym
{
  uint32_t name;   // first byte in the name bytes
  uint32_t len;    // number of bytes
  uint32_t hash;   // of the bytes, for growing the table
  uint32_t number; // the value of a numeric name (digits, no leading zero, below 2^31), else 0
  uint32_t def;    // SYM_GATE: the gate's index; SYM_QUANT: its block's index; SYM_READ: the
                   // input line of its first reading
  VarID var;       // the variable in the translation, 0 for none
  uint8_t kind;
  uint8_t pol;
};

struct Gate
{
  uint32_t sym;
  uint32_t first; // first literal in args
  uint32_t num;
  uint8_t kind;
};

// A block of the prefix as written, blocks of one type in a row merged; free blocks come
// first and have their own type.
enum BlockType : uint8_t
{
  BLOCK_FREE,
  BLOCK_EXISTS,
  BLOCK_FORALL
};

struct Block
{
  uint8_t type;
  uint32_t first; // first entry in qvars
  uint32_t num;
};

// A literal of the circuit: +(sym + 1) or -(sym + 1).
typedef int32_t CirLit;

inline uint32_t
lit_sym (CirLit lit)
{
  return (uint32_t) (lit < 0 ? -lit : lit) - 1;
}

} // namespace

// Where a reading is: nothing read yet, a circuit read and checked, its translation given,
// or a fault found.
enum QcirState : uint8_t
{
  QCIR_NEW,
  QCIR_READ,
  QCIR_TRANSLATED,
  QCIR_FAULT
};

struct VexlQcir
{
  VexlMemMan *mm;
  uint8_t state;            // a QcirState
  VarID max_var;            // of the translation, once read
  uint64_t num_clauses;     // of the translation, once read
  uint32_t error_line;      // QCIR_FAULT: the input line of the fault
  char error[160];          // QCIR_FAULT: what is wrong there
  Array<char> names;        // every name's bytes, one after the other
  Array<Sym> syms;          // in order of first appearance
  Array<uint32_t> table;    // open addressing: sym index + 1, 0 for an empty slot
  Array<Gate> gates;        // in order of definition
  Array<CirLit> args;       // the gates' literals
  Array<Block> blocks;      // the prefix
  Array<uint32_t> qvars;    // the blocks' symbols
  Array<uint32_t> var2sym;  // for each variable of the translation its input's symbol
  CirLit output;            // 0 until the output statement
  uint32_t output_line;
};

namespace
{

/* ------------------------------------------------------------------------------------------
 * Names: one hash table from the bytes of a name to its symbol. A name is written to the end
 * of the name bytes as it is read and stays there only when it is new, so that reading a
 * name allocates nothing unless the name is new.
 * ---------------------------------------------------------------------------------------- */

inline uint32_t
hash_step (uint32_t h, unsigned char c)
{
  return (h ^ c) * 16777619u;
}

const uint32_t hash_start = 2166136261u;

void
grow_table (VexlQcir *q)
{
  size_t cap = q->table.cap ? q->table.cap * 2 : 1024;
  release (q->mm, q->table);
  reserve (q->mm, q->table, cap);
  std::memset (q->table.data, 0, cap * sizeof (uint32_t));
  q->table.size = 0;
  size_t mask = cap - 1;
  for (uint32_t i = 0; i < q->syms.size; i++)
    {
      size_t slot = q->syms.data[i].hash & mask;
      while (q->table.data[slot])
        slot = (slot + 1) & mask;
      q->table.data[slot] = i + 1;
      q->table.size++;
    }
}

// The symbol of the name whose len bytes end the name bytes; a new name gets a new symbol of
// kind SYM_NAMED and keeps its bytes, a known one gives them back. created tells which.
struct Scanner;
[[noreturn]] void report_error (Scanner &s, uint32_t line, const char *what, const char *name,
                                uint32_t name_len);
uint32_t scanner_line (const Scanner &s);

uint32_t
intern (Scanner &scanner, VexlQcir *q, uint32_t start, uint32_t len, uint32_t hash,
        uint32_t number, bool *created)
{
  if (2 * (q->table.size + 1) > q->table.cap)
    grow_table (q);
  size_t mask = q->table.cap - 1, slot = hash & mask;
  const char *bytes = q->names.data + start;
  while (uint32_t entry = q->table.data[slot])
    {
      const Sym &s = q->syms.data[entry - 1];
      if (s.hash == hash && s.len == len && !std::memcmp (q->names.data + s.name, bytes, len))
        {
          q->names.size = start;
          *created = false;
          return entry - 1;
        }
      slot = (slot + 1) & mask;
    }
  if (q->syms.size >= INT32_MAX - 1)
    report_error (scanner, scanner_line (scanner), "too many names in the circuit", nullptr, 0);
  Sym s = { start, len, hash, number, 0, 0, SYM_NAMED, 0 };
  push (q->mm, q->syms, s);
  q->table.data[slot] = (uint32_t) q->syms.size;
  q->table.size++;
  *created = true;
  return (uint32_t) q->syms.size - 1;
}

/* ------------------------------------------------------------------------------------------
 * Scanner.
 * ---------------------------------------------------------------------------------------- */

struct Scanner
{
  const unsigned char *pos, *end; // the rest of the current piece
  VexlQcirRead read;              // gives the next piece
  void *read_state;
  bool done;                      // the source gave its last piece
  VexlQcir *q;
  int c;           // current character
  uint32_t line;   // input line of c, from 1
  bool line_start; // only blanks since the last newline
};

uint32_t
scanner_line (const Scanner &s)
{
  return s.line;
}

// The first byte of the source's next non-empty piece, or EOF once it has none.
int
refill (Scanner &s)
{
  while (!s.done)
    {
      size_t size = 0;
      const char *piece = s.read (s.read_state, &size);
      if (!piece || !size)
        {
          s.done = true;
          break;
        }
      s.pos = (const unsigned char *) piece;
      s.end = s.pos + size;
      return *s.pos++;
    }
  return EOF;
}

inline void
next (Scanner &s)
{
  s.c = s.pos < s.end ? *s.pos++ : refill (s);
}

inline bool
is_name_char (int c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool
is_blank (int c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A fault of the input ends the reading: its line and words go to the record, and the reading
// unwinds to vexl_qcir_parse, which returns it (every block the reading took stays in the
// record until vexl_qcir_delete). Names in messages are cut to 40 bytes.
struct QcirFault
{
};

[[noreturn]] void
report_error (Scanner &s, uint32_t line, const char *what, const char *name, uint32_t name_len)
{
  VexlQcir *q = s.q;
  if (name)
    {
      int shown = name_len > 40 ? 40 : (int) name_len;
      std::snprintf (q->error, sizeof q->error, "%s '%.*s%s'", what, shown, name,
                     name_len > 40 ? "..." : "");
    }
  else
    std::snprintf (q->error, sizeof q->error, "%s", what);
  q->error_line = line;
  q->state = QCIR_FAULT;
  throw QcirFault ();
}

// At the current character; at the end of the input every fault is the cut statement.
[[noreturn]] void
report_here (Scanner &s, const char *what)
{
  if (s.c == EOF)
    report_error (s, s.line, "input ends inside a statement", nullptr, 0);
  report_error (s, s.line, what, nullptr, 0);
}

[[noreturn]] void
report_sym (Scanner &s, uint32_t line, const char *what, uint32_t sym)
{
  const Sym &y = s.q->syms.data[sym];
  report_error (s, line, what, s.q->names.data + y.name, y.len);
}

#define FAIL_AT(s, line, what, name, len) report_error ((s), (line), (what), (name), (len))
#define FAIL(s, what) report_here ((s), (what))
#define FAIL_SYM(s, line, what, sym) report_sym ((s), (line), (what), (sym))

// Skips blanks, newlines and comment lines (a '#' first on its line after blanks).
void
skip_space (Scanner &s)
{
  for (;;)
    {
      if (s.c == '\n')
        {
          s.line++;
          s.line_start = true;
          next (s);
        }
      else if (is_blank (s.c))
        next (s);
      else if (s.c == '#' && s.line_start)
        while (s.c != '\n' && s.c != EOF)
          next (s);
      else
        break;
    }
  s.line_start = false;
}

// Reads a name to the end of the name bytes; sets its length, hash and numeric value.
void
scan_name (Scanner &s, uint32_t *start, uint32_t *len, uint32_t *hash, uint32_t *number)
{
  VexlQcir *q = s.q;
  if (!is_name_char (s.c))
    FAIL (s, "expecting a name");
  size_t begin = q->names.size;
  uint32_t h = hash_start;
  uint64_t value = 0;
  bool numeric = s.c != '0';
  do
    {
      if (q->names.size == q->names.cap)
        reserve (q->mm, q->names, q->names.size + 1);
      q->names.data[q->names.size++] = (char) s.c;
      h = hash_step (h, (unsigned char) s.c);
      if (numeric)
        {
          if (s.c >= '0' && s.c <= '9' && value <= INT32_MAX)
            value = value * 10 + (uint64_t) (s.c - '0');
          else
            numeric = false;
        }
      next (s);
    }
  while (is_name_char (s.c));
  if (q->names.size - begin > UINT32_MAX / 2 || q->names.size > UINT32_MAX)
    FAIL_AT (s, s.line, "names of the circuit too long", nullptr, 0);
  *start = (uint32_t) begin;
  *len = (uint32_t) (q->names.size - begin);
  *hash = h;
  *number = numeric && value <= INT32_MAX ? (uint32_t) value : 0;
}

inline bool
word_is (const VexlQcir *q, uint32_t start, uint32_t len, const char *word)
{
  return std::strlen (word) == len && !std::memcmp (q->names.data + start, word, len);
}

// Reads a literal: an optional '-' directly before a name.
CirLit
scan_lit (Scanner &s, uint32_t *sym, bool *created)
{
  bool negative = false;
  if (s.c == '-')
    {
      negative = true;
      next (s);
      if (!is_name_char (s.c))
        FAIL (s, "expecting a name directly after '-'");
    }
  uint32_t start, len, hash, number;
  scan_name (s, &start, &len, &hash, &number);
  *sym = intern (s, s.q, start, len, hash, number, created);
  return negative ? -(CirLit) (*sym + 1) : (CirLit) (*sym + 1);
}

/* ------------------------------------------------------------------------------------------
 * Statements.
 * ---------------------------------------------------------------------------------------- */

// The header line: "#QCIR-G14", optionally blanks and a number, then the end of the line.
const char header[] = "#QCIR-G14";

void
read_header (Scanner &s)
{
  for (const char *p = header; *p; p++)
    next (s);
  next (s);
  while (is_blank (s.c))
    next (s);
  while (s.c >= '0' && s.c <= '9')
    next (s);
  while (is_blank (s.c))
    next (s);
  if (s.c != '\n' && s.c != EOF)
    FAIL_AT (s, 1, "malformed header line (expecting \"#QCIR-G14\" and an optional number)",
             nullptr, 0);
  s.line_start = true;
}

void
read_block (Scanner &s, uint8_t type)
{
  VexlQcir *q = s.q;
  if (q->output || q->gates.size)
    FAIL (s, "quantifier block after the output or a gate");
  if (type == BLOCK_FREE && q->blocks.size && q->blocks.data[q->blocks.size - 1].type != BLOCK_FREE)
    FAIL (s, "free block after a quantifier block");
  if (!q->blocks.size || q->blocks.data[q->blocks.size - 1].type != type)
    {
      Block b = { type, (uint32_t) q->qvars.size, 0 };
      push (q->mm, q->blocks, b);
    }
  Block *b = &q->blocks.data[q->blocks.size - 1];
  next (s);
  skip_space (s);
  if (s.c == ')')
    {
      next (s);
      return;
    }
  for (;;)
    {
      if (s.c == '-')
        FAIL (s, "negated name in a quantifier block");
      uint32_t start, len, hash, number;
      uint32_t line = s.line;
      scan_name (s, &start, &len, &hash, &number);
      bool created;
      uint32_t sym = intern (s, q, start, len, hash, number, &created);
      if (!created)
        FAIL_SYM (s, line, "variable quantified twice:", sym);
      q->syms.data[sym].kind = SYM_QUANT;
      q->syms.data[sym].def = (uint32_t) (q->blocks.size - 1);
      push (q->mm, q->qvars, sym);
      b->num++;
      skip_space (s);
      if (s.c == ')')
        break;
      if (s.c != ',')
        FAIL (s, "expecting ',' or ')'");
      next (s);
      skip_space (s);
    }
  next (s);
}

void
read_output (Scanner &s)
{
  VexlQcir *q = s.q;
  uint32_t line = s.line;
  if (q->output)
    FAIL (s, "second output statement");
  next (s);
  skip_space (s);
  uint32_t sym;
  bool created;
  CirLit lit = scan_lit (s, &sym, &created);
  skip_space (s);
  if (s.c != ')')
    FAIL (s, "expecting ')' after the output's literal");
  next (s);
  q->output = lit;
  q->output_line = line;
}

// A gate statement after its name (the symbol) and '='.
void
read_gate (Scanner &s, uint32_t gate_sym, uint32_t line)
{
  VexlQcir *q = s.q;
  next (s);
  skip_space (s);
  uint32_t start, len, hash, number;
  if (!is_name_char (s.c))
    FAIL (s, "expecting a gate kind");
  scan_name (s, &start, &len, &hash, &number);
  uint8_t kind;
  if (word_is (q, start, len, "and"))
    kind = GATE_AND;
  else if (word_is (q, start, len, "or"))
    kind = GATE_OR;
  else if (word_is (q, start, len, "xor"))
    kind = GATE_XOR;
  else if (word_is (q, start, len, "ite"))
    kind = GATE_ITE;
  else
    FAIL_AT (s, line, "unknown gate kind", q->names.data + start, len);
  q->names.size = start;
  skip_space (s);
  if (s.c != '(')
    FAIL (s, "expecting '(' after the gate kind");
  next (s);
  skip_space (s);
  uint32_t first = (uint32_t) q->args.size;
  if (s.c == ')')
    next (s);
  else
    for (;;)
      {
        uint32_t sym;
        bool created;
        uint32_t use_line = s.line;
        CirLit lit = scan_lit (s, &sym, &created);
        Sym &y = q->syms.data[sym];
        if (y.kind == SYM_NAMED)
          {
            y.kind = SYM_READ;
            y.def = use_line;
          }
        push (q->mm, q->args, lit);
        skip_space (s);
        if (s.c == ')')
          {
            next (s);
            break;
          }
        if (s.c != ',')
          FAIL (s, "expecting ',' or ')'");
        next (s);
        skip_space (s);
      }
  uint32_t num = (uint32_t) (q->args.size - first);
  if (kind == GATE_XOR && num != 2)
    FAIL_SYM (s, line, "xor gate without exactly 2 literals:", gate_sym);
  if (kind == GATE_ITE && num != 3)
    FAIL_SYM (s, line, "ite gate without exactly 3 literals:", gate_sym);
  Sym &g = q->syms.data[gate_sym];
  if (g.kind == SYM_QUANT)
    FAIL_SYM (s, line, "gate named like a quantified variable:", gate_sym);
  if (g.kind == SYM_READ)
    FAIL_SYM (s, g.def, "gate used before its definition:", gate_sym);
  if (g.kind == SYM_GATE)
    FAIL_SYM (s, line, "gate defined twice:", gate_sym);
  if (q->gates.size >= INT32_MAX)
    FAIL_AT (s, line, "too many gates in the circuit", nullptr, 0);
  g.kind = SYM_GATE;
  g.def = (uint32_t) q->gates.size;
  Gate gate = { gate_sym, first, num, kind };
  push (q->mm, q->gates, gate);
}

void
read_statements (Scanner &s)
{
  VexlQcir *q = s.q;
  for (;;)
    {
      skip_space (s);
      if (s.c == EOF)
        break;
      uint32_t line = s.line;
      if (!is_name_char (s.c))
        FAIL (s, "expecting a statement");
      uint32_t start, len, hash, number;
      scan_name (s, &start, &len, &hash, &number);
      skip_space (s);
      if (s.c == '(')
        {
          uint8_t type;
          bool output = false;
          if (word_is (q, start, len, "free"))
            type = BLOCK_FREE;
          else if (word_is (q, start, len, "exists"))
            type = BLOCK_EXISTS;
          else if (word_is (q, start, len, "forall"))
            type = BLOCK_FORALL;
          else if (word_is (q, start, len, "output"))
            output = true;
          else
            FAIL_AT (s, line, "unknown statement", q->names.data + start, len);
          q->names.size = start;
          if (output)
            read_output (s);
          else
            read_block (s, type);
        }
      else if (s.c == '=')
        {
          bool created;
          uint32_t sym = intern (s, q, start, len, hash, number, &created);
          read_gate (s, sym, line);
        }
      else
        FAIL (s, "expecting '=' or '('");
    }
  if (!q->output)
    FAIL_AT (s, s.line, "no output statement", nullptr, 0);
  // A name that nothing defines: the one of the earliest line, the output's first. A gate
  // reads a name that no gate, free block or quantifier block defines.
  uint32_t out = lit_sym (q->output);
  uint32_t undefined = UINT32_MAX, undefined_line = UINT32_MAX;
  for (uint32_t i = 0; i < q->syms.size; i++)
    if (q->syms.data[i].kind == SYM_READ && q->syms.data[i].def < undefined_line)
      {
        undefined = i;
        undefined_line = q->syms.data[i].def;
      }
  uint8_t out_kind = q->syms.data[out].kind;
  if ((out_kind == SYM_NAMED || out_kind == SYM_READ) && q->output_line <= undefined_line)
    FAIL_SYM (s, q->output_line, "undefined name in the output:", out);
  if (undefined != UINT32_MAX)
    FAIL_SYM (s, undefined_line, "undefined name in a gate:", undefined);
}

/* ------------------------------------------------------------------------------------------
 * Translation.
 * ---------------------------------------------------------------------------------------- */

inline uint8_t
flip (uint8_t pol)
{
  return (uint8_t) (((pol & POL_POS) << 1) | ((pol & POL_NEG) >> 1));
}

// The polarities of every gate and input, from the output down: each gate reads only earlier
// symbols, so one sweep over the gates from the last one settles them all.
void
mark_polarities (VexlQcir *q)
{
  Sym *syms = q->syms.data;
  uint32_t out = lit_sym (q->output);
  syms[out].pol = q->output < 0 ? POL_NEG : POL_POS;
  for (size_t i = q->gates.size; i-- > 0;)
    {
      const Gate &g = q->gates.data[i];
      uint8_t pol = syms[g.sym].pol;
      if (!pol)
        continue;
      const CirLit *args = q->args.data + g.first;
      for (uint32_t j = 0; j < g.num; j++)
        {
          uint8_t child;
          if (g.kind == GATE_XOR || (g.kind == GATE_ITE && j == 0))
            child = POL_BOTH;
          else
            child = args[j] < 0 ? flip (pol) : pol;
          syms[lit_sym (args[j])].pol |= child;
        }
    }
}

// Whether the symbol gets a variable: the inputs and gates that the output reaches. An input
// that nothing reached reads is left out of the prefix, as the library would drop it, so that
// the formula given is the one it keeps (and a trace refers to the printed formula).
inline bool
gets_var (const Sym &y)
{
  return y.pol != 0;
}

// Variable ids, for the symbols that get one: numeric names keep their numbers and the other
// names get ids above the largest one, inputs first in prefix order, then gates in definition
// order. When the numbers are too sparse for
// that (the largest above four times the number of variables plus 2^20) or leave no room
// below 2^31 for the others, every name gets an id in that order from 1.
VarID
number_vars (VexlQcir *q)
{
  uint64_t max_number = 0, with_var = 0, others = 0;
  for (size_t i = 0; i < q->syms.size; i++)
    {
      const Sym &y = q->syms.data[i];
      if (!gets_var (y))
        continue;
      with_var++;
      if (y.number)
        max_number = y.number > max_number ? y.number : max_number;
      else
        others++;
    }
  bool keep = max_number + others <= INT32_MAX && max_number <= 4 * with_var + (1u << 20);
  VarID next_id = keep ? (VarID) max_number + 1 : 1;
  Sym *syms = q->syms.data;
  auto give = [&] (Sym &y) {
    if (keep && y.number)
      y.var = y.number;
    else
      y.var = next_id++;
  };
  for (size_t i = 0; i < q->qvars.size; i++)
    if (syms[q->qvars.data[i]].pol)
      give (syms[q->qvars.data[i]]);
  for (size_t i = 0; i < q->gates.size; i++)
    if (syms[q->gates.data[i].sym].pol)
      give (syms[q->gates.data[i].sym]);
  return keep && max_number > next_id - 1 ? (VarID) max_number : next_id - 1;
}

// The values go to the client's sink in runs, as the QDIMACS reader gives them to the library.
#define QCIR_RUN 4096

struct Emitter
{
  VexlQcirSink sink;
  void *state;
  size_t count;
  LitID run[QCIR_RUN];
};

inline void
flush (Emitter &e)
{
  if (e.count)
    e.sink (e.state, VEXL_QTYPE_UNDEF, e.run, e.count);
  e.count = 0;
}

inline void
emit (Emitter &e, LitID value)
{
  e.run[e.count++] = value;
  if (e.count == QCIR_RUN)
    flush (e);
}

inline LitID
var_lit (const VexlQcir *q, CirLit lit)
{
  LitID var = (LitID) q->syms.data[lit_sym (lit)].var;
  return lit < 0 ? -var : var;
}

// A clause being built: its literals, and per literal the number of the clause that last
// held it, so that a clause with a literal and its complement (a tautology, as and(x, -x)
// gives) is left out: the library would drop it, and the clauses given are then the ones it
// keeps.
struct ClauseBuilder
{
  VexlQcir *q;
  Emitter *e; // null: only count
  Array<LitID> lits;
  Array<uint32_t> seen; // index 2 * var + (literal negative)
  uint32_t stamp;
  uint64_t count;
};

inline void
clause_lit (ClauseBuilder &b, LitID lit)
{
  push (b.q->mm, b.lits, lit);
}

void
clause_end (ClauseBuilder &b)
{
  if (++b.stamp == 0)
    {
      std::memset (b.seen.data, 0, b.seen.size * sizeof (uint32_t));
      b.stamp = 1;
    }
  bool tautology = false;
  for (size_t i = 0; i < b.lits.size && !tautology; i++)
    {
      LitID lit = b.lits.data[i];
      size_t at = 2 * (size_t) (lit < 0 ? -lit : lit);
      tautology = b.seen.data[at + (lit > 0)] == b.stamp;
      b.seen.data[at + (lit < 0)] = b.stamp;
    }
  if (!tautology)
    {
      b.count++;
      if (b.e)
        {
          for (size_t i = 0; i < b.lits.size; i++)
            emit (*b.e, b.lits.data[i]);
          emit (*b.e, 0);
        }
    }
  b.lits.size = 0;
}

void
clause2 (ClauseBuilder &b, LitID x, LitID y)
{
  clause_lit (b, x);
  clause_lit (b, y);
  clause_end (b);
}

void
clause3 (ClauseBuilder &b, LitID x, LitID y, LitID z)
{
  clause_lit (b, x);
  clause_lit (b, y);
  clause_lit (b, z);
  clause_end (b);
}

// The clauses of one gate for its polarities. For g = and(l1..ln): positive g -> li (n binary
// clauses), negative (l1 & .. & ln) -> g (one clause); or is its dual; xor and ite have two
// clauses per polarity.
void
gate_clauses (ClauseBuilder &b, const Gate &g)
{
  const VexlQcir *q = b.q;
  const Sym &y = q->syms.data[g.sym];
  LitID out = (LitID) y.var;
  const CirLit *args = q->args.data + g.first;
  bool pos = y.pol & POL_POS, neg = y.pol & POL_NEG;
  switch (g.kind)
    {
    case GATE_AND:
    case GATE_OR:
      {
        // An or is an and over the complements with the gate's sign swapped.
        bool is_and = g.kind == GATE_AND;
        LitID gl = is_and ? out : -out;
        LitID sign = is_and ? 1 : -1;
        bool wide = is_and ? neg : pos;   // the one clause with every literal
        bool binary = is_and ? pos : neg; // the binary clauses
        if (binary)
          for (uint32_t j = 0; j < g.num; j++)
            clause2 (b, -gl, sign * var_lit (q, args[j]));
        if (wide)
          {
            clause_lit (b, gl);
            for (uint32_t j = 0; j < g.num; j++)
              clause_lit (b, -sign * var_lit (q, args[j]));
            clause_end (b);
          }
        break;
      }
    case GATE_XOR:
      {
        LitID x = var_lit (q, args[0]), z = var_lit (q, args[1]);
        if (pos)
          {
            clause3 (b, -out, x, z);
            clause3 (b, -out, -x, -z);
          }
        if (neg)
          {
            clause3 (b, out, -x, z);
            clause3 (b, out, x, -z);
          }
        break;
      }
    case GATE_ITE:
      {
        LitID c = var_lit (q, args[0]), t = var_lit (q, args[1]), f = var_lit (q, args[2]);
        if (pos)
          {
            clause3 (b, -out, -c, t);
            clause3 (b, -out, c, f);
          }
        if (neg)
          {
            clause3 (b, out, -c, -t);
            clause3 (b, out, c, -f);
          }
        break;
      }
    }
}

// Every reached gate's clauses, then the output as a unit clause; returns their number.
uint64_t
all_clauses (VexlQcir *q, Emitter *e, VarID max_var)
{
  ClauseBuilder b = { q, e, {}, {}, 0, 0 };
  reserve (q->mm, b.seen, 2 * (size_t) max_var + 2);
  b.seen.size = 2 * (size_t) max_var + 2;
  std::memset (b.seen.data, 0, b.seen.size * sizeof (uint32_t));
  for (size_t i = 0; i < q->gates.size; i++)
    if (q->syms.data[q->gates.data[i].sym].pol)
      gate_clauses (b, q->gates.data[i]);
  clause_lit (b, var_lit (q, q->output));
  clause_end (b);
  release (q->mm, b.lits);
  release (q->mm, b.seen);
  return b.count;
}

// One scope of the translation: the variables given by the caller, then 0. Empty scopes are
// left out; a scope of the type of the one before it continues that one.
struct ScopeWriter
{
  Emitter *e;
  int open; // the type of the open scope, 0 for none
};

void
scope_var (ScopeWriter &w, VexlQuantifierType type, VarID var)
{
  if (w.open != type)
    {
      if (w.open)
        emit (*w.e, 0);
      flush (*w.e);
      w.e->sink (w.e->state, type, nullptr, 0);
      w.open = type;
    }
  emit (*w.e, (LitID) var);
}

void
translate (VexlQcir *q, VexlQcirSink sink, void *state)
{
  Emitter *e = (Emitter *) vexl_malloc (q->mm, sizeof (Emitter));
  e->sink = sink;
  e->state = state;
  e->count = 0;
  ScopeWriter w = { e, 0 };
  Sym *syms = q->syms.data;
  // The free block is the outermost existential one; the gate variables end the prefix,
  // innermost existential.
  size_t b = 0;
  for (; b < q->blocks.size && q->blocks.data[b].type == BLOCK_FREE; b++)
    for (uint32_t j = 0; j < q->blocks.data[b].num; j++)
      if (VarID var = syms[q->qvars.data[q->blocks.data[b].first + j]].var)
        scope_var (w, VEXL_QTYPE_EXISTS, var);
  for (; b < q->blocks.size; b++)
    {
      const Block &block = q->blocks.data[b];
      VexlQuantifierType type = block.type == BLOCK_FORALL ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS;
      for (uint32_t j = 0; j < block.num; j++)
        if (VarID var = syms[q->qvars.data[block.first + j]].var)
          scope_var (w, type, var);
    }
  for (size_t i = 0; i < q->gates.size; i++)
    if (syms[q->gates.data[i].sym].pol)
      scope_var (w, VEXL_QTYPE_EXISTS, syms[q->gates.data[i].sym].var);
  if (w.open)
    emit (*e, 0);
  flush (*e);

  all_clauses (q, e, q->max_var);
  flush (*e);
  vexl_free (q->mm, e, sizeof (Emitter));

  // The names of the inputs stay for the answer lines.
  reserve (q->mm, q->var2sym, (size_t) q->max_var + 1);
  q->var2sym.size = (size_t) q->max_var + 1;
  for (size_t v = 0; v <= q->max_var; v++)
    q->var2sym.data[v] = UINT32_MAX;
  for (size_t i = 0; i < q->syms.size; i++)
    if (syms[i].var && syms[i].kind != SYM_GATE)
      q->var2sym.data[syms[i].var] = (uint32_t) i;
}

/* ------------------------------------------------------------------------------------------
 * Answer lines: the library's lines are written to a buffer, then copied with the names.
 * ---------------------------------------------------------------------------------------- */

ssize_t
buffer_write (void *cookie, const char *data, size_t size)
{
  VexlQcir *q = (VexlQcir *) cookie;
  reserve (q->mm, q->names, q->names.size + size);
  std::memcpy (q->names.data + q->names.size, data, size);
  q->names.size += size;
  return (ssize_t) size;
}

// Where the source's first piece shows a header: 1 for "#QCIR-G14" (not followed by a name
// character), -1 for a near miss (after a byte order mark and blanks, "#qcir" in any case),
// 0 for no circuit.
int
classify_header (const unsigned char *p, size_t size)
{
  size_t header_len = sizeof header - 1;
  if (size >= header_len && !std::memcmp (p, header, header_len)
      && (size == header_len || !is_name_char (p[header_len])))
    return 1;
  const unsigned char *end = p + size;
  if (size >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
    p += 3;
  while (p < end && (is_blank (*p) || *p == '\n'))
    p++;
  const char *near = "#qcir";
  for (; *near; near++, p++)
    if (p == end || (*p | 0x20) != (unsigned char) *near)
      return 0;
  return -1;
}

// A fault found by the public calls outside a reading, in the record.
void
set_fault (VexlQcir *q, uint32_t line, const char *what)
{
  std::snprintf (q->error, sizeof q->error, "%s", what);
  q->error_line = line;
  q->state = QCIR_FAULT;
}

// The library's own sink: scopes and values straight to a handle.
void
handle_sink (void *state, VexlQuantifierType qtype, const LitID *values, size_t num)
{
  Vexl *vexl = (Vexl *) state;
  if (qtype != VEXL_QTYPE_UNDEF)
    vexl_new_scope (vexl, qtype);
  else
    vexl_add_values (vexl, values, num);
}

} // namespace

VexlQcir *
vexl_qcir_create (VexlMemMan *mm)
{
  VexlQcir *q = (VexlQcir *) vexl_malloc (mm, sizeof (VexlQcir));
  std::memset ((void *) q, 0, sizeof *q);
  q->mm = mm;
  q->state = QCIR_NEW;
  return q;
}

int
vexl_qcir_parse (VexlQcir *q, VexlQcirRead read, void *state)
{
  VEXL_ABORT_LIB_IF (q->state != QCIR_NEW, "vexl_qcir_parse", "the record has read already!");
  Scanner s = { nullptr, nullptr, read, state, false, q, 0, 1, true };
  // The header is looked for in the source's first piece, before any byte is taken.
  size_t size = 0;
  const char *first = read (state, &size);
  if (!first)
    size = 0;
  if (!size)
    s.done = true;
  s.pos = (const unsigned char *) first;
  s.end = s.pos + size;
  int header_kind = classify_header (s.pos, size);
  if (header_kind == 0)
    return 0;
  if (header_kind < 0)
    {
      set_fault (q, 1, "the input looks like QCIR, but its first line is not the header "
                       "\"#QCIR-G14\"");
      return -1;
    }
  try
    {
      read_header (s);
      read_statements (s);
    }
  catch (const QcirFault &)
    {
      return -1;
    }
  mark_polarities (q);
  q->max_var = number_vars (q);
  q->num_clauses = all_clauses (q, nullptr, q->max_var);
  q->state = QCIR_READ;
  return 1;
}

const char *
vexl_qcir_error (VexlQcir *q, uint32_t *line)
{
  if (q->state != QCIR_FAULT)
    return nullptr;
  if (line)
    *line = q->error_line;
  return q->error;
}

VarID
vexl_qcir_max_var (VexlQcir *q)
{
  VEXL_ABORT_LIB_IF (q->state != QCIR_READ && q->state != QCIR_TRANSLATED, "vexl_qcir_max_var",
                     "no circuit read!");
  return q->max_var;
}

uint64_t
vexl_qcir_num_clauses (VexlQcir *q)
{
  VEXL_ABORT_LIB_IF (q->state != QCIR_READ && q->state != QCIR_TRANSLATED,
                     "vexl_qcir_num_clauses", "no circuit read!");
  return q->num_clauses;
}

void
vexl_qcir_translate (VexlQcir *q, VexlQcirSink sink, void *state)
{
  VEXL_ABORT_LIB_IF (q->state != QCIR_READ, "vexl_qcir_translate",
                     "no circuit read, or its translation given already!");
  translate (q, sink, state);
  VexlMemMan *mm = q->mm;
  release (mm, q->table);
  release (mm, q->gates);
  release (mm, q->args);
  release (mm, q->blocks);
  release (mm, q->qvars);
  q->state = QCIR_TRANSLATED;
}

void
vexl_qcir_add (VexlQcir *q, Vexl *vexl)
{
  VEXL_ABORT_LIB_IF (q->state != QCIR_READ, "vexl_qcir_add",
                     "no circuit read, or its translation given already!");
  if (q->max_var)
    vexl_adjust_vars (vexl, q->max_var);
  vexl_qcir_translate (q, handle_sink, vexl);
}

const char *
vexl_qcir_input_name (VexlQcir *q, VarID var, size_t *len)
{
  if (q->state != QCIR_TRANSLATED || var >= q->var2sym.size || q->var2sym.data[var] == UINT32_MAX)
    return nullptr;
  const Sym &y = q->syms.data[q->var2sym.data[var]];
  *len = y.len;
  return q->names.data + y.name;
}

void
vexl_qcir_write_answer (VexlQcir *q, Vexl *vexl, FILE *out)
{
  VEXL_ABORT_LIB_IF (q->state != QCIR_TRANSLATED, "vexl_qcir_write_answer",
                     "no circuit translated!");
  size_t names_end = q->names.size;
  cookie_io_functions_t io = { nullptr, buffer_write, nullptr, nullptr };
  FILE *buffer = fopencookie (q, "w", io);
  if (!buffer)
    VEXL_ABORT_LIB ("vexl_qcir_write_answer", "could not write the answer lines!");
  vexl_write_qdimacs_output (vexl, buffer);
  std::fclose (buffer);
  const char *p = q->names.data + names_end, *end = q->names.data + q->names.size;
  while (p < end)
    {
      const char *eol = (const char *) std::memchr (p, '\n', (size_t) (end - p));
      if (!eol)
        eol = end;
      // "V lit 0": the literal's variable is an input or a gate.
      const char *t = p + 2;
      bool negative = t < eol && *t == '-';
      t += negative;
      uint64_t var = 0;
      while (t < eol && *t >= '0' && *t <= '9' && var <= UINT32_MAX)
        var = var * 10 + (uint64_t) (*t++ - '0');
      if (eol - p > 2 && p[0] == 'V' && p[1] == ' ')
        {
          uint32_t sym = var < q->var2sym.size ? q->var2sym.data[var] : UINT32_MAX;
          if (sym != UINT32_MAX)
            {
              const Sym &y = q->syms.data[sym];
              std::fprintf (out, "V %s%.*s\n", negative ? "-" : "", (int) y.len,
                           q->names.data + y.name);
            }
        }
      else
        std::fprintf (out, "%.*s\n", (int) (eol - p), p);
      p = eol + 1;
    }
  q->names.size = names_end;
}

void
vexl_qcir_delete (VexlQcir *q)
{
  VexlMemMan *mm = q->mm;
  release (mm, q->names);
  release (mm, q->syms);
  release (mm, q->table);
  release (mm, q->gates);
  release (mm, q->args);
  release (mm, q->blocks);
  release (mm, q->qvars);
  release (mm, q->var2sym);
  vexl_free (mm, q, sizeof *q);
}
