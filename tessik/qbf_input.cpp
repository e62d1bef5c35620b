// tessik input stream: opening the file or standard input, recognising the format by its magic
// bytes, and reading plain data or decompressing gzip, bzip2, xz and zstd block by block. A
// stream that ends early or whose data (or check sum) is wrong is a fault, never a short input.
#include "qbf_input.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>

namespace {

// Bytes per read, and per decompressed block. Large blocks let the decompressor and the reader
// each run long stretches: switching often costs both their cached working sets.
const size_t kReadBlock = (size_t)1 << 18;
const size_t kDecodeBlock = (size_t)1 << 22;

const char* format_word(QbfInput::Format f) {
  switch (f) {
    case QbfInput::GZIP: return "gzip";
    case QbfInput::BZIP2: return "bzip2";
    case QbfInput::XZ: return "xz";
    case QbfInput::ZSTD: return "zstd";
    default: return "plain";
  }
}

}  // namespace

// The decoder states; only the one of the file's format is initialised.
struct QbfInput::Codec {
  Format format;
  bool ready = false;
  bool member_end = false;  // a gzip member, bzip2 stream or zstd frame ended; more may follow
  z_stream z;
  bz_stream bz;
  lzma_stream xz = LZMA_STREAM_INIT;
  ZSTD_DStream* zstd = nullptr;

  explicit Codec(Format f) : format(f) {
    std::memset(&z, 0, sizeof z);
    std::memset(&bz, 0, sizeof bz);
  }
  ~Codec() { end(); }

  bool start() {
    switch (format) {
      case GZIP: ready = inflateInit2(&z, 15 + 16) == Z_OK; break;  // gzip wrapper only
      case BZIP2: ready = BZ2_bzDecompressInit(&bz, 0, 0) == BZ_OK; break;
      case XZ: ready = lzma_stream_decoder(&xz, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK; break;
      case ZSTD:
        zstd = ZSTD_createDStream();
        ready = zstd && !ZSTD_isError(ZSTD_initDStream(zstd));
        break;
      default: ready = true;
    }
    return ready;
  }
  void end() {
    if (!ready) return;
    switch (format) {
      case GZIP: inflateEnd(&z); break;
      case BZIP2: BZ2_bzDecompressEnd(&bz); break;
      case XZ: lzma_end(&xz); break;
      case ZSTD: ZSTD_freeDStream(zstd); zstd = nullptr; break;
      default: break;
    }
    ready = false;
  }
};

QbfInput::QbfInput() = default;

QbfInput::~QbfInput() {
  if (_own_fd && _fd >= 0) ::close(_fd);
}

bool QbfInput::open(const char* path) {
  if (std::strcmp(path, "-") == 0) {
    _fd = 0;
    _own_fd = false;
  } else {
    _fd = ::open(path, O_RDONLY);
    if (_fd < 0) return false;
    _own_fd = true;
    // A directory opens on Linux but reads as nothing; it is no formula.
    struct stat st;
    if (fstat(_fd, &st) == 0 && S_ISDIR(st.st_mode)) return false;
  }
  _raw.reset(new unsigned char[kReadBlock]);
  _raw_size = kReadBlock;
  while (_raw_len < 6 && read_raw()) {
  }
  const unsigned char* b = _raw.get();
  const size_t n = _raw_len;
  if (n >= 2 && b[0] == 0x1f && b[1] == 0x8b)
    _format = GZIP;
  else if (n >= 4 && b[0] == 'B' && b[1] == 'Z' && b[2] == 'h' && b[3] >= '1' && b[3] <= '9')
    _format = BZIP2;
  else if (n >= 6 && std::memcmp(b, "\xfd" "7zXZ\0", 6) == 0)
    _format = XZ;
  else if (n >= 4 && ((b[0] == 0x28 && b[1] == 0xb5 && b[2] == 0x2f && b[3] == 0xfd) ||
                      ((b[0] & 0xf0) == 0x50 && b[1] == 0x2a && b[2] == 0x4d && b[3] == 0x18)))
    _format = ZSTD;  // a zstd frame, or a skippable frame before one
  if (_format != PLAIN) {
    _codec.reset(new Codec(_format));
    if (!_codec->start()) _fault = READ_FAULT;
    _decoded.reset(new unsigned char[kDecodeBlock]);
    _decoded_size = kDecodeBlock;
  }
  return true;
}

bool QbfInput::read_raw() {
  if (_raw_eof) return false;
  if (_raw_pos > 0) {
    std::memmove(_raw.get(), _raw.get() + _raw_pos, _raw_len - _raw_pos);
    _raw_len -= _raw_pos;
    _raw_pos = 0;
  }
  for (;;) {
    ssize_t got = ::read(_fd, _raw.get() + _raw_len, _raw_size - _raw_len);
    if (got > 0) {
      _raw_len += (size_t)got;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) _fault = READ_FAULT;
    _raw_eof = true;
    return false;
  }
}

int QbfInput::refill() {
  if (_at_end || _fault != NO_FAULT) return EOF;
  if (_format == PLAIN) {
    if (_raw_pos == _raw_len) {
      _raw_pos = _raw_len = 0;
      if (!read_raw()) {
        _at_end = true;
        return EOF;
      }
    }
    _buf = _raw.get() + _raw_pos;
    _len = _raw_len - _raw_pos;
    _raw_pos = _raw_len;  // handed out; the next read starts at the front again
  } else {
    int produced = decode();
    if (produced == 0) {
      _at_end = true;
      return EOF;
    }
    _buf = _decoded.get();
    _len = (size_t)produced;
  }
  _pos = 0;
  return _buf[_pos++];
}

// Fills _decoded; returns its byte count, or 0 at the clean end of the data or on a fault.
int QbfInput::decode() {
  Codec& c = *_codec;
  for (;;) {
    if (_raw_pos == _raw_len) read_raw();
    if (_fault != NO_FAULT) return 0;
    const size_t avail = _raw_len - _raw_pos;
    if (c.member_end) {
      if (avail == 0) return 0;
      // Another member follows (as in concatenated files); it must be one of the same format.
      c.member_end = false;
      if (_format == GZIP) {
        if (inflateReset(&c.z) != Z_OK) _fault = CORRUPT;
      } else if (_format == BZIP2) {
        c.end();
        if (!c.start()) _fault = CORRUPT;
      } else if (_format == XZ) {
        _fault = CORRUPT;  // the decoder reads concatenated streams itself; nothing may follow
      }
      if (_fault != NO_FAULT) return 0;
    }
    unsigned char* in = _raw.get() + _raw_pos;
    unsigned char* out = _decoded.get();
    const size_t out_size = _decoded_size;
    size_t consumed = 0, produced = 0;
    bool stalled = false;  // the decoder cannot go on with what it has
    switch (_format) {
      case GZIP: {
        c.z.next_in = in;
        c.z.avail_in = (uInt)avail;
        c.z.next_out = out;
        c.z.avail_out = (uInt)out_size;
        int r = inflate(&c.z, Z_NO_FLUSH);
        consumed = avail - c.z.avail_in;
        produced = out_size - c.z.avail_out;
        if (r == Z_STREAM_END)
          c.member_end = true;
        else if (r == Z_BUF_ERROR)
          stalled = true;
        else if (r != Z_OK)
          _fault = CORRUPT;
        break;
      }
      case BZIP2: {
        c.bz.next_in = reinterpret_cast<char*>(in);
        c.bz.avail_in = (unsigned)avail;
        c.bz.next_out = reinterpret_cast<char*>(out);
        c.bz.avail_out = (unsigned)out_size;
        int r = BZ2_bzDecompress(&c.bz);
        consumed = avail - c.bz.avail_in;
        produced = out_size - c.bz.avail_out;
        if (r == BZ_STREAM_END)
          c.member_end = true;
        else if (r != BZ_OK)
          _fault = CORRUPT;
        break;
      }
      case XZ: {
        c.xz.next_in = in;
        c.xz.avail_in = avail;
        c.xz.next_out = out;
        c.xz.avail_out = out_size;
        lzma_ret r = lzma_code(&c.xz, _raw_eof ? LZMA_FINISH : LZMA_RUN);
        consumed = avail - c.xz.avail_in;
        produced = out_size - c.xz.avail_out;
        if (r == LZMA_STREAM_END)
          c.member_end = true;
        else if (r == LZMA_BUF_ERROR)
          stalled = true;
        else if (r != LZMA_OK)
          _fault = CORRUPT;
        break;
      }
      case ZSTD: {
        ZSTD_inBuffer ib = {in, avail, 0};
        ZSTD_outBuffer ob = {out, out_size, 0};
        size_t r = ZSTD_decompressStream(c.zstd, &ob, &ib);
        consumed = ib.pos;
        produced = ob.pos;
        if (ZSTD_isError(r))
          _fault = CORRUPT;
        else if (r == 0)
          c.member_end = true;  // frame decoded and flushed; a next frame may follow
        break;
      }
      default: return 0;
    }
    _raw_pos += consumed;
    if (_fault != NO_FAULT) return 0;
    if (produced > 0) return (int)produced;
    if (c.member_end) continue;
    if (consumed == 0 && _raw_pos == _raw_len && _raw_eof) {
      _fault = TRUNCATED;  // the data end inside a stream
      return 0;
    }
    if (consumed == 0 && (stalled || _raw_pos < _raw_len)) {
      _fault = CORRUPT;  // input left that the decoder does not take
      return 0;
    }
  }
}

std::string QbfInput::fault_message(const char* path) const {
  switch (_fault) {
    case READ_FAULT: return std::string("Unable to read input file ") + path + "!";
    case CORRUPT: return std::string("Corrupt ") + format_word(_format) + " data in input file " + path + "!";
    case TRUNCATED: return std::string("Truncated ") + format_word(_format) + " data in input file " + path + "!";
    default: return std::string();
  }
}
