// Certificates by a second solve: where the functions of the last solve cannot be drawn from
// its own record, the formula as given is solved once more on a fresh handle through vexl.h,
// with the same configuration and one option changed, and that solve's certificate is the
// certificate (kept as ASCII AIGER text, read back into the graph). Two parts use it: a false
// answer after the expansion of a universal (solved again without expansion), and a search
// proof that reduces by the dependency scheme where the functions cannot follow it (solved
// again under prefix order, whose proofs always certify).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexl.h"
#include "vexl_cert.h"
#include "vexl_error.h"
#include "vexl_external.h"

namespace
{

const VexlAigLit VEXL_AIG_UNSET_COND = 0xffffffffu;

} // namespace

void
vexl_cert_given_reductions (Vexl *vexl, VexlAig *aig, const VexlConstraintList *clauses)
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
            kept_false = vexl_aig_all_false (mm, aig, c->lits, c->num_lits);
          VexlAigLit old = vexl_aig_var (mm, aig, u);
          VexlAigLit keep = lit < 0 ? VEXL_AIG_TRUE : VEXL_AIG_FALSE; // makes lit false
          vexl_aig_set_function (mm, aig, u, vexl_aig_ite (mm, aig, kept_false, keep, old));
        }
    }
}

const char *
vexl_cert_solve_given (Vexl *vexl, const char *option, VexlStack<char> &text,
                       const char *no_answer)
{
  VexlMemMan *mm = vexl->mem;
  Vexl *sub = vexl_create ();
  // The dependency manager is made by vexl_configure: the fields are set through it.
  bool qdag = vexl->options.dep_man_qdag != 0;
  int32_t sub_qdag = sub->options.dep_man_qdag;
  int32_t sub_simple = sub->options.dep_man_simple;
  sub->options = vexl->options;
  sub->options.dep_man_qdag = sub_qdag;
  sub->options.dep_man_simple = sub_simple;
  vexl_configure (sub, qdag ? "--dep-man=qdag" : "--dep-man=simple");
  vexl_configure (sub, option);
  sub->options.cert = 0;
  vexl_configure (sub, "--cert=aag");
  sub->cert->second_solve = true;
  sub->options.verbosity = 0;
  sub->options.trace = 0;
  // The declared prefix (the clean-up may have taken variables of no clause out of the working
  // one, and expansion put copies in), and the clauses as given (reduced on input:
  // vexl_cert_given_reductions adds what the reductions need). The variables of each declared
  // scope are gathered by counting; those of the default scope stay free, as given.
  VarID max_given = vexl_external_given_max_var (vexl);
  uint32_t num_scopes = vexl_decl_last_scope (vexl) + 1;
  size_t start_bytes = ((size_t) num_scopes + 1) * sizeof (uint32_t);
  uint32_t *start = (uint32_t *) vexl_malloc (mm, start_bytes);
  std::memset (start, 0, start_bytes);
  for (VarID v = 1; v <= max_given; v++)
    if (vexl_decl_scope_of (vexl, v))
      start[vexl_decl_scope_of (vexl, v)]++;
  for (uint32_t k = 1; k <= num_scopes; k++)
    start[k] += start[k - 1];
  uint32_t total = start[num_scopes];
  size_t order_bytes = (size_t) total * sizeof (VarID);
  VarID *order = (VarID *) vexl_malloc (mm, order_bytes);
  for (VarID v = max_given; v >= 1; v--)
    if (vexl_decl_scope_of (vexl, v))
      order[--start[vexl_decl_scope_of (vexl, v)]] = v;
  // Now start[k + 1] is where the variables of declared scope k begin.
  for (uint32_t k = 1; k < num_scopes; k++)
    {
      vexl_new_scope (sub, vexl_decl_scope_type (vexl, k));
      uint32_t end = k + 1 < num_scopes ? start[k + 2] : total;
      for (uint32_t i = start[k + 1]; i < end; i++)
        vexl_add (sub, (LitID) order[i]);
      vexl_add (sub, 0);
    }
  vexl_free (mm, order, order_bytes);
  vexl_free (mm, start, start_bytes);
  const VexlConstraintList *given = vexl_external_given_clauses (vexl);
  for (const VexlConstraint *c = given->first; c; c = c->next)
    {
      for (uint32_t i = 0; i < c->num_lits; i++)
        vexl_add (sub, c->lits[i]);
      vexl_add (sub, 0);
    }
  const char *reason = nullptr;
  VexlResult result = vexl_sat (sub);
  if (result != VEXL_RESULT_SAT && result != VEXL_RESULT_UNSAT)
    reason = no_answer;
  else
    {
      VEXL_ABORT_LIB_IF (result != vexl->result, "vexl_write_certificate",
                         "the second solve for the certificate gave another answer!");
      char *written = nullptr;
      size_t size = 0;
      FILE *mem = open_memstream (&written, &size);
      reason = vexl_write_certificate (sub, mem);
      std::fclose (mem);
      vexl_stack_reset (text);
      if (!reason)
        {
          for (size_t i = 0; i < size; i++)
            vexl_stack_push (mm, text, written[i]);
          vexl_stack_push (mm, text, '\0');
        }
      std::free (written);
    }
  vexl_delete (sub);
  return reason;
}

void
vexl_cert_read_kept (Vexl *vexl, VexlAig *aig, const char *text)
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
    return (x >> 1) == 0 ? (VexlAigLit) (x & 1) : node[x >> 1] ^ (x & 1);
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
      unsigned lhs = gates.start[3 * k];
      node[lhs >> 1] =
        vexl_aig_and (mm, aig, lit (gates.start[3 * k + 1]), lit (gates.start[3 * k + 2]));
    }
  for (size_t k = 0; k < vexl_stack_count (output_vars) && k < num_outputs; k++)
    vexl_aig_set_function (mm, aig, output_vars.start[k], lit (output_lits.start[k]));
  vexl_stack_delete (mm, input_lits);
  vexl_stack_delete (mm, output_lits);
  vexl_stack_delete (mm, gates);
  vexl_stack_delete (mm, output_vars);
  vexl_free (mm, node, bytes);
  if (vexl_aig_certified (aig) == VEXL_QTYPE_FORALL)
    vexl_cert_given_reductions (vexl, aig, vexl_external_given_clauses (vexl));
}
