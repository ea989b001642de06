#pragma once

#include <string>

namespace orv::test {

// Names each case of a parameterised test after the `name` member of its parameter.
struct CaseName {
    template <class TestParamInfo>
    std::string operator()(const TestParamInfo& testInfo) const {
        return std::string(testInfo.param.name);
    }
};

}  // namespace orv::test
