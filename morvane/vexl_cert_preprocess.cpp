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
// certificate (read back from its AIGER text).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexl.h"
#include "vexl_cert.h"
#include "vexl_preprocess.h"

namespace
{

const VexlAigLit VEXL_AIG_UNSET_COND = 0xffffffffu;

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

// The conjunction of the complements of n literals: "all of them false".
VexlAigLit
all_false (VexlMemMan *mm, VexlAig *aig, const LitID *lits, uint32_t n)
{
  VexlAigLit acc = VEXL_AIG_TRUE;
  for (uint32_t i = 0; i < n; i++)
    acc = vexl_aig_and (mm, aig, acc, vexl_aig_not (vexl_aig_lit (mm, aig, lits[i])));
  return acc;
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
            f = vexl_aig_or (mm, aig, f, all_false (mm, aig, lits + i, j - i));
            i = j + 1;
          }
        vexl_aig_set_function (mm, aig, s->var, f);
      }
      break;
    case VEXL_RECONSTRUCT_BLOCKED:
      {
        VexlAigLit flip = all_false (mm, aig, lits, s->size);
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
        VexlAigLit kept_false = all_false (mm, aig, lits, s->size);
        VexlAigLit old = vexl_aig_var (mm, aig, s->var);
        VexlAigLit f = vexl_aig_ite (mm, aig, kept_false, value_of_true (-s->lit), old);
        vexl_aig_set_function (mm, aig, s->var, f);
      }
      break;
    default:
      break;
    }
}

// The clauses as given were reduced as they were added (vexl_add keeps the removed universal
// literals behind the clause's literals, in the room of its unreduced size): where the reduced
// clause is false, its removed universals are made false too. This is the first step of all,
// so it comes last.
void
given_reductions (Vexl *vexl, VexlAig *aig, const VexlConstraintList *clauses)
{
  VexlMemMan *mm = vexl->mem;
  for (const VexlConstraint *c = clauses->first; c; c = c->next)
    {
      if (c->size_lits == c->num_lits)
        continue;
      // The removed literals are the universal ones of a block inside every kept
      // existential's (the room may also hold copies of kept literals, from duplicates).
      int64_t max_exists = -1;
      for (uint32_t i = 0; i < c->num_lits; i++)
        {
          VarID v = vexl_lit2varid (c->lits[i]);
          if (vexl_get_var_qtype (vexl, v) == VEXL_QTYPE_EXISTS
              && (int64_t) vexl_get_var_block (vexl, v) > max_exists)
            max_exists = vexl_get_var_block (vexl, v);
        }
      VexlAigLit kept_false = VEXL_AIG_UNSET_COND;
      for (uint32_t i = c->num_lits; i < c->size_lits; i++)
        {
          LitID lit = c->lits[i];
          VarID u = vexl_lit2varid (lit);
          if (u == 0 || vexl_get_var_qtype (vexl, u) != VEXL_QTYPE_FORALL
              || (int64_t) vexl_get_var_block (vexl, u) <= max_exists)
            continue;
          if (kept_false == VEXL_AIG_UNSET_COND)
            kept_false = all_false (mm, aig, c->lits, c->num_lits);
          VexlAigLit old = vexl_aig_var (mm, aig, u);
          vexl_aig_set_function (mm, aig, u,
                                 vexl_aig_ite (mm, aig, kept_false, value_of_true (-lit), old));
        }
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

// Solves the formula as given (its working prefix without the copies, its clauses as reduced
// on input) without expansion, and keeps that solve's certificate as text. Null when it is
// kept, else why not.
const char *
solve_without_expansion (Vexl *vexl, VexlPreprocess *pre)
{
  Vexl *sub = vexl_create ();
  bool qdag = vexl->options.dep_man_qdag != 0;
  int32_t sub_qdag = sub->options.dep_man_qdag;
  int32_t sub_simple = sub->options.dep_man_simple;
  sub->options = vexl->options;
  sub->options.dep_man_qdag = sub_qdag;
  sub->options.dep_man_simple = sub_simple;
  vexl_configure (sub, qdag ? "--dep-man=qdag" : "--dep-man=simple");
  sub->options.no_pre_expand = 1;
  sub->options.cert = 0;
  vexl_configure (sub, "--cert=aag");
  sub->options.verbosity = 0;
  sub->options.trace = 0;
  const VexlFormula *f = &vexl->formula;
  for (const VexlScope *s = f->scopes.first; s; s = s->next)
    {
      vexl_new_scope (sub, s->type);
      for (const VarID *v = s->vars.start; v < s->vars.top; v++)
        if (*v <= pre->orig_max_declared_var_id)
          vexl_add (sub, (LitID) *v);
      vexl_add (sub, 0);
    }
  for (const VexlConstraint *c = pre->orig.first; c; c = c->next)
    {
      for (uint32_t i = 0; i < c->num_lits; i++)
        vexl_add (sub, c->lits[i]);
      vexl_add (sub, 0);
    }
  const char *reason = nullptr;
  if (vexl_sat (sub) != VEXL_RESULT_UNSAT)
    reason = "no certificate: the false answer came after the expansion of a universal "
             "variable, and the solve without expansion that gives its Herbrand functions "
             "had no answer";
  else
    {
      char *text = nullptr;
      size_t size = 0;
      FILE *mem = open_memstream (&text, &size);
      reason = vexl_write_certificate (sub, mem);
      std::fclose (mem);
      vexl_stack_reset (pre->herbrand);
      if (!reason)
        {
          for (size_t i = 0; i < size; i++)
            vexl_stack_push (vexl->mem, pre->herbrand, text[i]);
          vexl_stack_push (vexl->mem, pre->herbrand, '\0');
        }
      std::free (text);
    }
  vexl_delete (sub);
  return reason;
}

// Reads the kept ASCII AIGER certificate into the graph: its inputs are the variables of the
// symbols "ik VAR", its outputs the functions of the variables of "ok VAR".
void
read_kept_certificate (Vexl *vexl, VexlAig *aig, const char *text)
{
  VexlMemMan *mm = vexl->mem;
  unsigned maxvar = 0;
  unsigned num_inputs = 0;
  unsigned num_latches = 0;
  unsigned num_outputs = 0;
  unsigned num_ands = 0;
  int consumed = 0;
  std::sscanf (text, "aag %u %u %u %u %u%n", &maxvar, &num_inputs, &num_latches, &num_outputs,
               &num_ands, &consumed);
  const char *p = text + consumed;
  auto next = [&p] () -> unsigned {
    char *end;
    unsigned long x = std::strtoul (p, &end, 10);
    p = end;
    return (unsigned) x;
  };
  size_t bytes = ((size_t) maxvar + 1) * sizeof (VexlAigLit);
  VexlAigLit *node = (VexlAigLit *) vexl_malloc (mm, bytes);
  VexlStack<unsigned> input_lits = {};
  VexlStack<unsigned> output_lits = {};
  for (unsigned k = 0; k < num_inputs; k++)
    vexl_stack_push (mm, input_lits, next ());
  for (unsigned k = 0; k < num_outputs; k++)
    vexl_stack_push (mm, output_lits, next ());
  // The writer numbers gates after their children: one pass builds them in order.
  VexlStack<unsigned> gates = {};
  for (unsigned k = 0; k < 3 * num_ands; k++)
    vexl_stack_push (mm, gates, next ());
  auto lit = [node] (unsigned x) {
    if ((x >> 1) == 0)
      return (VexlAigLit) (x & 1);
    return node[x >> 1] ^ (x & 1);
  };
  // Symbols: "i<k> VAR" and "o<k> VAR".
  VexlStack<VarID> output_vars = {};
  for (unsigned k = 0; k < num_inputs + num_outputs; k++)
    {
      while (*p == ' ' || *p == '\n')
        p++;
      char kind = *p++;
      unsigned index = next ();
      VarID var = (VarID) next ();
      if (kind == 'i' && index < num_inputs)
        node[input_lits.start[index] >> 1] = vexl_aig_var (mm, aig, var);
      else if (kind == 'o')
        vexl_stack_push (mm, output_vars, var);
    }
  for (unsigned k = 0; k < num_ands; k++)
    {
      const unsigned *gate = gates.start + 3 * k;
      node[gate[0] >> 1] = vexl_aig_and (mm, aig, lit (gate[1]), lit (gate[2]));
    }
  for (size_t k = 0; k < vexl_stack_count (output_vars) && k < num_outputs; k++)
    vexl_aig_set_function (mm, aig, output_vars.start[k], lit (output_lits.start[k]));
  vexl_stack_delete (mm, input_lits);
  vexl_stack_delete (mm, output_lits);
  vexl_stack_delete (mm, gates);
  vexl_stack_delete (mm, output_vars);
  vexl_free (mm, node, bytes);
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
      read_kept_certificate (vexl, aig, pre->herbrand.start);
      given_reductions (vexl, aig, &pre->orig);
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
    given_reductions (vexl, aig, &pre->orig);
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
  return solve_without_expansion (vexl, pre);
}
