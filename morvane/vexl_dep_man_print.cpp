// Dependency printing (from the graph or by a search over the clauses) and the dot dump.
#include "vexl_dep_man_qdag.h"

#include "vexl_error.h"

void
vexl_dep_man_print_deps_by_search (VexlDepMan *, VarID)
{
  VEXL_ABORT_DEPMAN ("vexl_dep_man_print_deps_by_search", "not built yet!");
}

void
vexl_dep_man_print_deps_by_graph (VexlDepMan *, VarID)
{
  VEXL_ABORT_DEPMAN ("vexl_dep_man_print_deps_by_graph", "not built yet!");
}

void
vexl_dep_man_dump_dep_graph (VexlDepMan *)
{
  VEXL_ABORT_DEPMAN ("vexl_dep_man_dump_dep_graph", "not built yet!");
}

void
vexl_init_deps (Vexl *)
{
  VEXL_ABORT_LIB ("vexl_init_deps", "not built yet!");
}

void
vexl_print_deps (Vexl *, VarID)
{
  VEXL_ABORT_LIB ("vexl_print_deps", "not built yet!");
}

void
vexl_dump_dep_graph (Vexl *)
{
  VEXL_ABORT_LIB ("vexl_dump_dep_graph", "not built yet!");
}
