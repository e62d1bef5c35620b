// The statistics report: a labelled verbose form and a compact line of numbers, both walking
// one table of counters; and the process CPU clock they and the time limit read.
#include <sys/resource.h>
#include <time.h>

#include <ostream>

#include "qbfsolver.h"

namespace {
// Tells row_value how to turn a stored counter into the printed number. The two ADDED kinds exist
// because add_constraint counts each clause it stores, original or learnt, in the same totals.
enum Kind { COUNTER, ADDED_CLAUSES, ADDED_CLAUSE_LITS };

struct StatRow {
  const char* label;  // verbose label, or null for a row of the compact form only
  // A pointer to member, so the constant tables name a counter without being tied to a solver;
  // row_value supplies the object. A counter of another type than uint32_t does not fit a row.
  uint32_t QbfSolver::*counter;
  Kind kind;
  // Tested only for kSolverRows; the compact line prints the database rows without looking at it.
  bool compact;       // also in the compact line
};

// The counter block of the verbose report (before the database part), in print order.
const StatRow kSolverRows[] = {
    {"Number of decisions:\t\t\t\t\t", &QbfSolver::_num_decisions, COUNTER, true},
    {"Number of implications on clauses:\t\t\t", &QbfSolver::_num_clause_implications, COUNTER, true},
    {"Number of implications on cubes:\t\t\t", &QbfSolver::_num_cube_implications, COUNTER, true},
    {"Number of implications by pure literal:\t\t\t", &QbfSolver::_num_pure_implications, COUNTER, true},
    {"Number of pure implications by generated:\t\t", &QbfSolver::_num_pure_generated_implications,
     COUNTER, true},
    {"Number of conflicts on clauses:\t\t\t\t", &QbfSolver::_num_clause_conflicts, COUNTER, true},
    {"Number of conflicts on cubes:\t\t\t\t", &QbfSolver::_num_cube_conflicts, COUNTER, true},
    {"Number of multiple conflicts:\t\t\t\t", &QbfSolver::_num_multiple_conflicts, COUNTER, false},
    {"Number of satisfactions:\t\t\t\t", &QbfSolver::_num_satisfactions, COUNTER, true},
    {"Number of restarts:\t\t\t\t\t", &QbfSolver::_num_restarts, COUNTER, true},
    {"Number of clause watch pointer seeks:\t\t\t", &QbfSolver::_num_clause_watch_seeks, COUNTER, true},
    {"Number of clause watch moves\t\t\t\t", &QbfSolver::_num_clause_watch_moves, COUNTER, true},
    {"Number of clause other watch moves\t\t\t", &QbfSolver::_num_clause_other_watch_moves, COUNTER,
     true},
    {"Number of cube watch pointer seeks:\t\t\t", &QbfSolver::_num_cube_watch_seeks, COUNTER, true},
    {"Number of cube watch moves:\t\t\t\t", &QbfSolver::_num_cube_watch_moves, COUNTER, true},
    {"Number of cube other watch moves\t\t\t", &QbfSolver::_num_cube_other_watch_moves, COUNTER, true},
    {"Number of pure watch pointer moves\t\t\t", &QbfSolver::_num_pure_watch_pointer_moves, COUNTER,
     true},
    {"Number of pure watch moves\t\t\t\t", &QbfSolver::_num_pure_watch_moves, COUNTER, true},
    {"Number of universal literals removed from clauses:\t", &QbfSolver::_num_univ_lits_removed,
     COUNTER, true},
    {"Number of clauses that have universal literals removed:\t", &QbfSolver::_num_cls_univ_removed,
     COUNTER, true},
};

// The database block, then the three pool lines and the bubble move (compact: all of them).
const StatRow kDatabaseRows[] = {
    {"Number of original clauses:\t\t\t\t", &QbfSolver::_num_orig_clauses, COUNTER, true},
    {"Number of original literals:\t\t\t\t", &QbfSolver::_num_orig_literals, COUNTER, true},
    {"Number of added clauses:\t\t\t\t", &QbfSolver::_num_added_clauses, ADDED_CLAUSES, true},
    {"Number of literals in added clauses:\t\t\t", &QbfSolver::_num_added_clause_literals,
     ADDED_CLAUSE_LITS, true},
    {"Number of added cubes:\t\t\t\t\t", &QbfSolver::_num_added_cubes, COUNTER, true},
    {"Number of literals in added cubes:\t\t\t", &QbfSolver::_num_added_cube_literals, COUNTER, true},
};

// The number stands in the middle of a sentence here, so the text is split around it. The compact
// line prints the number alone.
struct PoolRow {
  const char* before;
  const char* after;
  uint32_t QbfSolver::*counter;
};
// The compact line carries no labels, so a number is known only by its position: inserting or
// reordering rows in any of the tables shifts the columns for whoever reads it.
const PoolRow kPoolRows[] = {
    {"The database has expanded ", " times.", &QbfSolver::_num_pool_expansions},
    {"The clause database has been cleaned up for ", " times.", &QbfSolver::_num_clause_pool_compactions},
    {"The cube database has been cleaned up for ", " times.", &QbfSolver::_num_cube_pool_compactions},
};
const char* const kBubbleLabel = "Total bubble move\t\t\t\t\t";

uint32_t row_value(const QbfSolver& s, const StatRow& row) {
  uint32_t v = s.*(row.counter);
  // With 120 clauses stored in total and 100 of them original, an ADDED_CLAUSES row prints 20. The
  // subtraction is unsigned, so the total must not be below the original count or the result wraps
  // to a huge number.
  if (row.kind == ADDED_CLAUSES) return v - s._num_orig_clauses;
  if (row.kind == ADDED_CLAUSE_LITS) return v - s._num_orig_literals;
  return v;
}
}  // namespace

// Sums user and system time of the whole process, all threads included. Each part is cut to whole
// milliseconds before adding, so 1999 us user and 1999 us system give 2, not 3.
long long QbfSolver::cpu_time_ms() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  long long user = (long long)usage.ru_utime.tv_sec * 1000 + usage.ru_utime.tv_usec / 1000;
  long long sys = (long long)usage.ru_stime.tv_sec * 1000 + usage.ru_stime.tv_usec / 1000;
  return user + sys;
}

// The search loop calls this on every round, so the costlier getrusage query is made only when the
// wall clock has passed _next_cpu_check_ns; calls in between answer false.
bool QbfSolver::time_limit_reached() {
  struct timespec ts;
#ifdef CLOCK_MONOTONIC_COARSE
  // The coarse clock is cheaper to read and advances in ticks, which is enough for spacing the
  // checks.
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
  clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
  long long now = (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
  // Zero means no check has been made yet, so the first call goes through to the CPU time.
  if (_next_cpu_check_ns != 0 && now < _next_cpu_check_ns) return false;
  _next_cpu_check_ns = now + _cpu_check_step_ns;
  // The limit is in seconds and the comparison is strict: with a limit of 10, 10000 ms still
  // passes and 10001 ms stops the search. The time counts from process start, whereas the report
  // subtracts _start_cpu_time.
  return (double)cpu_time_ms() > (double)(uint32_t)_max_cpu_time * 1000.0;
}

void QbfSolver::print_statistics(std::ostream& os, bool verbose) {
  double cpu = (double)(cpu_time_ms() - _start_cpu_time) / 1000.0;
  if (verbose) {
    os << "Solver statistics:\n";
    os << "CPU Time:" << cpu << "\n";
    for (const StatRow& row : kSolverRows) os << row.label << row_value(*this, row) << "\n";
    os << "\n";
    os << "Database statistics:\n";
    for (const StatRow& row : kDatabaseRows) os << row.label << row_value(*this, row) << "\n";
    os << "\n";
    for (const PoolRow& row : kPoolRows) os << row.before << this->*(row.counter) << row.after << "\n";
    os << kBubbleLabel << _total_bubble_move << "\n";
  } else {
    os << cpu;
    // The multiple-conflicts row is the one left out here.
    for (const StatRow& row : kSolverRows)
      if (row.compact) os << " " << row_value(*this, row);
    for (const StatRow& row : kDatabaseRows) os << " " << row_value(*this, row);
    for (const PoolRow& row : kPoolRows) os << " " << this->*(row.counter);
    os << " " << _total_bubble_move;
    os << "\n";
  }
}
