// Result output: the QDIMACS answer lines by result and outermost scope, and the shape of the
// statistics report (labels in order, one value column, derived values 0 before solving).
#include "search_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

namespace
{

// A row pairs an input with the exact text its answer must print. Two tests below walk the same
// table, one through standard output and one through a caller's stream, so a row added here is
// checked on both ways out.
struct QdoCase
{
  // Shown only in failure messages, to tell which row of the loop went wrong.
  const char *name;
  const char *formula;
  // Handed to vexl_configure one by one before the formula is fed; a non-null return ends the
  // test.
  std::vector<const char *> options;
  // Compared as a whole string, so line order, the closing 0 of a V line and the last newline all
  // count.
  const char *expected;
};

// In the first row, deciding 1 or 2 fixes the other through (1 2) and (-1 -2), but 3 and 4 are
// still open. With the limit of one decision the search stops there, and the answer is -1 although
// the formula is true.
const QdoCase qdo_cases[] = {
  { "unknown: answer -1 and no witness", "e 1 2 3 4 0 1 2 0 -1 -2 0 3 4 0 -3 -4 0", { "--max-dec=1" },
    "s cnf -1 4 4\n" },
  // Unit 1 at level 0 and 3 equal to the universal 2: the outermost block {1} is the witness.
  { "true, outermost existential", "e 1 0 a 2 0 e 3 0 1 0 -2 3 0 2 -3 0", {}, "s cnf 1 3 3\nV 1 0\n" },
  { "true, outermost universal: no witness", "a 1 0 e 2 0 1 2 0 -1 -2 0", {}, "s cnf 1 2 2\n" },
  // 1 is pure (false), then (2) and (-2) clash: the universal 1 is the counter-witness.
  { "false, outermost universal", "a 1 0 e 2 0 1 2 0 1 -2 0", {}, "s cnf 0 2 2\nV -1 0\n" },
  { "false, outermost existential: no witness", "e 1 0 a 2 0 e 3 0 1 0 2 3 0 2 -3 0", {}, "s cnf 0 3 3\n" },
  // (-1 2) is reduced to the empty clause. The pure literals set 1 false and 2 true, which
  // satisfies that clause; the printed values falsify it instead, a real counter-witness.
  { "false by a clause of universals only", "a 1 2 0 e 3 0 -1 2 0 -2 3 0 1 3 0", {},
    "s cnf 0 3 3\nV 1 0\nV -2 0\n" },
  // A free variable lands in the default scope, which then is the outermost block.
  { "free variable in the default scope", "a 1 0 e 2 0 3 0 1 2 0 -1 -2 0", {}, "s cnf 1 3 3\nV 3 0\n" },
  // The counts are the largest declared id (also of removed variables) and the clause count.
  { "declared but unused variable counts", "e 1 9 0 1 0", {}, "s cnf 1 9 1\nV 1 0\n" },
};

TEST (Report, QdimacsAnswerLines)
{
  for (const QdoCase &tc : qdo_cases)
    {
      // A new solver for each row keeps the options of one, such as the decision limit, from
      // reaching the next.
      Vexl *v = vexl_create ();
      for (const char *o : tc.options)
        ASSERT_EQ (vexl_configure (v, o), nullptr);
      search_test::feed (v, tc.formula);
      // Solving is wrapped on its own, so its stderr text stays out of the test log and the
      // capture below holds just what the print call wrote.
      search_test::capture_stderr ([&] { vexl_sat (v); });
      EXPECT_EQ (search_test::capture_stdout ([&] { vexl_print_qdimacs_output (v); }), tc.expected) << tc.name;
      vexl_delete (v);
    }
}

// With no call of vexl_sat there is no result yet, which prints as -1 like a search that gave up.
// The two counts come from the fed formula alone: 2 variables, 1 clause.
TEST (Report, QdimacsAnswerBeforeSolving)
{
  Vexl *v = vexl_create ();
  search_test::feed (v, "e 1 2 0 1 2 0");
  EXPECT_EQ (search_test::capture_stdout ([&] { vexl_print_qdimacs_output (v); }), "s cnf -1 2 1\n");
  vexl_delete (v);
}

// The same lines written to a stream of the caller's (the circuit reader renames them there).
TEST (Report, QdimacsAnswerLinesToAStream)
{
  for (const QdoCase &tc : qdo_cases)
    {
      Vexl *v = vexl_create ();
      for (const char *o : tc.options)
        ASSERT_EQ (vexl_configure (v, o), nullptr);
      search_test::feed (v, tc.formula);
      search_test::capture_stderr ([&] { vexl_sat (v); });
      char *text = nullptr;
      size_t size = 0;
      // The memory stream allocates its own buffer and sets text and size when it is flushed or
      // closed.
      FILE *out = open_memstream (&text, &size);
      // Standard output is captured around the stream variant to prove that nothing goes there
      // when the caller names another stream.
      std::string printed = search_test::capture_stdout ([&] { vexl_write_qdimacs_output (v, out); });
      // Closing has to come before text and size are read; until then they need not describe what
      // was written.
      std::fclose (out);
      EXPECT_EQ (printed, "") << tc.name;
      EXPECT_EQ (std::string (text, size), tc.expected) << tc.name;
      // The buffer outlives the stream and belongs to the caller.
      std::free (text);
      vexl_delete (v);
    }
}

TEST (ReportDeath, InvalidResult)
{
  // The statement runs in a child process that is expected to die, and its stderr is matched
  // against the pattern. The line number is left open so that edits to the library don't break the
  // test.
  EXPECT_DEATH (
      {
        Vexl *v = vexl_create ();
        v->result = (VexlResult) 3;
        vexl_print_qdimacs_output (v);
      },
      "\\[VEXL\\] vexl_print_qdimacs_output at line [0-9]+: invalid result!");
}

TEST (ReportDeath, NullStream)
{
  EXPECT_DEATH (
      {
        Vexl *v = vexl_create ();
        vexl_write_qdimacs_output (v, nullptr);
      },
      "\\[VEXL\\] vexl_write_qdimacs_output at line [0-9]+: 'out' is null!");
}

// The labels of the report, in order; an empty entry is the blank line that ends a group.
const char *const stat_labels[] = {
  "pushed assignments", "assignment flips", "decisions", "dec. per assignm.", "backtracks", "sat. results",
  "unsat. results", "propagations", "pushed unit literals", "pushed univ. unit literals", "unit per assignm.",
  "pushed pure literals", "pure per assignm.", "deps init", "",
  "Total var.act. rescales", "Total sat. cubes", "",
  "Total sat. result dlevels", "Avg. sat. result dlevel", "Total sat. result btlevels", "Avg. sat. result btlevel",
  "Total sat. result btdist", "Avg. sat. result btdist", "Total unsat. result dlevels",
  "Avg. unsat. result dlevel", "Total unsat. result btlevels", "Avg. unsat. result btlevel",
  "Total unsat. result btdist", "Avg. unsat. result btdist", "Total prop. dlevels", "Avg. prop. dlevel", "",
  "Total restarts", "Total restart dlevels", "Avg. restart dlevel", "Total restart-at dlevels",
  "Avg. restart-at dlevel", "Total restart-at dist", "Avg. restart-at dist", "",
  "NOTE: literal visits NOT including early watcher checking.", "Literal watcher total find-calls",
  "Literal watcher total literal visits", "Literal watcher avg. literal visits", "Literal watcher update calls",
  "Literal watcher update sat. by lw", "Literal watcher update sat. by rw", "Literal watcher update w-sat. ratio", "",
  "Clause watcher total find-calls", "Clause watcher total clause visits", "Clause watcher total l.clause visits",
  "Clause watcher avg. clause visits", "Clause watcher avg. l.clause visits", "",
  "NOTE: literal visits including early watcher checking.", "Clause sat. total calls",
  "Clause sat. total lit. visits", "Clause sat. avg. lit. visits", "Clause sat. by lw", "Clause sat. by rw",
  "Clause sat. w-sat ratio", "",
  "BLits tested", "BLits disabe", "BLits disable ratio", "BLits avg. tested", "BLit update calls",
  "BLit update done", "BLits update avg. done", "BLits update visits", "BLits update avg. visits",
  "BLits pure tested", "BLits pure disabe", "BLits pure disable ratio", "BLits pure avg. tested", "",
  "Notify-list stats (literal and clause watching):", "Avg. litw. notify-list cnt", "Avg. litw. notify-list size",
  "Avg. clausew. notify-list cnt", "Avg. clausew. notify-list size", "Avg. occ. cnt", "",
  "Total covers", "Total learnt cubes mtfs", "Total learnt clause mtfs", "Total learnt constr. mtfs",
  "Total mtf d.deps constr.", "",
  "Total learnt constr.", "Total learnt clauses", "Total learnt cubes", "Total learnt constr. sizes",
  "Total learnt clause sizes", "Total learnt cube sizes", "Avg. learnt constr. size", "Avg. learnt clause size",
  "Avg. learnt cube size", "",
  "Total learnt tautologies", "Total learnt taut. clauses", "Total learnt taut. cubes", "Last lclauses size",
  "Last lclauses cnt", "Last lcubes size", "Last lcubes cnt", "Total constr. resizes", "Total cube resizes",
  "Total clause resizes", "Total dels. in resizes", "Total cube dels.", "Total clause dels.",
  "Avg. dels. per resize", "",
  "C.resize unit cl. cnt.", "C.resize res cl. cnt.", "C.resize unit cu. cnt.", "C.resize res cu. cnt.", "",
  "Total splits. ig.unit clauses", "Total splits. ig.unit cubes", "Total splits. ig.empty clauses",
  "Total splits. ig.sat. cubes", "",
  "Total resolutions", "Total sat. res.", "Total unsat. res.", "Avg. resolutions", "Avg. res. per sat.",
  "Avg. res. per unsat.", "",
  "Total type-red. calls", "Total type-red. effort", "Total type-red. costs", "Avg. type-red costs",
  "Avg. type-red effort", "Total type-red. lits", "Avg. type-red. lits per call", "",
  "Choose-vars", "Trail pivots", "",
  "Total l-watched", "Total tested", "Total skipped", "N.dep. skipped/call", "N.dep. skipped/lwatched",
  "N.dep. skipped/tested", "N.dep. tested/call", "N.dep. tested/lwatched", "",
  "Total unit lcubes", "Total sat lcubes", "Total unit lclauses", "Total empty lclauses",
  "Total unit taut lcubes", "Total sat taut lcubes", "Total unit taut lclauses", "Total empty taut lclauses", "",
  "Total const min lits reducible", "Avg. const min lits reducible", "",
};

std::vector<std::string>
report_lines (Vexl *v)
{
  // The report goes to stderr, unlike the answer lines.
  std::string out = search_test::capture_stderr ([&] { vexl_print_stats (v); });
  const std::string header = "\n---------------- STATS ----------------\n";
  const std::string footer = "\n---------------------------------------\n\n";
  // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
  // value.
  EXPECT_EQ (out.compare (0, header.size (), header), 0);
  EXPECT_GE (out.size (), header.size () + footer.size ());
  EXPECT_EQ (out.compare (out.size () - footer.size (), footer.size (), footer), 0);
  // The + 1 keeps the newline that opens the footer. A body ending in "x\n" becomes "x\n\n", which
  // getline splits into "x" and an empty line, the partner of the empty entry that closes
  // stat_labels.
  std::string body = out.substr (header.size (), out.size () - header.size () - footer.size () + 1);
  std::vector<std::string> lines;
  std::istringstream in (body);
  for (std::string line; std::getline (in, line);)
    lines.push_back (line);
  return lines;
}

// Every labelled line has the label, a colon, blanks, and the value in one common column, and
// an optional second value in parentheses.
void
expect_report_shape (Vexl *v, bool all_derived_zero)
{
  std::vector<std::string> lines = report_lines (v);
  // Fatal because the loop indexes stat_labels by line number, so both must have the same length.
  ASSERT_EQ (lines.size (), sizeof stat_labels / sizeof stat_labels[0]);
  // Group 1 is the label, 3 the value and 4 its fraction; 7 and 8 are the same for the value in
  // parentheses. A fraction has exactly six digits, so 0.5 fails, and so would a "nan" from a
  // division by zero.
  static const std::regex value_line (
      "([^:]+):( +)(-?[0-9]+(\\.[0-9]{6})?)( \\( (top: |avg\\.: |filled: )?([0-9]+(\\.[0-9]{6})?) \\))?");
  // Zero means no value seen yet; a real end is never 0, as label, colon and blank come first.
  size_t value_end = 0;
  for (size_t i = 0; i < lines.size (); i++)
    {
      std::string label = stat_labels[i];
      const std::string &line = lines[i];
      if (label.empty () || label.compare (0, 5, "NOTE:") == 0 || label.back () == ':')
        {
          EXPECT_EQ (line, label) << "line " << i;
          continue;
        }
      std::smatch m;
      ASSERT_TRUE (std::regex_match (line, m, value_line)) << line;
      EXPECT_EQ (m[1].str (), label);
      // Values are aligned on their right end: "a:   7" and "a:  42" both end at 6. The part in
      // parentheses is not counted.
      size_t end = (size_t) (m.position (3) + m.length (3));
      if (!value_end)
        value_end = end;
      EXPECT_EQ (end, value_end) << "value column of: " << line;
      if (all_derived_zero)
        {
          // Counters must read 0 too, not only the averages; group 4 tells which of the two
          // spellings applies.
          EXPECT_EQ (m[3].str (), m[4].matched ? "0.000000" : "0") << line;
          if (m[7].matched)
            {
              EXPECT_EQ (m[7].str (), m[8].matched ? "0.000000" : "0") << line;
            }
        }
    }
}

TEST (Report, StatisticsBeforeSolving)
{
  Vexl *v = vexl_create ();
  search_test::feed (v, "e 1 2 0 1 2 0");
  // Nothing has been solved, so every average has a zero count to divide by and must still print
  // as zero.
  expect_report_shape (v, true);
  vexl_delete (v);
}

// After a solve the counters are filled in and the layout holds.
TEST (Report, StatisticsAfterSolving)
{
  Vexl *v = vexl_create ();
  search_test::feed (v, "a 1 2 0 e 3 4 0 1 3 4 0 -1 -3 0 2 -4 0 -2 4 -3 0");
  search_test::capture_stderr ([&] { vexl_sat (v); });
  expect_report_shape (v, false);
  std::vector<std::string> lines = report_lines (v);
  std::map<std::string, std::string> values;
  for (const std::string &line : lines)
    {
      size_t colon = line.find (':');
      if (colon == std::string::npos)
        continue;
      // Reading one word skips the padding and drops a second value in parentheses.
      std::istringstream rest (line.substr (colon + 1));
      std::string value;
      rest >> value;
      values[line.substr (0, colon)] = value;
    }
  // The map holds text, so the counter is turned into text; a label absent from the report would
  // give an empty string and fail here.
  EXPECT_EQ (values["decisions"], std::to_string (v->stats.decisions));
  // This line is backed by a field of the solver itself, not by its stats.
  EXPECT_EQ (values["backtracks"], std::to_string (v->num_backtracks));
  EXPECT_EQ (values["deps init"], "1");
  // An absent label would pass this check, as an empty string differs from "0"; the label
  // comparison in expect_report_shape covers that case.
  EXPECT_NE (values["propagations"], "0");
  vexl_delete (v);
}

} // namespace
