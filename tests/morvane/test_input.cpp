// morvane's input stream: plain and compressed bytes come out as written, over several blocks
// and concatenated members; the format is told by the first bytes only; damaged, truncated and
// over-large streams end the process with a message naming the input; and every block of the
// stream goes back to its memory manager.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <cstdio>
#include <cstring>
#include <lzma.h>
#include <string>
#include <vector>
#include <zlib.h>
#include <zstd.h>

#include "vexl_input.h"

namespace
{

typedef std::vector<unsigned char> Bytes;

Bytes
gzip_of (const std::string &text)
{
  z_stream z;
  std::memset (&z, 0, sizeof z);
  EXPECT_EQ (deflateInit2 (&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out (deflateBound (&z, text.size ()) + 64);
  z.next_in = (Bytef *) text.data ();
  z.avail_in = (uInt) text.size ();
  z.next_out = out.data ();
  z.avail_out = (uInt) out.size ();
  EXPECT_EQ (deflate (&z, Z_FINISH), Z_STREAM_END);
  out.resize (z.total_out);
  deflateEnd (&z);
  return out;
}

Bytes
bzip2_of (const std::string &text)
{
  Bytes out (text.size () + text.size () / 100 + 700);
  unsigned len = (unsigned) out.size ();
  EXPECT_EQ (BZ2_bzBuffToBuffCompress ((char *) out.data (), &len, (char *) text.data (),
                                       (unsigned) text.size (), 9, 0, 0),
             BZ_OK);
  out.resize (len);
  return out;
}

Bytes
xz_of (const std::string &text, uint32_t preset = 6)
{
  Bytes out (lzma_stream_buffer_bound (text.size ()));
  size_t pos = 0;
  EXPECT_EQ (lzma_easy_buffer_encode (preset, LZMA_CHECK_CRC64, nullptr,
                                      (const uint8_t *) text.data (), text.size (), out.data (),
                                      &pos, out.size ()),
             LZMA_OK);
  out.resize (pos);
  return out;
}

// With the content checksum, as the zstd tool writes by default: without it, a changed byte
// inside a block may decode to other text that no check can tell.
Bytes
zstd_of (const std::string &text)
{
  Bytes out (ZSTD_compressBound (text.size ()));
  ZSTD_CCtx *cctx = ZSTD_createCCtx ();
  ZSTD_CCtx_setParameter (cctx, ZSTD_c_checksumFlag, 1);
  size_t len = ZSTD_compress2 (cctx, out.data (), out.size (), text.data (), text.size ());
  ZSTD_freeCCtx (cctx);
  EXPECT_FALSE (ZSTD_isError (len));
  out.resize (len);
  return out;
}

struct Format
{
  const char *name;
  Bytes (*compress) (const std::string &);
};

Bytes
xz_default (const std::string &text)
{
  return xz_of (text);
}

const Format formats[] = {
  { "gzip", gzip_of },
  { "bzip2", bzip2_of },
  { "xz", xz_default },
  { "zstd", zstd_of },
};

// A temporary file holding bytes, rewound for reading.
FILE *
file_of (const Bytes &bytes)
{
  FILE *f = std::tmpfile ();
  EXPECT_NE (f, nullptr);
  if (!bytes.empty ())
    {
      EXPECT_EQ (std::fwrite (bytes.data (), 1, bytes.size (), f), bytes.size ());
    }
  std::rewind (f);
  return f;
}

Bytes
bytes_of (const std::string &text)
{
  return Bytes (text.begin (), text.end ());
}

// Reads the whole stream through vexl_input_getc; checks the format found and that the
// stream's memory manager is back at 0 after closing.
std::string
read_all (const Bytes &bytes, const char *expected_format, const char *name = "in.qdimacs")
{
  VexlMemMan *mm = vexl_create_mem_man ();
  FILE *f = file_of (bytes);
  VexlInput *in = vexl_input_open (mm, f, name);
  EXPECT_STREQ (vexl_input_format_name (in), expected_format);
  std::string text;
  for (int c; (c = vexl_input_getc (in)) != EOF;)
    text += (char) c;
  // The end stays the end.
  EXPECT_EQ (vexl_input_getc (in), EOF);
  vexl_input_close (in);
  std::fclose (f);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
  return text;
}

// A formula text of about the given size, with every byte value of QDIMACS text.
std::string
formula_text (size_t min_size)
{
  std::string t = "c made by the test\np cnf 1000 0\na 1 2 3 0\ne 4 5 6 0\n";
  for (unsigned i = 0; t.size () < min_size; i++)
    t += std::to_string (i % 997 + 1) + " -" + std::to_string ((i * 7) % 991 + 1) + " 0\n";
  return t;
}

/* ------------------------------------------------------------------------------------------
 * Bytes as written.
 * ---------------------------------------------------------------------------------------- */

TEST (Input, PlainBytesComeOutAsWrittenOverSeveralBlocks)
{
  for (size_t size : { (size_t) 0, (size_t) 1, (size_t) VEXL_INPUT_BLOCK - 1,
                       (size_t) VEXL_INPUT_BLOCK, (size_t) VEXL_INPUT_BLOCK + 1,
                       (size_t) 3 * VEXL_INPUT_BLOCK + 17 })
    {
      SCOPED_TRACE (size);
      std::string text = formula_text (size).substr (0, size);
      EXPECT_EQ (read_all (bytes_of (text), "plain"), text);
    }
}

TEST (Input, EachFormatComesOutAsWrittenOverSeveralBlocks)
{
  for (const Format &fmt : formats)
    for (size_t size : { (size_t) 0, (size_t) 100, (size_t) 5 * VEXL_INPUT_BLOCK + 3 })
      {
        SCOPED_TRACE (std::string (fmt.name) + " " + std::to_string (size));
        std::string text = formula_text (size).substr (0, size);
        EXPECT_EQ (read_all (fmt.compress (text), fmt.name), text);
      }
}

TEST (Input, ConcatenatedMembersAreReadOneAfterTheOther)
{
  for (const Format &fmt : formats)
    {
      SCOPED_TRACE (fmt.name);
      std::string first = formula_text (3 * VEXL_INPUT_BLOCK), second = "1 2 0\n-1 -2 0\n";
      Bytes both = fmt.compress (first), tail = fmt.compress (second);
      both.insert (both.end (), tail.begin (), tail.end ());
      EXPECT_EQ (read_all (both, fmt.name), first + second);
    }
}

// Compressed text that does not look compressed by its first bytes is plain, whatever the
// name says; a short prefix of a magic is plain too.
TEST (Input, TheFormatIsToldByTheFirstBytesNeverByTheName)
{
  std::string text = "p cnf 1 1\n1 0\n";
  EXPECT_EQ (read_all (bytes_of (text), "plain", "formula.qdimacs.gz"), text);
  EXPECT_EQ (read_all (gzip_of (text), "gzip", "formula.qdimacs"), text);
  EXPECT_EQ (read_all (bytes_of ("BZ"), "plain"), "BZ");
  EXPECT_EQ (read_all (Bytes { 0x1f }, "plain"), "\x1f");
  EXPECT_EQ (read_all (Bytes { 0xfd, '7', 'z', 'X', 'Z' }, "plain"), "\xfd" "7zXZ");
}

/* ------------------------------------------------------------------------------------------
 * Damaged streams.
 * ---------------------------------------------------------------------------------------- */

void
read_and_discard (const Bytes &bytes, const char *name)
{
  VexlMemMan *mm = vexl_create_mem_man ();
  FILE *f = file_of (bytes);
  VexlInput *in = vexl_input_open (mm, f, name);
  while (vexl_input_getc (in) != EOF)
    ;
  vexl_input_close (in);
  std::fclose (f);
  vexl_delete_mem_man (mm);
}

TEST (InputDeathTest, ATruncatedStreamIsFatalWhereverItIsCut)
{
  std::string text = formula_text (2 * VEXL_INPUT_BLOCK);
  for (const Format &fmt : formats)
    {
      Bytes full = fmt.compress (text);
      // Cut inside the magic's last byte run, the header, the middle and the trailer.
      for (size_t keep : { full.size () / 2, full.size () - 1, (size_t) 8 })
        {
          SCOPED_TRACE (std::string (fmt.name) + " " + std::to_string (keep));
          Bytes cut (full.begin (), full.begin () + (long) keep);
          std::string pattern = "^vexl-app: could not read input file 'cut\\.in': (truncated|corrupt) "
                                + std::string (fmt.name) + " stream!\n\n$";
          EXPECT_DEATH (read_and_discard (cut, "cut.in"), pattern);
        }
      // Cut right after the trailer of the first member of two: the first member is whole.
      Bytes two = full;
      Bytes second = fmt.compress ("1 0\n");
      two.insert (two.end (), second.begin (), second.begin () + (long) second.size () / 2);
      EXPECT_DEATH (read_and_discard (two, "two.in"),
                    "^vexl-app: could not read input file 'two\\.in': (truncated|corrupt) "
                        + std::string (fmt.name) + " stream!\n\n$");
    }
}

TEST (InputDeathTest, ACorruptStreamIsFatal)
{
  std::string text = formula_text (VEXL_INPUT_BLOCK);
  for (const Format &fmt : formats)
    {
      SCOPED_TRACE (fmt.name);
      Bytes bad = fmt.compress (text);
      bad[bad.size () / 2] ^= 0x55;
      EXPECT_DEATH (read_and_discard (bad, "bad.in"),
                    "^vexl-app: could not read input file 'bad\\.in': corrupt "
                        + std::string (fmt.name) + " stream!\n\n$");
      // Bytes after a whole member that begin no member.
      Bytes trailing = fmt.compress (text);
      for (char c : std::string ("p cnf 1 1\n"))
        trailing.push_back ((unsigned char) c);
      EXPECT_DEATH (read_and_discard (trailing, "trailing.in"),
                    "^vexl-app: could not read input file 'trailing\\.in': (corrupt|truncated) "
                        + std::string (fmt.name) + " stream!\n\n$");
    }
}

TEST (InputDeathTest, StandardInputIsNamedAsSuch)
{
  Bytes cut = gzip_of (formula_text (1000));
  cut.resize (cut.size () - 4);
  EXPECT_DEATH (read_and_discard (cut, nullptr),
                "^vexl-app: could not read standard input: truncated gzip stream!\n\n$");
}

TEST (InputDeathTest, AStreamNeedingMoreThanTheMemoryLimitIsRefusedCleanly)
{
  // xz's highest preset declares a 64 MB window.
  Bytes big_window = xz_of ("p cnf 1 1\n1 0\n", 9);
  EXPECT_DEATH (
      {
        VexlMemMan *mm = vexl_create_mem_man ();
        vexl_set_mem_limit (mm, 8);
        FILE *f = file_of (big_window);
        VexlInput *in = vexl_input_open (mm, f, "window.xz");
        while (vexl_input_getc (in) != EOF)
          ;
      },
      "^vexl-app: could not read input file 'window\\.xz': no memory for the xz stream!\n\n$");
}

TEST (InputDeathTest, AReadErrorIsFatal)
{
  // A directory opens for reading but every read fails.
  EXPECT_DEATH (
      {
        VexlMemMan *mm = vexl_create_mem_man ();
        FILE *f = std::fopen ("/", "r");
        vexl_input_open (mm, f, "/");
      },
      "^vexl-app: could not read input file '/': read error!\n\n$");
}

} // namespace
