// Repeated solves on one handle against the evaluator: formulas from qbf_gen, then sequences of
// calls that change the formula between solves; every answer must be qbf_eval's answer for
// the formula current at that call.
//
//   incremental_check --gen GEN --eval EVAL --seed S --count N [--budget SEC]
//                     [--mode reset|frames] [--options "OPT ..."]
//
// Mode "reset": solve, vexl_reset, add clauses, solve again (clauses over variables that occur
// already, so that the prefix stays the formula's). Mode "frames": pushes, pops, clauses added
// to the open frame or permanently, and assumptions on the outermost block; after an answer
// that rests on assumptions, the assumptions vexl_failed names are solved again alone (by
// the library and by the evaluator) and must give the same answer. QBF_LONG=N runs N sequences
// without the budget. Exit status 1 on any wrong answer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../tools/qdimacs_formula.h"
#include "test_rng.h"
#include "vexl.h"

namespace
{

using Rng = TestRng;

// INCREMENTAL_SHOW_OPS=1 writes every call to standard output.
bool show_ops = std::getenv ("INCREMENTAL_SHOW_OPS") != nullptr;

struct Clause
{
  std::vector<int> lits;
  uint32_t frame; // 0 = permanent
};

struct Args
{
  std::string gen, eval, mode = "frames", options;
  uint64_t seed = 1, count = 100;
  double budget = 1e18;
};

std::string
run_capture (const std::string &cmd, int *status)
{
  FILE *p = popen (cmd.c_str (), "r");
  if (!p)
    {
      std::perror ("popen");
      std::exit (2);
    }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread (buf, 1, sizeof buf, p)) > 0)
    out.append (buf, n);
  int st = pclose (p);
  *status = WIFEXITED (st) ? WEXITSTATUS (st) : -1;
  return out;
}

// The model of the formula the handle holds: the generated prefix and the current clauses.
struct Model
{
  qbf_tools::Formula prefix;
  std::vector<Clause> clauses;
  std::string tmp_path;

  // Blocks in prefix order: (type, variables).
  std::vector<std::pair<int, std::vector<int>>>
  blocks () const
  {
    std::vector<std::pair<int, std::vector<int>>> out;
    int max_level = 0;
    for (int v = 1; v <= prefix.num_vars; v++)
      max_level = std::max (max_level, prefix.level[v]);
    for (int l = 0; l <= max_level; l++)
      {
        std::vector<int> vars;
        int type = l % 2 ? qbf_tools::FORALL : qbf_tools::EXISTS;
        for (int v = 1; v <= prefix.num_vars; v++)
          if (prefix.level[v] == l)
            vars.push_back (v);
        if (!vars.empty ())
          out.push_back ({ type, vars });
      }
    return out;
  }

  // qbf_eval's answer (10 or 20) for the current clauses with the literals fixed.
  int
  evaluate (const Args &a, const std::vector<int> &fixed) const
  {
    {
      std::ofstream out (tmp_path);
      out << "p cnf " << prefix.num_vars << " " << clauses.size () << "\n";
      for (auto &b : blocks ())
        {
          out << (b.first == qbf_tools::FORALL ? "a" : "e");
          for (int v : b.second)
            out << " " << v;
          out << " 0\n";
        }
      for (auto &c : clauses)
        {
          for (int l : c.lits)
            out << l << " ";
          out << "0\n";
        }
    }
    std::string cmd = a.eval;
    if (!fixed.empty ())
      {
        cmd += " --fix \"";
        for (int l : fixed)
          cmd += std::to_string (l) + " ";
        cmd += "\"";
      }
    int st;
    run_capture (cmd + " " + tmp_path, &st);
    if (st != 10 && st != 20)
      {
        std::cerr << "evaluator failed with status " << st << "\n";
        std::exit (2);
      }
    return st;
  }

  // Variables that occur in a clause the library keeps: tautologies are dropped, and universal
  // literals quantified inside every existential one of their clause are reduced away.
  std::set<int>
  occurring () const
  {
    std::set<int> out;
    for (auto &c : clauses)
      {
        if (qbf_tools::is_tautology (c.lits))
          continue;
        int inner_exist = -1;
        for (int l : c.lits)
          if (prefix.qtype[std::abs (l)] == qbf_tools::EXISTS)
            inner_exist = std::max (inner_exist, prefix.level[std::abs (l)]);
        for (int l : c.lits)
          if (prefix.qtype[std::abs (l)] == qbf_tools::EXISTS
              || prefix.level[std::abs (l)] < inner_exist)
            out.insert (std::abs (l));
      }
    return out;
  }

  std::string
  describe () const
  {
    std::ostringstream os;
    for (auto &b : blocks ())
      {
        os << (b.first == qbf_tools::FORALL ? "a" : "e");
        for (int v : b.second)
          os << " " << v;
        os << " 0 ";
      }
    for (auto &c : clauses)
      {
        os << "[f" << c.frame << "]";
        for (int l : c.lits)
          os << " " << l;
        os << " 0 ";
      }
    return os.str ();
  }
};

Vexl *
make_solver (const Args &a, const Model &m)
{
  if (show_ops)
    std::printf ("new %s\n", m.describe ().c_str ());
  Vexl *v = vexl_create ();
  std::istringstream opts (a.options);
  std::string o;
  while (opts >> o)
    if (const char *err = vexl_configure (v, o.c_str ()))
      {
        std::cerr << "option " << o << ": " << err << "\n";
        std::exit (2);
      }
  for (auto &b : m.blocks ())
    {
      vexl_new_scope (v, b.first == qbf_tools::FORALL ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS);
      for (int x : b.second)
        vexl_add (v, x);
      vexl_add (v, 0);
    }
  return v;
}

void
add_clause (Vexl *v, Model &m, const std::vector<int> &lits, uint32_t frame)
{
  if (show_ops)
    {
      std::printf ("add");
      for (int l : lits)
        std::printf (" %d", l);
      std::printf ("\n");
    }
  for (int l : lits)
    vexl_add (v, l);
  vexl_add (v, 0);
  m.clauses.push_back ({ lits, frame });
}

// A random clause of 1 to 4 literals over the prefix, mostly with an existential literal.
std::vector<int>
random_clause (Rng &rng, const Model &m)
{
  int n = m.prefix.num_vars;
  std::vector<int> lits;
  uint32_t len = 1 + rng.below (4);
  for (uint32_t i = 0; i < len; i++)
    {
      int x = 1 + (int) rng.below ((uint32_t) n);
      lits.push_back (rng.chance (50) ? x : -x);
    }
  return lits;
}

struct Failure
{
  uint64_t seed;
  int call;
  std::string what;
};

// The sequence and call under way, written out when the library aborts.
uint64_t current_seed;
int current_call;
int saved_stderr = -1;

void
on_abort (int)
{
  if (saved_stderr >= 0)
    dup2 (saved_stderr, 2);
  std::printf ("ABORT in seed %llu call %d\n", (unsigned long long) current_seed, current_call);
  std::fflush (stdout);
  signal (SIGABRT, SIG_DFL);
  std::abort ();
}

// Solves with the library's notes on standard error discarded (an abort restores it first).
int
quiet_sat (Vexl *v, int call)
{
  current_call = call;
  std::fflush (stderr);
  saved_stderr = dup (2);
  int null_fd = open ("/dev/null", O_WRONLY);
  dup2 (null_fd, 2);
  close (null_fd);
  int r = vexl_sat (v);
  std::fflush (stderr);
  dup2 (saved_stderr, 2);
  close (saved_stderr);
  saved_stderr = -1;
  return r;
}

const char *
answer (int r)
{
  return r == 10 ? "SAT" : r == 20 ? "UNSAT" : "UNKNOWN";
}

// One sequence of solve / reset / add / solve. Returns the number of calls checked.
int
run_reset_sequence (const Args &a, uint64_t seed, const qbf_tools::Formula &f,
                    std::vector<Failure> &fails)
{
  Rng rng{ seed * 7919 + 11 };
  Model m;
  m.prefix = f;
  m.tmp_path = "/tmp/incremental_check_" + std::to_string (getpid ()) + ".qdimacs";
  Vexl *v = make_solver (a, m);
  size_t base = f.clauses.size () / 2 + 1;
  if (base > f.clauses.size ())
    base = f.clauses.size ();
  for (size_t i = 0; i < base; i++)
    add_clause (v, m, f.clauses[i], 0);
  std::vector<std::vector<int>> pool (f.clauses.begin () + (long) base, f.clauses.end ());
  int calls = 20 + (int) rng.below (81);
  int checked = 0;
  for (int call = 0; call < calls; call++)
    {
      int got = quiet_sat (v, call);
      int want = m.evaluate (a, {});
      checked++;
      if (got != want)
        {
          fails.push_back ({ seed, call, std::string ("got ") + answer (got) + ", want "
                                             + answer (want) + " for " + m.describe () });
          break;
        }
      vexl_reset (v);
      // Clauses over variables that occur already (a variable without occurrences leaves
      // the prefix at the solve's clean-up).
      std::set<int> live = m.occurring ();
      uint32_t adds = 1 + rng.below (2);
      for (uint32_t k = 0; k < adds; k++)
        {
          std::vector<int> lits;
          if (!pool.empty () && rng.chance (50))
            {
              size_t i = rng.below ((uint32_t) pool.size ());
              lits = pool[i];
              pool.erase (pool.begin () + (long) i);
            }
          else
            lits = random_clause (rng, m);
          bool ok = true;
          for (int l : lits)
            ok = ok && live.count (std::abs (l));
          if (ok)
            add_clause (v, m, lits, 0);
        }
    }
  vexl_delete (v);
  std::remove (m.tmp_path.c_str ());
  return checked;
}

// One sequence of pushes, pops, clause additions and assumptions, 20 to 100 solves. Returns
// the number of calls checked.
int
run_frames_sequence (const Args &a, uint64_t seed, const qbf_tools::Formula &f,
                     std::vector<Failure> &fails)
{
  Rng rng{ seed * 104729 + 7 };
  Model m;
  m.prefix = f;
  m.tmp_path = "/tmp/incremental_check_" + std::to_string (getpid ()) + ".qdimacs";
  Vexl *v = make_solver (a, m);
  // A first push and pop: from here on the declared prefix stays as it is, also for variables
  // that occur in no clause yet.
  if (vexl_push (v) != 1 || vexl_pop (v) != 0)
    fails.push_back ({ seed, 0, "frame numbers of the first push and pop" });
  size_t base = f.clauses.size () / 2;
  for (size_t i = 0; i < base; i++)
    add_clause (v, m, f.clauses[i], 0);
  std::vector<std::vector<int>> pool (f.clauses.begin () + (long) base, f.clauses.end ());
  std::vector<int> outer = m.blocks ().front ().second;
  bool outer_exists = m.blocks ().front ().first == qbf_tools::EXISTS;
  uint32_t depth = 0;
  int calls = 20 + (int) rng.below (81);
  int checked = 0;
  bool failed_here = false;
  auto fail = [&] (int call, const std::string &what) {
    fails.push_back ({ seed, call, what + " for " + m.describe () });
    failed_here = true;
  };
  for (int call = 0; call < calls && !failed_here; call++)
    {
      if (depth < 4 && rng.chance (30))
        {
          uint32_t got = vexl_push (v);
          if (show_ops)
            std::printf ("push\n");
          if (got != ++depth)
            fail (call, "push returned " + std::to_string (got));
        }
      if (depth > 0 && rng.chance (25))
        {
          uint32_t got = vexl_pop (v);
          if (show_ops)
            std::printf ("pop\n");
          std::vector<Clause> kept;
          for (auto &c : m.clauses)
            if (c.frame < depth)
              kept.push_back (c);
          m.clauses = kept;
          if (got != --depth)
            fail (call, "pop returned " + std::to_string (got));
        }
      uint32_t adds = rng.below (3);
      for (uint32_t k = 0; k < adds; k++)
        {
          if (!pool.empty () && rng.chance (50))
            {
              size_t i = rng.below ((uint32_t) pool.size ());
              add_clause (v, m, pool[i], depth);
              if (rng.chance (50))
                pool.erase (pool.begin () + (long) i);
            }
          else
            add_clause (v, m, random_clause (rng, m), depth);
        }
      std::vector<int> assumed;
      if (rng.chance (60))
        {
          std::vector<int> vars = outer;
          uint32_t n = 1 + rng.below (3);
          for (uint32_t k = 0; k < n && !vars.empty (); k++)
            {
              size_t i = rng.below ((uint32_t) vars.size ());
              int lit = rng.chance (50) ? vars[i] : -vars[i];
              vars.erase (vars.begin () + (long) i);
              vexl_assume (v, lit);
              if (show_ops)
                std::printf ("assume %d\n", lit);
              assumed.push_back (lit);
            }
        }
      int got = quiet_sat (v, call);
      if (show_ops)
        std::printf ("sat -> %d\n", got);
      int want = m.evaluate (a, assumed);
      checked++;
      std::string assumed_text;
      for (int l : assumed)
        assumed_text += " " + std::to_string (l);
      if (got != want)
        {
          fail (call, std::string ("got ") + answer (got) + ", want " + answer (want)
                          + " assuming" + assumed_text);
          break;
        }
      bool refuted = outer_exists ? got == 20 : got == 10;
      if (assumed.empty () || !refuted)
        continue;
      // The failed assumptions alone give the same answer, for the evaluator and the library.
      std::vector<int> failed;
      for (int l : assumed)
        if (vexl_failed (v, l))
          failed.push_back (l);
      std::string failed_text;
      for (int l : failed)
        failed_text += " " + std::to_string (l);
      if (m.evaluate (a, failed) != got)
        {
          fail (call, "failed assumptions" + failed_text + " of" + assumed_text
                          + " do not give " + answer (got));
          break;
        }
      for (int l : failed)
        vexl_assume (v, l);
      int again = quiet_sat (v, call);
      checked++;
      if (again != got)
        fail (call, std::string ("solving again with the failed assumptions") + failed_text
                        + " gave " + answer (again));
    }
  vexl_delete (v);
  std::remove (m.tmp_path.c_str ());
  return checked;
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
      if (s == "--gen")
        a.gen = value ();
      else if (s == "--eval")
        a.eval = value ();
      else if (s == "--seed")
        a.seed = std::stoull (value ());
      else if (s == "--count")
        a.count = std::stoull (value ());
      else if (s == "--budget")
        a.budget = std::stod (value ());
      else if (s == "--mode")
        a.mode = value ();
      else if (s == "--options")
        a.options = value ();
      else
        {
          std::cerr << "unknown argument " << s << "\n";
          return 2;
        }
    }
  if (const char *l = std::getenv ("QBF_LONG"))
    {
      a.count = std::stoull (l);
      a.budget = 1e18;
    }
  signal (SIGABRT, on_abort);
  auto start = std::chrono::steady_clock::now ();
  std::vector<Failure> fails;
  uint64_t done = 0, calls = 0;
  for (uint64_t k = 0; k < a.count; k++)
    {
      double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now () - start).count ();
      if (elapsed > a.budget)
        break;
      uint64_t seed = a.seed + k;
      current_seed = seed;
      int st;
      std::string text = run_capture (a.gen + " --seed " + std::to_string (seed)
                                          + " --model random --max-vars 14",
                                      &st);
      std::istringstream in (text);
      qbf_tools::Formula f;
      std::string err;
      if (st != 0 || !qbf_tools::read_qdimacs (in, f, err))
        {
          std::cerr << "generator output for seed " << seed << " unreadable: " << err << "\n";
          return 2;
        }
      if (a.mode == "reset")
        calls += (uint64_t) run_reset_sequence (a, seed, f, fails);
      else if (a.mode == "frames")
        calls += (uint64_t) run_frames_sequence (a, seed, f, fails);
      else
        {
          std::cerr << "unknown mode " << a.mode << "\n";
          return 2;
        }
      done++;
    }
  for (auto &fl : fails)
    std::cout << "FAIL seed " << fl.seed << " call " << fl.call << ": " << fl.what << "\n";
  std::cout << done << " sequences, " << calls << " calls, " << fails.size () << " failed\n";
  return fails.empty () ? 0 : 1;
}
