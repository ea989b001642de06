#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orv {

// A serialised incremental update whose signature value is still to be filled in: the input
// bytes followed by the update, with /ByteRange final and /Contents reserved as zeros. Nothing
// moves any more; only the hexadecimal digits of /Contents change when the signature is embedded.
class IncrementalUpdate {
  public:
    // Bytes reserved for the CMS in /Contents, and the hexadecimal string that holds them.
    static constexpr std::size_t kSignatureCapacity = 9472;
    static constexpr std::size_t kContentsLength = 2 * kSignatureCapacity + 2;

    IncrementalUpdate(std::shared_ptr<const std::vector<std::uint8_t>> input,
                      std::vector<std::uint8_t> update, std::size_t contentsOffset);

    // The bytes to be signed, [0, a) and [b, b + c), as pieces that follow one another; they
    // borrow from this object.
    std::vector<std::span<const std::uint8_t>> signedContent() const;

    // Writes the CMS as upper-case hexadecimal digits from the first digit of /Contents (the
    // digits behind it stay 0) and gives the whole output document. Fails for a CMS longer than
    // kSignatureCapacity.
    std::vector<std::uint8_t> embedSignature(std::span<const std::uint8_t> cms);

  private:
    std::size_t outputLength() const { return input_->size() + update_.size(); }

    std::shared_ptr<const std::vector<std::uint8_t>> input_;
    std::vector<std::uint8_t> update_;
    std::size_t contentsOffset_;  // within update_
};

}  // namespace orv
