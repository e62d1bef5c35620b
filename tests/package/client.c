/* A client of the installed library: a true and a false formula, each checked. Exit 0 when
 * both answers are right. Built as C and, through client.cpp, as C++. */
#include <stdio.h>
#include <vexl.h>

#if VEXL_VERSION != VEXL_VERSION_MAJOR * 10000 + VEXL_VERSION_MINOR * 100 + VEXL_VERSION_PATCH
#error "VEXL_VERSION does not match its parts"
#endif

/* for all x1 exists x2: (x1 or -x2) (-x1 or x2) is true (x2 = x1); with exists x2 outside
 * the universal it is false. */
static int
solve_copy (int exists_first)
{
  Vexl *vexl = vexl_create ();
  if (exists_first)
    {
      vexl_new_scope (vexl, VEXL_QTYPE_EXISTS); vexl_add (vexl, 2); vexl_add (vexl, 0);
      vexl_new_scope (vexl, VEXL_QTYPE_FORALL); vexl_add (vexl, 1); vexl_add (vexl, 0);
    }
  else
    {
      vexl_new_scope (vexl, VEXL_QTYPE_FORALL); vexl_add (vexl, 1); vexl_add (vexl, 0);
      vexl_new_scope (vexl, VEXL_QTYPE_EXISTS); vexl_add (vexl, 2); vexl_add (vexl, 0);
    }
  static const int clauses[] = { 1, -2, 0, -1, 2, 0 };
  for (unsigned i = 0; i < sizeof clauses / sizeof *clauses; i++)
    vexl_add (vexl, clauses[i]);
  VexlResult res = vexl_sat (vexl);
  vexl_delete (vexl);
  return (int) res;
}

int
main (void)
{
  int t = solve_copy (0), f = solve_copy (1);
  printf ("vexl %d.%d.%d: true formula %d, false formula %d\n", VEXL_VERSION_MAJOR,
          VEXL_VERSION_MINOR, VEXL_VERSION_PATCH, t, f);
  return t == VEXL_RESULT_SAT && f == VEXL_RESULT_UNSAT ? 0 : 1;
}
