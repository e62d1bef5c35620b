// Helpers of the certificate tests through preprocessing: a compact formula text (the formula
// as given, clauses unreduced), a reader of ASCII AIGER as vexl_write_certificate writes it,
// and a check by brute force that the certificate's functions win the formula: for a true
// formula every assignment of the universals, with the existentials set by their functions,
// satisfies every clause; for a false one every assignment of the existentials, with the
// universals set by theirs, falsifies a clause; and each function reads only variables of the
// other type declared in an earlier block.
#ifndef MORVANE_TEST_CERT_PRE_FIXTURE_H
#define MORVANE_TEST_CERT_PRE_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cert_pre_test
{

struct Formula
{
  std::map<int, int> scope_of;  // variable -> scope index (0 = first scope); undeclared: -1
  std::map<int, bool> exists;   // variable -> existential
  std::vector<std::vector<int>> clauses;
};

// "a" and "e" open a scope, numbers are clause literals ended by 0 (as for vexl_add).
inline Formula
parse_formula (const std::string &text)
{
  Formula f;
  std::istringstream in (text);
  std::string tok;
  int scope = -1;
  bool in_scope = false;
  bool scope_exists = true;
  std::vector<int> clause;
  while (in >> tok)
    {
      if (tok == "a" || tok == "e")
        {
          scope++;
          in_scope = true;
          scope_exists = tok == "e";
          continue;
        }
      int lit = std::stoi (tok);
      if (in_scope)
        {
          if (lit == 0)
            in_scope = false;
          else
            {
              f.scope_of[lit] = scope;
              f.exists[lit] = scope_exists;
            }
          continue;
        }
      if (lit)
        {
          clause.push_back (lit);
          int v = std::abs (lit);
          if (!f.scope_of.count (v))
            {
              f.scope_of[v] = -1;
              f.exists[v] = true;
            }
        }
      else
        {
          f.clauses.push_back (clause);
          clause.clear ();
        }
    }
  // Variables up to the largest that neither a scope nor a clause names are outermost
  // existentials too (as for a QDIMACS header's count).
  int max_var = f.scope_of.empty () ? 0 : f.scope_of.rbegin ()->first;
  for (int v = 1; v < max_var; v++)
    if (!f.scope_of.count (v))
      {
        f.scope_of[v] = -1;
        f.exists[v] = true;
      }
  return f;
}

// A header's count: the variables up to it that neither a scope nor a clause names are
// outermost existentials.
inline void
add_header_vars (Formula &f, int count)
{
  for (int v = 1; v <= count; v++)
    if (!f.scope_of.count (v))
      {
        f.scope_of[v] = -1;
        f.exists[v] = true;
      }
}

struct Aiger
{
  std::string error;
  unsigned maxvar = 0;
  std::vector<unsigned> inputs;            // literals
  std::vector<unsigned> outputs;           // literals
  std::vector<unsigned> and_lhs, and_r0, and_r1;
  std::map<unsigned, int> input_var;       // input index -> variable
  std::map<unsigned, int> output_var;      // output index -> variable
};

inline Aiger
parse_aag (const std::string &text)
{
  Aiger a;
  std::istringstream in (text);
  std::string magic;
  unsigned m, i, l, o, n;
  if (!(in >> magic >> m >> i >> l >> o >> n) || magic != "aag" || l != 0)
    {
      a.error = "bad header";
      return a;
    }
  a.maxvar = m;
  for (unsigned k = 0; k < i; k++)
    {
      unsigned x;
      in >> x;
      a.inputs.push_back (x);
    }
  for (unsigned k = 0; k < o; k++)
    {
      unsigned x;
      in >> x;
      a.outputs.push_back (x);
    }
  for (unsigned k = 0; k < n; k++)
    {
      unsigned x, y, z;
      in >> x >> y >> z;
      a.and_lhs.push_back (x);
      a.and_r0.push_back (y);
      a.and_r1.push_back (z);
    }
  std::string sym;
  while (in >> sym)
    {
      if (sym == "c")
        break;
      int var;
      in >> var;
      unsigned idx = (unsigned) std::stoul (sym.substr (1));
      if (sym[0] == 'i')
        a.input_var[idx] = var;
      else if (sym[0] == 'o')
        a.output_var[idx] = var;
    }
  if (!in.eof () && in.fail ())
    a.error = "bad body";
  return a;
}

// Values of all AIGER variables given the inputs' values (index by input position).
inline std::vector<bool>
evaluate (const Aiger &a, const std::vector<bool> &input_values)
{
  std::vector<bool> val (a.maxvar + 1, false);
  for (size_t k = 0; k < a.inputs.size (); k++)
    val[a.inputs[k] / 2] = input_values[k];
  auto lit = [&] (unsigned x) { return val[x / 2] != (bool) (x & 1); };
  // ASCII AIGER need not be sorted: repeat until nothing changes (small graphs).
  for (size_t round = 0; round <= a.and_lhs.size (); round++)
    {
      bool changed = false;
      for (size_t k = 0; k < a.and_lhs.size (); k++)
        {
          bool v = lit (a.and_r0[k]) && lit (a.and_r1[k]);
          if (val[a.and_lhs[k] / 2] != v)
            {
              val[a.and_lhs[k] / 2] = v;
              changed = true;
            }
        }
      if (!changed)
        break;
    }
  return val;
}

// The inputs (AIGER variable indexes) an AIGER literal reads.
inline void
cone_inputs (const Aiger &a, unsigned x, std::set<unsigned> &out)
{
  std::map<unsigned, size_t> gate;
  for (size_t k = 0; k < a.and_lhs.size (); k++)
    gate[a.and_lhs[k] / 2] = k;
  std::vector<unsigned> todo = { x / 2 };
  std::set<unsigned> seen;
  while (!todo.empty ())
    {
      unsigned v = todo.back ();
      todo.pop_back ();
      if (v == 0 || !seen.insert (v).second)
        continue;
      auto g = gate.find (v);
      if (g == gate.end ())
        out.insert (v);
      else
        {
          todo.push_back (a.and_r0[g->second] / 2);
          todo.push_back (a.and_r1[g->second] / 2);
        }
    }
}

// Empty when the certificate wins the formula, else what is wrong.
inline std::string
check_certificate (const Formula &f, bool sat, const std::string &aag)
{
  Aiger a = parse_aag (aag);
  if (!a.error.empty ())
    return a.error;
  std::map<int, size_t> input_pos;   // variable -> input position
  std::map<unsigned, int> aiger_input_var;
  for (size_t k = 0; k < a.inputs.size (); k++)
    {
      if (!a.input_var.count ((unsigned) k))
        return "an input without a name";
      int v = a.input_var[(unsigned) k];
      if (!f.exists.count (v) || f.exists.at (v) == sat)
        return "input " + std::to_string (v) + " is no variable of the other type";
      input_pos[v] = k;
      aiger_input_var[a.inputs[k] / 2] = v;
    }
  std::map<int, unsigned> function; // certified variable -> AIGER literal
  for (size_t k = 0; k < a.outputs.size (); k++)
    {
      if (!a.output_var.count ((unsigned) k))
        return "an output without a name";
      int v = a.output_var[(unsigned) k];
      if (!f.exists.count (v) || f.exists.at (v) != sat)
        return "output " + std::to_string (v) + " is no certified variable";
      function[v] = a.outputs[k];
    }
  std::vector<int> others;
  for (const auto &e : f.exists)
    {
      if (e.second == sat && !function.count (e.first))
        return "no output for " + std::to_string (e.first);
      if (e.second != sat)
        others.push_back (e.first);
    }
  // Dependencies: inputs of an earlier scope only.
  for (const auto &fn : function)
    {
      std::set<unsigned> cone;
      cone_inputs (a, fn.second, cone);
      for (unsigned in : cone)
        {
          if (!aiger_input_var.count (in))
            return "function of " + std::to_string (fn.first) + " reads a node that is no input";
          int v = aiger_input_var[in];
          if (f.scope_of.at (v) >= f.scope_of.at (fn.first))
            return "function of " + std::to_string (fn.first) + " reads " + std::to_string (v);
        }
    }
  if (others.size () > 20)
    return "too many variables for brute force";
  for (uint64_t bits = 0; bits < ((uint64_t) 1 << others.size ()); bits++)
    {
      std::map<int, bool> value;
      std::vector<bool> in (a.inputs.size (), false);
      for (size_t k = 0; k < others.size (); k++)
        {
          value[others[k]] = (bits >> k) & 1;
          if (input_pos.count (others[k]))
            in[input_pos[others[k]]] = value[others[k]];
        }
      std::vector<bool> val = evaluate (a, in);
      for (const auto &fn : function)
        value[fn.first] = val[fn.second / 2] != (bool) (fn.second & 1);
      bool all_sat = true;
      for (const auto &c : f.clauses)
        {
          bool s = false;
          for (int l : c)
            if (value[std::abs (l)] == (l > 0))
              s = true;
          if (!s)
            all_sat = false;
        }
      if (all_sat != sat)
        {
          std::string msg = sat ? "a clause is false where " : "every clause is true where ";
          for (int v : others)
            msg += std::to_string (value[v] ? v : -v) + " ";
          return msg;
        }
    }
  return "";
}

} // namespace cert_pre_test

#endif
