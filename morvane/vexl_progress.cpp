// "--progress": status lines of a running solve on standard error. The gaps between lines
// double from one second up to a minute; then a line follows every minute.
#include <cstdio>
#include <ctime>

#include "vexl_progress.h"

namespace
{

const double FIRST_INTERVAL = 1.0;
const double MAX_INTERVAL = 60.0;

// Seconds of the monotonic clock (read through the vDSO on Linux: no system call).
double
now_seconds (void)
{
  struct timespec ts;
  clock_gettime (CLOCK_MONOTONIC, &ts);
  return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

void
print_progress_line (Vexl *vexl, double elapsed)
{
  std::fprintf (stderr,
                "progress: %.1f s, %llu decisions, %u backtracks, %u learnt clauses, "
                "%u learnt cubes, %u restarts, %.1f MB, level %u\n",
                elapsed, (unsigned long long) vexl->stats.decisions, vexl->num_backtracks,
                vexl->formula.lclauses.cnt, vexl->formula.lcubes.cnt, vexl->num_restarts,
                (double) vexl->mem->cur_allocated / 1048576.0, vexl->cur_decision_level);
  std::fflush (stderr);
}

} // namespace

void
vexl_progress_start (Vexl *vexl)
{
  VexlProgress *p = &vexl->progress;
  p->start = now_seconds ();
  p->interval = FIRST_INTERVAL;
  p->next_line = p->start + p->interval;
  p->countdown = VEXL_PROGRESS_ROUNDS;
}

void
vexl_progress_check (Vexl *vexl)
{
  VexlProgress *p = &vexl->progress;
  p->countdown = VEXL_PROGRESS_ROUNDS;
  double now = now_seconds ();
  if (now < p->next_line)
    return;
  print_progress_line (vexl, now - p->start);
  p->interval = p->interval * 2 < MAX_INTERVAL ? p->interval * 2 : MAX_INTERVAL;
  // A round that overran the schedule does not cause a burst of lines.
  p->next_line = (p->next_line + p->interval > now ? p->next_line : now) + p->interval;
}
