/*
 * Runs the filters as nested calls: each one gets the cursor and calls its doFilter to go on. The
 * position lives in a cursor made per request, so the chain itself stays unchanged.
 */
#include "http/SecurityFilterChain.hpp"

namespace orv {
namespace {

class Cursor final : public FilterChain {
  public:
    explicit Cursor(const std::vector<std::shared_ptr<const OncePerRequestFilter>>& filters)
        : filters_(filters) {}

    void doFilter(const FilterRequest& request, FilterResponse& response) override {
        if (next_ == filters_.size()) {
            passed_ = true;
            return;
        }
        // Advanced before the call, because the filter re-enters doFilter from inside it and would
        // otherwise run again.
        filters_[next_++]->doFilterInternal(request, response, *this);
    }

    bool passed() const { return passed_; }

  private:
    const std::vector<std::shared_ptr<const OncePerRequestFilter>>& filters_;
    std::size_t next_ = 0;
    bool passed_ = false;
};

}  // namespace

bool SecurityFilterChain::admits(const FilterRequest& request, FilterResponse& response) const {
    Cursor cursor(filters_);
    cursor.doFilter(request, response);
    // An error set after passing the request on still refuses it.
    return cursor.passed() && !response.error();
}

}  // namespace orv
