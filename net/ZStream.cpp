#include "net/ZStream.h"

#include <zlib.h>

#include <algorithm>

namespace palvero {

namespace {

// Output is produced in slices of this size; zlib's counters are 32-bit.
constexpr std::size_t kSlice = 64 * 1024;
// Standard window with the zlib header (not raw deflate, not gzip).
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

}  // namespace

struct TDeflater::TState {
  z_stream stream{};
};

TDeflater::TDeflater(int level) : state_(std::make_unique<TState>()) {
  ok_ = deflateInit2(&state_->stream, level, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
}

TDeflater::~TDeflater() {
  if (ok_) deflateEnd(&state_->stream);
}

bool TDeflater::Compress(std::string_view data, std::string& out) {
  if (!ok_) return false;
  z_stream& z = state_->stream;
  std::size_t offset = 0;
  // Feed at most kSlice bytes at a time so the 32-bit avail_in never wraps;
  // every slice is followed by the same flush, the peer sees no difference.
  do {
    const std::size_t chunk = std::min(kSlice, data.size() - offset);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
    z.avail_in = static_cast<uInt>(chunk);
    const bool last = offset + chunk == data.size();
    const int flush = last ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    do {
      const std::size_t before = out.size();
      out.resize(before + kSlice);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      z.avail_out = static_cast<uInt>(kSlice);
      const int rc = deflate(&z, flush);
      out.resize(before + (kSlice - z.avail_out));
      if (rc == Z_STREAM_ERROR) {
        ok_ = false;
        return false;
      }
      // With a flush, a full output slice means more may be waiting.
    } while (z.avail_out == 0 || z.avail_in != 0);
    offset += chunk;
  } while (offset < data.size());
  return true;
}

struct TInflater::TState {
  z_stream stream{};
  bool initialised = false;
};

TInflater::TInflater() : state_(std::make_unique<TState>()) {
  state_->initialised = inflateInit2(&state_->stream, kWindowBits) == Z_OK;
  failed_ = !state_->initialised;
}

TInflater::~TInflater() {
  if (state_->initialised) inflateEnd(&state_->stream);
}

void TInflater::Feed(std::string_view compressed) {
  // Drop what was consumed before appending, so the buffer holds only pending bytes.
  if (inputPos_ > 0) {
    input_.erase(0, inputPos_);
    inputPos_ = 0;
  }
  input_.append(compressed);
}

TInflater::TResult TInflater::Inflate(std::string& out, std::size_t maxOut) {
  if (failed_) return TResult::Corrupt;
  if (ended_) {
    // Bytes after the end of the stream cannot belong to the protocol.
    if (Pending() > 0) failed_ = true;
    return failed_ ? TResult::Corrupt : TResult::StreamEnd;
  }
  z_stream& z = state_->stream;
  const std::size_t outChunk = std::min(maxOut, kSlice);
  // Input that decodes to nothing (the header, flush markers) is consumed in
  // this loop until output appears or the input runs out.
  while (Pending() > 0 && maxOut > 0) {
    const std::size_t inChunk = std::min(Pending(), kSlice);
    z.next_in = reinterpret_cast<Bytef*>(input_.data() + inputPos_);
    z.avail_in = static_cast<uInt>(inChunk);
    const std::size_t before = out.size();
    out.resize(before + outChunk);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    z.avail_out = static_cast<uInt>(outChunk);

    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = outChunk - z.avail_out;
    const std::size_t consumed = inChunk - z.avail_in;
    out.resize(before + produced);
    inputPos_ += consumed;

    if (rc == Z_STREAM_END) {
      ended_ = true;
      // Bytes after the end of the stream cannot belong to the protocol; the
      // data before the end passed its checksum and is still delivered.
      if (Pending() > 0) failed_ = true;
      if (produced > 0) return TResult::Produced;
      return failed_ ? TResult::Corrupt : TResult::StreamEnd;
    }
    // Z_BUF_ERROR only says no progress was possible; anything else
    // (Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR) ends the stream for good.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      failed_ = true;
      return TResult::Corrupt;
    }
    if (produced > 0) return TResult::Produced;
    if (consumed == 0) break;
  }
  return TResult::NeedInput;
}

}  // namespace palvero
