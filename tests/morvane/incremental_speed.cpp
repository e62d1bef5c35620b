// Speed of incremental solving: k related calls on one handle against k fresh solves of the
// same formulas, in one run. Not a test (nothing is asserted about time); the answers of the
// two ways must agree, and the program prints the times and their ratio.
//
//   incremental_speed [BITS STEPS SEED] ...
//
// The sequence is an unrolling of a small game: every step adds a universal input block and an
// existential state block (a new innermost pair of scopes) with permanent transition clauses,
// then asks, in a frame that is popped again, whether the existential side can force a target
// state at that step whatever the inputs are; a second question per step asks the same under an
// assumption on the initial state.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_rng.h"
#include "vexl.h"

namespace
{

using Rng = TestRng;

struct Step
{
  std::vector<int> inputs, states;      // the two new blocks
  std::vector<std::vector<int>> trans;  // permanent clauses
  std::vector<std::vector<int>> target; // clauses of the question (in a frame)
};

// x = a XOR (b AND c) as clauses (x, a, b, c variables; b may be an input).
void
xor_and (std::vector<std::vector<int>> &out, int x, int a, int b, int c, int t)
{
  // t = b AND c
  out.push_back ({ -t, b });
  out.push_back ({ -t, c });
  out.push_back ({ t, -b, -c });
  // x = a XOR t
  out.push_back ({ -x, a, t });
  out.push_back ({ -x, -a, -t });
  out.push_back ({ x, -a, t });
  out.push_back ({ x, a, -t });
}

std::vector<Step>
make_unrolling (int bits, int steps, uint64_t seed, std::vector<int> *initial)
{
  Rng rng{ seed };
  int next_var = 1;
  std::vector<int> prev;
  for (int i = 0; i < bits; i++)
    prev.push_back (next_var++);
  *initial = prev;
  std::vector<Step> out;
  for (int t = 0; t < steps; t++)
    {
      Step s;
      for (int i = 0; i < bits; i++)
        s.inputs.push_back (next_var++);
      std::vector<int> cur;
      for (int i = 0; i < bits; i++)
        cur.push_back (next_var++);
      s.states = cur;
      for (int i = 0; i < bits; i++)
        {
          int aux = next_var++;
          s.states.push_back (aux);
          int j = (int) (rng.next () % (uint64_t) bits);
          // The existential side may also choose: state bit follows the previous one or its
          // mix with an input.
          xor_and (s.trans, cur[i], prev[i], s.inputs[i], prev[j], aux);
        }
      for (int i = 0; i < bits; i++)
        s.target.push_back ({ (rng.next () & 1) ? cur[i] : -cur[i], (rng.next () & 1) ? prev[i] : -prev[i] });
      prev = cur;
      out.push_back (s);
    }
  return out;
}

void
add_clause (Vexl *v, const std::vector<int> &c)
{
  for (int l : c)
    vexl_add (v, l);
  vexl_add (v, 0);
}

void
add_block (Vexl *v, VexlQuantifierType q, const std::vector<int> &vars)
{
  vexl_new_scope (v, q);
  for (int x : vars)
    vexl_add (v, x);
  vexl_add (v, 0);
}

// Options for both ways from SPEED_OPTIONS (blank-separated), for experiments.
void
configure (Vexl *v)
{
  const char *env = std::getenv ("SPEED_OPTIONS");
  std::string opts = env ? env : "", o;
  for (size_t i = 0; i <= opts.size (); i++)
    if (i == opts.size () || opts[i] == ' ')
      {
        if (!o.empty () && vexl_configure (v, o.c_str ()))
          {
            std::fprintf (stderr, "bad option %s\n", o.c_str ());
            std::exit (2);
          }
        o.clear ();
      }
    else
      o += opts[i];
}

double
seconds_since (std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double> (std::chrono::steady_clock::now () - t).count ();
}

// Builds the formula up to step t from scratch and solves it (with the assumption when lit
// is not 0).
int
fresh_solve (const std::vector<int> &initial, const std::vector<Step> &steps, int t, int lit)
{
  Vexl *v = vexl_create ();
  configure (v);
  add_block (v, VEXL_QTYPE_EXISTS, initial);
  for (int k = 0; k <= t; k++)
    {
      add_block (v, VEXL_QTYPE_FORALL, steps[k].inputs);
      add_block (v, VEXL_QTYPE_EXISTS, steps[k].states);
    }
  for (int k = 0; k <= t; k++)
    for (auto &c : steps[k].trans)
      add_clause (v, c);
  for (auto &c : steps[t].target)
    add_clause (v, c);
  if (lit)
    add_clause (v, { lit }); // an outermost existential: the unit is the same as assuming it
  int r = vexl_sat (v);
  vexl_delete (v);
  return r;
}

} // namespace

int
main (int argc, char **argv)
{
  std::vector<std::vector<int>> runs;
  for (int i = 1; i + 2 < argc; i += 3)
    runs.push_back ({ std::atoi (argv[i]), std::atoi (argv[i + 1]), std::atoi (argv[i + 2]) });
  if (runs.empty ())
    runs = { { 4, 40, 1 }, { 6, 30, 2 }, { 8, 25, 3 } };
  std::printf ("%6s %6s %6s %8s %12s %12s %8s\n", "bits", "steps", "seed", "calls", "fresh[s]",
               "incr[s]", "ratio");
  for (auto &r : runs)
    {
      std::vector<int> initial;
      std::vector<Step> steps = make_unrolling (r[0], r[1], (uint64_t) r[2], &initial);
      // Fresh solves.
      std::vector<int> fresh_answers;
      auto t0 = std::chrono::steady_clock::now ();
      for (int t = 0; t < r[1]; t++)
        {
          fresh_answers.push_back (fresh_solve (initial, steps, t, 0));
          fresh_answers.push_back (fresh_solve (initial, steps, t, -initial[0]));
          if (std::getenv ("SPEED_VERBOSE"))
            std::printf ("fresh step %d: %d %d\n", t, fresh_answers[fresh_answers.size () - 2],
                         fresh_answers.back ());
        }
      double fresh = seconds_since (t0);
      // One handle.
      t0 = std::chrono::steady_clock::now ();
      Vexl *v = vexl_create ();
      configure (v);
      add_block (v, VEXL_QTYPE_EXISTS, initial);
      std::vector<int> answers;
      for (int t = 0; t < r[1]; t++)
        {
          add_block (v, VEXL_QTYPE_FORALL, steps[t].inputs);
          add_block (v, VEXL_QTYPE_EXISTS, steps[t].states);
          for (auto &c : steps[t].trans)
            add_clause (v, c);
          vexl_push (v);
          for (auto &c : steps[t].target)
            add_clause (v, c);
          answers.push_back (vexl_sat (v));
          vexl_assume (v, -initial[0]);
          answers.push_back (vexl_sat (v));
          if (std::getenv ("SPEED_VERBOSE"))
            std::printf ("incremental step %d: %d %d\n", t, answers[answers.size () - 2],
                         answers.back ());
          vexl_pop (v);
        }
      vexl_delete (v);
      double incr = seconds_since (t0);
      if (answers != fresh_answers)
        {
          std::printf ("answers differ for bits %d steps %d seed %d\n", r[0], r[1], r[2]);
          return 1;
        }
      int sat = 0;
      for (int a : answers)
        sat += a == 10;
      std::printf ("%6d %6d %6d %8zu %12.3f %12.3f %8.2f   (%d SAT)\n", r[0], r[1], r[2],
                   answers.size (), fresh, incr, fresh / incr, sat);
    }
  return 0;
}
