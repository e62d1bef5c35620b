// Termination by the client: a callback that the search asks now and then whether to stop.
// A stopped search returns VEXL_RESULT_UNKNOWN like one stopped by the decision limit; the
// handle is solved again after vexl_reset. The callback is asked only every
// VEXL_TERMINATE_PERIOD decisions, so that a client's check (a clock, a signal flag) costs
// nothing measurable.
#include <cstdio>

#include "vexl_search.h"
#include "vexl_types.h"

static const uint32_t VEXL_TERMINATE_PERIOD = 64;

void
vexl_set_terminate (Vexl *vexl, int (*terminate) (void *state), void *state)
{
  vexl->terminate = terminate;
  vexl->terminate_state = state;
  vexl->terminate_count = 0;
}

bool
vexl_terminate_requested (Vexl *vexl)
{
  if (++vexl->terminate_count < VEXL_TERMINATE_PERIOD)
    return false;
  vexl->terminate_count = 0;
  if (!vexl->terminate (vexl->terminate_state))
    return false;
  if (vexl->options.verbosity >= 2)
    std::fputs ("Aborting on request of the client.\n", stderr);
  return true;
}
