// Construction of the dependency graph: the simple (prefix) structure and the qdag.
#include "vexl_dep_man_qdag.h"

#include "vexl_error.h"

void
dm_build_graph (VexlDepMan *)
{
  VEXL_ABORT_DEPMAN ("vexl_dep_man_init", "building the dependency graph is not built yet!");
}
