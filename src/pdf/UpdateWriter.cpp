/*
 * Serialises objects, a signature dictionary and a cross-reference section as bytes to go behind
 * an input of known length. Everything is appended to out_, while entries_ collects where each
 * object number is found. Objects therefore come first and finish comes last, once: it writes
 * entries_ as a table or a stream and then patches the byte range in place. contentsOffset_ and
 * byteRangeOffset_ count within out_, whereas offsets in entries_ count from the input's header.
 * The result holds the update alone, without the input.
 */
#include "pdf/UpdateWriter.hpp"

#include "pdf/PdfSerializer.hpp"
#include "support/Failure.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

namespace orv {
namespace {

// Bytes needed to hold the value in a cross-reference stream field.
int widthOf(long long value) {
    // Starts at 1 so that zero still gets a byte: 255 needs 1, 256 needs 2. The limit of 8 also
    // keeps the shift below 64 bits.
    int width = 1;
    while (width < 8 && (value >> (8 * width)) != 0) {
        ++width;
    }
    return width;
}

void appendBigEndian(std::string& out, long long value, int width) {
    // Most significant byte first, padded with zeros: 0x1234 in width 3 gives 00 12 34.
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

// Consecutive runs of object numbers: (first, count).
std::vector<std::pair<int, int>> runsOf(const std::vector<int>& numbers) {
    // Needs ascending numbers, as the keys of entries_ come: 0, 3, 4, 7 gives (0,1), (3,2), (7,1).
    std::vector<std::pair<int, int>> runs;
    for (const int number : numbers) {
        if (!runs.empty() && runs.back().first + runs.back().second == number) {
            ++runs.back().second;
        } else {
            runs.emplace_back(number, 1);
        }
    }
    return runs;
}

}  // namespace

UpdateWriter::UpdateWriter(std::span<const std::uint8_t> input, std::size_t headerOffset,
                           std::optional<DocumentEncryption> encryption)
    : inputLength_(input.size()), headerOffset_(headerOffset), encryption_(std::move(encryption)) {
    // Keeps the first object from joining the input's last line. The line feed is part of out_, so
    // later offsets include it.
    if (!input.empty() && input.back() != '\n' && input.back() != '\r') {
        out_ += '\n';
    }
}

void UpdateWriter::beginObject(QPDFObjGen object) {
    // Must run before any byte of the object is appended, since offset() is the current end. The
    // key is the number alone, so a later object of the same number replaces this entry.
    entries_[object.getObj()] = Entry{1, offset(), object.getGen()};
    out_ += std::to_string(object.getObj()) + ' ' + std::to_string(object.getGen()) + " obj\n";
}

void UpdateWriter::writeStreamBody(QPDFObjectHandle dictionary, std::string data,
                                   QPDFObjGen object) {
    // Encryption comes before /Length is written, because it can change the size. The dictionary's
    // own /Length is skipped for the same reason, and the line feed before "endstream" is not
    // counted.
    if (encryption_) {
        data = encryption_->encryptStream(data, object);
    }
    PdfSerializer serializer(out_, encryption_, object);
    out_ += "<<\n";
    for (const auto& key : dictionary.getKeys()) {
        if (key != "/Length") {
            serializer.writeDictionaryEntry(key, dictionary.getKey(key));
        }
    }
    out_ += "/Length " + std::to_string(data.size()) + "\n>>\nstream\n";
    out_ += data;
    out_ += "\nendstream";
}

void UpdateWriter::writeObject(QPDFObjectHandle object,
                               std::optional<std::string_view> newStreamData) {
    const QPDFObjGen id = object.getObjGen();
    beginObject(id);
    if (newStreamData) {
        writeStreamBody(object, std::string(*newStreamData), id);
    } else if (object.isStream()) {
        // The data stays encoded as it was, so the /Filter entry copied from the dictionary still
        // fits it.
        const auto raw = object.getRawStreamData();
        writeStreamBody(
            object.getDict(),
            std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), id);
    } else {
        PdfSerializer serializer(out_, encryption_, id);
        // A copy, so that the serializer sees the value and not the reference to itself.
        serializer.write(object.shallowCopy());
    }
    out_ += "\nendobj\n";
}

void UpdateWriter::writeSignature(QPDFObjectHandle signature,
                                  const std::vector<std::string>& keyOrder,
                                  std::size_t contentsLength) {
    const QPDFObjGen id = signature.getObjGen();
    beginObject(id);
    PdfSerializer serializer(out_, encryption_, id);
    const auto isPlaced = [](const std::string& key) {
        return key == "/Contents" || key == "/ByteRange";
    };
    out_ += "<<\n";
    std::set<std::string> written;
    for (const auto& key : keyOrder) {
        // insert is reached only for keys that are present, so a key repeated in keyOrder is
        // written once. Keys not named there follow in the loop below.
        if (!isPlaced(key) && signature.hasKey(key) && written.insert(key).second) {
            serializer.writeDictionaryEntry(key, signature.getKey(key));
        }
    }
    for (const auto& key : signature.getKeys()) {
        if (!isPlaced(key) && !written.contains(key)) {
            serializer.writeDictionaryEntry(key, signature.getKey(key));
        }
    }
    // The signature value is never encrypted, so that it can be filled in afterwards.
    out_ += "/Contents ";
    // The reserved length includes both angle brackets and must be at least 2: a length of 10
    // gives "<", eight zeros and ">", room for four bytes. The offsets kept here describe one
    // signature, so a second call would replace them.
    contentsOffset_ = out_.size();
    contentsLength_ = contentsLength;
    out_ += '<';
    out_.append(contentsLength - 2, '0');
    out_ += ">\n/ByteRange ";
    byteRangeOffset_ = out_.size();
    out_ += kByteRangePlaceholder;
    out_ += "\n>>\nendobj\n";
}

void UpdateWriter::listInputObjects(const std::map<QPDFObjGen, QPDFXRefEntry>& entries) {
    for (const auto& [object, entry] : entries) {
        // A damaged file's "-9 0 obj" may be taken for an object; no section can list it.
        if (object.getObj() < 1 || entries_.contains(object.getObj())) {
            continue;
        }
        // Objects already written by the update were skipped above, so their new place wins over
        // the input's. Free entries are not listed.
        if (entry.getType() == 1) {
            entries_[object.getObj()] = Entry{1, entry.getOffset(), object.getGen()};
        } else if (entry.getType() == 2) {
            entries_[object.getObj()] =
                Entry{2, entry.getObjStreamNumber(), entry.getObjStreamIndex()};
        }
    }
    // Object 0 heads the list of free objects; its next free number is 0, so the list is empty.
    entries_[0] = Entry{0, 0, 65535};
}

void UpdateWriter::writeTrailerEntries(const UpdateTrailer& trailer, long long size) {
    // Trailer values stay unencrypted in both forms, hence no encryption and no owning object
    // here.
    PdfSerializer serializer(out_, std::nullopt, QPDFObjGen());
    out_ += "/Size " + std::to_string(size) + '\n';
    if (trailer.previous) {
        out_ += "/Prev " + std::to_string(*trailer.previous) + '\n';
    }
    serializer.writeDictionaryEntry("/Root", trailer.root);
    if (trailer.info.isInitialized()) {
        serializer.writeDictionaryEntry("/Info", trailer.info);
    }
    if (trailer.encrypt.isInitialized()) {
        serializer.writeDictionaryEntry("/Encrypt", trailer.encrypt);
    }
    out_ += "/ID [";
    PdfSerializer::writeHexString(out_, trailer.firstId);
    out_ += ' ';
    PdfSerializer::writeHexString(out_, trailer.secondId);
    out_ += "]\n";
}

void UpdateWriter::writeTable(const UpdateTrailer& trailer) {
    // A table line can only give a byte offset or mark a free number. Checked before anything is
    // appended.
    if (std::any_of(entries_.begin(), entries_.end(),
                    [](const auto& entry) { return entry.second.type == 2; })) {
        throw IoFailure("Objects inside object streams need a cross-reference stream");
    }
    const long long start = offset();
    std::vector<int> numbers;
    for (const auto& [number, entry] : entries_) {
        numbers.push_back(number);
    }
    out_ += "xref\n";
    std::size_t index = 0;
    for (const auto& [first, count] : runsOf(numbers)) {
        out_ += std::to_string(first) + ' ' + std::to_string(count) + '\n';
        // index runs on across the runs, so numbers[index] equals first + i.
        for (int i = 0; i < count; ++i, ++index) {
            const Entry& entry = entries_.at(numbers[index]);
            char line[32];
            // Readers expect entries of exactly 20 bytes, which the space before the line feed
            // completes: offset 1234 gives "0000001234 00000 n ".
            std::snprintf(line, sizeof line, "%010lld %05lld %c \n", entry.field2, entry.field3,
                          entry.type == 0 ? 'f' : 'n');
            out_ += line;
        }
    }
    // With an input size of 12 and 14 as the highest number listed, /Size becomes 15. entries_
    // must not be empty here.
    const long long size = std::max(trailer.size, highestListed() + 1);
    out_ += "trailer\n<<\n";
    writeTrailerEntries(trailer, size);
    out_ += ">>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
}

void UpdateWriter::writeStream(const UpdateTrailer& trailer) {
    const long long number = std::max(trailer.size, highestListed() + 1);
    if (number > kLargestObjectNumber) {
        throw IoFailure(
            "The document uses object numbers up to the largest that PDF allows, so none is left "
            "for the cross-reference stream");
    }
    const long long start = offset();
    // The stream lists itself, so its entry goes in before widths and size are worked out. Nothing
    // may be appended to out_ until its "obj" line, or start would be wrong.
    entries_[static_cast<int>(number)] = Entry{1, start, 0};
    long long widest2 = 0;
    long long widest3 = 0;
    std::vector<int> numbers;
    for (const auto& [objectNumber, entry] : entries_) {
        numbers.push_back(objectNumber);
        widest2 = std::max(widest2, entry.field2);
        widest3 = std::max(widest3, entry.field3);
    }
    // One width serves a whole column: a largest offset of 70000 and a largest third field of
    // 65535 give /W [1 3 2], six bytes an entry.
    const int width2 = widthOf(widest2);
    const int width3 = widthOf(widest3);
    std::string data;
    for (const auto& [objectNumber, entry] : entries_) {
        appendBigEndian(data, entry.type, 1);
        appendBigEndian(data, entry.field2, width2);
        appendBigEndian(data, entry.field3, width3);
    }
    std::string index;
    for (const auto& [first, count] : runsOf(numbers)) {
        if (!index.empty()) {
            index += ' ';
        }
        index += std::to_string(first);
        index += ' ';
        index += std::to_string(count);
    }
    const long long size = std::max(trailer.size, highestListed() + 1);
    // Written directly and not through writeStreamBody, because a cross-reference stream is never
    // encrypted.
    out_ += std::to_string(number) + " 0 obj\n<<\n/Type /XRef\n";
    writeTrailerEntries(trailer, size);
    out_ += "/Index [" + index + "]\n/W [1 " + std::to_string(width2) + ' ' +
            std::to_string(width3) + "]\n/Length " + std::to_string(data.size()) + "\n>>\nstream\n";
    out_ += data;
    out_ += "\nendstream\nendobj\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
}

void UpdateWriter::fillByteRange() {
    if (!contentsOffset_) {
        return;
    }
    // With 1000 input bytes, "<" at 200 in out_, 100 reserved and 1500 bytes in total, this gives
    // [0 1200 1300 200]: the two stretches around /Contents.
    const auto a = static_cast<long long>(inputLength_ + *contentsOffset_);
    const long long b = a + static_cast<long long>(contentsLength_);
    const long long c = static_cast<long long>(position()) - b;
    std::string values =
        "[0 " + std::to_string(a) + ' ' + std::to_string(b) + ' ' + std::to_string(c) + ']';
    if (values.size() > kByteRangePlaceholder.size()) {
        throw IoFailure("The document is too large for its byte range");
    }
    // Padding with spaces keeps the length of out_ unchanged, so the offsets already written stay
    // true.
    values.resize(kByteRangePlaceholder.size(), ' ');
    out_.replace(byteRangeOffset_, values.size(), values);
}

WrittenUpdate UpdateWriter::finish(CrossReferenceForm form, const UpdateTrailer& trailer) {
    if (form == CrossReferenceForm::Table) {
        writeTable(trailer);
    } else {
        writeStream(trailer);
    }
    // Has to follow the cross-reference section, since the last range runs to the end of the file.
    fillByteRange();
    WrittenUpdate result;
    result.bytes.assign(out_.begin(), out_.end());
    // Zero means that no signature was written; a real one sits behind its "obj" line and so is
    // never at 0.
    result.contentsOffset = contentsOffset_.value_or(0);
    return result;
}

}  // namespace orv
