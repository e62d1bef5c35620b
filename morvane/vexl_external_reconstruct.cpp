// The reconstruction stack read back (its layout is in vexl_reconstruct.h): the witness block's
// values that preprocessing removed from the working formula come back, in reverse order of
// the steps, and leave again when the formula as given is put back.
#include "vexl_external.h"
#include "vexl_types.h"

void
vexl_reconstruct_witness (Vexl *vexl)
{
  if (!vexl->pre)
    return;
  VexlReconstruct *r = &vexl->reconstruct;
  VexlVar *vars = vexl->formula.vars;
  for (VexlReconstructEntry *s = r->entries.top; s > r->entries.start;)
    {
      s--;
      if (!s->witness)
        continue;
      VexlVar *var = vars + s->var;
      int value;
      if (s->kind == VEXL_RECONSTRUCT_FIXED)
        value = s->lit < 0 ? -1 : 1;
      else
        {
          // A source that nothing gave a value may take either; the copy needs one.
          VexlVar *from = vars + vexl_lit2varid (s->lit);
          if (!from->assignment)
            {
              if (from->trail_pos < 0)
                vexl_stack_push (vexl->mem, r->shown, from->id);
              VexlAssignment w = vexl_get_witness_value (vexl, from->id);
              from->assignment = w ? w : VEXL_ASSIGNMENT_FALSE;
            }
          int source = from->assignment;
          value = s->lit < 0 ? -source : source;
        }
      if (var->trail_pos < 0 && var->assignment == 0 && value)
        vexl_stack_push (vexl->mem, r->shown, s->var);
      var->assignment = value;
    }
}

void
vexl_reconstruct_unshow (Vexl *vexl)
{
  VexlStack<VarID> &shown = vexl->reconstruct.shown;
  VexlVar *vars = vexl->formula.vars;
  for (VarID *v = shown.start; v < shown.top; v++)
    if (vars[*v].trail_pos < 0)
      vars[*v].assignment = VEXL_ASSIGNMENT_UNDEF;
}
