// Certificates of the abstraction engine's answers (a placeholder: no functions yet).
#include "vexl_cert.h"

void
vexl_cert_abstraction_functions (Vexl *vexl, VexlAig *aig)
{
  (void) vexl;
  (void) aig;
}

const char *
vexl_cert_abstraction_refusal (Vexl *vexl)
{
  (void) vexl;
  return "no certificate for '--engine=abstraction' in this build";
}
