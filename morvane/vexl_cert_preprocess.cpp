// Certificates through preprocessing (a placeholder: no reconstruction yet).
#include "vexl_cert.h"

void
vexl_cert_preprocess_functions (Vexl *vexl, VexlAig *aig)
{
  (void) vexl;
  (void) aig;
}

const char *
vexl_cert_preprocess_refusal (Vexl *vexl)
{
  (void) vexl;
  return "no certificate for '--preprocess' in this build";
}
