/* The first example of doc/library.md (once the README's): exists x1, for all x2, exists x3
 * with (1 2 -3) (-2 3) (-1 -3), solved with the dependency scheme. Build against an installed
 * copy:
 *   cc readme_example.c $(pkg-config --cflags --libs vexl)
 * or with CMake (CMakeLists.txt here: find_package(vexl CONFIG)). */
#include <stdio.h>
#include <vexl.h>

int main (void)
{
  Vexl *vexl = vexl_create ();
  vexl_configure (vexl, "--dep-man=qdag");
  vexl_new_scope (vexl, VEXL_QTYPE_EXISTS); vexl_add (vexl, 1); vexl_add (vexl, 0);
  vexl_new_scope (vexl, VEXL_QTYPE_FORALL); vexl_add (vexl, 2); vexl_add (vexl, 0);
  vexl_new_scope (vexl, VEXL_QTYPE_EXISTS); vexl_add (vexl, 3); vexl_add (vexl, 0);
  int clauses[] = { 1, 2, -3, 0, -2, 3, 0, -1, -3, 0 };
  for (unsigned i = 0; i < sizeof clauses / sizeof *clauses; i++)
    vexl_add (vexl, clauses[i]);
  VexlResult res = vexl_sat (vexl);
  printf ("result %d, x1 = %d\n", res, vexl_get_value (vexl, 1));
  vexl_delete (vexl);
  return 0;
}
