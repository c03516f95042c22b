// The compression layer of a connection: one zlib stream per direction.
// TDeflater compresses each write and ends it with a sync flush, so the peer
// can decode everything written so far at once. TInflater decodes what
// arrives, producing at most a caller-chosen number of bytes per call, so a
// tiny input that expands enormously never floods memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace palvero {

class TDeflater {
 public:
  // Level 5 with the standard window and the zlib header is what every peer
  // of the protocol expects.
  explicit TDeflater(int level = 5);
  ~TDeflater();
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  // Compresses data and appends the result, ended by a sync flush, to out.
  // Returns false only if zlib fails (out of memory); the stream is then unusable.
  bool Compress(std::string_view data, std::string& out);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  bool ok_ = false;
};

class TInflater {
 public:
  enum class TResult {
    Produced,   // at least one byte was appended
    NeedInput,  // everything fed so far is decoded; feed more
    StreamEnd,  // the peer ended its stream; nothing more can follow
    Corrupt,    // the input is not a valid zlib stream
  };

  TInflater();
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Keeps compressed bytes until Inflate consumes them.
  void Feed(std::string_view compressed);
  // Compressed bytes fed but not yet consumed.
  std::size_t Pending() const { return input_.size() - inputPos_; }
  // Decodes pending input, appending at most maxOut bytes (maxOut > 0) to out.
  TResult Inflate(std::string& out, std::size_t maxOut);
  bool Ended() const { return ended_; }
  bool Failed() const { return failed_; }

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  std::string input_;
  std::size_t inputPos_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace palvero
