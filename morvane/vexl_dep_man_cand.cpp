// Decision candidates: the initial list and its upkeep as variables are assigned and undone.
#include "vexl_dep_man_qdag.h"

#include "vexl_error.h"

void
dm_init_candidates (VexlDepMan *)
{
  VEXL_ABORT_DEPMAN ("vexl_dep_man_init", "candidates are not built yet!");
}

VarID
vexl_dep_man_get_candidate (VexlDepMan *)
{
  VEXL_ABORT_DEPMAN ("vexl_dep_man_get_candidate", "not built yet!");
}

unsigned int
vexl_dep_man_notify_inactive (VexlDepMan *, VarID)
{
  VEXL_ABORT_DEPMAN ("vexl_dep_man_notify_inactive", "not built yet!");
}

unsigned int
vexl_dep_man_notify_active (VexlDepMan *, VarID)
{
  VEXL_ABORT_DEPMAN ("vexl_dep_man_notify_active", "not built yet!");
}
