#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <span>

#include "dremin/assets.hpp"

namespace dremin {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using DecoderPtr = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored,
                                                       std::size_t max_size) {
  const DecoderPtr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  // Our files shrink to a third or so; start near their size and grow geometrically, never
  // beyond the limit, so a hostile stream cannot make us allocate without bound.
  std::size_t capacity = std::min(max_size, std::max<std::size_t>(4096, stored.size() * 4));
  out.resize(capacity);
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = std::span{out}.subspan(written).data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        if (out.size() >= max_size) return std::nullopt;
        capacity = out.size() > max_size / 2 ? max_size : out.size() * 2;
        out.resize(capacity);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the whole stream was given: it is truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace dremin
