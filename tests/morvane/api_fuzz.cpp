// api_fuzz: random call sequences through vexl.h with the library's features combined, every
// answer, witness and failed set checked by the evaluator (qbf_eval) on the formula of that
// call.
//
//   api_fuzz --eval EVAL [--seed S] [--count N] [--budget SEC] [--cases FILE] [--out FILE]
//            [--replay FILE] [--show] [--ignore CATEGORY,...] [--known FAULT,...]
//
// A sequence is a random option set (both dependency managers, preprocessing and its
// switches, learning, restart and QPUP options, decision limits, both engines) and random
// calls: scopes (also new ones between calls), clauses, vexl_new_var, vexl_push, vexl_pop,
// vexl_assume, vexl_sat (some cut by a terminate callback), vexl_reset, vexl_configure between
// solves (engine and dependency-manager switches among others), vexl_print (the printed
// formula, normalised, keeps the answer of the formula as given), dependency queries
// (vexl_var_depends agrees with a fresh handle on the formula as it is) and the declared-prefix
// queries (they agree with the harness's model of the prefix as declared). After each vexl_sat:
//
// - the answer is the evaluator's for the permanent clauses and those of the open frames,
//   with the assumed values substituted (UNKNOWN only for a cut solve or under --max-dec);
// - when the declared outermost block shows the answer (existential and true, universal and
//   false), the witness (vexl_get_witness_value on that block) substituted keeps the answer
//   (category "witness"), also with every variable it leaves undefined quantified the other
//   way outside everything, so that a value it needs is never missing ("witness-undef"); it
//   gives assumed variables their assumed values (or none); and the search's values
//   (vexl_get_value) of an existential outermost block after a true answer substituted keep
//   the answer ("value");
// - after an answer the assumptions refute, the failed ones alone give the same answer and
//   none of them is on a variable that occurs in no clause; after any other answer
//   vexl_failed is 0;
// - vexl_write_certificate (into memory) refuses exactly where the interface says it does:
//   without "--cert" before the first solve (or with a solve since that ran without it),
//   after an UNKNOWN answer, under assumptions (on a variable of a clause: the others have no
//   effect, and a certificate may come), and after a search with "--qpup-skip-res" or a false
//   answer of one with clauses added before "--cert" was configured (the clauses of open
//   frames are certified as the others); it may refuse with
//   the reasons that depend on the run (conditional_refusals: a true answer of the search
//   under "--no-sdcl", a false one under "--no-cdcl", ...), each only in the configurations it
//   names; otherwise, and wherever it writes one, the certificate (ASCII or binary
//   AIGER, as configured) is read back and checked by brute force against the formula of that
//   call (category "cert"): one output per variable of the certified type (existential after
//   SAT, universal after UNSAT; the ids up to the largest one that no scope or clause holds
//   count as outermost existentials), inputs of the other type only, each function reading
//   only variables quantified before its own, and under every assignment of the other type's
//   variables (a fixed random sample when there are many) the functions' values satisfy every
//   clause (Skolem) or falsify one (Herbrand). Random option sets carry "--cert" (now and then
//   "--cert=aig") at a random place.
//
// Each sequence runs in a child process, so that an abort or a crash of the library is
// reported as a failure of that sequence. A failing sequence is shrunk (calls, options and
// literals left out while it fails the same way) and appended to the --out file in the case
// format below, with a C reproducer on standard output.
//
// Case file (--cases, replayed before the random sequences; --replay runs a file alone):
//   case NAME           starts a case        xfail REASON   the case is known to fail
//   options OPT ...     vexl_configure       scope e|a V ... vexl_new_scope and its variables
//   clause L ...        one clause           push / pop / reset
//   assume L ...        vexl_assume per literal
//   solve [cut K] [late] vexl_sat, with "cut" under a terminate callback that stops at its
//                       (K+1)-th question; an UNKNOWN answer is followed by vexl_reset;
//                       with "late" the witness is first read after the next call (a clause,
//                       scope, assumption, print or deps keeps it: category "witness-late"),
//                       unless that call is a push, pop, reset or solve, which end it
//   print               vexl_print: the printed formula must have the formula's answer
//   deps                vexl_init_deps: vexl_var_depends on the variables that occur (after
//                       universal reduction) must agree with a fresh handle's (same
//                       dependency manager) on the formula
//   configure OPT ...   vexl_configure between calls (then vexl_check_configuration), for
//                       example an engine or dependency-manager switch between solves
//   newvar V            vexl_new_var (V): the id returned is the largest declared one plus 1,
//                       the new variable joins V's declared block
//   query               the declared-prefix queries (vexl_get_var_qtype, vexl_get_var_block,
//                       vexl_get_outermost_qtype, vexl_get_outermost_vars) agree with the
//                       model of the declared prefix (also checked after each newvar and solve)
//   qcir P add|sink F A TEXT
//                       a circuit (TEXT, '|' for each line break) read by vexl_qcir_parse in
//                       pieces of P bytes (the first 16 more) into the empty handle: the same
//                       status and fault as read whole; F the line of its fault (0: none);
//                       then vexl_qcir_add, or vexl_qcir_translate to a sink that calls
//                       vexl_new_scope and vexl_add (the same translation as read whole);
//                       vexl_qcir_max_var and vexl_qcir_num_clauses agree with it, it joins
//                       the model, and its answer is A (10, 20; 0: not checked), the one found
//                       on the circuit; after each solve without frames and assumptions
//                       vexl_qcir_write_answer's lines are vexl_write_qdimacs_output's under
//                       the inputs' names (vexl_qcir_input_name); every memory manager of a
//                       record reads 0 after vexl_qcir_delete. A damaged circuit leaves the
//                       handle empty for the calls after it.
//   end                 ends the case; '#' starts a comment line
//
// Some random sequences (one in seven or so) start from a small random circuit instead of a
// declared prefix (its answer found by expanding its prefix), one in eight of those damaged
// (an undefined name, a gate defined twice or read before its definition, an input
// quantified twice).
//
// Free variables (of a clause, in no scope) join the sequences too: the model puts them in an
// existential block before all others. --ignore CATEGORY,... counts the failures of those
// categories and lets the sequence go on (for long runs while a known fault waits for its
// mending); --known FAULT,... leaves out, in the random sequences, the checks that a named
// fault not mended yet fails (see known_faults; its case stays marked xfail). QBF_LONG=N runs N random sequences without the budget. Exit status 1 on any
// failure (an xfail case that fails is no failure; one that passes is reported, not counted).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../tools/qdimacs_formula.h"
#include "test_rng.h"
#include "vexl.h"

extern char **environ;

namespace
{

using Rng = TestRng;
const int EXISTS = qbf_tools::EXISTS;
const int FORALL = qbf_tools::FORALL;

/* ------------------------------------------------------------------------------------------
 * Sequences and their text.
 * ---------------------------------------------------------------------------------------- */

enum OpKind
{
  OP_SCOPE,
  OP_CLAUSE,
  OP_PUSH,
  OP_POP,
  OP_ASSUME,
  OP_SOLVE,
  OP_RESET,
  OP_PRINT,
  OP_DEPS,
  OP_CONFIGURE, // vexl_configure between calls
  OP_NEW_VAR,   // vexl_new_var
  OP_QUERY,     // the declared-prefix queries
  OP_QCIR       // a circuit read through the vexl_qcir_* functions into the empty handle
};

struct Op
{
  OpKind kind;
  int qtype = EXISTS;     // OP_SCOPE
  std::vector<int> lits;  // variables of a scope, literals of a clause or of assumptions
  int cut = -1;           // OP_SOLVE: questions the terminate callback answers "go on"
  bool late = false;      // OP_SOLVE: the witness is read after the next call, not at once
  std::vector<std::string> options; // OP_CONFIGURE
  // OP_QCIR: the circuit, read in pieces of 'piece' bytes, given by vexl_qcir_add (or through
  // vexl_qcir_translate's sink, the harness calling vexl_new_scope and vexl_add), its fault's
  // line (0: none) and its answer found on the circuit itself (10, 20; 0: not known).
  std::string circuit;
  int piece = 64;
  bool via_add = true;
  int fault_line = 0;
  int want = 0;
};

struct Sequence
{
  std::string name, xfail;
  std::vector<std::string> options;
  std::vector<Op> ops;
  bool random = false; // drawn, not read from a case file (--known applies to these only)
};

std::string
op_text (const Op &op)
{
  std::string s;
  switch (op.kind)
    {
    case OP_SCOPE: s = op.qtype == FORALL ? "scope a" : "scope e"; break;
    case OP_CLAUSE: s = "clause"; break;
    case OP_PUSH: return "push";
    case OP_POP: return "pop";
    case OP_ASSUME: s = "assume"; break;
    case OP_SOLVE:
      return std::string ("solve") + (op.cut >= 0 ? " cut " + std::to_string (op.cut) : "")
             + (op.late ? " late" : "");
    case OP_RESET: return "reset";
    case OP_PRINT: return "print";
    case OP_DEPS: return "deps";
    case OP_CONFIGURE:
      s = "configure";
      for (auto &o : op.options)
        s += " " + o;
      return s;
    case OP_NEW_VAR: s = "newvar"; break;
    case OP_QUERY: return "query";
    case OP_QCIR:
      {
        // One line: '|' for each line break of the circuit.
        std::string c = op.circuit;
        std::replace (c.begin (), c.end (), '\n', '|');
        return "qcir " + std::to_string (op.piece) + (op.via_add ? " add " : " sink ")
               + std::to_string (op.fault_line) + " " + std::to_string (op.want) + " " + c;
      }
    }
  for (int l : op.lits)
    s += " " + std::to_string (l);
  return s;
}

std::string
sequence_text (const Sequence &seq)
{
  std::string s = "case " + seq.name + "\n";
  if (!seq.xfail.empty ())
    s += "xfail " + seq.xfail + "\n";
  s += "options";
  for (auto &o : seq.options)
    s += " " + o;
  s += "\n";
  for (auto &op : seq.ops)
    s += op_text (op) + "\n";
  return s + "end\n";
}

// The sequence as a C program over vexl.h.
std::string
c_reproducer (const Sequence &seq)
{
  std::ostringstream os;
  os << "/* " << seq.name << " */\n#include <stdio.h>\n#include \"vexl.h\"\n"
     << "static void add (Vexl *v, const int *l) { while (*l) vexl_add (v, *l++); vexl_add (v, 0); }\n"
     << "static int cut_left;\nstatic int cut (void *s) { (void) s; return cut_left-- <= 0; }\n"
     << "int main (void)\n{\n  Vexl *v = vexl_create ();\n";
  for (auto &o : seq.options)
    os << "  vexl_configure (v, \"" << o << "\");\n";
  for (auto &op : seq.ops)
    {
      auto list = [&] () {
        std::string s = "(const int[]){";
        for (int l : op.lits)
          s += std::to_string (l) + ", ";
        return s + "0}";
      };
      switch (op.kind)
        {
        case OP_SCOPE:
          os << "  vexl_new_scope (v, " << (op.qtype == FORALL ? "VEXL_QTYPE_FORALL" : "VEXL_QTYPE_EXISTS")
             << "); add (v, " << list () << ");\n";
          break;
        case OP_CLAUSE: os << "  add (v, " << list () << ");\n"; break;
        case OP_PUSH: os << "  vexl_push (v);\n"; break;
        case OP_POP: os << "  vexl_pop (v);\n"; break;
        case OP_ASSUME:
          for (int l : op.lits)
            os << "  vexl_assume (v, " << l << ");\n";
          break;
        case OP_SOLVE:
          if (op.cut >= 0)
            os << "  cut_left = " << op.cut << "; vexl_set_terminate (v, cut, 0);\n";
          os << "  printf (\"%d\\n\", vexl_sat (v));\n";
          if (op.cut >= 0)
            os << "  vexl_set_terminate (v, 0, 0);\n";
          break;
        case OP_RESET: os << "  vexl_reset (v);\n"; break;
        case OP_PRINT: os << "  vexl_print (v, stdout);\n"; break;
        case OP_DEPS: os << "  vexl_init_deps (v); /* vexl_var_depends (v, x, y) for all x, y */\n"; break;
        case OP_CONFIGURE:
          for (auto &o : op.options)
            os << "  vexl_configure (v, \"" << o << "\");\n";
          break;
        case OP_NEW_VAR: os << "  printf (\"%u\\n\", vexl_new_var (v, " << op.lits[0] << "));\n"; break;
        case OP_QCIR:
          os << "  /* vexl_qcir_parse in pieces of " << op.piece << " bytes, then "
             << (op.via_add ? "vexl_qcir_add" : "vexl_qcir_translate") << ", of:\n";
          for (char ch : op.circuit)
            os << (ch == '\n' ? std::string ("\n     ") : std::string (1, ch));
          os << "*/\n";
          break;
        case OP_QUERY:
          os << "  /* vexl_get_var_qtype, vexl_get_var_block, vexl_get_outermost_qtype, "
                "vexl_get_outermost_vars */\n";
          break;
        }
    }
  os << "  vexl_delete (v);\n  return 0;\n}\n";
  return os.str ();
}

std::vector<int>
parse_ints (std::istringstream &in, const std::string &where)
{
  std::vector<int> out;
  std::string tok;
  while (in >> tok)
    {
      long long v;
      if (!qbf_tools::parse_int_token (tok, v))
        {
          std::cerr << where << ": bad number '" << tok << "'\n";
          std::exit (2);
        }
      out.push_back ((int) v);
    }
  return out;
}

std::vector<Sequence>
read_cases (const std::string &path)
{
  std::ifstream in (path);
  if (!in)
    {
      std::cerr << "cannot read " << path << "\n";
      std::exit (2);
    }
  std::vector<Sequence> out;
  Sequence cur;
  bool open = false;
  std::string line;
  int lineno = 0;
  while (std::getline (in, line))
    {
      lineno++;
      std::istringstream ls (line);
      std::string word;
      if (!(ls >> word) || word[0] == '#')
        continue;
      std::string where = path + ":" + std::to_string (lineno);
      if (word == "case")
        {
          cur = Sequence ();
          ls >> cur.name;
          open = true;
          continue;
        }
      if (!open)
        {
          std::cerr << where << ": outside a case\n";
          std::exit (2);
        }
      if (word == "end")
        {
          out.push_back (cur);
          open = false;
        }
      else if (word == "xfail")
        {
          std::getline (ls, cur.xfail);
          size_t b = cur.xfail.find_first_not_of (' ');
          cur.xfail = b == std::string::npos ? "known fault" : cur.xfail.substr (b);
        }
      else if (word == "options")
        {
          std::string o;
          while (ls >> o)
            cur.options.push_back (o);
        }
      else
        {
          Op op;
          if (word == "scope")
            {
              std::string t;
              ls >> t;
              op.kind = OP_SCOPE;
              op.qtype = t == "a" ? FORALL : EXISTS;
              op.lits = parse_ints (ls, where);
            }
          else if (word == "clause")
            op.kind = OP_CLAUSE, op.lits = parse_ints (ls, where);
          else if (word == "assume")
            op.kind = OP_ASSUME, op.lits = parse_ints (ls, where);
          else if (word == "push")
            op.kind = OP_PUSH;
          else if (word == "pop")
            op.kind = OP_POP;
          else if (word == "reset")
            op.kind = OP_RESET;
          else if (word == "print")
            op.kind = OP_PRINT;
          else if (word == "deps")
            op.kind = OP_DEPS;
          else if (word == "query")
            op.kind = OP_QUERY;
          else if (word == "qcir")
            {
              std::string mode;
              op.kind = OP_QCIR;
              if (!(ls >> op.piece >> mode >> op.fault_line >> op.want) || op.piece <= 0
                  || (mode != "add" && mode != "sink"))
                {
                  std::cerr << where << ": qcir PIECE add|sink FAULT-LINE ANSWER TEXT\n";
                  std::exit (2);
                }
              op.via_add = mode == "add";
              std::getline (ls, op.circuit);
              if (!op.circuit.empty () && op.circuit[0] == ' ')
                op.circuit.erase (0, 1);
              std::replace (op.circuit.begin (), op.circuit.end (), '|', '\n');
            }
          else if (word == "newvar")
            {
              op.kind = OP_NEW_VAR;
              op.lits = parse_ints (ls, where);
              if (op.lits.size () != 1)
                {
                  std::cerr << where << ": newvar takes one variable\n";
                  std::exit (2);
                }
            }
          else if (word == "configure")
            {
              op.kind = OP_CONFIGURE;
              std::string o;
              while (ls >> o)
                op.options.push_back (o);
            }
          else if (word == "solve")
            {
              op.kind = OP_SOLVE;
              std::string c;
              while (ls >> c)
                if (c == "late")
                  op.late = true;
                else
                  ls >> op.cut;
            }
          else
            {
              std::cerr << where << ": unknown line '" << line << "'\n";
              std::exit (2);
            }
          cur.ops.push_back (op);
        }
    }
  if (open)
    {
      std::cerr << path << ": case " << cur.name << " has no end\n";
      std::exit (2);
    }
  return out;
}

/* ------------------------------------------------------------------------------------------
 * The model: the formula of each call as the client declared it.
 * ---------------------------------------------------------------------------------------- */

struct Model
{
  std::vector<std::pair<int, std::vector<int>>> scopes; // in declaration order
  std::vector<int> scope_of; // per variable: -1 undeclared, -2 free, else index into scopes
  std::vector<int> free_vars; // in the order of their first clause
  std::vector<std::pair<std::vector<int>, uint32_t>> clauses; // literals, frame (0 permanent)
  uint32_t depth = 0;
  std::vector<int> pending; // assumptions for the next solve

  bool
  declared (int v) const
  {
    return v > 0 && v < (int) scope_of.size () && scope_of[(size_t) v] != -1;
  }

  int
  max_var () const
  {
    return (int) scope_of.size () - 1;
  }

  // Blocks as the quantifier semantics sees them: empty scopes left out, neighbours of one
  // type merged; 'moved' variables leave their block for a first block of type 'moved_type'.
  std::vector<std::pair<int, std::vector<int>>>
  blocks (const std::set<int> &moved = {}, int moved_type = FORALL) const
  {
    std::vector<std::pair<int, std::vector<int>>> out;
    if (!moved.empty ())
      out.push_back ({ moved_type, std::vector<int> (moved.begin (), moved.end ()) });
    std::vector<std::pair<int, std::vector<int>>> all = { { EXISTS, free_vars } };
    all.insert (all.end (), scopes.begin (), scopes.end ());
    for (auto &s : all)
      {
        std::vector<int> vars;
        for (int v : s.second)
          if (!moved.count (v))
            vars.push_back (v);
        if (vars.empty ())
          continue;
        if (!out.empty () && out.back ().first == s.first)
          out.back ().second.insert (out.back ().second.end (), vars.begin (), vars.end ());
        else
          out.push_back ({ s.first, vars });
      }
    return out;
  }

  std::pair<int, std::vector<int>>
  outer () const
  {
    auto b = blocks ();
    if (b.empty ())
      return { EXISTS, {} };
    return b.front ();
  }

  std::string
  qdimacs (const std::set<int> &moved = {}, int moved_type = FORALL) const
  {
    std::ostringstream os;
    os << "p cnf " << std::max (max_var (), 1) << " " << clauses.size () << "\n";
    for (auto &b : blocks (moved, moved_type))
      {
        os << (b.first == FORALL ? "a" : "e");
        for (int v : b.second)
          os << " " << v;
        os << " 0\n";
      }
    for (auto &c : clauses)
      {
        for (int l : c.first)
          os << l << " ";
        os << "0\n";
      }
    return os.str ();
  }

  // The variables left in some clause by universal reduction (tautologies hold none).
  std::set<int>
  reduced_occurrences () const
  {
    std::map<int, int> level;
    int n = 0;
    for (auto &b : blocks ())
      {
        for (int x : b.second)
          level[x] = n;
        n++;
      }
    auto type = [&] (int x) {
      int s = scope_of[(size_t) x];
      return s < 0 ? EXISTS : scopes[(size_t) s].first;
    };
    std::set<int> out;
    for (auto &c : clauses)
      {
        if (qbf_tools::is_tautology (c.first))
          continue;
        int inner_exist = -1;
        for (int l : c.first)
          if (type (std::abs (l)) == EXISTS)
            inner_exist = std::max (inner_exist, level[std::abs (l)]);
        for (int l : c.first)
          if (type (std::abs (l)) == EXISTS || level[std::abs (l)] < inner_exist)
            out.insert (std::abs (l));
      }
    return out;
  }

  // Whether the variable occurs in a clause of the call (tautologies hold no occurrence).
  bool
  occurs (int v) const
  {
    for (auto &c : clauses)
      {
        if (qbf_tools::is_tautology (c.first))
          continue;
        for (int l : c.first)
          if (std::abs (l) == v)
            return true;
      }
    return false;
  }
};

/* ------------------------------------------------------------------------------------------
 * The evaluator.
 * ---------------------------------------------------------------------------------------- */

std::string eval_path;

// qbf_eval's answer (10 or 20) for the text with the literals fixed (substituted).
int
evaluate (const std::string &text, const std::vector<int> &fixed)
{
  int in[2];
  if (pipe (in) != 0)
    {
      std::perror ("pipe");
      std::exit (2);
    }
  std::string fix;
  for (int l : fixed)
    fix += std::to_string (l) + " ";
  std::vector<std::string> args = { eval_path };
  if (!fixed.empty ())
    args.insert (args.end (), { "--fix", fix });
  args.push_back ("-");
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back (const_cast<char *> (a.c_str ()));
  argv.push_back (nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init (&fa);
  posix_spawn_file_actions_adddup2 (&fa, in[0], 0);
  posix_spawn_file_actions_addclose (&fa, in[1]);
  posix_spawn_file_actions_addopen (&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn (&pid, eval_path.c_str (), &fa, nullptr, argv.data (), environ) != 0)
    {
      std::perror ("posix_spawn");
      std::exit (2);
    }
  posix_spawn_file_actions_destroy (&fa);
  close (in[0]);
  const char *p = text.c_str ();
  size_t left = text.size ();
  while (left > 0)
    {
      ssize_t n = write (in[1], p, left);
      if (n <= 0)
        break;
      p += n;
      left -= (size_t) n;
    }
  close (in[1]);
  int st;
  waitpid (pid, &st, 0);
  int code = WIFEXITED (st) ? WEXITSTATUS (st) : -1;
  if (code != 10 && code != 20)
    {
      std::cerr << "evaluator failed with status " << code << " on\n" << text;
      std::exit (2);
    }
  return code;
}

/* ------------------------------------------------------------------------------------------
 * Certificates: read back (ASCII or binary AIGER) and checked by brute force.
 * ---------------------------------------------------------------------------------------- */

struct Aiger
{
  uint64_t max_var = 0;
  std::vector<uint64_t> inputs, outputs;          // literals
  std::vector<uint64_t> gate_lhs, gate_a, gate_b; // and gates
  std::vector<int> input_var, output_var;         // QDIMACS variables from the symbols
};

// Reads a certificate; "" or what is wrong with it.
std::string
read_aiger (const std::string &text, Aiger &g)
{
  size_t eol = text.find ('\n');
  if (eol == std::string::npos)
    return "no header line";
  std::istringstream head (text.substr (0, eol));
  std::string tag;
  uint64_t num_inputs, latches, num_outputs, ands;
  if (!(head >> tag >> g.max_var >> num_inputs >> latches >> num_outputs >> ands)
      || (tag != "aag" && tag != "aig") || latches || g.max_var > 10000000)
    return "bad header '" + text.substr (0, eol) + "'";
  bool binary = tag == "aig";
  size_t at = eol + 1;
  auto line = [&] (std::string &out) {
    size_t end = text.find ('\n', at);
    if (end == std::string::npos)
      return false;
    out = text.substr (at, end - at);
    at = end + 1;
    return true;
  };
  std::string l;
  for (uint64_t k = 0; k < num_inputs; k++)
    if (binary)
      g.inputs.push_back (2 * (k + 1));
    else if (!line (l))
      return "input lines missing";
    else
      g.inputs.push_back (std::strtoull (l.c_str (), nullptr, 10));
  for (uint64_t k = 0; k < num_outputs; k++)
    {
      if (!line (l))
        return "output lines missing";
      g.outputs.push_back (std::strtoull (l.c_str (), nullptr, 10));
    }
  for (uint64_t k = 0; k < ands; k++)
    {
      uint64_t lhs, a, b;
      if (binary)
        {
          uint64_t delta[2];
          for (uint64_t &d : delta)
            {
              d = 0;
              for (int shift = 0;; shift += 7)
                {
                  if (at >= text.size () || shift > 56)
                    return "binary gates cut short";
                  unsigned char c = (unsigned char) text[at++];
                  d |= (uint64_t) (c & 0x7f) << shift;
                  if (!(c & 0x80))
                    break;
                }
            }
          lhs = 2 * (num_inputs + k + 1);
          a = lhs - delta[0];
          b = a - delta[1];
          if (delta[0] == 0 || delta[0] > lhs || delta[1] > a)
            return "binary gate " + std::to_string (k) + " out of order";
        }
      else
        {
          if (!line (l))
            return "gate lines missing";
          std::istringstream in (l);
          if (!(in >> lhs >> a >> b))
            return "bad gate line '" + l + "'";
        }
      if ((lhs & 1) || lhs / 2 > g.max_var || a / 2 > g.max_var || b / 2 > g.max_var)
        return "gate " + std::to_string (lhs) + " beyond the header's variables";
      g.gate_lhs.push_back (lhs);
      g.gate_a.push_back (a);
      g.gate_b.push_back (b);
    }
  g.input_var.assign (g.inputs.size (), 0);
  g.output_var.assign (g.outputs.size (), 0);
  while (line (l) && l != "c")
    {
      size_t space = l.find (' ');
      if (l.size () < 3 || space == std::string::npos || (l[0] != 'i' && l[0] != 'o'))
        return "bad symbol line '" + l + "'";
      uint64_t k = std::strtoull (l.c_str () + 1, nullptr, 10);
      int var = std::atoi (l.c_str () + space + 1);
      std::vector<int> &names = l[0] == 'i' ? g.input_var : g.output_var;
      if (k >= names.size () || var <= 0)
        return "bad symbol line '" + l + "'";
      names[k] = var;
    }
  return "";
}

// The certificate of the last answer ('got', 10 or 20) against the formula of the model: ""
// or what is wrong. 'sample_seed' fixes the random assignments (the same in a replay).
std::string
check_certificate (const Model &m, const std::string &text, int got, uint64_t sample_seed)
{
  Aiger g;
  std::string why = read_aiger (text, g);
  if (!why.empty ())
    return "unreadable certificate: " + why;
  int certified = got == 10 ? EXISTS : FORALL;
  // The declared variables with their block (free ones in the first existential block).
  std::map<int, int> level, qtype;
  auto blocks = m.blocks ();
  for (size_t b = 0; b < blocks.size (); b++)
    for (int x : blocks[b].second)
      {
        level[x] = (int) b;
        qtype[x] = blocks[b].first;
      }
  // Ids in no scope and no clause: outermost existentials, before every block.
  for (int x = 1; x <= m.max_var (); x++)
    if (!qtype.count (x))
      {
        level[x] = -1;
        qtype[x] = EXISTS;
      }
  // What defines each AIGER variable: an input (its QDIMACS variable) or a gate.
  std::vector<int> input_of (g.max_var + 1, 0);
  std::vector<int64_t> gate_of (g.max_var + 1, -1);
  std::vector<int> reads (g.max_var + 1, -2);
  for (size_t k = 0; k < g.inputs.size (); k++)
    {
      int x = g.input_var[k];
      if (!x || !qtype.count (x) || qtype[x] == certified)
        return "input " + std::to_string (k) + " names " + std::to_string (x)
               + ", no declared variable of the other type";
      if ((g.inputs[k] & 1) || g.inputs[k] < 2 || g.inputs[k] / 2 > g.max_var)
        return "bad input literal";
      input_of[g.inputs[k] / 2] = x;
    }
  for (size_t k = 0; k < g.gate_lhs.size (); k++)
    gate_of[g.gate_lhs[k] / 2] = (int64_t) k;
  std::map<int, uint64_t> function;
  for (size_t k = 0; k < g.outputs.size (); k++)
    {
      int x = g.output_var[k];
      if (!x || !qtype.count (x) || qtype[x] != certified || function.count (x))
        return "output " + std::to_string (k) + " names " + std::to_string (x)
               + ", not one new declared variable of the certified type";
      function[x] = g.outputs[k];
    }
  std::vector<int> others;
  for (auto &q : qtype)
    if (q.second != certified)
      others.push_back (q.first);
    else if (!function.count (q.first))
      return "no function for " + std::to_string (q.first);
  // The order of evaluation (gates after what they read) and the latest block each reads.
  std::vector<uint8_t> state (g.max_var + 1, 0);
  std::vector<uint64_t> order;
  for (auto &f : function)
    {
      std::vector<std::pair<uint64_t, bool>> stack{ { f.second / 2, false } };
      while (!stack.empty ())
        {
          auto [x, done] = stack.back ();
          stack.pop_back ();
          if (x == 0 || state[x] == 2)
            continue;
          if (input_of[x])
            {
              state[x] = 2;
              reads[x] = level[input_of[x]];
              continue;
            }
          if (gate_of[x] < 0)
            return "AIGER variable " + std::to_string (x) + " is neither input nor gate";
          uint64_t a = g.gate_a[(size_t) gate_of[x]] / 2, b = g.gate_b[(size_t) gate_of[x]] / 2;
          if (done)
            {
              state[x] = 2;
              reads[x] = std::max (reads[a], reads[b]);
              order.push_back (x);
              continue;
            }
          if (state[x] == 1)
            return "cyclic gates";
          state[x] = 1;
          stack.push_back ({ x, true });
          stack.push_back ({ a, false });
          stack.push_back ({ b, false });
        }
      if (reads[f.second / 2] >= level[f.first])
        return "the function of " + std::to_string (f.first)
               + " reads a variable quantified after it";
    }
  std::vector<uint8_t> node (g.max_var + 1, 0);
  std::vector<uint8_t> value ((size_t) m.max_var () + 1, 0);
  auto lit = [&] (uint64_t l) { return (uint8_t) (node[l / 2] ^ (l & 1)); };
  bool all = others.size () <= 12;
  uint64_t rounds = all ? (uint64_t) 1 << others.size () : 1000;
  Rng rng{ sample_seed };
  for (uint64_t bits = 0; bits < rounds; bits++)
    {
      for (size_t k = 0; k < others.size (); k++)
        value[(size_t) others[k]] = all ? (uint8_t) (bits >> k & 1) : (uint8_t) rng.below (2);
      for (size_t k = 0; k < g.inputs.size (); k++)
        node[g.inputs[k] / 2] = value[(size_t) input_of[g.inputs[k] / 2]];
      for (uint64_t x : order)
        node[x] = lit (g.gate_a[(size_t) gate_of[x]]) & lit (g.gate_b[(size_t) gate_of[x]]);
      for (auto &f : function)
        value[(size_t) f.first] = lit (f.second);
      bool falsified = false;
      for (auto &c : m.clauses)
        {
          bool sat = false;
          for (int l : c.first)
            sat = sat || value[(size_t) std::abs (l)] == (l > 0);
          if (!sat)
            {
              falsified = true;
              break;
            }
        }
      if (falsified == (certified == EXISTS))
        {
          std::string at;
          for (int x : others)
            at += " " + std::to_string (value[(size_t) x] ? x : -x);
          return std::string (certified == EXISTS ? "the Skolem functions falsify a clause"
                                                  : "the Herbrand functions satisfy the matrix")
                 + " under" + at;
        }
    }
  return "";
}

// The refusals that depend on how the run went, each with the configurations it may come in:
// the search's answer found without a learnt constraint of its kind or with reductions by the
// dependency scheme that the functions cannot follow, the abstraction engine's values fixed
// by an earlier solve and failures after expansions it cannot explain again (or not within its
// budget), and preprocessing's false answer after an expansion whose solve without it ran out.
struct ConditionalRefusal
{
  const char *text;   // how the reason starts
  bool abstraction;   // the abstraction engine's
  bool search;        // the search's
  bool preprocess;    // needs "--preprocess"
  const char *option; // needs this option (or null)
  int answer;         // after this answer (0: either)
  bool later;         // not in the first solve
};

const ConditionalRefusal conditional_refusals[] = {
  { "no certificate: the true answer was found without cube learning", false, true, false,
    "--no-sdcl", 10, false },
  { "no certificate: the false answer was found without clause learning", false, true, false,
    "--no-cdcl", 20, false },
  // Its second solve under prefix order inherits the decision limit.
  { "no certificate: the proof reduces by the dependency scheme where the functions cannot "
    "follow it, and the solve under prefix order",
    false, true, false, "--max-dec=", 0, false },
  { "no certificate: an earlier solve fixed variables", true, false, false, nullptr, 0, true },
  { "no certificate: a failure after an expansion could not be explained again", true, false,
    false, nullptr, 20, false },
  { "no certificate: explaining the failures after expansions again takes too long", true,
    false, false, nullptr, 20, false },
  { "no certificate: the false answer came after the expansion of a universal", true, true,
    true, nullptr, 20, false },
};

bool
conditional_refusal (const char *why, bool abstraction, bool search, bool preprocess,
                     const std::function<bool (const char *)> &has_option, int got, bool later)
{
  for (const ConditionalRefusal &c : conditional_refusals)
    if (!std::strncmp (why, c.text, std::strlen (c.text)))
      return ((c.abstraction && abstraction) || (c.search && search))
             && (!c.preprocess || preprocess) && (!c.option || has_option (c.option))
             && (!c.answer || c.answer == got) && (!c.later || later);
  return false;
}

// vexl_write_certificate into memory: the text, and the library's reason (null when written).
const char *
write_certificate (Vexl *v, std::string &text)
{
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream (&buf, &size);
  const char *why = vexl_write_certificate (v, f);
  std::fclose (f);
  text.assign (buf, size);
  std::free (buf);
  return why;
}

/* ------------------------------------------------------------------------------------------
 * Running a sequence (in a child process).
 * ---------------------------------------------------------------------------------------- */

struct Outcome
{
  enum Status
  {
    PASS,
    FAIL,
    INVALID // the sequence breaks a rule of the interface (a shrinking step made it so)
  } status = PASS;
  std::string category, message;
  int op = -1; // index of the call
  int solves = 0;
  int ignored = 0; // failures of an --ignore category, after which the sequence went on
  int unknown = 0; // solves that stopped without an answer
};

bool show_ops = false;
// Categories whose failures are counted but do not end a random sequence (--ignore).
std::set<std::string> ignored_categories;
// Known faults not mended yet whose checks are left out (--known); each names its trigger:
// "deps-after-reset": dependencies under --dep-man=qdag once vexl_reset followed a solve
// (level-0 values kept by the reset are passed over; case deps-after-solve-and-reset).
std::set<std::string> known_faults;
// The call under way in the child, shared with the parent (which reports it after an abort).
volatile int *current_op;

const char *
answer (int r)
{
  return r == 10 ? "SAT" : r == 20 ? "UNSAT" : "UNKNOWN";
}

std::string
lits_text (const std::vector<int> &lits)
{
  std::string s = "{";
  for (size_t i = 0; i < lits.size (); i++)
    s += (i ? " " : "") + std::to_string (lits[i]);
  return s + "}";
}

int
cut_callback (void *state)
{
  int *left = static_cast<int *> (state);
  return (*left)-- <= 0;
}

// The witness check: the values 'get' gives the outermost block (vexl_get_witness_value or
// vexl_get_value), the assumed variables aside, substituted keep the answer. Strict: every
// variable they leave undefined is quantified the other way outside everything (so the answer
// holds for either value); otherwise undefined ones keep their quantifier. Returns "" or what
// is wrong ("undefined ..." when only the strict form fails).
std::string
check_witness (const Model &m, Vexl *v, VexlAssignment (*get) (Vexl *, VarID),
               const std::pair<int, std::vector<int>> &outer, const std::vector<int> &assumed,
               int got, bool strict)
{
  std::set<int> assumed_vars;
  for (int l : assumed)
    assumed_vars.insert (std::abs (l));
  std::vector<int> fixed = assumed;
  std::set<int> open;
  std::string vals;
  for (int x : outer.second)
    {
      if (assumed_vars.count (x))
        continue;
      VexlAssignment a = get (v, (VarID) x);
      vals += " " + std::to_string (x) + "="
              + (a == VEXL_ASSIGNMENT_TRUE ? "1" : a == VEXL_ASSIGNMENT_FALSE ? "0" : "undef");
      if (a == VEXL_ASSIGNMENT_UNDEF)
        open.insert (x);
      else
        fixed.push_back (a == VEXL_ASSIGNMENT_TRUE ? x : -x);
    }
  int weak = evaluate (m.qdimacs (), fixed);
  if (weak != got)
    return std::string ("answer ") + answer (got) + ", values" + vals + " give " + answer (weak);
  if (!strict || open.empty ())
    return "";
  int w = evaluate (m.qdimacs (open, outer.first == EXISTS ? FORALL : EXISTS), fixed);
  if (w != got)
    return std::string ("undefined values needed: answer ") + answer (got) + ", values" + vals
           + " give " + answer (w) + " with the undefined ones taken as either";
  return "";
}

// The witness as vexl_get_witness_value gives it, when the declared outermost block shows the
// answer: a witness of the formula (strict check) that gives every assumed variable its
// assumed value or none. (After other answers it may give values to the block the answer
// lines print, the outermost one of the variables that occur; they are not checked.)
std::string
check_witness_values (const Model &m, Vexl *v, const std::pair<int, std::vector<int>> &outer,
                      const std::vector<int> &assumed, int got, bool shows)
{
  if (!shows)
    return "";
  for (int l : assumed)
    {
      VexlAssignment a = vexl_get_witness_value (v, (VarID) std::abs (l));
      if (a != VEXL_ASSIGNMENT_UNDEF && (l > 0) != (a == VEXL_ASSIGNMENT_TRUE))
        return "vexl_get_witness_value gives assumed " + std::to_string (l) + " the other value";
    }
  return check_witness (m, v, vexl_get_witness_value, outer, assumed, got, true);
}

// The declared-prefix queries against the model: per id (and two beyond the largest) the
// declared type, per declared id its block, the outermost block's type and variables.
std::string
check_prefix (const Model &m, Vexl *v)
{
  auto blocks = m.blocks ();
  std::map<int, int> block_of;
  for (size_t b = 0; b < blocks.size (); b++)
    for (int x : blocks[b].second)
      block_of[x] = (int) b;
  auto qtype_text = [] (int q) { return std::to_string (q); };
  for (int x = 1; x <= m.max_var () + 2; x++)
    {
      int want = VEXL_QTYPE_UNDEF;
      if (m.declared (x))
        {
          int s = m.scope_of[(size_t) x];
          want = s == -2 ? VEXL_QTYPE_EXISTS : m.scopes[(size_t) s].first == FORALL ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS;
        }
      int got = vexl_get_var_qtype (v, (VarID) x);
      if (got != want)
        return "vexl_get_var_qtype (" + std::to_string (x) + ") is " + qtype_text (got) + ", declared "
               + qtype_text (want);
      if (!m.declared (x))
        continue;
      Nesting b = vexl_get_var_block (v, (VarID) x);
      if ((int) b != block_of[x])
        return "vexl_get_var_block (" + std::to_string (x) + ") is " + std::to_string (b) + ", declared "
               + std::to_string (block_of[x]);
    }
  int want_outer = blocks.empty () ? VEXL_QTYPE_UNDEF
                   : blocks.front ().first == FORALL ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS;
  int got_outer = vexl_get_outermost_qtype (v);
  if (got_outer != want_outer)
    return "vexl_get_outermost_qtype is " + qtype_text (got_outer) + ", declared " + qtype_text (want_outer);
  std::vector<int> want_vars = blocks.empty () ? std::vector<int> () : blocks.front ().second;
  std::sort (want_vars.begin (), want_vars.end ());
  size_t n = vexl_get_outermost_vars (v, nullptr, 0);
  std::vector<VarID> ids (n + 1, 0);
  size_t again = vexl_get_outermost_vars (v, ids.data (), n);
  std::vector<int> got_vars (ids.begin (), ids.begin () + (long) std::min (n, again));
  if (n != again || got_vars != want_vars)
    return "vexl_get_outermost_vars gives " + lits_text (got_vars) + ", declared " + lits_text (want_vars);
  return "";
}

/* ------------------------------------------------------------------------------------------
 * Circuits through the vexl_qcir_* functions.
 * ---------------------------------------------------------------------------------------- */

struct CircuitSource
{
  const std::string *text;
  size_t piece; // bytes per piece after the first, which holds 16 more (the header's)
  size_t at;
};

const char *
next_circuit_piece (void *state, size_t *size)
{
  CircuitSource *c = (CircuitSource *) state;
  size_t left = c->text->size () - c->at, piece = c->at ? c->piece : c->piece + 16;
  *size = left < piece ? left : piece;
  const char *data = c->text->data () + c->at;
  c->at += *size;
  return *size ? data : nullptr;
}

// The translation as the sink receives it: its scopes, its clauses, and as text.
struct Translation
{
  Vexl *forward = nullptr; // the handle that receives it too (vexl_new_scope, vexl_add)
  std::vector<std::pair<int, std::vector<int>>> scopes;
  std::vector<std::vector<int>> clauses;
  std::vector<int> clause;
  bool in_scope = false;
  std::string text;
  int max_var = 0;
};

void
translation_sink (void *state, VexlQuantifierType qtype, const LitID *values, size_t num)
{
  Translation *t = (Translation *) state;
  if (qtype != VEXL_QTYPE_UNDEF)
    {
      t->scopes.push_back ({ qtype == VEXL_QTYPE_FORALL ? FORALL : EXISTS, {} });
      t->in_scope = true;
      t->text += qtype == VEXL_QTYPE_FORALL ? "a:" : "e:";
      if (t->forward)
        vexl_new_scope (t->forward, qtype);
    }
  for (size_t i = 0; i < num; i++)
    {
      int l = values[i];
      t->text += std::to_string (l) + (l ? " " : "\n");
      if (t->forward)
        vexl_add (t->forward, l);
      t->max_var = std::max (t->max_var, std::abs (l));
      if (t->in_scope)
        {
          if (l == 0)
            t->in_scope = false;
          else
            t->scopes.back ().second.push_back (l);
        }
      else if (l == 0)
        {
          t->clauses.push_back (t->clause);
          t->clause.clear ();
        }
      else
        t->clause.push_back (l);
    }
}

// A circuit record with its own memory manager.
struct CircuitRead
{
  VexlMemMan *mm = nullptr;
  VexlQcir *qcir = nullptr;
  int status = 0;
  std::string error; // "LINE: words"
  uint32_t line = 0;
};

CircuitRead
read_circuit (const std::string &text, size_t piece)
{
  CircuitRead r;
  r.mm = vexl_create_mem_man ();
  r.qcir = vexl_qcir_create (r.mm);
  CircuitSource source = { &text, piece, 0 };
  r.status = vexl_qcir_parse (r.qcir, next_circuit_piece, &source);
  if (const char *what = vexl_qcir_error (r.qcir, &r.line))
    r.error = std::to_string (r.line) + ": " + what;
  return r;
}

// Deletes the record; the words of a fault when its memory manager does not read 0 after.
std::string
delete_circuit (CircuitRead &r)
{
  if (!r.qcir)
    return "";
  vexl_qcir_delete (r.qcir);
  r.qcir = nullptr;
  size_t left = vexl_cur_allocated (r.mm);
  vexl_delete_mem_man (r.mm);
  r.mm = nullptr;
  return left ? std::to_string (left) + " bytes left allocated after vexl_qcir_delete" : "";
}

// vexl_qcir_write_answer's lines agree with vexl_write_qdimacs_output's on the handle: the
// same lines, each "V lit 0" of an input as "V [-]name", those of gate variables left out;
// the first names the answer.
std::string
check_answer_lines (VexlQcir *qcir, Vexl *v, int got)
{
  auto written = [] (const std::function<void (FILE *)> &write) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream (&buf, &size);
    write (f);
    std::fclose (f);
    std::string text (buf, size);
    std::free (buf);
    return text;
  };
  std::string plain = written ([&] (FILE *f) { vexl_write_qdimacs_output (v, f); });
  std::string named = written ([&] (FILE *f) { vexl_qcir_write_answer (qcir, v, f); });
  std::string want;
  std::istringstream in (plain);
  std::string line;
  while (std::getline (in, line))
    {
      long long lit = 0;
      if (line.compare (0, 2, "V ") != 0 || std::sscanf (line.c_str () + 2, "%lld", &lit) != 1)
        {
          want += line + "\n";
          continue;
        }
      size_t len = 0;
      const char *name = vexl_qcir_input_name (qcir, (VarID) std::llabs (lit), &len);
      if (name)
        want += std::string ("V ") + (lit < 0 ? "-" : "") + std::string (name, len) + "\n";
    }
  if (named != want)
    return "vexl_qcir_write_answer wrote\n" + named + "want\n" + want;
  std::string first = std::string ("s cnf ") + (got == 10 ? "1" : "0");
  if ((got == 10 || got == 20) && named.compare (0, first.size (), first) != 0)
    return std::string ("the answer lines after ") + answer (got) + " start\n" + named;
  return "";
}

Outcome
execute (const Sequence &seq)
{
  Outcome out;
  Model m;
  Vexl *v = vexl_create ();
  CircuitRead circuit; // the last circuit read, kept for its answer lines
  auto invalid = [&] (int i, const std::string &why) {
    out.status = Outcome::INVALID;
    out.op = i;
    out.message = why;
  };
  auto fail = [&] (int i, const std::string &cat, const std::string &what) {
    if (seq.random && ignored_categories.count (cat))
      {
        out.ignored++;
        return;
      }
    out.status = Outcome::FAIL;
    out.op = i;
    out.category = cat;
    out.message = what;
  };
  for (auto &o : seq.options)
    if (const char *err = vexl_configure (v, o.c_str ()))
      {
        invalid (-1, "option " + o + ": " + err);
        vexl_delete (v);
        return out;
      }
  if (const char *err = vexl_check_configuration (v))
    {
      invalid (-1, std::string ("options: ") + err);
      vexl_delete (v);
      return out;
    }
  if (show_ops)
    std::printf ("%s", sequence_text (Sequence{ seq.name, seq.xfail, seq.options, {}, false }).c_str ());
  // The options as they stand (those of the sequence, then those given between calls).
  std::vector<std::string> options = seq.options;
  auto last_value = [&] (const std::string &prefix, const std::string &fallback) {
    std::string value = fallback;
    for (auto &o : options)
      if (o.compare (0, prefix.size (), prefix) == 0)
        value = o.substr (prefix.size ());
    return value;
  };
  auto may_stop = [&] () { return last_value ("--max-dec=", "0") != "0"; };
  // "--cert" as the options stand, and whether every solve so far ran with it.
  auto cert_on = [&] () {
    bool on = false;
    for (auto &o : options)
      if (o == "--cert" || o == "--cert=aag" || o == "--cert=aig")
        on = true;
      else if (o == "--cert=0")
        on = false;
    return on;
  };
  bool cert_every_solve = true;
  bool clause_before_cert = false; // a clause came before "--cert" was configured
  auto has_option = [&] (const char *name) {
    return std::find (options.begin (), options.end (), std::string (name)) != options.end ();
  };
  // An option in force: the last "--dep-man=" decides the manager, the others are flags.
  auto dep_option = [&] (const char *name) {
    if (!std::strcmp (name, "--max-dec="))
      return last_value ("--max-dec=", "0") != "0";
    if (!std::strncmp (name, "--dep-man=", 10))
      return "--dep-man=" + last_value ("--dep-man=", "simple") == name;
    return has_option (name);
  };
  auto abstraction = [&] () { return last_value ("--engine=", "qcdcl") == "abstraction"; };
  bool reset_after_solve = false; // for the known fault "deps-after-reset"
  // A witness to read after the next call ("solve late"): the formula and answer of its solve.
  struct LateWitness
  {
    bool on = false;
    Model m;
    std::pair<int, std::vector<int>> outer;
    std::vector<int> assumed;
    int got = 0;
  } late;
  for (int i = 0; i < (int) seq.ops.size () && out.status == Outcome::PASS; i++)
    {
      const Op &op = seq.ops[(size_t) i];
      *current_op = i;
      if (show_ops)
        std::printf ("%s\n", op_text (op).c_str ());
      if (op.kind == OP_PUSH || op.kind == OP_POP || op.kind == OP_RESET || op.kind == OP_SOLVE)
        late.on = false;
      switch (op.kind)
        {
        case OP_SCOPE:
          {
            std::set<int> seen;
            for (int x : op.lits)
              if (x <= 0 || m.declared (x) || !seen.insert (x).second)
                {
                  invalid (i, "variable " + std::to_string (x) + " declared again (or free before)");
                  break;
                }
            if (out.status != Outcome::PASS)
              break;
            vexl_new_scope (v, op.qtype == FORALL ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS);
            for (int x : op.lits)
              {
                vexl_add (v, x);
                if (x >= (int) m.scope_of.size ())
                  m.scope_of.resize ((size_t) x + 1, -1);
                m.scope_of[(size_t) x] = (int) m.scopes.size ();
              }
            vexl_add (v, 0);
            m.scopes.push_back ({ op.qtype, op.lits });
            break;
          }
        case OP_CLAUSE:
          for (int l : op.lits)
            if (!m.declared (std::abs (l)))
              {
                // Free: existential, in the outermost block (the default scope).
                int x = std::abs (l);
                if (x >= (int) m.scope_of.size ())
                  m.scope_of.resize ((size_t) x + 1, -1);
                m.scope_of[(size_t) x] = -2;
                m.free_vars.push_back (x);
              }
          for (int l : op.lits)
            vexl_add (v, l);
          vexl_add (v, 0);
          m.clauses.push_back ({ op.lits, m.depth });
          clause_before_cert = clause_before_cert || !cert_on ();
          break;
        case OP_PUSH:
          {
            uint32_t got = vexl_push (v);
            if (got != ++m.depth)
              fail (i, "frames", "vexl_push returned " + std::to_string (got) + ", want "
                                     + std::to_string (m.depth));
            break;
          }
        case OP_POP:
          {
            if (m.depth == 0)
              {
                invalid (i, "pop without a frame");
                break;
              }
            uint32_t got = vexl_pop (v);
            m.depth--;
            std::vector<std::pair<std::vector<int>, uint32_t>> kept;
            for (auto &c : m.clauses)
              if (c.second <= m.depth)
                kept.push_back (c);
            m.clauses = kept;
            if (got != m.depth)
              fail (i, "frames", "vexl_pop returned " + std::to_string (got) + ", want "
                                     + std::to_string (m.depth));
            break;
          }
        case OP_ASSUME:
          for (int l : op.lits)
            {
              bool again = false;
              for (int p : m.pending)
                again = again || std::abs (p) == std::abs (l);
              if (l == 0 || !m.declared (std::abs (l)) || again)
                {
                  invalid (i, "assumption " + std::to_string (l));
                  break;
                }
              vexl_assume (v, l);
              m.pending.push_back (l);
            }
          break;
        case OP_RESET:
          if (!m.pending.empty ())
            {
              invalid (i, "reset with pending assumptions");
              break;
            }
          vexl_reset (v);
          reset_after_solve = reset_after_solve || out.solves > 0;
          break;
        case OP_PRINT:
          {
            // The printed formula (normalised) has the answer of the formula as given.
            char *buf = nullptr;
            size_t size = 0;
            FILE *f = open_memstream (&buf, &size);
            vexl_print (v, f);
            std::fclose (f);
            std::string text (buf, size);
            std::free (buf);
            std::istringstream in (text);
            qbf_tools::Formula pf;
            std::string err;
            if (!qbf_tools::read_qdimacs (in, pf, err))
              {
                fail (i, "print", "vexl_print wrote no QDIMACS (" + err + "):\n" + text);
                break;
              }
            int want = evaluate (m.qdimacs (), {}), got = evaluate (text, {});
            if (got != want)
              fail (i, "print", std::string ("the printed formula is ") + answer (got)
                                    + ", the formula " + answer (want) + ":\n" + text);
            break;
          }
        case OP_DEPS:
          {
            // The dependencies of the variables that occur agree with those of a fresh handle
            // with the same dependency manager on the formula as it is now.
            vexl_init_deps (v);
            std::string dep_man = "--dep-man=" + last_value ("--dep-man=", "simple");
            if (seq.random && known_faults.count ("deps-after-reset") && reset_after_solve
                && dep_man == "--dep-man=qdag")
              break;
            Vexl *fresh = vexl_create ();
            vexl_configure (fresh, dep_man.c_str ());
            for (auto &sc : m.scopes)
              {
                vexl_new_scope (fresh, sc.first == FORALL ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS);
                for (int x : sc.second)
                  vexl_add (fresh, x);
                vexl_add (fresh, 0);
              }
            for (auto &c : m.clauses)
              {
                for (int l : c.first)
                  vexl_add (fresh, l);
                vexl_add (fresh, 0);
              }
            vexl_init_deps (fresh);
            std::set<int> left = m.reduced_occurrences ();
            std::vector<int> vars (left.begin (), left.end ());
            for (size_t a = 0; a < vars.size () && out.status == Outcome::PASS; a++)
              for (size_t b = 0; b < vars.size (); b++)
                {
                  int got = vexl_var_depends (v, (VarID) vars[a], (VarID) vars[b]);
                  int want = vexl_var_depends (fresh, (VarID) vars[a], (VarID) vars[b]);
                  if (got != want)
                    {
                      fail (i, "deps", "vexl_var_depends (" + std::to_string (vars[a]) + ", "
                                           + std::to_string (vars[b]) + ") is " + std::to_string (got)
                                           + ", on a fresh handle " + std::to_string (want));
                      break;
                    }
                }
            vexl_delete (fresh);
            break;
          }
        case OP_SOLVE:
          {
            auto outer = m.outer ();
            std::set<int> outer_vars (outer.second.begin (), outer.second.end ());
            for (int l : m.pending)
              if (!outer_vars.count (std::abs (l)))
                invalid (i, "assumption " + std::to_string (l) + " outside the outermost block");
            // The abstraction engine takes no frames and assumptions (vexl_sat would end).
            if (abstraction () && (m.depth > 0 || !m.pending.empty ()))
              invalid (i, "the abstraction engine with frames or assumptions");
            if (out.status != Outcome::PASS)
              break;
            std::vector<int> assumed = m.pending;
            m.pending.clear ();
            int left = op.cut;
            if (op.cut >= 0)
              vexl_set_terminate (v, cut_callback, &left);
            int got = vexl_sat (v);
            if (op.cut >= 0)
              vexl_set_terminate (v, nullptr, nullptr);
            cert_every_solve = cert_every_solve && cert_on ();
            out.solves++;
            out.unknown += got == 0;
            if (show_ops)
              std::printf ("  -> %s\n", answer (got));
            std::string text = m.qdimacs ();
            std::string ctx = " assuming " + lits_text (assumed);
            if (got != 10 && got != 20)
              {
                if (got != 0 || (op.cut < 0 && !may_stop ()))
                  fail (i, "answer", std::string ("got ") + answer (got) + ctx);
              }
            else
              {
                int want = evaluate (text, assumed);
                if (got != want)
                  {
                    fail (i, "answer", std::string ("got ") + answer (got) + ", want "
                                           + answer (want) + ctx);
                    break;
                  }
                bool shows = (outer.first == EXISTS) == (got == 10);
                std::set<int> assumed_vars;
                for (int l : assumed)
                  assumed_vars.insert (std::abs (l));
                std::string why;
                if (op.late)
                  late = LateWitness{ shows, m, outer, assumed, got };
                else
                  why = check_witness_values (m, v, outer, assumed, got, shows);
                if (!why.empty ())
                  {
                    fail (i, why.compare (0, 9, "undefined") == 0 ? "witness-undef" : "witness",
                          why + ctx);
                    break;
                  }
                // The search's values of an existential outermost block after a true answer
                // (vexl_get_value) are a witness too.
                if (shows && outer.first == EXISTS)
                  why = check_witness (m, v, vexl_get_value, outer, assumed, got, false);
                if (!why.empty ())
                  {
                    fail (i, "value", "vexl_get_value: " + why + ctx);
                    break;
                  }
              }
            bool refuted = got != 0 && (outer.first == EXISTS) == (got == 20);
            std::vector<int> failed;
            for (int l : assumed)
              if (vexl_failed (v, l))
                failed.push_back (l);
            if (!failed.empty () && !refuted)
              fail (i, "failed", "vexl_failed names " + lits_text (failed) + " after "
                                     + answer (got) + ", which refutes nothing" + ctx);
            else if (refuted && !assumed.empty ())
              {
                for (int l : failed)
                  if (!m.occurs (std::abs (l)))
                    {
                      fail (i, "failed", "failed " + std::to_string (l)
                                             + " on a variable in no clause" + ctx);
                      break;
                    }
                if (out.status != Outcome::PASS)
                  break;
                int again = evaluate (text, failed);
                if (again != got)
                  fail (i, "failed", std::string ("answer ") + answer (got) + ", failed "
                                         + lits_text (failed) + " alone give " + answer (again)
                                         + ctx);
              }
            // The certificate, or a refusal exactly where the interface gives one.
            if (out.status == Outcome::PASS)
              {
                std::string cert;
                const char *refused = write_certificate (v, cert);
                // The search's own refusals: what it did not record, or cannot give.
                bool search_refuses
                    = !abstraction ()
                      && (has_option ("--qpup-skip-res") || (clause_before_cert && got == 20));
                bool effective = false;
                for (int l : assumed)
                  effective = effective || m.occurs (std::abs (l));
                bool refuse = !cert_every_solve || got == 0 || effective || search_refuses;
                // Where the answer may have come without a learnt constraint, or the
                // assumptions had no effect, a certificate may come or not.
                bool may = !assumed.empty ()
                           || (refused
                               && conditional_refusal (refused, abstraction (), !abstraction (),
                                                       has_option ("--preprocess"), dep_option,
                                                       got, out.solves > 1));
                if (refused && !refuse && !may)
                  fail (i, "cert", std::string ("refused: ") + refused + ctx);
                else if (!refused && refuse)
                  fail (i, "cert", std::string ("a certificate where none can be given (")
                                       + (got == 0 ? "UNKNOWN"
                                          : !assumed.empty () ? "assumptions"
                                          : search_refuses    ? "a search it did not record"
                                                              : "no --cert")
                                       + ")" + ctx);
                else if (refused && !cert.empty ())
                  fail (i, "cert", "a refusal that wrote " + std::to_string (cert.size ())
                                       + " bytes" + ctx);
                else if (!refused)
                  {
                    std::string why = check_certificate (m, cert, got, 0x5eed + (uint64_t) i);
                    if (!why.empty ())
                      fail (i, "cert", why + ctx + "\n" + cert);
                  }
              }
            // (The QDIMACS answer lines take no open frames and assumptions.)
            if (out.status == Outcome::PASS && circuit.qcir && circuit.status == 1 && m.depth == 0
                && assumed.empty ())
              {
                std::string why = check_answer_lines (circuit.qcir, v, got);
                if (!why.empty ())
                  fail (i, "qcir-answer", why + ctx);
              }
            if (got == 0)
              {
                vexl_reset (v); // as the interface asks before the next solve
                reset_after_solve = true;
              }
            if (out.status == Outcome::PASS)
              {
                std::string why = check_prefix (m, v);
                if (!why.empty ())
                  fail (i, "prefix", why + " (after the solve)");
              }
            break;
          }
        case OP_CONFIGURE:
          {
            for (auto &o : op.options)
              if (const char *err = vexl_configure (v, o.c_str ()))
                {
                  invalid (i, "option " + o + " between calls: " + err);
                  break;
                }
              else
                options.push_back (o);
            if (out.status != Outcome::PASS)
              break;
            if (const char *err = vexl_check_configuration (v))
              {
                invalid (i, std::string ("options between calls: ") + err);
                break;
              }
            break;
          }
        case OP_NEW_VAR:
          {
            int x = op.lits[0];
            if (!m.declared (x))
              {
                invalid (i, "vexl_new_var on " + std::to_string (x) + ", which is not declared");
                break;
              }
            int want = m.max_var () + 1;
            VarID got = vexl_new_var (v, (VarID) x);
            if ((int) got != want)
              {
                fail (i, "newvar", "vexl_new_var (" + std::to_string (x) + ") returned "
                                       + std::to_string (got) + ", want " + std::to_string (want));
                break;
              }
            m.scope_of.resize ((size_t) want + 1, -1);
            int sc = m.scope_of[(size_t) x];
            m.scope_of[(size_t) want] = sc;
            if (sc == -2)
              m.free_vars.push_back (want);
            else
              m.scopes[(size_t) sc].second.push_back (want);
            std::string why = check_prefix (m, v);
            if (!why.empty ())
              fail (i, "prefix", why + " (after vexl_new_var)");
            break;
          }
        case OP_QUERY:
          {
            std::string why = check_prefix (m, v);
            if (!why.empty ())
              fail (i, "prefix", why);
            break;
          }
        case OP_QCIR:
          {
            // Pieces of any size read as the whole circuit; a fault is reported (at its line)
            // and leaves the handle as it was; the translation is the one a sink receives.
            if (!m.scopes.empty () || !m.clauses.empty () || m.max_var () > 0 || m.depth > 0)
              {
                invalid (i, "a circuit into a handle that holds a formula");
                break;
              }
            std::string why = delete_circuit (circuit);
            if (!why.empty ())
              {
                fail (i, "qcir-memory", why);
                break;
              }
            CircuitRead whole = read_circuit (op.circuit, op.circuit.size () + 1);
            circuit = read_circuit (op.circuit, (size_t) op.piece);
            if (circuit.status != whole.status || circuit.error != whole.error)
              fail (i, "qcir-read", "in pieces of " + std::to_string (op.piece) + ": status "
                                        + std::to_string (circuit.status) + " '" + circuit.error
                                        + "', whole: " + std::to_string (whole.status) + " '"
                                        + whole.error + "'");
            else if (circuit.status != (op.fault_line ? -1 : 1)
                     || (op.fault_line && (int) circuit.line != op.fault_line))
              fail (i, "qcir-read", "status " + std::to_string (circuit.status) + " '"
                                        + circuit.error + "', want the fault line "
                                        + std::to_string (op.fault_line));
            else if (circuit.status == -1 && circuit.error.find (": ") + 2 >= circuit.error.size ())
              fail (i, "qcir-read", "a fault without words");
            if (out.status != Outcome::PASS || circuit.status != 1)
              {
                std::string left = delete_circuit (whole);
                if (left.empty () && out.status == Outcome::PASS)
                  left = delete_circuit (circuit);
                if (!left.empty ())
                  fail (i, "qcir-memory", left);
                break;
              }
            Translation want, got;
            vexl_qcir_translate (whole.qcir, translation_sink, &want);
            if (op.via_add)
              vexl_qcir_add (circuit.qcir, v);
            else
              {
                got.forward = v;
                vexl_qcir_translate (circuit.qcir, translation_sink, &got);
              }
            why = delete_circuit (whole);
            if (!why.empty ())
              {
                fail (i, "qcir-memory", why);
                break;
              }
            if (!op.via_add && got.text != want.text)
              {
                fail (i, "qcir-read", "in pieces the translation is\n" + got.text + "whole\n" + want.text);
                break;
              }
            if ((int) vexl_qcir_max_var (circuit.qcir) != want.max_var
                || vexl_qcir_num_clauses (circuit.qcir) != want.clauses.size ())
              {
                fail (i, "qcir-read", "vexl_qcir_max_var " + std::to_string (vexl_qcir_max_var (circuit.qcir))
                                          + ", vexl_qcir_num_clauses "
                                          + std::to_string (vexl_qcir_num_clauses (circuit.qcir))
                                          + "; the translation has " + std::to_string (want.max_var)
                                          + " and " + std::to_string (want.clauses.size ()));
                break;
              }
            for (auto &sc : want.scopes)
              {
                for (int x : sc.second)
                  {
                    if (x >= (int) m.scope_of.size ())
                      m.scope_of.resize ((size_t) x + 1, -1);
                    m.scope_of[(size_t) x] = (int) m.scopes.size ();
                  }
                m.scopes.push_back (sc);
              }
            if (want.max_var >= (int) m.scope_of.size ())
              m.scope_of.resize ((size_t) want.max_var + 1, -1);
            for (auto &c : want.clauses)
              m.clauses.push_back ({ c, 0 });
            // The translation keeps the circuit's answer.
            if (op.want)
              {
                int got_answer = evaluate (m.qdimacs (), {});
                if (got_answer != op.want)
                  {
                    fail (i, "qcir-translation", std::string ("the translation is ") + answer (got_answer)
                                                     + ", the circuit " + answer (op.want) + ":\n"
                                                     + m.qdimacs ());
                    break;
                  }
              }
            why = check_prefix (m, v);
            if (!why.empty ())
              fail (i, "prefix", why + " (after the circuit)");
            break;
          }
        }
      if (late.on && op.kind != OP_SOLVE && out.status == Outcome::PASS)
        {
          // The witness of that solve outlives the call, with the values of that solve.
          late.on = false;
          std::string why = check_witness_values (late.m, v, late.outer, late.assumed, late.got, true);
          if (!why.empty ())
            fail (i, "witness-late", why + " (read after this call)");
        }
    }
  vexl_delete (v);
  std::string left = delete_circuit (circuit);
  if (!left.empty () && out.status == Outcome::PASS)
    fail ((int) seq.ops.size () - 1, "qcir-memory", left);
  return out;
}

// Runs the sequence in a child process; aborts, crashes, hangs and sanitizer reports are
// failures of the category "abort", "crash", "hang" or "exit".
double child_timeout = 60;

Outcome
run_child (const Sequence &seq)
{
  int res[2];
  if (pipe (res) != 0)
    {
      std::perror ("pipe");
      std::exit (2);
    }
  char err_path[] = "/tmp/api_fuzz_stderr_XXXXXX";
  int err_fd = mkstemp (err_path);
  if (err_fd < 0)
    {
      std::perror ("mkstemp");
      std::exit (2);
    }
  std::fflush (stdout);
  std::fflush (stderr);
  *current_op = -1;
  pid_t pid = fork ();
  if (pid == 0)
    {
      close (res[0]);
      dup2 (err_fd, 2);
      close (err_fd);
      alarm ((unsigned) child_timeout);
      Outcome o = execute (seq);
      std::fflush (stdout);
      std::string msg = std::to_string ((int) o.status) + "\n" + std::to_string (o.op) + "\n"
                        + std::to_string (o.solves) + "\n" + std::to_string (o.ignored) + "\n"
                        + std::to_string (o.unknown) + "\n"
                        + o.category + "\n" + o.message;
      if (write (res[1], msg.data (), msg.size ()) < 0)
        std::_Exit (3);
      close (res[1]);
      std::exit (0);
    }
  close (res[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read (res[0], buf, sizeof buf)) > 0)
    text.append (buf, (size_t) n);
  close (res[0]);
  int st;
  waitpid (pid, &st, 0);
  std::string err_text;
  {
    std::ifstream ein (err_path);
    std::string line;
    while (std::getline (ein, line))
      if (line.compare (0, 5, "NOTE:") != 0)
        err_text += line + "\n";
  }
  close (err_fd);
  unlink (err_path);
  Outcome o;
  std::istringstream in (text);
  int status = 0;
  if (in >> status >> o.op >> o.solves >> o.ignored >> o.unknown)
    {
      o.status = (Outcome::Status) status;
      std::string line;
      std::getline (in, line);
      std::getline (in, o.category);
      std::getline (in, o.message, '\0');
    }
  else
    o.status = Outcome::FAIL;
  if (WIFSIGNALED (st) || !WIFEXITED (st) || WEXITSTATUS (st) != 0)
    {
      int sig = WIFSIGNALED (st) ? WTERMSIG (st) : 0;
      o.status = Outcome::FAIL;
      o.op = *current_op;
      o.category = sig == SIGABRT ? "abort" : sig == SIGALRM ? "hang" : sig ? "crash" : "exit";
      std::string last;
      std::istringstream es (err_text);
      std::string line;
      while (std::getline (es, line))
        if (!line.empty () && (last.empty () || line.find ("[VEXL") != std::string::npos
                               || line.find ("ERROR") != std::string::npos))
          last = line;
      o.message = (sig ? "signal " + std::to_string (sig) : "exit status " + std::to_string (WEXITSTATUS (st)))
                  + (last.empty () ? "" : ": " + last);
    }
  return o;
}

/* ------------------------------------------------------------------------------------------
 * Random sequences.
 * ---------------------------------------------------------------------------------------- */

std::vector<std::string>
random_options (Rng &rng)
{
  std::vector<std::string> o;
  bool qdag = rng.chance (50);
  if (qdag || rng.chance (50))
    o.push_back (qdag ? "--dep-man=qdag" : "--dep-man=simple");
  if (rng.chance (40))
    {
      o.push_back ("--preprocess");
      for (const char *t : { "units", "subsume", "equiv", "qbce", "elim", "expand" })
        if (rng.chance (20))
          o.push_back (std::string ("--no-pre-") + t);
      if (rng.chance (50))
        o.push_back ("--pre-witness");
    }
  bool qpup = rng.chance (25);
  if (qpup)
    {
      static const char *kinds[] = { "--qpup-learning", "--qpup-cdcl", "--qpup-sdcl",
                                     "--qpup-stats-only" };
      uint32_t k = rng.below (4);
      o.push_back (kinds[k]);
      if (k < 3 && rng.chance (30))
        o.push_back ("--qpup-skip-res");
    }
  if (!qdag && !qpup && rng.chance (15))
    o.push_back ("--long-dist-res");
  for (const char *f : { "--no-cdcl", "--no-sdcl", "--strong-res-stop", "--bump-vars-once",
                         "--no-pure-literals", "--no-spure-literals", "--no-unit-mtf",
                         "--no-res-mtf", "--no-univ-cache", "--no-exists-cache" })
    if (rng.chance (10))
      o.push_back (f);
  if (rng.chance (20))
    for (const char *f : { "--lclauses-init-size=2", "--lcubes-init-size=2",
                           "--lclauses-resize-value=1", "--lcubes-resize-value=1" })
      o.push_back (f);
  if (rng.chance (20))
    {
      o.push_back ("--irestart-dist-init=1");
      o.push_back ("--orestart-dist-init=2");
      if (rng.chance (50))
        o.push_back ("--no-lin-irestart-inc");
      if (rng.chance (50))
        o.push_back ("--no-lin-orestart-inc");
    }
  if (rng.chance (15))
    {
      static const char *heur[] = { "simple", "sdcl", "qtype", "rand" };
      uint32_t k = rng.below (4);
      o.push_back (std::string ("--dec-heur=") + heur[k]);
      if (k == 3)
        o.push_back ("--seed=" + std::to_string (rng.below (100)));
    }
  if (rng.chance (8))
    o.push_back ("--max-dec=" + std::to_string (1 + rng.below (4)));
  // The second engine: it takes neither QPUP nor long-distance options nor a decision limit
  // (nor frames and assumptions, which its sequences leave out).
  bool long_dist = std::find (o.begin (), o.end (), "--long-dist-res") != o.end ();
  bool max_dec = !o.empty () && o.back ().compare (0, 10, "--max-dec=") == 0;
  if (!qpup && !long_dist && !max_dec && rng.chance (15))
    {
      o.push_back ("--engine=abstraction");
      // Its refinements, each left out now and then.
      static const char *abs_switches[] = { "--abs-no-expand-all", "--abs-no-expand",
                                            "--abs-no-trim", "--abs-no-shrink" };
      for (const char *sw : abs_switches)
        if (rng.chance (20))
          o.push_back (sw);
      if (rng.chance (30))
        o.push_back ("--abs-no-gates");
      if (rng.chance (30))
        o.push_back ("--abs-no-gate-clauses");
      if (rng.chance (30))
        o.push_back ("--abs-inner-guess");
      if (rng.chance (30))
        o.push_back ("--abs-no-aim-drop");
    }
  // Certificates on every drawn set, at a random place among the options.
  const char *cert = rng.chance (15) ? "--cert=aig" : rng.chance (20) ? "--cert=aag" : "--cert";
  o.insert (o.begin () + rng.below ((uint32_t) o.size () + 1), cert);
  return o;
}

bool
uses_abstraction (const std::vector<std::string> &options)
{
  return std::find (options.begin (), options.end (), "--engine=abstraction") != options.end ();
}

// Variables 27, 28, 29 are never declared: clauses over them make them free (existential in
// the outermost block of the library's default scope).
const int FIRST_FREE_VAR = 27;

// A small random circuit (free inputs, quantifier blocks, and/or/xor/ite gates, comments,
// the output before or after the gates) with its answer found by expanding its prefix, or now
// and then one damage whose fault line is known (its answer then unknown).
Op
random_circuit (Rng &rng)
{
  Op op;
  op.kind = OP_QCIR;
  op.piece = 1 + (int) rng.below (64);
  op.via_add = rng.chance (60);
  int ninputs = 2 + (int) rng.below (8);
  bool numeric = rng.chance (25);
  std::vector<std::string> names;
  for (int k = 0; k < ninputs; k++)
    names.push_back (numeric && rng.chance (50) ? std::to_string (k + 1) : "x" + std::to_string (k + 1));
  std::vector<std::string> lines = { rng.chance (30) ? "#QCIR-G14 " + std::to_string (rng.below (99)) : "#QCIR-G14" };
  std::vector<std::pair<int, std::vector<int>>> blocks; // inputs by index; free ones existential
  int nfree = rng.chance (25) ? 1 + (int) rng.below (2) : 0;
  int at = 0;
  auto block_line = [&] (const std::string &kind, const std::vector<int> &vars) {
    std::string l = kind + "(";
    for (size_t k = 0; k < vars.size (); k++)
      l += (k ? ", " : "") + names[(size_t) vars[k]];
    return l + ")";
  };
  if (nfree)
    {
      std::vector<int> vars;
      for (; at < nfree; at++)
        vars.push_back (at);
      blocks.push_back ({ EXISTS, vars });
      lines.push_back (block_line ("free", vars));
    }
  int type = rng.chance (50) ? EXISTS : FORALL;
  while (at < ninputs)
    {
      std::vector<int> vars;
      int n = 1 + (int) rng.below ((uint32_t) (ninputs - at));
      for (int k = 0; k < n; k++)
        vars.push_back (at++);
      blocks.push_back ({ type, vars });
      lines.push_back (block_line (type == FORALL ? "forall" : "exists", vars));
      type = type == EXISTS ? FORALL : EXISTS;
    }
  // Gates over inputs and earlier gates: node k < ninputs is an input, else gate k - ninputs.
  struct Gate
  {
    int kind; // 0 and, 1 or, 2 xor, 3 ite
    std::vector<int> lits; // +-(node + 1)
  };
  std::vector<Gate> gates;
  int ngates = 1 + (int) rng.below (10);
  auto node_name = [&] (int node) {
    return node < ninputs ? names[(size_t) node] : "g" + std::to_string (node - ninputs + 1);
  };
  auto lit_text = [&] (int lit) { return (lit < 0 ? "-" : "") + node_name (std::abs (lit) - 1); };
  std::vector<std::string> gate_lines;
  for (int g = 0; g < ngates; g++)
    {
      Gate gate;
      gate.kind = (int) rng.below (4);
      int arity = gate.kind == 2 ? 2 : gate.kind == 3 ? 3 : (int) rng.below (4) + (rng.chance (90) ? 1 : 0);
      for (int k = 0; k < arity; k++)
        {
          int node = (int) rng.below ((uint32_t) (ninputs + g));
          gate.lits.push_back (rng.chance (50) ? node + 1 : -(node + 1));
        }
      static const char *kinds[] = { "and", "or", "xor", "ite" };
      std::string l = node_name (ninputs + g) + " = " + kinds[gate.kind] + "(";
      for (size_t k = 0; k < gate.lits.size (); k++)
        l += (k ? ", " : "") + lit_text (gate.lits[k]);
      gate_lines.push_back (l + ")");
      gates.push_back (gate);
    }
  int out_node = rng.chance (85) ? ninputs + ngates - 1 : (int) rng.below ((uint32_t) (ninputs + ngates));
  int out_lit = rng.chance (30) ? -(out_node + 1) : out_node + 1;
  std::string out_line = "output(" + lit_text (out_lit) + ")";
  bool out_first = rng.chance (80);
  if (out_first)
    lines.push_back (out_line);
  size_t first_gate = lines.size ();
  for (auto &l : gate_lines)
    {
      if (rng.chance (5))
        lines.push_back ("# a comment");
      lines.push_back (l);
    }
  if (!out_first)
    lines.push_back (out_line);
  // The answer: the prefix expanded, the gates evaluated in order.
  std::vector<int> order;
  std::vector<int> order_type;
  for (auto &b : blocks)
    for (int x : b.second)
      order.push_back (x), order_type.push_back (b.first);
  std::vector<bool> value ((size_t) (ninputs + ngates));
  std::function<bool (size_t)> holds = [&] (size_t k) -> bool {
    if (k == order.size ())
      {
        auto lit = [&] (int l) { return value[(size_t) std::abs (l) - 1] == (l > 0); };
        for (int g = 0; g < ngates; g++)
          {
            const Gate &gate = gates[(size_t) g];
            bool r = gate.kind == 0;
            if (gate.kind == 0)
              for (int l : gate.lits)
                r = r && lit (l);
            else if (gate.kind == 1)
              for (int l : gate.lits)
                r = r || lit (l);
            else if (gate.kind == 2)
              r = lit (gate.lits[0]) != lit (gate.lits[1]);
            else
              r = lit (gate.lits[0]) ? lit (gate.lits[1]) : lit (gate.lits[2]);
            value[(size_t) (ninputs + g)] = r;
          }
        return lit (out_lit);
      }
    bool exists = order_type[k] == EXISTS;
    for (int b = 0; b < 2; b++)
      {
        value[(size_t) order[k]] = b;
        if (holds (k + 1) == exists)
          return exists;
      }
    return !exists;
  };
  op.want = holds (0) ? 10 : 20;
  if (rng.chance (12))
    {
      // One damage: an undefined name, a gate defined twice or read before its definition,
      // an input quantified twice.
      op.want = 0;
      uint32_t d = rng.below (4);
      size_t g = first_gate + (size_t) rng.below ((uint32_t) ngates);
      while (lines[g][0] == '#' || lines[g].compare (0, 7, "output(") == 0)
        g++;
      size_t paren = lines[g].find ('(');
      std::string sep = lines[g][paren + 1] == ')' ? "" : ", ";
      if (d == 0)
        lines[g].insert (paren + 1, (rng.chance (50) ? "G" : "-u_1") + sep);
      else if (d == 1)
        {
          // The last line that is a gate: the line after it defines that gate again.
          size_t last = lines.size () - 1;
          while (lines[last][0] == '#' || lines[last].compare (0, 7, "output(") == 0)
            last--;
          g = last + 1;
          lines.insert (lines.begin () + (long) g, lines[last].substr (0, lines[last].find (' ')) + " = or()");
        }
      else if (d == 2)
        lines[g].insert (paren + 1, "-g" + std::to_string (ngates + 1) + sep);
      else
        {
          // Blocks end right before the output or the first gate.
          g = out_first ? first_gate - 1 : first_gate;
          lines.insert (lines.begin () + (long) g, "exists(" + names[(size_t) rng.below ((uint32_t) ninputs)] + ")");
        }
      if (d == 2)
        lines.insert (lines.begin () + (long) lines.size () - (out_first ? 0 : 1),
                      "g" + std::to_string (ngates + 1) + " = and()");
      op.fault_line = (int) g + 1;
    }
  for (auto &l : lines)
    op.circuit += l + "\n";
  return op;
}

Sequence
random_sequence (uint64_t seed)
{
  Rng rng{ seed * 0x2545F4914F6CDD1DULL + 0x1234567ULL };
  Sequence seq;
  seq.name = "seed-" + std::to_string (seed);
  seq.random = true;
  seq.options = random_options (rng);
  Model gm; // the prefix so far, for the choice of variables
  auto declare = [&] (const Op &op) {
    for (int x : op.lits)
      {
        if (x >= (int) gm.scope_of.size ())
          gm.scope_of.resize ((size_t) x + 1, -1);
        gm.scope_of[(size_t) x] = (int) gm.scopes.size ();
      }
    gm.scopes.push_back ({ op.qtype, op.lits });
    seq.ops.push_back (op);
  };
  // Half of the formulas small, the others large enough for decisions and learning (and now
  // and then for a cut solve: the terminate callback is asked every 64 decisions).
  uint32_t size = rng.below (100);
  bool large = size >= 50; // clauses of 3 or 4 literals, enough to need decisions
  int nvars = size < 50 ? 2 + (int) rng.below (9) : size < 90 ? 10 + (int) rng.below (9)
                                                              : 20 + (int) rng.below (6);
  int nblocks = 1 + (int) rng.below (4);
  int type = rng.chance (50) ? EXISTS : FORALL;
  bool use_free = rng.chance (15);
  int next_var = 1;
  // Now and then the formula starts as a circuit (drawn by a generator of its own, so that the
  // other sequences stay those of their seed); after a damaged one the prefix is declared.
  Rng circuit_rng{ seed * 0x9E3779B97F4A7C15ULL + 0x51C1ULL };
  if (circuit_rng.chance (15))
    {
      Op op = random_circuit (circuit_rng);
      seq.ops.push_back (op);
      CircuitRead r = read_circuit (op.circuit, op.circuit.size () + 1);
      if (r.status == 1)
        {
          Translation t;
          vexl_qcir_translate (r.qcir, translation_sink, &t);
          for (auto &sc : t.scopes)
            {
              for (int x : sc.second)
                {
                  if (x >= (int) gm.scope_of.size ())
                    gm.scope_of.resize ((size_t) x + 1, -1);
                  gm.scope_of[(size_t) x] = (int) gm.scopes.size ();
                }
              gm.scopes.push_back (sc);
            }
          if (t.max_var >= (int) gm.scope_of.size ())
            gm.scope_of.resize ((size_t) t.max_var + 1, -1);
          next_var = t.max_var + 1;
          nblocks = 0;
          use_free = false;
          large = false;
        }
      delete_circuit (r);
    }
  for (int b = 0; b < nblocks; b++)
    {
      Op op;
      op.kind = OP_SCOPE;
      op.qtype = type;
      int left = nvars - next_var + 1;
      int n = b == nblocks - 1 ? left : std::min (left, (int) rng.below ((uint32_t) left + 2));
      if (b == 0 && n == 0)
        n = 1;
      for (int k = 0; k < n; k++)
        op.lits.push_back (next_var++);
      declare (op);
      // Now and then two scopes of one type follow each other.
      if (!rng.chance (10))
        type = type == EXISTS ? FORALL : EXISTS;
    }
  std::set<int> pending; // assumed since the last solve
  auto qtype_of = [&] (int x) {
    int s = gm.scope_of[(size_t) x];
    return s < 0 ? EXISTS : gm.scopes[(size_t) s].first;
  };
  auto random_clause = [&] () {
    std::vector<int> vars;
    for (int x = 1; x <= gm.max_var (); x++)
      if (gm.declared (x))
        vars.push_back (x);
    Op op;
    op.kind = OP_CLAUSE;
    uint32_t r = rng.below (100);
    int len = large ? 3 + (int) (r % 2) : r < 8 ? 1 : r < 38 ? 2 : r < 85 ? 3 : 4;
    if (rng.chance (1))
      len = 0;
    std::set<int> used;
    for (int k = 0; k < len; k++)
      {
        int x = vars[rng.below ((uint32_t) vars.size ())];
        // A new free variable may change the outermost block, not while assumptions wait.
        if (use_free && rng.chance (8))
          {
            int f = FIRST_FREE_VAR + (int) rng.below (3);
            if (pending.empty () || gm.declared (f))
              x = f;
          }
        if (used.count (x) && !rng.chance (10))
          continue;
        used.insert (x);
        op.lits.push_back (rng.chance (50) ? x : -x);
      }
    // Mostly with an existential literal (a clause of universal ones only is false).
    bool has_e = false;
    for (int l : op.lits)
      has_e = has_e || !gm.declared (std::abs (l)) || qtype_of (std::abs (l)) == EXISTS;
    if (!has_e && !op.lits.empty () && rng.chance (80))
      for (int x : vars)
        if (qtype_of (x) == EXISTS && !used.count (x))
          {
            op.lits.push_back (rng.chance (50) ? x : -x);
            break;
          }
    if (rng.chance (3) && !op.lits.empty ())
      op.lits.push_back (-op.lits[0]);
    for (int l : op.lits)
      if (!gm.declared (std::abs (l)))
        {
          if (std::abs (l) >= (int) gm.scope_of.size ())
            gm.scope_of.resize ((size_t) std::abs (l) + 1, -1);
          gm.scope_of[(size_t) std::abs (l)] = -2;
          gm.free_vars.push_back (std::abs (l));
        }
    seq.ops.push_back (op);
  };
  int init = large ? 3 * nvars / 2 + (int) rng.below ((uint32_t) nvars)
                   : (int) rng.below ((uint32_t) (2 * nvars));
  if (nblocks == 0)
    init = (int) rng.below (3);
  for (int k = 0; k < init; k++)
    random_clause ();
  int steps = 8 + (int) rng.below (40);
  uint32_t depth = 0;
  bool abstraction = uses_abstraction (seq.options);
  // What the options between calls may not break: the abstraction engine refuses QPUP,
  // long-distance learning and decision limits, long-distance learning needs the prefix-order
  // manager and refuses QPUP learning.
  auto given = [&] (const std::string &prefix) {
    for (auto &o : seq.options)
      if (o.compare (0, prefix.size (), prefix) == 0)
        return true;
    for (auto &op : seq.ops)
      if (op.kind == OP_CONFIGURE)
        for (auto &o : op.options)
          if (o.compare (0, prefix.size (), prefix) == 0)
            return true;
    return false;
  };
  bool qdag = false;
  for (auto &o : seq.options)
    if (o.compare (0, 10, "--dep-man=") == 0)
      qdag = o == "--dep-man=qdag";
  auto random_configure = [&] () {
    Op op;
    op.kind = OP_CONFIGURE;
    bool qpup = given ("--qpup-"), long_dist = given ("--long-dist-res"), max_dec = given ("--max-dec=");
    uint32_t r = rng.below (100);
    if (r < 35)
      {
        // An engine switch (to the abstraction engine only without frames and assumptions).
        bool to_abstraction = !abstraction && depth == 0 && pending.empty () && !qpup && !long_dist
                              && !max_dec;
        if (!abstraction && !to_abstraction)
          return;
        abstraction = !abstraction;
        op.options.push_back (abstraction ? "--engine=abstraction" : "--engine=qcdcl");
      }
    else if (r < 60)
      {
        if (!qdag && long_dist)
          return;
        qdag = !qdag;
        op.options.push_back (qdag ? "--dep-man=qdag" : "--dep-man=simple");
      }
    else if (r < 66)
      op.options.push_back ("--preprocess");
    else if (r < 72)
      op.options.push_back (std::string ("--dec-heur=") + (rng.chance (50) ? "rand" : "qtype"));
    else if (r < 78)
      op.options.push_back (rng.chance (50) ? "--no-cdcl" : "--no-sdcl");
    else if (r < 82)
      {
        if (abstraction)
          return;
        op.options.push_back ("--max-dec=" + std::to_string (1 + rng.below (4)));
      }
    else if (r < 86)
      {
        if (abstraction || long_dist || given ("--qpup-stats-only"))
          return;
        op.options.push_back ("--qpup-learning");
      }
    else if (r < 90)
      {
        if (abstraction || qdag || qpup)
          return;
        op.options.push_back ("--long-dist-res");
      }
    else if (r < 95)
      {
        op.options.push_back ("--irestart-dist-init=1");
        op.options.push_back ("--lclauses-init-size=2");
      }
    else
      op.options.push_back (rng.chance (50) ? "--no-pure-literals" : "--seed=" + std::to_string (rng.below (9)));
    seq.ops.push_back (op);
  };
  for (int k = 0; k < steps; k++)
    {
      // Options between calls, new variables in declared blocks, the prefix queries.
      uint32_t extra = rng.below (100);
      if (extra < 8)
        {
          random_configure ();
          continue;
        }
      if (extra < 13)
        {
          if (gm.max_var () >= 40)
            continue;
          std::vector<int> vars;
          for (int x = 1; x <= gm.max_var (); x++)
            if (gm.declared (x))
              vars.push_back (x);
          if (vars.empty ())
            continue;
          Op op;
          op.kind = OP_NEW_VAR;
          int x = vars[rng.below ((uint32_t) vars.size ())];
          op.lits.push_back (x);
          int id = gm.max_var () + 1;
          gm.scope_of.resize ((size_t) id + 1, -1);
          int sc = gm.scope_of[(size_t) x];
          gm.scope_of[(size_t) id] = sc;
          if (sc == -2)
            gm.free_vars.push_back (id);
          else
            gm.scopes[(size_t) sc].second.push_back (id);
          next_var = std::max (next_var, id + 1);
          seq.ops.push_back (op);
          continue;
        }
      if (extra < 15)
        {
          Op op;
          op.kind = OP_QUERY;
          seq.ops.push_back (op);
          continue;
        }
      uint32_t r = rng.below (100);
      Op op;
      // The abstraction engine refuses frames and assumptions: its sequences have none.
      if (abstraction && r >= 36 && r < 68)
        continue;
      if (r < 36)
        {
          random_clause ();
          continue;
        }
      else if (r < 46)
        {
          op.kind = OP_PUSH;
          depth++;
        }
      else if (r < 55)
        {
          if (depth == 0)
            continue;
          op.kind = OP_POP;
          depth--;
        }
      else if (r < 68)
        {
          std::vector<int> outer = gm.outer ().second;
          if (outer.empty ())
            continue;
          op.kind = OP_ASSUME;
          int n = 1 + (int) rng.below (3);
          for (int j = 0; j < n; j++)
            {
              int x = outer[rng.below ((uint32_t) outer.size ())];
              if (pending.count (x))
                continue;
              pending.insert (x);
              op.lits.push_back (rng.chance (50) ? x : -x);
            }
          if (op.lits.empty ())
            continue;
        }
      else if (r < 72)
        {
          if (!pending.empty ())
            continue;
          op.kind = OP_RESET;
        }
      else if (r < 74)
        op.kind = rng.chance (50) ? OP_PRINT : OP_DEPS;
      else if (r < 76)
        {
          if (next_var + 3 > FIRST_FREE_VAR || !pending.empty ())
            continue;
          op.kind = OP_SCOPE;
          op.qtype = rng.chance (50) ? EXISTS : FORALL;
          int n = 1 + (int) rng.below (3);
          for (int j = 0; j < n; j++)
            op.lits.push_back (next_var++);
          declare (op);
          continue;
        }
      else
        {
          op.kind = OP_SOLVE;
          if (rng.chance (large ? 40 : 10))
            op.cut = (int) rng.below (3);
          // Every fourth solve leaves its witness to be read after the next call (drawn without
          // the generator, so that the sequences stay those of the seed).
          op.late = seq.ops.size () % 4 == 1;
          pending.clear ();
        }
      seq.ops.push_back (op);
    }
  Op last;
  last.kind = OP_SOLVE;
  seq.ops.push_back (last);
  return seq;
}

/* ------------------------------------------------------------------------------------------
 * Shrinking.
 * ---------------------------------------------------------------------------------------- */

bool
same_failure (const Outcome &a, const Outcome &b)
{
  return a.status == Outcome::FAIL && a.category == b.category;
}

Sequence
shrink (const Sequence &seq, const Outcome &first, double seconds)
{
  auto start = std::chrono::steady_clock::now ();
  auto out_of_time = [&] () {
    return std::chrono::duration<double> (std::chrono::steady_clock::now () - start).count ()
           > seconds;
  };
  Sequence cur = seq;
  // Calls after the failing one play no part.
  if (first.op >= 0 && first.op + 1 < (int) cur.ops.size ())
    cur.ops.resize ((size_t) first.op + 1);
  bool changed = true;
  while (changed && !out_of_time ())
    {
      changed = false;
      for (int i = (int) cur.ops.size () - 1; i >= 0 && !out_of_time (); i--)
        {
          Sequence t = cur;
          t.ops.erase (t.ops.begin () + i);
          Outcome o = run_child (t);
          if (same_failure (o, first))
            {
              if (o.op >= 0 && o.op + 1 < (int) t.ops.size ())
                t.ops.resize ((size_t) o.op + 1);
              cur = t;
              changed = true;
              i = std::min (i, (int) cur.ops.size ());
            }
        }
      for (int i = (int) cur.options.size () - 1; i >= 0 && !out_of_time (); i--)
        {
          Sequence t = cur;
          t.options.erase (t.options.begin () + i);
          if (same_failure (run_child (t), first))
            cur = t, changed = true;
        }
      for (size_t i = 0; i < cur.ops.size () && !out_of_time (); i++)
        for (int j = (int) cur.ops[i].lits.size () - 1; j >= 0 && !out_of_time (); j--)
          {
            Sequence t = cur;
            t.ops[i].lits.erase (t.ops[i].lits.begin () + j);
            if (t.ops[i].kind == OP_ASSUME && t.ops[i].lits.empty ())
              continue;
            if (same_failure (run_child (t), first))
              cur = t, changed = true;
          }
    }
  return cur;
}

struct Args
{
  uint64_t seed = 1, count = 200;
  double budget = 1e18;
  std::string cases, out = "api_fuzz_failures.txt", replay;
};

void
report (const Sequence &seq, const Outcome &o, const Args &a, bool write_out)
{
  std::string call = o.op >= 0 && o.op < (int) seq.ops.size () ? op_text (seq.ops[(size_t) o.op]) : "options";
  std::cout << "FAIL " << seq.name << " [" << o.category << "] at call " << o.op << " (" << call
            << "): " << o.message << "\n";
  if (!write_out)
    return;
  // The first failures are shrunk (a minute at most each: 3 of them in the default run, 20
  // in a long one), later ones written as they are.
  static int shrunk = 0;
  Sequence s = seq;
  Outcome so = o;
  if (shrunk++ < (std::getenv ("QBF_LONG") ? 20 : 3))
    {
      s = shrink (seq, o, 60);
      so = run_child (s);
      s.name = seq.name + "-shrunk";
    }
  std::string text = "# " + so.category + " at call " + std::to_string (so.op) + ": " + so.message + "\n";
  for (size_t p = 0; (p = text.find ('\n', p)) != std::string::npos && p + 1 < text.size (); p += 2)
    text.insert (p + 1, "# ");
  text += sequence_text (s);
  std::cout << text << c_reproducer (s) << std::flush;
  std::ofstream f (a.out, std::ios::app);
  f << text << "\n";
}

} // namespace

int
main (int argc, char **argv)
{
  Args a;
  for (int i = 1; i < argc; i++)
    {
      std::string s = argv[i];
      auto value = [&] () -> std::string {
        if (i + 1 >= argc)
          {
            std::cerr << "missing value for " << s << "\n";
            std::exit (2);
          }
        return argv[++i];
      };
      if (s == "--eval")
        eval_path = value ();
      else if (s == "--seed")
        a.seed = std::stoull (value ());
      else if (s == "--count")
        a.count = std::stoull (value ());
      else if (s == "--budget")
        a.budget = std::stod (value ());
      else if (s == "--cases")
        a.cases = value ();
      else if (s == "--out")
        a.out = value ();
      else if (s == "--replay")
        a.replay = value ();
      else if (s == "--show")
        show_ops = true;
      else if (s == "--known")
        {
          std::istringstream names (value ());
          std::string n;
          while (std::getline (names, n, ','))
            known_faults.insert (n);
        }
      else if (s == "--ignore")
        {
          std::istringstream cats (value ());
          std::string c;
          while (std::getline (cats, c, ','))
            ignored_categories.insert (c);
        }
      else
        {
          std::cerr << "unknown argument " << s << "\n";
          return 2;
        }
    }
  if (eval_path.empty ())
    {
      std::cerr << "usage: api_fuzz --eval EVAL [--seed S] [--count N] [--budget SEC] "
                   "[--cases FILE] [--out FILE] [--replay FILE] [--show] [--ignore CATEGORY,...] "
                   "[--known FAULT,...]\n";
      return 2;
    }
  if (const char *l = std::getenv ("QBF_LONG"))
    {
      a.count = std::stoull (l);
      a.budget = 1e18;
    }
  current_op = static_cast<int *> (mmap (nullptr, sizeof (int), PROT_READ | PROT_WRITE,
                                         MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  auto start = std::chrono::steady_clock::now ();
  uint64_t failures = 0, xfails = 0, sequences = 0, solves = 0, invalid = 0, ignored = 0;
  uint64_t unknown = 0;
  std::set<std::string> option_sets;
  auto run_cases = [&] (const std::string &path) {
    for (auto &c : read_cases (path))
      {
        Outcome o = run_child (c);
        sequences++;
        solves += (uint64_t) o.solves;
        if (o.status == Outcome::INVALID)
          {
            std::cout << "INVALID case " << c.name << ": " << o.message << "\n";
            failures++;
          }
        else if (!c.xfail.empty ())
          {
            if (o.status == Outcome::FAIL)
              {
                xfails++;
                std::cout << "XFAIL " << c.name << " [" << o.category << "]: " << o.message
                          << " (known: " << c.xfail << ")\n";
              }
            else
              std::cout << "XPASS " << c.name << ": passes now, its xfail mark can go\n";
          }
        else if (o.status == Outcome::FAIL)
          {
            failures++;
            report (c, o, a, false);
          }
      }
  };
  if (!a.replay.empty ())
    {
      run_cases (a.replay);
      std::cout << sequences << " cases, " << failures << " failed, " << xfails
                << " known failures\n";
      return failures ? 1 : 0;
    }
  if (!a.cases.empty ())
    run_cases (a.cases);
  uint64_t cases_done = sequences;
  for (uint64_t k = 0; k < a.count; k++)
    {
      double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now () - start).count ();
      if (elapsed > a.budget)
        break;
      Sequence seq = random_sequence (a.seed + k);
      Outcome o = run_child (seq);
      sequences++;
      solves += (uint64_t) o.solves;
      ignored += o.ignored ? 1 : 0;
      unknown += (uint64_t) o.unknown;
      if (o.status == Outcome::INVALID)
        {
          if (invalid++ < 3)
            std::cout << "refused " << seq.name << ": " << o.message << "\n";
          continue;
        }
      std::string opts;
      for (auto &x : seq.options)
        opts += x + " ";
      option_sets.insert (opts);
      if (o.status == Outcome::FAIL)
        {
          failures++;
          report (seq, o, a, true);
        }
    }
  std::cout << cases_done << " regression cases (" << xfails << " known failures), "
            << sequences - cases_done << " random sequences (" << invalid
            << " refused: options or calls the interface does not allow), " << option_sets.size ()
            << " option sets, " << solves << " solves (" << unknown << " stopped early), "
            << failures << " failed";
  if (!ignored_categories.empty ())
    std::cout << " (" << ignored << " sequences went on after failures of ignored categories)";
  std::cout << "\n";
  return failures ? 1 : 0;
}
