// The declared prefix, incremental use after the clean-up and after preprocessing, and the
// witness, through vexl.h: call sequences as table rows, each answer checked against the
// project's evaluator (qbf_eval) on the formula of that call with the assumed values
// substituted, and each witness by the evaluator too: the declared outermost block's values
// substituted, its undefined ones turned to the other quantifier (they must not matter), the
// answer must stay. The queries of the declared prefix, and the answer lines of the
// application, are checked on small tables.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "search_fixture.h"
#include "vexl.h"

namespace
{

// The formula as the client gave it: declared scopes in order (free variables first, in a
// scope of their own), clauses with the frame they belong to, the assumptions of the next
// solve.
struct Model
{
  std::vector<std::pair<char, std::vector<int>>> scopes{ { 'e', {} } };
  std::set<int> declared;
  std::vector<std::vector<int>> clauses;
  std::vector<size_t> frames; // clause count when each open frame began

  void add_clause (const std::vector<int> &lits)
  {
    for (int l : lits)
      if (!declared.count (std::abs (l)))
        {
          declared.insert (std::abs (l));
          scopes[0].second.push_back (std::abs (l));
        }
    clauses.push_back (lits);
  }
};

// qbf_eval's answer (10 or 20) for the model's formula with the literals of 'fixed'
// substituted; the variables of 'flipped' form a block of their own in front, of the type
// 'flipped_type'.
int
evaluate (const Model &m, const std::vector<int> &fixed, const std::vector<int> &flipped,
          char flipped_type)
{
  std::map<int, int> value;
  for (int l : fixed)
    value[std::abs (l)] = l > 0 ? 1 : -1;
  std::set<int> flip (flipped.begin (), flipped.end ());
  std::ostringstream text;
  int max_var = 1;
  for (int v : m.declared)
    max_var = std::max (max_var, v);
  std::vector<std::vector<int>> kept;
  for (const std::vector<int> &c : m.clauses)
    {
      std::vector<int> out;
      bool sat = false;
      for (int l : c)
        {
          auto it = value.find (std::abs (l));
          if (it == value.end ())
            out.push_back (l);
          else if ((l > 0) == (it->second > 0))
            sat = true;
        }
      if (!sat)
        kept.push_back (out);
    }
  text << "p cnf " << max_var << " " << kept.size () << "\n";
  if (!flip.empty ())
    {
      text << flipped_type;
      for (int v : flip)
        text << " " << v;
      text << " 0\n";
    }
  for (const auto &s : m.scopes)
    {
      std::vector<int> vars;
      for (int v : s.second)
        if (!value.count (v) && !flip.count (v))
          vars.push_back (v);
      if (vars.empty ())
        continue;
      text << s.first;
      for (int v : vars)
        text << " " << v;
      text << " 0\n";
    }
  for (const std::vector<int> &c : kept)
    {
      for (int l : c)
        text << l << " ";
      text << "0\n";
    }
  char path[] = "/tmp/vexl_witness_XXXXXX";
  int fd = mkstemp (path);
  EXPECT_GE (fd, 0);
  std::string s = text.str ();
  EXPECT_EQ (write (fd, s.data (), s.size ()), (ssize_t) s.size ());
  close (fd);
  std::string cmd = std::string (QBF_EVAL) + " " + path + " >/dev/null 2>&1";
  int st = std::system (cmd.c_str ());
  unlink (path);
  return WIFEXITED (st) ? WEXITSTATUS (st) : -1;
}

VexlResult
quiet_sat (Vexl *v)
{
  VexlResult r;
  search_test::capture_stderr ([&] { r = vexl_sat (v); });
  return r;
}

std::vector<int>
lits_until_zero (std::istringstream &in)
{
  std::vector<int> out;
  int x;
  while (in >> x && x != 0)
    out.push_back (x);
  return out;
}

// The witness of the last solve: answer and values checked by the evaluator.
void
check_witness (Vexl *v, const Model &m, VexlResult got, const std::vector<int> &assumed)
{
  VexlQuantifierType outer = vexl_get_outermost_qtype (v);
  bool shows = (got == VEXL_RESULT_SAT && outer == VEXL_QTYPE_EXISTS)
               || (got == VEXL_RESULT_UNSAT && outer == VEXL_QTYPE_FORALL);
  if (!shows)
    return;
  std::vector<VarID> ids (vexl_get_outermost_vars (v, nullptr, 0));
  vexl_get_outermost_vars (v, ids.data (), ids.size ());
  std::vector<int> fixed = assumed, undefined;
  std::set<int> assumed_vars;
  for (int l : assumed)
    assumed_vars.insert (std::abs (l));
  for (VarID id : ids)
    {
      VexlAssignment w = vexl_get_witness_value (v, id);
      if (assumed_vars.count ((int) id))
        {
          // An assumed variable shows its assumed value, if any.
          if (w != VEXL_ASSIGNMENT_UNDEF)
            {
              EXPECT_NE (std::find (assumed.begin (), assumed.end (),
                                  w > 0 ? (int) id : -(int) id),
                       assumed.end ())
                  << "witness of assumed " << id;
            }
          continue;
        }
      if (w == VEXL_ASSIGNMENT_UNDEF)
        undefined.push_back ((int) id);
      else
        fixed.push_back (w > 0 ? (int) id : -(int) id);
    }
  int want = got == VEXL_RESULT_SAT ? 10 : 20;
  EXPECT_EQ (evaluate (m, fixed, undefined, outer == VEXL_QTYPE_EXISTS ? 'a' : 'e'), want)
      << "the witness does not show the answer";
  // A variable outside the declared outermost block has no value, also one of an inner block
  // that the clean-up merged into the outermost one.
  std::set<VarID> outermost (ids.begin (), ids.end ());
  for (VarID id = 1; id <= vexl_get_max_declared_var_id (v) && id < 1000; id++)
    {
      if (!outermost.count (id))
        {
          EXPECT_EQ (vexl_get_witness_value (v, id), VEXL_ASSIGNMENT_UNDEF) << "witness of inner " << id;
        }
    }
}

// Steps separated by ';': "o OPT" configures, "e|a VARS 0" declares a scope, "c LITS 0" adds
// a clause, "push", "pop", "as LIT" assumes, "reset", "sat [10|20]" solves (checked against
// the evaluator, and the witness), "solve [10|20]" solves without reading the witness, "check"
// checks the witness of the last solve against that solve's formula (after later changes
// too), "w ID T|F|-" expects a witness value, "fail LIT 0|1"
// expects vexl_failed, "deps" initialises the dependencies, "dep X Y" expects
// vexl_var_depends as a fresh handle of the current clauses says.
void
run (const char *options, const std::string &steps)
{
  SCOPED_TRACE (steps);
  Vexl *v = vexl_create ();
  std::vector<std::string> opts;
  {
    std::istringstream in (options);
    std::string o;
    while (in >> o)
      {
        ASSERT_EQ (vexl_configure (v, o.c_str ()), nullptr) << o;
        opts.push_back (o);
      }
  }
  Model m, solved;
  VexlResult solved_got = VEXL_RESULT_UNKNOWN;
  std::vector<int> assumed, last_assumed;
  size_t pos = 0;
  while (pos < steps.size ())
    {
      size_t end = steps.find (';', pos);
      if (end == std::string::npos)
        end = steps.size ();
      std::string step = steps.substr (pos, end - pos);
      pos = end + 1;
      SCOPED_TRACE (step);
      std::istringstream in (step);
      std::string word;
      in >> word;
      if (word == "e" || word == "a")
        {
          std::vector<int> vars = lits_until_zero (in);
          vexl_new_scope (v, word == "e" ? VEXL_QTYPE_EXISTS : VEXL_QTYPE_FORALL);
          for (int x : vars)
            vexl_add (v, x);
          vexl_add (v, 0);
          m.scopes.push_back ({ word[0], vars });
          m.declared.insert (vars.begin (), vars.end ());
        }
      else if (word == "c")
        {
          std::vector<int> lits = lits_until_zero (in);
          for (int l : lits)
            vexl_add (v, l);
          vexl_add (v, 0);
          m.add_clause (lits);
        }
      else if (word == "push")
        {
          vexl_push (v);
          m.frames.push_back (m.clauses.size ());
        }
      else if (word == "pop")
        {
          vexl_pop (v);
          m.clauses.resize (m.frames.back ());
          m.frames.pop_back ();
        }
      else if (word == "as")
        {
          int l;
          in >> l;
          vexl_assume (v, l);
          assumed.push_back (l);
        }
      else if (word == "reset")
        vexl_reset (v);
      else if (word == "sat")
        {
          VexlResult got = quiet_sat (v);
          int want = evaluate (m, assumed, {}, 'e');
          EXPECT_EQ ((int) got, want) << "answer";
          int given = 0;
          if (in >> given)
            {
              EXPECT_EQ ((int) got, given) << "answer of the table";
            }
          check_witness (v, m, got, assumed);
          last_assumed.swap (assumed);
          assumed.clear ();
        }
      else if (word == "solve")
        {
          solved_got = quiet_sat (v);
          int want = evaluate (m, assumed, {}, 'e');
          EXPECT_EQ ((int) solved_got, want) << "answer";
          int given = 0;
          if (in >> given)
            {
              EXPECT_EQ ((int) solved_got, given) << "answer of the table";
            }
          solved = m;
          last_assumed.swap (assumed);
          assumed.clear ();
        }
      else if (word == "check")
        {
          check_witness (v, solved, solved_got, last_assumed);
        }
      else if (word == "w")
        {
          int id;
          std::string val;
          in >> id >> val;
          VexlAssignment w = vexl_get_witness_value (v, (VarID) id);
          EXPECT_EQ (w, val == "T" ? VEXL_ASSIGNMENT_TRUE
                        : val == "F" ? VEXL_ASSIGNMENT_FALSE
                                     : VEXL_ASSIGNMENT_UNDEF)
              << "witness of " << id;
        }
      else if (word == "fail")
        {
          int l, want;
          in >> l >> want;
          EXPECT_EQ (vexl_failed (v, l), want) << "failed " << l;
        }
      else if (word == "deps")
        vexl_init_deps (v);
      else if (word == "dep")
        {
          int x, y;
          in >> x >> y;
          vexl_init_deps (v);
          Vexl *fresh = vexl_create ();
          for (const std::string &o : opts)
            vexl_configure (fresh, o.c_str ());
          for (size_t k = 1; k < m.scopes.size (); k++)
            {
              vexl_new_scope (fresh, m.scopes[k].first == 'e' ? VEXL_QTYPE_EXISTS
                                                              : VEXL_QTYPE_FORALL);
              for (int x2 : m.scopes[k].second)
                vexl_add (fresh, x2);
              vexl_add (fresh, 0);
            }
          for (const std::vector<int> &c : m.clauses)
            {
              for (int l : c)
                vexl_add (fresh, l);
              vexl_add (fresh, 0);
            }
          vexl_init_deps (fresh);
          EXPECT_EQ (vexl_var_depends (v, x, y), vexl_var_depends (fresh, x, y))
              << "depends " << x << " " << y;
          vexl_delete (fresh);
        }
      else
        FAIL () << "unknown step " << word;
    }
  vexl_delete (v);
}

struct Sequence
{
  const char *name;
  const char *options;
  const char *steps;
};

// clang-format off
const Sequence sequences[] = {
  // A declared variable keeps its block after the clean-up dropped it.
  { "universal dropped at the first solve, clause after push", "",
    "e 1 0; a 2 0; c 1 0; sat 10; push; c -1 2 0; sat 20" },
  { "universal dropped, first solve with an assumption", "",
    "e 1 0; a 2 0; c 1 0; as 1; sat 10; push; c -1 2 0; sat 20" },
  { "existential dropped comes back inner", "",
    "a 1 0; e 2 3 0; c 1 3 0; c -1 -3 0; sat 10; push; c 1 2 0; c -1 -2 0; c 2 3 0; sat" },
  { "universal dropped, clause without push or reset", "", "a 2 0; sat 10; c 2 0; sat 20" },
  { "universal dropped, clause after a reset", "", "a 2 0; sat 10; reset; c 2 0; sat 20" },
  { "merged blocks split again", "",
    "e 1 0; a 2 0; e 3 0; c 1 3 0; sat 10; c -1 2 3 0; c -3 0; sat 20" },
  { "universal dropped after an assumption solve", "",
    "e 1 0; a 8 0; c 1 0; as -1; sat 20; c 8 0; sat 20" },

  // Preprocessing: later changes act on the formula as given.
  { "preprocess, push, a contradicting clause", "--preprocess", "c 1 0; sat 10; push; c -1 0; sat 20" },
  { "preprocess, frames over a false formula", "--preprocess",
    "c 1 0; c -1 0; sat 20; push; push; sat 20; pop; sat 20" },
  { "preprocess, clauses added after a solve", "--preprocess", "c 1 2 0; sat 10; c -1 0; c -2 0; sat 20" },
  { "preprocess, the empty clause after a solve", "--preprocess", "sat 10; c 0; sat 20" },
  { "preprocess, assumption then pop", "--preprocess",
    "e 4 0; c -4 0; sat 10; push; sat 10; as 4; pop; sat 20" },
  { "preprocess, false unit clause kept over push and pop", "--preprocess",
    "e 2 0; c -2 0; c 0; sat 20; push; sat 20; pop; sat 20" },

  // Assumptions on variables of no clause: accepted, no effect, never failed.
  { "assumption on a dropped existential", "", "e 1 0; sat 10; as 1; sat 10" },
  { "assumption on a dropped universal", "", "a 3 0; sat 10; as 3; sat 10" },
  { "whole outermost block in no clause", "",
    "e 1 0; a 2 0; e 3 0; c 2 3 0; sat 10; as 1; sat 10; fail 1 0" },
  { "unused assumed with both values", "",
    "e 1 0; a 2 0; e 3 0; c 2 3 0; sat 10; as 1; as -1; sat 10; fail 1 0; fail -1 0" },
  { "unused assumption never failed", "--no-sdcl", "a 1 4 0; c -1 0; as -1; as 4; sat 10; fail 4 0" },
  { "unused assumption never failed, plain", "", "a 1 4 0; c -1 0; as -1; as 4; sat 10; fail 4 0" },
  { "dropped variable comes back through a later clause", "",
    "e 1 0; a 2 0; e 3 0; c 2 3 0; sat 10; push; c 1 2 3 0; as -1; sat 10; w 1 F" },
  { "assumption on a dropped universal of a reduced clause", "", "a 2 0; c -2 0; sat 20; as -2; sat 10" },
  { "assumption on a dropped universal of a reduced unit", "", "a 3 0; c 3 0; sat 20; as 3; sat 10; as -3; sat 20; w 3 F" },
  { "universal that occurs only reduced keeps its assumption", "",
    "a 1 0; e 2 0; a 3 0; c 2 3 0; c 1 3 0; as 1; sat 10; fail 1 1" },

  // Witnesses.
  { "preprocess refutation without the guard option", "--preprocess",
    "a 1 0; e 2 0; c -1 0; c 1 2 0; sat 20; w 1 T" },
  { "all-universal override respects the assumption", "",
    "a 1 0; e 2 0; c 1 0; c -1 2 0; c -2 0; as 1; sat 20; w 1 T" },
  { "needed universal value of the deciding clause", "",
    "a 1 0; e 2 3 0; c 1 2 0; c 2 0; c -3 0; c -1 2 0; c -3 0; c 1 -2 3 0; sat 20; w 1 F" },
  { "universal unit clause", "", "a 2 0; c 2 0; sat 20; w 2 F" },
  { "universal unit clause in a frame", "", "a 2 0; push; c -2 0; sat 20; w 2 T" },
  { "refutation by propagation at level 0", "", "a 2 0; e 7 0; c -2 7 0; c 7 0; c 2 -7 0; sat 20; w 2 F" },
  { "universal clause over a dropped variable", "",
    "a 6 12 0; e 17 0; c 6 0; c -12 17 0; sat 20; w 6 F; w 12 T" },
  { "universal clause and an assumption", "",
    "a 1 3 0; c -3 0; as -3; c -1 0; push; sat 20; w 1 T" },
  { "equivalent pair after preprocessing", "--preprocess --pre-witness",
    "e 3 5 0; c -5 -3 0; c 3 5 0; sat 10" },
  { "equivalence chain after preprocessing", "--preprocess --pre-witness",
    "e 6 7 9 0; c 9 7 0; c -9 6 0; c -6 -7 0; sat 10" },
  { "unit after a preprocessed solve", "--preprocess --pre-witness", "e 1 0; sat 10; c -1 0; sat 10; w 1 F" },
  { "push after a preprocessed solve", "--preprocess --pre-witness",
    "e 1 0; e 11 0; c -11 0; sat 10; c -1 0; push; sat 10; w 1 F; w 11 F" },
  { "assumption after a preprocessed solve", "--preprocess --pre-witness",
    "e 1 2 3 0; c -1 0; sat 10; c -3 2 0; as -2; sat 10; w 3 F" },
  { "unit without unit propagation in preprocessing", "--preprocess --no-pre-units",
    "e 4 0; c 4 0; sat 10; w 4 T" },
  { "equivalence and units", "--preprocess",
    "e 1 2 3 4 5 0; c -2 1 0; c 2 -1 0; c -2 -1 0; c 3 4 5 0; c -3 -4 -5 0; sat 10; w 1 F; w 2 F" },
  { "equivalence and a unit from universal reduction", "--preprocess",
    "e 1 4 5 6 7 0; a 3 0; e 2 0; c -4 1 0; c 4 -1 0; c -2 3 0; c 2 -3 0; c -1 2 0; c 5 6 7 0; c -5 -6 -7 0; sat 10" },
  { "needed values of an equivalence", "--preprocess --no-pre-units",
    "c 2 3 0; c -2 -3 0; c -1 -2 -3 0; sat 10" },

  // The witness block is the declared outermost one: an inner block that universal reduction
  // and the clean-up merged into it gets no value, in both engines, with and without
  // preprocessing; a declared outermost block of variables of no clause needs no value.
  { "inner block merged into the outermost one", "",
    "e 1 0; a 2 0; e 3 0; c 1 3 0; c -1 -3 0; c -1 2 0; sat 10; w 1 F; w 3 -" },
  { "inner block merged into the outermost one, preprocessed", "--preprocess",
    "e 1 0; a 2 0; e 3 0; c 1 3 0; c -1 -3 0; c -1 2 0; sat 10; w 1 F; w 3 -" },
  { "inner block merged into the outermost one, abstraction", "--engine=abstraction",
    "e 1 0; a 2 0; e 3 0; c 1 3 0; c -1 -3 0; c -1 2 0; sat 10; w 1 F; w 3 -" },
  { "inner block merged into the outermost one, abstraction preprocessed", "--engine=abstraction --preprocess",
    "e 1 0; a 2 0; e 3 0; c 1 3 0; c -1 -3 0; c -1 2 0; sat 10; w 1 F; w 3 -" },
  { "declared outermost block of variables of no clause", "",
    "a 1 0; e 2 0; a 3 0; e 4 0; c 3 4 0; c 3 -4 0; sat 20; w 1 -; w 3 -" },
  { "declared outermost block of variables of no clause, preprocessed", "--preprocess",
    "a 1 0; e 2 0; a 3 0; e 4 0; c 3 4 0; c 3 -4 0; sat 20; w 1 -; w 3 -" },
  { "declared outermost block of variables of no clause, abstraction", "--engine=abstraction",
    "a 1 0; e 2 0; a 3 0; e 4 0; c 3 4 0; c 3 -4 0; sat 20; w 1 -; w 3 -" },
  { "universal clause over the declared block and an inner one", "",
    "a 1 0; e 2 0; a 3 0; c 1 3 0; sat 20; w 1 F; w 3 -" },

  // Incremental use: the witness is the same with and without an empty push and pop, and it
  // outlives clauses, scopes and assumptions added after the solve (also when it is first read
  // after them, and after a preprocessed solve), until the next solve, push, pop or reset.
  { "witness after an empty push and pop", "",
    "e 1 0; a 2 0; e 3 0; c 1 0; c 3 0; push; pop; sat 10; w 1 T; w 3 -" },
  { "witness without push and pop", "", "e 1 0; a 2 0; e 3 0; c 1 0; c 3 0; sat 10; w 1 T; w 3 -" },
  { "open outermost variable after push and pop", "",
    "e 1 2 0; a 3 0; e 4 0; c 1 2 3 4 0; c -1 -2 0; c 1 -4 0; push; pop; sat 10" },
  { "open outermost variable in a frame", "",
    "e 1 2 0; a 3 0; e 4 0; push; c 1 2 3 4 0; c -1 -2 0; c 2 -3 -4 0; sat 10; pop; sat 10" },
  { "witness read after a clause that follows the solve", "",
    "e 1 0; a 2 0; e 3 0; c 1 3 0; c -1 -3 0; c -1 2 0; solve 10; c 3 0; check; w 1 F" },
  { "witness read after a clause that follows a preprocessed solve", "--preprocess",
    "e 1 0; a 2 0; e 3 0; c 1 3 0; c -1 -3 0; c -1 2 0; solve 10; c 3 0; check; w 1 F" },
  { "witness kept over a clause after a preprocessed solve", "--preprocess",
    "e 1 2 0; a 3 0; e 4 0; c 1 4 0; c -1 -4 0; c -1 3 0; c 2 0; sat 10; c -4 0; w 1 F; w 2 T" },
  { "witness read after a scope and an assumption that follow the solve", "",
    "a 1 0; e 2 0; c 1 2 0; c 1 -2 0; solve 20; e 5 0; c 5 2 0; as 5; check; w 1 F" },
  { "witness read after a clause over a dropped variable", "",
    "e 1 0; a 2 0; e 3 0; c 1 3 0; c -1 -3 0; solve 10; c 2 3 0; check" },
  { "witness ends at push", "", "e 1 0; c 1 0; solve 10; push; w 1 -" },
  { "witness ends at a reset", "--preprocess", "e 1 0; c 1 0; solve 10; reset; w 1 -" },

  // Dependencies after a change.
  { "depends after push, solve and a new clause", "--dep-man=qdag",
    "e 1 0; a 2 0; e 3 4 0; c 1 3 0; c 2 4 0; push; sat; c 3 4 0; dep 3 2; dep 4 2; dep 3 1" },
  { "depends after a push, a new scope and a clause", "--dep-man=qdag",
    "a 2 0; push; deps; e 16 0; c 2 16 0; dep 2 16" },
  { "depends after an assumption solve and a clause", "--dep-man=qdag",
    "a 1 2 0; e 4 0; as -2; sat; c -1 4 0; dep 1 4" },
  { "dependencies initialised before a new scope and an unused assumption", "--no-pure-literals",
    "e 3 0; c -6 0; deps; e 19 0; as 3; sat 10" },
  { "dependencies initialised over free variables before a new scope", "--no-pure-literals",
    "c -3 4 0; deps; e 19 0; as 3; sat 10" },
  { "depends after a pop", "--dep-man=qdag",
    "e 1 0; a 2 0; e 3 4 0; c 2 4 0; push; c 3 4 0; dep 3 2; pop; dep 3 2; sat; dep 3 2" },
};
// clang-format on

class Sequences : public ::testing::TestWithParam<Sequence>
{
};

TEST_P (Sequences, AnswersAndWitnessesAgreeWithTheEvaluator)
{
  run (GetParam ().options, GetParam ().steps);
}

INSTANTIATE_TEST_SUITE_P (Witness, Sequences, ::testing::ValuesIn (sequences),
                          [] (const ::testing::TestParamInfo<Sequence> &info) {
                            std::string n = info.param.name;
                            for (char &ch : n)
                              if (!std::isalnum ((unsigned char) ch))
                                ch = '_';
                            return n;
                          });

/* Queries of the declared prefix ----------------------------------------------------------- */

TEST (DeclaredPrefix, BlocksAndTypesSurviveTheCleanUp)
{
  Vexl *v = vexl_create ();
  EXPECT_EQ (vexl_get_outermost_qtype (v), VEXL_QTYPE_UNDEF);
  EXPECT_EQ (vexl_get_outermost_vars (v, nullptr, 0), 0u);
  // a{1 4} e{} e{2} a{3} e{5}: the empty scope is skipped, 2 and 5 occur in no clause.
  vexl_new_scope (v, VEXL_QTYPE_FORALL);
  vexl_add (v, 4), vexl_add (v, 1), vexl_add (v, 0);
  vexl_new_scope (v, VEXL_QTYPE_EXISTS);
  vexl_add (v, 0);
  vexl_new_scope (v, VEXL_QTYPE_EXISTS);
  vexl_add (v, 2), vexl_add (v, 0);
  vexl_new_scope (v, VEXL_QTYPE_FORALL);
  vexl_add (v, 3), vexl_add (v, 0);
  vexl_new_scope (v, VEXL_QTYPE_EXISTS);
  vexl_add (v, 5), vexl_add (v, 0);
  vexl_add (v, 1), vexl_add (v, 3), vexl_add (v, 6), vexl_add (v, 0); // 6 is free
  for (int round = 0; round < 2; round++)
    {
      SCOPED_TRACE (round);
      struct
      {
        VarID id;
        VexlQuantifierType type;
        Nesting block;
      } want[] = { { 6, VEXL_QTYPE_EXISTS, 0 }, { 1, VEXL_QTYPE_FORALL, 1 },
                   { 4, VEXL_QTYPE_FORALL, 1 }, { 2, VEXL_QTYPE_EXISTS, 2 },
                   { 3, VEXL_QTYPE_FORALL, 3 }, { 5, VEXL_QTYPE_EXISTS, 4 } };
      for (const auto &w : want)
        {
          EXPECT_EQ (vexl_get_var_qtype (v, w.id), w.type) << w.id;
          EXPECT_EQ (vexl_get_var_block (v, w.id), w.block) << w.id;
        }
      EXPECT_EQ (vexl_get_var_qtype (v, 7), VEXL_QTYPE_UNDEF);
      EXPECT_EQ (vexl_get_var_qtype (v, 100000), VEXL_QTYPE_UNDEF);
      EXPECT_EQ (vexl_get_outermost_qtype (v), VEXL_QTYPE_EXISTS);
      VarID ids[4] = { 0, 0, 0, 0 };
      EXPECT_EQ (vexl_get_outermost_vars (v, ids, 4), 1u);
      EXPECT_EQ (ids[0], 6u);
      quiet_sat (v); // the clean-up drops 2, 4 and 5
    }
  vexl_delete (v);

  // Without free variables the universal block is the outermost; the capacity bounds the
  // ids written, not the count returned.
  v = vexl_create ();
  vexl_new_scope (v, VEXL_QTYPE_FORALL);
  vexl_add (v, 9), vexl_add (v, 3), vexl_add (v, 5), vexl_add (v, 0);
  quiet_sat (v);
  VarID ids[2] = { 0, 0 };
  EXPECT_EQ (vexl_get_outermost_qtype (v), VEXL_QTYPE_FORALL);
  EXPECT_EQ (vexl_get_outermost_vars (v, ids, 2), 3u);
  EXPECT_EQ (ids[0], 3u);
  EXPECT_EQ (ids[1], 5u);
  vexl_delete (v);
}

void
block_of_undeclared ()
{
  Vexl *v = vexl_create ();
  vexl_get_var_block (v, 3);
}

void
assume_undeclared ()
{
  Vexl *v = vexl_create ();
  search_test::feed (v, "e 1 0 1 0");
  vexl_sat (v);
  vexl_assume (v, 2);
}

void
assume_inner ()
{
  Vexl *v = vexl_create ();
  search_test::feed (v, "e 1 0 a 2 0 1 0");
  vexl_sat (v);
  vexl_assume (v, 2);
  vexl_sat (v);
}

TEST (DeclaredPrefixDeathTest, MisuseStaysFatal)
{
  EXPECT_DEATH (block_of_undeclared (),
                "vexl_get_var_block at line [0-9]+: 'id' is not a declared variable!");
  EXPECT_DEATH (assume_undeclared (), "assumption on an undeclared variable!");
  EXPECT_DEATH (assume_inner (), "assumption on a variable outside the outermost block!");
}

// Every block goes back: the declared prefix, the witness's literals and the rebuilt prefix.
TEST (DeclaredPrefix, MemoryCountReadsZeroAfterDelete)
{
  Vexl *v = vexl_create ();
  search_test::feed (v, "a 1 2 0 e 3 4 0 a 5 0 e 6 0 1 3 0 3 6 0");
  quiet_sat (v);
  search_test::feed (v, "2 4 5 6 0 1 0");
  quiet_sat (v);
  EXPECT_EQ (vexl_get_witness_value (v, 1), VEXL_ASSIGNMENT_FALSE);
  vexl_push (v);
  search_test::feed (v, "-6 0");
  quiet_sat (v);
  VexlMemMan *mm = vexl_release_handle (v);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

// The witness costs nothing until it is read: the statistics show its lines (witnesses
// computed, check solves and their time) only once one was computed, by a read or at the end
// of the solve under "--pre-witness"; a handle whose witness was never read prints the table
// as before. The memory count reads 0 after delete with a witness computed because a clause
// followed the solve, and one left pending.
std::string
stats_text (Vexl *v)
{
  testing::internal::CaptureStderr ();
  vexl_print_stats (v);
  return testing::internal::GetCapturedStderr ();
}

TEST (WitnessCost, ComputedOnlyWhenRead)
{
  const char *formula = "e 1 2 0 a 3 0 e 4 0 1 2 3 4 0 -1 -2 0 1 -4 0 2 -3 -4 0";
  Vexl *v = vexl_create ();
  search_test::feed (v, formula);
  ASSERT_EQ (quiet_sat (v), VEXL_RESULT_SAT);
  EXPECT_EQ (stats_text (v).find ("Witness"), std::string::npos);
  vexl_get_witness_value (v, 1);
  std::string after = stats_text (v);
  EXPECT_NE (after.find ("\nWitnesses computed:                                 1\n"), std::string::npos) << after;
  EXPECT_NE (after.find ("\nWitness check solves:"), std::string::npos);
  EXPECT_NE (after.find ("\nWitness check time (s):"), std::string::npos);
  // A second read computes nothing more.
  vexl_get_witness_value (v, 2);
  EXPECT_NE (stats_text (v).find ("Witnesses computed:                                 1\n"), std::string::npos);
  vexl_delete (v);

  Vexl *eager = vexl_create ();
  ASSERT_EQ (vexl_configure (eager, "--pre-witness"), nullptr);
  search_test::feed (eager, formula);
  ASSERT_EQ (quiet_sat (eager), VEXL_RESULT_SAT);
  EXPECT_NE (stats_text (eager).find ("Witnesses computed:                                 1\n"), std::string::npos);
  vexl_delete (eager);

  Vexl *unread = vexl_create ();
  search_test::feed (unread, formula);
  quiet_sat (unread);
  search_test::feed (unread, "-1 0");
  quiet_sat (unread);
  VexlMemMan *mm = vexl_release_handle (unread);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

} // namespace
