// Signing time and memory for documents of three sizes, with one box and with five.
//
// Time: wall-clock milliseconds per signPdfMultiplePages call (Base64 in, Base64 out).
// heap_peak: the most heap memory (operator new, which qpdf, Boost and our code use) that was
//   live at once during one call, above what was live when the call began; the largest over all
//   iterations. The caller's Base64 input is not in it, the returned Base64 output is.
// max_rss: the process's resident-set high-water mark when the case ends. It only grows, so it
//   covers every case run before in the same process: run one case per process to read it.
#include "crypto/OpenSslHandles.hpp"
#include "crypto/Sha256.hpp"
#include "service/LocalAuditService.hpp"
#include "service/MachineIdService.hpp"
#include "service/OrvLocalCryptoSigner.hpp"
#include "service/OrvPdfSigner.hpp"
#include "service/PfxSlotManager.hpp"
#include "support/Base64.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <openssl/rsa.h>
#include <sys/resource.h>
#include <unistd.h>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

std::atomic<std::size_t> liveHeap{0};
std::atomic<std::size_t> peakHeap{0};

void* counted(void* memory) {
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    const auto live = liveHeap.fetch_add(malloc_usable_size(memory), std::memory_order_relaxed) +
                      malloc_usable_size(memory);
    auto peak = peakHeap.load(std::memory_order_relaxed);
    while (live > peak && !peakHeap.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return memory;
}

}  // namespace

// libstdc++ routes the array and nothrow forms through these, so they see every
// allocation of the process's C++ code, shared libraries included.
[[gnu::noinline]] void* operator new(std::size_t size) {
    return counted(std::malloc(size == 0 ? 1 : size));
}

[[gnu::noinline]] void operator delete(void* memory) noexcept {
    if (memory != nullptr) {
        liveHeap.fetch_sub(malloc_usable_size(memory), std::memory_order_relaxed);
        std::free(memory);
    }
}

void operator delete(void* memory, std::size_t) noexcept {
    ::operator delete(memory);
}

namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A PDF with a classic cross-reference table; object n is bodies[n - 1].
std::string pdfOf(const std::vector<std::string>& bodies) {
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n", i + 1);
        pdf += bodies[i];
        pdf += "\nendobj\n";
    }
    const auto xref = pdf.size();
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", bodies.size() + 1);
    for (const auto offset : offsets) {
        pdf += fmt::format("{:010} 00000 n \n", offset);
    }
    pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                       bodies.size() + 1, xref);
    return pdf;
}

std::string streamOf(const std::string& dictionaryEntries, const std::string& data) {
    return fmt::format("<< {} /Length {} >>\nstream\n", dictionaryEntries, data.size()) + data +
           "\nendstream";
}

// Pages of typed text: a heading and 45 lines of an itemised statement each.
std::string textDocument(int pages) {
    std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int page = 1; page <= pages; ++page) {
        const auto pageObject = bodies.size() + 1;
        kids += fmt::format("{} 0 R ", pageObject);
        bodies.push_back(
            fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                        "/Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
                        pageObject + 1));
        std::string content = fmt::format(
            "BT /F1 16 Tf 56 790 Td (Statement of account, page {} of {}) Tj ET\n", page, pages);
        for (int line = 0; line < 45; ++line) {
            content += fmt::format(
                "BT /F1 10 Tf 56 {} Td (Item {:04}  Delivery note {:06}  Quantity {:3}  "
                "Amount {:8}.{:02}) Tj ET\n",
                760 - 15 * line, page * 100 + line, 31337 * page + line, (line * 7) % 250,
                (page * 7919 + line * 104729) % 100000, line % 100);
        }
        bodies.push_back(streamOf("", content));
    }
    bodies[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
    return pdfOf(bodies);
}

// Scanned pages: each an A4 page at 150 dpi in 8-bit grey, 1240 x 1754 pixels (2.2 MB),
// uncompressed, white paper with dark bands where lines of text would be.
std::string scannedDocument(int pages) {
    constexpr int width = 1240;
    constexpr int height = 1754;
    std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    std::uint32_t noise = 12345;
    for (int page = 1; page <= pages; ++page) {
        const auto pageObject = bodies.size() + 1;
        kids += fmt::format("{} 0 R ", pageObject);
        bodies.push_back(
            fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                        "/Resources << /XObject << /Scan {} 0 R >> >> "
                        "/Contents {} 0 R >>",
                        pageObject + 1, pageObject + 2));
        std::string pixels(static_cast<std::size_t>(width) * height, '\xF6');
        for (int row = 120; row < height - 120; ++row) {
            if ((row / 12) % 3 == 2) {
                continue;
            }
            for (int column = 110; column < width - 110; ++column) {
                noise = noise * 1664525u + 1013904223u;
                if ((noise >> 24) < 70) {
                    pixels[static_cast<std::size_t>(row * width + column)] =
                        static_cast<char>(noise >> 26);
                }
            }
        }
        bodies.push_back(streamOf(fmt::format("/Type /XObject /Subtype /Image /Width {} "
                                              "/Height {} /ColorSpace /DeviceGray "
                                              "/BitsPerComponent 8",
                                              width, height),
                                  pixels));
        bodies.push_back(streamOf("", "q 595 0 0 842 0 0 cm /Scan Do Q\n"));
    }
    bodies[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
    return pdfOf(bodies);
}

// A self-signed RSA-2048 identity in a PKCS#12 file with OpenSSL's default protection.
void writeIdentity(const fs::path& file, const std::string& password) {
    orv::EvpPkeyPtr key(EVP_RSA_gen(2048));
    orv::X509Ptr certificate(X509_new());
    if (!key || !certificate) {
        throw std::runtime_error("cannot make the bench key");
    }
    X509_set_version(certificate.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Bench Signer"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Orv Bench Traders"), -1, -1,
                               0);
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key.get());
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
        throw std::runtime_error("cannot sign the bench certificate");
    }
    orv::Pkcs12Ptr store(PKCS12_create(password.c_str(), "bench", key.get(), certificate.get(),
                                       nullptr, 0, 0, 0, 0, 0));
    const auto der = store ? orv::toDer(*store, i2d_PKCS12) : std::vector<std::uint8_t>{};
    if (der.empty()) {
        throw std::runtime_error("cannot make the bench PKCS#12 file");
    }
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
}

enum class Size { onePage, hundredPages, tenMegabytes };

// Everything a signing needs, made once per process in a temporary directory.
class Workbench {
  public:
    static Workbench& instance() {
        static Workbench workbench;
        return workbench;
    }

    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;
    ~Workbench() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Made at first use, so that a process running only the small cases never holds the large
    // document.
    const std::string& document(Size size) {
        auto& document = documents_.at(static_cast<std::size_t>(size));
        if (document.empty()) {
            document = size == Size::onePage        ? textDocument(1)
                       : size == Size::hundredPages ? textDocument(100)
                                                    : scannedDocument(5);
            keepCopy(size, document);
        }
        return document;
    }

    // Five boxes lie on the first three pages (all on page 1 of a one-page document).
    static boost::json::array boxes(int count, Size size) {
        const int pages = size == Size::onePage ? 1 : 3;
        std::string json = "[";
        for (int i = 0; i < count; ++i) {
            json += fmt::format("{}{{\"page\":{},\"x\":{},\"y\":{},\"width\":200,\"height\":60}}",
                                i == 0 ? "" : ",", 1 + i % pages, 40 + 250 * (i % 2),
                                60 + 140 * (i / 2));
        }
        return boost::json::parse(json + "]").as_array();
    }

    std::string sign(const std::string& pdfBase64, const boost::json::array& boxes) {
        return signer_.signPdfMultiplePages(context_, pdfBase64, boxes, "bench.user",
                                            "Accounts Manager", "Accounts", "Approval",
                                            "Head Office");
    }

  private:
    // ORV_BENCH_DOCUMENTS names a directory that receives each document as it is made, so that
    // the service benchmark sends the very same documents.
    static void keepCopy(Size size, const std::string& document) {
        const char* dir = std::getenv("ORV_BENCH_DOCUMENTS");
        if (dir == nullptr) {
            return;
        }
        static constexpr const char* names[] = {"1_page.pdf", "100_pages.pdf", "10_mb.pdf"};
        std::ofstream(fs::path(dir) / names[static_cast<std::size_t>(size)], std::ios::binary)
            .write(document.data(), static_cast<std::streamsize>(document.size()));
    }

    Workbench()
        : dir_(makeDir()),
          context_(loadIdentity(dir_)),
          audit_((dir_ / "data").string(), 90),
          machine_([](const std::string&) { return true; }),
          signer_(crypto_, audit_, machine_) {
        audit_.init();
        machine_.init();
    }

    static fs::path makeDir() {
        std::string pattern = (fs::temp_directory_path() / "orv-signing-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make the bench directory");
        }
        return pattern;
    }

    // ORV_BENCH_PFX and ORV_BENCH_PASSWORD name an identity of the caller's (the service
    // benchmark's certificate chain) in place of the self-signed one.
    static orv::PfxContext loadIdentity(const fs::path& dir) {
        if (const char* given = std::getenv("ORV_BENCH_PFX")) {
            const char* password = std::getenv("ORV_BENCH_PASSWORD");
            return orv::PfxSlotManager().loadAndValidate(given, password ? password : "");
        }
        const auto file = dir / "bench.p12";
        writeIdentity(file, "bench");
        return orv::PfxSlotManager().loadAndValidate(file.string(), "bench");
    }

    fs::path dir_;
    orv::PfxContext context_;
    orv::OrvLocalCryptoSigner crypto_;
    orv::LocalAuditService audit_;
    orv::MachineIdService machine_;
    orv::OrvPdfSigner signer_;
    std::array<std::string, 3> documents_;
};

// The signer logs a dozen lines per signature to the console; inside the timed loop they go to
// /dev/null, so their cost is measured but the report stays readable.
class QuietStdout {
  public:
    QuietStdout() : saved_(dup(STDOUT_FILENO)) {
        std::cout.flush();
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

  private:
    int saved_;
};

double maxRssBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024;
}

benchmark::Counter bytesCounter(double bytes) {
    return benchmark::Counter(bytes, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

void sign(benchmark::State& state, Size size, int boxCount) {
    auto& bench = Workbench::instance();
    const auto& input = bench.document(size);
    const auto pdfBase64 = orv::encodeBase64(bytesOf(input));
    const auto boxes = Workbench::boxes(boxCount, size);
    {
        const QuietStdout quiet;
        const auto signedPdf = orv::decodeBase64(bench.sign(pdfBase64, boxes));
        const auto inputBytes = bytesOf(input);
        if (signedPdf.size() <= inputBytes.size() ||
            !std::equal(inputBytes.begin(), inputBytes.end(), signedPdf.begin())) {
            state.SkipWithError("the signed document does not extend the input");
            return;
        }
    }
    std::size_t heapPeak = 0;
    {
        const QuietStdout quiet;
        for (auto _ : state) {
            const auto before = liveHeap.load(std::memory_order_relaxed);
            peakHeap.store(before, std::memory_order_relaxed);
            benchmark::DoNotOptimize(bench.sign(pdfBase64, boxes));
            heapPeak = std::max(heapPeak, peakHeap.load(std::memory_order_relaxed) - before);
        }
    }
    state.counters["document"] = bytesCounter(static_cast<double>(input.size()));
    state.counters["heap_peak"] = bytesCounter(static_cast<double>(heapPeak));
    state.counters["max_rss"] = bytesCounter(maxRssBytes());
}

// What no signing can avoid on the largest document: decoding its Base64, one SHA-256 pass
// and encoding about as many bytes again; the signing above is measured against it.
void linearPasses(benchmark::State& state) {
    const auto pdfBase64 =
        orv::encodeBase64(bytesOf(Workbench::instance().document(Size::tenMegabytes)));
    for (auto _ : state) {
        const auto bytes = orv::decodeBase64(pdfBase64);
        benchmark::DoNotOptimize(orv::Sha256().update(bytes).finish());
        benchmark::DoNotOptimize(orv::encodeBase64(bytes));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pdfBase64.size()));
}

// sign/<document>_<boxes>, e.g. sign/10_mb_5_boxes.
const bool signingCasesRegistered = [] {
    const std::pair<const char*, Size> documents[] = {{"1_page", Size::onePage},
                                                      {"100_pages", Size::hundredPages},
                                                      {"10_mb", Size::tenMegabytes}};
    for (const auto& [name, size] : documents) {
        for (const int boxCount : {1, 5}) {
            const auto caseName =
                fmt::format("sign/{}_{}_{}", name, boxCount, boxCount == 1 ? "box" : "boxes");
            benchmark::RegisterBenchmark(caseName.c_str(), sign, size, boxCount)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

BENCHMARK(linearPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
