// Preprocessing of the formula before the search ("--preprocess"): the simplified clauses stand
// in for the original ones from the start of a solve until the layer of the formula as given
// puts the original clauses back (vexl_external_restore: the next vexl_reset, vexl_sat,
// vexl_delete or change of the formula). Its steps go onto the reconstruction stack
// (vexl_reconstruct.h).
#ifndef VEXL_PREPROCESS_H_INCLUDED
#define VEXL_PREPROCESS_H_INCLUDED

#include "vexl_reconstruct.h"
#include "vexl_types.h"

// The formula as given behind a preprocessed one, and the way back to it: made by preprocessing,
// read and released by the layer of the formula as given.
struct VexlPreprocess
{
  VexlConstraintList orig;     // the original clauses, in their order
  VexlReconstruct reconstruct; // the steps taken, in order (vexl_reconstruct.h)
  VarID orig_max_declared_var_id;
  VarID first_added_var;       // variables from first_added_var on were made by expansion
  VarID step_max_var;          // the largest variable the recorded steps name (copies included)
  VexlStack<char> herbrand;    // a false answer after expansion: the certificate (ASCII AIGER)
                               // of the formula solved again without expansion
};

// Simplifies the clean formula when "--preprocess" is set (and nothing of an earlier search
// is left: no learnt constraints, an empty trail, an uninitialised dependency manager).
void vexl_preprocess (Vexl *vexl);

// Tells that no value of the outermost block is read after a solve (the application without
// answer lines): preprocessing may then change that block as "--pre-witness" would not let
// it. Through the library the values are always there to read, so that block stays a witness.
void vexl_preprocess_witness_unread (Vexl *vexl);

#endif
