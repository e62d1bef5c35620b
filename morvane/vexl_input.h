// morvane's input stream: the bytes of the input file or of standard input, plain or
// compressed (gzip, bzip2, xz, zstd), told apart by the stream's first bytes and never by the
// file's name. The reader takes one byte at a time from a block that is refilled as it runs
// out. A damaged, truncated or unreadable stream is fatal ("vexl-app: could not read ..."), so
// that no formula is ever read from part of a stream.
#ifndef VEXL_INPUT_H_INCLUDED
#define VEXL_INPUT_H_INCLUDED

#include <cstddef>
#include <cstdio>

#include "vexl.h"

// Bytes read from the file, and bytes decoded, per refill.
#define VEXL_INPUT_BLOCK (1u << 16)

struct VexlInputFormat;

struct VexlInput
{
  const unsigned char *pos, *end; // bytes not yet taken by the reader
  FILE *file;
  const char *name;              // the file's name for messages; null for standard input
  VexlMemMan *mm;                // holds this record and every block of the decoder
  const VexlInputFormat *format; // null for plain input
  void *decoder;                 // the format's decoder state
  const unsigned char *raw_pos, *raw_end; // bytes read from the file and not yet decoded
  bool raw_eof;                  // the file has no more bytes
  bool member_open;              // inside a compressed member or frame: its end must come
  bool done;                     // every byte was given out
  unsigned char raw[VEXL_INPUT_BLOCK];
  unsigned char out[VEXL_INPUT_BLOCK];
};

// Reads the first block of file and recognises its format. name is the file's name, or null
// for standard input. Every block the stream uses is allocated through mm.
VexlInput *vexl_input_open (VexlMemMan *mm, FILE *file, const char *name);

// Releases the decoder and the record (the file stays open).
void vexl_input_close (VexlInput *in);

// The format's name ("plain", "gzip", "bzip2", "xz", "zstd").
const char *vexl_input_format_name (const VexlInput *in);

// Refills the block and returns its first byte, or EOF at the end of the stream.
int vexl_input_refill (VexlInput *in);

// Decodes and drops the rest of a compressed stream, so that a damaged stream is reported as
// such; plain input is left as it is.
void vexl_input_drain (VexlInput *in);

// The next byte of the stream, or EOF.
inline int
vexl_input_getc (VexlInput *in)
{
  return in->pos < in->end ? *in->pos++ : vexl_input_refill (in);
}

#endif
