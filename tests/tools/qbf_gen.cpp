// qbf_gen: deterministic QDIMACS generator for the test suite. The same seed gives the same
// bytes on every machine: all randomness comes from one splitmix64 stream.
//
// Usage: qbf_gen --seed S [--model random|fuzz|crafted|gates|mixed] [--max-vars N]
//                [--no-empty-clauses]
//   random   prenex random k-CNF with 1 to 8 alternations, near the phase transition
//   fuzz     free and unused variables, empty and adjacent same-type blocks, duplicate
//            literals, tautologies, all-universal, unit and empty clauses
//   crafted  families with known answers; a comment line "c expected SAT|UNSAT" says which
//   gates    circuits as clauses: gate definitions over outer or equal blocks, constraints
//   mixed    random, fuzz or crafted, chosen by the seed (default)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi] (hi >= lo).
    int range(int lo, int hi) { return lo + static_cast<int>(next() % uint64_t(hi - lo + 1)); }
    // True with probability percent / 100.
    bool chance(int percent) { return static_cast<int>(next() % 100) < percent; }
    template <class T>
    void shuffle(std::vector<T>& v) {
        for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[next() % i]);
    }

private:
    uint64_t state_;
};

struct Block {
    char type;  // 'a' or 'e'
    std::vector<int> vars;
};

struct Qbf {
    int num_vars = 0;
    std::vector<Block> prefix;
    std::vector<std::vector<int>> clauses;
    std::vector<std::string> comments;
};

void write(const Qbf& q) {
    std::string out;
    for (const auto& c : q.comments) out += "c " + c + "\n";
    out += "p cnf " + std::to_string(q.num_vars) + " " + std::to_string(q.clauses.size()) + "\n";
    for (const auto& b : q.prefix) {
        out += b.type;
        for (int v : b.vars) out += " " + std::to_string(v);
        out += " 0\n";
    }
    for (const auto& c : q.clauses) {
        for (int lit : c) out += std::to_string(lit) + " ";
        out += "0\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Random k-CNF over an alternating prefix. Every clause has at least one existential literal;
// the clause/variable ratio is drawn around the point where true and false formulas are about
// equally frequent for the chosen k.
Qbf gen_random(Rng& rng, int max_vars) {
    Qbf q;
    int n = rng.range(std::min(4, max_vars), max_vars);
    int alternations = rng.range(1, std::min(8, std::max(1, n - 1)));
    int blocks = alternations + 1;
    char type = rng.chance(50) ? 'a' : 'e';
    // Split the variables into blocks of at least one variable each.
    std::vector<int> sizes(blocks, 1);
    for (int i = blocks; i < n; ++i) sizes[rng.range(0, blocks - 1)]++;
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i + 1;
    rng.shuffle(order);
    std::vector<char> qtype(n + 1, 'e');
    int pos = 0;
    for (int b = 0; b < blocks; ++b) {
        Block blk{type, {}};
        for (int i = 0; i < sizes[b]; ++i) {
            blk.vars.push_back(order[pos]);
            qtype[order[pos++]] = type;
        }
        q.prefix.push_back(blk);
        type = type == 'a' ? 'e' : 'a';
    }
    std::vector<int> exist, all;
    for (int v = 1; v <= n; ++v) {
        all.push_back(v);
        if (qtype[v] == 'e') exist.push_back(v);
    }
    int k = std::min(n, rng.range(2, 4));
    // Ratios (tenths) that give mixed answers for k = 2, 3, 4 with universal variables mixed in.
    static const int base[] = {0, 0, 5, 9, 15};
    int ratio10 = base[k] + rng.range(-base[k] / 3, base[k] / 3);
    int m = std::max(1, (n * ratio10 + 5) / 10);
    for (int c = 0; c < m; ++c) {
        std::vector<int> vars;
        vars.push_back(exist[rng.range(0, int(exist.size()) - 1)]);
        while (int(vars.size()) < k) {
            int v = all[rng.range(0, n - 1)];
            if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
        }
        rng.shuffle(vars);
        std::vector<int> clause;
        for (int v : vars) clause.push_back(rng.chance(50) ? v : -v);
        q.clauses.push_back(clause);
    }
    q.num_vars = n;
    q.comments.push_back("random k=" + std::to_string(k) + " alternations=" +
                         std::to_string(alternations));
    return q;
}

// Everything a reader must cope with, in a header whose counts are right.
Qbf gen_fuzz(Rng& rng, int max_vars, bool empty_clauses) {
    Qbf q;
    int n = rng.range(1, max_vars);
    q.num_vars = n;
    std::vector<char> qtype(n + 1, 'e');
    std::vector<int> used;       // variables that clauses may use
    std::vector<int> universals;
    int nblocks = rng.range(0, 6);
    std::vector<int> vars(n);
    for (int i = 0; i < n; ++i) vars[i] = i + 1;
    rng.shuffle(vars);
    size_t next = 0;
    for (int b = 0; b < nblocks; ++b) {
        Block blk{rng.chance(50) ? 'a' : 'e', {}};
        // Empty blocks now and then; otherwise one to a few variables.
        int size = rng.chance(15) ? 0 : rng.range(1, std::max(1, n / 3));
        for (int i = 0; i < size && next < vars.size(); ++i) {
            int v = vars[next++];
            blk.vars.push_back(v);
            qtype[v] = blk.type;
        }
        q.prefix.push_back(blk);
    }
    // The rest stay free (existential, outermost). Some variables occur nowhere at all.
    for (int v = 1; v <= n; ++v) {
        if (rng.chance(10)) continue;
        used.push_back(v);
        if (qtype[v] == 'a') universals.push_back(v);
    }
    if (used.empty()) used.push_back(rng.range(1, n));
    int m = rng.range(0, std::max(1, 3 * int(used.size())));
    auto lit_of = [&](int v) { return rng.chance(50) ? v : -v; };
    // Drawn whether or not empty clauses are wanted, so that --no-empty-clauses gives the same
    // formula without its empty clause.
    bool roll_empty = rng.chance(8);
    int empty_at = rng.range(0, m);
    if (!empty_clauses || !roll_empty) empty_at = -1;
    for (int c = 0; c <= m; ++c) {
        if (c == empty_at) q.clauses.push_back({});
        if (c == m) break;
        std::vector<int> clause;
        int kind = rng.range(0, 99);
        if (kind < 4 && !universals.empty()) {
            // All-universal clause.
            int len = rng.range(1, 3);
            for (int i = 0; i < len; ++i)
                clause.push_back(lit_of(universals[rng.range(0, int(universals.size()) - 1)]));
        } else {
            int len = kind < 10 ? 1 : rng.range(2, 5);
            for (int i = 0; i < len; ++i)
                clause.push_back(lit_of(used[rng.range(0, int(used.size()) - 1)]));
        }
        if (rng.chance(10)) clause.push_back(clause[rng.range(0, int(clause.size()) - 1)]);
        if (rng.chance(6)) clause.push_back(-clause[rng.range(0, int(clause.size()) - 1)]);
        rng.shuffle(clause);
        q.clauses.push_back(clause);
    }
    q.comments.push_back("fuzz");
    return q;
}

// Crafted families. Each builder appends to q and returns the expected answer.
struct Builder {
    Qbf& q;
    int fresh() { return ++q.num_vars; }
    std::vector<int> fresh(int k) {
        std::vector<int> v;
        for (int i = 0; i < k; ++i) v.push_back(fresh());
        return v;
    }
    void block(char t, const std::vector<int>& vars) { q.prefix.push_back({t, vars}); }
    void clause(std::vector<int> c) { q.clauses.push_back(std::move(c)); }
    // t <-> a xor b
    void xor_def(int t, int a, int b) {
        clause({-t, a, b});
        clause({-t, -a, -b});
        clause({t, -a, b});
        clause({t, a, -b});
    }
};

// Parity game: universal x1..xn, an existential y, and a Tseitin chain forcing
// x1 xor ... xor xn xor y to be true. With y inside the x's it can always repair the parity
// (true); with y outside them the universal player breaks it (false).
bool craft_parity(Rng& rng, Builder& b, int max_vars) {
    int n = rng.range(1, std::max(1, (max_vars - 1) / 2));
    bool y_inner = rng.chance(50);
    std::vector<int> x = b.fresh(n);
    int y = b.fresh();
    std::vector<int> t = b.fresh(n);
    if (!y_inner) b.block('e', {y});
    b.block('a', x);
    if (y_inner) b.block('e', {y});
    b.block('e', t);
    b.clause({-t[0], x[0]});
    b.clause({t[0], -x[0]});
    for (int i = 1; i < n; ++i) b.xor_def(t[i], t[i - 1], x[i]);
    // Final parity t[n-1] xor y must be true: y != t[n-1].
    b.clause({t[n - 1], y});
    b.clause({-t[n - 1], -y});
    b.q.comments.push_back("crafted parity n=" + std::to_string(n) + (y_inner ? " y inner" : " y outer"));
    return y_inner;
}

// Equality game over two vectors x and y with selector variables z: "some position holds
// equal values" (or "some position differs"). Whoever chooses second wins: with the
// existential x inside the universal y the formula is true, with x outside it is false.
bool craft_equality(Rng& rng, Builder& b, int max_vars) {
    int n = rng.range(1, std::max(1, max_vars / 3));
    bool x_inner = rng.chance(50);
    bool want_equal = rng.chance(50);
    std::vector<int> x = b.fresh(n), y = b.fresh(n), z = b.fresh(n);
    if (x_inner) {
        b.block('a', y);
        b.block('e', x);
    } else {
        b.block('e', x);
        b.block('a', y);
    }
    b.block('e', z);
    std::vector<int> some;
    for (int i = 0; i < n; ++i) {
        // z_i -> (x_i == y_i), or z_i -> (x_i != y_i)
        int s = want_equal ? 1 : -1;
        b.clause({-z[i], -x[i], s * y[i]});
        b.clause({-z[i], x[i], -s * y[i]});
        some.push_back(z[i]);
    }
    b.clause(some);
    b.q.comments.push_back(std::string("crafted equality n=") + std::to_string(n) +
                           (want_equal ? " some-equal" : " some-differs") +
                           (x_inner ? " x inner" : " x outer"));
    return x_inner;
}

// Pigeonhole: p pigeons into h holes, purely existential; true exactly when p <= h. A universal
// switch u may be added that, when true, also allows a spare hole: forall u then makes the
// formula as hard as its u = false half.
bool craft_pigeonhole(Rng& rng, Builder& b, int max_vars) {
    int h = 1;
    while ((h + 2) * (h + 1) + 1 <= max_vars && h < 4) ++h;
    h = rng.range(1, h);
    int p = rng.chance(50) ? h + 1 : h;
    bool with_switch = (p * h + 1 <= max_vars) && rng.chance(50);
    int u = with_switch ? b.fresh() : 0;
    std::vector<std::vector<int>> in(p);
    for (int i = 0; i < p; ++i) in[i] = b.fresh(h);
    if (with_switch) b.block('a', {u});
    std::vector<int> all;
    for (auto& row : in) all.insert(all.end(), row.begin(), row.end());
    b.block('e', all);
    for (int i = 0; i < p; ++i) {
        std::vector<int> c = in[i];
        if (with_switch) c.push_back(u);  // with u true a pigeon may stay out
        b.clause(c);
    }
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < p; ++i)
            for (int k = i + 1; k < p; ++k) b.clause({-in[i][j], -in[k][j]});
    b.q.comments.push_back("crafted pigeonhole pigeons=" + std::to_string(p) + " holes=" +
                           std::to_string(h) + (with_switch ? " switch" : ""));
    return p <= h;
}

// Copy chain: e1, a2, e3, a4, ... alternating single variables with every variable required
// equal to the one before. The first universal breaks the chain (false) unless the chain
// starts with a universal that the following existential copies and stops there (true).
bool craft_chain(Rng& rng, Builder& b, int max_vars) {
    int n = rng.range(2, std::max(2, std::min(max_vars, 12)));
    bool starts_universal = rng.chance(50);
    // A true instance: a1 e2 with e2 == a1; further existentials copy e2.
    // A false instance: some universal follows an existential it must equal.
    std::vector<int> v = b.fresh(n);
    char t = starts_universal ? 'a' : 'e';
    bool truth = true;
    for (int i = 0; i < n; ++i) {
        if (starts_universal) t = i == 0 ? 'a' : 'e';
        else t = (i % 2 == 0) ? 'e' : 'a';
        b.block(t, {v[i]});
        if (i > 0) {
            b.clause({-v[i - 1], v[i]});
            b.clause({v[i - 1], -v[i]});
            if (t == 'a') truth = false;
        }
    }
    b.q.comments.push_back("crafted chain n=" + std::to_string(n));
    return truth;
}

// Renames the variables and permutes clauses and literals; the answer does not change.
void scramble(Rng& rng, Qbf& q) {
    std::vector<int> perm(q.num_vars + 1, 0);
    for (int v = 1; v <= q.num_vars; ++v) perm[v] = v;
    for (int v = q.num_vars; v > 1; --v) std::swap(perm[v], perm[rng.range(1, v)]);
    for (auto& blk : q.prefix) {
        for (int& v : blk.vars) v = perm[v];
        rng.shuffle(blk.vars);
    }
    for (auto& c : q.clauses) {
        for (int& lit : c) lit = lit > 0 ? perm[lit] : -perm[-lit];
        rng.shuffle(c);
    }
    rng.shuffle(q.clauses);
}

Qbf gen_crafted(Rng& rng, int max_vars) {
    Qbf q;
    Builder b{q};
    bool truth;
    switch (rng.range(0, 3)) {
        case 0: truth = craft_parity(rng, b, max_vars); break;
        case 1: truth = craft_equality(rng, b, max_vars); break;
        case 2: truth = craft_pigeonhole(rng, b, max_vars); break;
        default: truth = craft_chain(rng, b, max_vars); break;
    }
    scramble(rng, q);
    q.comments.insert(q.comments.begin() + 1, std::string("expected ") + (truth ? "SAT" : "UNSAT"));
    return q;
}

// Gate structure as circuits translated to clauses have it: input variables in alternating
// blocks, then existential gate outputs (AND, OR, XOR, ITE, equivalence, random polarities)
// over variables of outer or equal blocks, each placed in its inputs' block or further in; now
// and then a gate misses one defining clause (no longer a definition) or reads a variable of
// an inner block. Random clauses over inputs and outputs constrain the lot.
Qbf gen_gates(Rng& rng, int max_vars) {
    Qbf q;
    int n = std::max(4, max_vars);
    int blocks = rng.range(2, 6);
    char type = rng.chance(50) ? 'a' : 'e';
    std::vector<char> btype(blocks);
    for (int b = 0; b < blocks; ++b) {
        btype[b] = type;
        q.prefix.push_back(Block{type, {}});
        type = type == 'a' ? 'e' : 'a';
    }
    std::vector<int> block_of(1, 0);
    auto new_var = [&](int b) {
        q.prefix[b].vars.push_back(++q.num_vars);
        block_of.push_back(b);
        return q.num_vars;
    };
    int num_inputs = rng.range(std::max(2, n / 4), std::max(3, n / 2));
    for (int i = 0; i < num_inputs; ++i) new_var(i < blocks ? i : rng.range(0, blocks - 1));
    std::vector<int> exist_blocks;
    for (int b = 0; b < blocks; ++b)
        if (btype[b] == 'e') exist_blocks.push_back(b);
    auto pick_lit = [&](int up_to) {
        std::vector<int> vars;
        for (int v = 1; v <= q.num_vars; ++v)
            if (block_of[v] <= up_to) vars.push_back(v);
        int v = vars[rng.range(0, int(vars.size()) - 1)];
        return rng.chance(50) ? v : -v;
    };
    int num_gates = rng.range(1, std::max(1, n - num_inputs));
    for (int i = 0; i < num_gates; ++i) {
        // The inputs come from blocks up to `from`, the output sits in an existential block at
        // or after it.
        int from = rng.range(0, blocks - 1);
        std::vector<int> later;
        for (int b : exist_blocks)
            if (b >= from) later.push_back(b);
        if (later.empty()) continue;
        int out_block = later[rng.range(0, int(later.size()) - 1)];
        int reach = rng.chance(10) ? blocks - 1 : from;  // an inner input now and then
        int kind = rng.range(0, 4);
        int arity = kind == 0 ? 1 : kind <= 2 ? rng.range(2, 3) : kind == 3 ? 2 : 3;
        std::vector<int> in;
        for (int tries = 0; int(in.size()) < arity && tries < 4 * arity; ++tries) {
            int lit = pick_lit(reach);
            bool again = false;
            for (int l : in) again = again || l == lit || l == -lit;
            if (!again) in.push_back(lit);
        }
        if (int(in.size()) < arity) continue;
        int g = new_var(out_block);
        int out = rng.chance(50) ? g : -g;
        std::vector<std::vector<int>> def;
        if (kind <= 2) {
            // out = in1 & in2 ... (kind 2 writes it as an OR: -out = -in1 | -in2 ...)
            std::vector<int> big{out};
            for (int l : in) {
                def.push_back({-out, l});
                big.push_back(-l);
            }
            def.push_back(big);
        } else if (kind == 3) {
            int a = in[0], b = in[1];
            def = {{-out, a, b}, {-out, -a, -b}, {out, -a, b}, {out, a, -b}};
        } else {
            int c = in[0], t = in[1], e = in[2];
            def = {{-c, -t, out}, {-c, t, -out}, {c, -e, out}, {c, e, -out}};
        }
        if (rng.chance(10)) def.erase(def.begin() + rng.range(0, int(def.size()) - 1));
        for (auto& c : def) q.clauses.push_back(c);
    }
    // Constraints: clauses of two or three literals, each with an existential one.
    int m = rng.range(1, std::max(2, q.num_vars / 2));
    std::vector<int> exist;
    for (int v = 1; v <= q.num_vars; ++v)
        if (btype[block_of[v]] == 'e') exist.push_back(v);
    for (int c = 0; c < m && !exist.empty(); ++c) {
        int k = rng.range(1, 3);
        int e = exist[rng.range(0, int(exist.size()) - 1)];
        std::vector<int> clause{rng.chance(50) ? e : -e};
        while (int(clause.size()) < k) {
            int lit = pick_lit(blocks - 1);
            bool again = false;
            for (int l : clause) again = again || l == lit || l == -lit;
            if (again) break;
            clause.push_back(lit);
        }
        q.clauses.push_back(clause);
    }
    // Empty blocks go (the prefix keeps its alternation where it can).
    std::vector<Block> kept;
    for (auto& b : q.prefix)
        if (!b.vars.empty()) kept.push_back(b);
    q.prefix = kept;
    scramble(rng, q);
    q.comments.push_back("gates inputs=" + std::to_string(num_inputs) + " gates=" +
                         std::to_string(num_gates) + " blocks=" + std::to_string(blocks));
    return q;
}

int usage(const char* msg) {
    std::cerr << "qbf_gen: " << msg << "\n"
              << "usage: qbf_gen --seed S [--model random|fuzz|crafted|gates|mixed] [--max-vars N]"
                 " [--no-empty-clauses]\n";
    return 1;
}

bool parse_u64(const char* s, uint64_t& out) {
    if (!*s) return false;
    out = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        out = out * 10 + uint64_t(*s - '0');
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t seed = 0, max_vars = 24;
    bool have_seed = false, empty_clauses = true;
    std::string model = "mixed";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) {
            if (!parse_u64(argv[++i], seed)) return usage("bad --seed");
            have_seed = true;
        } else if (a == "--model" && i + 1 < argc) {
            model = argv[++i];
        } else if (a == "--max-vars" && i + 1 < argc) {
            if (!parse_u64(argv[++i], max_vars) || max_vars < 1 || max_vars > 100000)
                return usage("bad --max-vars");
        } else if (a == "--no-empty-clauses") {
            empty_clauses = false;
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    if (!have_seed) return usage("--seed is required");
    if (model != "random" && model != "fuzz" && model != "crafted" && model != "gates" &&
        model != "mixed")
        return usage("unknown model");

    Rng rng(seed);
    int mv = static_cast<int>(max_vars);
    std::string chosen = model;
    if (model == "mixed") {
        int pick = rng.range(0, 9);
        chosen = pick < 4 ? "random" : pick < 7 ? "fuzz" : "crafted";
    }
    Qbf q;
    if (chosen == "random") q = gen_random(rng, mv);
    else if (chosen == "fuzz") q = gen_fuzz(rng, mv, empty_clauses);
    else if (chosen == "gates") q = gen_gates(rng, mv);
    else q = gen_crafted(rng, mv);
    q.comments.insert(q.comments.begin(), "qbf_gen seed " + std::to_string(seed) + " model " + chosen);
    write(q);
    return 0;
}
