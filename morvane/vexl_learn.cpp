// Clause and cube learning: derives an asserting learnt clause from an empty clause, or an
// asserting learnt cube from a satisfied cube or a total assignment (through a cover set of the
// original clauses), by resolving on implied literals in reverse trail order with type
// reduction after every step, and installs the result for the backjump.
#include <cstdio>

#include "vexl_cert.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_error.h"
#include "vexl_search.h"
#include "vexl_types.h"

/* ------------------------------------------------------------------------------------------
 * Small helpers.
 * ---------------------------------------------------------------------------------------- */

// A literal settles a clause when it is true and a cube when it is false.
static inline bool
lit_settles (const VexlVar *var, LitID lit, int type)
{
  return vexl_lit_settles (var, lit, type > 0);
}

static inline bool
has_res_mark (const VexlVar *var, LitID lit)
{
  return lit < 0 ? var->res_mark_neg : var->res_mark_pos;
}

static inline void
set_res_mark (VexlVar *var, LitID lit)
{
  if (lit < 0)
    var->res_mark_neg = 1;
  else
    var->res_mark_pos = 1;
}

static inline void
clear_res_marks (VexlVar *var)
{
  var->res_mark_pos = 0;
  var->res_mark_neg = 0;
}

static inline bool
dm_is_simple (Vexl *vexl)
{
  return vexl->dm->type == VEXL_DEPMAN_TYPE_SIMPLE;
}

static inline int
dm_depends (Vexl *vexl, VarID x, VarID y)
{
  return vexl->dm->depends (vexl->dm, x, y);
}

static void
print_working (Vexl *vexl, VexlStack<LitID> *work)
{
  print_lits (vexl, work->start, (uint32_t) vexl_stack_count (*work));
}

// The learnt constraint takes part in the search: counted (also when it was learnt under an
// older dependency epoch) and, when learnt, moved to the front of its list.
static void
count_and_mtf (Vexl *vexl, VexlConstraint *c)
{
  vexl_count_mtf_dep_epoch (vexl, c);
  if (c->learnt)
    learnt_constraint_mtf (vexl, c);
}

/* ------------------------------------------------------------------------------------------
 * Recording literals for the incremental stop test.
 * ---------------------------------------------------------------------------------------- */

void
reset_stop_crit_data (Vexl *vexl)
{
  vexl->max_level = 0;
  vexl->max_level_count = 0;
  vexl->max_level_var = 0;
  vexl_stack_reset (vexl->other_type_lits);
}

// Files the literal under the class representative of its variable, for type reduction with
// a dependency scheme. Kept out of line: the common path of note_stop_crit stays small.
static void __attribute__ ((noinline))
collect_class_lit (Vexl *vexl, VexlVar *var, LitID lit, int type)
{
  bool univ = !vexl_var_is_existential (var);
  unsigned int kind = univ ? 0 : (type > 0 ? 1 : 0);
  VarID rep_id = vexl->dm->get_class_rep (vexl->dm, var->id, kind);
  VexlVar *rep = vexl->formula.vars + rep_id;
  if (!rep->rep_collected)
    {
      rep->rep_collected = 1;
      vexl_stack_push (vexl->mem, univ ? vexl->univ_reps : vexl->exist_reps, rep_id);
    }
  vexl_stack_push (vexl->mem, rep->class_lits, lit);
}

static inline void
note_stop_crit (Vexl *vexl, VexlVar *var, LitID lit, int type)
{
  if (var->scope->type == type)
    {
      // Own-type literals are always assigned here: implied or decided ones.
      int32_t level = var->decision_level;
      if (!vexl->max_level_var || level > (int32_t) vexl->max_level)
        {
          vexl->max_level = (uint32_t) level;
          vexl->max_level_count = 1;
          vexl->max_level_var = var->id;
        }
      else if (level == (int32_t) vexl->max_level)
        vexl->max_level_count++;
    }
  else
    {
      // Other-type literals may prevent assertion. One that is assigned below the current
      // highest level and settles the constraint (true in a clause, false in a cube) comes
      // from an antecedent whose other-type literal was assigned after the implication; it
      // does not keep the constraint from asserting.
      bool below = var->assignment != 0 && var->decision_level < (int32_t) vexl->max_level;
      if (!(below && lit_settles (var, lit, type)))
        vexl_stack_push (vexl->mem, vexl->other_type_lits, lit);
    }

  if (!dm_is_simple (vexl))
    collect_class_lit (vexl, var, lit, type);
}

void
update_stop_crit_data (Vexl *vexl, LitID lit, int type)
{
  note_stop_crit (vexl, vexl_lit2var (vexl, lit), lit, type);
}

/* ------------------------------------------------------------------------------------------
 * Building the working constraint.
 * ---------------------------------------------------------------------------------------- */

// Adds one antecedent literal to the resolvent in 'target'.
static inline void
marks_and_push (Vexl *vexl, VexlVar *var, LitID lit, VexlStack<LitID> *target, int type)
{
  const VexlOptions *opts = &vexl->options;
  bool same = has_res_mark (var, lit);
  bool other = has_res_mark (var, -lit);
  if (!same && !other)
    {
      set_res_mark (var, lit);
      vexl_stack_push (vexl->mem, *target, lit);
      note_stop_crit (vexl, var, lit, type);
      if (!opts->bump_vars_once)
        increase_var_activity (vexl, var->id);
    }
  else if (!other)
    {
      // Already present.
    }
  else
    {
      if (!opts->long_dist_res)
        VEXL_ABORT_LIB ("check_marks_and_push", "unexpected tautology!");
      if (!same)
        {
          // The second literal of a complementary pair is kept but not recorded.
          set_res_mark (var, lit);
          vexl_stack_push (vexl->mem, *target, lit);
        }
      if (!opts->bump_vars_once)
        increase_var_activity (vexl, var->id);
    }
}

void
check_marks_and_push (Vexl *vexl, VexlVar *var, LitID lit, VexlStack<LitID> *target, int type)
{
  marks_and_push (vexl, var, lit, target, type);
}

// A variable whose two literals would meet in the resolvent on 'pivot', or 0.
VarID
peek_tautology (Vexl *vexl, VexlStack<LitID> *work, VexlVar *pivot)
{
  VexlConstraint *ante = pivot->antecedent;
  LitID *p = ante->lits, *e = p + ante->num_lits;
  for (; p < e; p++)
    {
      LitID lit = *p;
      VexlVar *var = vexl_lit2var (vexl, lit);
      if (var == pivot)
        continue;
      if ((lit < 0 && var->res_mark_pos) || (lit > 0 && var->res_mark_neg))
        {
          if (vexl->options.verbosity >= 2)
            {
              std::fprintf (stderr, "peek tautology: tested var is %d\n", (int) pivot->id);
              std::fprintf (stderr, "peek tautology: lit stack is\n");
              print_working (vexl, work);
              std::fprintf (stderr, "peek tautology: ante. is\n");
              print_lits (vexl, ante->lits, ante->num_lits);
              std::fprintf (stderr, "peek tautology: true by lit %d\n", lit);
            }
          return var->id;
        }
    }
  return 0;
}

void
cover_by_clauses_collect_lit (Vexl *vexl, VexlVar *var, LitID lit)
{
  set_res_mark (var, lit);
  vexl_stack_push (vexl->mem, var->scope->cover_lits, lit);
}

// Notes an innermost variable whose true literal satisfies a clause of the cover set; such
// literals are left out of the cube, as existential reduction would remove them.
static void
note_innermost_var (Vexl *vexl, VexlVar *var, LitID lit)
{
  if (var->cover_mark)
    return;
  var->cover_mark = 1;
  vexl_stack_push (vexl->mem, vexl->cover_scratch, var->id);
  if (vexl_steps_recorded (vexl))
    vexl_stack_push (vexl->mem, vexl->cover_trace_lits, lit);
}

// Builds the initial cube of a total assignment: one true literal per original clause.
static void
build_cover_set_cube (Vexl *vexl, VexlStack<LitID> *work)
{
  VexlFormula *f = &vexl->formula;
  VexlScope *last = f->scopes.last;

  if (vexl->options.verbosity >= 2)
    std::fprintf (stderr, "SDCL: generating new cover set.\n");
  vexl->stats.covers++;

  for (VexlConstraint *c = f->clauses.first; c; c = c->next)
    {
      if (c->disabled)
        continue;
      LitID best_exist = 0, best_univ = 0;
      Nesting best_exist_nesting = 0, best_univ_nesting = 0;
      bool done = false;
      LitID *p = c->lits, *e = p + c->num_lits;
      for (; p < e; p++)
        {
          LitID lit = *p;
          VexlVar *var = vexl_lit2var (vexl, lit);
          if (!vexl_lit_is_true (var, lit))
            continue;
          bool univ = !vexl_var_is_existential (var);
          if (univ && var->mode == VEXL_VARMODE_PURE)
            continue;
          if (var->scope == last)
            {
              note_innermost_var (vexl, var, lit);
              done = true;
              break;
            }
          if (var->res_mark_pos || var->res_mark_neg)
            {
              done = true;
              break;
            }
          Nesting nesting = var->scope->nesting;
          if (univ)
            {
              if (!best_univ || nesting < best_univ_nesting)
                {
                  best_univ = lit;
                  best_univ_nesting = nesting;
                }
            }
          else if (!best_exist || nesting > best_exist_nesting)
            {
              best_exist = lit;
              best_exist_nesting = nesting;
            }
        }
      if (done)
        continue;
      LitID chosen = best_exist ? best_exist : best_univ;
      if (chosen)
        {
          cover_by_clauses_collect_lit (vexl, vexl_lit2var (vexl, chosen), chosen);
          if (c->frame > vexl->inc.learn_frame)
            vexl->inc.learn_frame = c->frame;
        }
    }

  // Innermost literals satisfied their clauses without entering the cube.
  for (VarID *p = vexl->cover_scratch.start; p < vexl->cover_scratch.top; p++)
    f->vars[*p].cover_mark = 0;
  vexl->stats.type_red_lits += vexl_stack_count (vexl->cover_scratch);
  vexl_stack_reset (vexl->cover_scratch);

  // The cube, ordered by scope.
  for (VexlScope *s = f->scopes.first; s && s != last; s = s->next)
    {
      for (LitID *p = s->cover_lits.start; p < s->cover_lits.top; p++)
        {
          update_stop_crit_data (vexl, *p, 1);
          vexl_stack_push (vexl->mem, *work, *p);
        }
      vexl_stack_reset (s->cover_lits);
    }
}

/* ------------------------------------------------------------------------------------------
 * Derivation.
 * ---------------------------------------------------------------------------------------- */

// The working constraint is asserting: one own-type literal of the highest level (at least
// 1), opened by an own-type decision unless the strong stop test is chosen, and no recorded
// other-type literal that the asserting variable depends on prevents the assertion.
static bool
is_asserting (Vexl *vexl, int type)
{
  if (vexl->max_level_count != 1 || vexl->max_level < 1)
    return false;
  VexlVar *vars = vexl->formula.vars;
  if (!vexl->options.strong_res_stop)
    {
      VarID dec = vexl->dec_vars.start[vexl->max_level - 1];
      if (vars[dec].scope->type != type)
        return false;
    }
  VarID mlv = vexl->max_level_var;
  for (LitID *p = vexl->other_type_lits.start; p < vexl->other_type_lits.top; p++)
    {
      LitID lit = *p;
      VexlVar *var = vexl_lit2var (vexl, lit);
      // The cheap tests first: the dependency query only matters for a literal that would
      // prevent the assertion.
      if (var->assignment != 0 && var->decision_level < (int32_t) vexl->max_level
          && !lit_settles (var, lit, type))
        continue;
      if (dm_depends (vexl, var->id, mlv))
        return false;
    }
  return true;
}

// Chooses the pivot: the own-type implied literal assigned last, or, when resolving on it
// would produce a complementary pair, the latest implied one that depends on the variable of
// the pair and produces none. 'latest', when not null, is that own-type implied variable
// already found by the resolution step that built the working constraint.
static VexlVar *
choose_var (Vexl *vexl, VexlStack<LitID> *work, int type, VexlVar *latest)
{
  VexlVar *vars = vexl->formula.vars;
  vexl->stats.choose_vars++;
  VexlVar *pivot = latest;
  for (LitID *p = work->start; !latest && p < work->top; p++)
    {
      VexlVar *var = vars + vexl_lit2varid (*p);
      if (var->mode == VEXL_VARMODE_UNIT && var->scope->type == type
          && (!pivot || var->trail_pos > pivot->trail_pos))
        pivot = var;
    }
  if (!pivot)
    VEXL_ABORT_LIB ("choose_var", "Fatal error: did not find pivot by trail!");

  VarID taut_var = 0;
  if (!vexl->options.long_dist_res)
    taut_var = peek_tautology (vexl, work, pivot);
  if (!taut_var)
    {
      vexl->stats.trail_pivots++;
      return pivot;
    }

  pivot = nullptr;
  for (LitID *p = work->start; p < work->top; p++)
    {
      VexlVar *var = vars + vexl_lit2varid (*p);
      if (var->mode == VEXL_VARMODE_UNIT && var->scope->type == type
          && (!pivot || var->trail_pos > pivot->trail_pos) && dm_depends (vexl, taut_var, var->id)
          && !peek_tautology (vexl, work, var))
        pivot = var;
    }
  if (!pivot)
    VEXL_ABORT_LIB ("choose_var", "Fatal error: did not find pivot by deps!");
  return pivot;
}

static inline void
note_latest (VexlVar **latest, VexlVar *var, int type)
{
  if (var->mode == VEXL_VARMODE_UNIT && var->scope->type == type
      && (!*latest || var->trail_pos > (*latest)->trail_pos))
    *latest = var;
}

// Resolves the working constraint with the antecedent of 'pivot' into the spare stack, both
// sides ordered by nesting, keeping that order. Returns the own-type implied variable of the
// resolvent assigned last, or null. Type reduction keeps it, as it removes other-type literals
// only.
static VexlVar *
resolve_on_pivot (Vexl *vexl, VexlStack<LitID> *work, VexlStack<LitID> *spare, VexlVar *pivot,
                  VexlConstraint *ante, int type)
{
  VexlVar *latest = nullptr;
  VexlVar *vars = vexl->formula.vars;
  LitID *wp = work->start, *we = work->top;
  LitID *ap = ante->lits, *ae = ap + ante->num_lits;
  // The variables and nestings at the heads of both sides, read once per literal.
  VexlVar *wvar = wp < we ? vars + vexl_lit2varid (*wp) : nullptr;
  VexlVar *avar = ap < ae ? vars + vexl_lit2varid (*ap) : nullptr;
  Nesting wnest = wvar ? wvar->scope->nesting : 0;
  Nesting anest = avar ? avar->scope->nesting : 0;
  while (wvar || avar)
    {
      if (wvar && (!avar || wnest <= anest))
        {
          LitID lit = *wp++;
          VexlVar *var = wvar;
          if (wp < we)
            {
              wvar = vars + vexl_lit2varid (*wp);
              wnest = wvar->scope->nesting;
            }
          else
            wvar = nullptr;
          if (var == pivot)
            clear_res_marks (var);
          else
            {
              vexl_stack_push (vexl->mem, *spare, lit);
              note_stop_crit (vexl, var, lit, type);
              note_latest (&latest, var, type);
            }
        }
      else
        {
          LitID lit = *ap++;
          VexlVar *var = avar;
          if (ap < ae)
            {
              avar = vars + vexl_lit2varid (*ap);
              anest = avar->scope->nesting;
            }
          else
            avar = nullptr;
          if (var != pivot)
            {
              // Whether new, already present or the second of a pair, the variable is in the
              // resolvent.
              marks_and_push (vexl, var, lit, spare, type);
              note_latest (&latest, var, type);
            }
        }
    }
  return latest;
}

static void
reduce_working (Vexl *vexl, VexlStack<LitID> **work, VexlStack<LitID> **spare, int type)
{
  vexl->dm->reduce_lits (vexl->dm, work, spare, (VexlQuantifierType) type, 1);
}

// Turns the asserting working constraint into a learnt constraint with the given id, installs
// it with its watchers and fills the pending assignment. Returns the asserting level.
static uint32_t
add_learnt_constraint (Vexl *vexl, VexlStack<LitID> *work, int type, ConstraintID id)
{
  const VexlOptions *opts = &vexl->options;
  VexlVar *vars = vexl->formula.vars;
  VexlStats *st = &vexl->stats;
  bool cube = type > 0;

  bool taut = false;
  for (LitID *p = work->start; p < work->top; p++)
    {
      VexlVar *var = vars + vexl_lit2varid (*p);
      if (var->res_mark_pos && var->res_mark_neg)
        taut = true;
      if (opts->bump_vars_once && (var->res_mark_pos || var->res_mark_neg))
        increase_var_activity (vexl, var->id);
      clear_res_marks (var);
    }

  uint32_t n = (uint32_t) vexl_stack_count (*work);
  if (cube)
    {
      st->learnt_cubes++;
      st->learnt_cubes_size += n;
      if (taut)
        st->learnt_taut_cubes++;
    }
  else
    {
      st->learnt_clauses++;
      st->learnt_clauses_size += n;
      if (taut)
        st->learnt_taut_clauses++;
    }

  VexlConstraint *c = (VexlConstraint *) vexl_malloc (vexl->mem, vexl_constraint_bytes (n));
  c->id = id;
  c->size_lits = n;
  c->num_lits = n;
  c->is_cube = cube;
  c->learnt = 1;
  c->dep_epoch = vexl->dep_epoch;
  c->is_taut = taut;
  c->rwatcher_pos = -1;
  c->lwatcher_pos = -1;

  // Asserting level: the second highest level among the own-type literals and the literals
  // the asserting variable depends on.
  VarID mlv = vexl->max_level_var;
  int32_t highest = 0, second = 0;
  for (uint32_t i = 0; i < n; i++)
    {
      LitID lit = work->start[i];
      c->lits[i] = lit;
      VexlVar *var = vars + vexl_lit2varid (lit);
      if (var->scope->type != type && !dm_depends (vexl, var->id, mlv))
        continue;
      int32_t level = var->decision_level;
      if (level > highest)
        {
          second = highest;
          highest = level;
        }
      else if (level == highest)
        second = highest;
      else if (level > second)
        second = level;
    }
  uint32_t alevel = (uint32_t) second;

  if (!opts->no_pure_literals && opts->no_spure_literals)
    {
      VexlConstraintRef ref = vexl_ref_make (c, cube);
      for (uint32_t i = 0; i < n; i++)
        {
          LitID lit = c->lits[i];
          VexlVar *var = vars + vexl_lit2varid (lit);
          VexlNotifyEntry entry = { lit, ref };
          VexlStack<VexlNotifyEntry> &occs
              = cube ? (lit < 0 ? var->neg_occ_cubes : var->pos_occ_cubes)
                     : (lit < 0 ? var->neg_occ_clauses : var->pos_occ_clauses);
          vexl_stack_push (vexl->mem, occs, entry);
        }
    }

  learnt_list_push_front (vexl, c);

  VexlVar *avar = vars + mlv;
  vexl->pending_var = mlv;
  vexl->pending_value = (VexlAssignment) - avar->assignment;
  vexl->pending_mode = VEXL_VARMODE_UNIT;
  vexl->pending_antecedent = c;

  set_learnt_constraint_lit_watchers (vexl, c, alevel, mlv, (uint32_t) avar->decision_level,
                                      (VexlQuantifierType) type);

  if (opts->verbosity >= 2)
    {
      std::fprintf (stderr, "%cDCL: Added learnt %s (%u): ", cube ? 'S' : 'C',
                    cube ? "cube" : "clause", c->id);
      print_lits (vexl, c->lits, c->num_lits);
    }

  vexl->var_act_inc *= vexl->var_act_inc_factor;
  return alevel;
}

int
generate_and_add_reason (Vexl *vexl, int type)
{
  const VexlOptions *opts = &vexl->options;
  VexlStats *st = &vexl->stats;
  VexlVar *vars = vexl->formula.vars;
  VexlStack<LitID> *work = &vexl->add_stack;
  VexlStack<LitID> *spare = &vexl->spare_stack;
  VexlConstraint *start = vexl->result_constraint;
  char cdcl = type < 0 ? 'C' : 'S';

  reset_stop_crit_data (vexl);
  vexl->inc.learn_frame = start ? start->frame : 0;
  ConstraintID prev_id;
  if (start)
    {
      vexl->qpup_start_id = start->id;
      count_and_mtf (vexl, start);
      LitID *p = start->lits, *e = p + start->num_lits;
      for (; p < e; p++)
        {
          LitID lit = *p;
          VexlVar *var = vars + vexl_lit2varid (lit);
          increase_var_activity (vexl, var->id);
          set_res_mark (var, lit);
          vexl_stack_push (vexl->mem, *work, lit);
          update_stop_crit_data (vexl, lit, type);
        }
      reduce_working (vexl, &work, &spare, type);
      prev_id = start->id;
      // The working constraint differs from the starting one only when reduction removed
      // literals; while tracing, that reduction is a step of its own.
      if (vexl_steps_recorded (vexl) && vexl_stack_count (*work) < start->num_lits
          && !vexl_stack_empty (*work))
        {
          prev_id = ++vexl->constraint_id_counter;
          vexl_write_step (vexl, prev_id, work->start, (uint32_t) vexl_stack_count (*work),
                           start->id, 0, type > 0);
          vexl->qpup_start_id = prev_id;
        }
    }
  else
    {
      build_cover_set_cube (vexl, work);
      // The cover-set record (only while tracing, when innermost literals were noted), the
      // cube built from it, and the reduced cube. The cube and its reduction take their ids
      // also with tracing off, so that ids do not depend on tracing. written_id is the last of
      // them, 0 when there is none (no cube at all): then the derivation names no antecedent.
      ConstraintID written_id = 0;
      uint32_t n = (uint32_t) vexl_stack_count (*work);
      if (vexl_steps_recorded (vexl) && !vexl_stack_empty (vexl->cover_trace_lits))
        {
          written_id = ++vexl->constraint_id_counter;
          if (vexl->cert)
            vexl_cert_record_cover (vexl, written_id, vexl->cover_trace_lits.start,
                                    (uint32_t) vexl_stack_count (vexl->cover_trace_lits),
                                    work->start, n);
          if (opts->trace)
            vexl->print_full_cover_set (vexl, written_id, vexl->cover_trace_lits.start,
                                        (uint32_t) vexl_stack_count (vexl->cover_trace_lits),
                                        work->start, n);
        }
      if (n)
        {
          ConstraintID cube_id = ++vexl->constraint_id_counter;
          vexl_write_step (vexl, cube_id, work->start, n, written_id, 0, true);
          written_id = cube_id;
        }
      vexl->qpup_start_id = written_id;
      vexl_stack_reset (vexl->cover_trace_lits);
      size_t before = vexl_stack_count (*work);
      reduce_working (vexl, &work, &spare, 1);
      size_t after = vexl_stack_count (*work);
      if (after && after < before)
        {
          ConstraintID reduced_id = ++vexl->constraint_id_counter;
          vexl_write_step (vexl, reduced_id, work->start, (uint32_t) after, written_id, 0, true);
          written_id = reduced_id;
          vexl->qpup_start_id = reduced_id;
        }
      prev_id = written_id;
    }

  if (opts->verbosity >= 2)
    {
      if (type < 0)
        std::fprintf (stderr, "CDCL: conflicting clause (%u): ", start ? start->id : 0u);
      else
        {
          std::fprintf (stderr, "SDCL: initial cube");
          if (opts->trace)
            std::fprintf (stderr, " (%u)", vexl->constraint_id_counter);
          std::fprintf (stderr, ": ");
        }
      print_working (vexl, work);
    }

  // QPUP learning replaces the derivation below, or with --qpup-stats-only runs beside it.
  // Its result is used only with a UIP, or when it is the empty constraint it claims to be;
  // otherwise (no UIP but literals left, or no UIP with predicted results) normal learning
  // goes on from the working constraint, so that no answer rests on a constraint that is not
  // empty.
  VexlConstraint *qpup_result = nullptr;
  if (opts->qpup_learning || (type < 0 ? opts->qpup_cdcl : opts->qpup_sdcl)
      || opts->qpup_stats_only)
    {
      qpup_result = qpup_compute_learnt_constraint (vexl, work, type);
      bool usable = vexl->qpup_uip || (!opts->qpup_skip_res && qpup_result->num_lits == 0);
      if (!opts->qpup_stats_only && usable)
        {
          vexl_stack_reset (vexl->add_stack);
          vexl_stack_reset (vexl->spare_stack);
          reset_stop_crit_data (vexl);
          // Its derivation is not followed clause by clause: it rests on every open frame.
          vexl->inc.learn_frame = (uint32_t) vexl_stack_count (vexl->inc.frames);
          return qpup_import_learnt_constraint (vexl, qpup_result, type);
        }
      for (LitID *p = work->start; p < work->top; p++)
        set_res_mark (vars + vexl_lit2varid (*p), *p);
      if (!opts->qpup_stats_only)
        {
          qpup_release_constraint (vexl, qpup_result);
          qpup_result = nullptr;
        }
      vexl->qpup_uip = 0;
    }

  vexl->qpup_start_id = 0;
  bool resolved = false;
  VexlVar *latest = nullptr; // found by the last resolution step
  while (!vexl_stack_empty (*work))
    {
      if (is_asserting (vexl, type))
        {
          // Without a resolution step the learnt constraint is the starting one (or its
          // reduction); while tracing it keeps the id of that step so that later steps name a
          // constraint that was written with these literals.
          ConstraintID id
              = vexl_steps_recorded (vexl) && !resolved ? prev_id : vexl->constraint_id_counter;
          uint32_t alevel = add_learnt_constraint (vexl, work, type, id);
          vexl_stack_reset (vexl->add_stack);
          vexl_stack_reset (vexl->spare_stack);
          reset_stop_crit_data (vexl);
          if (qpup_result)
            qpup_release_constraint (vexl, qpup_result);
          return (int) alevel + 1;
        }

      VexlVar *pivot = choose_var (vexl, work, type, latest);
      VexlConstraint *ante = pivot->antecedent;
      if (ante->frame > vexl->inc.learn_frame)
        vexl->inc.learn_frame = ante->frame;
      if (!opts->bump_vars_once)
        count_and_mtf (vexl, ante);
      ConstraintID res_id = ++vexl->constraint_id_counter;
      if (type < 0)
        st->unsat_resolutions++;
      else
        st->sat_resolutions++;
      if (opts->verbosity >= 2)
        {
          std::fprintf (stderr, "\n%cDCL: pivot variable: %d\n", cdcl, (int) pivot->id);
          std::fprintf (stderr, "%cDCL: working %s: ", cdcl, type < 0 ? "clause" : "cube");
          print_working (vexl, work);
          std::fprintf (stderr, "%cDCL: antecedent: ", cdcl);
          print_lits (vexl, ante->lits, ante->num_lits);
        }
      reset_stop_crit_data (vexl);
      latest = resolve_on_pivot (vexl, work, spare, pivot, ante, type);
      VexlStack<LitID> *old = work;
      work = spare;
      spare = old;
      vexl_stack_reset (*spare);
      reduce_working (vexl, &work, &spare, type);
      vexl_write_step (vexl, res_id, work->start, (uint32_t) vexl_stack_count (*work), prev_id,
                       ante->id, type > 0);
      prev_id = res_id;
      resolved = true;
    }

  // The empty clause or cube.
  if (opts->verbosity >= 2)
    std::fprintf (stderr, "%cDCL: derived empty %s\n", cdcl, type < 0 ? "clause" : "cube");
  ConstraintID empty_id = prev_id;
  if (!resolved && (!start || start->size_lits != 0))
    {
      empty_id = ++vexl->constraint_id_counter;
      vexl_write_step (vexl, empty_id, nullptr, 0, prev_id, 0, type > 0);
    }
  if (vexl->cert)
    vexl_cert_note_empty (vexl, empty_id, type > 0);
  if (qpup_result)
    qpup_release_constraint (vexl, qpup_result);
  for (LitID *p = work->start; p < work->top; p++)
    clear_res_marks (vars + vexl_lit2varid (*p));
  vexl_stack_reset (vexl->add_stack);
  vexl_stack_reset (vexl->spare_stack);
  reset_stop_crit_data (vexl);
  return -1;
}
