// Certificates through preprocessing: the functions that the engine gave the certified variables
// of the working formula become functions of the formula as given, by the steps of
// preprocessing taken backwards (the last step first). Each step turns a certificate of the
// formula after it into one of the formula before it:
//   a fixed value (unit, pure literal)   the constant, for a variable of the certified type;
//   an equivalence x = lit              Skolem: x copies lit; Herbrand: nothing (x is an input);
//   an eliminated variable x            Skolem: x is true where one of its positive clauses has
//                                       all other literals false; Herbrand: nothing (the
//                                       resolvents imply nothing that x could escape);
//   a clause blocked on lit             Skolem: lit is made true where the clause's literals at
//                                       or outside lit's level are all false (the flip rule);
//                                       Herbrand: nothing (a removed clause);
//   universal reduction C' of C         Herbrand: where C' is false, the removed universal
//                                       literals are made false too; Skolem: nothing;
//   expansion of universal u            Skolem: each inner variable takes its copy's function
//                                       where u is true, its own where u is false;
//   a class of equivalent literals that makes the formula false (two universals, or a
//   universal and an existential outside it): Herbrand: the universal's literal takes the
//   complement of the other's, which breaks a binary clause of the class.
// Subsumption and strengthening need nothing: a subsumed clause is implied by its subsumer,
// which stays in the formula after the step, and a strengthened clause implies the clause it
// came from (Skolem), while a resolvent of the formula before is false only where that formula
// is false too (Herbrand).
//
// A false answer after the expansion of a universal has no Herbrand function of it from the
// steps: its value would have to say which of the two copies has no satisfying inner values, a
// question over all values of the inner variables. The formula as given is solved once more
// then, with the same configuration but without expansion, and that solve's certificate is the
// certificate (read back from its AIGER text; vexl_cert_resolve.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexl.h"
#include "vexl_cert.h"
#include "vexl_preprocess.h"

namespace
{

// The type of a variable that a step names: of the working formula, or a copy of expansion
// that no longer occurs (an existential).
VexlQuantifierType
step_var_type (Vexl *vexl, VarID var)
{
  const VexlFormula *f = &vexl->formula;
  if (var < f->size_vars && f->vars[var].id && f->vars[var].scope)
    return f->vars[var].scope->type;
  return VEXL_QTYPE_EXISTS;
}

// A constant that makes lit true.
VexlAigLit
value_of_true (LitID lit)
{
  return lit < 0 ? VEXL_AIG_FALSE : VEXL_AIG_TRUE;
}

void
skolem_step (Vexl *vexl, VexlAig *aig, const VexlReconstructEntry *s, const LitID *lits)
{
  VexlMemMan *mm = vexl->mem;
  switch (s->kind)
    {
    case VEXL_RECONSTRUCT_FIXED:
      if (step_var_type (vexl, s->var) == VEXL_QTYPE_EXISTS)
        vexl_aig_set_function (mm, aig, s->var, value_of_true (s->lit));
      break;
    case VEXL_RECONSTRUCT_COPY:
      vexl_aig_set_function (mm, aig, s->var, vexl_aig_lit (mm, aig, s->lit));
      break;
    case VEXL_RECONSTRUCT_ELIM:
      {
        VexlAigLit f = VEXL_AIG_FALSE;
        uint32_t i = 0;
        while (i < s->size)
          {
            uint32_t j = i;
            while (lits[j])
              j++;
            f = vexl_aig_or (mm, aig, f, vexl_aig_all_false (mm, aig, lits + i, j - i));
            i = j + 1;
          }
        vexl_aig_set_function (mm, aig, s->var, f);
      }
      break;
    case VEXL_RECONSTRUCT_BLOCKED:
      {
        VexlAigLit flip = vexl_aig_all_false (mm, aig, lits, s->size);
        VexlAigLit old = vexl_aig_var (mm, aig, s->var);
        vexl_aig_set_function (mm, aig, s->var,
                               vexl_aig_ite (mm, aig, flip, value_of_true (s->lit), old));
      }
      break;
    case VEXL_RECONSTRUCT_EXPAND:
      {
        VexlAigLit u = vexl_aig_var (mm, aig, s->var);
        for (uint32_t i = 0; i + 1 < s->size; i += 2)
          {
            VarID y = (VarID) lits[i];
            VexlAigLit when_true = vexl_aig_var (mm, aig, (VarID) lits[i + 1]);
            VexlAigLit when_false = vexl_aig_var (mm, aig, y);
            vexl_aig_set_function (mm, aig, y, vexl_aig_ite (mm, aig, u, when_true, when_false));
          }
      }
      break;
    default:
      break;
    }
}

void
herbrand_step (Vexl *vexl, VexlAig *aig, const VexlReconstructEntry *s, const LitID *lits)
{
  VexlMemMan *mm = vexl->mem;
  switch (s->kind)
    {
    case VEXL_RECONSTRUCT_FIXED:
      if (step_var_type (vexl, s->var) == VEXL_QTYPE_FORALL)
        vexl_aig_set_function (mm, aig, s->var, value_of_true (s->lit));
      break;
    case VEXL_RECONSTRUCT_CLASH:
      vexl_aig_set_function (mm, aig, s->var, vexl_aig_lit (mm, aig, s->lit));
      break;
    case VEXL_RECONSTRUCT_REDUCE:
      {
        VexlAigLit kept_false = vexl_aig_all_false (mm, aig, lits, s->size);
        VexlAigLit old = vexl_aig_var (mm, aig, s->var);
        VexlAigLit f = vexl_aig_ite (mm, aig, kept_false, value_of_true (-s->lit), old);
        vexl_aig_set_function (mm, aig, s->var, f);
      }
      break;
    default:
      break;
    }
}

bool
expanded (const Vexl *vexl)
{
  const VexlReconstruct *r = &vexl->pre->reconstruct;
  for (const VexlReconstructCell *c = r->cells.top; c > r->cells.start;)
    {
      const VexlReconstructEntry *s = &(--c)->entry;
      if (s->kind == VEXL_RECONSTRUCT_EXPAND)
        return true;
      c -= vexl_reconstruct_slot_cells (s);
    }
  return false;
}

} // namespace

void
vexl_cert_preprocess_functions (Vexl *vexl, VexlAig *aig)
{
  VexlPreprocess *pre = vexl->pre;
  if (!pre)
    return;
  VexlMemMan *mm = vexl->mem;
  // Copies of expansion that no longer occur are known to the steps alone.
  for (VarID v = pre->orig_max_declared_var_id + 1; v <= pre->step_max_var; v++)
    if (!vexl_aig_is_declared (aig, v))
      vexl_aig_declare (mm, aig, v, VEXL_QTYPE_EXISTS);
  bool skolem = vexl_aig_certified (aig) == VEXL_QTYPE_EXISTS;
  if (!skolem && expanded (vexl))
    {
      // The solve without expansion gave the functions of the formula as given (with its
      // clauses reduced); the reductions on input come on top.
      vexl_cert_read_kept (vexl, aig, pre->herbrand.start);
      return;
    }
  // The entries from the newest, each with its slots (the cells below it).
  const VexlReconstruct *r = &pre->reconstruct;
  for (const VexlReconstructCell *c = r->cells.top; c > r->cells.start;)
    {
      const VexlReconstructEntry *s = &(--c)->entry;
      const LitID *lits = vexl_reconstruct_slots (c);
      c -= vexl_reconstruct_slot_cells (s);
      if (skolem)
        skolem_step (vexl, aig, s, lits);
      else
        herbrand_step (vexl, aig, s, lits);
    }
  if (!skolem)
    vexl_cert_given_reductions (vexl, aig, &pre->orig);
  else
    {
      // The copies are numbered after the declared variables, where a header's count may
      // still name variables of the formula as given (of no clause): those are written, and
      // get the constant their lack of clauses allows, not the copies' functions.
      VarID header = vexl->formula.adjusted_vars;
      for (VarID v = pre->orig_max_declared_var_id + 1; v <= header; v++)
        if (vexl_aig_is_declared (aig, v))
          vexl_aig_set_function (mm, aig, v, VEXL_AIG_FALSE);
    }
}

const char *
vexl_cert_preprocess_refusal (Vexl *vexl)
{
  VexlPreprocess *pre = vexl->pre;
  if (!pre || vexl->result != VEXL_RESULT_UNSAT || !expanded (vexl))
    return nullptr;
  if (!vexl_stack_empty (pre->herbrand))
    return nullptr;
  return vexl_cert_solve_given (vexl, "--no-pre-expand", pre->herbrand,
                                "no certificate: the false answer came after the expansion of a "
                                "universal variable, and the solve without expansion that gives "
                                "its Herbrand functions had no answer");
}
