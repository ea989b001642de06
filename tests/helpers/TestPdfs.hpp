#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orv::test {

// A PDF with a classic cross-reference table: object n holds bodies[n - 1] (a body that
// contains "stream\n" gets its /Length filled in where it says /Length ?), and the trailer
// names /Root 1 0 R plus trailerExtra.
std::string makePdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = "");

// Catalog (with /Lang), page tree and the given number of pages, each with a line of text.
std::string makeBasePdf(int pages = 2);

// The bodies of makeBasePdf, to build variants from: 1 catalog, 2 page tree, then per page its
// dictionary and its content stream, then the font.
std::vector<std::string> basePdfBodies(int pages = 2);

// An update section appended to a PDF with a classic table: the objects (number, body) and a
// trailer whose /Prev is the PDF's last startxref.
std::string appendUpdate(const std::string& pdf,
                         const std::vector<std::pair<int, std::string>>& objects, long long size);

// A hybrid-reference file: a classic table whose trailer's /XRefStm names a cross-reference
// stream for the page's resources, kept in an object stream.
std::string makeHybridPdf();

// The input run through qpdf with the arguments (between input and output file).
std::string transformWithQpdf(const std::filesystem::path& dir, const std::string& input,
                              const std::vector<std::string>& arguments);

std::vector<std::uint8_t> bytesOf(std::string_view text);
std::string textOf(const std::vector<std::uint8_t>& bytes);

}  // namespace orv::test
