#pragma once

#include "pdf/DocumentEncryption.hpp"
#include "pdf/Qpdf.hpp"

#include <qpdf/QPDFXRefEntry.hh>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

enum class CrossReferenceForm { Table, Stream };

// What the trailer of the update carries over and adds.
struct UpdateTrailer {
    QPDFObjectHandle root;
    QPDFObjectHandle info;     // uninitialised when absent
    QPDFObjectHandle encrypt;  // uninitialised when absent
    std::string firstId;
    std::string secondId;
    long long size = 0;  // the input's; the update's grows to hold every number it lists
    std::optional<long long> previous;  // nothing for a section that stands alone
};

// The serialised update and where its signature value sits.
struct WrittenUpdate {
    std::vector<std::uint8_t> bytes;
    std::size_t contentsOffset = 0;  // of the "<" of /Contents, within bytes
};

// Serialises the objects of an incremental update behind input bytes of a given length, then
// the cross-reference section and the trailer. Offsets in the cross-reference data count from
// the input's header, as the input's own do (bytes before "%PDF-" are not counted); the
// /ByteRange counts every byte of the file.
class UpdateWriter {
  public:
    // Placeholder that /ByteRange holds until the offsets are known; every value fits its width.
    static constexpr std::string_view kByteRangePlaceholder =
        "[0 1000000000 1000000000 1000000000]";
    // The largest number an object of the update may take: /Size, one more, is still a PDF
    // integer.
    static constexpr long long kLargestObjectNumber = 2147483646;

    UpdateWriter(std::span<const std::uint8_t> input, std::size_t headerOffset,
                 std::optional<DocumentEncryption> encryption);

    // An indirect object; newStreamData makes a dictionary the dictionary of a new stream.
    void writeObject(QPDFObjectHandle object, std::optional<std::string_view> newStreamData);
    // The signature dictionary: entries in keyOrder first, /Contents as reserved zeros in the
    // clear and the /ByteRange placeholder last.
    void writeSignature(QPDFObjectHandle signature, const std::vector<std::string>& keyOrder,
                        std::size_t contentsLength);
    // Entries of the input's own cross-reference data, for a section that must stand alone.
    void listInputObjects(const std::map<QPDFObjGen, QPDFXRefEntry>& entries);

    // Writes the cross-reference section and trailer, fills in /ByteRange and gives the update.
    // A cross-reference stream takes the first number that neither the input nor the update
    // uses.
    WrittenUpdate finish(CrossReferenceForm form, const UpdateTrailer& trailer);

  private:
    struct Entry {
        int type;  // 1: at an offset, 2: inside an object stream
        long long field2;
        long long field3;
    };

    std::size_t position() const { return inputLength_ + out_.size(); }
    // The position as the cross-reference data counts it.
    long long offset() const { return static_cast<long long>(position() - headerOffset_); }
    long long highestListed() const { return entries_.rbegin()->first; }
    void beginObject(QPDFObjGen object);
    void writeStreamBody(QPDFObjectHandle dictionary, std::string data, QPDFObjGen object);
    void writeTable(const UpdateTrailer& trailer);
    void writeStream(const UpdateTrailer& trailer);
    void writeTrailerEntries(const UpdateTrailer& trailer, long long size);
    void fillByteRange();

    std::size_t inputLength_;
    std::size_t headerOffset_;
    std::optional<DocumentEncryption> encryption_;
    std::string out_;
    std::map<int, Entry> entries_;
    std::optional<std::size_t> contentsOffset_;
    std::size_t contentsLength_ = 0;
    std::size_t byteRangeOffset_ = 0;
};

}  // namespace orv
