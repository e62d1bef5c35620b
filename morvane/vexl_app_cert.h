// morvane's certificate file ("--cert=FILE", vexl_app_cert.cpp): the checks before the solve,
// and the writing after an answer through a temporary file beside FILE that is renamed to FILE
// only when the whole certificate is written, so that FILE never holds a partial certificate
// and is never created for an unknown answer. Application code only, over vexl.h.
#ifndef VEXL_APP_CERT_H_INCLUDED
#define VEXL_APP_CERT_H_INCLUDED

#include <sys/types.h>

#include "vexl.h"

// Room for a file name with the prefix of a temporary name.
#define VEXL_APP_CERT_PATH 4096

struct VexlAppCert
{
  const char *path; // FILE as given, null without "--cert="
  bool to_stdout;   // FILE is "-": after the answer lines on standard output
  bool binary;      // FILE ends in ".aig": binary AIGER
  bool in_place;    // FILE exists and is no regular file (a device, a pipe): written into
};

// Takes "--cert=FILE" (aborts with the application's message on an empty name) and returns the
// option of vexl_configure that it needs: "--cert" or "--cert=aig".
const char *vexl_app_cert_option (VexlAppCert &cert, const char *arg);

// The library's option for the certificate asked for (for a trial of the configuration).
const char *vexl_app_cert_library_option (const VexlAppCert &cert);

// Before the formula is read: aborts with the application's message when FILE cannot take the
// certificate (a directory, a file that may not be written, a folder that is missing or may
// not be written, the input file itself); input names the input file (null for standard
// input). Nothing stays behind: the temporary file it tries is removed again.
void vexl_app_cert_check (VexlAppCert &cert, const char *input);

// After the answer: for SAT or UNSAT writes the certificate to FILE (or standard output);
// when the library gives none, or FILE cannot be written, prints "vexl-app: no certificate:
// ..." on standard error and leaves FILE as it was. For UNKNOWN does nothing.
void vexl_app_cert_write (Vexl *vexl, const VexlAppCert &cert, int result);

// The refusal of a QCIR input: the certificate would be of the clauses of its translation, a
// formula the user never saw.
[[noreturn]] void vexl_app_cert_refuse_circuit ();

// What goes before a reason of vexl_write_certificate in a message: "" when the reason says
// "no certificate" itself, else "no certificate: ".
const char *vexl_app_cert_reason_prefix (const char *why);

// For the signal handlers: removes the temporary file of a certificate being written.
void vexl_app_cert_abandon ();

// The temporary name of path for the process pid beside path ("DIR/.morvane-PID-NAME"; index
// >= 0 adds "-INDEX" after the pid), which keeps the name's ending; false when it is too
// long for out.
bool vexl_app_cert_temp_name (const char *path, pid_t pid, int index, char *out, size_t size);

#endif
