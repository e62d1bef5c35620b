// The records of the vexl library: the handle with its formula, scopes, variables and
// constraints, the options, the statistics counters, and the search state. Grouped by concern;
// each group says which part of the library owns its fields.
#ifndef VEXL_TYPES_H_INCLUDED
#define VEXL_TYPES_H_INCLUDED

#include <cstdint>

#include "vexl.h"
#include "vexl_mem.h"

struct VexlDepMan; // the dependency manager record (vexl_dep_man_qdag.h)
struct VexlPreprocess; // the original formula behind a preprocessed one (vexl_preprocess.h)
struct VexlAbstraction; // state and statistics of the clausal-abstraction engine (vexl_abstraction.h)
struct VexlCert; // what the solves of a handle with "--cert" recorded (vexl_cert.h)
struct VexlConstraint;
struct VexlScope;

/* ------------------------------------------------------------------------------------------
 * Constraint references and watcher entries.
 * ---------------------------------------------------------------------------------------- */

// A watched or occurring constraint together with its cube flag. The flag lives in the lowest
// bit of the pointer (records are at least 8-byte aligned), so the blocking-literal test needs
// no access to the constraint.
typedef uintptr_t VexlConstraintRef;

inline VexlConstraintRef
vexl_ref_make (VexlConstraint *c, bool is_cube)
{
  return (VexlConstraintRef) c | (VexlConstraintRef) is_cube;
}

inline VexlConstraint *
vexl_ref_constraint (VexlConstraintRef ref)
{
  return (VexlConstraint *) (ref & ~(VexlConstraintRef) 1);
}

inline bool
vexl_ref_is_cube (VexlConstraintRef ref)
{
  return ref & 1;
}

// A literal watcher registered in a notify list, and (same shape) an occurrence entry: the
// LitID starts as the literal itself and is later used as blocking literal.
struct VexlNotifyEntry
{
  LitID blocking_lit;
  VexlConstraintRef constraint;
};

// A clause-watcher link in a clausew notify list: the literal that holds the links of the
// watched constraint (one of the literals watching it) and the position of this variable's
// literal in that constraint.
struct VexlClauseWatcherLink
{
  LitID watching_lit;
  uint32_t link_pos;
};

/* ------------------------------------------------------------------------------------------
 * Dependency manager's per-variable and per-scope data (owned by the dependency manager).
 * ---------------------------------------------------------------------------------------- */

struct VexlDepEdge
{
  VarID from;
  VarID to;
  VexlDepEdge *chain_next; // next edge in the same hash chain of the source's table
  uint32_t pq_pos;         // position in the target's edge queue; all bits set once removed
  uint32_t priority;       // nesting of the source variable's scope
};

// Hash set of a source's outgoing edges keyed by target.
struct VexlEdgeTable
{
  VexlDepEdge **buckets;
  uint32_t size; // a power of two
  uint32_t count;
};

// Min-heap on priority of a target's incoming edges of one kind.
struct VexlEdgeQueue
{
  VexlDepEdge **start;
  VexlDepEdge **end;
  VexlDepEdge **top;
};

// One union-find record (d-classes or s-classes) with the class's member list.
struct VexlUnionFind
{
  VarID par;          // the variable itself for a representative
  uint32_t rank;
  VarID class_next;   // links in the scope's list of representatives
  VarID class_prev;
  VarID member_next;  // next member of the class (member lists begin with the representative)
  VarID member_last;  // on a representative: last member of its class
  uint32_t size;      // on a representative: number of members
};

struct VexlVarDeps
{
  VarID cand_next;
  VarID cand_prev;
  VexlEdgeTable dedges;
  VexlEdgeQueue dedges_in;
  VexlEdgeTable sedges;
  VexlEdgeQueue sedges_in;
  VarID c_parent;
  VarID cchild_first;
  VarID cchild_last;
  VarID csib_next;
  VarID csib_prev;
  VexlUnionFind uf[2]; // 0: d-classes, 1: s-classes
  uint32_t active_count;
  uint32_t dedges_in_active;
  uint32_t sedges_in_active : 31;
  uint32_t free : 1;
  uint32_t mark : 1;
  uint32_t mark_search : 1;
  uint32_t candidate : 1;
  uint32_t inactive : 1;
};

struct VexlScopeDeps
{
  VexlStack<VarID> stack; // scratch of the dependency manager
  VarID dclass_first;
  VarID dclass_last;
  VarID sclass_first;
  VarID sclass_last;
};

/* ------------------------------------------------------------------------------------------
 * Formula data model.
 * ---------------------------------------------------------------------------------------- */

// One quantifier block.
struct VexlScope
{
  VexlQuantifierType type;
  Nesting nesting;
  VexlStack<VarID> vars;
  VexlScope *prev;
  VexlScope *next;
  VexlScopeDeps deps;
  VexlStack<LitID> cover_lits; // cover literals of this scope during a cover-set computation
};

// One variable, stored by value in the variable table at its own id.
struct VexlVar
{
  VarID id; // 0 marks a free slot
  int32_t decision_level; // -1 while unassigned
  int32_t trail_pos;      // -1 while unassigned

  // Flag word: value, mode and scratch marks.
  signed int assignment : 2; // VexlAssignment
  unsigned int mode : 3;     // VexlVarMode
  unsigned int mark_pos : 1;
  unsigned int mark_neg : 1;
  unsigned int propagated : 1;
  unsigned int neg_watcher_in_cubes : 1;
  unsigned int pos_watcher_in_cubes : 1;
  unsigned int neg_clausew_linked : 1; // the negative literal watches a constraint (pure literals)
  unsigned int pos_clausew_linked : 1;
  unsigned int res_mark_pos : 1;
  unsigned int res_mark_neg : 1;
  unsigned int rep_collected : 1;
  unsigned int cover_mark : 1;
  unsigned int trace_cover_mark : 1;
  unsigned int qpup_seen_pos : 1;
  unsigned int qpup_seen_neg : 1;
  unsigned int qpup_in_pos : 1;
  unsigned int qpup_in_neg : 1;
  unsigned int qpup_predicted : 1;
  unsigned int assumed : 1;           // an assumption of the current solve (no pure value)
  unsigned int failed_assumption : 1; // needed by the last solve's answer (vexl_failed)

  // Next to the flag word: the scans of learning and propagation read both together.
  VexlScope *scope;
  // With the fields above and the clause occurrences below, everything that adding a clause
  // reads and writes per literal sits in the first 88 bytes: two cache lines.
  double priority;      // activity
  int32_t priority_pos; // position in the decision heap; -1 = not in the heap
  signed int cached_assignment : 2; // last value assigned (phase saving)

  // Occurrences of the negative and positive literal.
  VexlStack<VexlNotifyEntry> neg_occ_clauses;
  VexlStack<VexlNotifyEntry> pos_occ_clauses;

  VexlConstraint *antecedent;
  VexlStack<VexlNotifyEntry> neg_occ_cubes;
  VexlStack<VexlNotifyEntry> pos_occ_cubes;

  // Clause watching (pure literals).
  VexlStack<VexlClauseWatcherLink> clausew_notify_on_true;
  VexlStack<VexlClauseWatcherLink> clausew_notify_on_false;
  VexlStack<uint32_t> pos_clausew_links;
  VexlStack<uint32_t> neg_clausew_links;

  // Literal watching.
  VexlStack<VexlNotifyEntry> litw_notify_on_true;
  VexlStack<VexlNotifyEntry> litw_notify_on_false;

  // Search scratch: literals of the working constraint whose class representative is this.
  VexlStack<LitID> class_lits;

  VexlConstraint *qpup_constraint;

  VexlVarDeps deps;

  // Pads the record to 512 bytes, eight whole cache lines: the records of the table then
  // share no line with each other.
  char padding[8];
};
static_assert (sizeof (VexlVar) == 512, "VexlVar is eight cache lines");

// One clause or cube with its literals inline. Byte size: sizeof (VexlConstraint) + 4 per slot.
struct VexlConstraint
{
  ConstraintID id;
  uint32_t size_lits; // literal slots allocated
  uint32_t num_lits : 28;
  uint32_t is_cube : 1;
  uint32_t learnt : 1;
  uint32_t is_reason : 1;
  uint32_t is_taut : 1;
  uint32_t dep_epoch : 31;
  uint32_t del_mark : 1;
  uint32_t clausew_count : 30;
  uint32_t clausew_shared : 1; // its watchers share one set of clausew pairs (vexl_pure.cpp)
  uint32_t disabled : 1; // original clause satisfied by a universal assumption (this solve)
  uint32_t frame; // innermost frame of the original clauses it rests on (0 = permanent)
  VexlConstraint *prev;
  VexlConstraint *next;
  uint32_t lwatcher_notify_pos;
  uint32_t rwatcher_notify_pos;
  int32_t rwatcher_pos; // -1 = not watched
  int32_t lwatcher_pos; // -1 = not watched
  LitID lits[];
};

inline size_t
vexl_constraint_bytes (uint32_t size_lits)
{
  return sizeof (VexlConstraint) + (size_t) size_lits * sizeof (LitID);
}

struct VexlScopeList
{
  VexlScope *first;
  VexlScope *last;
  uint32_t cnt;
};

struct VexlConstraintList
{
  VexlConstraint *first;
  VexlConstraint *last;
  uint32_t cnt;
};

// Takes a constraint out of its doubly linked list; the count is the caller's to keep (moving a
// constraint to the front leaves it unchanged).
inline void
vexl_list_unlink (VexlConstraintList *list, VexlConstraint *c)
{
  if (c->prev)
    c->prev->next = c->next;
  else
    list->first = c->next;
  if (c->next)
    c->next->prev = c->prev;
  else
    list->last = c->prev;
  c->prev = c->next = nullptr;
}

struct VexlFormula
{
  VexlScopeList scopes;
  VarID max_declared_var_id; // never decreases
  VarID adjusted_vars;       // the largest count given to vexl_adjust_vars (a header's count)
  uint32_t size_vars;        // slots in vars; 1 after creation
  uint32_t used_vars;        // declared variables currently present
  VexlVar *vars;             // indexed by VarID; slot 0 unused
  VexlConstraintList clauses;
  VexlConstraintList lclauses;
  VexlConstraintList lcubes;
};

/* ------------------------------------------------------------------------------------------
 * Options (set by vexl_configure; defaults by vexl_create).
 * ---------------------------------------------------------------------------------------- */

enum VexlDecHeur
{
  VEXL_DEC_HEUR_SDCL = 0,
  VEXL_DEC_HEUR_SIMPLE = 1,
  VEXL_DEC_HEUR_QTYPE = 2,
  VEXL_DEC_HEUR_RAND = 3
};

enum VexlTraceFormat
{
  VEXL_TRACE_NONE = 0,
  VEXL_TRACE_QRP = 1,
  VEXL_TRACE_BQRP = 2
};

struct VexlOptions
{
  // Flags (0 or 1).
  int32_t no_pure_literals;
  int32_t no_spure_literals;
  int32_t no_cdcl;
  int32_t no_sdcl;
  int32_t no_univ_cache;
  int32_t no_exists_cache;
  int32_t no_unit_mtf;
  int32_t no_res_mtf;
  int32_t strong_res_stop;
  int32_t no_lin_irestart_inc;
  int32_t no_lin_orestart_inc;
  int32_t no_lin_lcubes_inc;
  int32_t no_lin_lclauses_inc;
  int32_t qpup_learning;
  int32_t qpup_cdcl;
  int32_t qpup_sdcl;
  int32_t qpup_stats_only;
  int32_t qpup_skip_res;
  int32_t bump_vars_once;
  int32_t long_dist_res;

  // Valued options.
  int32_t var_act_bias;
  int32_t dec_heur; // VexlDecHeur
  int32_t max_dec;
  int32_t max_space;
  int32_t soft_max_space;
  int32_t seed;
  double lclauses_init_size;
  double lcubes_init_size;
  uint32_t lclauses_min_init_size;
  uint32_t lclauses_max_init_size;
  uint32_t lcubes_min_init_size;
  uint32_t lcubes_max_init_size;
  double lclauses_resize_value;
  double lcubes_resize_value;
  double lclauses_delfactor;
  double lcubes_delfactor;
  double var_act_inc;
  double var_act_dec_ifactor;
  uint32_t irestart_dist_init;
  uint32_t irestart_dist_inc;
  uint32_t orestart_dist_init;
  uint32_t orestart_dist_inc;

  // Others.
  int32_t verbosity;
  int32_t trace; // VexlTraceFormat
  int32_t dep_man_simple;
  int32_t dep_man_qdag;
  int32_t qdag_print_deps_by_search;

  // Preprocessing before the search (vexl_preprocess.cpp): on/off, one switch per technique,
  // and whether the outermost block's values must stay a witness of the original formula.
  int32_t preprocess;
  int32_t no_pre_units;
  int32_t no_pre_subsume;
  int32_t no_pre_equiv;
  int32_t no_pre_qbce;
  int32_t no_pre_elim;
  int32_t no_pre_expand;
  int32_t pre_witness;
  int32_t progress; // status lines on stderr while solving
  int32_t engine;   // VexlEngine: the search that vexl_sat runs
  int32_t abs_no_shrink; // abstraction: innermost wins pass on all outer-satisfied needs
  int32_t abs_no_trim;   // abstraction: failed-assumption cores are taken as they come
  int32_t abs_no_expand; // abstraction: no expansion of universal values into the level above
  int32_t abs_no_expand_all; // abstraction: expansion only above the innermost level
  int32_t abs_no_gates;  // abstraction: defined variables stay in their block
  int32_t abs_no_gate_clauses; // abstraction: universal levels may aim at clauses of gates
  int32_t abs_inner_guess; // abstraction: universal levels guess first through copies of the next level
  int32_t abs_no_aim_drop; // abstraction: a guess keeps its aims and stops after a few answers
  int32_t cert; // VexlCertFormat: the solves record what the certificate of the answer needs
};

// Formats of "--cert": off, ASCII AIGER, binary AIGER.
enum VexlCertFormat
{
  VEXL_CERT_NONE = 0,
  VEXL_CERT_AAG = 1,
  VEXL_CERT_AIG = 2
};

// The solving engines of vexl_sat: QCDCL search (the default) and clausal abstraction.
enum VexlEngine
{
  VEXL_ENGINE_QCDCL = 0,
  VEXL_ENGINE_ABSTRACTION = 1
};

/* ------------------------------------------------------------------------------------------
 * Statistics counters (reported by vexl_print_stats).
 * ---------------------------------------------------------------------------------------- */

struct VexlStats
{
  // Search.
  uint64_t pushed_assignments;
  uint64_t assignment_flips;
  uint64_t decisions;
  uint64_t sat_results;
  uint64_t unsat_results;
  uint64_t propagations;
  uint64_t pushed_unit_literals;
  uint64_t pushed_unit_literals_top;
  uint64_t pushed_univ_unit_literals;
  uint64_t pushed_pure_literals;
  uint64_t pushed_pure_literals_top;
  uint64_t deps_init;
  uint64_t var_act_rescales;
  uint64_t sat_cubes;

  // Results and propagation levels.
  uint64_t sat_result_dlevels;
  uint64_t sat_result_btlevels;
  uint64_t sat_result_btdist;
  uint64_t unsat_result_dlevels;
  uint64_t unsat_result_btlevels;
  uint64_t unsat_result_btdist;
  uint64_t prop_dlevels;

  // Restarts.
  uint64_t restart_dlevels;
  uint64_t restart_at_dlevels;
  uint64_t restart_at_dist;

  // Literal watchers.
  uint64_t litw_find_calls;
  uint64_t litw_lit_visits;
  uint64_t litw_update_calls;
  uint64_t litw_update_sat_by_lw;
  uint64_t litw_update_sat_by_rw;

  // Clause watchers.
  uint64_t clausew_find_calls;
  uint64_t clausew_clause_visits;
  uint64_t clausew_lclause_visits;

  // Clause satisfaction checks.
  uint64_t clause_sat_calls;
  uint64_t clause_sat_lit_visits;
  uint64_t clause_sat_by_lw;
  uint64_t clause_sat_by_rw;

  // Blocking literals.
  uint64_t blits_tested;
  uint64_t blits_disabled;
  uint64_t blit_update_calls;
  uint64_t blit_update_done;
  uint64_t blits_update_visits;
  uint64_t blits_pure_tested;
  uint64_t blits_pure_disabled;

  // Notify-list samples (one per propagation).
  uint64_t litw_notify_list_cnt;
  uint64_t litw_notify_list_size;
  uint64_t clausew_notify_list_cnt;
  uint64_t clausew_notify_list_size;
  uint64_t occ_cnt;

  // Cover sets and moves to front.
  uint64_t covers;
  uint64_t lcubes_mtfs;
  uint64_t lclauses_mtfs;
  uint64_t mtf_ddeps_constr;

  // Learnt constraints.
  uint64_t learnt_clauses;
  uint64_t learnt_cubes;
  uint64_t learnt_clauses_size;
  uint64_t learnt_cubes_size;
  uint64_t learnt_taut_clauses;
  uint64_t learnt_taut_cubes;
  uint64_t cube_dels;
  uint64_t clause_dels;
  uint64_t cresize_unit_clauses;
  uint64_t cresize_res_clauses;
  uint64_t cresize_unit_cubes;
  uint64_t cresize_res_cubes;

  // Constraints ignored because of spurious pure literals.
  uint64_t ignored_unit_clauses;
  uint64_t ignored_unit_cubes;
  uint64_t ignored_empty_clauses;
  uint64_t ignored_sat_cubes;

  // Resolutions.
  uint64_t sat_resolutions;
  uint64_t unsat_resolutions;

  // Type reduction.
  uint64_t type_red_calls;
  uint64_t type_red_effort;
  uint64_t type_red_costs;
  uint64_t type_red_lits;

  uint64_t choose_vars;
  uint64_t trail_pivots;

  // Dependency checks in watching.
  uint64_t dep_lwatched;
  uint64_t dep_tested;
  uint64_t dep_skipped;

  // Learnt constraints in propagation.
  uint64_t unit_lcubes;
  uint64_t sat_lcubes;
  uint64_t unit_lclauses;
  uint64_t empty_lclauses;
  uint64_t unit_taut_lcubes;
  uint64_t sat_taut_lcubes;
  uint64_t unit_taut_lclauses;
  uint64_t empty_taut_lclauses;

  uint64_t const_min_lits_reducible;
  // The witness, computed when first read (vexl_external_witness.cpp).
  uint64_t witnesses_computed;
  uint64_t witness_check_solves;
  uint64_t witness_check_usec;
};

/* ------------------------------------------------------------------------------------------
 * The handle.
 * ---------------------------------------------------------------------------------------- */

// Trace writers (QRP by default, BQRP after "--trace=bqrp"); defined with the trace code.
typedef void (*VexlPrintScope) (VexlScope *scope);
typedef void (*VexlPrintConstraint) (ConstraintID id, LitID *lits, uint32_t num_lits,
                                     ConstraintID ante1, ConstraintID ante2);
typedef void (*VexlPrintFullCoverSet) (Vexl *vexl, ConstraintID id, LitID *lits1,
                                       uint32_t num_lits1, LitID *lits2, uint32_t num_lits2);

// Binary max-heap of variables by priority (ties: larger VarID first).
struct VexlVarPQueue
{
  uint32_t size; // allocated slots
  uint32_t cnt;  // used slots
  VarID *elems;
};

// Incremental use (vexl_external_frames.cpp, vexl_incremental.cpp): frames of clauses,
// assumptions, and what the next solve must undo or drop.
// The prefix as the client declared it, kept apart from the working prefix that the clean-up
// and preprocessing change (vexl_external_prefix.cpp). Declared scope 0 is the default scope
// of the variables that occur in a clause without a scope.
struct VexlDeclScope
{
  VexlQuantifierType type;
  uint32_t num_vars; // declared variables in it now
};

enum VexlWitnessState : uint8_t
{
  VEXL_WITNESS_NONE,    // no solve since the last change that ends it
  VEXL_WITNESS_PENDING, // a solve ended; nothing computed yet
  VEXL_WITNESS_COMPUTING, // being computed from the search state
  VEXL_WITNESS_FIXED    // computed: witness_values holds it
};

struct VexlDeclared
{
  uint32_t *scope_of;              // per id below size: 1 + declared scope, 0 never declared
  uint32_t size;                   // slots in scope_of
  VexlStack<VexlDeclScope> scopes; // in declaration order
  VexlStack<uint32_t> block_of;    // per declared scope: its block, valid unless blocks_stale
  bool blocks_stale;
  // The witness of the last solve (vexl_external_witness.cpp): pending from the end of a solve
  // until it is first read or the formula changes, then fixed as one value per declared
  // variable.
  VexlWitnessState witness_state;
  VexlStack<LitID> witness_lits;  // while computed: literals it makes true before the search's
  const VexlScope *witness_scope; // the working scope that holds the witness block, or null
  bool witness_unchecked;         // a handle of the witness check: no check of its own
  int8_t *witness_values;         // once fixed: per id below witness_values_size, its value
  uint32_t witness_values_size;
  int8_t *kept_values;            // the search's values, once a change undid them (vexl_get_value)
  uint32_t kept_values_size;
};

struct VexlIncremental
{
  bool active;                  // frames or assumptions were used: prefix kept, state released
  bool solved;                  // a solve has run since the handle was made
  ConstraintID last_solve_id;   // constraint counter at the end of the last solve
  VexlStack<uint32_t> frames;   // per open frame: number of original clauses before it
  VexlStack<LitID> new_assumptions; // given since the last solve, for the next one
  VexlStack<LitID> assumptions;     // those of the last (or current) solve
  uint32_t num_set_aside;           // those on variables of no clause, stored behind the top
  VexlQuantifierType assumed_type;  // quantifier type of the block they belong to
  uint32_t assumption_levels;       // decision levels the assumptions occupy in this solve
  uint32_t disabled_clauses;        // original clauses set aside for this solve
  ConstraintID drop_cubes_after;    // learnt cubes above this id rest on set-aside clauses
  uint32_t learn_frame;             // frame of the constraint being learnt
  ConstraintID deps_newest;         // newest original clause when the manager was initialised
  uint32_t deps_vars;               // and the number of variables then
};

// Schedule of the "--progress" status lines: the clock is read only every few solve-loop
// rounds, a line is due at next_line (seconds of the monotonic clock).
struct VexlProgress
{
  double start;
  double next_line;
  double interval;
  uint32_t countdown; // solve-loop rounds until the clock is read again
};

struct Vexl
{
  VexlMemMan *mem;
  VexlDepMan *dm;
  VexlStack<LitID> add_stack;   // values given to vexl_add since the last 0
  VexlStack<LitID> spare_stack; // second working stack of learning
  VexlFormula formula;
  ConstraintID constraint_id_counter; // last id given out
  uint32_t dep_epoch : 31;
  VexlResult result;
  VexlPrintScope print_scope;
  VexlPrintConstraint print_constraint;
  VexlPrintFullCoverSet print_full_cover_set;
  bool scope_opened;

  // Trail and propagation.
  VexlStack<VarID> trail;
  uint32_t bcp_ptr;         // position of the next trail entry to propagate
  uint32_t dm_notified_ptr; // first trail entry not yet reported inactive
  VexlStack<VarID> dec_vars;
  uint32_t cur_decision_level;
  VexlConstraint *result_constraint;

  // Pure literals: the clause that a watcher's search found open last, with its id, the
  // trail's length and the number of pushed assignments then (see vexl_pure.cpp).
  VexlConstraint *open_clause;
  ConstraintID open_clause_id;
  uint32_t open_clause_trail;
  uint64_t open_clause_pushed;

  // Solve loop and decisions.
  VexlVarPQueue var_pqueue;
  double var_act_inc;
  double var_act_inc_factor;
  uint32_t dec_count;
  uint32_t num_backtracks;
  VarID pending_var;
  VexlAssignment pending_value;
  VexlVarMode pending_mode;
  VexlConstraint *pending_antecedent;

  // Learning.
  uint32_t max_level;
  uint32_t max_level_count;
  VarID max_level_var;
  VexlStack<LitID> other_type_lits;
  VexlStack<VarID> univ_reps;
  VexlStack<VarID> exist_reps;
  VexlStack<VarID> cover_scratch;
  VexlStack<LitID> cover_trace_lits; // while tracing: innermost true literals of a cover set

  // Learnt lists and restarts.
  uint32_t lclauses_size;
  uint32_t lcubes_size;
  uint32_t lclauses_resizes;
  uint32_t lcubes_resizes;
  bool soft_limit_reached;
  uint32_t num_restarts;
  uint32_t irestarts;
  uint32_t num_orestarts;
  uint32_t last_restart_backtracks;
  uint32_t irestart_dist;
  uint32_t orestart_dist;

  // QPUP learning.
  VexlStack<VarID> qpup_nodes;
  VexlStack<VarID> qpup_others;
  VexlStack<VarID> qpup_expanded;
  VexlStack<LitID> qpup_kept_lits;
  VexlStack<LitID> qpup_prediction;
  VexlStack<LitID> qpup_res_lits;  // the current QPUP resolvent
  VexlStack<LitID> qpup_res_spare; // the next resolvent while merging, and reduction's spare
  VarID qpup_uip;
  ConstraintID qpup_start_id;

  VexlIncremental inc;
  // Status lines of "--progress" (vexl_progress.cpp).
  VexlProgress progress;

  VexlOptions options;
  VexlStats stats;

  // Set while a preprocessed formula stands in for the original one (vexl_preprocess.cpp).
  VexlPreprocess *pre;

  // Termination callback (vexl_set_terminate): asked every VEXL_TERMINATE_PERIOD decisions.
  int (*terminate) (void *state);
  void *terminate_state;
  uint32_t terminate_count;

  // The prefix as declared (vexl_external_prefix.cpp).
  VexlDeclared decl;
  // Set by the application when no value of the outermost block is ever read: preprocessing
  // may then change that block in ways the witness reconstruction cannot follow.
  bool witness_unread;
  // The clausal-abstraction engine's state of the last solve with it (vexl_abstraction.cpp).
  VexlAbstraction *abstraction;
  // The certificate's record, made when "--cert" is first switched on (vexl_cert.cpp).
  VexlCert *cert;
};

/* ------------------------------------------------------------------------------------------
 * Small helpers shared by the library's files.
 * ---------------------------------------------------------------------------------------- */

inline VarID
vexl_lit2varid (LitID lit)
{
  return lit < 0 ? (VarID) - (int64_t) lit : (VarID) lit;
}

inline VexlVar *
vexl_lit2var (Vexl *vexl, LitID lit)
{
  return vexl->formula.vars + vexl_lit2varid (lit);
}

inline bool
vexl_var_is_existential (const VexlVar *var)
{
  return var->scope->type == VEXL_QTYPE_EXISTS;
}

// Library-internal functions of the core (vexl.cpp), used by other parts of the library.

// Releases everything the handle holds, including the handle itself, and returns its memory
// manager (still holding the count, which is 0 when every block was given back). Defined by the
// layer of the formula as given, which releases its part and then calls vexl_release_working.
VexlMemMan *vexl_release_handle (Vexl *vexl);
// The working formula's part: scopes, variables, constraints, search state, the handle.
VexlMemMan *vexl_release_working (Vexl *vexl);

// Formula building beneath the layer of the formula as given (vexl_external.cpp), which records
// the declarations in the declared prefix:
// a new innermost working scope, open for its variables (its nesting);
Nesting vexl_open_scope (Vexl *vexl, VexlQuantifierType qtype);
// the values on add_stack declared in the open scope (they stay on add_stack);
void vexl_close_scope (Vexl *vexl);
// the record of a clause of the values on add_stack, with room for its variables, and the
// clause added (undeclared variables join the default scope; add_stack is emptied), in one
// call when every variable of the clause is in the working prefix;
VexlConstraint *vexl_begin_clause (Vexl *vexl, uint32_t frame);
void vexl_finish_clause (Vexl *vexl, VexlConstraint *c);
void vexl_add_clause (Vexl *vexl, uint32_t frame);
// the next id, declared in the working scope of id when id is in the working prefix (else only
// counted, as id is left out of it until a clause names it).
VarID vexl_declare_next_var (Vexl *vexl, VarID id);

// The working prefix again from the declared one (per declared scope its type, per id below
// num_ids 1 + its declared scope or 0): every declared variable in a scope of its declared
// block, the literals of the clauses sorted for the new nesting. The search state and the
// learnt constraints must be gone.
void vexl_rebuild_prefix (Vexl *vexl, const VexlDeclScope *scopes, uint32_t num,
                         const uint32_t *scope_of, uint32_t num_ids);

// The search's part of vexl_reset: the trail back to its level-0 part, the manager reset.
void vexl_working_reset (Vexl *vexl);

// Releases a declared variable: out of its scope, stacks freed, slot cleared (preprocessing
// takes back the variables it made).
void vexl_release_declared_var (Vexl *vexl, VarID id);

// A new variable of the working formula in the working scope of 'id', not recorded in the
// declared prefix (the copies that preprocessing makes).
VarID vexl_new_working_var (Vexl *vexl, VarID id);

// Writes a literal list to standard error with quantifier, nesting, value and level
// (vexl_watch.cpp).
void print_lits (Vexl *vexl, LitID *lits, uint32_t num_lits);

// Default option values (vexl_config.cpp) and the configuration dump written by vexl_sat.
void vexl_set_default_options (Vexl *vexl);
void vexl_print_config (Vexl *vexl);

// The clausal-abstraction engine (vexl_abstraction.cpp): vexl_sat's work after the prefix
// clean-up with "--engine=abstraction", the release of its state, and its statistics report.
VexlResult vexl_abstraction_sat (Vexl *vexl);
void vexl_abstraction_release (Vexl *vexl);
void vexl_abstraction_print_stats (Vexl *vexl);

// Trace writers (vexl_trace.cpp).
void print_qrp_scope (VexlScope *scope);
void print_qrp_constraint (ConstraintID id, LitID *lits, uint32_t num_lits, ConstraintID ante1,
                           ConstraintID ante2);
void print_qrp_full_cover_set (Vexl *vexl, ConstraintID id, LitID *lits1, uint32_t num_lits1,
                               LitID *lits2, uint32_t num_lits2);
void print_bqrp_scope (VexlScope *scope);
void print_bqrp_constraint (ConstraintID id, LitID *lits, uint32_t num_lits, ConstraintID ante1,
                            ConstraintID ante2);
void print_bqrp_full_cover_set (Vexl *vexl, ConstraintID id, LitID *lits1, uint32_t num_lits1,
                                LitID *lits2, uint32_t num_lits2);

#endif
