// The clausal-abstraction engine ("--engine=abstraction"): one SAT solver per quantifier level
// over the level's variables and one selector per clause that matters there. The records here
// are shared by the engine (vexl_abstraction.cpp) and its report (vexl_abstraction_report.cpp).
#ifndef VEXL_ABSTRACTION_H_INCLUDED
#define VEXL_ABSTRACTION_H_INCLUDED

#include "vexl_gates.h"
#include "vexl_types.h"

namespace CaDiCaL
{
class Solver;
}

// A clause of the engine: its literals (a run of the engine's literal array, sorted by level),
// its outermost and innermost level, and the outermost level whose values satisfy it in the
// current descent (values of deeper levels than the one being solved may be stale).
struct VexlAbsClause
{
  uint32_t start;
  uint32_t size;
  uint32_t min_level;
  uint32_t max_level;
  uint32_t sat_level;
};

// The literals of one clause at one level: positions in the literal array.
struct VexlAbsOcc
{
  uint32_t clause;
  uint32_t begin;
  uint32_t end;
};

// A clause that matters at a level, with its solver variables (0: none yet).
//  existential level: sel is s_c ("satisfied by this level or an outer one"), outer is o_c
//  ("satisfied by an outer level", an assumption of every solve); a clause without literals at
//  the level has sel = outer.
//  universal level: sel is u_c ("left open by this level and the outer ones"); outer unused.
struct VexlAbsRel
{
  uint32_t clause;
  int32_t sel;
  int32_t outer;
};

struct VexlAbsLevel
{
  VexlQuantifierType type;
  VexlStack<VarID> vars;
  VexlStack<VexlAbsOcc> occs;  // clauses with literals here
  VexlStack<VexlAbsRel> rel;   // clauses that matter here, by clause index
  VexlStack<uint32_t> inner;   // existential: clauses whose innermost level this is
  VexlStack<uint32_t> var_clause; // by solver variable: the clause of a selector, or UINT32_MAX
  CaDiCaL::Solver *solver;
  int32_t next_var;            // next unused solver variable
  uint64_t iterations;         // SAT calls
  uint64_t refinements;        // clauses learnt from inner levels
  uint64_t refinement_lits;
  uint64_t conflicts_won;      // results of this level's player passed outward
  uint64_t expansions;         // universal values expanded into this level
  uint64_t expansion_lits;
  // Universal level: the activation literal of its guess through copies of the level inside
  // (0: none, or given up), and the guesses that level answered.
  int32_t def_act;
  uint32_t def_wrong;
  // The aims of the guess (the f_c of add_inner_guess), the one the level's last values
  // falsify when they were a guess (0: none), and the answered guesses it may take.
  VexlStack<int32_t> guess_aims;
  int32_t guess_aim;
  uint32_t guess_budget;
};

// What a solve with "--cert" records for the certificate (vexl_cert_abstraction.cpp), null
// without the option.
struct VexlAbsCert;

struct VexlAbstraction
{
  VexlStack<VexlAbsLevel> levels;
  VexlStack<VexlAbsClause> clauses;
  VexlStack<LitID> lits;
  VexlStack<uint32_t> var_level;   // by VarID: level, or UINT32_MAX
  VexlStack<int32_t> var_local;    // by VarID: solver variable in its level's solver
  VexlStack<signed char> value;    // by VarID: -1, 0, 1
  VexlStack<signed char> var_occurs; // by VarID: 1 when in a clause of the engine
  VexlStack<uint32_t> just;        // justification passed outward: clause indices
  VexlStack<uint32_t> just_spare;
  VexlStack<uint32_t> clause_mark; // by clause: scratch mark
  VexlStack<int> buffer;           // literals of a clause or assumptions on their way to a solver
  VexlStack<int32_t> expand_map;   // by VarID: fresh copy of an innermost variable in an expansion
  VexlStack<signed char> moved;    // by VarID: 1 when a definition moved it outward (vexl_gates.cpp)
  VexlStack<signed char> gate_clause; // by clause: 1 for a clause of a gate (vexl_gates.cpp)

  // Totals.
  uint64_t iterations;
  uint64_t refinements;
  uint64_t justification_lits;
  uint64_t shrink_solves;         // extra SAT calls that make an innermost win need less
  uint64_t trim_solves;           // extra SAT calls that trim a core
  uint32_t num_clauses_in;        // clauses of the formula given to the engine
  uint32_t num_vars;
  uint32_t current_level;         // level being solved (progress lines)
  uint32_t gates_moved[VEXL_GATE_KINDS]; // variables moved outward, by how their definition was found
  uint64_t gate_sat_calls;        // definability checks by SAT
  uint32_t gates_defined;         // gates whose clauses universal levels need not leave open
  uint32_t inner_guess_vars;      // copies of inner variables in universal levels' guesses
  uint32_t inner_guess_aims;      // clauses the guesses may falsify
  uint64_t inner_guess_solves;    // SAT calls of universal levels with their guess
  double gate_time;
  double start_time;
  double solve_time;
  bool running;                   // between the start of the solve and its end

  // Memory of the SAT solvers (outside the memory manager): an estimate from the resident
  // size of the process beyond what it was when the engine started and beyond the growth of
  // the manager's own blocks.
  uint64_t base_resident;
  uint64_t base_managed;
  uint64_t sat_bytes;
  uint64_t sat_bytes_peak;
  double next_sample;             // clock time of the next due sample

  // Progress lines and termination.
  bool stop;                      // the client asked to stop, or a limit
  uint32_t terminate_count;

  VexlAbsCert *cert;              // "--cert": what the certificate needs (null without it)
};

// Measures the SAT solvers' memory now, records it in the manager (its limit holds for both
// together) and aborts when "--max-space" is exceeded.
void vexl_abstraction_sample_memory (Vexl *vexl);

// Samples the SAT solvers' memory when the last sample is older than a few milliseconds
// (a clock read otherwise): called after every SAT call, during long ones and while clauses
// go into the solvers, so that the estimate follows the growth closely.
void vexl_abstraction_sample_memory_due (Vexl *vexl);

// Seconds since the solve started while it runs, its whole time after it.
double vexl_abstraction_solve_time (const VexlAbstraction *a);

// Status line of "--progress" when due (called once per iteration).
void vexl_abstraction_progress (Vexl *vexl);

// Seconds of the monotonic clock.
double vexl_abstraction_now (void);

// The innermost level of levels when it is of type, else a new empty one of type pushed
// after it: neighbouring blocks of one type share a level.
VexlAbsLevel *vexl_abstraction_level_of_type (VexlMemMan *mm, VexlStack<VexlAbsLevel> &levels,
                                              VexlQuantifierType type);

// The recording for certificates (vexl_cert_abstraction.cpp), each called only while a->cert
// is set: the record made at the start of a solve and freed with the engine's state; a clause's
// universal literal reduced when the clauses are built ('max_level' the clause's innermost
// level then); the levels before definitions move variables; a clause of universal literals
// only (in a->buffer); a win passed outward through level p (the level's values and a->just);
// an existential level's failed core (a->just) while the level holds expansions; the
// expansion of the last win's values; a definition of x by the clauses in 'ids', when x moves
// ('moved') or as a gate of its level; a universal literal reduced after the moves.
VexlAbsCert *vexl_cert_abs_create (VexlMemMan *mm);
void vexl_cert_abs_delete (VexlMemMan *mm, VexlAbsCert *cert);
void vexl_cert_abs_reduced (Vexl *vexl, VexlAbstraction *a, uint32_t clause, LitID lit,
                            uint32_t max_level);
void vexl_cert_abs_levels (Vexl *vexl, VexlAbstraction *a);
void vexl_cert_abs_false_clause (Vexl *vexl, VexlAbstraction *a);
void vexl_cert_abs_win (Vexl *vexl, VexlAbstraction *a, uint32_t p);
void vexl_cert_abs_core (Vexl *vexl, VexlAbstraction *a, uint32_t level);
void vexl_cert_abs_expanded (VexlAbstraction *a);
void vexl_cert_abs_definition (Vexl *vexl, VexlAbstraction *a, VarID x, const uint32_t *ids,
                               size_t num_ids, bool moved);
void vexl_cert_abs_resorted (Vexl *vexl, VexlAbstraction *a, uint32_t clause, LitID lit);

#endif
