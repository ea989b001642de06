/*
 * Pins down how CertInfo takes the common name and the organisation out of a subject string, with
 * its other arguments held constant.
 */
#include "service/CertInfo.hpp"

#include <gtest/gtest.h>

namespace orv {
namespace {

CertInfo withSubject(std::string subject) {
    using namespace std::chrono;
    return CertInfo(std::move(subject), "CN=Issuer", "1", year{2030} / June / 30);
}

TEST(CertInfo, TakesTheFirstMatchingPieceOfTheSubject) {
    const struct {
        std::string subject;
        std::string commonName;
        std::string organization;
    } cases[] = {
        {"CN=Jane Roe,OU=Sales,O=Acme,C=IN", "Jane Roe", "Acme"},
        {"CN=Jane,OU=Sales", "Jane", "Unknown"},
        {"", "Unknown", "Unknown"},
        {",,,", "Unknown", "Unknown"},
        {"CN=Jane,O=Acme\\, Inc.", "Jane", "Acme\\"},
        {"O=A\\+B,CN=x", "x", "A\\+B"},
        {"CN=Jane+UID=j1,O=Acme", "Jane+UID=j1", "Acme"},
        {"CN=Roe,CN=Users,O=Acme", "Roe", "Acme"},
        {"CN=,O=Acme", "", "Acme"},
        {"cn=Jane,o=Acme", "Jane", "Acme"},
        {"Cn=Jane,oU=x", "Unknown", "Unknown"},
        {"CN = Jane,O =Acme", "Unknown", "Unknown"},
        {" \tCN=  Jane \n,  O=\x01"
         "Acme\x7F ",
         "Jane", "Acme\x7F"},
        {"OU=Sales,ORG=x,O=Acme", "Unknown", "Acme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        const CertInfo info = withSubject(c.subject);
        EXPECT_EQ(info.getCommonName(), c.commonName);
        EXPECT_EQ(info.getOrganization(), c.organization);
    }
}

}  // namespace
}  // namespace orv
