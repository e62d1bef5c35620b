// The clausal-abstraction engine's statistics report, its "--progress" lines and the estimate
// of the SAT solvers' memory, which lies outside the handle's memory manager.
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "vexl_abstraction.h"
#include "vexl_error.h"
#include "vexl_progress.h"

namespace
{

// Resident bytes of the process (second field of /proc/self/statm, in pages); 0 when unknown.
uint64_t
resident_bytes (void)
{
  int fd = open ("/proc/self/statm", O_RDONLY);
  if (fd < 0)
    return 0;
  char text[128];
  ssize_t n = read (fd, text, sizeof text - 1);
  close (fd);
  if (n <= 0)
    return 0;
  text[n] = 0;
  const char *p = text;
  while (*p && *p != ' ')
    p++;
  uint64_t pages = 0;
  for (p++; *p >= '0' && *p <= '9'; p++)
    pages = pages * 10 + (uint64_t) (*p - '0');
  return pages * (uint64_t) sysconf (_SC_PAGESIZE);
}

double
megabytes (uint64_t bytes)
{
  return (double) bytes / 1048576.0;
}

typedef double (*AbsStatGet) (const Vexl *vexl, const VexlAbstraction *a);

enum AbsStatFormat
{
  ABS_U64, // a count
  ABS_REAL // a quotient or an amount
};

struct AbsStatRow
{
  AbsStatFormat format;
  const char *label;
  AbsStatGet value;
};

#define AV(expr) [] (const Vexl *v, const VexlAbstraction *a) -> double { (void) v; (void) a; return (double) (expr); }

double
level_sum (const VexlAbstraction *a, uint64_t VexlAbsLevel::*field)
{
  uint64_t sum = 0;
  for (const VexlAbsLevel *l = a->levels.start; l < a->levels.top; l++)
    sum += l->*field;
  return (double) sum;
}

const AbsStatRow abs_stat_rows[] = {
  { ABS_U64, "levels", AV (vexl_stack_count (a->levels)) },
  { ABS_U64, "variables", AV (a->num_vars) },
  { ABS_U64, "clauses given", AV (a->num_clauses_in) },
  { ABS_U64, "clauses kept", AV (vexl_stack_count (a->clauses)) },
  { ABS_U64, "variables moved by definitions", AV (a->gates_moved[0] + a->gates_moved[1] + a->gates_moved[2] + a->gates_moved[3] + a->gates_moved[4]) },
  { ABS_U64, "iterations", AV (a->iterations) },
  { ABS_U64, "refinements", AV (a->refinements) },
  { ABS_U64, "justification solves", AV (a->shrink_solves) },
  { ABS_U64, "core trimming solves", AV (a->trim_solves) },
  { ABS_U64, "expansions", AV (level_sum (a, &VexlAbsLevel::expansions)) },
  { ABS_REAL, "avg. expansion size", AV (level_sum (a, &VexlAbsLevel::expansions) > 0 ? level_sum (a, &VexlAbsLevel::expansion_lits) / level_sum (a, &VexlAbsLevel::expansions) : 0.0) },
  { ABS_REAL, "avg. refinement size", AV (a->refinements ? level_sum (a, &VexlAbsLevel::refinement_lits) / (double) a->refinements : 0.0) },
  { ABS_REAL, "avg. justification size", AV (a->iterations ? (double) a->justification_lits / (double) a->iterations : 0.0) },
  { ABS_REAL, "SAT solver memory peak (MB, est.)", AV (megabytes (a->sat_bytes_peak)) },
  { ABS_REAL, "managed memory peak (MB)", AV (megabytes (v->mem->max_allocated)) },
  { ABS_REAL, "solve time (s)", AV (vexl_abstraction_solve_time (a)) },
};

#undef AV

const int LABEL_WIDTH = 40;

// Seconds between two samples of the SAT solvers' memory (a read of /proc/self/statm costs a
// few microseconds; CaDiCaL grows by a few megabytes at most in this time).
const double SAMPLE_INTERVAL = 0.002;

} // namespace

double
vexl_abstraction_now (void)
{
  struct timespec ts;
  clock_gettime (CLOCK_MONOTONIC, &ts);
  return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

// The SAT solvers' memory: what the process holds beyond its size at the engine's start and
// beyond the growth of the manager's own blocks (only CaDiCaL and the manager allocate while
// the engine runs). Resident pages are not given back at once when CaDiCaL frees, so this is
// close to the solvers' peak, which is what a limit must hold.
void
vexl_abstraction_sample_memory (Vexl *vexl)
{
  VexlAbstraction *a = vexl->abstraction;
  VexlMemMan *mm = vexl->mem;
  a->next_sample = vexl_abstraction_now () + SAMPLE_INTERVAL;
  uint64_t resident = resident_bytes ();
  if (!a->base_resident)
    {
      a->base_resident = resident ? resident : 1;
      a->base_managed = mm->cur_allocated;
      return;
    }
  uint64_t grown = resident > a->base_resident ? resident - a->base_resident : 0;
  uint64_t managed = mm->cur_allocated > a->base_managed ? mm->cur_allocated - a->base_managed : 0;
  a->sat_bytes = grown > managed ? grown - managed : 0;
  if (a->sat_bytes > a->sat_bytes_peak)
    a->sat_bytes_peak = a->sat_bytes;
  mm->external_allocated = a->sat_bytes;
  uint64_t total = mm->cur_allocated + a->sat_bytes;
  if (mm->limit_mb && (total >> 20) > mm->limit_mb)
    {
      std::fprintf (stderr, "Attempted to allocate total %f MB (limit = %lu MB) with %f MB in the SAT solvers\n",
                    megabytes (total), (unsigned long) mm->limit_mb, megabytes (a->sat_bytes));
      VEXL_ABORT_MEM ("vexl_abstraction_sample_memory", "mem-limit exceeded!");
    }
}

void
vexl_abstraction_sample_memory_due (Vexl *vexl)
{
  if (vexl_abstraction_now () >= vexl->abstraction->next_sample)
    vexl_abstraction_sample_memory (vexl);
}

double
vexl_abstraction_solve_time (const VexlAbstraction *a)
{
  return a->running ? vexl_abstraction_now () - a->start_time : a->solve_time;
}

void
vexl_abstraction_progress (Vexl *vexl)
{
  // One SAT call per iteration: the clock costs nothing next to it.
  VexlProgress *p = &vexl->progress;
  double now = vexl_abstraction_now ();
  if (now < p->next_line)
    return;
  VexlAbstraction *a = vexl->abstraction;
  std::fprintf (stderr, "progress: %.1f s, %llu iterations, %llu refinements, %.1f MB + %.1f MB SAT, level %u;",
                now - p->start, (unsigned long long) a->iterations,
                (unsigned long long) a->refinements, megabytes (vexl->mem->cur_allocated),
                megabytes (a->sat_bytes), a->current_level);
  uint32_t shown = 0;
  for (const VexlAbsLevel *l = a->levels.start; l < a->levels.top && shown < 12; l++, shown++)
    std::fprintf (stderr, " %c%u %llu/%llu", l->type == VEXL_QTYPE_EXISTS ? 'e' : 'a', shown,
                  (unsigned long long) l->iterations, (unsigned long long) l->refinements);
  if (a->levels.start + shown < a->levels.top)
    std::fputs (" ...", stderr);
  std::fputc ('\n', stderr);
  std::fflush (stderr);
  p->interval = p->interval * 2 < 60.0 ? p->interval * 2 : 60.0;
  p->next_line = (p->next_line + p->interval > now ? p->next_line : now) + p->interval;
}

void
vexl_abstraction_print_stats (Vexl *vexl)
{
  const VexlAbstraction *a = vexl->abstraction;
  std::fputs ("\n---------- ABSTRACTION STATS ----------", stderr);
  if (!a)
    {
      std::fputs ("\n(no solve has run)\n---------------------------------------\n\n", stderr);
      return;
    }
  for (const AbsStatRow &row : abs_stat_rows)
    {
      int used = std::fprintf (stderr, "\n%s:", row.label) - 1;
      std::fprintf (stderr, "%*s", used < LABEL_WIDTH ? LABEL_WIDTH - used : 1, "");
      double value = row.value (vexl, a);
      if (row.format == ABS_U64)
        std::fprintf (stderr, "%13llu", (unsigned long long) value);
      else
        std::fprintf (stderr, "%13f", value);
    }
  std::fputc ('\n', stderr);
  if (!vexl_stack_empty (a->levels))
    {
      std::fprintf (stderr, "\n%-6s %4s %10s %10s %13s %13s %10s", "level", "type", "vars",
                    "clauses", "iterations", "refinements", "won");
      uint32_t i = 0;
      for (const VexlAbsLevel *l = a->levels.start; l < a->levels.top; l++, i++)
        std::fprintf (stderr, "\n%-6u %4s %10u %10u %13llu %13llu %10llu", i,
                      l->type == VEXL_QTYPE_EXISTS ? "e" : "a", (unsigned) vexl_stack_count (l->vars),
                      (unsigned) vexl_stack_count (l->rel), (unsigned long long) l->iterations,
                      (unsigned long long) l->refinements, (unsigned long long) l->conflicts_won);
      std::fputc ('\n', stderr);
    }
  // The witness, once one was computed (the lines of the search engine's table).
  const VexlStats *st = &vexl->stats;
  if (st->witnesses_computed)
    std::fprintf (stderr, "\n%-*s%13llu\n%-*s%13llu\n%-*s%13f\n", LABEL_WIDTH, "Witnesses computed:",
                  (unsigned long long) st->witnesses_computed, LABEL_WIDTH, "Witness check solves:",
                  (unsigned long long) st->witness_check_solves, LABEL_WIDTH, "Witness check time (s):",
                  (double) st->witness_check_usec / 1e6);
  std::fputs ("---------------------------------------\n\n", stderr);
}
