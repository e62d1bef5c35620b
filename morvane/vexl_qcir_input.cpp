// morvane's circuit input: feeds the application's input stream block by block to the
// library's QCIR reader and reports a fault of the circuit as the application's reader does.
#include "vexl_qcir.h"

#include <cstdio>

#include "vexl_error.h"

namespace
{

struct StreamSource
{
  VexlInput *in;
  bool started; // the first block was given; a later call takes it and decodes the next
};

// The stream's blocks as the reader's pieces; the first one is given without taking a byte,
// so that the stream stays as it was when the input is no circuit.
const char *
stream_piece (void *state, size_t *size)
{
  StreamSource *source = (StreamSource *) state;
  VexlInput *in = source->in;
  if (source->started)
    in->pos = in->end;
  source->started = true;
  if (in->pos == in->end)
    {
      if (vexl_input_refill (in) == EOF)
        {
          *size = 0;
          return nullptr;
        }
      in->pos--;
    }
  *size = (size_t) (in->end - in->pos);
  return (const char *) in->pos;
}

} // namespace

VexlQcir *
vexl_qcir_read (Vexl *vexl, VexlMemMan *mm, VexlInput *in, int trace_format)
{
  VexlQcir *qcir = vexl_qcir_create (mm);
  StreamSource source = { in, false };
  int status = vexl_qcir_parse (qcir, stream_piece, &source);
  if (status == 0)
    {
      vexl_qcir_delete (qcir);
      return nullptr;
    }
  if (status < 0)
    {
      // The rest of a compressed stream is decoded first, so that a damaged stream is
      // reported as such.
      vexl_input_drain (in);
      uint32_t line = 0;
      const char *what = vexl_qcir_error (qcir, &line);
      char msg[256];
      std::snprintf (msg, sizeof msg, "input line %u: %s!\n", line, what);
      vexl_abort_app_reader ("parse", __LINE__, msg);
    }
  VarID max_var = vexl_qcir_max_var (qcir);
  unsigned long long num_clauses = (unsigned long long) vexl_qcir_num_clauses (qcir);
  if (trace_format == 1)
    std::printf ("p qrp %u %llu\n", max_var, num_clauses);
  else if (trace_format == 2)
    std::printf ("p bqrp %u %llu%c", max_var, num_clauses, 0);
  vexl_qcir_add (qcir, vexl);
  return qcir;
}

void
vexl_qcir_print_answer (VexlQcir *qcir, Vexl *vexl)
{
  vexl_qcir_write_answer (qcir, vexl, stdout);
}
