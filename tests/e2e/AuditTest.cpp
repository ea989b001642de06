/*
 * Checks that the audit log gains exactly one entry per successful signing, whatever the
 * certificate's name contains and whatever other instances do to the file. The tests sign through
 * the running service, then read audit.log from its data directory and compare entries before and
 * after. The second test also starts further processes on the same port and data directory while
 * several threads keep signing.
 */
#include "e2e/ServiceProcess.hpp"
#include "helpers/TestPdfs.hpp"
#include "helpers/TestPki.hpp"
#include "http/LoopbackClient.hpp"
#include "support/Base64.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/src.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>

namespace orv {
namespace {

using test::LoopbackClient;
using test::ServiceProcess;

// One running service for the suite and what its signings need.
class Audit : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{"--server.port=0"});
        port_ = service_->awaitStarted();
        signer_ = std::make_unique<test::TestIdentity>(test::makeSelfSignedIdentity(
            service_->path(""), "signer", "/CN=Asha Rao/O=Orv Test Works", "one"));
        pdf_ = std::make_unique<std::string>(encodeBase64(test::bytesOf(test::makeBasePdf(1))));
    }
    // The service goes last because its folder holds the signer's files.
    static void TearDownTestSuite() {
        pdf_.reset();
        signer_.reset();
        service_.reset();
    }

    // Called from several threads at once: the body and the connection are local, and the shared
    // statics are only read between set-up and tear-down.
    static unsigned sign(const test::TestIdentity& identity, const std::string& password) {
        const boost::json::object body{
            {"pdfBase64", *pdf_},
            {"pfxPath", identity.pfx.string()},
            {"pfxPassword", password},
            {"signatures",
             boost::json::array{
                 {{"page", 1}, {"x", 40}, {"y", 40}, {"width", 220}, {"height", 90}}}}};
        LoopbackClient client("127.0.0.1", port_);
        return client.exchange(test::jsonPost("/orv/sign", boost::json::serialize(body)))
            .result_int();
    }

    // Matches entries of the suite's own signer, organisation before common name; the other test's
    // certificate, Org/Eve, doesn't match and so can't disturb the count.
    static constexpr std::string_view SIGNER_ENTRY =
        " | DOCUMENT_SIGNED | cert=Orv Test Works/Asha Rao | machine=";

    // A log that doesn't exist yet counts as empty, so a test may take its first reading before
    // anything was signed.
    static std::vector<std::string> auditLines() {
        const auto file = service_->dataDir() / "audit.log";
        return std::filesystem::exists(file) ? test::crlfLinesOf(test::readFile(file))
                                             : std::vector<std::string>{};
    }

    static inline std::unique_ptr<ServiceProcess> service_;
    static inline std::uint16_t port_ = 0;
    static inline std::unique_ptr<test::TestIdentity> signer_;
    static inline std::unique_ptr<std::string> pdf_;
};

TEST_F(Audit, ACertificateNameWithALineBreakAddsOneEntry) {
    // The common name holds a real line break followed by text shaped like a complete entry.
    // Written out unescaped, it would add a second line to the log.
    const auto forger = test::makeSelfSignedIdentity(
        service_->path(""), "forger",
        "/CN=Eve\n2020-01-01T00:00:00 | DOCUMENT_SIGNED | cert=B | machine=P/O=Org", "pw");
    const auto before = auditLines();
    ASSERT_EQ(sign(forger, "pw"), 200u);
    const auto after = auditLines();
    ASSERT_EQ(after.size(), before.size() + 1);
    const auto& entry = after.back();
    // The doubled backslash in the literal stands for a backslash and the letter n, the escaped
    // form that keeps the name on one line.
    EXPECT_NE(
        entry.find(" | DOCUMENT_SIGNED | cert=Org/Eve\\n2020-01-01T00:00:00 | DOCUMENT_SIGNED"),
        std::string::npos)
        << entry;
    // The entry must begin with its own timestamp and not with the date carried in the name.
    EXPECT_FALSE(entry.starts_with("2020-")) << entry;
}

// Every start on the data directory of a running instance prunes there before it fails on the
// busy port; the entries that the running instance appends meanwhile must all stay.
TEST_F(Audit, StartsBesideARunningInstanceLoseNoneOfItsEntries) {
    constexpr int SIGNERS = 4;
    constexpr int STARTS = 10;
    const auto entriesOf = [](const std::vector<std::string>& lines) {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](auto& line) {
            return line.find(SIGNER_ENTRY) != std::string::npos;
        }));
    };
    // Other tests may already have signed on this service, so the final check works with the
    // difference.
    const auto entriesBefore = entriesOf(auditLines());
    std::atomic<bool> stop = false;
    // Must be declared before stopSigners. Locals are destroyed in reverse order, so stop is set
    // first; a future from std::async then blocks in its destructor until its thread has ended.
    std::vector<std::future<int>> signers;
    for (int s = 0; s < SIGNERS; ++s) {
        signers.push_back(std::async(std::launch::async, [&] {
            int signedCount = 0;
            // Bounds the loop even if stop is never set.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!stop && std::chrono::steady_clock::now() < deadline) {
                signedCount += sign(*signer_, "one") == 200u ? 1 : 0;
            }
            return signedCount;
        }));
    }
    // The signers stop also when an assertion ends the test early.
    const struct StopSigners {
        std::atomic<bool>& stop;
        ~StopSigners() { stop = true; }
    } stopSigners{stop};
    const auto audit = service_->dataDir() / "audit.log";
    for (int start = 0; start < STARTS; ++start) {
        // An old line for the start to prune, appended while no prune runs.
        const int fd = ::open(audit.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Handed over in one write on a descriptor opened with O_APPEND, so the line goes to the
        // current end of the file even while the service appends.
        const std::string old = "2020-01-01T00:00:00 | OLD\r\n";
        EXPECT_EQ(::write(fd, old.data(), old.size()), static_cast<ssize_t>(old.size()));
        ::close(fd);
        // ServiceProcess also sets ORV_DATA_DIR to the second instance's own folder, so the
        // argument has to take precedence for the prune to reach the shared log.
        ServiceProcess second({"--server.port=" + std::to_string(port_),
                               "--orv.data.dir=" + service_->dataDir().string()});
        // Waiting for the exit also ensures that this prune is over before the next round appends
        // its old line.
        EXPECT_EQ(second.awaitExit(), 1) << second.console();
        // Exactly one: the line of this round, with none left over from earlier rounds.
        EXPECT_NE(second.console().find("Audit log pruned: 1 old entries removed"),
                  std::string::npos)
            << second.console();
    }
    // Comes before the get() calls, which would otherwise wait for the signers' deadline.
    stop = true;
    std::size_t signedCount = 0;
    for (auto& signer : signers) {
        signedCount += static_cast<std::size_t>(signer.get());
    }
    const auto lines = auditLines();
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("| OLD"), std::string::npos) << "not pruned";
    }
    // Without any signing the equality below would hold trivially.
    EXPECT_GT(signedCount, 0u);
    // Equality catches lost and doubled entries alike: with 3 entries before and signers reporting
    // 5, 6, 4 and 5, the log must hold 23.
    EXPECT_EQ(entriesOf(lines), entriesBefore + signedCount);
}

}  // namespace
}  // namespace orv
