// tessik input stream: every format read back byte for byte across block boundaries, formats
// told by their first bytes, and no compressed file cut short or with a changed byte delivered
// as if it were whole; through the reader, every cut of a compressed formula fails the read.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <sys/mman.h>
#include <unistd.h>

#include <sstream>

#include "qbf_input.h"
#include "solver_fixture.h"

using namespace tessik_test;

namespace {

enum Codec { GZ, BZ2, XZ, ZST };
const Codec kCodecs[] = {GZ, BZ2, XZ, ZST};
const char* const kCodecNames[] = {"gzip", "bzip2", "xz", "zstd"};
const QbfInput::Format kFormats[] = {QbfInput::GZIP, QbfInput::BZIP2, QbfInput::XZ, QbfInput::ZSTD};
const size_t kMagicBytes[] = {2, 4, 6, 4};

// The data compressed as the usual command-line tools write it (check sums included), at a
// low level for speed.
std::string compress(Codec codec, const std::string& data) {
  std::string out;
  switch (codec) {
    case GZ: {
      z_stream z{};
      EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
      out.resize(deflateBound(&z, data.size()) + 64);
      z.next_in = (Bytef*)data.data();
      z.avail_in = (uInt)data.size();
      z.next_out = (Bytef*)&out[0];
      z.avail_out = (uInt)out.size();
      EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
      out.resize(z.total_out);
      deflateEnd(&z);
      break;
    }
    case BZ2: {
      unsigned size = (unsigned)(data.size() + data.size() / 100 + 600);
      out.resize(size);
      EXPECT_EQ(BZ2_bzBuffToBuffCompress(&out[0], &size, (char*)data.data(), (unsigned)data.size(), 1, 0, 0), BZ_OK);
      out.resize(size);
      break;
    }
    case XZ: {
      size_t pos = 0;
      out.resize(lzma_stream_buffer_bound(data.size()));
      EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, (const uint8_t*)data.data(), data.size(),
                                        (uint8_t*)&out[0], &pos, out.size()),
                LZMA_OK);
      out.resize(pos);
      break;
    }
    case ZST: {
      ZSTD_CCtx* cctx = ZSTD_createCCtx();
      ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
      out.resize(ZSTD_compressBound(data.size()));
      size_t n = ZSTD_compress2(cctx, &out[0], out.size(), data.data(), data.size());
      EXPECT_FALSE(ZSTD_isError(n));
      out.resize(n);
      ZSTD_freeCCtx(cctx);
      break;
    }
  }
  return out;
}

// Contents reachable by a path without touching the disk (the sweeps below open thousands).
class MemFile {
 public:
  explicit MemFile(const std::string& contents) {
    fd_ = memfd_create("tessik-input-test", 0);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(write(fd_, contents.data(), contents.size()), (ssize_t)contents.size());
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemFile() { close(fd_); }
  const char* path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};

struct Delivered {
  std::string bytes;
  QbfInput::Format format;
  QbfInput::Fault fault;
};

Delivered read_through_stream(const std::string& file_contents) {
  MemFile file(file_contents);
  QbfInput in;
  EXPECT_TRUE(in.open(file.path()));
  Delivered d;
  for (int c; (c = in.get()) != EOF;) d.bytes.push_back((char)c);
  EXPECT_EQ(in.get(), EOF);  // the end stays the end
  d.format = in.format();
  d.fault = in.fault();
  return d;
}

// A random formula of about the given number of clauses (its text compresses poorly enough to
// span several blocks when large).
std::string formula(int clauses, unsigned seed) {
  std::ostringstream out;
  const int vars = 1000;
  out << "p cnf " << vars << " " << clauses << "\na 1 2 3 0\ne";
  for (int v = 4; v <= vars; ++v) out << " " << v;
  out << " 0\n";
  for (int i = 0; i < clauses; ++i) {
    for (int j = 0; j < 3; ++j) {
      seed = seed * 1103515245u + 12345u;
      int v = 1 + (int)((seed >> 8) % vars);
      out << ((seed >> 4) & 1 ? -v : v) << " ";
    }
    out << "0\n";
  }
  return out.str();
}

TEST(InputStream, EveryFormatReadsBackByteForByte) {
  // The last is larger than a block of decompressed data and many blocks of raw data.
  const std::string sizes[] = {"", "p cnf 1 1\n1 0\n", formula(60000, 7), formula(330000, 9)};
  for (const std::string& text : sizes) {
    SCOPED_TRACE(text.size());
    Delivered plain = read_through_stream(text);
    EXPECT_EQ(plain.format, QbfInput::PLAIN);
    EXPECT_EQ(plain.fault, QbfInput::NO_FAULT);
    EXPECT_TRUE(plain.bytes == text);
    for (Codec c : kCodecs) {
      SCOPED_TRACE(kCodecNames[c]);
      Delivered d = read_through_stream(compress(c, text));
      EXPECT_EQ(d.format, kFormats[c]);
      EXPECT_EQ(d.fault, QbfInput::NO_FAULT);
      EXPECT_TRUE(d.bytes == text);
    }
  }
}

TEST(InputStream, ConcatenatedStreamsReadAsOne) {
  const std::string a = "p cnf 2 2\n1 2 0\n", b = "-1 0\n";
  for (Codec c : kCodecs) {
    SCOPED_TRACE(kCodecNames[c]);
    Delivered d = read_through_stream(compress(c, a) + compress(c, b));
    EXPECT_EQ(d.fault, QbfInput::NO_FAULT);
    EXPECT_EQ(d.bytes, a + b);
  }
}

TEST(InputStream, FormatIsToldByTheFirstBytesOnly) {
  struct Case {
    const char* name;
    std::string contents;
    QbfInput::Format format;
  };
  const Case cases[] = {
      {"one byte of the gzip magic", std::string("\x1f", 1), QbfInput::PLAIN},
      {"BZh without a block size digit", "BZh0 1 0\n", QbfInput::PLAIN},
      {"xz magic without its final zero byte", "\xfd" "7zXZ!", QbfInput::PLAIN},
      {"text that only mentions a format", "c gzip bzip2 xz zstd\np cnf 1 1\n", QbfInput::PLAIN},
      {"gzip magic and nothing more", "\x1f\x8b", QbfInput::GZIP},
      {"zstd skippable frame", std::string("\x50\x2a\x4d\x18\x00\x00\x00\x00", 8), QbfInput::ZSTD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Delivered d = read_through_stream(c.contents);
    EXPECT_EQ(d.format, c.format);
    if (c.format == QbfInput::PLAIN) {
      EXPECT_EQ(d.bytes, c.contents);
    }
  }
}

// A cut at any byte: the stream reports it as truncated once the format is recognised.
TEST(InputStream, EveryCutIsReportedAsTruncated) {
  const std::string text = formula(40, 3);
  for (Codec c : kCodecs) {
    SCOPED_TRACE(kCodecNames[c]);
    const std::string packed = compress(c, text);
    for (size_t cut = kMagicBytes[c]; cut < packed.size(); ++cut) {
      Delivered d = read_through_stream(packed.substr(0, cut));
      EXPECT_EQ(d.fault, QbfInput::TRUNCATED) << "cut at " << cut << " of " << packed.size();
      EXPECT_TRUE(text.compare(0, d.bytes.size(), d.bytes) == 0) << "cut at " << cut;
    }
  }
}

// A changed byte: a fault, or (where the byte carries no data, such as the gzip time stamp)
// exactly the original data; never other data without a fault.
TEST(InputStream, AChangedByteNeverGivesOtherData) {
  const std::string text = formula(40, 5);
  for (Codec c : kCodecs) {
    SCOPED_TRACE(kCodecNames[c]);
    const std::string packed = compress(c, text);
    for (size_t at = kMagicBytes[c]; at < packed.size(); ++at) {
      for (int bit : {0x01, 0x80}) {
        std::string changed = packed;
        changed[at] = (char)(changed[at] ^ bit);
        Delivered d = read_through_stream(changed);
        if (d.fault == QbfInput::NO_FAULT) {
          EXPECT_TRUE(d.bytes == text) << "byte " << at << " bit " << bit;
        }
      }
    }
  }
}

TEST(InputStream, FaultMessagesNameTheFile) {
  MemFile cut(compress(XZ, "p cnf 1 1\n1 0\n").substr(0, 20));
  QbfInput in;
  ASSERT_TRUE(in.open(cut.path()));
  while (in.get() != EOF) {
  }
  EXPECT_EQ(in.fault_message("f.xz"), "Truncated xz data in input file f.xz!");
  std::string bad = compress(GZ, "p cnf 1 1\n1 0\n");
  bad[bad.size() - 6] ^= 0x10;  // the check sum
  MemFile corrupt(bad);
  QbfInput in2;
  ASSERT_TRUE(in2.open(corrupt.path()));
  while (in2.get() != EOF) {
  }
  EXPECT_EQ(in2.fault_message("g"), "Corrupt gzip data in input file g!");
  QbfInput dir;
  EXPECT_FALSE(dir.open("/tmp"));
  QbfInput missing;
  EXPECT_FALSE(missing.open("/nonexistent/f"));
}

// Through the reader: a compressed formula cut anywhere is never read, even where the part that
// comes out is a well-formed formula of its own.
TEST(InputStream, TheReaderFailsOnEveryCutOfACompressedFormula) {
  const std::string text = "p cnf 3 4\ne 1 0\na 2 0\ne 3 0\n1 2 3 0\n1 2 -3 0\n-1 -2 3 0\n-1 -2 -3 0\n";
  for (Codec c : kCodecs) {
    SCOPED_TRACE(kCodecNames[c]);
    const std::string packed = compress(c, text);
    {
      MemFile whole(packed);
      QbfSolver s;
      testing::internal::CaptureStdout();
      EXPECT_TRUE(s.read_qdimacs(whole.path()));
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(s._cls.size(), 4u);
    }
    for (size_t cut = 1; cut < packed.size(); ++cut) {
      MemFile file(packed.substr(0, cut));
      QbfSolver s;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      bool read = s.read_qdimacs(file.path());
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
      EXPECT_FALSE(read) << "cut at " << cut;
    }
  }
}

}  // namespace
