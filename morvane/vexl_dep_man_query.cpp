// Dependency queries and type reduction of learnt constraints.
#include "vexl_dep_man_qdag.h"

#include "vexl_error.h"

int
vexl_dep_man_depends (VexlDepMan *, VarID, VarID)
{
  VEXL_ABORT_DEPMAN ("vexl_dep_man_depends", "not built yet!");
}

void
vexl_dep_man_reduce_lits (VexlDepMan *, VexlStack<LitID> **, VexlStack<LitID> **,
                          VexlQuantifierType, int)
{
  VEXL_ABORT_DEPMAN ("vexl_dep_man_reduce_lits", "not built yet!");
}

VarID
vexl_dep_man_get_class_rep (VexlDepMan *dm, VarID id, unsigned int kind)
{
  return uf_find (dm, id, kind);
}

int
vexl_var_depends (Vexl *, VarID, VarID)
{
  VEXL_ABORT_LIB ("vexl_var_depends", "not built yet!");
}
