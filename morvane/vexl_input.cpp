// morvane's input stream: plain bytes, or one of four compressed formats decoded through
// zlib, libbz2, liblzma and libzstd. One table row per format (its magic bytes and its
// decoder); the row is chosen by the first bytes of the stream. Concatenated members or frames
// are read one after the other; the stream must end where a member ends.
#include "vexl_input.h"

#include <bzlib.h>
#include <cstdint>
#include <cstring>
#include <lzma.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY // for ZSTD_createDStream_advanced (custom allocator)
#include <zstd.h>
#include <zstd_errors.h>

#include "vexl_error.h"

/* ------------------------------------------------------------------------------------------
 * Errors and the decoders' memory.
 * ---------------------------------------------------------------------------------------- */

[[noreturn]] static void
input_error (const VexlInput *in, const char *what, const char *format_name)
{
  char detail[64];
  if (format_name)
    std::snprintf (detail, sizeof detail, "%s %s stream", what, format_name);
  else
    std::snprintf (detail, sizeof detail, "%s", what);
  if (in->name)
    print_abort_err ("could not read input file '%s': %s!\n\n", in->name, detail);
  print_abort_err ("could not read standard input: %s!\n\n", detail);
}

[[noreturn]] static void
corrupt (const VexlInput *in);
[[noreturn]] static void
truncated (const VexlInput *in);
[[noreturn]] static void
out_of_memory (const VexlInput *in);

// The decoders free blocks without naming their size: each block keeps it in front. A block
// beyond the memory manager's limit is refused with null, which the decoder reports as an
// error of its own, so that no decoder is left half way through an allocation.
static const size_t block_header = alignof (std::max_align_t) > sizeof (size_t)
                                       ? alignof (std::max_align_t)
                                       : sizeof (size_t);

static void *
decoder_alloc (VexlMemMan *mm, size_t items, size_t size)
{
  if (size && items > (SIZE_MAX - block_header) / size)
    return nullptr;
  size_t bytes = items * size;
  uint64_t limit_mb = vexl_get_mem_limit (mm);
  if (limit_mb && ((vexl_cur_allocated (mm) + bytes + block_header) >> 20) > limit_mb)
    return nullptr;
  unsigned char *block = (unsigned char *) vexl_malloc (mm, bytes + block_header);
  std::memcpy (block, &bytes, sizeof bytes);
  return block + block_header;
}

static void
decoder_free (VexlMemMan *mm, void *ptr)
{
  if (!ptr)
    return;
  unsigned char *block = (unsigned char *) ptr - block_header;
  size_t bytes;
  std::memcpy (&bytes, block, sizeof bytes);
  vexl_free (mm, block, bytes + block_header);
}

static void *
zlib_alloc (void *mm, unsigned items, unsigned size)
{
  return decoder_alloc ((VexlMemMan *) mm, items, size);
}

static void
zlib_free (void *mm, void *ptr)
{
  decoder_free ((VexlMemMan *) mm, ptr);
}

static void *
bzip2_alloc (void *mm, int items, int size)
{
  return decoder_alloc ((VexlMemMan *) mm, (size_t) items, (size_t) size);
}

static void *
lzma_alloc_block (void *mm, size_t items, size_t size)
{
  return decoder_alloc ((VexlMemMan *) mm, items, size);
}

static void *
zstd_alloc (void *mm, size_t size)
{
  return decoder_alloc ((VexlMemMan *) mm, 1, size);
}

/* ------------------------------------------------------------------------------------------
 * Decoders. decode consumes bytes from raw_pos, writes decoded bytes to out and returns their
 * number; it clears member_open at the end of a member and raises the errors. end releases
 * the whole decoder state.
 * ---------------------------------------------------------------------------------------- */

// gzip: one z_stream; a new member after the end of the previous one resets it.
static void
gzip_init (VexlInput *in)
{
  z_stream *z = (z_stream *) decoder_alloc (in->mm, 1, sizeof (z_stream));
  std::memset (z, 0, sizeof *z);
  z->zalloc = zlib_alloc;
  z->zfree = zlib_free;
  z->opaque = in->mm;
  in->decoder = z;
  if (inflateInit2 (z, 15 + 16) != Z_OK)
    out_of_memory (in);
}

static size_t
gzip_decode (VexlInput *in)
{
  z_stream *z = (z_stream *) in->decoder;
  if (!in->member_open)
    {
      inflateReset (z);
      in->member_open = true;
    }
  z->next_in = (Bytef *) in->raw_pos;
  z->avail_in = (uInt) (in->raw_end - in->raw_pos);
  z->next_out = in->out;
  z->avail_out = VEXL_INPUT_BLOCK;
  int ret = inflate (z, Z_NO_FLUSH);
  in->raw_pos = z->next_in;
  if (ret == Z_STREAM_END)
    in->member_open = false;
  else if (ret == Z_MEM_ERROR)
    out_of_memory (in);
  else if (ret != Z_OK && ret != Z_BUF_ERROR)
    corrupt (in);
  return VEXL_INPUT_BLOCK - z->avail_out;
}

static void
gzip_end (VexlInput *in)
{
  inflateEnd ((z_stream *) in->decoder);
  decoder_free (in->mm, in->decoder);
}

// bzip2: one bz_stream, set up again for each further stream.
static void
bzip2_setup (VexlInput *in, bz_stream *bz)
{
  std::memset (bz, 0, sizeof *bz);
  bz->bzalloc = bzip2_alloc;
  bz->bzfree = zlib_free;
  bz->opaque = in->mm;
  if (BZ2_bzDecompressInit (bz, 0, 0) != BZ_OK)
    out_of_memory (in);
}

static void
bzip2_init (VexlInput *in)
{
  bz_stream *bz = (bz_stream *) decoder_alloc (in->mm, 1, sizeof (bz_stream));
  in->decoder = bz;
  bzip2_setup (in, bz);
}

static size_t
bzip2_decode (VexlInput *in)
{
  bz_stream *bz = (bz_stream *) in->decoder;
  if (!in->member_open)
    {
      BZ2_bzDecompressEnd (bz);
      bzip2_setup (in, bz);
      in->member_open = true;
    }
  bz->next_in = (char *) in->raw_pos;
  bz->avail_in = (unsigned) (in->raw_end - in->raw_pos);
  bz->next_out = (char *) in->out;
  bz->avail_out = VEXL_INPUT_BLOCK;
  int ret = BZ2_bzDecompress (bz);
  in->raw_pos = (const unsigned char *) bz->next_in;
  if (ret == BZ_STREAM_END)
    in->member_open = false;
  else if (ret == BZ_MEM_ERROR)
    out_of_memory (in);
  else if (ret != BZ_OK)
    corrupt (in);
  return VEXL_INPUT_BLOCK - bz->avail_out;
}

static void
bzip2_end (VexlInput *in)
{
  BZ2_bzDecompressEnd ((bz_stream *) in->decoder);
  decoder_free (in->mm, in->decoder);
}

// xz: liblzma reads concatenated streams and their padding itself; the end is only
// confirmed when it is told that no input follows.
struct XzDecoder
{
  lzma_stream strm;
  lzma_allocator allocator;
};

static void
xz_init (VexlInput *in)
{
  XzDecoder *xz = (XzDecoder *) decoder_alloc (in->mm, 1, sizeof (XzDecoder));
  lzma_stream init = LZMA_STREAM_INIT;
  xz->strm = init;
  xz->allocator.alloc = lzma_alloc_block;
  xz->allocator.free = zlib_free;
  xz->allocator.opaque = in->mm;
  xz->strm.allocator = &xz->allocator;
  in->decoder = xz;
  if (lzma_stream_decoder (&xz->strm, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
    out_of_memory (in);
}

static size_t
xz_decode (VexlInput *in)
{
  lzma_stream *s = &((XzDecoder *) in->decoder)->strm;
  s->next_in = in->raw_pos;
  s->avail_in = (size_t) (in->raw_end - in->raw_pos);
  s->next_out = in->out;
  s->avail_out = VEXL_INPUT_BLOCK;
  bool finish = in->raw_eof && s->avail_in == 0;
  lzma_ret ret = lzma_code (s, finish ? LZMA_FINISH : LZMA_RUN);
  in->raw_pos = s->next_in;
  size_t produced = VEXL_INPUT_BLOCK - s->avail_out;
  if (ret == LZMA_STREAM_END)
    in->member_open = false;
  else if (ret == LZMA_BUF_ERROR && finish && !produced)
    truncated (in);
  else if (ret == LZMA_MEM_ERROR || ret == LZMA_MEMLIMIT_ERROR)
    out_of_memory (in);
  else if (ret != LZMA_OK && ret != LZMA_BUF_ERROR)
    corrupt (in);
  return produced;
}

static void
xz_end (VexlInput *in)
{
  lzma_end (&((XzDecoder *) in->decoder)->strm);
  decoder_free (in->mm, in->decoder);
}

// zstd: one stream decoder reads frame after frame; a frame is complete when the decoder
// says so and has written all of it.
static void
zstd_init (VexlInput *in)
{
  ZSTD_customMem mem = { zstd_alloc, zlib_free, in->mm };
  ZSTD_DStream *ds = ZSTD_createDStream_advanced (mem);
  if (!ds)
    out_of_memory (in);
  in->decoder = ds;
  // Frames written with long windows (zstd --long) are read too; the window's memory is then
  // limited only by the memory manager.
  ZSTD_DCtx_setParameter (ds, ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX);
}

static size_t
zstd_decode (VexlInput *in)
{
  ZSTD_inBuffer input = { in->raw_pos, (size_t) (in->raw_end - in->raw_pos), 0 };
  ZSTD_outBuffer output = { in->out, VEXL_INPUT_BLOCK, 0 };
  size_t ret = ZSTD_decompressStream ((ZSTD_DStream *) in->decoder, &output, &input);
  if (ZSTD_isError (ret))
    {
      if (ZSTD_getErrorCode (ret) == ZSTD_error_memory_allocation)
        out_of_memory (in);
      corrupt (in);
    }
  in->raw_pos += input.pos;
  in->member_open = ret != 0;
  return output.pos;
}

static void
zstd_end (VexlInput *in)
{
  ZSTD_freeDStream ((ZSTD_DStream *) in->decoder);
}

/* ------------------------------------------------------------------------------------------
 * The formats.
 * ---------------------------------------------------------------------------------------- */

struct VexlInputFormat
{
  const char *name;
  unsigned char magic[6];
  unsigned magic_len;
  void (*init) (VexlInput *);
  size_t (*decode) (VexlInput *);
  void (*end) (VexlInput *);
};

static const VexlInputFormat formats[] = {
  { "gzip", { 0x1f, 0x8b }, 2, gzip_init, gzip_decode, gzip_end },
  { "bzip2", { 'B', 'Z', 'h' }, 3, bzip2_init, bzip2_decode, bzip2_end },
  { "xz", { 0xfd, '7', 'z', 'X', 'Z', 0x00 }, 6, xz_init, xz_decode, xz_end },
  { "zstd", { 0x28, 0xb5, 0x2f, 0xfd }, 4, zstd_init, zstd_decode, zstd_end },
};

static void
corrupt (const VexlInput *in)
{
  input_error (in, "corrupt", in->format->name);
}

static void
truncated (const VexlInput *in)
{
  input_error (in, "truncated", in->format->name);
}

static void
out_of_memory (const VexlInput *in)
{
  input_error (in, "no memory for the", in->format->name);
}

/* ------------------------------------------------------------------------------------------
 * The stream.
 * ---------------------------------------------------------------------------------------- */

// Reads the next block of the file into raw; a read error is fatal.
static void
read_raw (VexlInput *in)
{
  size_t n = std::fread (in->raw, 1, VEXL_INPUT_BLOCK, in->file);
  if (n < VEXL_INPUT_BLOCK)
    {
      if (std::ferror (in->file))
        input_error (in, "read error", nullptr);
      in->raw_eof = true;
    }
  in->raw_pos = in->raw;
  in->raw_end = in->raw + n;
}

VexlInput *
vexl_input_open (VexlMemMan *mm, FILE *file, const char *name)
{
  VexlInput *in = (VexlInput *) vexl_malloc (mm, sizeof (VexlInput));
  in->file = file;
  in->name = name;
  in->mm = mm;
  read_raw (in);
  size_t avail = (size_t) (in->raw_end - in->raw);
  for (const VexlInputFormat &f : formats)
    if (avail >= f.magic_len && !std::memcmp (in->raw, f.magic, f.magic_len))
      {
        in->format = &f;
        in->member_open = true;
        f.init (in);
        in->pos = in->end = in->out;
        return in;
      }
  // Plain bytes are given out from raw directly.
  in->pos = in->raw;
  in->end = in->raw_end;
  in->raw_pos = in->raw_end;
  return in;
}

void
vexl_input_close (VexlInput *in)
{
  if (in->format)
    in->format->end (in);
  vexl_free (in->mm, in, sizeof (VexlInput));
}

const char *
vexl_input_format_name (const VexlInput *in)
{
  return in->format ? in->format->name : "plain";
}

int
vexl_input_refill (VexlInput *in)
{
  if (in->done)
    return EOF;
  if (!in->format)
    {
      if (in->raw_eof)
        {
          in->done = true;
          return EOF;
        }
      read_raw (in);
      in->pos = in->raw;
      in->end = in->raw_end;
      in->raw_pos = in->raw_end;
      if (in->pos == in->end)
        {
          in->done = true;
          return EOF;
        }
      return *in->pos++;
    }
  for (;;)
    {
      if (in->raw_pos == in->raw_end && !in->raw_eof)
        read_raw (in);
      bool input_left = in->raw_pos < in->raw_end;
      if (!input_left && in->raw_eof && !in->member_open)
        {
          in->done = true;
          return EOF;
        }
      if (!input_left && !in->member_open)
        continue; // a further member may start in the next block
      const unsigned char *before = in->raw_pos;
      size_t produced = in->format->decode (in);
      if (produced)
        {
          in->pos = in->out;
          in->end = in->out + produced;
          return *in->pos++;
        }
      if (in->raw_pos == before && in->member_open)
        {
          // No byte taken and none given: the member needs input that is not there.
          if (in->raw_eof && in->raw_pos == in->raw_end)
            truncated (in);
          if (in->raw_pos < in->raw_end)
            corrupt (in);
        }
    }
}

void
vexl_input_drain (VexlInput *in)
{
  if (!in->format)
    return;
  in->pos = in->end;
  while (vexl_input_refill (in) != EOF)
    in->pos = in->end;
}
