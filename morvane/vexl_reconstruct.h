// The reconstruction stack: the steps by which preprocessing changed the working formula, one
// entry per step in the order they were taken. Read backwards it turns what holds for the
// working formula into what holds for the formula as given: values of the witness block today
// (vexl_external_reconstruct.cpp), functions of a certificate later.
//
// This header faces downwards: preprocessing pushes its entries through the functions below,
// which touch the stack alone and call nothing else. The layer of the formula as given
// (vexl_external.h) owns the stack, reads it and empties it when the formula as given comes
// back.
//
// Layout. The stack is one array of 12-byte cells. An entry is one cell: the variable the step
// concerns, one literal, the kind, whether the witness replays it, and the number of literal
// slots it owns. Its slots lie in the cells just below it, three literals a cell, the first
// slot at the lowest address: they are pushed before the entry, so that a walk from the top
// meets the entry first and then skips its slot cells (vexl_reconstruct_slot_cells).
// vexl_reconstruct_slots gives the slots as one array. Kinds and what they hold:
//
//   FIXED    var lost its occurrences with lit true (a unit or a pure literal; for a pure
//            universal lit is the complement of the occurring literal). No slots.
//   COPY     var was substituted by lit (an equivalence: var takes the value of lit, lit's
//            variable read after the later steps are replayed). No slots.
//   ELIM     existential var was eliminated by clause distribution; its slots hold the clauses
//            that were removed with var positive, each as its other literals ended by 0: var
//            is true where one of them has all those literals false.
//   BLOCKED  a clause was removed as blocked on lit (var = the variable of lit); its slots hold
//            the clause's other literals at or outside lit's level (those the flip rule reads).
//   EXPAND   universal var was expanded: the clauses over inner variables were copied for var
//            = lit over fresh variables, the original clauses stand for the other value. Its
//            slots hold pairs (inner variable, its copy).
//   REDUCE   universal reduction removed lit from a clause; its slots hold the literals the
//            reduction kept (one entry per removed literal).
//   CLASH    a class of equivalent literals made the formula false: universal var and literal
//            lit are in one class with lit's variable outside var (or in var's block); var
//            takes the value of lit, which breaks a binary clause of the class. No slots.
//
// Variables are numbered as in the working formula while preprocessing runs; the fresh copies
// of expansion get working ids when the simplified clauses are written back (those that no
// longer occur get ids after the working formula's, known to the certificate alone).
//
// Preprocessing pushes the FIXED and COPY steps of the outermost block (witness 1), the values
// the witness gives back; with "--cert" it pushes every step of every kind (witness 0 for the
// others), which the certificate's reading of the stack walks (vexl_cert_preprocess.cpp). The
// stack lives in the record of the preprocessed formula (VexlPreprocess::reconstruct), as long
// as that formula stands in for the one as given.
#ifndef VEXL_RECONSTRUCT_H_INCLUDED
#define VEXL_RECONSTRUCT_H_INCLUDED

#include <cstdint>

#include "vexl.h"
#include "vexl_mem.h"

enum VexlReconstructKind : uint32_t
{
  VEXL_RECONSTRUCT_FIXED = 0,
  VEXL_RECONSTRUCT_COPY = 1,
  VEXL_RECONSTRUCT_ELIM = 2,
  VEXL_RECONSTRUCT_BLOCKED = 3,
  VEXL_RECONSTRUCT_EXPAND = 4,
  VEXL_RECONSTRUCT_REDUCE = 5,
  VEXL_RECONSTRUCT_CLASH = 6
};

struct VexlReconstructEntry
{
  VarID var;
  LitID lit;
  uint32_t kind : 3;     // VexlReconstructKind
  uint32_t witness : 1;  // a value of the witness block that the witness gives back (FIXED, COPY)
  uint32_t size : 28;    // literal slots, in the cells below the entry
};

// A cell of the stack: an entry, or three literal slots of the entry above.
union VexlReconstructCell
{
  VexlReconstructEntry entry;
  LitID slots[3];
};
static_assert (sizeof (VexlReconstructCell) == 12, "a reconstruction cell is 12 bytes");

struct VexlReconstruct
{
  VexlStack<VexlReconstructCell> cells; // entries with their slots, in the order of the steps
  VexlStack<VarID> shown; // variables the witness replay gave a value off the trail
};

// The cells that hold the slots of an entry.
inline uint32_t
vexl_reconstruct_slot_cells (const VexlReconstructEntry *e)
{
  return (e->size + 2) / 3;
}

// The slots of the entry in cell c (size of them).
inline const LitID *
vexl_reconstruct_slots (const VexlReconstructCell *c)
{
  return (c - vexl_reconstruct_slot_cells (&c->entry))->slots;
}

// Pushes an entry with n literal slots (none for FIXED and COPY).
inline void
vexl_reconstruct_push (VexlMemMan *mm, VexlReconstruct *r, VexlReconstructKind kind, bool witness,
                       VarID var, LitID lit, const LitID *lits = nullptr, uint32_t n = 0)
{
  for (uint32_t i = 0; i < n; i += 3)
    {
      VexlReconstructCell slots;
      for (uint32_t k = 0; k < 3; k++)
        slots.slots[k] = i + k < n ? lits[i + k] : 0;
      vexl_stack_push (mm, r->cells, slots);
    }
  VexlReconstructCell c;
  c.entry.var = var;
  c.entry.lit = lit;
  c.entry.kind = kind;
  c.entry.witness = witness ? 1u : 0u;
  c.entry.size = n;
  vexl_stack_push (mm, r->cells, c);
}

// Drops every entry (preprocessing that gives its result up, the restore of the formula as
// given).
inline void
vexl_reconstruct_clear (VexlMemMan *mm, VexlReconstruct *r)
{
  vexl_stack_delete (mm, r->cells);
  vexl_stack_delete (mm, r->shown);
}

#endif
