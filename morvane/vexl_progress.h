// "--progress": a status line of the running search on standard error at growing intervals.
// The solve loop calls vexl_progress_tick once per round; the clock is read only every
// VEXL_PROGRESS_ROUNDS rounds, so an enabled option costs a counter and a disabled one a test.
#ifndef VEXL_PROGRESS_H_INCLUDED
#define VEXL_PROGRESS_H_INCLUDED

#include "vexl_types.h"

// Solve-loop rounds between two readings of the clock.
const uint32_t VEXL_PROGRESS_ROUNDS = 256;

// Starts the schedule at the beginning of a solve: first line after one second.
void vexl_progress_start (Vexl *vexl);

// Reads the clock and writes the line when it is due (called by vexl_progress_tick).
void vexl_progress_check (Vexl *vexl);

inline void
vexl_progress_tick (Vexl *vexl)
{
  if (vexl->options.progress && --vexl->progress.countdown == 0)
    vexl_progress_check (vexl);
}

#endif
