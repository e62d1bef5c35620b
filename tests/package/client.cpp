// A C++ client of the installed library: the handle in a small owner, a true and a false
// formula. Exit 0 when both answers are right.
#include <vexl.h>

#include <cstdio>
#include <initializer_list>
#include <memory>

namespace
{

struct Deleter
{
  void operator() (Vexl *vexl) const { vexl_delete (vexl); }
};
using Handle = std::unique_ptr<Vexl, Deleter>;

// exists x1 x2: (x1 or x2) (-x1) and then (x2 -> x1) when 'contradict' is set.
VexlResult
solve (bool contradict)
{
  Handle vexl (vexl_create ());
  vexl_new_scope (vexl.get (), VEXL_QTYPE_EXISTS);
  for (LitID v : { 1, 2, 0 })
    vexl_add (vexl.get (), v);
  for (LitID lit : { 1, 2, 0, -1, 0 })
    vexl_add (vexl.get (), lit);
  if (contradict)
    for (LitID lit : { -2, 1, 0 })
      vexl_add (vexl.get (), lit);
  return vexl_sat (vexl.get ());
}

} // namespace

int
main ()
{
  VexlResult t = solve (false), f = solve (true);
  std::printf ("C++ client: true formula %d, false formula %d\n", (int) t, (int) f);
  return t == VEXL_RESULT_SAT && f == VEXL_RESULT_UNSAT ? 0 : 1;
}
