// Proof-trace writers: QRP (one text line per step) and BQRP (the same steps in bytes, numbers
// as 7-bit groups). The handle's three writer slots point at one of the two sets.
#include <cstdio>

#include "vexl_types.h"

/* ------------------------------------------------------------------------------------------
 * QRP: text.
 * ---------------------------------------------------------------------------------------- */

// "e" or "a", the scope's variables, " 0".
void
print_qrp_scope (VexlScope *scope)
{
  std::fputc (scope->type == VEXL_QTYPE_EXISTS ? 'e' : 'a', stdout);
  for (VarID *p = scope->vars.start; p < scope->vars.top; p++)
    std::fprintf (stdout, " %u", *p);
  std::fputs (" 0\n", stdout);
}

// "id lit ... 0 ante ... 0"; literal 0 and antecedent 0 are left out.
void
print_qrp_constraint (ConstraintID id, LitID *lits, uint32_t num_lits, ConstraintID ante1,
                      ConstraintID ante2)
{
  std::fprintf (stdout, "%u ", id);
  for (uint32_t i = 0; i < num_lits; i++)
    if (lits[i])
      std::fprintf (stdout, "%d ", lits[i]);
  std::fputs ("0 ", stdout);
  if (ante1)
    std::fprintf (stdout, "%u ", ante1);
  if (ante2)
    std::fprintf (stdout, "%u ", ante2);
  std::fputs ("0\n", stdout);
}

// A cube built from a cover set: the innermost literals that satisfied clauses (their trace
// cover marks are cleared here), then the cube's literals, and no antecedents.
void
print_qrp_full_cover_set (Vexl *vexl, ConstraintID id, LitID *lits1, uint32_t num_lits1,
                          LitID *lits2, uint32_t num_lits2)
{
  std::fprintf (stdout, "%u ", id);
  for (uint32_t i = 0; i < num_lits1; i++)
    {
      vexl_lit2var (vexl, lits1[i])->trace_cover_mark = 0;
      std::fprintf (stdout, "%d ", lits1[i]);
    }
  for (uint32_t i = 0; i < num_lits2; i++)
    std::fprintf (stdout, "%d ", lits2[i]);
  std::fputs ("0 0\n", stdout);
}

/* ------------------------------------------------------------------------------------------
 * BQRP: bytes.
 * ---------------------------------------------------------------------------------------- */

// Seven bits per byte, least significant group first; all bytes but the last have bit 128.
static void
bqrp_put_number (uint32_t n)
{
  while (n >= 128)
    {
      std::fputc ((int) ((n & 127) | 128), stdout);
      n >>= 7;
    }
  std::fputc ((int) n, stdout);
}

// 2|l| for a positive literal, 2|l| + 1 for a negative one.
static void
bqrp_put_lit (LitID lit)
{
  uint32_t var = vexl_lit2varid (lit);
  bqrp_put_number (2 * var + (lit < 0 ? 1u : 0u));
}

void
print_bqrp_scope (VexlScope *scope)
{
  std::fputc (0, stdout);
  std::fputc (scope->type == VEXL_QTYPE_EXISTS ? 'e' : 'a', stdout);
  for (VarID *p = scope->vars.start; p < scope->vars.top; p++)
    bqrp_put_number (*p);
  std::fputc (0, stdout);
}

void
print_bqrp_constraint (ConstraintID id, LitID *lits, uint32_t num_lits, ConstraintID ante1,
                       ConstraintID ante2)
{
  bqrp_put_number (id);
  for (uint32_t i = 0; i < num_lits; i++)
    if (lits[i])
      bqrp_put_lit (lits[i]);
  std::fputc (0, stdout);
  if (ante1)
    bqrp_put_number (ante1);
  if (ante2)
    bqrp_put_number (ante2);
  std::fputc (0, stdout);
}

void
print_bqrp_full_cover_set (Vexl *vexl, ConstraintID id, LitID *lits1, uint32_t num_lits1,
                           LitID *lits2, uint32_t num_lits2)
{
  bqrp_put_number (id);
  for (uint32_t i = 0; i < num_lits1; i++)
    {
      vexl_lit2var (vexl, lits1[i])->trace_cover_mark = 0;
      bqrp_put_lit (lits1[i]);
    }
  for (uint32_t i = 0; i < num_lits2; i++)
    bqrp_put_lit (lits2[i]);
  std::fputc (0, stdout);
  std::fputc (0, stdout);
}
