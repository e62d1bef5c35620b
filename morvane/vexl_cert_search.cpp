// Certificates of the search's answers: the steps of the learnt constraints recorded while
// "--cert" is on, and the Skolem or Herbrand functions drawn from them.
#include "vexl_cert.h"

struct VexlCertSearch
{
  VexlStack<uint32_t> words;
};

void
vexl_cert_search_functions (Vexl *vexl, VexlAig *aig)
{
  (void) vexl;
  (void) aig;
}

const char *
vexl_cert_search_refusal (Vexl *vexl)
{
  (void) vexl;
  return "no certificate for the search in this build";
}

void
vexl_cert_search_release (VexlMemMan *mm, VexlCertSearch *search)
{
  if (!search)
    return;
  vexl_stack_delete (mm, search->words);
  vexl_free (mm, search, sizeof (VexlCertSearch));
}
