// The compression layer against zlib itself: the stream format, the flush
// after every write, bounded output for input that expands enormously, and
// clean failure on bytes that are not a zlib stream.
#include <gtest/gtest.h>

#include "NetTestUtil.h"
#include "net/ZStream.h"

namespace palvero {
namespace {

using test::InflateAll;
using test::PatternBytes;
using test::TRawDeflater;

TEST(ZStreamTest, EveryWriteIsDecodableOnItsOwnAndTheStreamIsZlibLevel5) {
  TDeflater deflater;
  std::string first, second;
  ASSERT_TRUE(deflater.Compress("List \\\r\n", first));
  ASSERT_TRUE(deflater.Compress("Quit\r\n", second));
  // zlib header: deflate, 32K window, the level-2-to-5 flag, valid check bits.
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(first[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(first[1]), 0x5E);
  // A sync flush ends every write with an empty stored block.
  EXPECT_EQ(first.substr(first.size() - 4), std::string("\x00\x00\xFF\xFF", 4));
  EXPECT_EQ(second.substr(second.size() - 4), std::string("\x00\x00\xFF\xFF", 4));

  std::string plain;
  ASSERT_TRUE(InflateAll(first, plain));
  EXPECT_EQ(plain, "List \\\r\n");  // without waiting for the second write
  plain.clear();
  ASSERT_TRUE(InflateAll(first + second, plain));
  EXPECT_EQ(plain, "List \\\r\nQuit\r\n");
}

TEST(ZStreamTest, LargeWritesRoundTripThroughBothEnds) {
  const std::string data = PatternBytes(300 * 1024) + std::string(200 * 1024, 'x');
  TDeflater deflater;
  std::string compressed;
  ASSERT_TRUE(deflater.Compress(data, compressed));
  std::string viaZlib;
  ASSERT_TRUE(InflateAll(compressed, viaZlib));
  EXPECT_EQ(viaZlib, data);

  // Fed in odd-sized slices, as a socket would deliver them.
  TInflater inflater;
  std::string plain;
  for (std::size_t offset = 0; offset < compressed.size(); offset += 1000) {
    inflater.Feed(std::string_view(compressed).substr(offset, 1000));
    while (inflater.Inflate(plain, 7777) == TInflater::TResult::Produced) {
    }
  }
  EXPECT_EQ(plain, data);
  EXPECT_FALSE(inflater.Failed());
}

TEST(ZStreamTest, OutputPerCallNeverExceedsTheAskedAmount) {
  // 16 MiB of zeros compress to about 16 KiB: a decompression bomb.
  TRawDeflater raw;
  const std::string chunk(1 << 20, '\0');
  std::string bomb;
  for (int i = 0; i < 16; ++i) bomb += raw.Write(chunk, Z_NO_FLUSH);
  bomb += raw.Write("", Z_SYNC_FLUSH);
  ASSERT_LT(bomb.size(), 64u * 1024);

  TInflater inflater;
  inflater.Feed(bomb);
  std::string out;
  ASSERT_EQ(inflater.Inflate(out, 1000), TInflater::TResult::Produced);
  EXPECT_EQ(out.size(), 1000u);
  ASSERT_EQ(inflater.Inflate(out, 24), TInflater::TResult::Produced);
  EXPECT_EQ(out.size(), 1024u);
  EXPECT_EQ(out, std::string(1024, '\0'));
}

TEST(ZStreamTest, InputThatIsNotAZlibStreamFailsCleanly) {
  std::string gzip;
  {
    // The same data with a gzip wrapper instead of the zlib one.
    z_stream z{};
    deflateInit2(&z, 5, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string in = "List \\\r\n";
    char buffer[256];
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    deflate(&z, Z_SYNC_FLUSH);
    gzip.assign(buffer, sizeof buffer - z.avail_out);
    deflateEnd(&z);
  }
  TRawDeflater raw;
  std::string corrupted;
  {
    TRawDeflater finishing;
    corrupted = finishing.Write(std::string(5000, 'a') + "b", Z_FINISH);
    corrupted.back() ^= 0x01;  // the last byte of the Adler-32 check
  }

  const std::pair<const char*, std::string> cases[] = {
      {"plain text", "List \\\r\n"},
      {"http request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"random bytes", PatternBytes(4096, 99)},
      {"gzip stream", gzip},
      {"zlib header with a preset dictionary", std::string("\x78\xBB\x00\x00\x00\x01", 6)},
  };
  for (const auto& [name, input] : cases) {
    TInflater inflater;
    inflater.Feed(input);
    std::string out;
    TInflater::TResult result = TInflater::TResult::Produced;
    while (result == TInflater::TResult::Produced) result = inflater.Inflate(out, 1024);
    EXPECT_EQ(result, TInflater::TResult::Corrupt) << name;
    EXPECT_TRUE(inflater.Failed()) << name;
    // Failure is final: more input does not revive the stream.
    inflater.Feed(raw.Write("x"));
    EXPECT_EQ(inflater.Inflate(out, 1024), TInflater::TResult::Corrupt) << name;
  }

  // A finished stream whose checksum does not match its data.
  TInflater inflater;
  inflater.Feed(corrupted);
  std::string out;
  TInflater::TResult result = TInflater::TResult::Produced;
  while (result == TInflater::TResult::Produced) result = inflater.Inflate(out, 1024);
  EXPECT_EQ(result, TInflater::TResult::Corrupt);
}

TEST(ZStreamTest, BytesAfterTheEndOfTheStreamAreAnError) {
  TRawDeflater raw;
  const std::string ended = raw.Write("Quit\r\n", Z_FINISH);

  TInflater clean;
  clean.Feed(ended);
  std::string out;
  EXPECT_EQ(clean.Inflate(out, 100), TInflater::TResult::Produced);
  EXPECT_EQ(out, "Quit\r\n");
  EXPECT_TRUE(clean.Ended());
  EXPECT_EQ(clean.Inflate(out, 100), TInflater::TResult::StreamEnd);

  // What preceded the end is delivered, then the junk is refused.
  TInflater trailing;
  trailing.Feed(ended + "junk");
  out.clear();
  EXPECT_EQ(trailing.Inflate(out, 100), TInflater::TResult::Produced);
  EXPECT_EQ(out, "Quit\r\n");
  EXPECT_EQ(trailing.Inflate(out, 100), TInflater::TResult::Corrupt);
}

}  // namespace
}  // namespace palvero
