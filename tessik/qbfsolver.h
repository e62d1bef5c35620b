// The tessik solver object: variables and packed literal words, the clause and cube pools with
// their records, the settings, the search state and the statistics, and every operation on them.
#ifndef TESSIK_QBFSOLVER_H
#define TESSIK_QBFSOLVER_H

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <utility>
#include <vector>

#include "qbf_assert.h"

// ---------------------------------------------------------------------------------------------
// Constants and encodings
// ---------------------------------------------------------------------------------------------

// Quantifier types; the type of a level is its parity.
enum { Q_EXISTS = 0, Q_FORALL = 1 };

// Variable value meaning "not assigned" (0 and 1 are false and true).
enum { UNKNOWN = 2 };

// Status of a clause or cube record (4 bits).
enum { Q_ORIG_CL = 0, Q_CONFLICT_CL = 1, Q_SAT_CL = 2, Q_SAT_CUBE = 3, Q_INVALID = 4 };

// Antecedent codes. A code >= 0 is a clause index; a code <= -7 is the cube -(code) - 7.
enum {
  QIMPLICATION_ANTE_FREE_DECISION = -1,
  QIMPLICATION_ANTE_FLIPPED_DECISION = -2,
  QIMPLICATION_ANTE_PURE_LITERAL = -3,
  QIMPLICATION_ANTE_PROBE_IMPLICATION = -4,  // reserved, never produced
  QIMPLICATION_ANTE_PROBE_DECISION = -5,     // reserved, never produced
  QIMPLICATION_ANTE_NONE_DECISION = -6
};

// Result index kept in QbfSolver::_status (the printed words belong to the driver).
enum {
  RESULT_UNDETERMINED = 0,
  RESULT_SAT = 1,
  RESULT_UNSAT = 2,
  RESULT_TIME_OUT = 3,
  RESULT_MEM_OUT = 4,
  RESULT_ABORT = 5
};

// Largest variable index that fits the literal word at the current shift.
#define QLIT_VAR_INDEX_MAX (QLit::var_index_max())

// ---------------------------------------------------------------------------------------------
// QLit: the 32-bit word of the pools.
//   bit 0      watch flag          bit 1        scan direction of the watch
//   bit 2      sign                bits 3..S-1  variable index (bits 2..S-1: the literal)
//   bits S..30 quantifier level (bit S is the quantifier type)
// A negative word is a terminator -(index + 1); a zero word is free or deleted space.
// ---------------------------------------------------------------------------------------------
struct QLit {
  int32_t _val;

  // The process-wide shift S and the masks derived from it.
  static inline int _shift = 23;
  static inline uint32_t _lit_mask = (1u << 23) - 4;
  static inline uint32_t _var_mask = (1u << 23) - 8;

  static int shift() { return _shift; }
  static void set_shift(int s) {
    _shift = s;
    uint64_t top = (uint64_t)1 << s;
    _lit_mask = (uint32_t)(top - 4);
    _var_mask = (uint32_t)(top - 8);
  }
  // Shift for a formula of n variables: c = least number in 1..28 with 2^c > n, S = c + 3;
  // S = 32 when n >= 2^28.
  static int shift_for(long long n) {
    for (int c = 1; c <= 28; ++c)
      if (((long long)1 << c) > n) return c + 3;
    return 32;
  }
  static int var_index_max() { return (int)(((uint64_t)1 << (_shift - 3)) - 1); }

  // Word of literal lit (2*var + sign) of a variable on level qlevel; watch bits 0.
  static int32_t encode(unsigned lit, int qlevel) {
    return (int32_t)(((uint64_t)(uint32_t)qlevel << _shift) | ((uint64_t)lit << 2));
  }

  int val() const { return _val; }
  int s_var() const { return (int)(((uint32_t)_val & _lit_mask) >> 2); }
  int var_index() const { return (int)(((uint32_t)_val & _var_mask) >> 3); }
  int sign() const { return (_val >> 2) & 1; }
  int qlevel() const { return (int)((uint64_t)(uint32_t)_val >> _shift); }
  int qtype() const { return qlevel() & 1; }
  bool is_watched() const { return _val & 1; }
  int watch_direction() const { return (_val >> 1) & 1; }
  // Sets the watch flag with scan direction 0.
  void set_watched() { _val = (_val & ~3) | 1; }
  void clear_watched() { _val &= ~3; }
  // On a terminator word: the index of its clause (cube).
  int get_lit_clause_index() const { return -_val - 1; }
  int get_lit_cube_index() const { return -_val - 1; }
};

// A pool of literal words. The word at start is always 0; constraints occupy start+1 .. end-1.
struct QLitPool {
  QLit* start = nullptr;
  QLit* end = nullptr;
  QLit* pool_end = nullptr;
  long long garbage = 0;  // words of deleted constraints not yet squeezed out
  long long used() const { return end - start; }
  long long free_words() const { return pool_end - end; }
};

// Record of one clause (or cube): where its words are, how many, and what it is.
struct QClause {
  QLit* _literals = nullptr;
  uint32_t _num_lits : 28;
  uint32_t _status : 4;
  int32_t _activity = 0;

  QClause() : _num_lits(0), _status(Q_INVALID) {}
  QLit* literals() const { return _literals; }
  int num_lits() const { return (int)_num_lits; }
  int status() const { return (int)_status; }
  int activity() const { return _activity; }
  // literal(num_lits()) is the terminator.
  QLit& literal(int j) const { return _literals[j]; }
  void set_literals(QLit* p) { _literals = p; }
  void set_num_lits(int n) { _num_lits = (uint32_t)n; }
  void set_status(int s) { _status = (uint32_t)s; }
  void set_activity(int a) { _activity = a; }
};
struct QCube : QClause {};

// Record of one variable. The fields read and written when a clause is stored (its watch lists,
// level, type, value and literal counts) come first and fill 64 bytes, so that storing a
// literal touches at most two cache lines of the record.
struct QVar {
  std::vector<QLit*> clause_watches[2];
  int32_t _qlevel;
  uint32_t _flags;          // bits 0-1: value, bits 2-3: cube mark, bit 4: quantifier type
  int32_t lit_count[2];     // clauses ever added containing the positive / negative literal
  int32_t _dlevel;
  int32_t _antecedent;
  int32_t _asgn_stack_pos;
  int32_t _var_score_pos;
  uint32_t lit_score[2];    // decision scores of the positive / negative literal
  std::vector<QLit*> cube_watches[2];

  QVar() { init(); }
  // Initial values; the cube mark is 0 until the search preparation sets it to 2.
  void init() {
    _qlevel = 0;
    _flags = UNKNOWN;  // and the type Q_EXISTS
    _dlevel = -1;
    _antecedent = QIMPLICATION_ANTE_NONE_DECISION;
    _asgn_stack_pos = -1;
    _var_score_pos = -1;
    lit_count[0] = lit_count[1] = 0;
    lit_score[0] = lit_score[1] = 0;
    for (int s = 0; s < 2; ++s) {
      clause_watches[s].clear();
      cube_watches[s].clear();
    }
  }

  int qtype() const { return (int)((_flags >> 4) & 1); }
  int qlevel() const { return _qlevel; }
  int value() const { return (int)(_flags & 3); }
  int cube_mark() const { return (int)((_flags >> 2) & 3); }
  int dlevel() const { return _dlevel; }
  int antecedent() const { return _antecedent; }
  int asgn_stack_pos() const { return _asgn_stack_pos; }
  int var_score_pos() const { return _var_score_pos; }
  unsigned activity() const { return lit_score[0] > lit_score[1] ? lit_score[0] : lit_score[1]; }
  // Watch lists of clauses (is_clause) or cubes for the literal of the given sign.
  std::vector<QLit*>& watches(bool is_clause, int sign) {
    return is_clause ? clause_watches[sign] : cube_watches[sign];
  }

  void set_qtype(int t) { _flags = (_flags & ~16u) | (((uint32_t)t & 1) << 4); }
  void set_qlevel(int l) { _qlevel = l; }
  void set_value(int v) { _flags = (_flags & ~3u) | ((uint32_t)v & 3); }
  void set_cube_mark(int m) { _flags = (_flags & ~12u) | (((uint32_t)m & 3) << 2); }
  void set_dlevel(int d) { _dlevel = d; }
  void set_antecedent(int a) { _antecedent = a; }
  void set_asgn_stack_pos(int p) { _asgn_stack_pos = p; }
  void set_var_score_pos(int p) { _var_score_pos = p; }
};

// ---------------------------------------------------------------------------------------------
// QbfSolver. Everything is public: the driver sets the options directly and the unit tests
// inspect the state. Implementation files by concern:
//   qbfsolver.cpp        construction, variables, add_clause/add_cube, enlarge, compact, memory
//   qbf_cleanup.cpp      clean_clause_database, clean_cube_database, delete_clause, delete_cube
//   qbf_implication.cpp  set_var_value, watch procedures, deduce, add_*_clause, add_sat_cube
//   qbf_check.cpp        check_consistency, print_clause
//   qbf_readers.cpp      read_qdimacs, read_qcnf (bytes from qbf_input.cpp: file or stdin, plain or compressed)
//   qbf_heuristics.cpp   prepare_search, orders, decide, bump_constraint_scores, decay, zero level
//   qbf_search.cpp       solve, search, backtrack
//   qbf_conflict.cpp     conflict analyses and the learnt-clause report
//   qbf_satisfaction.cpp satisfaction strategies, cube building, cube resolution
//   qbf_statistics.cpp   print_statistics, cpu_time_ms
// ---------------------------------------------------------------------------------------------
class QbfSolver {
 public:
  // init_pool_size and max_mem are bytes; the defaults are the product's settings, smaller
  // values let tests force pool growth.
  explicit QbfSolver(unsigned init_pool_size = 0x800000u, unsigned max_mem = 0x18000000u);
  ~QbfSolver();
  QbfSolver(const QbfSolver&) = delete;
  QbfSolver& operator=(const QbfSolver&) = delete;

  // ----- settings -----
  int _max_cpu_time = 3600;                  // seconds (compared as unsigned)
  int _conflict_strategy = 1;                // 0 naive, 1 firstUIP
  int _sat_strategy = 1;                     // 0 naive, 1 cube recording, 2 back-jumping only
  int _decision_strategy = 1;
  unsigned _init_pool_size = 0x800000u;      // bytes per pool at construction
  unsigned _max_mem = 0x18000000u;           // bytes, bound for pool growth
  int _score_decay_interval = 5000;
  int _cleanup_interval = 3000;
  int _cl_del_min_len = 50;
  int _cl_del_max_activity = 10;
  int _cl_del_threshold = 20;
  int _cube_del_min_len = 50;
  int _cube_del_max_activity = 30;
  int _cube_del_threshold = 20;

  // ----- result and run state -----
  int _status = RESULT_UNDETERMINED;
  bool _started = false;
  bool _mem_out = false;
  int _next_score_decay = 0;
  int _next_cleanup = 0;

  // ----- variables -----
  std::vector<QVar> _vars;                   // entry 0 unused
  std::vector<int> _qtypes;                  // _qtypes[ql] = ql & 1, levels 0 .. max + 1

  void set_num_variables(int n);
  int num_variables() const { return _vars.empty() ? 0 : (int)_vars.size() - 1; }
  QVar& variable(int i) {
    QASSERT_TEXT(i >= 1 && i < (int)_vars.size(), "var_idx >= 1 && var_idx < (int)_vars.size()");
    return _vars[i];
  }
  int literal_value(unsigned lit) {
    QASSERT(lit>=2 && lit < (_vars.size()*2));
    int v = _vars[lit >> 1].value();
    return v == UNKNOWN ? UNKNOWN : (v ^ (int)(lit & 1));
  }
  int litelem_value(const QLit& word) { return literal_value((unsigned)word.s_var()); }
  int qtype(int ql) const { return _qtypes[ql]; }

  // ----- pools and constraint records -----
  QLitPool _cl_pool;
  QLitPool _cube_pool;
  std::vector<QClause> _cls;
  std::vector<QCube> _cubes;
  std::vector<int> _free_cl_idx;
  std::vector<int> _free_cube_idx;
  bool _pool_enlarged = false;

  QClause& clause(int i) { return _cls[i]; }
  QCube& cube(int i) { return _cubes[i]; }
  static int get_cube_index(int code) { return -code - 7; }
  static int cube_code(int cube_idx) { return -(cube_idx + 7); }

  // Stores a clause (status Q_ORIG_CL or Q_CONFLICT_CL) with level-0 filtering, universal
  // reduction and ordering by (level, literal); returns its index or -1 when out of memory.
  int add_clause(const int* lits, int n, int status);
  // Stores a learnt cube with existential reduction; returns its index or -1.
  int add_cube(const int* lits, int n);
  bool enlarge_pool(QLitPool& pool, bool is_clause_pool);
  void compact_pool(QLitPool& pool, bool is_clause_pool);
  long long mem_estimate() const;

  // ----- clean-up -----
  void clean_clause_database();
  void clean_cube_database();
  void delete_clause(int cl_idx);
  void delete_cube(int cube_idx);

  // ----- implication -----
  std::deque<std::pair<int, int>> _implication_queue;  // (literal, antecedent)
  std::vector<int> _conflicts;           // clause indices and cube codes, in the order found
  std::vector<std::vector<int>> _assignment_stack;     // per decision level, literals
  int _dlevel = 0;
  int _num_free_vars = 0;
  int _num_free_univ_vars = 0;

  int dlevel() const { return _dlevel; }
  std::vector<int>& assignments(int dl) { return _assignment_stack[dl]; }
  std::vector<int>& current_assignments() { return _assignment_stack[_dlevel]; }
  void queue_implication(int lit, int ante) { _implication_queue.emplace_back(lit, ante); }
  bool implication_queue_empty() const { return _implication_queue.empty(); }
  void clear_implication_queue() { _implication_queue.clear(); }

  bool set_var_value(int var, int value, int ante, int dl);
  bool deduce();
  bool is_conflicting_clause(int cl_idx);
  bool is_satisfied_cube(int cube_idx);
  void unwatch_literal(QLit* lit_ptr, bool is_clause);
  int add_orig_clause(const int* lits, int n);
  int add_conflict_clause(const int* lits, int n);
  int add_sat_cube(const int* lits, int n);
  int add_orig_clause(const std::vector<int>& lits) { return add_orig_clause(lits.data(), (int)lits.size()); }
  int add_conflict_clause(const std::vector<int>& lits) {
    return add_conflict_clause(lits.data(), (int)lits.size());
  }
  int add_sat_cube(const std::vector<int>& lits) { return add_sat_cube(lits.data(), (int)lits.size()); }

  // ----- self-check and printing -----
  static inline uint32_t _check_calls = 0;   // process-wide call counter of check_consistency
  bool _sat_analysis_running = false;        // set by the satisfaction analyses while they run
  // Set by enlarge_pool for its closing check: since the previous check, the pool block only
  // moved, with every pointer into it rebased. The check then looks at the pool bounds.
  bool _check_moved_only = false;
  void check_consistency(bool force);
  void print_clause(int cl_idx);
  // Scratch of check_consistency: level and value of each variable, copied at each check.
  struct CheckVar {
    int32_t qlevel;
    int32_t value;
  };
  std::vector<CheckVar> _check_vars;
  // Set by the reader while it only appends original clauses (new records, words at the pool's
  // end, watch list entries at the lists' ends), with nothing deleted, assigned or freed. Within
  // that stretch a check after a complete one looks only at what was appended since: the part
  // checked before is unchanged (or only moved with the pool block, see _check_moved_only).
  bool _appending_originals = false;
  // What the last check in the stretch covered: records, clause pool words and clause watch
  // list lengths (per literal, in _check_list_sizes), with the counts the rest is added to.
  struct CheckedPart {
    bool valid = false;
    size_t num_cls = 0;
    long long cl_words = 0;
    size_t num_vars = 0, num_cubes = 0;
    long long cube_words = 0;
    int num_watched_cls = 0, num_valid_cls = 0, num_cl_in_dbase = 0;
  };
  CheckedPart _checked;
  std::vector<uint32_t> _check_list_sizes;

  // ----- readers -----
  bool read_qdimacs(const char* filename);
  bool read_qcnf(const char* filename);
  // Standard output holds lines written without the flush that used to follow each of them
  // (the all-universal clause report). The readers flush once at their end, so that standard
  // output is as far written as before when anything goes to the unbuffered standard error.
  bool _unflushed_output = false;
  void flush_output();

  // ----- solve entry and search -----
  int solve();
  int search();
  void backtrack(int level);

  // ----- conflict analysis -----
  std::vector<int> _conf_exist;  // variables, sorted by (dlevel, asgn_stack_pos) descending
  std::vector<std::pair<int, int>> _conf_univ;  // (qlevel, literal), ascending
  std::vector<std::pair<int, int>> _resolution_trace;  // (variable, clause index)
  std::vector<int> _learnt_lits;  // scratch: the literals of the clause or cube being learnt
  int analyze_conflict(int cl_idx);
  int analyze_conflict_naive();
  void load_clause(int cl_idx);
  int resolve();
  bool is_asserting();
  int find_asserting_literal(int cl_idx);

  // ----- satisfaction analysis -----
  std::vector<int> _sat_univ;    // variables, sorted by (dlevel, asgn_stack_pos) descending
  std::vector<std::pair<int, int>> _sat_exist;  // (qlevel, literal), ascending
  int _num_assigned_in_cube = 0;
  std::vector<int> _deferred_cls;  // scratch of build_sat_cube: clauses with several true literals
  int analyze_sat_naive();
  int analyze_sat_cube_recording();
  int analyze_sat_backjump();
  int analyze_satisfied_cube(int cube_idx);
  void build_sat_cube(std::vector<int>& lits);
  void load_cube(int cube_idx);
  int resolve_cube();
  bool is_asserting_cube();
  int learn_from_sat_sets();

  // ----- heuristics and zero-level passes -----
  std::vector<std::vector<int>> _ordered_vars;  // per level, by activity non-increasing
  int _max_qlevel = 0;
  int _dec_qlevel = 0;
  int _dec_pos = 0;
  int _num_cls_at_start = 0;
  int qlevel() const { return _dec_qlevel; }  // level of the decision cursor
  void prepare_search();
  bool decide();
  void bump_constraint_scores(int index, bool is_clause);
  void decay_scores();
  void sort_ordered_vars();
  // Asserts the order invariants of level ql (level, position, non-increasing activity).
  void check_ordered_vars(int ql);
  int zero_level_units();
  // Fetches the fields of variable v's record from the level to the scores (type, value, order
  // position) into the
  // cache ahead of its use; an index outside the table is passed over.
  void fetch_record(int v) const {
    if (v >= 0 && (size_t)v < _vars.size()) {
      const QVar& var = _vars[v];
      __builtin_prefetch(&var._qlevel);
      __builtin_prefetch(reinterpret_cast<const char*>(&var.lit_score[1] + 1) - 1);
    }
  }
  int zero_level_pures();

  // ----- statistics (all counted up from 0) -----
  uint32_t _num_decisions = 0;
  uint32_t _num_clause_implications = 0;
  uint32_t _num_cube_implications = 0;
  uint32_t _num_pure_implications = 0;            // never counted
  uint32_t _num_pure_generated_implications = 0;  // never counted
  uint32_t _num_clause_conflicts = 0;
  uint32_t _num_cube_conflicts = 0;
  uint32_t _num_multiple_conflicts = 0;           // never counted
  uint32_t _num_satisfactions = 0;
  uint32_t _num_restarts = 0;                     // never counted
  uint32_t _num_clause_watch_seeks = 0;
  uint32_t _num_clause_watch_moves = 0;
  uint32_t _num_clause_other_watch_moves = 0;
  uint32_t _num_cube_watch_seeks = 0;
  uint32_t _num_cube_watch_moves = 0;
  uint32_t _num_cube_other_watch_moves = 0;
  uint32_t _num_pure_watch_pointer_moves = 0;     // never counted
  uint32_t _num_pure_watch_moves = 0;             // never counted
  uint32_t _num_univ_lits_removed = 0;
  uint32_t _num_cls_univ_removed = 0;
  uint32_t _num_orig_clauses = 0;
  uint32_t _num_orig_literals = 0;
  uint32_t _num_added_clauses = 0;                // original and learnt
  uint32_t _num_added_clause_literals = 0;
  uint32_t _num_added_cubes = 0;
  uint32_t _num_added_cube_literals = 0;
  uint32_t _num_pool_expansions = 0;
  uint32_t _num_clause_pool_compactions = 0;
  uint32_t _num_cube_pool_compactions = 0;
  uint32_t _total_bubble_move = 0;
  long long _start_cpu_time = 0;  // process CPU milliseconds when the search was prepared

  // Process CPU time (user + system) in whole milliseconds.
  static long long cpu_time_ms();
  // True when the process CPU time exceeds _max_cpu_time. The CPU clock costs a system call;
  // it is read at the first call and then only once at least _cpu_check_step_ns of wall time
  // (a cheap clock) has passed since the last reading. CPU time grows no faster than wall time,
  // so the limit is noticed at most that step (plus the wall clock's resolution) late.
  bool time_limit_reached();
  long long _cpu_check_step_ns = 10000000;  // 10 ms
  long long _next_cpu_check_ns = 0;         // wall time of the next CPU clock reading
  void print_statistics(std::ostream& os, bool verbose);

  // ----- internals of the database and the watch engine -----
  std::vector<uint64_t> _sort_buf;  // scratch for ordering literals on the way in
  // Allocates a zero-filled pool of the given size in bytes; sets _mem_out on failure.
  void init_pool(QLitPool& pool, unsigned bytes);
  // Shared body of add_clause and add_cube.
  int add_constraint(const int* lits, int n, int status, bool is_clause);
  // Watch procedures on the watch list of literal lit (the literal that took the trigger
  // value). Return false when a conflicting clause / satisfied cube was recorded.
  void side_type_watches(unsigned lit, bool is_clause);
  bool main_type_watches(unsigned lit, bool is_clause);
  // Places watch word w of a clause (cube): flag, direction 0, watch list entry.
  void watch_literal(QLit* w, bool is_clause);
  // True when the clause (cube code) has a true (false) literal on a variable other than var.
  bool constraint_finished(int code, int var);
};

#endif
