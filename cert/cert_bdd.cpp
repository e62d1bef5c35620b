#include "cert_bdd.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qbfcert {

namespace {

// Reduced ordered diagrams with complement edges. An edge is 2 * node + complement; node 0 is
// the terminal, so edge 0 is true and edge 1 false. The high edge of a node is never
// complemented, which keeps every function's diagram unique.
class Manager {
public:
    static constexpr uint32_t TRUE_EDGE = 0;
    static constexpr uint32_t FALSE_EDGE = 1;

    explicit Manager(uint32_t num_vars)
        : var_(1, num_vars), lo_(1, 0), hi_(1, 0), unique_(1u << 16, 0), cache_(1u << 16) {}

    size_t size() const { return var_.size(); }
    uint32_t top(uint32_t e) const { return var_[e >> 1]; }
    uint32_t low(uint32_t e) const { return lo_[e >> 1] ^ (e & 1); }
    uint32_t high(uint32_t e) const { return hi_[e >> 1] ^ (e & 1); }

    uint32_t variable(uint32_t v) { return make(v, FALSE_EDGE, TRUE_EDGE); }

    uint32_t conj(uint32_t a, uint32_t b) {
        if (a == FALSE_EDGE || b == FALSE_EDGE || a == (b ^ 1)) return FALSE_EDGE;
        if (a == TRUE_EDGE || a == b) return b;
        if (b == TRUE_EDGE) return a;
        if (a > b) std::swap(a, b);
        Entry& slot = cache_[hash3(a, b, 0x5bd1e995u) & (cache_.size() - 1)];
        if (slot.a == a && slot.b == b && slot.used) return slot.r;
        uint32_t v = std::min(top(a), top(b));
        uint32_t a0 = top(a) == v ? low(a) : a;
        uint32_t a1 = top(a) == v ? high(a) : a;
        uint32_t b0 = top(b) == v ? low(b) : b;
        uint32_t b1 = top(b) == v ? high(b) : b;
        uint32_t r0 = conj(a0, b0);
        uint32_t r1 = conj(a1, b1);
        uint32_t r = make(v, r0, r1);
        // The recursion may have grown the cache (and moved its slots): index it again.
        Entry& again = cache_[hash3(a, b, 0x5bd1e995u) & (cache_.size() - 1)];
        again.a = a;
        again.b = b;
        again.r = r;
        again.used = 1;
        return r;
    }

    // Keeps only the nodes reachable from the edges in roots, renumbered (children keep coming
    // before their parents), and rewrites roots to the new numbers.
    void collect(std::vector<uint32_t*>& roots) {
        std::vector<uint32_t> map(var_.size(), 0);
        std::vector<uint32_t> stack;
        map[0] = 1;
        for (uint32_t* r : roots) {
            uint32_t n = *r >> 1;
            if (map[n]) continue;
            map[n] = 1;
            stack.push_back(n);
            while (!stack.empty()) {
                uint32_t x = stack.back();
                stack.pop_back();
                for (uint32_t c : {lo_[x] >> 1, hi_[x] >> 1})
                    if (!map[c]) {
                        map[c] = 1;
                        stack.push_back(c);
                    }
            }
        }
        uint32_t next = 1;
        map[0] = 0;
        for (uint32_t n = 1; n < var_.size(); ++n) {
            if (!map[n]) continue;
            map[n] = next;
            var_[next] = var_[n];
            lo_[next] = 2 * map[lo_[n] >> 1] | (lo_[n] & 1);
            hi_[next] = 2 * map[hi_[n] >> 1] | (hi_[n] & 1);
            ++next;
        }
        var_.resize(next);
        lo_.resize(next);
        hi_.resize(next);
        for (uint32_t* r : roots) *r = 2 * map[*r >> 1] | (*r & 1);
        std::fill(unique_.begin(), unique_.end(), 0);
        uint32_t mask = static_cast<uint32_t>(unique_.size() - 1);
        for (uint32_t n = 1; n < var_.size(); ++n) {
            uint32_t h = hash3(var_[n], lo_[n], hi_[n]) & mask;
            while (unique_[h]) h = (h + 1) & mask;
            unique_[h] = n;
        }
        std::fill(cache_.begin(), cache_.end(), Entry());
    }

private:
    struct Entry {
        uint32_t a = 0, b = 0, r = 0, used = 0;
    };

    static uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) {
        uint64_t h = (uint64_t(a) * 0x9e3779b97f4a7c15ULL) ^ (uint64_t(b) * 0xc2b2ae3d27d4eb4fULL) ^
                     (uint64_t(c) * 0x165667b19e3779f9ULL);
        return static_cast<uint32_t>((h ^ (h >> 29)) >> 16);
    }

    uint32_t make(uint32_t v, uint32_t lo, uint32_t hi) {
        if (lo == hi) return lo;
        uint32_t flip = hi & 1;
        lo ^= flip;
        hi ^= flip;
        if (2 * (var_.size() + 1) > unique_.size()) grow();
        uint32_t mask = static_cast<uint32_t>(unique_.size() - 1);
        uint32_t h = hash3(v, lo, hi) & mask;
        for (;; h = (h + 1) & mask) {
            uint32_t n = unique_[h];
            if (!n) break;
            if (var_[n] == v && lo_[n] == lo && hi_[n] == hi) return 2 * n ^ flip;
        }
        uint32_t n = static_cast<uint32_t>(var_.size());
        var_.push_back(v);
        lo_.push_back(lo);
        hi_.push_back(hi);
        unique_[h] = n;
        return 2 * n ^ flip;
    }

    void grow() {
        unique_.assign(unique_.size() * 2, 0);
        uint32_t mask = static_cast<uint32_t>(unique_.size() - 1);
        for (uint32_t n = 1; n < var_.size(); ++n) {
            uint32_t h = hash3(var_[n], lo_[n], hi_[n]) & mask;
            while (unique_[h]) h = (h + 1) & mask;
            unique_[h] = n;
        }
        // A larger cache for a larger diagram set, up to 2^26 entries.
        if (cache_.size() < (1u << 26) && cache_.size() < unique_.size()) cache_.assign(cache_.size() * 2, Entry());
    }

    std::vector<uint32_t> var_, lo_, hi_;
    std::vector<uint32_t> unique_;
    std::vector<Entry> cache_;
};

}  // namespace

int check_certificate_bdd(const Formula& f, const AigFile& cert, int certified, size_t max_nodes,
                          double seconds, std::string& message) {
    const int other = certified == EXISTS ? FORALL : EXISTS;
    // Diagram variables: the variables of the other type in the formula's own numbering, which
    // mostly keeps related variables together (on the large certificates measured it went
    // further than prefix order, either way round).
    std::vector<int> order;
    for (int v = 1; v <= f.num_vars; ++v)
        if (f.qtype[v] == other) order.push_back(v);
    // Recursion goes one frame per diagram variable.
    if (order.size() > 20000) return -1;
    const auto start = std::chrono::steady_clock::now();
    size_t steps = 0;
    // True once the time is up (looked at every 4096 calls).
    auto out_of_time = [&]() {
        if ((++steps & 4095) != 0) return false;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds;
    };
    std::vector<uint32_t> position(f.num_vars + 1, 0);
    for (size_t k = 0; k < order.size(); ++k) position[order[k]] = static_cast<uint32_t>(k);
    Manager m(static_cast<uint32_t>(order.size()));
    std::vector<uint32_t> var_edge(f.num_vars + 1, Manager::FALSE_EDGE);
    for (int v : order) var_edge[v] = m.variable(position[v]);

    // Gates in the cone of the outputs, children before parents (iterative depth-first order),
    // and how many gates of the cone read each one.
    const uint32_t UNSET = UINT32_MAX;
    std::vector<uint32_t> gate_of(cert.max_var + 1, UNSET);
    for (size_t g = 0; g < cert.and_lhs.size(); ++g) gate_of[cert.and_lhs[g] >> 1] = static_cast<uint32_t>(g);
    std::vector<uint32_t> topo;
    std::vector<uint32_t> refs(cert.max_var + 1, 0);
    {
        std::vector<uint8_t> state(cert.max_var + 1, 0);
        std::vector<uint32_t> stack;
        for (uint32_t out : cert.outputs) {
            uint32_t root = out >> 1;
            ++refs[root];  // an output's diagram lives to the end
            if (gate_of[root] == UNSET || state[root]) continue;
            stack.push_back(root);
            while (!stack.empty()) {
                uint32_t av = stack.back();
                uint32_t g = gate_of[av];
                if (state[av] == 2) {
                    stack.pop_back();
                    continue;
                }
                if (state[av] == 1) {
                    state[av] = 2;
                    topo.push_back(av);
                    stack.pop_back();
                    continue;
                }
                state[av] = 1;
                for (uint32_t c : {cert.and_rhs0[g] >> 1, cert.and_rhs1[g] >> 1}) {
                    ++refs[c];
                    if (gate_of[c] != UNSET && !state[c]) stack.push_back(c);
                }
            }
        }
    }
    std::vector<uint32_t> edge(cert.max_var + 1, UNSET);
    edge[0] = Manager::FALSE_EDGE;  // AIGER literal 0 is false
    for (size_t k = 0; k < cert.inputs.size(); ++k) edge[cert.inputs[k] >> 1] = var_edge[cert.input_names[k]];
    auto of = [&](uint32_t lit) { return edge[lit >> 1] ^ (lit & 1); };
    // Diagrams no gate reads any more are dropped by a collection whenever the node count has
    // doubled since the last one.
    size_t next_collect = size_t(1) << 22;
    std::vector<uint32_t*> roots;
    for (uint32_t av : topo) {
        uint32_t g = gate_of[av];
        edge[av] = m.conj(of(cert.and_rhs0[g]), of(cert.and_rhs1[g]));
        for (uint32_t c : {cert.and_rhs0[g] >> 1, cert.and_rhs1[g] >> 1})
            if (--refs[c] == 0 && gate_of[c] != UNSET) edge[c] = UNSET;
        if (out_of_time()) return -1;
        if (m.size() < next_collect && m.size() <= max_nodes) continue;
        roots.clear();
        for (int v : order) roots.push_back(&var_edge[v]);
        for (uint32_t x = 0; x <= cert.max_var; ++x)
            if (edge[x] != UNSET) roots.push_back(&edge[x]);
        m.collect(roots);
        if (m.size() > max_nodes / 2) return -1;
        next_collect = std::max(next_collect, 2 * m.size());
    }
    std::vector<uint32_t> function(f.num_vars + 1, Manager::FALSE_EDGE);
    for (size_t k = 0; k < cert.outputs.size(); ++k) function[cert.output_names[k]] = of(cert.outputs[k]);
    std::vector<uint32_t>().swap(edge);
    std::vector<uint32_t>().swap(gate_of);
    std::vector<uint32_t>().swap(topo);
    std::vector<uint32_t>().swap(refs);

    auto literal = [&](int lit) {
        int v = std::abs(lit);
        uint32_t e = f.qtype[v] == certified ? function[v] : var_edge[v];
        return lit > 0 ? e : e ^ 1;
    };
    // An assignment of the other type's variables on which the diagram e takes the value
    // wanted: a path to that terminal (variables off the path are false).
    auto witness = [&](uint32_t e, bool wanted) {
        std::vector<int8_t> value(order.size(), 0);
        uint32_t goal = wanted ? Manager::TRUE_EDGE : Manager::FALSE_EDGE;
        while (e != goal) {
            uint32_t lo = m.low(e), hi = m.high(e);
            // A child that is the other terminal cannot reach goal; both cannot be.
            bool take_hi = lo == (goal ^ 1);
            value[m.top(e)] = take_hi ? 1 : 0;
            e = take_hi ? hi : lo;
        }
        std::string out;
        int shown = 0;
        for (int v = 1; v <= f.num_vars; ++v) {
            if (f.qtype[v] != other) continue;
            if (shown++ == 40) {
                out += " ...";
                break;
            }
            out += " " + std::to_string(value[position[v]] > 0 ? v : -v);
        }
        return out.empty() ? std::string(" (none)") : out;
    };

    if (certified == EXISTS) {
        for (const auto& c : f.clauses) {
            uint32_t r = Manager::FALSE_EDGE;
            for (int lit : c) r = m.conj(r ^ 1, literal(lit) ^ 1) ^ 1;
            if (m.size() > max_nodes || out_of_time()) return -1;
            if (r == Manager::TRUE_EDGE) continue;
            std::string cl;
            for (int lit : c) cl += std::to_string(lit) + " ";
            message = "the Skolem functions falsify the clause (" + cl + "0) under the universal "
                      "assignment" + witness(r, false);
            return 0;
        }
        return 10;
    }
    uint32_t matrix = Manager::TRUE_EDGE;
    for (const auto& c : f.clauses) {
        uint32_t r = Manager::FALSE_EDGE;
        for (int lit : c) r = m.conj(r ^ 1, literal(lit) ^ 1) ^ 1;
        matrix = m.conj(matrix, r);
        if (m.size() > max_nodes || out_of_time()) return -1;
        if (matrix == Manager::FALSE_EDGE) return 20;
    }
    if (matrix == Manager::FALSE_EDGE) return 20;
    message = "the Herbrand functions leave the matrix satisfied by the existential "
              "assignment" + witness(matrix, true);
    return 0;
}

}  // namespace qbfcert
