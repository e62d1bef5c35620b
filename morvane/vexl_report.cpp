// Result output: the QDIMACS answer lines and the statistics report.
#include <cstdio>

#include "vexl_error.h"
#include "vexl_external.h"
#include "vexl_incremental.h"
#include "vexl_preprocess.h"
#include "vexl_types.h"

// Prints a solver's results in two forms: the QDIMACS answer and a table of search statistics.
// Both public answer functions end in write_qdimacs_output, which turns the result into the "s
// cnf" header and then lets vexl_witness_print add the "V" lines for the outermost block, none
// when the result is unknown. The statistics are data rather than code: stat_rows lists labels,
// formats and small getter functions, and vexl_print_stats walks the list once, calling the
// getters on the handle it was given. The answer goes to standard output or to a stream the caller
// names, the statistics to stderr, so the two can be separated.
static void
write_qdimacs_output (Vexl *vexl, FILE *out)
{
  // Comes before the result is read and before the first output, so nothing has reached the stream
  // yet when it runs.
  vexl_incremental_check_qdo (vexl);
  const char *answer;
  // The header carries the QDIMACS codes, 1 for true, 0 for false and -1 for undecided, not the
  // numeric values of the enum. The text is assigned in these three cases only, so a new result
  // value needs a case of its own before it can be printed.
  switch (vexl->result)
    {
    case VEXL_RESULT_UNKNOWN:
      answer = "-1";
      break;
    case VEXL_RESULT_SAT:
      answer = "1";
      break;
    case VEXL_RESULT_UNSAT:
      answer = "0";
      break;
    default:
      VEXL_ABORT_LIB ("vexl_print_qdimacs_output", "invalid result!");
    }
  // The counts and clauses of the formula as given, also when a preprocessed one is in place.
  const VexlConstraintList *clauses = vexl_preprocess_original_clauses (vexl);
  // The casts match the %d conversions. A true answer for a given formula with highest variable 4
  // and 7 clauses prints "s cnf 1 4 7".
  std::fprintf (out, "s cnf %s %d %d\n", answer, (int) vexl_preprocess_original_max_var (vexl),
                (int) clauses->cnt);

  // The values of the witness (vexl_query.cpp).
  vexl_witness_print (vexl, out);
}

/* ------------------------------------------------------------------------------------------
 * Statistics report: one table of lines, walked in order.
 * ---------------------------------------------------------------------------------------- */

namespace
{

// A plain function pointer, so a getter cannot capture anything: whatever it reports must be
// reachable from the handle passed in, and it is read at the moment the row is printed.
typedef uint64_t (*StatGet) (const Vexl *vexl);

// STAT_END_GROUP, STAT_TEXT and STAT_SHOW_IF steer the layout and are dealt with by early
// continues in vexl_print_stats; the other formats print a label and a number. A new numeric
// format needs its own case there, otherwise it lands in the default branch, which calls the
// divisor getter.
enum StatFormat
{
  STAT_END_GROUP, // a blank line
  STAT_TEXT,      // the label alone
  STAT_U64,       // a total
  STAT_U32,       // a count of restarts or resizes
  STAT_INT,       // a list size or count
  STAT_REAL,      // the quotient of two counters
  STAT_SECONDS,   // microseconds shown as seconds
  STAT_SHOW_IF    // the rows up to the end of this group are shown only when the value is not 0
};

// An optional addition in parentheses after the main value. EXTRA_TOP calls extra_value alone and
// prints it as a whole number; the share, average and filled forms call extra_divisor as well and
// print the quotient.
enum StatExtra
{
  EXTRA_NONE,
  EXTRA_TOP,    // "( top: N )": the part at decision level 0
  EXTRA_SHARE,  // "( R )": the ratio of the part to the whole
  EXTRA_AVG,    // "( avg.: R )"
  EXTRA_FILLED  // "( filled: R )"
};

// Which getters may be null depends on the two enums: value is needed by STAT_SHOW_IF and by the
// formats that print a number, divisor by STAT_REAL only, and the two extra getters as the chosen
// extra demands. The printing loop calls them without a null test, so rows are best built with the
// macros below, which fill the fields by position and must follow a change of their order.
struct StatRow
{
  StatFormat format;
  const char *label;
  StatGet value;  // the total, or the dividend of a quotient
  StatGet divisor;
  StatExtra extra;
  StatGet extra_value;
  StatGet extra_divisor;
};

// Quotients are computed in single precision and are 0 when the divisor is 0.
double
quotient (uint64_t a, uint64_t b)
{
  // The zero test keeps "inf" and "nan" out of the report, for example for averages over restarts
  // when there were none. Single precision holds whole numbers exactly up to 16777216; larger
  // counters may be rounded before the division, which the six printed decimals can show.
  return b ? (double) ((float) a / (float) b) : 0.0;
}

// Makes a getter for one counter of the stats record. The lambda captures nothing, which is what
// lets it convert to a StatGet.
#define ST(field) [] (const Vexl *v) -> uint64_t { return v->stats.field; }
// Makes a getter for a value outside the stats record or for a sum of counters. The expression has
// to call the handle v, the name of the lambda's parameter; the cast brings counters of other
// integer types to the common return type.
#define HV(expr) [] (const Vexl *v) -> uint64_t { return (uint64_t) (expr); }

#define TOTAL(label, get) { STAT_U64, label, get, nullptr, EXTRA_NONE, nullptr, nullptr }
// The extra's divisor b is passed as nullptr for EXTRA_TOP, which does not read it; the quotient
// extras need a real getter there.
#define TOTAL_X(label, get, extra, a, b) { STAT_U64, label, get, nullptr, extra, a, b }
#define COUNT32(label, get) { STAT_U32, label, get, nullptr, EXTRA_NONE, nullptr, nullptr }
#define SIZE(label, get) { STAT_INT, label, get, nullptr, EXTRA_NONE, nullptr, nullptr }
// The only row kinds with a divisor are this one and RATIO_X; the quotient is taken when the row
// is printed, so no average has to be kept during the search.
#define RATIO(label, a, b) { STAT_REAL, label, a, b, EXTRA_NONE, nullptr, nullptr }
#define RATIO_X(label, a, b, extra, c, d) { STAT_REAL, label, a, b, extra, c, d }
#define TEXT(label) { STAT_TEXT, label, nullptr, nullptr, EXTRA_NONE, nullptr, nullptr }
#define SECONDS(label, get) { STAT_SECONDS, label, get, nullptr, EXTRA_NONE, nullptr, nullptr }
// Has no label and prints nothing itself. Its getter decides about the rows after it, so it
// belongs at the head of a group.
#define SHOW_IF(get) { STAT_SHOW_IF, nullptr, get, nullptr, EXTRA_NONE, nullptr, nullptr }
#define END_GROUP { STAT_END_GROUP, nullptr, nullptr, nullptr, EXTRA_NONE, nullptr, nullptr }

// Sums that several rows use, as a total and as a dividend or divisor. Naming each once keeps the
// total that is printed and the quotients built on it in step.
#define MTFS HV (v->stats.lcubes_mtfs + v->stats.lclauses_mtfs)
#define LEARNT HV (v->stats.learnt_clauses + v->stats.learnt_cubes)
#define LEARNT_SIZES HV (v->stats.learnt_clauses_size + v->stats.learnt_cubes_size)
#define LEARNT_TAUT HV (v->stats.learnt_taut_clauses + v->stats.learnt_taut_cubes)
#define RESIZES HV (v->lclauses_resizes + v->lcubes_resizes)
#define DELS HV (v->stats.clause_dels + v->stats.cube_dels)
#define RESULTS HV (v->stats.sat_results + v->stats.unsat_results)
#define RESOLUTIONS HV (v->stats.sat_resolutions + v->stats.unsat_resolutions)

// Rows are printed in exactly this order, and an END_GROUP separates the groups. For a conditional
// group the END_GROUP is also what ends the hiding: without it the rows of the next group would
// vanish too.
const StatRow stat_rows[] = {
  // Search.
  TOTAL ("pushed assignments", ST (pushed_assignments)),
  TOTAL ("assignment flips", ST (assignment_flips)),
  TOTAL ("decisions", ST (decisions)),
  RATIO ("dec. per assignm.", ST (decisions), ST (pushed_assignments)),
  TOTAL ("backtracks", HV (v->num_backtracks)),
  TOTAL ("sat. results", ST (sat_results)),
  TOTAL ("unsat. results", ST (unsat_results)),
  TOTAL ("propagations", ST (propagations)),
  TOTAL_X ("pushed unit literals", ST (pushed_unit_literals), EXTRA_TOP, ST (pushed_unit_literals_top), nullptr),
  TOTAL ("pushed univ. unit literals", ST (pushed_univ_unit_literals)),
  RATIO ("unit per assignm.", ST (pushed_unit_literals), ST (pushed_assignments)),
  TOTAL_X ("pushed pure literals", ST (pushed_pure_literals), EXTRA_TOP, ST (pushed_pure_literals_top), nullptr),
  RATIO ("pure per assignm.", ST (pushed_pure_literals), ST (pushed_assignments)),
  TOTAL ("deps init", ST (deps_init)),
  END_GROUP,

  TOTAL ("Total var.act. rescales", ST (var_act_rescales)),
  TOTAL ("Total sat. cubes", ST (sat_cubes)),
  END_GROUP,

  // Results.
  TOTAL ("Total sat. result dlevels", ST (sat_result_dlevels)),
  RATIO ("Avg. sat. result dlevel", ST (sat_result_dlevels), ST (sat_results)),
  TOTAL ("Total sat. result btlevels", ST (sat_result_btlevels)),
  RATIO ("Avg. sat. result btlevel", ST (sat_result_btlevels), ST (sat_results)),
  TOTAL ("Total sat. result btdist", ST (sat_result_btdist)),
  RATIO ("Avg. sat. result btdist", ST (sat_result_btdist), ST (sat_results)),
  TOTAL ("Total unsat. result dlevels", ST (unsat_result_dlevels)),
  RATIO ("Avg. unsat. result dlevel", ST (unsat_result_dlevels), ST (unsat_results)),
  TOTAL ("Total unsat. result btlevels", ST (unsat_result_btlevels)),
  RATIO ("Avg. unsat. result btlevel", ST (unsat_result_btlevels), ST (unsat_results)),
  TOTAL ("Total unsat. result btdist", ST (unsat_result_btdist)),
  RATIO ("Avg. unsat. result btdist", ST (unsat_result_btdist), ST (unsat_results)),
  TOTAL ("Total prop. dlevels", ST (prop_dlevels)),
  RATIO ("Avg. prop. dlevel", ST (prop_dlevels), ST (propagations)),
  END_GROUP,

  // Restarts.
  COUNT32 ("Total restarts", HV (v->num_restarts)),
  TOTAL ("Total restart dlevels", ST (restart_dlevels)),
  RATIO ("Avg. restart dlevel", ST (restart_dlevels), HV (v->num_restarts)),
  TOTAL ("Total restart-at dlevels", ST (restart_at_dlevels)),
  RATIO ("Avg. restart-at dlevel", ST (restart_at_dlevels), HV (v->num_restarts)),
  TOTAL ("Total restart-at dist", ST (restart_at_dist)),
  RATIO ("Avg. restart-at dist", ST (restart_at_dist), HV (v->num_restarts)),
  END_GROUP,

  // Literal watchers.
  TEXT ("NOTE: literal visits NOT including early watcher checking."),
  TOTAL ("Literal watcher total find-calls", ST (litw_find_calls)),
  TOTAL ("Literal watcher total literal visits", ST (litw_lit_visits)),
  RATIO ("Literal watcher avg. literal visits", ST (litw_lit_visits), ST (litw_find_calls)),
  TOTAL ("Literal watcher update calls", ST (litw_update_calls)),
  TOTAL ("Literal watcher update sat. by lw", ST (litw_update_sat_by_lw)),
  TOTAL ("Literal watcher update sat. by rw", ST (litw_update_sat_by_rw)),
  RATIO ("Literal watcher update w-sat. ratio", HV (v->stats.litw_update_sat_by_lw + v->stats.litw_update_sat_by_rw),
         ST (litw_update_calls)),
  END_GROUP,

  // Clause watchers.
  TOTAL ("Clause watcher total find-calls", ST (clausew_find_calls)),
  TOTAL ("Clause watcher total clause visits", ST (clausew_clause_visits)),
  TOTAL ("Clause watcher total l.clause visits", ST (clausew_lclause_visits)),
  RATIO ("Clause watcher avg. clause visits", ST (clausew_clause_visits), ST (clausew_find_calls)),
  RATIO ("Clause watcher avg. l.clause visits", ST (clausew_lclause_visits), ST (clausew_find_calls)),
  END_GROUP,

  // Clause satisfaction checks.
  TEXT ("NOTE: literal visits including early watcher checking."),
  TOTAL ("Clause sat. total calls", ST (clause_sat_calls)),
  TOTAL ("Clause sat. total lit. visits", ST (clause_sat_lit_visits)),
  RATIO ("Clause sat. avg. lit. visits", ST (clause_sat_lit_visits), ST (clause_sat_calls)),
  TOTAL ("Clause sat. by lw", ST (clause_sat_by_lw)),
  TOTAL ("Clause sat. by rw", ST (clause_sat_by_rw)),
  RATIO ("Clause sat. w-sat ratio", HV (v->stats.clause_sat_by_lw + v->stats.clause_sat_by_rw), ST (clause_sat_calls)),
  END_GROUP,

  // Blocking literals.
  TOTAL ("BLits tested", ST (blits_tested)),
  TOTAL ("BLits disabe", ST (blits_disabled)),
  RATIO ("BLits disable ratio", ST (blits_disabled), ST (blits_tested)),
  RATIO ("BLits avg. tested", ST (blits_tested), ST (propagations)),
  TOTAL ("BLit update calls", ST (blit_update_calls)),
  TOTAL ("BLit update done", ST (blit_update_done)),
  RATIO ("BLits update avg. done", ST (blit_update_done), ST (blit_update_calls)),
  TOTAL ("BLits update visits", ST (blits_update_visits)),
  RATIO ("BLits update avg. visits", ST (blits_update_visits), ST (blit_update_calls)),
  TOTAL ("BLits pure tested", ST (blits_pure_tested)),
  TOTAL ("BLits pure disabe", ST (blits_pure_disabled)),
  RATIO ("BLits pure disable ratio", ST (blits_pure_disabled), ST (blits_pure_tested)),
  RATIO ("BLits pure avg. tested", ST (blits_pure_tested), ST (clausew_find_calls)),
  END_GROUP,

  // Notify lists, sampled once per propagation.
  TEXT ("Notify-list stats (literal and clause watching):"),
  RATIO ("Avg. litw. notify-list cnt", ST (litw_notify_list_cnt), ST (propagations)),
  RATIO_X ("Avg. litw. notify-list size", ST (litw_notify_list_size), ST (propagations), EXTRA_FILLED,
           ST (litw_notify_list_cnt), ST (litw_notify_list_size)),
  RATIO ("Avg. clausew. notify-list cnt", ST (clausew_notify_list_cnt), ST (propagations)),
  RATIO_X ("Avg. clausew. notify-list size", ST (clausew_notify_list_size), ST (propagations), EXTRA_FILLED,
           ST (clausew_notify_list_cnt), ST (clausew_notify_list_size)),
  RATIO ("Avg. occ. cnt", ST (occ_cnt), ST (propagations)),
  END_GROUP,

  // Cover sets and moves to front.
  TOTAL ("Total covers", ST (covers)),
  TOTAL ("Total learnt cubes mtfs", ST (lcubes_mtfs)),
  TOTAL ("Total learnt clause mtfs", ST (lclauses_mtfs)),
  TOTAL ("Total learnt constr. mtfs", MTFS),
  TOTAL_X ("Total mtf d.deps constr.", ST (mtf_ddeps_constr), EXTRA_SHARE, ST (mtf_ddeps_constr), MTFS),
  END_GROUP,

  // Learnt constraints.
  TOTAL ("Total learnt constr.", LEARNT),
  TOTAL ("Total learnt clauses", ST (learnt_clauses)),
  TOTAL ("Total learnt cubes", ST (learnt_cubes)),
  TOTAL ("Total learnt constr. sizes", LEARNT_SIZES),
  TOTAL ("Total learnt clause sizes", ST (learnt_clauses_size)),
  TOTAL ("Total learnt cube sizes", ST (learnt_cubes_size)),
  RATIO ("Avg. learnt constr. size", LEARNT_SIZES, LEARNT),
  RATIO ("Avg. learnt clause size", ST (learnt_clauses_size), ST (learnt_clauses)),
  RATIO ("Avg. learnt cube size", ST (learnt_cubes_size), ST (learnt_cubes)),
  END_GROUP,

  // Tautologies, list sizes and reductions.
  TOTAL_X ("Total learnt tautologies", LEARNT_TAUT, EXTRA_SHARE, LEARNT_TAUT, LEARNT),
  TOTAL_X ("Total learnt taut. clauses", ST (learnt_taut_clauses), EXTRA_SHARE, ST (learnt_taut_clauses),
           ST (learnt_clauses)),
  TOTAL_X ("Total learnt taut. cubes", ST (learnt_taut_cubes), EXTRA_SHARE, ST (learnt_taut_cubes), ST (learnt_cubes)),
  SIZE ("Last lclauses size", HV (v->lclauses_size)),
  SIZE ("Last lclauses cnt", HV (v->formula.lclauses.cnt)),
  SIZE ("Last lcubes size", HV (v->lcubes_size)),
  SIZE ("Last lcubes cnt", HV (v->formula.lcubes.cnt)),
  COUNT32 ("Total constr. resizes", RESIZES),
  COUNT32 ("Total cube resizes", HV (v->lcubes_resizes)),
  COUNT32 ("Total clause resizes", HV (v->lclauses_resizes)),
  TOTAL ("Total dels. in resizes", DELS),
  TOTAL ("Total cube dels.", ST (cube_dels)),
  TOTAL ("Total clause dels.", ST (clause_dels)),
  RATIO ("Avg. dels. per resize", DELS, RESIZES),
  END_GROUP,

  TOTAL_X ("C.resize unit cl. cnt.", ST (cresize_unit_clauses), EXTRA_AVG, ST (cresize_unit_clauses),
           HV (v->lclauses_resizes)),
  TOTAL_X ("C.resize res cl. cnt.", ST (cresize_res_clauses), EXTRA_AVG, ST (cresize_res_clauses),
           HV (v->lclauses_resizes)),
  TOTAL_X ("C.resize unit cu. cnt.", ST (cresize_unit_cubes), EXTRA_AVG, ST (cresize_unit_cubes),
           HV (v->lcubes_resizes)),
  TOTAL_X ("C.resize res cu. cnt.", ST (cresize_res_cubes), EXTRA_AVG, ST (cresize_res_cubes),
           HV (v->lcubes_resizes)),
  END_GROUP,

  // Constraints ignored because of spurious pure literals.
  TOTAL ("Total splits. ig.unit clauses", ST (ignored_unit_clauses)),
  TOTAL ("Total splits. ig.unit cubes", ST (ignored_unit_cubes)),
  TOTAL ("Total splits. ig.empty clauses", ST (ignored_empty_clauses)),
  TOTAL ("Total splits. ig.sat. cubes", ST (ignored_sat_cubes)),
  END_GROUP,

  // Resolutions.
  TOTAL ("Total resolutions", RESOLUTIONS),
  TOTAL ("Total sat. res.", ST (sat_resolutions)),
  TOTAL ("Total unsat. res.", ST (unsat_resolutions)),
  RATIO ("Avg. resolutions", RESOLUTIONS, RESULTS),
  RATIO ("Avg. res. per sat.", ST (sat_resolutions), ST (sat_results)),
  RATIO ("Avg. res. per unsat.", ST (unsat_resolutions), ST (unsat_results)),
  END_GROUP,

  // Type reduction.
  TOTAL ("Total type-red. calls", ST (type_red_calls)),
  TOTAL ("Total type-red. effort", ST (type_red_effort)),
  TOTAL ("Total type-red. costs", ST (type_red_costs)),
  RATIO ("Avg. type-red costs", ST (type_red_costs), ST (type_red_calls)),
  RATIO ("Avg. type-red effort", ST (type_red_effort), ST (type_red_calls)),
  TOTAL ("Total type-red. lits", ST (type_red_lits)),
  RATIO ("Avg. type-red. lits per call", ST (type_red_lits), ST (type_red_calls)),
  END_GROUP,

  TOTAL ("Choose-vars", ST (choose_vars)),
  TOTAL_X ("Trail pivots", ST (trail_pivots), EXTRA_SHARE, ST (trail_pivots), ST (choose_vars)),
  END_GROUP,

  // Dependency checks in watching.
  TOTAL ("Total l-watched", ST (dep_lwatched)),
  TOTAL ("Total tested", ST (dep_tested)),
  TOTAL ("Total skipped", ST (dep_skipped)),
  RATIO ("N.dep. skipped/call", ST (dep_skipped), ST (litw_find_calls)),
  RATIO ("N.dep. skipped/lwatched", ST (dep_skipped), ST (dep_lwatched)),
  RATIO ("N.dep. skipped/tested", ST (dep_skipped), ST (dep_tested)),
  RATIO ("N.dep. tested/call", ST (dep_tested), ST (litw_find_calls)),
  RATIO ("N.dep. tested/lwatched", ST (dep_tested), ST (dep_lwatched)),
  END_GROUP,

  // Learnt constraints in propagation.
  TOTAL ("Total unit lcubes", ST (unit_lcubes)),
  TOTAL ("Total sat lcubes", ST (sat_lcubes)),
  TOTAL ("Total unit lclauses", ST (unit_lclauses)),
  TOTAL ("Total empty lclauses", ST (empty_lclauses)),
  TOTAL_X ("Total unit taut lcubes", ST (unit_taut_lcubes), EXTRA_SHARE, ST (unit_taut_lcubes), ST (unit_lcubes)),
  TOTAL_X ("Total sat taut lcubes", ST (sat_taut_lcubes), EXTRA_SHARE, ST (sat_taut_lcubes), ST (sat_lcubes)),
  TOTAL_X ("Total unit taut lclauses", ST (unit_taut_lclauses), EXTRA_SHARE, ST (unit_taut_lclauses),
           ST (unit_lclauses)),
  TOTAL_X ("Total empty taut lclauses", ST (empty_taut_lclauses), EXTRA_SHARE, ST (empty_taut_lclauses),
           ST (empty_lclauses)),
  END_GROUP,

  TOTAL ("Total const min lits reducible", ST (const_min_lits_reducible)),
  RATIO ("Avg. const min lits reducible", ST (const_min_lits_reducible), LEARNT),
  END_GROUP,

  // The witness, once one was computed (read, or asked for by "--pre-witness").
  SHOW_IF (ST (witnesses_computed)),
  TOTAL ("Witnesses computed", ST (witnesses_computed)),
  TOTAL ("Witness check solves", ST (witness_check_solves)),
  SECONDS ("Witness check time (s)", ST (witness_check_usec)),
  END_GROUP,
};

// Width of the label column (label and colon), so that all values line up.
const int LABEL_WIDTH = 40;

} // namespace

// Walks stat_rows once, keeping a single piece of state, whether the current group is hidden.
// Lines are started rather than ended with a newline: each printed row begins with one, which is
// why the header has none at its end and END_GROUP needs just one more to produce a blank line.
void
vexl_print_stats (Vexl *vexl)
{
  // This engine has a report of its own; neither the table nor its header and closing rule is
  // printed for it.
  if (vexl->options.engine == VEXL_ENGINE_ABSTRACTION)
    {
      vexl_abstraction_print_stats (vexl);
      return;
    }
  std::fputs ("\n---------------- STATS ----------------", stderr);
  bool hidden = false;
  for (const StatRow &row : stat_rows)
    {
      // Tested before the hidden check, so a condition row takes effect even if it follows a group
      // that is still being skipped.
      if (row.format == STAT_SHOW_IF)
        {
          // With witnesses_computed at 0 the three witness rows are skipped; with 1 or more they
          // print like any others.
          hidden = row.value (vexl) == 0;
          continue;
        }
      if (hidden)
        {
          // The group's own END_GROUP clears the flag but is skipped as well, so a hidden group
          // leaves no stray blank line behind.
          hidden = row.format != STAT_END_GROUP;
          continue;
        }
      if (row.format == STAT_END_GROUP)
        {
          // Ends the line of the last row; the newline that starts the next row then makes the
          // blank line.
          std::fputc ('\n', stderr);
          continue;
        }
      if (row.format == STAT_TEXT)
        {
          // A note has no getters and takes no colon or padding, so it has to leave the loop body
          // before the value is fetched.
          std::fprintf (stderr, "\n%s", row.label);
          continue;
        }
      // fprintf returns the number of characters written, the leading newline included, hence the
      // minus one. For "decisions" it returns 11, so used is 10: nine letters and the colon.
      int used = std::fprintf (stderr, "\n%s:", row.label) - 1;
      // Printing an empty string in a field of the given width yields that many spaces: 30 after
      // "decisions:", which puts the value's 13-character field at column 41. A label that fills
      // the column or overruns it still gets one space, so label and value never touch.
      std::fprintf (stderr, "%*s", used < LABEL_WIDTH ? LABEL_WIDTH - used : 1, "");
      // Fetched once for all numeric formats; for a quotient this is the dividend.
      uint64_t value = row.value (vexl);
      switch (row.format)
        {
        case STAT_U64:
          // uint64_t is a different type on different platforms, so the cast is what makes the
          // argument match %llu.
          std::fprintf (stderr, "%13llu", (unsigned long long) value);
          break;
        case STAT_U32:
          // Keeps the low 32 bits only, so this format suits counts that stay below 2^32.
          std::fprintf (stderr, "%13u", (unsigned) value);
          break;
        case STAT_INT:
          std::fprintf (stderr, "%13d", (int) value);
          break;
        case STAT_SECONDS:
          // The counter is in microseconds: 1500000 prints as 1.500000.
          std::fprintf (stderr, "%13f", (double) value / 1e6);
          break;
        // Only STAT_REAL arrives here, as the layout rows have left the loop body already. With
        // 250 decisions and 1000 pushed assignments, "dec. per assignm." prints 0.250000.
        default:
          std::fprintf (stderr, "%13f", quotient (value, row.divisor (vexl)));
          break;
        }
      // Continues the same output line, so an extra must not write a newline.
      switch (row.extra)
        {
        case EXTRA_TOP:
          // The divisor getter is null in these rows and must stay uncalled.
          std::fprintf (stderr, " ( top: %llu )", (unsigned long long) row.extra_value (vexl));
          break;
        case EXTRA_SHARE:
          // The part is usually the row's own value, fetched again through extra_value: 3
          // tautologies among 12 learnt constraints print "( 0.250000 )". If the whole is 0 the
          // share shows as 0.
          std::fprintf (stderr, " ( %f )", quotient (row.extra_value (vexl), row.extra_divisor (vexl)));
          break;
        case EXTRA_AVG:
          std::fprintf (stderr, " ( avg.: %f )", quotient (row.extra_value (vexl), row.extra_divisor (vexl)));
          break;
        case EXTRA_FILLED:
          // Set against the average size in the same row, this is entries in use over list size,
          // summed over the propagations: 30 of 40 gives 0.750000.
          std::fprintf (stderr, " ( filled: %f )", quotient (row.extra_value (vexl), row.extra_divisor (vexl)));
          break;
        default:
          break;
        }
    }
  // The last group shown has left the output at the start of a line, whether or not the witness
  // group was hidden, so the newline in front gives one blank line before the closing rule.
  std::fputs ("\n---------------------------------------\n\n", stderr);
}

/* ------------------------------------------------------------------------------------------
 * The answer lines to standard output, or to another stream (a reader that names the
 * variables in its own words rewrites them from there).
 * ---------------------------------------------------------------------------------------- */

void
vexl_print_qdimacs_output (Vexl *vexl)
{
  // Shares the writer with vexl_write_qdimacs_output, so both give the same lines for the same
  // state of the handle.
  write_qdimacs_output (vexl, stdout);
}

// The stream stays the caller's: it is neither flushed nor closed here, so a caller that reads the
// lines back has to flush or rewind it first.
void
vexl_write_qdimacs_output (Vexl *vexl, FILE *out)
{
  // Checked up front because the writer and vexl_witness_print pass the stream straight to
  // fprintf, which requires a valid one.
  VEXL_ABORT_LIB_IF (!out, "vexl_write_qdimacs_output", "'out' is null!");
  write_qdimacs_output (vexl, out);
}
