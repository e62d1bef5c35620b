// Certificates of answers (the graph and the writer come with the certificate builders).
#include "vexl.h"

const char *
vexl_write_certificate (Vexl *vexl, FILE *out)
{
  (void) vexl;
  (void) out;
  return "certificates are not available in this build";
}
