// Preprocessing of the formula before the search ("--preprocess"): the simplified clauses stand
// in for the original ones from the start of a solve until the next vexl_reset, vexl_sat or
// vexl_delete, which put the original clauses back.
#ifndef VEXL_PREPROCESS_H_INCLUDED
#define VEXL_PREPROCESS_H_INCLUDED

#include "vexl_types.h"

// One step of preprocessing that the way back to the formula as given needs, in the order the
// techniques took them. The witness replays the value steps of the outermost block
// ('witness' set): the value of var becomes that of lit (lit's own variable, read after the
// later steps were replayed), or, for a fixed value, the sign of lit. With "--cert" every step
// that changes the formula is recorded (the kinds below), for the certificate's functions
// (vexl_cert_preprocess.cpp); 'lits' are 'num_lits' literals from 'first_lit' on in the
// record's literal stack.
enum VexlPreStepKind : uint8_t
{
  VEXL_PRE_FIX,     // var has the constant value of lit's sign (a unit or a pure literal)
  VEXL_PRE_COPY,    // var has the value of literal lit (a substituted equivalence)
  VEXL_PRE_ELIM,    // var eliminated: lits are its positive clauses without var, each ended by 0
  VEXL_PRE_BLOCKED, // a clause blocked on lit removed: lits are its literals at or outside lit's level
  VEXL_PRE_REDUCE,  // universal reduction of a clause to its first var literals: lits are the
                    // kept literals, then the removed universal ones
  VEXL_PRE_EXPAND,  // universal var expanded: lits are pairs (inner variable, its copy for var true)
  VEXL_PRE_UNSAT    // the formula false by an equivalence of universal var: var has the value
                    // of literal lit, which breaks the equivalence
};

struct VexlPreStep
{
  VarID var;
  LitID lit;
  uint32_t fixed;
  uint32_t first_lit;
  uint32_t num_lits;
  uint8_t kind;
  uint8_t witness;
};

struct VexlPreprocess
{
  VexlConstraintList orig;     // the original clauses, in their order
  VexlStack<VexlPreStep> steps; // in the order the techniques took them
  VexlStack<LitID> step_lits;   // the literals of the steps recorded for "--cert"
  VexlStack<VarID> shown;      // variables given a value by reconstruction off the trail
  VarID orig_max_declared_var_id;
  VarID first_added_var;       // variables from first_added_var on were made by expansion
  VarID step_max_var;          // the largest variable the steps name (copies included)
  VexlStack<char> herbrand;    // a false answer after expansion: the certificate (ASCII AIGER)
                               // of the formula solved again without expansion
};

// Simplifies the clean formula when "--preprocess" is set (and nothing of an earlier search
// is left: no learnt constraints, an empty trail, an uninitialised dependency manager).
void vexl_preprocess (Vexl *vexl);

// After the search: the removed variables of the outermost block get their values back.
void vexl_preprocess_reconstruct (Vexl *vexl);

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
