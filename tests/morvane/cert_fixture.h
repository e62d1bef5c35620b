// Helpers of the certificate tests: small formulas (written by hand or drawn at random), a
// handle that solves one with given options and writes its certificate to a string, binary
// AIGER turned into ASCII, and the brute-force check of a certificate against the formula
// (the evaluator's own check in tests/tools, which shares no code with the library).
#ifndef MORVANE_TEST_CERT_FIXTURE_H
#define MORVANE_TEST_CERT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cert_brute.h"
#include "qdimacs_formula.h"
#include "test_rng.h"
#include "vexl.h"
#include "vexl_types.h"

namespace cert_test
{

// A formula: its QDIMACS text is what the checker reads and what the handle is fed.
struct Problem
{
  int num_vars = 0;
  std::vector<std::pair<char, std::vector<int>>> prefix;
  std::vector<std::vector<int>> clauses;

  std::string
  qdimacs () const
  {
    std::ostringstream out;
    out << "p cnf " << num_vars << ' ' << clauses.size () << '\n';
    for (const auto &s : prefix)
      {
        out << s.first;
        for (int v : s.second)
          out << ' ' << v;
        out << " 0\n";
      }
    for (const auto &c : clauses)
      {
        for (int lit : c)
          out << lit << ' ';
        out << "0\n";
      }
    return out.str ();
  }
};

// Reads a QDIMACS text into a Problem (no checks: the texts are the tests' own).
inline Problem
parse (const std::string &text)
{
  Problem p;
  std::istringstream in (text);
  std::string line;
  while (std::getline (in, line))
    {
      std::istringstream ls (line);
      std::string tok;
      if (!(ls >> tok) || tok == "c")
        continue;
      if (tok == "p")
        {
          std::string cnf;
          ls >> cnf >> p.num_vars;
          continue;
        }
      std::vector<int> nums;
      bool scope = tok == "e" || tok == "a";
      if (!scope)
        nums.push_back (std::atoi (tok.c_str ()));
      int x;
      while (ls >> x)
        nums.push_back (x);
      if (!nums.empty () && nums.back () == 0)
        nums.pop_back ();
      if (scope)
        p.prefix.push_back ({ tok[0], nums });
      else
        p.clauses.push_back (nums);
    }
  return p;
}

// Gives the formula to a handle as an application would: the header's count first.
inline void
feed (Vexl *vexl, const Problem &p)
{
  if (p.num_vars > 0)
    vexl_adjust_vars (vexl, (VarID) p.num_vars);
  for (const auto &s : p.prefix)
    {
      vexl_new_scope (vexl, s.first == 'e' ? VEXL_QTYPE_EXISTS : VEXL_QTYPE_FORALL);
      for (int v : s.second)
        vexl_add (vexl, v);
      vexl_add (vexl, 0);
    }
  for (const auto &c : p.clauses)
    {
      for (int lit : c)
        vexl_add (vexl, lit);
      vexl_add (vexl, 0);
    }
}

// A formula of 'vars' variables in alternating blocks with clauses of 1 to 4 literals.
inline Problem
random_problem (TestRng &rng, int vars, int clauses, int blocks)
{
  Problem p;
  p.num_vars = vars;
  char type = rng.chance (50) ? 'e' : 'a';
  int per = (vars + blocks - 1) / blocks;
  for (int v = 1; v <= vars; v += per)
    {
      std::vector<int> block;
      for (int w = v; w < v + per && w <= vars; w++)
        block.push_back (w);
      p.prefix.push_back ({ type, block });
      type = type == 'e' ? 'a' : 'e';
    }
  for (int i = 0; i < clauses; i++)
    {
      std::vector<int> c;
      int len = 1 + (int) rng.below (4);
      for (int k = 0; k < len; k++)
        {
          int v = 1 + (int) rng.below ((uint32_t) vars);
          c.push_back (rng.chance (50) ? v : -v);
        }
      p.clauses.push_back (c);
    }
  return p;
}

// Binary AIGER ("aig") as ASCII ("aag"): the same graph, for the brute-force check.
inline std::string
aig_to_aag (const std::string &bin)
{
  std::istringstream in (bin);
  std::string tag;
  uint64_t M, I, L, O, A;
  in >> tag >> M >> I >> L >> O >> A;
  std::string line;
  std::getline (in, line);
  std::ostringstream out;
  out << "aag " << M << ' ' << I << ' ' << L << ' ' << O << ' ' << A << '\n';
  for (uint64_t k = 1; k <= I; k++)
    out << 2 * k << '\n';
  for (uint64_t k = 0; k < O; k++)
    {
      std::getline (in, line);
      out << line << '\n';
    }
  auto number = [&in] () {
    uint64_t x = 0;
    for (int shift = 0;; shift += 7)
      {
        int b = in.get ();
        x |= (uint64_t) (b & 127) << shift;
        if (!(b & 128))
          return x;
      }
  };
  for (uint64_t k = 0; k < A; k++)
    {
      uint64_t lhs = 2 * (I + k + 1);
      uint64_t r0 = lhs - number ();
      uint64_t r1 = r0 - number ();
      out << lhs << ' ' << r0 << ' ' << r1 << '\n';
    }
  out << in.rdbuf ();
  return out.str ();
}

// The certificate vexl_write_certificate writes, or the refusal's text in *refusal.
inline std::string
certificate (Vexl *vexl, std::string *refusal = nullptr)
{
  char *buf = nullptr;
  size_t size = 0;
  FILE *out = open_memstream (&buf, &size);
  const char *why = vexl_write_certificate (vexl, out);
  std::fclose (out);
  std::string text (buf, size);
  std::free (buf);
  if (refusal)
    *refusal = why ? why : "";
  else
    EXPECT_EQ (why, nullptr) << why;
  if (why)
    {
      EXPECT_TRUE (text.empty ()) << "a refusal wrote something";
    }
  return text;
}

// 10 when the certificate proves the formula true, 20 false, else 1 with the reason.
inline int
brute_check (const Problem &p, const std::string &cert, std::string &why)
{
  std::istringstream in (p.qdimacs ());
  qbf_tools::Formula f;
  std::string err;
  if (!qbf_tools::read_qdimacs (in, f, err))
    {
      why = "formula: " + err;
      return 1;
    }
  std::string text = cert.compare (0, 4, "aig ") == 0 ? aig_to_aag (cert) : cert;
  return qbf_tools::brute_check_certificate (f, text, why);
}

// A handle with "--cert" and more options; its memory must all come back when it goes.
class Handle
{
public:
  explicit Handle (const std::vector<std::string> &options = { "--cert" })
  {
    v = vexl_create ();
    for (const std::string &o : options)
      EXPECT_EQ (vexl_configure (v, o.c_str ()), nullptr) << o;
  }
  ~Handle ()
  {
    VexlMemMan *mm = vexl_release_handle (v);
    EXPECT_EQ (vexl_cur_allocated (mm), 0u) << "memory left after the handle was released";
    vexl_delete_mem_man (mm);
  }
  Handle (const Handle &) = delete;
  Handle &operator= (const Handle &) = delete;

  // Solves and checks the certificate by brute force; returns the answer (10 / 20).
  int
  solve_and_check (const Problem &p, const std::string &context)
  {
    VexlResult r = vexl_sat (v);
    EXPECT_TRUE (r == VEXL_RESULT_SAT || r == VEXL_RESULT_UNSAT) << context;
    std::string cert = certificate (v);
    std::string why;
    int verdict = brute_check (p, cert, why);
    EXPECT_EQ (verdict, (int) r) << context << ": " << why << "\n" << p.qdimacs () << cert;
    return (int) r;
  }

  Vexl *v;
};

} // namespace cert_test

#endif
