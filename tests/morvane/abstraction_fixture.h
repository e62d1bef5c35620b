// Helpers of the abstraction engine's tests: a handle with options and a formula, the
// search's answer as a yardstick, statistics counts and the outermost block of a formula text.
#ifndef MORVANE_TEST_ABSTRACTION_FIXTURE_H
#define MORVANE_TEST_ABSTRACTION_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dep_fixture.h"
#include "vexl.h"

namespace abs_test
{

// A handle with the options (each must be taken) and the formula of a compact text.
inline Vexl *
make (const std::string &text, const std::vector<const char *> &options)
{
  Vexl *v = vexl_create ();
  for (const char *o : options)
    EXPECT_EQ (vexl_configure (v, o), nullptr) << o;
  dep_test::feed (v, text);
  return v;
}

// The search's answer on the formula under the assumptions.
inline VexlResult
qcdcl_answer (const std::string &text, const std::vector<LitID> &assumed)
{
  Vexl *v = make (text, {});
  for (LitID lit : assumed)
    vexl_assume (v, lit);
  VexlResult r = vexl_sat (v);
  vexl_delete (v);
  return r;
}

// The statistics report of the last solve.
inline std::string
report (Vexl *v)
{
  testing::internal::CaptureStderr ();
  vexl_print_stats (v);
  return testing::internal::GetCapturedStderr ();
}

// The number on the report's line of that label.
inline uint64_t
report_count (const std::string &text, const std::string &label)
{
  size_t pos = text.find ("\n" + label + ":");
  EXPECT_NE (pos, std::string::npos) << label << " in\n" << text;
  if (pos == std::string::npos)
    return 0;
  return std::stoull (text.substr (pos + label.size () + 2));
}

// The variables of the first block as given (those of every clause for free variables only).
inline std::vector<VarID>
outermost_block (const std::string &text)
{
  std::istringstream in (text);
  std::string tok;
  std::vector<VarID> vars;
  bool prefix = (in >> tok) && (tok == "a" || tok == "e");
  if (!prefix)
    in.seekg (0);
  while (in >> tok && tok != "a" && tok != "e")
    {
      long x = std::stol (tok);
      if (x == 0 && prefix)
        break;
      VarID id = (VarID) (x < 0 ? -x : x);
      if (id && std::find (vars.begin (), vars.end (), id) == vars.end ())
        vars.push_back (id);
    }
  return vars;
}

} // namespace abs_test

#endif
