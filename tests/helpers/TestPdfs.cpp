/*
 * Builds PDF files as strings, noting out.size() just before each object is appended so that the
 * cross-reference entries match the real byte offsets. An object's number follows from its
 * position, except in appendUpdate, where the caller gives it. Each body passes through
 * withStreamLength before it is appended, since a later change in length would shift every offset
 * after it. transformWithQpdf instead sends a finished PDF through files and the qpdf program.
 */
#include "helpers/TestPdfs.hpp"

#include "helpers/Command.hpp"
#include "helpers/TempDir.hpp"

#include <stdexcept>

namespace orv::test {
namespace {

// Fills in "/Length ?" of a body with a stream from the bytes between stream and endstream.
std::string withStreamLength(std::string body) {
    const auto start = body.find("stream\n");
    const auto placeholder = body.find("/Length ?");
    if (start == std::string::npos || placeholder == std::string::npos) {
        return body;
    }
    // 7 is the length of "stream\n" and 9 that of "/Length ?". Both ends are measured before the
    // replacement moves them: "stream\nBT\nendstream" gives 2. Searching for the end from the back
    // lets the data itself contain "endstream".
    const auto dataStart = start + 7;
    const auto dataEnd = body.rfind("\nendstream");
    body.replace(placeholder, 9, "/Length " + std::to_string(dataEnd - dataStart));
    return body;
}

// An updated file has several startxref entries and the last one counts. The digits are returned
// as text, ready to paste after /Prev.
std::string lastStartXref(const std::string& pdf) {
    const auto at = pdf.rfind("startxref");
    const auto from = pdf.find_first_of("0123456789", at);
    return pdf.substr(from, pdf.find_first_not_of("0123456789", from) - from);
}

std::string xrefLine(std::size_t offset) {
    // Each entry must be exactly 20 bytes, the space before the newline included, because readers
    // find entries by multiplying. Offset 15 gives "0000000015 00000 n" and those two characters.
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    return line;
}

}  // namespace

std::string makePdf(const std::vector<std::string>& bodies, const std::string& trailerExtra) {
    // The second line's four bytes above 127 mark the file as binary. The header takes 15 bytes,
    // so object 1 starts at offset 15.
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + withStreamLength(bodies[i]) + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // Entry 0 is the head of the free list, so table and /Size count one more than the bodies: two
    // bodies give "0 3".
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : offsets) {
        out += xrefLine(offset);
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " +
           trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::vector<std::string> basePdfBodies(int pages) {
    // Pages take odd numbers from 3, each followed by its content stream. Two pages are objects 3
    // and 5 with contents 4 and 6, so the font is 7; the order of the push_back calls must keep to
    // this.
    const int fontNumber = 3 + 2 * pages;
    std::string kids;
    // The empty string holds object 2's place until the loop has collected the page references.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /Lang (en-US) >>", ""};
    for (int page = 0; page < pages; ++page) {
        const int number = 3 + 2 * page;
        kids += std::to_string(number) + " 0 R ";
        bodies.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources "
            "<< /Font << /F1 " +
            std::to_string(fontNumber) + " 0 R >> >> /Contents " + std::to_string(number + 1) +
            " 0 R >>");
        bodies.push_back("<< /Length ? >>\nstream\nBT /F1 24 Tf 72 700 Td (Page " +
                         std::to_string(page + 1) + ") Tj ET\nendstream");
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return bodies;
}

std::string makeBasePdf(int pages) {
    return makePdf(basePdfBodies(pages));
}

std::string appendUpdate(const std::string& pdf,
                         const std::vector<std::pair<int, std::string>>& objects, long long size) {
    std::string out = pdf;
    std::string table = "xref\n";
    for (const auto& [number, body] : objects) {
        // Each object gets a subsection of its own, so the numbers need not be consecutive. The
        // offset is taken before the object is appended.
        table += std::to_string(number) + " 1\n" + xrefLine(out.size());
        out += std::to_string(number) + " 0 obj\n" + withStreamLength(body) + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // size is written as given; it should be one more than the highest object number in the whole
    // file, earlier sections included.
    out += table + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " +
           lastStartXref(pdf) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string makeHybridPdf() {
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    const auto add = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + withStreamLength(body) + "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 6 0 R "
        ">>");
    // "5 0 " says that object 5 starts at offset 0 past /First, and /First is 4 because that
    // prefix is four bytes long.
    const std::string packed =
        "5 0 << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
        "/Helvetica >> >> >>";
    add("<< /Type /ObjStm /N 1 /First 4 /Length ? >>\nstream\n" + packed + "\nendstream");
    // Without this entry the next add would number the content stream 5 instead of 6.
    offsets.push_back(0);  // object 5 lives in the object stream
    add("<< /Length ? >>\nstream\nBT /F1 24 Tf 72 700 Td (Hybrid) Tj ET\nendstream");
    const std::size_t stream = out.size();
    // One entry, for object 5: type 2, in object stream 4, at index 0.
    const std::string entry("\x02\x00\x04\x00", 4);
    out += "7 0 obj\n<< /Type /XRef /Size 8 /W [1 2 1] /Index [5 1] /Length 4 >>\nstream\n" +
           entry + "\nendstream\nendobj\n";
    offsets.push_back(stream);
    const std::size_t xref = out.size();
    out += "xref\n0 8\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Index 4 is object 5. The classic table lists it as free, so only readers that follow
        // /XRefStm find it.
        out += i == 4 ? std::string("0000000000 00000 f \n") : xrefLine(offsets[i]);
    }
    out += "trailer\n<< /Size 8 /Root 1 0 R /XRefStm " + std::to_string(stream) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string transformWithQpdf(const std::filesystem::path& dir, const std::string& input,
                              const std::vector<std::string>& arguments) {
    const auto in = dir / "qpdf-in.pdf";
    const auto out = dir / "qpdf-out.pdf";
    // The file names are fixed, so a second call with the same directory overwrites the first
    // one's files.
    writeFile(in, input);
    std::vector<std::string> argv = {"qpdf", in.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(out.string());
    const auto result = runCommand(argv);
    // qpdf also exits with a nonzero code when it only has warnings, so those fail here too.
    if (result.exitCode != 0) {
        throw std::runtime_error("qpdf failed: " + result.output);
    }
    return readFile(out);
}

// Copies byte for byte without decoding, zero bytes included; textOf is the exact reverse.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace orv::test
