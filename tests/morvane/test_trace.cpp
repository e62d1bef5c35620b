// Trace writers: every record in both encodings, byte for byte, called directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexl_types.h"

namespace
{

using Bytes = std::string;

// Runs one writer call and returns what it wrote to standard output.
template <typename F>
Bytes
capture (F write)
{
  testing::internal::CaptureStdout ();
  write ();
  std::fflush (stdout);
  return testing::internal::GetCapturedStdout ();
}

Bytes
bytes (std::initializer_list<int> list)
{
  Bytes b;
  for (int c : list)
    b.push_back ((char) c);
  return b;
}

struct ConstraintCase
{
  const char *name;
  ConstraintID id;
  std::vector<LitID> lits;
  ConstraintID ante1, ante2;
  const char *qrp;
  Bytes bqrp;
};

class TraceConstraint : public testing::TestWithParam<ConstraintCase>
{
};

TEST_P (TraceConstraint, QrpText)
{
  ConstraintCase c = GetParam ();
  Bytes out = capture ([&] {
    print_qrp_constraint (c.id, c.lits.data (), (uint32_t) c.lits.size (), c.ante1, c.ante2);
  });
  EXPECT_EQ (out, c.qrp);
}

TEST_P (TraceConstraint, BqrpBytes)
{
  ConstraintCase c = GetParam ();
  Bytes out = capture ([&] {
    print_bqrp_constraint (c.id, c.lits.data (), (uint32_t) c.lits.size (), c.ante1, c.ante2);
  });
  EXPECT_EQ (out, c.bqrp);
}

INSTANTIATE_TEST_SUITE_P (
    Records, TraceConstraint,
    testing::Values (
        // An original clause: its literals and an empty antecedent list.
        ConstraintCase{ "original", 1, { 1, 2 }, 0, 0, "1 1 2 0 0\n",
                        bytes ({ 1, 2, 4, 0, 0 }) },
        // A reduced original clause names the unreduced one as its only antecedent.
        ConstraintCase{ "reduction", 4, { -3 }, 3, 0, "4 -3 0 3 0\n", bytes ({ 4, 7, 0, 3, 0 }) },
        ConstraintCase{ "resolvent", 9, { 2, -5 }, 7, 8, "9 2 -5 0 7 8 0\n",
                        bytes ({ 9, 4, 11, 0, 7, 8, 0 }) },
        // The empty constraint at the end of a proof.
        ConstraintCase{ "empty", 12, {}, 10, 11, "12 0 10 11 0\n", bytes ({ 12, 0, 10, 11, 0 }) },
        // An empty step with no antecedent at all (the empty initial cube).
        ConstraintCase{ "bare", 3, {}, 0, 0, "3 0 0\n", bytes ({ 3, 0, 0 }) },
        // Zeros inside the literal array are left out; a second antecedent alone is written.
        ConstraintCase{ "zero_lits", 5, { 0, -1, 0, 2, 0 }, 0, 4, "5 -1 2 0 4 0\n",
                        bytes ({ 5, 3, 4, 0, 4, 0 }) },
        // Numbers from 128 on take several 7-bit groups, lowest first.
        ConstraintCase{ "wide", 128, { 64, -64 }, 300, 16384, "128 64 -64 0 300 16384 0\n",
                        bytes ({ 128, 1, 128, 1, 129, 1, 0, 172, 2, 128, 128, 1, 0 }) },
        ConstraintCase{ "largest", 4294967295u, { 2147483647, -2147483647 }, 127, 16383,
                        "4294967295 2147483647 -2147483647 0 127 16383 0\n",
                        bytes ({ 255, 255, 255, 255, 15, 254, 255, 255, 255, 15, 255, 255, 255,
                                 255, 15, 0, 127, 255, 127, 0 }) }),
    [] (const testing::TestParamInfo<ConstraintCase> &info) { return info.param.name; });

// A scope record over a hand-built scope.
struct ScopeCase
{
  const char *name;
  VexlQuantifierType type;
  std::vector<VarID> vars;
  const char *qrp;
  Bytes bqrp;
};

class TraceScope : public testing::TestWithParam<ScopeCase>
{
};

TEST_P (TraceScope, BothEncodings)
{
  ScopeCase c = GetParam ();
  VexlScope scope{};
  scope.type = c.type;
  scope.vars.start = c.vars.data ();
  scope.vars.top = scope.vars.end = c.vars.data () + c.vars.size ();
  EXPECT_EQ (capture ([&] { print_qrp_scope (&scope); }), c.qrp);
  EXPECT_EQ (capture ([&] { print_bqrp_scope (&scope); }), c.bqrp);
}

INSTANTIATE_TEST_SUITE_P (
    Records, TraceScope,
    testing::Values (ScopeCase{ "exists", VEXL_QTYPE_EXISTS, { 2, 3 }, "e 2 3 0\n",
                                bytes ({ 0, 'e', 2, 3, 0 }) },
                     ScopeCase{ "forall_wide", VEXL_QTYPE_FORALL, { 1, 200 }, "a 1 200 0\n",
                                bytes ({ 0, 'a', 1, 200, 1, 0 }) },
                     // An empty scope closed by its 0 is still a record.
                     ScopeCase{ "empty", VEXL_QTYPE_FORALL, {}, "a 0\n", bytes ({ 0, 'a', 0 }) }),
    [] (const testing::TestParamInfo<ScopeCase> &info) { return info.param.name; });

// The cover-set record lists the innermost literals, then the cube, and clears the trace cover
// marks of the listed variables (and only those).
class TraceCoverSet : public testing::Test
{
protected:
  void
  SetUp () override
  {
    for (VarID v = 1; v < 5; v++)
      {
        vars[v].id = v;
        vars[v].trace_cover_mark = 1;
      }
    vexl.formula.vars = vars;
    vexl.formula.size_vars = 5;
  }
  VexlVar vars[5]{};
  Vexl vexl{};
  LitID covered[2] = { -3, 4 };
  LitID cube[2] = { 1, -2 };
};

TEST_F (TraceCoverSet, Qrp)
{
  Bytes out = capture ([&] { print_qrp_full_cover_set (&vexl, 7, covered, 2, cube, 2); });
  EXPECT_EQ (out, "7 -3 4 1 -2 0 0\n");
  EXPECT_EQ (vars[3].trace_cover_mark, 0u);
  EXPECT_EQ (vars[4].trace_cover_mark, 0u);
  EXPECT_EQ (vars[1].trace_cover_mark, 1u);
  EXPECT_EQ (vars[2].trace_cover_mark, 1u);
}

TEST_F (TraceCoverSet, Bqrp)
{
  Bytes out = capture ([&] { print_bqrp_full_cover_set (&vexl, 7, covered, 2, cube, 2); });
  EXPECT_EQ (out, bytes ({ 7, 7, 8, 2, 5, 0, 0 }));
  EXPECT_EQ (vars[3].trace_cover_mark, 0u);
  EXPECT_EQ (vars[4].trace_cover_mark, 0u);
  EXPECT_EQ (vars[1].trace_cover_mark, 1u);
}

TEST_F (TraceCoverSet, EmptyCube)
{
  Bytes out = capture ([&] { print_qrp_full_cover_set (&vexl, 2, covered, 1, nullptr, 0); });
  EXPECT_EQ (out, "2 -3 0 0\n");
  EXPECT_EQ (vars[3].trace_cover_mark, 0u);
  EXPECT_EQ (vars[4].trace_cover_mark, 1u);
}

} // namespace
