#include "translation/pairing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quarlen {
namespace {

// A stretch of both sequences still to pair: old [a0, a1), new [b0, b1).
struct Stretch {
  size_t a0, a1, b0, b1;
};

// Where a stretch splits: old [x0, x1) pairs with new [y0, y1), one to one,
// and what lies before and after is paired on its own.
struct Split {
  size_t x0, y0, x1, y1;
};

class Pairing {
 public:
  Pairing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) : a_(a), b_(b) {
    // The search gives up being exact after this many steps in one stretch:
    // past it, each split costs the square of the limit instead of growing
    // with the differences.
    const double total = static_cast<double>(a.size() + b.size());
    limit_ = std::max<size_t>(2048, static_cast<size_t>(4 * std::sqrt(total)));
    forward_.resize(2 * limit_ + 5);
    backward_.resize(2 * limit_ + 5);
  }

  std::vector<Pair> run() {
    std::vector<Stretch> todo{{0, a_.size(), 0, b_.size()}};
    while (!todo.empty()) {
      Stretch s = todo.back();
      todo.pop_back();
      while (s.a0 < s.a1 && s.b0 < s.b1 && a_[s.a0] == b_[s.b0]) pairs_.push_back({s.a0++, s.b0++});
      while (s.a0 < s.a1 && s.b0 < s.b1 && a_[s.a1 - 1] == b_[s.b1 - 1]) {
        pairs_.push_back({--s.a1, --s.b1});
      }
      if (s.a0 == s.a1 || s.b0 == s.b1) continue;
      const Split m = middle(s);
      for (size_t x = m.x0, y = m.y0; x < m.x1; ++x, ++y) pairs_.push_back({x, y});
      todo.push_back({s.a0, m.x0, s.b0, m.y0});
      todo.push_back({m.x1, s.a1, m.y1, s.b1});
    }
    // In the order of the old entries: pairs go one to one, so each old
    // entry has at most one, and the new ones follow in their order too.
    std::vector<size_t> to(a_.size(), SIZE_MAX);
    for (const Pair& pair : pairs_) to[pair.first] = pair.second;
    std::vector<Pair> sorted;
    sorted.reserve(pairs_.size());
    for (size_t x = 0; x < to.size(); ++x) {
      if (to[x] != SIZE_MAX) sorted.push_back({x, to[x]});
    }
    return sorted;
  }

 private:
  // The middle snake of a stretch whose first and last elements differ
  // (Myers 1986, section 4b): searched from both ends at once, d steps
  // each, until the two meet. Positions are relative to the stretch.
  Split middle(const Stretch& s) {
    const long n = static_cast<long>(s.a1 - s.a0), m = static_cast<long>(s.b1 - s.b0);
    const long delta = n - m;
    const bool odd = (delta & 1) != 0;
    const long offset = static_cast<long>(limit_) + 2;
    const long max_d = std::min<long>((n + m + 1) / 2, static_cast<long>(limit_));
    auto f = [&](long k) -> long& { return forward_[static_cast<size_t>(k + offset)]; };
    auto r = [&](long k) -> long& { return backward_[static_cast<size_t>(k + offset)]; };
    auto same = [&](long x, long y) { return a_[s.a0 + x] == b_[s.b0 + y]; };
    auto rsame = [&](long u, long v) { return a_[s.a1 - 1 - u] == b_[s.b1 - 1 - v]; };
    f(1) = 0;
    r(1) = 0;
    for (long d = 0; d <= max_d; ++d) {
      for (long k = -d; k <= d; k += 2) {
        long x = (k == -d || (k != d && f(k - 1) < f(k + 1))) ? f(k + 1) : f(k - 1) + 1;
        long y = x - k;
        const long x0 = x, y0 = y;
        while (x < n && y < m && same(x, y)) ++x, ++y;
        f(k) = x;
        const long c = delta - k;  // the same diagonal, counted from the end
        if (odd && c >= -(d - 1) && c <= d - 1 && x + r(c) >= n) {
          return at(s, x0, y0, x, y);
        }
      }
      for (long c = -d; c <= d; c += 2) {
        long u = (c == -d || (c != d && r(c - 1) < r(c + 1))) ? r(c + 1) : r(c - 1) + 1;
        long v = u - c;
        const long u0 = u, v0 = v;
        while (u < n && v < m && rsame(u, v)) ++u, ++v;
        r(c) = u;
        const long k = delta - c;
        if (!odd && k >= -d && k <= d && u + f(k) >= n) {
          return at(s, n - u, m - v, n - u0, m - v0);
        }
      }
    }
    // Too many differences to search on: split where the forward search
    // reached furthest, with nothing paired there.
    long best_x = 0, best_y = 0;
    for (long k = -max_d; k <= max_d; k += 2) {
      long x = std::min(f(k), n), y = x - k;
      if (y < 0 || y > m) continue;
      if (x + y > best_x + best_y) best_x = x, best_y = y;
    }
    if (best_x + best_y == 0) best_x = 1;  // never the whole stretch again
    return at(s, best_x, best_y, best_x, best_y);
  }

  static Split at(const Stretch& s, long x0, long y0, long x1, long y1) {
    return Split{s.a0 + static_cast<size_t>(x0), s.b0 + static_cast<size_t>(y0),
                 s.a0 + static_cast<size_t>(x1), s.b0 + static_cast<size_t>(y1)};
  }

  const std::vector<uint32_t>& a_;
  const std::vector<uint32_t>& b_;
  size_t limit_;
  std::vector<long> forward_, backward_;  // furthest x on each diagonal
  std::vector<Pair> pairs_;
};

}  // namespace

std::vector<Pair> pair_sequences(const std::vector<uint32_t>& old_keys,
                                 const std::vector<uint32_t>& new_keys) {
  return Pairing(old_keys, new_keys).run();
}

}  // namespace quarlen
