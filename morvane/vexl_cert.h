// Certificates: the functions that prove an answer (Skolem functions of the existential
// variables for a true formula, Herbrand functions of the universal ones for a false one), held
// as one and-inverter graph while they are built, then written as AIGER.
//
// Who builds what, innermost first:
//   the search (vexl_cert_search.cpp) or the abstraction engine (vexl_cert_abstraction.cpp)
//     gives each certified variable of the working formula a function;
//   the reconstruction of preprocessing (vexl_cert_preprocess.cpp) turns them, step by step
//     backwards, into functions of the formula as given;
//   vexl_write_certificate (vexl_cert.cpp) writes the cone of the declared variables' functions.
//
// A function reads the graph's literals of other variables through vexl_aig_var: a variable of
// the other type is an input; a certified variable stands for its function, which must be set
// (vexl_aig_set_function) before it is read. A certified variable whose function was never
// set is constant false.
#ifndef VEXL_CERT_H_INCLUDED
#define VEXL_CERT_H_INCLUDED

#include "vexl_mem.h"
#include "vexl_types.h"

#include <cstdint>
#include <cstdio>

// A literal of the graph: 2 * node + complement; node 0 is the constant, so 0 is false and 1
// true.
typedef uint32_t VexlAigLit;
#define VEXL_AIG_FALSE ((VexlAigLit) 0)
#define VEXL_AIG_TRUE ((VexlAigLit) 1)

static inline VexlAigLit
vexl_aig_not (VexlAigLit a)
{
  return a ^ 1u;
}

struct VexlAig; // the graph: nodes, the structural hash table, inputs and functions

// 'certified' is the quantifier type of the variables that get functions
// (VEXL_QTYPE_EXISTS for a true answer, VEXL_QTYPE_FORALL for a false one); 'num_vars' the
// largest variable id the graph may be asked about (it grows on demand).
VexlAig *vexl_aig_create (VexlMemMan *mm, VexlQuantifierType certified, VarID num_vars);
void vexl_aig_delete (VexlMemMan *mm, VexlAig *aig);
VexlQuantifierType vexl_aig_certified (const VexlAig *aig);

// Structurally hashed with constant folding: equal or complementary arguments and constants
// build no node; an AND of the same two literals is built once.
VexlAigLit vexl_aig_and (VexlMemMan *mm, VexlAig *aig, VexlAigLit a, VexlAigLit b);
VexlAigLit vexl_aig_or (VexlMemMan *mm, VexlAig *aig, VexlAigLit a, VexlAigLit b);
VexlAigLit vexl_aig_ite (VexlMemMan *mm, VexlAig *aig, VexlAigLit c, VexlAigLit t, VexlAigLit e);
VexlAigLit vexl_aig_xor (VexlMemMan *mm, VexlAig *aig, VexlAigLit a, VexlAigLit b);

// The literal of variable 'var': for a variable of the other type its input (made on first
// use), for a certified one its function (false while unset). 'lit' of vexl_aig_lit is a signed
// QDIMACS literal.
VexlAigLit vexl_aig_var (VexlMemMan *mm, VexlAig *aig, VarID var);
VexlAigLit vexl_aig_lit (VexlMemMan *mm, VexlAig *aig, LitID lit);
// The conjunction of the complements of n literals: "all of them false".
VexlAigLit vexl_aig_all_false (VexlMemMan *mm, VexlAig *aig, const LitID *lits, uint32_t n);
// Sets (or replaces) the function of a certified variable.
void vexl_aig_set_function (VexlMemMan *mm, VexlAig *aig, VarID var, VexlAigLit f);
int vexl_aig_has_function (const VexlAig *aig, VarID var);

// Writes AIGER (ASCII "aag", or binary "aig" when 'binary'): inputs are the variables of the
// other type among 'vars', in variable order, outputs the certified ones among 'vars', in
// variable order; only the cone of the outputs is written; symbols "ik VAR" and "ok VAR";
// 'comment' (may be null) goes into the comment section.
void vexl_aig_write (VexlMemMan *mm, VexlAig *aig, const VarID *vars, size_t num_vars,
                     const VexlQuantifierType *qtypes, int binary, const char *comment,
                     FILE *out);

// The quantifier type of 'var' in the graph: a variable of the certified type gets a function,
// one of the other type is an input. vexl_write_certificate declares every declared variable
// and every variable of the working formula before the parts run; a part that reads a
// variable of its own (a copy, a fresh variable) declares it first. Reading an undeclared
// variable is a fatal error.
void vexl_aig_declare (VexlMemMan *mm, VexlAig *aig, VarID var, VexlQuantifierType qtype);
int vexl_aig_is_declared (const VexlAig *aig, VarID var);
// Nodes (constant, inputs and gates) built so far.
size_t vexl_aig_num_nodes (const VexlAig *aig);

// The parts' entries (each in its own file). Each sets the functions of the certified
// variables it knows about in 'aig'; they run in the order the header comment gives.
void vexl_cert_search_functions (Vexl *vexl, VexlAig *aig);
void vexl_cert_abstraction_functions (Vexl *vexl, VexlAig *aig);
void vexl_cert_preprocess_functions (Vexl *vexl, VexlAig *aig);

// Each part's refusal: null when it can give the functions of the last solve, else a constant
// text saying why not. vexl_write_certificate asks the engine's part of the last solve, and
// the preprocessing part when that solve preprocessed.
const char *vexl_cert_search_refusal (Vexl *vexl);
const char *vexl_cert_abstraction_refusal (Vexl *vexl);
const char *vexl_cert_preprocess_refusal (Vexl *vexl);

// What the solves of a handle with "--cert" recorded (owned by vexl_cert.cpp; the search's
// recording is vexl_cert_search.cpp's). Made when "--cert" is first switched on, freed with the
// handle.
struct VexlCertSearch; // the search's steps (vexl_cert_search.cpp)
struct VexlCert
{
  int32_t last_engine;     // VexlEngine of the last solve
  bool last_assumptions;   // the last solve had assumptions
  bool last_preprocessed;  // the last solve preprocessed
  VexlCertSearch *search;  // the search's steps
  // Set by a part while it builds its functions when they turn out not to hold: the
  // certificate is refused with this text instead of written.
  const char *late_refusal;
  // Set by the search's part when its proof reduces by the dependency scheme where the
  // functions cannot follow it: the certificate comes from a second solve under prefix order.
  bool solve_again;
  VexlStack<char> again; // that solve's certificate (ASCII AIGER), empty until it is made
  bool second_solve;     // this handle is such a second solve (vexl_cert_solve_given)
};

// The second solve (vexl_cert_resolve.cpp). Solves a fresh handle on the formula as given (the
// working prefix up to the largest declared variable, the clauses as given as reduced on input)
// with this handle's configuration and 'option' on top, and keeps its certificate in 'text'
// (ASCII AIGER, closed by a 0). Null when kept; 'no_answer' when that solve gives no answer,
// else its refusal. Another answer than this handle's is a fault (fatal).
const char *vexl_cert_solve_given (Vexl *vexl, const char *option, VexlStack<char> &text,
                                   const char *no_answer);
// Reads a kept text into the graph: its inputs are the variables of the symbols "ik VAR", its
// outputs the functions of the variables of "ok VAR"; for a Herbrand certificate the
// reductions of the clauses as given on input come on top.
void vexl_cert_read_kept (Vexl *vexl, VexlAig *aig, const char *text);
// Herbrand functions of the universal literals that vexl_add removed from 'clauses' (kept in
// the room of each clause's unreduced size): false where the reduced clause is false.
void vexl_cert_given_reductions (Vexl *vexl, VexlAig *aig, const VexlConstraintList *clauses);

// Makes the record when "--cert" is first switched on (vexl_configure): from then on every
// step is recorded, whatever later "--cert=" options say.
void vexl_cert_enable (Vexl *vexl);

// The search's recording (vexl_cert_search.cpp), called where the trace writes its steps: one
// step with its literals and antecedents (0 = none) under the id the trace would give it; a
// cube from a cover set (the innermost true literals, then the cube's); the empty constraint
// that ends the answer's proof.
void vexl_cert_record_step (Vexl *vexl, ConstraintID id, const LitID *lits, uint32_t n,
                            ConstraintID ante1, ConstraintID ante2, bool cube);
void vexl_cert_record_cover (Vexl *vexl, ConstraintID id, const LitID *lits1, uint32_t n1,
                             const LitID *lits2, uint32_t n2);
void vexl_cert_note_empty (Vexl *vexl, ConstraintID id, bool cube);
void vexl_cert_search_begin_solve (Vexl *vexl);

// Whether the search numbers and keeps its steps as a trace does: with "--trace" or while
// certificates are recorded.
inline bool
vexl_steps_recorded (const Vexl *vexl)
{
  return vexl->options.trace || vexl->cert;
}

// One step of the search: written to the trace and recorded for the certificate, as switched
// on.
inline void
vexl_write_step (Vexl *vexl, ConstraintID id, LitID *lits, uint32_t n, ConstraintID ante1,
                 ConstraintID ante2, bool cube)
{
  if (vexl->options.trace && vexl->print_constraint)
    vexl->print_constraint (id, lits, n, ante1, ante2);
  if (vexl->cert)
    vexl_cert_record_step (vexl, id, lits, n, ante1, ante2, cube);
}

// The literals of original clause 'id' before the universal reduction when it was added (its
// step cites them): false when it had none. For the abstraction engine's certificate.
bool vexl_cert_unreduced_clause (Vexl *vexl, ConstraintID id, VexlStack<LitID> &out);

// In vexl_sat after the assumptions of the solve are taken, before either engine runs (only
// with a record): notes what the solve is.
void vexl_cert_begin_solve (Vexl *vexl);
// Frees the record (vexl_delete) / the search's part of it.
void vexl_cert_release (Vexl *vexl);
void vexl_cert_search_release (VexlMemMan *mm, VexlCertSearch *search);

#endif
