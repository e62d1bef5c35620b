/* vexl: a QBF solver library with a small procedural C interface.
 *
 * A client creates a handle, optionally configures it with option strings, declares the
 * quantifier prefix scope by scope and the clauses literal by literal through vexl_add,
 * solves, reads the result and the values of outermost variables, and deletes the handle.
 * Misuse is fatal: one line on standard error and an abort; there are no error codes. */
#ifndef VEXL_H_INCLUDED
#define VEXL_H_INCLUDED

#include <stdint.h>
#include <stdio.h>

/* Version of the library, matching the version text of the morvane program. */
#define VEXL_VERSION_MAJOR 1
#define VEXL_VERSION_MINOR 0
#define VEXL_VERSION_PATCH 0
/* One number for comparisons: major * 10000 + minor * 100 + patch. */
#define VEXL_VERSION (VEXL_VERSION_MAJOR * 10000 + VEXL_VERSION_MINOR * 100 + VEXL_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* Everything declared here is the shared library's interface; the rest of it is hidden. */
#if defined(__GNUC__) && !defined(VEXL_NO_VISIBILITY)
#pragma GCC visibility push(default)
#endif

/* Scalar types. */
typedef uint32_t VarID;        /* 1 .. largest declared id; 0 means "none" */
typedef int32_t LitID;         /* +v or -v for a VarID v; 0 terminates lists */
typedef uint32_t Nesting;      /* 0 for the outermost scope, then 1, 2, ... */
typedef uint32_t ConstraintID; /* 1, 2, ... shared by original and learnt constraints */

typedef enum VexlQuantifierType
{
  VEXL_QTYPE_EXISTS = -1,
  VEXL_QTYPE_UNDEF = 0,
  VEXL_QTYPE_FORALL = 1
} VexlQuantifierType;

typedef enum VexlResult
{
  VEXL_RESULT_UNKNOWN = 0,
  VEXL_RESULT_SAT = 10,
  VEXL_RESULT_UNSAT = 20
} VexlResult;

typedef enum VexlAssignment
{
  VEXL_ASSIGNMENT_FALSE = -1,
  VEXL_ASSIGNMENT_UNDEF = 0,
  VEXL_ASSIGNMENT_TRUE = 1
} VexlAssignment;

typedef enum VexlVarMode
{
  VEXL_VARMODE_UNDEF = 0,
  VEXL_VARMODE_UNIT = 1,
  VEXL_VARMODE_PURE = 2,
  VEXL_VARMODE_LBRANCH = 3, /* decision */
  VEXL_VARMODE_RBRANCH = 4  /* flipped decision */
} VexlVarMode;

/* Opaque records. */
typedef struct Vexl Vexl;
typedef struct VexlMemMan VexlMemMan;

/* Memory manager: exact byte accounting, peak, optional hard limit in megabytes. */
VexlMemMan *vexl_create_mem_man (void);
void vexl_delete_mem_man (VexlMemMan *mm);
void *vexl_malloc (VexlMemMan *mm, size_t size);
void *vexl_realloc (VexlMemMan *mm, void *ptr, size_t old_size, size_t new_size);
void vexl_free (VexlMemMan *mm, void *ptr, size_t size);
uint64_t vexl_max_allocated (VexlMemMan *mm);
uint64_t vexl_cur_allocated (VexlMemMan *mm);
void vexl_set_mem_limit (VexlMemMan *mm, uint64_t limit_mb);
uint64_t vexl_get_mem_limit (VexlMemMan *mm);

/* Handle. */
Vexl *vexl_create (void);
void vexl_delete (Vexl *vexl);

/* Configuration: returns null when the option was accepted, else a constant error text.
 * Options that refuse each other whatever follows (for example "--trace" and "--preprocess")
 * are refused by the second one. Those that refuse only an engine ("--trace", the QPUP
 * options, "--long-dist-res" and a non-zero "--max-dec=" refuse "--engine=abstraction") are
 * judged on the final configuration (vexl_check_configuration below): "--engine=abstraction
 * --long-dist-res --engine=qcdcl" is accepted. The abstraction engine ignores the search's
 * tuning options ("--dep-man=", "--dec-heur=", "--no-cdcl", "--no-sdcl", the restart,
 * activity, cache, pure-literal and learnt-constraint settings).
 * Between solves, without vexl_reset, every option is taken and acts from the next solve on,
 * except "--trace", refused once the handle holds a scope or a clause or has solved (the trace
 * starts with the formula: use a new handle). "--engine=" switches the engine of the next
 * solve; "--dep-man=" replaces the dependency manager and drops the search state and the
 * learnt clauses and cubes (they rest on the old manager's dependencies); "--preprocess"
 * simplifies only a solve that starts with nothing learnt and without frames or assumptions,
 * so after a solve it mostly has no effect; "--max-space=" and "--seed=" act at once. No option
 * needs vexl_reset first. */
const char *vexl_configure (Vexl *vexl, const char *option);
/* After the last vexl_configure before a solve: null when the options combine, else the
 * constant error text of the first pair the final configuration refuses (the texts
 * vexl_configure gives, for example "cannot combine '--long-dist-res' with
 * '--engine=abstraction'"). vexl_sat fails with that text when a client solves anyway. */
const char *vexl_check_configuration (Vexl *vexl);

/* Formula building. */
void vexl_adjust_vars (Vexl *vexl, VarID num);
Nesting vexl_new_scope (Vexl *vexl, VexlQuantifierType qtype);
void vexl_add (Vexl *vexl, LitID id);
/* The same as vexl_add for values[0], values[1], ... values[num - 1] in this order; asks for
 * the records of later literals while adding earlier ones, which saves time on large
 * formulas. */
void vexl_add_values (Vexl *vexl, const LitID *values, size_t num);
VarID vexl_get_max_declared_var_id (Vexl *vexl);
/* Declares a new variable, the largest declared id plus 1 (returned), in the declared block of
 * 'id' (a scope, or the outermost existential block of the ids given in clauses only), also
 * between solves: after a solve whose clean-up dropped 'id', and after a solve with
 * "--preprocess" (the variable joins the formula as given). Fatal for an id never declared. */
VarID vexl_new_var (Vexl *vexl, VarID id);

/* Solving and results. */
VexlResult vexl_sat (Vexl *vexl);
/* The search's value of 'id' after the last vexl_sat (with "--preprocess", the variables it
 * removed take theirs from the witness). Like the witness, the values outlive clauses, scopes,
 * variables and assumptions added after the solve. */
VexlAssignment vexl_get_value (Vexl *vexl, VarID id);
void vexl_reset (Vexl *vexl);

/* Incremental use. vexl_push opens a frame and returns its number (1, 2, ...); clauses added
 * afterwards belong to it, clauses added before any push are permanent. vexl_pop removes every
 * clause of the innermost frame and returns the new frame number. vexl_assume fixes a variable
 * of the declared outermost block (either quantifier type) for the next vexl_sat only (fatal
 * for an id never declared, and in vexl_sat for a variable of an inner block); an assumption
 * on a variable that occurs in no clause of that call has no effect and is never failed. After
 * a solve with "--preprocess", every change (vexl_add, vexl_push, vexl_pop, vexl_assume,
 * vexl_reset) acts on the formula as given, not on the simplified one. After a false
 * answer with an existential outermost block, or a true one with a universal outermost block,
 * vexl_failed tells whether that assumption is among those the answer needs (a subset that
 * gives the same answer, not necessarily minimal). Learnt clauses and cubes are kept from one
 * solve to the next where they still hold; vexl_sat may be called again without vexl_reset.
 * Not with a proof trace, nor with QDIMACS answer lines while frames or assumptions are in
 * use. */
uint32_t vexl_push (Vexl *vexl);
uint32_t vexl_pop (Vexl *vexl);
void vexl_assume (Vexl *vexl, LitID lit);
int vexl_failed (Vexl *vexl, LitID lit);

/* Certificates. With "--cert" (or "--cert=aag"; "--cert=aig" for binary AIGER) configured
 * before the handle's first solve, the solves record what the functions of their answer need:
 * the search and the abstraction engine, with and without "--preprocess". After a SAT or
 * UNSAT answer, vexl_write_certificate writes AIGER to 'out': for a true formula a Skolem
 * function of every declared existential variable, for a false one a Herbrand function of
 * every declared universal variable, over the declared variables of the other type, of the
 * formula as given (never of the preprocessed one). Inputs and outputs come in variable order,
 * named "ik VAR" and "ok VAR". Returns null when it wrote the certificate, else a constant text
 * that says why none can be given (nothing is written then): no "--cert", no answer or an
 * UNKNOWN one, or a solve that no certificate covers (see doc/certificates.md). While
 * certificates are on, "--cert=aag" and "--cert=aig" may be given at any time, also after the
 * answer: they choose the format of the next vexl_write_certificate and change nothing else. */
const char *vexl_write_certificate (Vexl *vexl, FILE *out);

/* Queries of the prefix as declared, and the witness. The prefix clean-up of vexl_sat drops
 * variables that occur in no clause and merges neighbouring scopes of one type, and
 * preprocessing simplifies further; none of this changes what the client declared: a variable
 * keeps its declared block for later clauses, assumptions and these queries. Blocks are
 * counted over the declared scopes that hold a variable, adjacent ones of one type being one
 * block; variables that occur in a clause without being declared in a scope belong to a block
 * of their own before all others (existential). */
/* The quantifier type of the block the client declared 'id' in (VEXL_QTYPE_UNDEF for an id
 * never declared), whatever the clean-up of an earlier solve did. */
VexlQuantifierType vexl_get_var_qtype (Vexl *vexl, VarID id);
/* The position of that declared block, 0 for the outermost; fatal for an id never declared. */
Nesting vexl_get_var_block (Vexl *vexl, VarID id);
/* Type of the declared outermost block (VEXL_QTYPE_UNDEF when nothing is declared). */
VexlQuantifierType vexl_get_outermost_qtype (Vexl *vexl);
/* The variables of the declared outermost block in ascending order: returns their number and
 * writes the first min(number, capacity) of them to ids (ids may be null when capacity is
 * 0). */
size_t vexl_get_outermost_vars (Vexl *vexl, VarID *ids, size_t capacity);
/* After the last vexl_sat: the value the QDIMACS answer lines give to 'id' of the declared
 * outermost block (as vexl_get_outermost_vars lists it; a variable of an inner block that the
 * clean-up merged into the outermost one is outside it), existential after a true answer,
 * universal after a false one, the assumed value for an assumed variable.
 * VEXL_ASSIGNMENT_UNDEF where the answer holds for either value (a variable of no clause
 * among them), for an id outside that block, or when the answer shows no witness. The values
 * refute or satisfy the formula of that solve with the assumed values substituted.
 * vexl_print_qdimacs_output prints exactly these values. The witness is computed when it is
 * first read (or at the end of vexl_sat with the option "--pre-witness"): where the search
 * left a value of the block open and did not decide at decision level 0 without it, that takes
 * solves of its own, at most 66, each bounded by the effort of the search; vexl_print_stats
 * shows their number and time once a witness was computed. The witness stays, with its values,
 * when clauses, scopes, variables or assumptions are added after the solve (it is computed
 * from the solve's state before the first such change); the next vexl_sat, vexl_push, vexl_pop
 * and vexl_reset end it. */
VexlAssignment vexl_get_witness_value (Vexl *vexl, VarID id);

/* Output. vexl_print writes the formula as given in QDIMACS (after the prefix clean-up), also
 * while a preprocessed formula stands in for it. */
void vexl_print (Vexl *vexl, FILE *out);
void vexl_print_qdimacs_output (Vexl *vexl);
/* The same answer lines ("s cnf ..." and "V lit 0" for the outermost block's witness) written
 * to out instead of standard output. */
void vexl_write_qdimacs_output (Vexl *vexl, FILE *out);
void vexl_print_stats (Vexl *vexl);

/* Dependencies. vexl_init_deps initialises the dependency manager for the current clauses
 * (again when clauses were added or popped since it was initialised, by a solve too); the
 * queries read what it found. */
void vexl_init_deps (Vexl *vexl);
int vexl_var_depends (Vexl *vexl, VarID x, VarID y);
void vexl_print_deps (Vexl *vexl, VarID id);
void vexl_dump_dep_graph (Vexl *vexl);

/* Prefix normalisation (also run by vexl_sat, vexl_print and vexl_init_deps). */
void clean_up_formula (Vexl *vexl);

/* Termination: the search asks 'terminate' (with 'state') now and then and stops with
 * VEXL_RESULT_UNKNOWN when it returns non-zero; solve again after vexl_reset. A null callback
 * removes it. */
void vexl_set_terminate (Vexl *vexl, int (*terminate) (void *state), void *state);

/* Circuits: the QCIR-G14 reader of the morvane program. A record reads one circuit from the
 * client's source, checks all of it, and gives its prenex CNF translation (one variable per
 * gate that the output reaches, for each gate the implications of its polarities, the gate
 * variables innermost existential, the free(...) inputs outermost existential, the output as
 * a unit clause; numeric names keep their numbers unless too sparse, other names get ids
 * above them). A fault of the input is never fatal: vexl_qcir_parse returns it, and
 * vexl_qcir_error gives its input line and words, as morvane reports them. Every block a
 * record uses comes from the memory manager it was created with. */
typedef struct VexlQcir VexlQcir;
/* The circuit's bytes piece by piece: returns the next piece and writes its size, or returns
 * null (or a size of 0) at the end of the input. A piece stays readable until the next call.
 * The header is looked for in the first piece: it holds the first line, or at least its
 * first 16 bytes, or the whole input. */
typedef const char *(*VexlQcirRead) (void *state, size_t *size);
/* Receives the translation in order: a scope of type qtype (VEXL_QTYPE_EXISTS or
 * VEXL_QTYPE_FORALL, values null) opens, or values for vexl_add (qtype VEXL_QTYPE_UNDEF):
 * the scope's variables and 0, then the clauses, each ended by 0; one call may end inside a
 * scope or clause. */
typedef void (*VexlQcirSink) (void *state, VexlQuantifierType qtype, const LitID *values,
                              size_t num);
VexlQcir *vexl_qcir_create (VexlMemMan *mm);
/* Reads the circuit through read (once per record). Returns 0 when the first piece does not
 * start with the header line "#QCIR-G14" and does not look like QCIR either (only that piece
 * was asked for, and nothing of it taken), 1 when the circuit was read and has no fault, -1
 * for a fault (an input that looks like QCIR with another header line among them). */
int vexl_qcir_parse (VexlQcir *qcir, VexlQcirRead read, void *state);
/* After vexl_qcir_parse returned -1: the fault's words (for example "gate defined twice:
 * 'g'"), and its input line (from 1) in *line when line is not null; else null. The text
 * stays until vexl_qcir_delete. */
const char *vexl_qcir_error (VexlQcir *qcir, uint32_t *line);
/* After a circuit was read: the largest variable id of its translation, and its number of
 * clauses. */
VarID vexl_qcir_max_var (VexlQcir *qcir);
uint64_t vexl_qcir_num_clauses (VexlQcir *qcir);
/* Gives the translation once, to sink, or (vexl_qcir_add) to a handle that holds no scope
 * yet; afterwards only the input names stay in the record. */
void vexl_qcir_translate (VexlQcir *qcir, VexlQcirSink sink, void *state);
void vexl_qcir_add (VexlQcir *qcir, Vexl *vexl);
/* After the translation: the circuit name of an input's variable (its len bytes, no
 * terminating 0), null for a gate variable or an id of no input. */
const char *vexl_qcir_input_name (VexlQcir *qcir, VarID var, size_t *len);
/* vexl_write_qdimacs_output's lines for the handle that holds the translation, with each
 * outermost input under its circuit name ("V x1", "V -x1") and the gate variables left out. */
void vexl_qcir_write_answer (VexlQcir *qcir, Vexl *vexl, FILE *out);
void vexl_qcir_delete (VexlQcir *qcir);

#if defined(__GNUC__) && !defined(VEXL_NO_VISIBILITY)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif
