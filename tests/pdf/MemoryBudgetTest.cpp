/*
 * Checks that memory use is bounded, first for MemoryBudget itself and then for reading whole
 * documents. The first test allocates blocks around a small budget to show its reach: one thread,
 * one scope, with the outer budget ruling over an inner one. The rest builds small PDFs that
 * expand enormously when parsed and reads each through withinDocumentMemory, twice at the same
 * time. A harmless version of the same construction has to load, which shows that the size is
 * refused and not the form.
 */
#include "pdf/MemoryBudget.hpp"
#include "pdf/PdfDocument.hpp"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include "helpers/TestPdfs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace orv {
namespace {

using test::bytesOf;

TEST(MemoryBudget, RefusesWhatGoesBeyondItOnItsOwnThreadOnly) {
    constexpr std::size_t megabyte = 1 << 20;
    {
        const MemoryBudget budget(4 * megabyte);
        auto kept = std::make_unique<char[]>(2 * megabyte);
        // 2 MB are still held, so 3 MB more would make 5 against a budget of 4.
        EXPECT_THROW(std::make_unique<char[]>(3 * megabyte), std::bad_alloc);
        EXPECT_TRUE(budget.refused());
        kept.reset();
        EXPECT_NO_THROW(std::make_unique<char[]>(3 * megabyte)) << "released blocks count no more";
        // The same thread could not get 8 MB under this budget; a new thread is not bound by it.
        std::thread([&] { EXPECT_NO_THROW(std::make_unique<char[]>(8 * megabyte)); }).join();
        {
            const MemoryBudget inner(64 * megabyte);
            EXPECT_THROW(std::make_unique<char[]>(8 * megabyte), std::bad_alloc)
                << "the outer budget stays in charge";
            // The refusal belongs to the outer budget of 4 MB, so the inner one of 64 MB reports
            // none.
            EXPECT_FALSE(inner.refused());
        }
    }
    EXPECT_NO_THROW(std::make_unique<char[]>(8 * megabyte)) << "closed budgets bound nothing";
}

// Zeros (or the byte given) of the length, deflated piece by piece.
std::string deflated(const std::string& head, std::size_t padding, char pad) {
    std::string out;
    Pl_String sink("deflated", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    // Feeding the padding in 1 MB pieces keeps the expanded data, up to 320 MB, out of the test's
    // own memory.
    const std::string piece(1 << 20, pad);
    for (std::size_t left = padding; left > 0;) {
        const std::size_t now = std::min(left, piece.size());
        flate.write(reinterpret_cast<const unsigned char*>(piece.data()), now);
        left -= now;
    }
    // Flushes the compressor into the string; before this the stream is incomplete.
    flate.finish();
    return out;
}

// Writes the lowest width bytes, highest first: 258 in width 4 gives 00 00 01 02.
std::string bigEndian(long long value, int width) {
    std::string out;
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
    return out;
}

// A document read through a cross-reference stream. Each body is (type-2 place or nothing);
// object n of bodies is written at an offset unless it is packed into object stream 1.
struct XrefStreamDocument {
    std::string text = "%PDF-1.5\n";
    // Entry 0 is the head of the free list: type 0, next free object 0, generation 65535.
    std::string entries = bigEndian(0, 1) + bigEndian(0, 4) + bigEndian(65535, 2);

    void add(const std::string& body) {
        // The entry goes in before the body, because it needs the offset where the body will start
        // and count() - 1 then gives the object's number. For the first body, 14 bytes of entries
        // give a count of 2, hence object 1.
        entries +=
            bigEndian(1, 1) + bigEndian(static_cast<long long>(text.size()), 4) + bigEndian(0, 2);
        text += std::to_string(count() - 1) + " 0 obj\n" + body + "\nendobj\n";
    }
    void addPacked(int stream, int index) {
        // A packed object has no offset: its entry names the object stream and the index inside
        // it, and nothing is added to the text.
        entries += bigEndian(2, 1) + bigEndian(stream, 4) + bigEndian(index, 2);
    }
    // An entry is 1 + 4 + 2 = 7 bytes, matching /W [1 4 2]. The count includes entry 0, so it is
    // also the next object number.
    int count() const { return static_cast<int>(entries.size() / 7); }

    // The cross-reference stream as the last object, its data deflated with the padding behind.
    std::string finish(int root, std::size_t padding) {
        // Call this last and once, since it adds the stream's own entry. With three objects the
        // stream becomes object 4 and /Size 5.
        const int number = count();
        entries +=
            bigEndian(1, 1) + bigEndian(static_cast<long long>(text.size()), 4) + bigEndian(0, 2);
        const std::string data = deflated(entries, padding, '\0');
        const std::size_t at = text.size();
        text += std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " +
                std::to_string(number + 1) + " /W [1 4 2] /Root " + std::to_string(root) +
                " 0 R /Filter /FlateDecode /Length " + std::to_string(data.size()) +
                " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) +
                "\n%%EOF\n";
        return text;
    }
};

// Refers to the page as object 3, and the page names object 2 as its parent, so the builders below
// must add these bodies at those numbers.
const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";

// The three ways of making the parser build far more than the document holds, each scaled by
// the number of bytes (or elements) it expands to.
std::string inflatingCrossReference(std::size_t padding) {
    XrefStreamDocument document;
    document.add("<< /Type /Catalog /Pages 2 0 R >>");
    document.add(pages);
    document.add(page);
    return document.finish(1, padding);
}

std::string catalogPaddedInsideAnObjectStream(std::size_t padding) {
    XrefStreamDocument document;
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    // The object stream's header: object 4 starts at offset 0 behind /First. The stream is object
    // 1, pages and page are 2 and 3, so the packed catalog gets number 4.
    const std::string offsets = "4 0 ";
    const std::string data = deflated(offsets + catalog, padding, ' ');
    document.add("<< /Type /ObjStm /N 1 /First " + std::to_string(offsets.size()) +
                 " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                 data + "\nendstream");
    document.add(pages);
    document.add(page);
    document.addPacked(1, 0);
    return document.finish(4, 0);
}

std::string catalogWithManyZeros(std::size_t zeros) {
    std::string array;
    array.reserve(2 * zeros);
    // Each element takes two bytes in the file but becomes an object of its own when parsed.
    for (std::size_t i = 0; i < zeros; ++i) {
        array += "0 ";
    }
    return test::makePdf({"<< /Type /Catalog /Pages 2 0 R /Zeros [" + array + "] >>", pages, page});
}

TEST(DocumentMemory, DecodingBombsAreRefusedTwoAtATime) {
    const struct {
        std::string name;
        std::function<std::string(std::size_t)> make;
        std::size_t harmless;
        std::size_t bomb;  // well beyond the budget
    } cases[] = {
        {"cross-reference stream", inflatingCrossReference, 1 << 20, std::size_t{320} << 20},
        {"object stream", catalogPaddedInsideAnObjectStream, 1 << 20, std::size_t{320} << 20},
        {"array", catalogWithManyZeros, 1000, 3'000'000},
    };
    // Returns just the object number, so the document is gone before the memory scope ends.
    const auto firstPage = [](const std::string& bytes) {
        return withinDocumentMemory([&] {
            auto document = PdfDocument::load(bytesOf(bytes));
            return document.page(1).dictionary().getObjGen();
        });
    };
    // Declared after firstPage, which the tasks use by reference: futures from std::async wait in
    // their destructors, so the tasks end before it goes.
    std::vector<std::pair<std::string, std::future<std::string>>> runs;
    for (const auto& c : cases) {
        EXPECT_EQ(firstPage(c.make(c.harmless)), QPDFObjGen(3, 0)) << c.name;
        // Shared ownership lets both runs read one copy and keeps it alive after this iteration.
        auto bomb = std::make_shared<const std::string>(c.make(c.bomb));
        for (int twice = 0; twice < 2; ++twice) {
            runs.emplace_back(c.name, std::async(std::launch::async, [bomb, &firstPage] {
                                  try {
                                      firstPage(*bomb);
                                      return std::string("read");
                                  } catch (const IoFailure& failure) {
                                      return std::string(failure.what());
                                  }
                              }));
        }
    }
    // The results are collected after the last run has started, so runs can overlap; a budget that
    // mixed up its threads would show here.
    for (auto& [name, run] : runs) {
        EXPECT_EQ(run.get(), "The document needs more than 256 MB of memory to be read and signed")
            << name;
    }
}

}  // namespace
}  // namespace orv
