// Preprocessing of the formula before the search ("--preprocess"): the simplified clauses stand
// in for the original ones from the start of a solve until the next vexl_reset, vexl_sat or
// vexl_delete, which put the original clauses back.
#ifndef VEXL_PREPROCESS_H_INCLUDED
#define VEXL_PREPROCESS_H_INCLUDED

#include "vexl_types.h"

struct VexlPreprocess
{
  VexlConstraintList orig;     // the original clauses, in their order
  VarID orig_max_declared_var_id;
  VarID first_added_var;       // variables from first_added_var on were made by expansion
  VarID step_max_var;          // the largest variable the recorded steps name (copies included)
  VexlStack<char> herbrand;    // a false answer after expansion: the certificate (ASCII AIGER)
                               // of the formula solved again without expansion
};

// Simplifies the clean formula when "--preprocess" is set (and nothing of an earlier search
// is left: no learnt constraints, an empty trail, an uninitialised dependency manager).
void vexl_preprocess (Vexl *vexl);

// Undoes the search state of the preprocessed formula, drops its learnt constraints and puts
// the original clauses back. Nothing happens when no preprocessed formula is in place.
void vexl_preprocess_restore (Vexl *vexl);

// The original clauses (those of the preprocessed formula's origin while one is in place).
const VexlConstraintList *vexl_preprocess_original_clauses (Vexl *vexl);

// Tells that no value of the outermost block is read after a solve (the application without
// answer lines): preprocessing may then change that block as "--pre-witness" would not let
// it. Through the library the values are always there to read, so that block stays a witness.
void vexl_preprocess_witness_unread (Vexl *vexl);

// The largest declared id of the original formula.
VarID vexl_preprocess_original_max_var (Vexl *vexl);

#endif
