// Input readers of tessik: every message on its stream, the warnings that leave the formula as
// written, the faults that drop part of it and so fail the read, the prefix levels, the stored
// clauses, and the refusals, for QDIMACS and QCNF.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "solver_fixture.h"

using namespace tessik_test;

namespace {

// Runs short formula texts through the two readers and compares the result, both output streams,
// the prefix levels and the stored clauses with what is expected. Most checks are rows of a table:
// run() writes the text to a temporary file, has read() parse it with a fresh solver while both
// streams are captured, then compares. Limits on variables, levels and memory, a missing file and
// a null name have tests of their own. The shift of QLit is static and outlives a solver, so the
// tests of it have to allow for the value an earlier read left behind.
enum Format { QDIMACS, QCNF };

// One row of a table. Both streams are compared whole, so a missing, extra or reordered message
// fails the row. An empty levels list switches off the comparison of levels and clauses alike;
// such a row can check the solver only through more.
struct ReadCase {
  const char* name;
  Format format;
  std::string input;
  bool result;
  std::string out, err;
  // Prefix levels of variables 1..n and stored clauses (input notation), when given.
  std::vector<int> levels;
  // Literals stand in stored order, which is by level and not as written: 1 2 with variable 1 on
  // level 2 and variable 2 on level 1 is expected as 2, 1. An empty inner list is a stored empty
  // clause.
  std::vector<std::vector<int>> clauses;
  // Called last and also after a failed read, with nullptr for no extra checks. It is not reached
  // when the number of variables differs from the size of levels, since that assertion leaves
  // run().
  std::function<void(QbfSolver&)> more;
};

struct ReadOutcome {
  bool result;
  std::string out, err;
};

// Both captures are ended before returning, because gtest allows one capture per stream at a time
// and the next call starts new ones. Any format other than QDIMACS goes to the QCNF reader.
ReadOutcome read(QbfSolver& s, Format format, const char* path) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bool r = format == QDIMACS ? s.read_qdimacs(path) : s.read_qcnf(path);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {r, out, err};
}

void run(const ReadCase& c) {
  SCOPED_TRACE(c.name);
  TempFile file(c.input);
  QbfSolver s;
  ReadOutcome got = read(s, c.format, file.path());
  EXPECT_EQ(got.result, c.result);
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.err, c.err);
  if (!c.levels.empty()) {
    // Has to be an ASSERT: the loop below indexes levels by variable number, and a larger table in
    // the solver would run past its end.
    ASSERT_EQ(s.num_variables(), (int)c.levels.size());
    for (int v = 1; v <= s.num_variables(); ++v) {
      EXPECT_EQ(s._vars[v].qlevel(), c.levels[v - 1]) << "variable " << v;
      // The parity of a level gives the type: even levels, 0 among them, are existential and odd
      // ones universal.
      EXPECT_EQ(s._vars[v].qtype(), c.levels[v - 1] & 1) << "variable " << v;
    }
    std::vector<std::vector<int>> stored_clauses;
    for (const QClause& cl : s._cls) stored_clauses.push_back(stored(cl));
    EXPECT_EQ(stored_clauses, c.clauses);
    // Only a formula that was read successfully goes through the self-check. After a failed read
    // the levels and clauses that were kept are still compared above.
    if (c.result) s.check_consistency(true);
  }
  if (c.more) c.more(s);
}

// Fills the clauses field in rows with empty levels, where it is not compared. It does not assert
// that nothing was stored: the row with no variables and a line holding 0 uses it and yet expects
// one clause.
const std::vector<std::vector<int>> none;

// A line before a valid header is echoed twice, first as written and then as its tokens with a
// blank after each, so the second row shows how blanks and tabs were split. A refused header
// leaves the solver without variables, and the clause lines after it are reported the same way.
// Its clause count is kept even so, as the warning with -3 shows.
TEST(ReadQdimacs, HeaderMessages) {
  const ReadCase cases[] = {
      {"no header: every line reported, the read fails", QDIMACS, "c hello\n1 2 0\na 1 0\n\n", false, "",
       "not inited yet: 1 2 0\n1 2 0 \nnot inited yet: a 1 0\na 1 0 \n", {}, none,
       [](QbfSolver& s) { EXPECT_EQ(s.num_variables(), 0); }},
      {"separators are blanks and tabs only", QDIMACS, "  1\t\t2   0 \n", false, "",
       "not inited yet:   1\t\t2   0 \n1 2 0 \n", {}, none, nullptr},
      {"duplicate header ignored", QDIMACS, "p cnf 2 1\np cnf 3 1\n1 -2 0\n", true, "", "Duplicate p lines.\n",
       {0, 0}, {{1, -2}}, nullptr},
      {"unknown format", QDIMACS, "p dnf 2 1\np\np cnf 1 1\n1 0\n", true, "",
       "Cannot find format name/unknown format.\nCannot find format name/unknown format.\n", {0}, {{1}}, nullptr},
      {"short preamble", QDIMACS, "p cnf 2\n1 0\n", false, "", "Incorrect preamble format.\nnot inited yet: 1 0\n1 0 \n",
       {}, none, nullptr},
      {"no variables: a valid header, count still compared", QDIMACS, "p cnf 0 1\n", true, "",
       "Warning: 0 clauses read while there should be 1 clauses.\n", {}, none,
       [](QbfSolver& s) { EXPECT_EQ(s.num_variables(), 0); }},
      {"no variables and a line holding 0: the empty clause", QDIMACS, "p cnf 0 1\n0\n", true,
       "All universal clause added, QBF is false\n", "", {}, none,
       [](QbfSolver& s) {
         // With no variables levels is empty and run() compares no clauses, so the empty clause is
         // checked here. The ASSERT keeps clause(0) from being used when nothing was stored.
         ASSERT_EQ(s._cls.size(), 1u);
         EXPECT_EQ(s.clause(0).num_lits(), 0);
         EXPECT_EQ(s._status, RESULT_UNSAT);
         EXPECT_EQ(s._num_orig_clauses, 1u);
       }},
      {"no clauses: the empty formula", QDIMACS, "p cnf 0 0\n", true, "", "", {}, none,
       [](QbfSolver& s) { EXPECT_TRUE(s._cls.empty()); }},
      {"negative variable count refused", QDIMACS, "p cnf -1 1\n", false, "",
       "Invalid number of variables -1.\nWarning: 0 clauses read while there should be 1 clauses.\n", {}, none,
       nullptr},
      {"negative clause count refused", QDIMACS, "p cnf 2 -3\n1 0\n", false, "",
       "Invalid number of clauses -3.\nnot inited yet: 1 0\n1 0 \nWarning: 0 clauses read while there should be -3 clauses.\n",
       {}, none, nullptr},
      {"further header tokens ignored, comments skipped", QDIMACS, "c x\np cnf 2 1 extra\nc y\n2 0\n", true, "", "",
       {0, 0}, {{2}}, nullptr},
  };
  for (const ReadCase& c : cases) run(c);
}

// Level 0 is existential and also holds variables no block lists. A block opens a new level only
// when its type differs from the one before, so a leading e block stays on 0 and a leading a block
// gets 1. What decides the result is whether an entry was lost: a 1 0 2 0 drops the 2 and fails,
// while a 1 0 0 draws the same warning and passes. Without a final zero the last token is lost,
// which costs a 1 2 its variable 2 but a lone letter nothing.
TEST(ReadQdimacs, PrefixLevelsAndWarnings) {
  const ReadCase cases[] = {
      {"universal then existential block", QDIMACS, "p cnf 3 2\na 1 0\ne 2 0\n1 2 0\n-1 3 0\n", true, "", "",
       {1, 2, 0}, {{1, 2}, {3}},
       [](QbfSolver& s) {
         EXPECT_EQ(s._num_orig_clauses, 2u);
         // Counted after universal literals are removed: 1 2 keeps both, while -1 3 keeps only 3,
         // because the universal 1 on level 1 lies inside 3 on level 0. That makes 2 + 1 = 3
         // literals, and one removed.
         EXPECT_EQ(s._num_orig_literals, 3u);
         EXPECT_EQ(s._num_univ_lits_removed, 1u);
       }},
      {"two blocks of one type share a level", QDIMACS, "p cnf 3 1\na 1 0\na 2 0\ne 3 0\n1 2 3 0\n", true, "", "",
       {1, 1, 2}, {{1, 2, 3}}, nullptr},
      {"two existential blocks stay on level 0", QDIMACS, "p cnf 2 1\ne 1 0\ne 2 0\n1 2 0\n", true, "", "", {0, 0},
       {{1, 2}}, nullptr},
      {"an empty block opens no level", QDIMACS, "p cnf 2 1\na 0\ne 1 0\na 2 0\n1 -2 0\n", true, "", "", {0, 1},
       {{1}}, nullptr},
      {"a variable of the outermost block may be listed again", QDIMACS, "p cnf 2 1\ne 1 0\na 2 0\ne 1 0\n1 2 0\n",
       true, "", "", {2, 1}, {{2, 1}}, nullptr},
      {"bad variables in a block", QDIMACS, "p cnf 3 1\na 4 -1 99999999999 1 0\n1 0\n", true,
       "All universal clause added, QBF is false\n",
       "Warning: Invalid variable id 4, ignored\nWarning: Invalid variable id -1, ignored\n"
       "Warning: Invalid variable id 2147483647, ignored\n",
       {1, 0, 0}, {{}}, [](QbfSolver& s) { EXPECT_EQ(s._status, RESULT_UNSAT); }},
      {"zero inside a block leaves the rest unquantified: the read fails", QDIMACS, "p cnf 3 1\na 1 0 2 0\n2 0\n",
       false, "", "Warning: premature clause ending.\n", {1, 0, 0}, {{2}}, nullptr},
      {"zero inside a block with nothing after it", QDIMACS, "p cnf 3 1\na 1 0 0\n2 0\n", true, "",
       "Warning: premature clause ending.\n", {1, 0, 0}, {{2}}, nullptr},
      {"a variable quantified twice keeps its first level", QDIMACS, "p cnf 2 1\na 1 0\ne 2 1 0\n1 2 0\n", true, "",
       "Warning: variable 1 has already been defined before\n", {1, 2}, {{1, 2}}, nullptr},
      {"block without its final zero leaves its last variable out: the read fails", QDIMACS,
       "p cnf 2 1\na 1 2\n1 2 0\n", false, "", "Quantifier definition line doesn't ended with zero.\n", {1, 0},
       {{2}}, nullptr},
      {"a letter alone", QDIMACS, "p cnf 1 1\ne\n1 0\n", true, "", "Quantifier definition line doesn't ended with zero.\n",
       {0}, {{1}}, nullptr},
  };
  for (const ReadCase& c : cases) run(c);
}

// A dropped literal or clause fails the read, but a tautology or a wrong clause count only warns.
// Numbers too large for an int are reported as 2147483647, without their sign, and a word that is
// no number as 0. The row with carriage returns expects -1, a return and 0 to form one clause,
// while 0xFF ends its line, so 2 0 after it is a separate clause even without a newline.
TEST(ReadQdimacs, ClauseLines) {
  const ReadCase cases[] = {
      {"repeated literal kept once, literals in order", QDIMACS, "p cnf 2 1\n1 1 -2 0\n", true, "", "", {0, 0},
       {{1, -2}}, [](QbfSolver& s) { EXPECT_EQ(s.clause(0).literal(1).s_var(), 5); }},
      {"tautology dropped", QDIMACS, "p cnf 2 2\n1 -1 0\n2 0\n", true, "",
       "Tautology Clause, ignored.1 -1 0\nWarning: 1 clauses read while there should be 2 clauses.\n", {0, 0}, {{2}},
       nullptr},
      {"clause without its final zero: dropped, the read fails", QDIMACS, "p cnf 2 1\n1  2\n2 0\n", false, "",
       "Invalid clause:1  2\n1 2 \n", {0, 0}, {{2}}, nullptr},
      {"a lone zero is the empty clause", QDIMACS, "p cnf 2 2\n0\n1 0\n", true,
       "All universal clause added, QBF is false\n", "", {0, 0}, {{}, {1}},
       [](QbfSolver& s) { EXPECT_EQ(s._status, RESULT_UNSAT); }},
      {"bad literals reported and dropped: the read fails", QDIMACS, "p cnf 3 2\n1 4 -99999999999 0\nx 0\n-2 0\n",
       false, "",
       "Invalid Variable Index: 4\nInvalid Variable Index: 2147483647\nInvalid Variable Index: 0\n",
       {0, 0, 0}, {{1}, {-2}}, nullptr},
      {"carriage returns and a 0xFF byte end lines", QDIMACS, "p cnf 2 3\r\n1 2 0\r\n-1\r 0\xff" "2 0", true, "", "",
       {0, 0}, {{1, 2}, {-1}, {2}}, nullptr},
      {"all universal clause: reported, stored empty, reading goes on", QDIMACS, "p cnf 2 2\na 1 0\n-1 0\n2 0\n", true,
       "All universal clause added, QBF is false\n", "", {1, 0}, {{}, {2}},
       [](QbfSolver& s) {
         // The status is set as soon as the empty clause is stored, and the clause 2 read after it
         // must not reset it.
         EXPECT_EQ(s._status, RESULT_UNSAT);
         EXPECT_EQ(s.clause(0).num_lits(), 0);
       }},
      {"clause count differs", QDIMACS, "p cnf 2 5\n1 0\n", true, "",
       "Warning: 1 clauses read while there should be 5 clauses.\n", {0, 0}, {{1}}, nullptr},
      {"quantifier line after a clause is refused", QDIMACS, "p cnf 2 1\n1 2 0\na 1 0\n", false, "",
       "Quantifier definition after clauses: a 1 0\n", {}, none, nullptr},
      {"quantifier line after the empty clause is refused", QDIMACS, "p cnf 2 1\n0\na 1 0\n", false,
       "All universal clause added, QBF is false\n", "Quantifier definition after clauses: a 1 0\n", {}, none,
       nullptr},
      {"a tautology stores nothing, so a prefix may follow it", QDIMACS,
       "p cnf 2 2\n1 -1 0\na 1 0\ne 2 0\n1 2 0\n", true, "",
       "Tautology Clause, ignored.1 -1 0\nWarning: 1 clauses read while there should be 2 clauses.\n", {1, 2},
       {{1, 2}}, nullptr},
  };
  for (const ReadCase& c : cases) run(c);
}

TEST(ReadQdimacs, ShiftFollowsTheHeader) {
  struct Case { const char* header; int shift; };
  // The expected shift is the number of bits in 2n + 1, the largest variable and sign code for n
  // variables, plus 2. For 7 that is 15, 4 bits, so 6; for 8 it is 17, 5 bits, so 7; for 1000 it
  // is 2001, 11 bits, so 13.
  const Case cases[] = {{"p cnf 1 1\n", 4}, {"p cnf 7 1\n", 6}, {"p cnf 8 1\n", 7}, {"p cnf 1000 1\n", 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TempFile file(c.header);
    QbfSolver s;
    // The result is ignored, as the file is a header alone and draws a clause count warning. Only
    // the static shift matters here.
    read(s, QDIMACS, file.path());
    EXPECT_EQ(QLit::shift(), c.shift);
  }
  {
    SCOPED_TRACE("refused count of clauses still sets the shift");
    TempFile file("p cnf 8 -1\n");
    QbfSolver s;
    read(s, QDIMACS, file.path());
    // The last table row left the shift at 13, so 7 can only come from this refused header.
    EXPECT_EQ(QLit::shift(), 7);
  }
}

// With 2^20 variables the shift is 24 and levels must stay below 2^7.
TEST(ReadQdimacs, LevelsThatDoNotFitTheWordAreRefused) {
  for (int blocks : {127, 128}) {
    SCOPED_TRACE(blocks);
    std::ostringstream in;
    in << "p cnf 1048576 1\n";
    // Types alternate from a universal block on, so block b sits on level b and the highest level
    // equals the number of blocks: 127 still fits below 2^7, 128 does not.
    for (int b = 1; b <= blocks; ++b) in << (b % 2 ? "a " : "e ") << b << " 0\n";
    in << "1 0\n";
    TempFile file(in.str());
    QbfSolver s;
    ReadOutcome got = read(s, QDIMACS, file.path());
    EXPECT_EQ(QLit::shift(), 24);
    if (blocks == 127) {
      EXPECT_TRUE(got.result);
      // The only clause holds variable 1, which is universal, so the accepted formula is reported
      // as false while it is read.
      EXPECT_EQ(got.out, "All universal clause added, QBF is false\n");
    } else {
      EXPECT_FALSE(got.result);
      EXPECT_EQ(got.out, "Cannot process 1048576 variables and 128 qlevels.\n");
    }
    EXPECT_EQ(got.err, "");
  }
}

// The variable table is made at the first clause line, after the level check: a header is
// refused for its size only when the table cannot be held at all.
TEST(ReadQdimacs, VariableTableSizes) {
  struct Case {
    const char* name;
    const char* input;
    bool result;
    const char* out;
    int variables;  // table size after the read
  };
  // By the same rule 2^27 variables need a shift of 29 + 2 = 31, which leaves room for level 0
  // only, so 2 levels are refused. With 2^28 the shift is 32 and even level 0 does not fit. The
  // last row has no clause line, so its refusal comes from the size of the table and not from the
  // level check.
  const Case cases[] = {
      {"3,000,000 variables are read", "p cnf 3000000 1\n1 0\n", true, "", 3000000},
      {"2^27 variables with a universal block: the level check comes first",
       "p cnf 134217728 1\na 1 0\ne 2 0\n1 2 0\n", false, "Cannot process 134217728 variables and 2 qlevels.\n", 0},
      {"2^28 variables leave no room for any level", "p cnf 268435456 1\n1 0\n", false,
       "Cannot process 268435456 variables and 0 qlevels.\n", 0},
      {"a table beyond physical memory is refused", "p cnf 2147483647 0\ne 1 0\n", false,
       "Not enough memory for 2147483647 variables.\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(c.input);
    QbfSolver s;
    ReadOutcome got = read(s, QDIMACS, file.path());
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, "");
    // A refused formula must leave no variable table behind, so 0 is expected there.
    EXPECT_EQ(s.num_variables(), c.variables);
  }
}

// Once the pools cannot grow, the rest of the file is read and counted but not stored: the run
// answers MEM_OUT, and no further clause tries to grow the pool again (each try checks the whole
// database, which made reading quadratic).
TEST(ReadQdimacs, ExhaustedMemoryStopsStoring) {
  std::ostringstream in;
  const int clauses = 5000;
  in << "p cnf 50 " << clauses << "\n";
  // Gives 1 -4, then 2 -11, and so on. A row would be a tautology only if 6i + 3 were a multiple
  // of 50, which an odd number cannot be, so each of the 5000 clauses is a candidate for storing
  // and no tautology message disturbs the check of the error stream.
  for (int i = 0; i < clauses; ++i) in << 1 + i % 50 << " " << -(1 + (i * 7 + 3) % 50) << " 0\n";
  TempFile file(in.str());
  QbfSolver s(1024, 8192);
  ReadOutcome got = read(s, QDIMACS, file.path());
  EXPECT_TRUE(got.result);
  // Silence here proves that the clauses which were not stored were still counted, since a count
  // below 5000 would draw the warning.
  EXPECT_EQ(got.err, "");
  EXPECT_TRUE(s._mem_out);
  EXPECT_LT(s._cls.size(), (size_t)clauses);
  EXPECT_LT(s._num_pool_expansions, 20u);
  // The stored part alone must not be decided, because its answer need not hold for the whole
  // formula.
  EXPECT_EQ(s.solve(), RESULT_MEM_OUT);
}

TEST(ReadQdimacs, MissingFileIsReportedOnStandardOutput) {
  QbfSolver s;
  ReadOutcome got = read(s, QDIMACS, "/nonexistent/f.qdimacs");
  EXPECT_FALSE(got.result);
  EXPECT_EQ(got.out, "Unable to open input file /nonexistent/f.qdimacs!\n");
  EXPECT_EQ(got.err, "");
  // The same solver is used again, so a failed open must leave it able to take another read.
  ReadOutcome got2 = read(s, QCNF, "/nonexistent/f.qcnf");
  EXPECT_FALSE(got2.result);
  EXPECT_EQ(got2.out, "Unable to open input file /nonexistent/f.qcnf!\n");
}

// Unlike in QDIMACS, each q line opens a level even when it is empty, and the first one is level
// 0: q 0, q 1 0, q 2 0 puts variable 1 on level 1 and variable 2 on level 2. A lone zero ends the
// input instead of being the empty clause. A clause with both signs of a universal is not stored
// but counts towards the header, and 2 -2 must not be taken for an all universal clause, hence the
// undetermined status. Both signs of an existential are stored as they stand.
TEST(ReadQcnf, QuantifierLinesAndClauses) {
  const ReadCase cases[] = {
      {"each q line opens a level of the other type", QCNF, "p cnf 3 1\nq 1 2 0\nq 3 0\n1 3 0\n", true, "", "",
       {0, 0, 1}, {{1}}, nullptr},
      {"an empty first q line leaves level 0 empty", QCNF, "p cnf 2 1\nq 0\nq 1 0\nq 2 0\n2 -1 0\n", true, "", "",
       {1, 2}, {{-1, 2}}, nullptr},
      {"a lone zero ends the input", QCNF, "p cnf 2 3\n1 0\n0\n2 0\nnonsense\n", true, "",
       "Warning: 1 clauses read while there should be 3 clauses.\n", {0, 0}, {{1}}, nullptr},
      {"no tautology test", QCNF, "p cnf 1 1\n1 -1 0\n", true, "", "", {0}, {{1, -1}}, nullptr},
      {"both signs of a universal: always true, not stored, still counted", QCNF,
       "p cnf 3 3\nq 1 0\nq 2 0\n1 2 -2 0\n2 -2 0\n-1 3 0\n", true, "", "", {0, 1, 0}, {{-1, 3}},
       [](QbfSolver& s) { EXPECT_EQ(s._status, RESULT_UNDETERMINED); }},
      {"a and e are clause lines: the letter is a dropped literal", QCNF, "p cnf 1 1\ne 1 0\n", false, "",
       "Invalid Variable Index: 0\n", {0}, {{1}}, nullptr},
      {"prefix warnings as in QDIMACS", QCNF, "p cnf 2 1\nq 5 1 0 0\nq\n1 0\n", true, "",
       "Warning: Invalid variable id 5, ignored\nWarning: premature clause ending.\n"
       "Quantifier definition line doesn't ended with zero.\n",
       {0, 0}, {{1}}, nullptr},
      {"prefix entries left out fail the read as in QDIMACS", QCNF, "p cnf 2 1\nq 1 0 2 0\nq 1\n1 0\n", false, "",
       "Warning: premature clause ending.\nQuantifier definition line doesn't ended with zero.\n", {0, 0}, {{1}},
       nullptr},
      {"a clause without its 0 fails the read", QCNF, "p cnf 2 2\n1 2\n1 0\n", false, "",
       "Invalid clause:1 2\n1 2 \nWarning: 1 clauses read while there should be 2 clauses.\n", {0, 0}, {{1}},
       nullptr},
      {"a variable placed twice keeps its first level", QCNF, "p cnf 2 1\nq 1 0\nq 2 0\nq 2 1 0\n1 2 0\n", true, "",
       "Warning: variable 2 has already been defined before\n", {2, 1}, {{2, 1}}, nullptr},
      {"header messages as in QDIMACS", QCNF, "p cnf 1 1\np cnf 1 1\n1 0\n", true, "", "Duplicate p lines.\n", {0},
       {{1}}, nullptr},
      {"a line before the header is reported and passed over", QCNF, "1 0\np cnf 1 1\n1 0\n", true, "",
       "not inited yet: 1 0\n1 0 \n", {0}, {{1}}, nullptr},
      {"q line after a clause is refused", QCNF, "p cnf 2 1\nq 1 0\n1 0\nq 2 0\n", false, "",
       "Quantifier definition after clauses: q 2 0\n", {}, none, nullptr},
  };
  for (const ReadCase& c : cases) run(c);
}

TEST(ReadQcnf, ShiftStaysAndLargeFormulasAreRefused) {
  {
    SCOPED_TRACE("shift kept at 23");
    // Sets a wrong value first; otherwise a 23 left by an earlier QCNF read would satisfy the
    // check even if this read did not set the shift.
    QLit::set_shift(5);
    TempFile file("p cnf 3 1\n1 0\n");
    QbfSolver s;
    EXPECT_TRUE(read(s, QCNF, file.path()).result);
    EXPECT_EQ(QLit::shift(), 23);
  }
  for (int lines : {256, 257}) {
    SCOPED_TRACE(lines);
    std::ostringstream in;
    in << "p cnf 2 1\n";
    // Each empty q line still takes a level, counted from 0, so 256 lines reach level 255 and 257
    // lines reach 256. A shift of 23 leaves levels below 2^8, which makes 255 the last one
    // accepted.
    for (int i = 0; i < lines; ++i) in << "q 0\n";
    in << "1 0\n";
    TempFile file(in.str());
    QbfSolver s;
    ReadOutcome got = read(s, QCNF, file.path());
    EXPECT_EQ(got.result, lines == 256);
    EXPECT_EQ(got.out, lines == 256 ? "" : "Cannot process 2 variables and 256 qlevels.\n");
  }
  {
    SCOPED_TRACE("variables beyond 2^20 - 1");
    TempFile file("p cnf 1048576 1\n1 0\n");
    QbfSolver s;
    ReadOutcome got = read(s, QCNF, file.path());
    EXPECT_FALSE(got.result);
    // 2^20 variables would need a shift of 24, one more than the fixed 23. The level reads -1
    // because no q line has opened level 0 yet.
    EXPECT_EQ(got.out, "Cannot process 1048576 variables and -1 qlevels.\n");
  }
}

// gtest runs suites whose name ends in DeathTest before the others. Each call dies in a child
// process, so the solver here stays untouched and can serve both readers.
TEST(ReadersDeathTest, NoFileName) {
  QbfSolver s;
  EXPECT_DEATH(s.read_qdimacs(nullptr), "Assertion \"filename\" failed: File \"qbf_readers.cpp\"");
  EXPECT_DEATH(s.read_qcnf(nullptr), "Assertion \"filename\" failed");
}

}  // namespace
