// tessik input stream: the bytes of a formula file, or of standard input for the path "-",
// plain or compressed with gzip, bzip2, xz or zstd. The format is recognised by the first bytes
// of the data, never by the file name; the data are read and decompressed in blocks.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

class QbfInput {
 public:
  enum Format { PLAIN, GZIP, BZIP2, XZ, ZSTD };
  enum Fault { NO_FAULT, READ_FAULT, CORRUPT, TRUNCATED };

  QbfInput();
  ~QbfInput();
  QbfInput(const QbfInput&) = delete;
  QbfInput& operator=(const QbfInput&) = delete;

  // Opens path ("-" is standard input) and recognises the format; false when the path cannot be
  // opened or names a directory.
  bool open(const char* path);
  // The next byte of the (decompressed) data, or EOF at its end and after a fault.
  int get() { return _pos < _len ? _buf[_pos++] : refill(); }
  // The bytes buffered for delivery, without consuming them: sets *begin and returns their
  // count, after a refill when none are left; 0 at the end of the data and after a fault.
  size_t available(const unsigned char** begin) {
    if (_pos == _len) {
      if (refill() == EOF) return 0;
      --_pos;  // refill handed out the first byte; it is not consumed yet
    }
    *begin = _buf + _pos;
    return _len - _pos;
  }
  // Consumes n of the bytes that available() showed.
  void consume(size_t n) { _pos += n; }
  // Reads past the rest of the data, so that a fault behind the part that was needed is seen.
  void skip_rest() {
    for (_pos = _len; refill() != EOF; _pos = _len) {
    }
  }
  Format format() const { return _format; }
  Fault fault() const { return _fault; }
  // One line naming the file and what is wrong with its data (for a stream with a fault).
  std::string fault_message(const char* path) const;

 private:
  struct Codec;

  int refill();
  // Reads more raw bytes behind those not consumed yet; false at the end of the input.
  bool read_raw();
  int decode();  // next block of a compressed stream

  int _fd = -1;
  bool _own_fd = false;
  Format _format = PLAIN;
  Fault _fault = NO_FAULT;
  bool _at_end = false;                 // every byte was delivered
  bool _raw_eof = false;                // the raw input has no more bytes
  // Buffers are left uninitialised: only what is read or decoded into them is ever looked at.
  std::unique_ptr<unsigned char[]> _raw;  // raw bytes; [_raw_pos, _raw_len) not consumed yet
  size_t _raw_size = 0, _raw_pos = 0, _raw_len = 0;
  std::unique_ptr<unsigned char[]> _decoded;  // output block of a decompressor
  size_t _decoded_size = 0;
  const unsigned char* _buf = nullptr;  // bytes being delivered: [_pos, _len)
  size_t _pos = 0, _len = 0;
  std::unique_ptr<Codec> _codec;
};
