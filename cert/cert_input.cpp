/*
 * Loads a file or standard input fully into memory and returns its contents, decompressed when the
 * leading bytes show a known format. read_input collects the raw bytes, codec_of picks the format,
 * and one of four decoders appends its output in chunks. Each decoder releases its library state
 * before judging the final return code, and reports success only if the stream came to a proper
 * end.
 */
#include "cert_input.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qbfcert {

namespace {

enum class Codec { PLAIN, GZIP, BZIP2, XZ, ZSTD };

// Goes by content and not by file name, so it works for standard input too. Input shorter than a
// signature does not match it, and empty input is plain.
Codec codec_of(const std::string& d) {
    // The length is passed explicitly because the xz signature ends in a zero byte, which a string
    // comparison would lose.
    auto starts = [&](const char* magic, size_t n) {
        return d.size() >= n && std::memcmp(d.data(), magic, n) == 0;
    };
    if (starts("\x1f\x8b", 2)) return Codec::GZIP;
    if (starts("BZh", 3)) return Codec::BZIP2;
    // The literal is split because a hex escape takes as many hex digits as follow, so the 7 would
    // be read as part of it.
    if (starts("\xfd" "7zXZ\x00", 6)) return Codec::XZ;
    if (starts("\x28\xb5\x2f\xfd", 4)) return Codec::ZSTD;
    return Codec::PLAIN;
}

const size_t CHUNK = 1 << 16;

// Each decoder appends the whole decompressed stream (and any concatenated members) to out.
bool gunzip(const std::string& in, std::string& out, std::string& err) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // 15 selects the largest window, and adding 32 makes zlib detect a gzip or zlib header by
    // itself.
    if (inflateInit2(&z, 15 + 32) != Z_OK) {
        err = "gzip: cannot start the decoder";
        return false;
    }
    std::vector<char> buf(CHUNK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buf.data());
        z.avail_out = static_cast<uInt>(buf.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // Output is taken before the return code is examined, so the bytes of the final call are
        // kept.
        out.append(buf.data(), buf.size() - z.avail_out);
        if (rc == Z_STREAM_END) {
            // A finished member with input left over means another one follows; the reset keeps
            // the input position.
            if (z.avail_in == 0) break;
            if (inflateReset(&z) != Z_OK) break;  // next gzip member
            continue;
        }
        if (rc != Z_OK) break;
        // Spare room in the buffer shows that the decoder had nothing more to give. With a full
        // buffer it may still hold output, so the loop goes round again.
        if (z.avail_in == 0 && z.avail_out != 0) {
            rc = Z_DATA_ERROR;  // input ended inside the stream
            break;
        }
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        err = "gzip: damaged or truncated data";
        return false;
    }
    return true;
}

// The library stops at the end of one stream, so each concatenated stream gets a fresh decoder,
// starting where the last one stopped.
bool bunzip2(const std::string& in, std::string& out, std::string& err) {
    std::vector<char> buf(CHUNK);
    size_t pos = 0;
    while (pos < in.size()) {
        bz_stream b;
        std::memset(&b, 0, sizeof b);
        if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) {
            err = "bzip2: cannot start the decoder";
            return false;
        }
        b.next_in = const_cast<char*>(in.data() + pos);
        b.avail_in = static_cast<unsigned>(in.size() - pos);
        int rc;
        // Goes on while input remains or the buffer was filled, as a full buffer can mean pending
        // output. If neither holds and the end was not reached, the data is truncated.
        do {
            b.next_out = buf.data();
            b.avail_out = static_cast<unsigned>(buf.size());
            rc = BZ2_bzDecompress(&b);
            out.append(buf.data(), buf.size() - b.avail_out);
        } while (rc == BZ_OK && (b.avail_in > 0 || b.avail_out == 0));
        // avail_in counts the bytes not consumed, so this is the offset of the next stream.
        pos = in.size() - b.avail_in;
        BZ2_bzDecompressEnd(&b);
        if (rc != BZ_STREAM_END) {
            err = "bzip2: damaged or truncated data";
            return false;
        }
    }
    return true;
}

bool unxz(const std::string& in, std::string& out, std::string& err) {
    lzma_stream x = LZMA_STREAM_INIT;
    // No memory limit is set, and the flag makes the decoder continue across concatenated streams.
    if (lzma_stream_decoder(&x, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
        err = "xz: cannot start the decoder";
        return false;
    }
    std::vector<uint8_t> buf(CHUNK);
    x.next_in = reinterpret_cast<const uint8_t*>(in.data());
    x.avail_in = in.size();
    lzma_ret rc;
    do {
        x.next_out = buf.data();
        x.avail_out = buf.size();
        // With that flag the decoder reports the end only after LZMA_FINISH tells it that no more
        // input will come.
        rc = lzma_code(&x, x.avail_in ? LZMA_RUN : LZMA_FINISH);
        out.append(reinterpret_cast<char*>(buf.data()), buf.size() - x.avail_out);
    } while (rc == LZMA_OK);
    lzma_end(&x);
    if (rc != LZMA_STREAM_END) {
        err = "xz: damaged or truncated data";
        return false;
    }
    return true;
}

bool unzstd(const std::string& in, std::string& out, std::string& err) {
    ZSTD_DStream* z = ZSTD_createDStream();
    if (!z) {
        err = "zstd: cannot start the decoder";
        return false;
    }
    ZSTD_initDStream(z);
    std::vector<char> buf(CHUNK);
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    // Zero means a frame is fully decoded and flushed, so starting at 1 makes empty input count as
    // truncated.
    size_t rc = 1;
    while (ib.pos < ib.size) {
        ZSTD_outBuffer ob{buf.data(), buf.size(), 0};
        rc = ZSTD_decompressStream(z, &ob, &ib);
        if (ZSTD_isError(rc)) break;
        out.append(buf.data(), ob.pos);
    }
    // Flush what the decoder still holds once the input is used up.
    while (!ZSTD_isError(rc) && rc != 0) {
        ZSTD_outBuffer ob{buf.data(), buf.size(), 0};
        rc = ZSTD_decompressStream(z, &ob, &ib);
        // A call that yields nothing with no input left cannot progress; leaving with rc nonzero
        // reports truncation.
        if (ZSTD_isError(rc) || ob.pos == 0) break;
        out.append(buf.data(), ob.pos);
    }
    ZSTD_freeDStream(z);
    if (ZSTD_isError(rc) || rc != 0) {
        err = "zstd: damaged or truncated data";
        return false;
    }
    return true;
}

}  // namespace

// data is cleared first, but after a decoding failure it may hold the part decoded so far, so it
// is meaningful only on true.
bool read_input(const std::string& path, std::string& data, std::string& err) {
    data.clear();
    FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!in) {
        err = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string raw;
    std::vector<char> buf(CHUNK);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) raw.append(buf.data(), n);
    // The error flag has to be saved before fclose, after which the stream may not be used.
    // Standard input is left open.
    bool bad = std::ferror(in);
    if (in != stdin) std::fclose(in);
    if (bad) {
        err = "cannot read " + path;
        return false;
    }
    bool ok = true;
    switch (codec_of(raw)) {
    case Codec::PLAIN: data.swap(raw); return true;
    case Codec::GZIP: ok = gunzip(raw, data, err); break;
    case Codec::BZIP2: ok = bunzip2(raw, data, err); break;
    case Codec::XZ: ok = unxz(raw, data, err); break;
    case Codec::ZSTD: ok = unzstd(raw, data, err); break;
    }
    // The decoders name only the format and the problem, so the path is put in front here.
    if (!ok) err = path + ": " + err;
    return ok;
}

}  // namespace qbfcert
