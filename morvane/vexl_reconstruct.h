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
// Layout. An entry is 12 bytes: the variable the step concerns, one literal, the kind, whether
// the witness replays it, and how many slots of the literal arena (`lits`) it owns. The slots
// of the entries lie in `lits` in the order of the entries, so an entry's slots are found by
// walking backwards: the last entry's slots end at the arena's top, the one before ends where
// those begin, and so on. Kinds and what they hold:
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
// others), which the certificate's reading of the stack walks (vexl_cert_preprocess.cpp).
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
  uint32_t size : 28;    // slots of lits that belong to this entry
};
static_assert (sizeof (VexlReconstructEntry) == 12, "a reconstruction entry is 12 bytes");

struct VexlReconstruct
{
  VexlStack<VexlReconstructEntry> entries; // in the order the steps were taken
  VexlStack<LitID> lits;                   // the entries' slots, in the same order
  VexlStack<VarID> shown; // variables the witness replay gave a value off the trail
};

// Pushes an entry without slots.
inline void
vexl_reconstruct_push (VexlMemMan *mm, VexlReconstruct *r, VexlReconstructKind kind, bool witness,
                       VarID var, LitID lit)
{
  VexlReconstructEntry e;
  e.var = var;
  e.lit = lit;
  e.kind = kind;
  e.witness = witness ? 1u : 0u;
  e.size = 0;
  vexl_stack_push (mm, r->entries, e);
}

// Appends n literals to the slots of the newest entry.
inline void
vexl_reconstruct_push_lits (VexlMemMan *mm, VexlReconstruct *r, const LitID *lits, uint32_t n)
{
  for (uint32_t i = 0; i < n; i++)
    vexl_stack_push (mm, r->lits, lits[i]);
  r->entries.top[-1].size += n;
}

// Drops every entry (preprocessing that gives its result up).
inline void
vexl_reconstruct_clear (VexlMemMan *mm, VexlReconstruct *r)
{
  vexl_stack_delete (mm, r->entries);
  vexl_stack_delete (mm, r->lits);
  vexl_stack_delete (mm, r->shown);
}

#endif
